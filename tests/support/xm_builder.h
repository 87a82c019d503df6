// Assembles complete XM module images in memory for the tests: header, patterns, instruments and
// samples, with every stored field reachable and the awkward ones overridable.
#ifndef BRELLON_TESTS_SUPPORT_XM_BUILDER_H
#define BRELLON_TESTS_SUPPORT_XM_BUILDER_H

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xm {

// Every field has a default so that braced and designated initialisers may stop early:
// pattern.Set(0, 1, {49, 1}) or Sample{.values = {0, 64}, .loopType = 1}.

struct Cell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volumeColumn = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

enum class Packing {
  COMPACT,  // a mask byte with the nonzero fields, or five plain bytes when all five are set
  FULL,     // five plain bytes, note first; a note of 0x80 or more falls back to a mask byte
};

struct Pattern {
  uint16_t rows = 64;
  Packing packing = Packing::COMPACT;
  std::map<std::pair<uint32_t, uint32_t>, Cell> cells{};  // by (row, channel); absent are empty
  std::optional<std::vector<uint8_t>> packedData{};       // stored instead of the packed cells
  // The stored packed data size, by default the bytes stored. An explicit 0 without packedData
  // stores no cell bytes, as a tracker does for an empty pattern.
  std::optional<uint16_t> packedSize{};

  void Set(uint32_t row, uint32_t channel, Cell cell) { cells[{row, channel}] = cell; }
};

struct Point {
  uint16_t tick = 0;
  uint16_t value = 0;
};

struct Envelope {
  std::vector<Point> points{};  // the first 12 are stored, the rest of the 12 slots are zero
  uint8_t flags = 0;            // bit 0 on, bit 1 sustain, bit 2 loop
  uint8_t sustainPoint = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  std::optional<uint8_t> pointCount{};  // stored point count, by default points.size()
};

struct Sample {
  // Decoded sample values, delta-encoded when stored: -128..127 for 8-bit data.
  std::vector<int16_t> values{};
  bool sixteenBit = false;
  uint8_t loopType = 0;     // type bits 0 and 1 as stored; 3 sets both
  uint32_t loopStart = 0;   // in samples; stored in bytes, so doubled for 16-bit data
  uint32_t loopLength = 0;  // in samples
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  uint8_t packing = 0;  // the reserved byte; 0xAD stores adpcmTable and adpcmData as the data
  std::array<int8_t, 16> adpcmTable{};
  std::vector<uint8_t> adpcmData{};  // two 4-bit table indices per byte, low nibble first
  std::optional<std::vector<uint8_t>> rawData{};  // stored instead of the encoded data
  // Stored header fields in bytes, instead of those computed from the data and loop above.
  std::optional<uint32_t> storedLength{};
  std::optional<uint32_t> storedLoopStart{};
  std::optional<uint32_t> storedLoopLength{};
  std::string name{};
};

struct Instrument {
  std::vector<Sample> samples{};
  std::array<uint8_t, 96> sampleMap{};  // entry 0 serves note 1
  Envelope volumeEnvelope{};
  Envelope panningEnvelope{};
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;  // as stored
  std::string name{};
  uint8_t type = 0;
  // The stored header size, by default 263 with samples and 29 without. The 241 bytes of a full
  // header are cut or zero-padded to it, so the sample headers start where it says.
  std::optional<uint32_t> headerSize{};
  std::optional<uint16_t> sampleCountField{};  // stored number of samples, by default their count
  uint32_t sampleHeaderSize = 40;
};

// A small module that loads as it stands: four channels, one empty 64-row pattern played once,
// one instrument whose every note plays its one short 8-bit sample.
struct Module {
  std::string name{};     // 20 bytes, NUL-padded; any byte values
  uint16_t channels = 4;  // as stored; rows hold as many cells as its low byte, at most 32
  uint16_t restartPos = 0;
  uint16_t flags = 1;  // bit 0: linear frequency table
  uint16_t speed = 6;
  uint16_t bpm = 125;
  std::vector<uint8_t> orders = {0};  // the first 256 are stored, the rest of the table is zero
  std::vector<Pattern> patterns = std::vector<Pattern>(1);
  std::vector<Instrument> instruments = {
      Instrument{.samples = {Sample{.values = {0, 64, 127, 64, 0, -64, -128, -64}}}}};
  // Stored fields, by default computed from the above. Every pattern and instrument above is
  // stored whatever the counts say.
  std::optional<uint16_t> songLength{};       // orders.size()
  std::optional<uint32_t> headerSize{};       // 276; the header is cut or zero-padded to 60 + it
  std::optional<uint16_t> patternCount{};     // patterns.size()
  std::optional<uint16_t> instrumentCount{};  // instruments.size()
  std::string trackerName = "brellon xm_builder";
  uint16_t version = 0x0104;
};

std::vector<uint8_t> Build(const Module& module);

}  // namespace xm

#endif

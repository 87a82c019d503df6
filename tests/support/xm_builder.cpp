// Writes an xm::Module in the XM file layout, little-endian, in file order.
#include "tests/support/xm_builder.h"

#include <algorithm>

namespace xm {

namespace {

constexpr uint32_t DEFAULT_HEADER_SIZE = 276;  // 20 bytes of fields and the 256-byte order table
constexpr uint32_t PATTERN_HEADER_LENGTH = 9;
constexpr uint32_t FULL_INSTRUMENT_HEADER = 263;
constexpr uint32_t EMPTY_INSTRUMENT_HEADER = 29;
constexpr uint8_t MASK_BIT = 0x80;
constexpr uint8_t ALL_FIELDS_MASK = 0x9F;

using Bytes = std::vector<uint8_t>;

void Put8(Bytes& out, uint32_t value) { out.push_back(static_cast<uint8_t>(value)); }

void Put16(Bytes& out, uint32_t value) {
  Put8(out, value);
  Put8(out, value >> 8);
}

void Put32(Bytes& out, uint32_t value) {
  Put16(out, value);
  Put16(out, value >> 16);
}

void PutText(Bytes& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) Put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

uint32_t Count(size_t size) { return static_cast<uint32_t>(size); }

void PackCell(Bytes& out, const Cell& cell, Packing packing) {
  const uint8_t fields[5] = {cell.note, cell.instrument, cell.volumeColumn, cell.effect,
                             cell.parameter};
  uint8_t mask = MASK_BIT;
  for (uint32_t bit = 0; bit < 5; ++bit) {
    if (fields[bit] != 0) mask = static_cast<uint8_t>(mask | 1u << bit);
  }
  const bool plain =
      packing == Packing::FULL || (packing == Packing::COMPACT && mask == ALL_FIELDS_MASK);
  if (plain && cell.note < MASK_BIT) {
    out.insert(out.end(), fields, fields + 5);
    return;
  }
  Put8(out, mask);
  for (uint32_t bit = 0; bit < 5; ++bit) {
    if ((mask & 1u << bit) != 0) Put8(out, fields[bit]);
  }
}

void PutPattern(Bytes& out, const Pattern& pattern, uint32_t channels) {
  Bytes data;
  if (pattern.packedData) {
    data = *pattern.packedData;
  } else if (pattern.packedSize.value_or(1) != 0) {
    for (uint32_t row = 0; row < pattern.rows; ++row) {
      for (uint32_t channel = 0; channel < channels; ++channel) {
        const auto found = pattern.cells.find({row, channel});
        PackCell(data, found == pattern.cells.end() ? Cell{} : found->second, pattern.packing);
      }
    }
  }
  Put32(out, PATTERN_HEADER_LENGTH);
  Put8(out, 0);
  Put16(out, pattern.rows);
  Put16(out, pattern.packedSize.value_or(static_cast<uint16_t>(data.size())));
  out.insert(out.end(), data.begin(), data.end());
}

void PutEnvelopePoints(Bytes& out, const Envelope& envelope) {
  for (size_t i = 0; i < 12; ++i) {
    const Point point = i < envelope.points.size() ? envelope.points[i] : Point{};
    Put16(out, point.tick);
    Put16(out, point.value);
  }
}

uint8_t PointCount(const Envelope& envelope) {
  return envelope.pointCount.value_or(static_cast<uint8_t>(envelope.points.size()));
}

bool IsAdpcm(const Sample& sample) { return sample.packing == 0xAD; }

uint32_t BytesPerSample(const Sample& sample) { return sample.sixteenBit ? 2 : 1; }

uint32_t StoredLength(const Sample& sample) {
  if (sample.storedLength) return *sample.storedLength;
  if (sample.rawData) return Count(sample.rawData->size());
  const size_t frames = IsAdpcm(sample) ? 2 * sample.adpcmData.size() : sample.values.size();
  return Count(frames) * BytesPerSample(sample);
}

void PutSampleHeader(Bytes& out, const Sample& sample) {
  Put32(out, StoredLength(sample));
  Put32(out, sample.storedLoopStart.value_or(sample.loopStart * BytesPerSample(sample)));
  Put32(out, sample.storedLoopLength.value_or(sample.loopLength * BytesPerSample(sample)));
  Put8(out, sample.volume);
  Put8(out, static_cast<uint8_t>(sample.finetune));
  Put8(out, (sample.loopType & 3u) | (sample.sixteenBit ? 0x10u : 0u));
  Put8(out, sample.panning);
  Put8(out, static_cast<uint8_t>(sample.relativeNote));
  Put8(out, sample.packing);
  PutText(out, sample.name, 22);
}

// The file stores each sample as differences from the one before, the first from 0.
void PutSampleData(Bytes& out, const Sample& sample) {
  if (sample.rawData) {
    out.insert(out.end(), sample.rawData->begin(), sample.rawData->end());
    return;
  }
  if (IsAdpcm(sample)) {
    for (int8_t entry : sample.adpcmTable) Put8(out, static_cast<uint8_t>(entry));
    out.insert(out.end(), sample.adpcmData.begin(), sample.adpcmData.end());
    return;
  }
  int32_t previous = 0;
  for (int16_t value : sample.values) {
    const auto difference = static_cast<uint32_t>(value - previous);
    if (sample.sixteenBit) {
      Put16(out, difference);
    } else {
      Put8(out, difference);
    }
    previous = value;
  }
}

void PutInstrument(Bytes& out, const Instrument& instrument) {
  const uint32_t headerSize = instrument.headerSize.value_or(
      instrument.samples.empty() ? EMPTY_INSTRUMENT_HEADER : FULL_INSTRUMENT_HEADER);
  Bytes header;
  Put32(header, headerSize);
  PutText(header, instrument.name, 22);
  Put8(header, instrument.type);
  Put16(header,
        instrument.sampleCountField.value_or(static_cast<uint16_t>(instrument.samples.size())));
  Put32(header, instrument.sampleHeaderSize);
  header.insert(header.end(), instrument.sampleMap.begin(), instrument.sampleMap.end());
  PutEnvelopePoints(header, instrument.volumeEnvelope);
  PutEnvelopePoints(header, instrument.panningEnvelope);
  Put8(header, PointCount(instrument.volumeEnvelope));
  Put8(header, PointCount(instrument.panningEnvelope));
  for (const Envelope* envelope : {&instrument.volumeEnvelope, &instrument.panningEnvelope}) {
    Put8(header, envelope->sustainPoint);
    Put8(header, envelope->loopStart);
    Put8(header, envelope->loopEnd);
  }
  Put8(header, instrument.volumeEnvelope.flags);
  Put8(header, instrument.panningEnvelope.flags);
  Put8(header, instrument.vibratoType);
  Put8(header, instrument.vibratoSweep);
  Put8(header, instrument.vibratoDepth);
  Put8(header, instrument.vibratoRate);
  Put16(header, instrument.fadeout);
  header.resize(headerSize);
  out.insert(out.end(), header.begin(), header.end());
  for (const Sample& sample : instrument.samples) PutSampleHeader(out, sample);
  for (const Sample& sample : instrument.samples) PutSampleData(out, sample);
}

}  // namespace

std::vector<uint8_t> Build(const Module& module) {
  const uint32_t headerSize = module.headerSize.value_or(DEFAULT_HEADER_SIZE);
  Bytes out;
  PutText(out, "Extended Module: ", 17);
  PutText(out, module.name, 20);
  Put8(out, 0x1A);
  PutText(out, module.trackerName, 20);
  Put16(out, module.version);
  Put32(out, headerSize);
  Put16(out, module.songLength.value_or(static_cast<uint16_t>(module.orders.size())));
  Put16(out, module.restartPos);
  Put16(out, module.channels);
  Put16(out, module.patternCount.value_or(static_cast<uint16_t>(module.patterns.size())));
  Put16(out, module.instrumentCount.value_or(static_cast<uint16_t>(module.instruments.size())));
  Put16(out, module.flags);
  Put16(out, module.speed);
  Put16(out, module.bpm);
  for (size_t i = 0; i < 256; ++i) Put8(out, i < module.orders.size() ? module.orders[i] : 0);
  out.resize(60 + size_t{headerSize});

  const uint32_t channels = std::min<uint32_t>(module.channels & 0xFFu, 32);
  for (const Pattern& pattern : module.patterns) PutPattern(out, pattern, channels);
  for (const Instrument& instrument : module.instruments) PutInstrument(out, instrument);
  return out;
}

}  // namespace xm

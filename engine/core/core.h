// Song sources, and the loading of a song from one of them into the song model.
#ifndef BRELLON_CORE_H
#define BRELLON_CORE_H

#include <cstdint>

// The open song source. Valid from the start of a load until its close.
struct SourceState {
  uint32_t size;  // bytes of a memory or resource source; the module handle until a resource opens
  uint32_t
      position;  // next byte of a memory or resource source; beyond size after a read past the end
  const uint8_t* base;  // first byte of a memory or resource source
  int fileHandle;       // the file of a file source
};

// None of the operations reports anything: a source that cannot be opened reads as empty.
struct SourceReader {
  void (*open)(const void* source);
  void (*read)(void* destination, uint32_t count);
  // fromCurrent 0: from the start of the source; 1: from the current position.
  void (*seek)(int32_t offset, uint32_t fromCurrent);
  void (*close)();
};

extern SourceState sourceState;
extern const SourceReader MemoryReader;
extern const SourceReader ResourceReader;
extern const SourceReader FileReader;

// The reader that a StartSong flags value selects.
const SourceReader& SelectReader(uint32_t flags) noexcept;

// Loads a song from the source that source, param and flags name, as StartSong does: clears the
// module record, creates the song heap, reads the header, runs the loader and closes the source.
// On failure nothing stays loaded. True when the song is loaded.
bool LoadSong(const void* source, uint32_t param, uint32_t flags) noexcept;

// Zeroes every voice and channel record, as a song start does before its load.
void ClearPlayRecords() noexcept;
// Sets the state a loaded song starts playing from: global volume 64, voices numbered with a step
// of 1, the clock at order position 0, row 0, tick 0, each channel on its first voice, the BPM.
void PrepareSongStart() noexcept;

// Destroys the loaded song's memory and empties the title; does nothing when no song is loaded.
void UnloadSong() noexcept;

#endif

// Song sources, and the loading of a song from one of them into the song model.
#ifndef BRELLON_CORE_H
#define BRELLON_CORE_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/platform/platform.h"

// The open song source. Valid from the start of a load until its close.
struct SourceState {
  uint32_t size;  // bytes of a memory or resource source; the module handle until a resource opens
  uint32_t
      position;  // next byte of a memory or resource source; beyond size after a read past the end
  const uint8_t* base;  // first byte of a memory or resource source
  int fileHandle;       // the file of a file source
};

// No operation reports a failure: a source that cannot be opened reads as empty. read gives the
// bytes it copied, which the loader uses only to stop decoding early once the source is spent.
struct SourceReader {
  void (*open)(const void* source);
  uint32_t (*read)(void* destination, uint32_t count);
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

// 1: stop at the song's end instead of looping; set at every start.
extern uint8_t playOnce;

// Processes one tick and starts the next: the frames of the new tick, or 0 when a play-once song
// has reached its end.
uint32_t TickStep() noexcept;

// Destroys the loaded song's memory and empties the title; does nothing when no song is loaded.
void UnloadSong() noexcept;

// The output: 16 blocks of 1024 stereo frames, mixed in floats and played as 16-bit samples.
inline constexpr uint32_t BLOCK_COUNT = 16;
inline constexpr uint32_t BLOCK_FRAMES = 1024;
inline constexpr uint32_t OUTPUT_RING_BYTES = BLOCK_COUNT * BLOCK_FRAMES * 4;

struct LevelSlot {
  // Written by the rendering thread, read by the caller's thread.
  std::atomic<uint32_t> levels;  // mean |left| in the high 16 bits, mean |right| in the low 16
  std::atomic<uint32_t> timeMs;  // song time at the end of the block
};

extern float MixRing[BLOCK_COUNT * BLOCK_FRAMES * 2];
extern int16_t OutputRing[BLOCK_COUNT * BLOCK_FRAMES * 2];
extern LevelSlot LevelRing[BLOCK_COUNT];
extern uint32_t writeBlock;  // the block RenderBlock renders next
extern std::atomic<uint32_t>
    playingBlock;  // written by OutputThread; selects the LevelRing slot read
extern std::atomic<uint32_t> stopRequested;  // written by StopSong and a play-once end
extern std::atomic<int32_t> volumeDivisor;   // written by SetMasterVolume; 0 until first set
extern void* outputDevice;                   // guarded by deviceLock
extern std::mutex deviceLock;

// The device the engine plays through (the system's by default; tests put a double in its place).
extern const SoundOutput* soundOutput;
void UseSoundOutput(const SoundOutput& output) noexcept;

// Renders block writeBlock and advances it; false when a play-once song ended during it, in which
// case the song has been released.
bool RenderBlock() noexcept;
void OutputThread() noexcept;
// Releases the device and the song; safe after any partial start.
void ReleaseSong() noexcept;
// Stops and releases everything; waits for the output thread without holding deviceLock.
void StopSong() noexcept;
// True while a started song holds the device: false once it is stopped or a play-once song ended.
bool SongIsPlaying() noexcept;

// Everything a start does up to playing: play-once flag, records, song heap, load, volume default
// and play state. False when the song cannot be loaded (nothing stays loaded).
bool BeginSong(const void* source, uint32_t param, uint32_t flags) noexcept;

// Renders a song offline, without device or thread, as a start would: blocks go to sink in render
// order from block 0 until sink returns false, maxBlocks have been rendered, or a play-once song
// ends (its last block is not handed over). Stops any song first and releases this one at the end.
enum class OfflineEnd { Refused, Ended, Stopped };
using BlockSink = bool (*)(const int16_t* samples, uint32_t blockNumber, void* context);
OfflineEnd RenderOffline(const void* source, uint32_t param, uint32_t flags, uint32_t maxBlocks,
                         BlockSink sink, void* context) noexcept;

#endif

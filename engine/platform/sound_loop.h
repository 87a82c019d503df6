// What the sound device's callback does with the looping buffer, apart so that tests can run it
// on a buffer of their own without a device or its timing.
#ifndef BRELLON_PLATFORM_SOUND_LOOP_H
#define BRELLON_PLATFORM_SOUND_LOOP_H

#include <atomic>
#include <cstdint>

struct LoopingBuffer {
  const uint8_t* bytes;  // null: nothing to play
  uint32_t length;       // bytes, a nonzero multiple of 4 while bytes is set
  uint32_t offset;       // the next byte to play, 0..length - 1
};

// Fills count bytes of output from the loop at its offset, wrapping at its end, moves the offset
// on and adds count to playedBytes. Without bytes it gives silence and counts nothing.
void FeedFromLoop(LoopingBuffer& loop, std::atomic<uint32_t>& playedBytes, uint8_t* output,
                  uint32_t count) noexcept;

#endif

// The output rings, the rendering of one block, the refill thread and the release of a song.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/core.h"
#include "engine/core/exact_math.h"
#include "engine/model/model.h"
#include "engine/render/render.h"

float MixRing[BLOCK_COUNT * BLOCK_FRAMES * 2];
int16_t OutputRing[BLOCK_COUNT * BLOCK_FRAMES * 2];
LevelSlot LevelRing[BLOCK_COUNT];
uint32_t writeBlock;
std::atomic<uint32_t> playingBlock;
std::atomic<uint32_t> stopRequested;
std::atomic<int32_t> volumeDivisor;
void* outputDevice;
std::mutex deviceLock;

namespace {

constexpr std::chrono::milliseconds POLL_INTERVAL{5};
constexpr uint32_t BLOCK_BYTES = BLOCK_FRAMES * 4;

constexpr int32_t UNSCALED_DIVISOR = 16;  // full volume: y = x × 16 / 16 = x

int16_t ConvertSample(float mixed, int32_t divisor, uint32_t& sum) {
  // Values beyond ±65536 clip the same whether clamped before or after rounding.
  const int32_t rounded = RoundHalfEvenToInt32(std::clamp(mixed, -65536.0f, 65536.0f));
  const int32_t clipped = std::clamp(rounded, -32768, 32767);
  const int32_t scaled =
      divisor == UNSCALED_DIVISOR ? clipped : clipped * 16 / divisor;  // toward 0
  sum += static_cast<uint32_t>(scaled < 0 ? -scaled : scaled);
  return static_cast<int16_t>(scaled);
}

// The song's end on whichever thread renders: the rest of the block is dropped, and the audio
// rendered ahead is never heard because the device is reset at once.
void EndPlayOnceSong() {
  stopRequested.store(1);
  writeBlock = 0;
  ReleaseSong();
}

uint32_t PlayingBlockOfDevice() {
  return soundOutput->playedBytes(outputDevice) / BLOCK_BYTES % BLOCK_COUNT;
}

}  // namespace

bool RenderBlock() noexcept {
  const uint32_t block = writeBlock;
  float* mix = MixRing + block * BLOCK_FRAMES * 2;
  std::fill(mix, mix + BLOCK_FRAMES * 2, 0.0f);
  uint32_t done = 0;
  uint32_t left = moduleRecord.framesLeftInTick;
  while (done < BLOCK_FRAMES) {
    if (left == 0) {
      left = TickStep();
      if (left == 0) {
        EndPlayOnceSong();
        return false;
      }
    }
    const uint32_t chunk = std::min(left, BLOCK_FRAMES - done);
    MixVoices(mix + 2 * done, chunk);
    // Rounded down chunk by chunk, so that a tick split across blocks loses its remainders.
    moduleRecord.elapsedMs += chunk * 20 / 882;
    left -= chunk;
    done += chunk;
  }
  moduleRecord.framesLeftInTick = left;
  LevelRing[block].timeMs.store(moduleRecord.elapsedMs);

  int16_t* out = OutputRing + block * BLOCK_FRAMES * 2;
  uint32_t sumLeft = 0;
  uint32_t sumRight = 0;
  for (uint32_t frame = 0; frame < BLOCK_FRAMES; ++frame) {
    // Read for every sample, so a new master volume applies from the next sample converted.
    out[2 * frame] = ConvertSample(mix[2 * frame], volumeDivisor.load(), sumLeft);
    out[2 * frame + 1] = ConvertSample(mix[2 * frame + 1], volumeDivisor.load(), sumRight);
  }
  LevelRing[block].levels.store((sumLeft / BLOCK_FRAMES) * 65536 + sumRight / BLOCK_FRAMES);
  writeBlock = (block + 1) % BLOCK_COUNT;
  return true;
}

void OutputThread() noexcept {
  uint32_t deviceBlock = PlayingBlockOfDevice();
  for (;;) {
    std::this_thread::sleep_for(POLL_INTERVAL);
    if (stopRequested.load() != 0) return;
    if (writeBlock == deviceBlock) {
      deviceBlock = PlayingBlockOfDevice();
      continue;
    }
    playingBlock.store((playingBlock.load() + 1) % BLOCK_COUNT);
    if (RenderBlock()) soundOutput->ringWritten(outputDevice);
  }
}

void ReleaseSong() noexcept {
  {
    const std::lock_guard<std::mutex> hold(deviceLock);
    if (outputDevice != nullptr) {
      void* device = outputDevice;
      outputDevice = nullptr;
      soundOutput->reset(device);
      soundOutput->close(device);
    }
  }
  if (DestroySongHeap()) {
    // The title first: a reader that sees the cleared levels then sees the empty title too.
    ClearTitle();
    playingBlock.store(0);
    for (LevelSlot& slot : LevelRing) {
      slot.levels.store(0);
      slot.timeMs.store(0);
    }
  }
}

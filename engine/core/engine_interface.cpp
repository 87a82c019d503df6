// The call interface: starting and stopping songs, pause and resume, volume, levels, time, title.
#include <pthread.h>

#include <system_error>
#include <thread>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/model/model.h"

namespace {

constexpr int32_t FULL_VOLUME_DIVISOR = 16;
constexpr int32_t MUTED_DIVISOR = 2147483600;  // turns every sample into 0
constexpr uint32_t MAX_VOLUME = 64;

std::thread outputThreadHandle;

// Real-time scheduling where the system grants it; normal priority otherwise.
void RaisePriority(std::thread& thread) {
  sched_param parameters{};
  parameters.sched_priority = sched_get_priority_max(SCHED_FIFO);
  pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &parameters);
}

bool StartThread() {
  try {
    outputThreadHandle = std::thread(OutputThread);
  } catch (const std::system_error&) {
    return false;
  }
  RaisePriority(outputThreadHandle);
  return true;
}

}  // namespace

const SoundOutput* soundOutput = &SystemSoundOutput;

void UseSoundOutput(const SoundOutput& output) noexcept { soundOutput = &output; }

bool BeginSong(const void* source, uint32_t param, uint32_t flags) noexcept {
  playOnce = (flags & PLAY_ONCE) != 0 ? 1 : 0;
  ClearPlayRecords();
  if (!LoadSong(source, param, flags)) return false;
  if (volumeDivisor.load() == 0) volumeDivisor.store(FULL_VOLUME_DIVISOR);
  PrepareSongStart();
  return true;
}

void StopSong() noexcept {
  if (outputThreadHandle.joinable()) {
    stopRequested.store(1);
    outputThreadHandle.join();
  }
  writeBlock = 0;
  ReleaseSong();
}

void* StartSong(const void* source, uint32_t param, uint32_t flags) noexcept {
  StopSong();
  if (source == nullptr) return nullptr;
  {
    const std::lock_guard<std::mutex> hold(deviceLock);
    outputDevice = soundOutput->open();
  }
  if (!BeginSong(source, param, flags)) {
    StopSong();
    return nullptr;
  }
  for (uint32_t block = 0; block < BLOCK_COUNT; ++block) {
    if (!RenderBlock()) return nullptr;  // a play-once song ended and released itself
  }
  stopRequested.store(0);
  if (soundOutput->play(outputDevice, OutputRing, OUTPUT_RING_BYTES) != 0 || !StartThread()) {
    StopSong();
    return nullptr;
  }
  return &outputDevice;
}

bool SongIsPlaying() noexcept {
  const std::lock_guard<std::mutex> hold(deviceLock);
  return outputDevice != nullptr;
}

uint32_t PauseOutput() noexcept {
  const std::lock_guard<std::mutex> hold(deviceLock);
  return outputDevice != nullptr ? soundOutput->pause(outputDevice) : 0;
}

uint32_t ResumeOutput() noexcept {
  const std::lock_guard<std::mutex> hold(deviceLock);
  return outputDevice != nullptr ? soundOutput->resume(outputDevice) : 0;
}

void SetMasterVolume(uint32_t volume) noexcept {
  const uint32_t bounded = volume > MAX_VOLUME ? MAX_VOLUME : volume;
  volumeDivisor.store(bounded == 0 ? MUTED_DIVISOR : 80 - static_cast<int32_t>(bounded));
}

uint32_t ReadLevels() noexcept { return LevelRing[playingBlock.load()].levels.load(); }

uint32_t ReadElapsedMs() noexcept { return LevelRing[playingBlock.load()].timeMs.load(); }

const char* SongTitle() noexcept { return titleText; }

OfflineEnd RenderOffline(const void* source, uint32_t param, uint32_t flags, uint32_t maxBlocks,
                         BlockSink sink, void* context) noexcept {
  StopSong();
  if (source == nullptr || !BeginSong(source, param, flags)) {
    ReleaseSong();
    return OfflineEnd::Refused;
  }
  for (uint32_t number = 0; number < maxBlocks; ++number) {
    const uint32_t block = writeBlock;
    if (!RenderBlock()) return OfflineEnd::Ended;
    if (!sink(OutputRing + block * BLOCK_FRAMES * 2, number, context)) break;
  }
  writeBlock = 0;
  ReleaseSong();
  return OfflineEnd::Stopped;
}

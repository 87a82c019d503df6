// The static parts of the song model: the module record, the silent sample and the title.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "engine/model/model.h"

ModuleRecord moduleRecord;

namespace {
// One word ahead of the data keeps the read before frame 0 inside this array.
int16_t silentWords[1 + SAMPLE_GUARD_WORDS];
}  // namespace

SampleHeader SilentSample = {0, 0, 0, 0, 0, 0, 0, 0, 0, LOOP_NONE, silentWords + 1};

// The set-finetune effect writes into the silent sample like into any other; no song may hand
// that on to the next.
void ResetSilentSample() noexcept {
  SilentSample = SampleHeader{0, 0, 0, 0, 0, 0, 0, 0, 0, LOOP_NONE, silentWords + 1};
  std::fill(std::begin(silentWords), std::end(silentWords), int16_t{0});
}

uint32_t titleWords[TITLE_WORDS];
char* const titleText = reinterpret_cast<char*>(titleWords);

void SetBpm(uint32_t bpm) noexcept {
  moduleRecord.framesPerTick = bpm == 0 ? FRAMES_PER_TICK_AT_1_BPM : FRAMES_PER_TICK_AT_1_BPM / bpm;
}

void ClearTitle() noexcept {
  std::atomic_ref<uint32_t>(titleWords[0]).store(0, std::memory_order_release);
}

void CopyTitle(char (&destination)[21]) noexcept {
  uint32_t words[TITLE_WORDS];
  for (uint32_t i = 0; i < TITLE_WORDS; ++i) {
    words[i] = std::atomic_ref<uint32_t>(titleWords[i]).load(std::memory_order_acquire);
  }
  std::memcpy(destination, words, sizeof destination);
  destination[20] = '\0';
}

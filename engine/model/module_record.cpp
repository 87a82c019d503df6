// The static parts of the song model: the module record, the silent sample and the title.
#include <algorithm>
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

alignas(4) char titleText[21];

void SetBpm(uint32_t bpm) noexcept {
  moduleRecord.framesPerTick = bpm == 0 ? FRAMES_PER_TICK_AT_1_BPM : FRAMES_PER_TICK_AT_1_BPM / bpm;
}

void ClearTitle() noexcept {
  const uint32_t zero = 0;
  std::memcpy(titleText, &zero, sizeof zero);
}

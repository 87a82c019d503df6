// Notes to periods and periods to steps, against the worked values of both frequency modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/render/render.h"

namespace {

// floor(F × 2^32 / 44100), split into the step's two words.
VoiceRecord StepOf(uint64_t hertz) {
  VoiceRecord voice{};
  voice.stepInt = static_cast<uint32_t>(hertz / 44100);
  voice.stepFrac = static_cast<uint32_t>(((hertz % 44100) << 32) / 44100);
  return voice;
}

TEST(Pitch, LinearPeriods) {
  struct Case {
    int32_t realNote, finetune, period;
  };
  const std::vector<Case> cases = {
      {48, 0, 4608},    {0, 0, 7680},   {95, 0, 1600},   {120, 0, 0},    {130, 0, -640},
      {48, -128, 4672}, {48, -1, 4608}, {48, 127, 4545}, {48, -3, 4609}, {-1, 0, 7744},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinearPeriod(c.realNote, c.finetune), c.period)
        << "note " << c.realNote << " finetune " << c.finetune;
  }
}

TEST(Pitch, AmigaPeriods) {
  struct Case {
    int32_t realNote;
    int8_t finetune;
    int32_t period;
  };
  // Real note 2 is 24404, one above the exact twelfth, because the exponent uses the float 1/12.
  const std::vector<Case> cases = {
      {0, 0, 27392},  {2, 0, 24404},   {48, 0, 1712},   {95, 0, 113},  {119, 0, 28},
      {48, 16, 1700}, {48, -16, 1724}, {48, 127, 1616}, {47, 0, 1814}, {48, -128, 1814},
  };
  for (const Case& c : cases) {
    SampleHeader sample{};
    sample.finetune = c.finetune;
    EXPECT_EQ(AmigaPeriod(c.realNote, sample), c.period)
        << "note " << c.realNote << " finetune " << int{c.finetune};
  }
}

TEST(Pitch, StepsFromPeriods) {
  struct Case {
    const char* name;
    int32_t period, periodDelta;
    bool linear;
    uint64_t hertz;
  };
  const std::vector<Case> cases = {
      {"linear C-4", 4608, 0, true, 8363},
      {"amiga C-4", 1712, 0, false, 8363},
      {"linear note 0", 7680, 0, true, 523},
      {"linear note 95", 1600, 0, true, 126298},
      {"linear offset of one semitone up equals the note", 4608 + 64, 64, true, 8363},
      {"amiga offset adds to the period", 1700, 12, false, 8363},
      {"linear too low", 20000, 0, true, 100},
      {"linear beyond 32 bits", -100000, 0, true, 100},
      {"amiga negative sum", -50, 0, false, 100},
      {"amiga too low", 200000, 0, false, 100},
      {"amiga truncates", 1000, 0, false, 14317},
  };
  for (const Case& c : cases) {
    VoiceRecord voice{};
    PeriodToStep(c.period, c.periodDelta, c.linear, voice);
    const VoiceRecord expected = StepOf(c.hertz);
    EXPECT_EQ(voice.stepInt, expected.stepInt) << c.name;
    EXPECT_EQ(voice.stepFrac, expected.stepFrac) << c.name;
  }
  EXPECT_EQ(StepOf(8363).stepFrac, 814485521u);
  EXPECT_EQ(StepOf(126298).stepInt, 2u);
  EXPECT_EQ(StepOf(100).stepFrac, 9739154u);
}

TEST(Pitch, ZeroPeriodSumKeepsTheStep) {
  for (const bool linear : {true, false}) {
    VoiceRecord voice{};
    voice.stepInt = 3;
    voice.stepFrac = 12345;
    PeriodToStep(0, 0, linear, voice);
    PeriodToStep(100, -100, linear, voice);
    EXPECT_EQ(voice.stepInt, 3u);
    EXPECT_EQ(voice.stepFrac, 12345u);
  }
}

}  // namespace

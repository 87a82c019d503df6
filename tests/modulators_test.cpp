// Vibrato, tremolo, tone portamento and tremor on a channel record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/replay/replay.h"

namespace {

ChannelRecord Channel() { return ChannelRecord{}; }

// The sine waveform for |phase| 0..16, mirrored beyond.
const std::vector<int32_t> SINE = {0,   25,  50,  74,  98,  121, 142, 162, 181,
                                   198, 213, 226, 237, 245, 251, 255, 256};

int32_t SineAt(int32_t phase) {
  const int32_t distance = phase < 0 ? -phase : phase;
  return SINE[static_cast<size_t>(distance <= 16 ? distance : 32 - distance)];
}

TEST(Vibrato, SineAmountsAtDepth15) {
  struct Case {
    int8_t phase;
    int32_t periodDelta;
  };
  for (const Case& c : std::vector<Case>{{16, -120}, {-16, 120}, {0, 0}, {8, -84}, {-1, 8}}) {
    ChannelRecord channel = Channel();
    channel.vibDepth = 15;
    channel.vibPos = c.phase;
    ApplyVibrato(channel);
    EXPECT_EQ(channel.periodDelta, c.periodDelta) << int{c.phase};
    EXPECT_EQ(channel.changeFlags, CHANGE_PITCH);
  }
}

TEST(Vibrato, SineWaveformValues) {
  // Depth 128 makes the amount four times the waveform value, with nothing cleared.
  for (int32_t phase = -32; phase <= 31; ++phase) {
    ChannelRecord channel = Channel();
    channel.vibDepth = 128;
    channel.vibPos = static_cast<int8_t>(phase);
    ApplyVibrato(channel);
    const int32_t amount = 4 * SineAt(phase);
    EXPECT_EQ(channel.periodDelta, phase >= 0 ? -amount : amount) << phase;
  }
}

TEST(Vibrato, RampFallsSteadilyOverACycle) {
  int32_t previous = INT32_MAX;
  for (int32_t phase = -32; phase <= 31; ++phase) {
    ChannelRecord channel = Channel();
    channel.vibDepth = 128;
    channel.waveControl = 1;
    channel.vibPos = static_cast<int8_t>(phase);
    ApplyVibrato(channel);
    // w runs 255, 247, ..., 7 below phase 0, then 0, 8, ..., 248.
    const int32_t w = phase < 0 ? 255 - 8 * (phase + 32) : 8 * phase;
    EXPECT_EQ(channel.periodDelta, phase >= 0 ? -4 * w : 4 * w) << phase;
    EXPECT_LT(channel.periodDelta, previous) << phase;
    previous = channel.periodDelta;
  }
}

TEST(Vibrato, WaveformsTwoAndThreeAreSquare) {
  for (const uint8_t control : {uint8_t{2}, uint8_t{3}}) {
    for (const int8_t phase : {int8_t{-20}, int8_t{0}, int8_t{5}}) {
      ChannelRecord channel = Channel();
      channel.vibDepth = 15;
      channel.waveControl = control;
      channel.vibPos = phase;
      ApplyVibrato(channel);
      const int32_t amount = (15 * 255 >> 5) & ~3;  // 116
      EXPECT_EQ(channel.periodDelta, phase >= 0 ? -amount : amount);
    }
  }
}

TEST(Modulators, PhaseWrapsFromAbove31) {
  EXPECT_EQ(AdvancePhase(31, 1), -32);
  EXPECT_EQ(AdvancePhase(20, 15), -29);
  EXPECT_EQ(AdvancePhase(-32, 15), -17);
  EXPECT_EQ(AdvancePhase(16, 15), 31);
}

TEST(Tremolo, AmountIsTheWaveTimesTheDepthOver64WithinTheVolumeScale) {
  struct Case {
    const char* name;
    uint8_t waveControl;
    int8_t phase;
    uint8_t depth;
    int32_t volume;
    int32_t volumeDelta;
  };
  const std::vector<Case> cases = {
      {"sine peak rising", 0x00, 16, 15, 0, 60},  // 256 × 15 >> 6
      {"sine peak falling", 0x00, -16, 15, 64, -60},
      {"sine waveform 3", 0x30, 8, 8, 0, 181 * 8 >> 6},  // waveform 3 is a sine
      {"ramp", 0x10, -8, 10, 32, -((8 * 8 - 1) * 10 >> 6)},
      {"square", 0x20, 3, 15, 0, 255 * 15 >> 6},
      {"rising clamp", 0x00, 16, 15, 60, 4},
      {"falling clamp", 0x00, -16, 15, 20, -20},
      {"rising above 64 pulls back", 0x00, 16, 15, 66, -2},
  };
  for (const Case& c : cases) {
    ChannelRecord channel = Channel();
    channel.waveControl = c.waveControl;
    channel.tremPos = c.phase;
    channel.tremDepth = c.depth;
    channel.tremSpeed = 4;
    channel.volume = c.volume;
    ApplyTremolo(channel);
    EXPECT_EQ(channel.volumeDelta, c.volumeDelta) << c.name;
    EXPECT_EQ(channel.tremPos, AdvancePhase(c.phase, 4)) << c.name;
    EXPECT_EQ(channel.changeFlags, CHANGE_VOLUME) << c.name;
  }
}

TEST(TonePortamento, LandsExactlyOnTheTargetAndStays) {
  struct Case {
    int32_t period, target;
    uint8_t speed;
    std::vector<int32_t> periods;
  };
  const std::vector<Case> cases = {
      {1000, 990, 4, {990, 990}},
      {1000, 1030, 4, {1016, 1030, 1030}},
      {500, 500, 9, {500}},
  };
  for (const Case& c : cases) {
    ChannelRecord channel = Channel();
    channel.period = c.period;
    channel.portaTarget = c.target;
    channel.portaSpeed = c.speed;
    channel.periodDelta = 77;
    for (const int32_t expected : c.periods) {
      ApplyTonePortamento(channel);
      EXPECT_EQ(channel.period, expected);
    }
    EXPECT_EQ(channel.periodDelta, 0);
    EXPECT_EQ(channel.changeFlags, CHANGE_PITCH);
  }
}

TEST(Tremor, T21SoundsThreeTicksAndRestsTwo) {
  ChannelRecord channel = Channel();
  channel.tremorOn = 2;
  channel.tremorOff = 1;
  channel.volume = 40;
  const std::vector<bool> silent = {false, false, false, true, true,
                                    false, false, false, true, true};
  for (size_t tick = 0; tick < silent.size(); ++tick) {
    channel.volumeDelta = 0;
    ApplyTremor(channel);
    EXPECT_EQ(channel.volumeDelta, silent[tick] ? -40 : 0) << tick;
    EXPECT_EQ(channel.tremorPos, (tick + 1) % 5) << tick;
  }
  EXPECT_EQ(channel.changeFlags, CHANGE_VOLUME);
}

}  // namespace

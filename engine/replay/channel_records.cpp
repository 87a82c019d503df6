// The 32 channel records, one per pattern column, and what a channel's indices resolve to.
#include "engine/replay/replay.h"

ChannelRecord channels[CHANNEL_COUNT];

Instrument& ChannelInstrument(const ChannelRecord& channel) noexcept {
  return moduleRecord.instruments[channel.instrumentIndex];
}

SampleHeader& ChannelSample(const ChannelRecord& channel) noexcept {
  const Instrument& instrument = ChannelInstrument(channel);
  const uint32_t index = instrument.sampleMap[channel.noteIndex];
  if (index >= MAX_SAMPLES_PER_INSTRUMENT || instrument.samples[index] == nullptr) {
    return SilentSample;
  }
  return *instrument.samples[index];
}

// The 32 channel records, one per pattern column.
#include "engine/replay/replay.h"

ChannelRecord channels[CHANNEL_COUNT];

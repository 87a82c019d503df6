// The program's resource table for executables that embed none; an embedded table overrides it.
#include "engine/platform/resources.h"

extern "C" __attribute__((weak)) const ResourceTable brellonProgramResources = {nullptr, 0};

// The system's sound device as the table of operations the engine drives.
#include <SDL.h>

#include "engine/platform/platform.h"

namespace {

SoundDevice* AsDevice(void* device) { return static_cast<SoundDevice*>(device); }

void* Open() { return OpenSoundDevice(); }
uint32_t Play(void* device, const void* buffer, uint32_t bytes) {
  return PlayLoopingBuffer(AsDevice(device), buffer, bytes);
}
uint32_t Played(void* device) { return PlayedBytes(AsDevice(device)); }
// Reading the count is what publishes the renderer's writes to the device's callback.
void RingWritten(void* device) { static_cast<void>(PlayedBytes(AsDevice(device))); }
uint32_t Pause(void* device) { return PauseSoundDevice(AsDevice(device)); }
uint32_t Resume(void* device) { return ResumeSoundDevice(AsDevice(device)); }
void Reset(void* device) { ResetSoundDevice(AsDevice(device)); }
void Close(void* device) { CloseSoundDevice(AsDevice(device)); }
const char* LastError() { return SDL_GetError(); }

}  // namespace

const SoundOutput SystemSoundOutput = {Open,   Play,  Played, RingWritten, Pause,
                                       Resume, Reset, Close,  LastError};

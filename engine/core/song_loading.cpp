// Loading a song from a source into the song model, and releasing its memory.
#include <cstring>

#include "engine/core/core.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"

bool LoadSong(const void* source, uint32_t param, uint32_t flags) noexcept {
  moduleRecord = ModuleRecord{};
  ResetSilentSample();
  sourceState = SourceState{param, 0, nullptr, INVALID_FILE};
  const SourceReader& reader = SelectReader(flags);
  if (!CreateSongHeap()) return false;
  reader.open(source);
  reader.read(moduleRecord.fileHeader, XM_HEADER_BYTES);
  const bool loaded = LoadXm(reader);
  reader.close();
  if (!loaded) UnloadSong();
  return loaded;
}

void UnloadSong() noexcept {
  if (DestroySongHeap()) ClearTitle();
}

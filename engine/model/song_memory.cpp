// The song heap: all memory of the loaded song, released as a whole when the song is.
#include "engine/model/model.h"
#include "engine/platform/platform.h"

namespace {
PrivateHeap* SongHeap;
}  // namespace

bool CreateSongHeap() noexcept {
  if (SongHeap != nullptr) DestroySongHeap();
  SongHeap = CreatePrivateHeap(SONG_MEMORY_CEILING);
  return SongHeap != nullptr;
}

bool DestroySongHeap() noexcept {
  if (SongHeap == nullptr) return false;
  PrivateHeap* heap = SongHeap;
  SongHeap = nullptr;
  DestroyPrivateHeap(heap);
  return true;
}

void* AllocSongMemory(uint64_t size) noexcept { return AllocZeroed(SongHeap, size); }

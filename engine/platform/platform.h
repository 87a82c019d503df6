// The thin seam over the operating system: private heaps, files and resources.
#ifndef BRELLON_PLATFORM_H
#define BRELLON_PLATFORM_H

#include <cstdint>

#include "engine/platform/resources.h"

// A private heap: zero-filled blocks, never freed one by one, released whole. Allocations that
// would take the heap past its ceiling fail.
struct PrivateHeap;
PrivateHeap* CreatePrivateHeap(uint64_t ceilingBytes) noexcept;
void* AllocZeroed(PrivateHeap* heap, uint64_t size) noexcept;  // null when refused
void DestroyPrivateHeap(PrivateHeap* heap) noexcept;

// Files opened for reading. A file that cannot be opened, or a name that is not a regular file,
// gives INVALID_FILE, on which every later call does nothing.
inline constexpr int INVALID_FILE = -1;
int OpenFileForReading(const char* name) noexcept;
// Copies up to count bytes and advances the position by the bytes copied.
void ReadFromFile(int file, void* destination, uint32_t count) noexcept;
// fromCurrent 0: from the start, 1: from the current position. A move to a negative position
// leaves the position where it was; one beyond the end is allowed.
void MoveFilePosition(int file, int32_t offset, uint32_t fromCurrent) noexcept;
void CloseFile(int file) noexcept;

#endif

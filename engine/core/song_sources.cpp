// The three song sources: a memory image, an RCDATA resource and a named file.
#include <cstring>

#include "engine/core/core.h"
#include "engine/platform/platform.h"

SourceState sourceState;

namespace {

void OpenMemory(const void* source) { sourceState.base = static_cast<const uint8_t*>(source); }

// The position advances by the count asked for, also past the end, so that every later read
// copies nothing until a seek brings it back.
uint32_t ReadMemory(void* destination, uint32_t count) {
  if (count == 0 || sourceState.position >= sourceState.size) return 0;
  const uint32_t available = sourceState.size - sourceState.position;
  const uint32_t copied = count < available ? count : available;
  std::memcpy(destination, sourceState.base + sourceState.position, copied);
  const uint64_t advanced = uint64_t{sourceState.position} + count;
  sourceState.position = advanced > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(advanced);
  return copied;
}

void SeekMemory(int32_t offset, uint32_t fromCurrent) {
  int64_t target = offset;
  if (fromCurrent != 0) target += sourceState.position;
  if (target > int64_t{sourceState.size}) target = sourceState.size;
  if (target < 0) target = 0;
  sourceState.position = static_cast<uint32_t>(target);
}

void CloseNothing() {}

// The module handle arrives in size; it is replaced by the resource's size, 0 when there is none.
void OpenResource(const void* source) {
  const uint32_t moduleHandle = sourceState.size;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (!FindRcdataResource(moduleHandle, reinterpret_cast<uintptr_t>(source), &bytes, &size)) {
    bytes = nullptr;
    size = 0;
  }
  sourceState.size = size;
  sourceState.base = bytes;
  sourceState.position = 0;
}

void OpenFile(const void* source) {
  sourceState.fileHandle = OpenFileForReading(static_cast<const char*>(source));
}

uint32_t ReadFile(void* destination, uint32_t count) {
  return ReadFromFile(sourceState.fileHandle, destination, count);
}

void SeekFile(int32_t offset, uint32_t fromCurrent) {
  MoveFilePosition(sourceState.fileHandle, offset, fromCurrent);
}

void CloseOpenFile() {
  CloseFile(sourceState.fileHandle);
  sourceState.fileHandle = INVALID_FILE;
}

}  // namespace

constexpr SourceReader MemoryReader = {OpenMemory, ReadMemory, SeekMemory, CloseNothing};
constexpr SourceReader ResourceReader = {OpenResource, ReadMemory, SeekMemory, CloseNothing};
constexpr SourceReader FileReader = {OpenFile, ReadFile, SeekFile, CloseOpenFile};

const SourceReader& SelectReader(uint32_t flags) noexcept {
  if ((flags & 1u) != 0) return MemoryReader;
  if ((flags & 2u) != 0) return FileReader;
  return ResourceReader;
}

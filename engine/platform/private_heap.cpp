// Private heaps over the C allocator: each block is its own allocation, linked into its heap.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "engine/platform/platform.h"

namespace {

// Every block is preceded by this link; alignas keeps the block itself maximally aligned.
struct alignas(std::max_align_t) BlockLink {
  BlockLink* next;
};

}  // namespace

struct PrivateHeap {
  BlockLink* blocks;
  uint64_t bytesInUse;  // including the links
  uint64_t ceilingBytes;
};

PrivateHeap* CreatePrivateHeap(uint64_t ceilingBytes) noexcept {
  PrivateHeap* heap = new (std::nothrow) PrivateHeap{};
  if (heap != nullptr) heap->ceilingBytes = ceilingBytes;
  return heap;
}

void* AllocZeroed(PrivateHeap* heap, uint64_t size) noexcept {
  if (heap == nullptr) return nullptr;
  // Compared piecewise so that no sum can overflow.
  const uint64_t room = heap->ceilingBytes - heap->bytesInUse;
  if (room < sizeof(BlockLink) || size > room - sizeof(BlockLink)) return nullptr;
  const uint64_t total = size + sizeof(BlockLink);
  void* memory = std::calloc(1, static_cast<size_t>(total));
  if (memory == nullptr) return nullptr;
  BlockLink* link = static_cast<BlockLink*>(memory);
  link->next = heap->blocks;
  heap->blocks = link;
  heap->bytesInUse += total;
  return link + 1;
}

void DestroyPrivateHeap(PrivateHeap* heap) noexcept {
  if (heap == nullptr) return;
  BlockLink* link = heap->blocks;
  while (link != nullptr) {
    BlockLink* next = link->next;
    std::free(link);
    link = next;
  }
  delete heap;
}

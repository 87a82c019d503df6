// Lookup of RCDATA resources in the program's own table and in tables registered at run time.
#include "engine/platform/resources.h"

namespace {

constexpr uint32_t MAX_REGISTERED_TABLES = 16;

// Slot i holds the table of module handle i + 1; null when free.
const ResourceTable* registeredTables[MAX_REGISTERED_TABLES];

const ResourceTable* TableOf(uint32_t moduleHandle) {
  if (moduleHandle == 0) return &brellonProgramResources;
  if (moduleHandle > MAX_REGISTERED_TABLES) return nullptr;
  return registeredTables[moduleHandle - 1];
}

}  // namespace

uint32_t RegisterResourceTable(const ResourceTable* table) noexcept {
  if (table == nullptr) return 0;
  for (uint32_t slot = 0; slot < MAX_REGISTERED_TABLES; ++slot) {
    if (registeredTables[slot] == nullptr) {
      registeredTables[slot] = table;
      return slot + 1;
    }
  }
  return 0;
}

void UnregisterResourceTable(uint32_t moduleHandle) noexcept {
  if (moduleHandle >= 1 && moduleHandle <= MAX_REGISTERED_TABLES) {
    registeredTables[moduleHandle - 1] = nullptr;
  }
}

bool FindRcdataResource(uint32_t moduleHandle, uintptr_t id, const uint8_t** bytes,
                        uint32_t* size) noexcept {
  const ResourceTable* table = TableOf(moduleHandle);
  if (table == nullptr || id < 1 || id > 65535) return false;
  for (uint32_t i = 0; i < table->count; ++i) {
    const ResourceEntry& entry = table->entries[i];
    if (entry.type == RESOURCE_TYPE_RCDATA && entry.id == id) {
      *bytes = entry.begin;
      *size = static_cast<uint32_t>(entry.end - entry.begin);
      return true;
    }
  }
  return false;
}

// RCDATA resource tables: the program's own, embedded at build time, and tables a program
// registers.
#ifndef BRELLON_PLATFORM_RESOURCES_H
#define BRELLON_PLATFORM_RESOURCES_H

#include <cstdint>

inline constexpr uint16_t RESOURCE_TYPE_RCDATA = 10;
inline constexpr uint16_t RESOURCE_LANGUAGE_EN_US = 1033;

struct ResourceEntry {
  uint16_t type;      // RESOURCE_TYPE_RCDATA for songs
  uint16_t language;  // RESOURCE_LANGUAGE_EN_US for songs
  uint32_t id;        // integer resource id
  const uint8_t* begin;
  const uint8_t* end;  // one past the last byte
};

struct ResourceTable {
  const ResourceEntry* entries;
  uint32_t count;
};

// The program's own table, module handle 0. The build defines it in every executable that embeds
// resources; the engine's weak default is an empty table.
extern "C" const ResourceTable brellonProgramResources;

// Makes a table reachable under a nonzero module handle, which is returned; 0 when the registry is
// full. The table must stay valid until it is unregistered.
uint32_t RegisterResourceTable(const ResourceTable* table) noexcept;
void UnregisterResourceTable(uint32_t moduleHandle) noexcept;

// The bytes of the RCDATA resource with this id in the module, or false when there is none.
// Handles that name no registered table find nothing and are never dereferenced.
bool FindRcdataResource(uint32_t moduleHandle, uintptr_t id, const uint8_t** bytes,
                        uint32_t* size) noexcept;

#endif

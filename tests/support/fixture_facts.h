// What the module that write_fixture writes holds; the tests that read it check these.
#ifndef BRELLON_TESTS_FIXTURE_FACTS_H
#define BRELLON_TESTS_FIXTURE_FACTS_H

#include <cstdint>

namespace fixture {
inline constexpr const char* TITLE = "brellon fixture";
inline constexpr uint16_t CHANNELS = 4;
inline constexpr uint16_t SONG_LENGTH = 2;
inline constexpr uint16_t RESTART = 1;
inline constexpr uint16_t PATTERNS = 2;
inline constexpr uint16_t INSTRUMENTS = 2;
inline constexpr uint32_t SAMPLES = 3;  // two in the first instrument, one in the second
inline constexpr uint16_t SPEED = 5;
inline constexpr uint16_t BPM = 140;
inline constexpr uint32_t RESOURCE_ID = 100;  // clear of the song catalogue's 1..22
}  // namespace fixture

#endif

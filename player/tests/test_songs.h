// The songs the window's tests carry as their own resources, by resource id, with their titles.
#ifndef BRELLON_PLAYER_TESTS_TEST_SONGS_H
#define BRELLON_PLAYER_TESTS_TEST_SONGS_H

#include <cstdint>

namespace test_songs {

inline constexpr int32_t PLAYING = 1;  // a steady tone in the middle
inline constexpr const char* PLAYING_TITLE = "brellon window test";
inline constexpr int32_t SPACES = 2;     // a name field of 20 spaces
inline constexpr int32_t HARD_LEFT = 3;  // a steady tone panned fully to the left
inline constexpr const char* HARD_LEFT_TITLE = "hard left";
inline constexpr int32_t NULS = 4;  // a name field of 20 NUL bytes
// Eight channels of the lowest 16-bit value, fully to the left, from the second row on: the left
// output then stays clipped at -32768, a level of 32768.
inline constexpr int32_t LOUDEST_LEFT = 5;
// The last song of a full catalogue, here the steady tone again, so that stepping past it can
// be seen to stop a song that plays.
inline constexpr int32_t LAST = 22;

}  // namespace test_songs

#endif

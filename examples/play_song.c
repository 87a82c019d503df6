/* A small program on the brellon engine: it plays the song embedded in it as resource 1, then
   the song file named on its command line, each for a few seconds, printing time and levels. */
#include <brellon/engine.h>

#include <stdint.h>
#include <stdio.h>
#include <time.h>

static void Wait(long milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

/* Reads the engine's time and levels for a while, then stops the song. */
static void Watch(double seconds) {
  for (int step = 0; step < (int)(seconds * 4); ++step) {
    Wait(250);
    const uint32_t levels = ReadLevels();
    printf("  %5.2f s  left %5u  right %5u\n", ReadElapsedMs() / 1000.0, (unsigned)(levels >> 16),
           (unsigned)(levels & 0xFFFF));
  }
  StartSong(NULL, 0, 0); /* a null source stops the song */
}

int main(int argc, char** argv) {
  const double seconds = 2.0;
  /* Resource 1 of the program itself: module handle 0, neither memory nor file. */
  if (StartSong((const void*)(uintptr_t)1, 0, 0) != NULL) {
    printf("embedded song \"%s\"\n", SongTitle());
    Watch(seconds);
  } else {
    printf("no embedded song 1 in this program\n");
  }
  if (argc > 1) {
    if (StartSong(argv[1], 0, SOURCE_FILE) == NULL) {
      fprintf(stderr, "play_song: %s: cannot be played (not a module, or no sound device)\n",
              argv[1]);
      return 1;
    }
    printf("file %s: \"%s\"\n", argv[1], SongTitle());
    Watch(seconds);
  }
  return 0;
}

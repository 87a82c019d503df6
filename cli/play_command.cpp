// brellon-cli play: a song through the sound card, with a status line and keys.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/model/model.h"

namespace {

constexpr int EXIT_INTERRUPTED = 130;
constexpr std::chrono::milliseconds STATUS_INTERVAL{100};
constexpr int LEVEL_BAR = 12;

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted.store(true); }

// Single keys without Enter while playing; the terminal is put back as it was.
class RawTerminal {
 public:
  RawTerminal() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // The next key pressed, or 0 when none is waiting.
  char Key() const {
    if (!active_) return 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char key = 0;
    if (poll(&input, 1, 0) > 0 && read(STDIN_FILENO, &key, 1) == 1) return key;
    return 0;
  }

 private:
  termios saved_{};
  bool active_ = false;
};

std::string LevelBar(uint32_t level) {
  // Songs rarely average above an eighth of full scale, so the bar is full there.
  const int filled = std::min(LEVEL_BAR, static_cast<int>(level * LEVEL_BAR / 4096));
  return std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(LEVEL_BAR - filled), ' ');
}

void ShowStatus(const char* title, int volume, bool paused) {
  const uint32_t levels = ReadLevels();
  const double seconds = ReadElapsedMs() / 1000.0;
  std::fprintf(stderr, "\r%-20s %6.1f s  L[%s] R[%s]  vol %2d %s", title, seconds,
               LevelBar(levels >> 16).c_str(), LevelBar(levels & 0xFFFF).c_str(), volume,
               paused ? "paused" : "      ");
  std::fflush(stderr);
}

}  // namespace

int PlayCommand(int argc, char** argv) {
  SongInput input{};
  bool haveInput = false;
  bool once = false;
  double volume = 64;
  for (int i = 0; i < argc;) {
    const std::string_view argument = argv[i];
    if (argument == "--once") {
      once = true;
      ++i;
    } else if (argument == "--volume") {
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], 0, 64, volume) ||
          volume != std::floor(volume)) {
        return UsageError("--volume needs a whole number 0..64");
      }
      i += 2;
    } else if (argument.size() > 1 && argument[0] == '-' && argument != "--song") {
      return UsageError("unknown option '" + std::string(argument) + "'");
    } else if (haveInput) {
      return UsageError("play takes one song");
    } else {
      int status = 0;
      if (!ParseSongInput(argc, argv, i, input, status)) return status;
      haveInput = true;
    }
  }
  if (!haveInput) return UsageError("play needs a song");
  const int status = CheckSong(input);
  if (status != 0) return status;

  // The engine reports a failed start only as a null result; asking the device first gives the
  // reason the audio system has for it.
  void* probe = soundOutput->open();
  if (probe == nullptr) {
    std::fprintf(stderr, "%s: no sound device: %s\n", PROGRAM, soundOutput->lastError());
    return EXIT_NO_SOUND_DEVICE;
  }
  soundOutput->close(probe);

  int level = static_cast<int>(volume);
  SetMasterVolume(static_cast<uint32_t>(level));
  if (StartSong(input.Source(), 0, input.Flags() | (once ? PLAY_ONCE : 0)) == nullptr) {
    if (once) {
      std::fprintf(stderr, "%s: %s ends before it can start playing\n", PROGRAM,
                   input.name.c_str());
      return 0;
    }
    std::fprintf(stderr, "%s: the sound device refused the output: %s\n", PROGRAM,
                 soundOutput->lastError());
    return EXIT_NO_SOUND_DEVICE;
  }
  char title[21];
  CopyTitle(title);

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  bool paused = false;
  bool quit = false;
  {
    const RawTerminal terminal;
    while (!quit && !interrupted.load() && SongIsPlaying()) {
      ShowStatus(title, level, paused);
      std::this_thread::sleep_for(STATUS_INTERVAL);
      for (char key = terminal.Key(); key != 0; key = terminal.Key()) {
        if (key == 'q' || key == 'Q') {
          quit = true;
        } else if (key == ' ') {
          paused = !paused;
          if (paused)
            PauseOutput();
          else
            ResumeOutput();
        } else if (key == '+' || key == '=') {
          level = std::min(level + 4, 64);
        } else if (key == '-' || key == '_') {
          level = std::max(level - 4, 0);
        }
      }
      SetMasterVolume(static_cast<uint32_t>(level));
    }
  }
  StartSong(nullptr, 0, 0);
  std::fputc('\n', stderr);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return interrupted.load() ? EXIT_INTERRUPTED : 0;
}

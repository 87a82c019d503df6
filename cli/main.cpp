// brellon-cli: the engine from the terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/model/model.h"

namespace {

constexpr int EXIT_CANNOT_READ = 1;
constexpr int EXIT_NOT_PLAYABLE = 2;
constexpr int EXIT_USAGE = 64;

constexpr const char* PROGRAM = "brellon-cli";

void PrintUsage(std::FILE* stream) {
  std::fprintf(stream,
               "usage: %s <command> [arguments]\n"
               "\n"
               "commands:\n"
               "  info FILE [--json]   print the facts of an XM module: title, channels, song\n"
               "                       length, restart position, patterns, instruments, samples,\n"
               "                       frequency table, speed and BPM\n"
               "\n"
               "options:\n"
               "  -h, --help           print this help\n"
               "  --version            print the version\n"
               "\n"
               "exit status: 0 success, 1 file cannot be read, 2 not a playable XM module,\n"
               "64 usage error\n",
               PROGRAM);
}

int UsageError(const char* message) {
  std::fprintf(stderr, "%s: %s\n", PROGRAM, message);
  std::fprintf(stderr, "usage: %s info FILE [--json]; try '%s --help'\n", PROGRAM, PROGRAM);
  return EXIT_USAGE;
}

// Checks that the file can be read before the engine, which reports no reasons, is given it.
bool CheckReadable(const char* path) {
  const int file = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    std::fprintf(stderr, "%s: cannot open '%s': %s\n", PROGRAM, path, std::strerror(errno));
    return false;
  }
  struct stat status {};
  const bool isStatted = ::fstat(file, &status) == 0;
  const int statError = errno;
  ::close(file);
  if (!isStatted) {
    std::fprintf(stderr, "%s: cannot open '%s': %s\n", PROGRAM, path, std::strerror(statError));
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "%s: cannot open '%s': %s\n", PROGRAM, path, std::strerror(EISDIR));
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    std::fprintf(stderr, "%s: cannot open '%s': not a regular file\n", PROGRAM, path);
    return false;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

uint32_t TotalSamples() {
  uint32_t total = 0;
  const uint32_t instruments = moduleRecord.instrumentCount & 0xFFu;
  for (uint32_t i = 0; i < instruments; ++i) total += moduleRecord.instruments[i].sampleCount;
  return total;
}

int Info(const char* path, bool asJson) {
  if (!CheckReadable(path)) return EXIT_CANNOT_READ;
  if (!LoadSong(path, 0, SOURCE_FILE)) {
    std::fprintf(stderr, "%s: %s: not a playable XM module\n", PROGRAM, path);
    return EXIT_NOT_PLAYABLE;
  }
  const ModuleRecord& song = moduleRecord;
  const bool linear = (song.flags & LINEAR_FREQUENCIES) != 0;
  const unsigned instruments = song.instrumentCount & 0xFFu;
  if (asJson) {
    std::printf(
        "{\"title\": %s, \"channels\": %d, \"songLength\": %u, \"restartPos\": %u, "
        "\"patterns\": %u, \"instruments\": %u, \"samples\": %u, \"linear\": %s, "
        "\"speed\": %u, \"bpm\": %u}\n",
        JsonString(titleText).c_str(), song.channelCount, unsigned{song.songLength},
        unsigned{song.restartPos}, unsigned{song.patternCount}, instruments, TotalSamples(),
        linear ? "true" : "false", unsigned{song.defaultSpeed}, unsigned{song.defaultBpm});
  } else {
    std::printf(
        "title        %s\n"
        "channels     %d\n"
        "song length  %u\n"
        "restart      %u\n"
        "patterns     %u\n"
        "instruments  %u\n"
        "samples      %u\n"
        "frequencies  %s\n"
        "speed        %u\n"
        "bpm          %u\n",
        titleText, song.channelCount, unsigned{song.songLength}, unsigned{song.restartPos},
        unsigned{song.patternCount}, instruments, TotalSamples(), linear ? "linear" : "amiga",
        unsigned{song.defaultSpeed}, unsigned{song.defaultBpm});
  }
  UnloadSong();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("missing command");
  const std::string_view command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("%s %s\n", PROGRAM, BRELLON_VERSION);
    return 0;
  }
  if (command == "info") {
    const char* path = nullptr;
    bool asJson = false;
    for (int i = 2; i < argc; ++i) {
      const std::string_view argument = argv[i];
      if (argument == "--json") {
        asJson = true;
      } else if (argument == "-h" || argument == "--help") {
        PrintUsage(stdout);
        return 0;
      } else if (argument.size() > 1 && argument[0] == '-') {
        return UsageError(("unknown option '" + std::string(argument) + "'").c_str());
      } else if (path == nullptr) {
        path = argv[i];
      } else {
        return UsageError("info takes one FILE");
      }
    }
    if (path == nullptr) return UsageError("info needs a FILE");
    return Info(path, asJson);
  }
  return UsageError(("unknown command '" + std::string(command) + "'").c_str());
}

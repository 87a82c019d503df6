// brellon-cli render: a song rendered offline, block by block as the player renders it, to a WAV.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "engine/core/core.h"
#include "engine/engine.h"

namespace {

constexpr double DEFAULT_SECONDS = 600;
// A WAV's sizes are 32-bit; this keeps the data below 4 GiB.
constexpr double MAX_SECONDS = 24000;
constexpr uint32_t BLOCK_BYTES = BLOCK_FRAMES * 4;
constexpr uint32_t WAV_HEADER_BYTES = 44;

void PutU16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* bytes, uint32_t value) {
  PutU16(bytes, value & 0xFFFF);
  PutU16(bytes + 2, value >> 16);
}

// PCM, 2 channels, 44100 Hz, 16-bit.
std::vector<uint8_t> WavHeader(uint32_t dataBytes) {
  std::vector<uint8_t> header(WAV_HEADER_BYTES);
  uint8_t* bytes = header.data();
  std::memcpy(bytes, "RIFF", 4);
  PutU32(bytes + 4, 36 + dataBytes);
  std::memcpy(bytes + 8, "WAVEfmt ", 8);
  PutU32(bytes + 16, 16);
  PutU16(bytes + 20, 1);
  PutU16(bytes + 22, 2);
  PutU32(bytes + 24, 44100);
  PutU32(bytes + 28, 44100 * 4);
  PutU16(bytes + 32, 4);
  PutU16(bytes + 34, 16);
  std::memcpy(bytes + 36, "data", 4);
  PutU32(bytes + 40, dataBytes);
  return header;
}

struct RenderTarget {
  std::FILE* file;            // null when writing to standard output
  std::vector<uint8_t> held;  // the data for standard output, which cannot be rewound
  uint32_t blocksWritten;
  uint32_t blockLimit;
  bool failed;
  int error;
  bool showProgress;
};

void ShowProgress(const RenderTarget& target, bool finished) {
  constexpr int WIDTH = 30;
  const double fraction =
      finished ? 1.0 : static_cast<double>(target.blocksWritten) / target.blockLimit;
  const int filled = static_cast<int>(fraction * WIDTH);
  std::fprintf(stderr, "\rrendering [%s%s] %3d%%  %.1f s",
               std::string(static_cast<size_t>(filled), '#').c_str(),
               std::string(static_cast<size_t>(WIDTH - filled), '.').c_str(),
               static_cast<int>(fraction * 100), target.blocksWritten * BLOCK_FRAMES / 44100.0);
  if (finished) std::fputc('\n', stderr);
  std::fflush(stderr);
}

void AppendLittleEndian(std::vector<uint8_t>& bytes, const int16_t* samples) {
  const size_t start = bytes.size();
  bytes.resize(start + BLOCK_BYTES);
  for (uint32_t i = 0; i < BLOCK_FRAMES * 2; ++i) {
    PutU16(bytes.data() + start + 2 * i, static_cast<uint16_t>(samples[i]));
  }
}

bool TakeBlock(const int16_t* samples, uint32_t, void* context) {
  auto& target = *static_cast<RenderTarget*>(context);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t>& destination = target.file == nullptr ? target.held : bytes;
  AppendLittleEndian(destination, samples);
  if (target.file != nullptr &&
      std::fwrite(bytes.data(), 1, bytes.size(), target.file) != bytes.size()) {
    target.failed = true;
    target.error = errno;
    return false;
  }
  ++target.blocksWritten;
  if (target.showProgress && target.blocksWritten % 16 == 0) ShowProgress(target, false);
  return true;
}

bool WriteAll(std::FILE* file, const std::vector<uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

int CannotWrite(const std::string& output, int error) {
  std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, output.c_str(),
               std::strerror(error));
  return EXIT_CANNOT_READ;
}

}  // namespace

int RenderCommand(int argc, char** argv) {
  SongInput input{};
  bool haveInput = false;
  std::string output;
  double seconds = 0;
  bool haveSeconds = false;
  bool once = false;
  double volume = -1;
  for (int i = 0; i < argc;) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "-o") {
      if (!hasValue) return UsageError("-o needs a file name, or - for standard output");
      output = argv[i + 1];
      i += 2;
    } else if (argument == "--seconds") {
      if (!hasValue || !ParseNumber(argv[i + 1], 0, MAX_SECONDS, seconds) || seconds <= 0) {
        return UsageError("--seconds needs a number of seconds above 0, at most 24000");
      }
      haveSeconds = true;
      i += 2;
    } else if (argument == "--once") {
      once = true;
      ++i;
    } else if (argument == "--volume") {
      if (!hasValue || !ParseNumber(argv[i + 1], 0, 64, volume) || volume != std::floor(volume)) {
        return UsageError("--volume needs a whole number 0..64");
      }
      i += 2;
    } else if (argument.size() > 1 && argument[0] == '-' && argument != "--song") {
      return UsageError("unknown option '" + std::string(argument) + "'");
    } else if (haveInput) {
      return UsageError("render takes one song");
    } else {
      int status = 0;
      if (!ParseSongInput(argc, argv, i, input, status)) return status;
      haveInput = true;
    }
  }
  if (!haveInput) return UsageError("render needs a song");
  if (output.empty()) return UsageError("render needs -o OUT.wav");
  if (!haveSeconds && !once) {
    once = true;
    seconds = DEFAULT_SECONDS;
  } else if (!haveSeconds) {
    seconds = DEFAULT_SECONDS;
  }

  const int status = CheckSong(input);
  if (status != 0) return status;

  const bool toStandardOutput = output == "-";
  RenderTarget target{nullptr, {}, 0, 0, false, 0, isatty(STDERR_FILENO) != 0};
  target.blockLimit = static_cast<uint32_t>(std::ceil(seconds * 44100 / BLOCK_FRAMES));
  if (!toStandardOutput) {
    target.file = std::fopen(output.c_str(), "wb");
    if (target.file == nullptr || !WriteAll(target.file, WavHeader(0))) {
      return CannotWrite(output, errno);
    }
  }
  if (volume >= 0) SetMasterVolume(static_cast<uint32_t>(volume));
  const OfflineEnd end = RenderOffline(input.Source(), 0, input.Flags() | (once ? PLAY_ONCE : 0),
                                       target.blockLimit, TakeBlock, &target);
  if (target.showProgress) ShowProgress(target, true);
  if (end == OfflineEnd::Refused) {
    std::fprintf(stderr, "%s: %s: not a playable XM module\n", PROGRAM, input.name.c_str());
    if (target.file != nullptr) std::fclose(target.file);
    return EXIT_NOT_PLAYABLE;
  }
  if (target.failed) {
    std::fclose(target.file);
    return CannotWrite(output, target.error);
  }
  if (end == OfflineEnd::Ended && target.blocksWritten < BLOCK_COUNT) {
    std::fprintf(stderr,
                 "%s: warning: %s ends within its first %u blocks; the player would not start it\n",
                 PROGRAM, input.name.c_str(), BLOCK_COUNT);
  }
  const std::vector<uint8_t> header = WavHeader(target.blocksWritten * BLOCK_BYTES);
  if (toStandardOutput) {
    if (!WriteAll(stdout, header) || !WriteAll(stdout, target.held) || std::fflush(stdout) != 0) {
      return CannotWrite("standard output", errno);
    }
    return 0;
  }
  const bool written = std::fseek(target.file, 0, SEEK_SET) == 0 && WriteAll(target.file, header);
  const int error = errno;
  if (std::fclose(target.file) != 0 || !written) return CannotWrite(output, error);
  return 0;
}

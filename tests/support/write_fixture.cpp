// Writes the small module that the tests embed as a resource and hand to brellon-cli.
#include <cstdio>
#include <vector>

#include "tests/support/fixture_facts.h"
#include "tests/support/xm_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_fixture OUTPUT.xm\n");
    return 64;
  }
  xm::Module module;
  module.name = fixture::TITLE;
  module.channels = fixture::CHANNELS;
  module.orders = {0, 1};
  module.restartPos = fixture::RESTART;
  module.speed = fixture::SPEED;
  module.bpm = fixture::BPM;
  module.patterns = std::vector<xm::Pattern>(fixture::PATTERNS);
  module.patterns[0].Set(0, 0, {49, 1});
  module.patterns[1].Set(0, 3, {61, 2, 0x40});
  module.instruments = {
      xm::Instrument{.samples = {xm::Sample{.values = {0, 40, 80, 40},
                                            .loopType = 1,
                                            .loopStart = 0,
                                            .loopLength = 4},
                                 xm::Sample{.values = {100, -100}, .sixteenBit = true}}},
      xm::Instrument{.samples = {xm::Sample{.values = {1, 2, 3}}}},
  };
  const std::vector<uint8_t> image = xm::Build(module);
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(image.data(), 1, image.size(), file) != image.size() ||
      std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}

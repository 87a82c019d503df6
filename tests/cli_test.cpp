// brellon-cli as a user runs it: its output, its messages and its exit statuses.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixture_facts.h"

extern char** environ;

namespace {

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

CliResult RunCli(const std::vector<std::string>& arguments) {
  // Tests run in parallel processes: each run gets files of its own.
  static int runs = 0;
  const std::string stem = "brellon_cli_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
  const std::filesystem::path directory = testing::TempDir();
  const std::filesystem::path outPath = directory / (stem + ".out");
  const std::filesystem::path errPath = directory / (stem + ".err");
  std::vector<std::string> words = {BRELLON_CLI};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, BRELLON_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, "", "spawn failed"};
  int waitStatus = 0;
  waitpid(child, &waitStatus, 0);
  const int status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  CliResult result{status, ReadAll(outPath), ReadAll(errPath)};
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return result;
}

TEST(Cli, InfoPrintsTheFacts) {
  const CliResult result = RunCli({"info", BRELLON_FIXTURE_XM});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "title        brellon fixture\n"
            "channels     4\n"
            "song length  2\n"
            "restart      1\n"
            "patterns     2\n"
            "instruments  2\n"
            "samples      3\n"
            "frequencies  linear\n"
            "speed        5\n"
            "bpm          140\n");
  EXPECT_EQ(result.err, "");
}

TEST(Cli, InfoJsonIsOneObject) {
  const CliResult result = RunCli({"info", "--json", BRELLON_FIXTURE_XM});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\"title\": \"brellon fixture\", \"channels\": 4, \"songLength\": 2, "
            "\"restartPos\": 1, \"patterns\": 2, \"instruments\": 2, \"samples\": 3, "
            "\"linear\": true, \"speed\": 5, \"bpm\": 140}\n");
}

TEST(Cli, FailuresNameTheFileAndTheReason) {
  const std::filesystem::path directory =
      std::filesystem::path(testing::TempDir()) / ("brellon_cli_" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  const std::filesystem::path garbage = directory / "garbage.xm";
  std::ofstream(garbage) << "this is not a module";
  const std::string missing = (directory / "no-such-song.xm").string();

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing file",
       {"info", missing},
       1,
       "brellon-cli: cannot open '" + missing + "': No such file or directory\n"},
      {"directory",
       {"info", directory.string()},
       1,
       "brellon-cli: cannot open '" + directory.string() + "': Is a directory\n"},
      {"not a module",
       {"info", garbage.string()},
       2,
       "brellon-cli: " + garbage.string() + ": not a playable XM module\n"},
  };
  for (const Case& c : cases) {
    const CliResult result = RunCli(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
  }
  std::filesystem::remove_all(directory);
}

TEST(Cli, UsageErrorsExitWith64AndHelpExitsWith0) {
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"info"}, {"frobnicate"}, {"info", "a.xm", "b.xm"}, {"info", "--colour", "a.xm"}};
  for (const std::vector<std::string>& arguments : wrong) {
    const CliResult result = RunCli(arguments);
    EXPECT_EQ(result.status, 64) << (arguments.empty() ? "" : arguments[0]);
    EXPECT_NE(result.err.find("usage: brellon-cli"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
  const CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("brellon-cli ") + BRELLON_VERSION + "\n");
  const CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("info SONG [--json]"), std::string::npos);
}

}  // namespace

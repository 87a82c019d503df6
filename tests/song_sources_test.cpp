// The song sources: memory read and seek arithmetic, files that end early or are no files, the
// reader a flags value selects, and resources found through a table registered at run time.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/platform/resources.h"
#include "tests/support/xm_builder.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xAA;

// Byte i of every test source is i modulo 251, so a byte read names the position it came from.
std::vector<uint8_t> NumberedBytes(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

uint8_t NumberedByte(uint32_t position) { return static_cast<uint8_t>(position % 251); }

// Reads count bytes into a buffer, with room to spare, that holds UNTOUCHED everywhere.
std::vector<uint8_t> ReadThrough(const SourceReader& reader, uint32_t count) {
  std::vector<uint8_t> buffer(size_t{count} + 8, UNTOUCHED);
  reader.read(buffer.data(), count);
  return buffer;
}

// True when the buffer starts with the copied bytes from position from of a numbered source and
// holds UNTOUCHED after them.
bool CopiedExactly(const std::vector<uint8_t>& buffer, uint32_t copied, uint32_t from) {
  for (uint32_t i = 0; i < buffer.size(); ++i) {
    if (buffer[i] != (i < copied ? NumberedByte(from + i) : UNTOUCHED)) return false;
  }
  return true;
}

void OpenMemory(const std::vector<uint8_t>& bytes, uint32_t size, uint32_t position) {
  sourceState = SourceState{size, 0, nullptr, INVALID_FILE};
  MemoryReader.open(bytes.data());
  sourceState.position = position;
}

TEST(MemoryReader, ReadCopiesWhatIsThereAndAdvancesByTheCountAsked) {
  struct Case {
    const char* name;
    uint32_t size;
    uint32_t position;
    uint32_t count;
    uint32_t copied;
    uint32_t positionAfter;
  };
  const Case cases[] = {
      {"inside", 500, 100, 50, 50, 150},        {"whole source", 500, 0, 500, 500, 500},
      {"count 0", 500, 100, 0, 0, 100},         {"at the end", 500, 500, 10, 0, 500},
      {"beyond the end", 500, 520, 10, 0, 520}, {"runs into the end", 500, 490, 30, 10, 520},
      {"empty source", 0, 0, 10, 0, 0},
  };
  const std::vector<uint8_t> bytes = NumberedBytes(500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMemory(bytes, c.size, c.position);
    EXPECT_TRUE(CopiedExactly(ReadThrough(MemoryReader, c.count), c.copied, c.position));
    EXPECT_EQ(sourceState.position, c.positionAfter);
  }
}

TEST(MemoryReader, SeekClampsToTheSource) {
  struct Case {
    const char* name;
    uint32_t position;
    int32_t offset;
    uint32_t fromCurrent;
    uint32_t positionAfter;
  };
  const Case cases[] = {
      {"from start", 100, 200, 0, 200},
      {"from current", 100, 50, 1, 150},
      {"back from 5 by 10", 5, -10, 1, 0},
      {"1000 on 500 bytes", 0, 1000, 0, 500},
      {"negative from start", 100, -50, 0, 0},
      {"onto the end", 100, 400, 1, 500},
      {"20 beyond, back 5", 520, -5, 1, 500},
      {"20 beyond, back 25", 520, -25, 1, 495},
      {"most negative", 100, INT32_MIN, 1, 0},
      {"most positive", 100, INT32_MAX, 1, 500},
      {"from the highest position", UINT32_MAX, -10, 1, 500},
  };
  const std::vector<uint8_t> bytes = NumberedBytes(500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMemory(bytes, 500, c.position);
    MemoryReader.seek(c.offset, c.fromCurrent);
    EXPECT_EQ(sourceState.position, c.positionAfter);
  }
}

TEST(MemoryReader, AReadPastTheEndLeavesLaterReadsEmptyUntilASeekReturns) {
  const std::vector<uint8_t> bytes = NumberedBytes(500);
  OpenMemory(bytes, 500, 490);
  EXPECT_TRUE(CopiedExactly(ReadThrough(MemoryReader, 30), 10, 490));
  EXPECT_TRUE(CopiedExactly(ReadThrough(MemoryReader, 1), 0, 0));
  MemoryReader.seek(-25, 1);
  EXPECT_TRUE(CopiedExactly(ReadThrough(MemoryReader, 10), 5, 495));
  EXPECT_EQ(sourceState.position, 505u);
}

TEST(MemoryReader, AHugeCountCopiesTheRestWithoutWrappingThePosition) {
  const std::vector<uint8_t> bytes = NumberedBytes(500);
  OpenMemory(bytes, 500, 10);
  std::vector<uint8_t> buffer(600, UNTOUCHED);
  MemoryReader.read(buffer.data(), UINT32_MAX);
  EXPECT_TRUE(CopiedExactly(buffer, 490, 10));
  EXPECT_GT(sourceState.position, 500u);
  EXPECT_TRUE(CopiedExactly(ReadThrough(MemoryReader, 1), 0, 0));
}

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brellon-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

class FileReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory.path().empty());
    file = directory.Write("numbered.bin", NumberedBytes(500));
    sourceState = SourceState{0, 0, nullptr, INVALID_FILE};
    FileReader.open(file.c_str());
  }
  void TearDown() override { FileReader.close(); }

  uint8_t NextByte() { return ReadThrough(FileReader, 1)[0]; }

  TempDirectory directory;
  std::string file;
};

TEST_F(FileReaderTest, ReadsAdvanceByTheBytesThatArrived) {
  EXPECT_TRUE(CopiedExactly(ReadThrough(FileReader, 10), 10, 0));
  FileReader.seek(490, 0);
  EXPECT_TRUE(CopiedExactly(ReadThrough(FileReader, 30), 10, 490));
  // The file stands at its end, 500; a memory source would stand at 520 and land on 495 instead.
  FileReader.seek(-5, 1);
  EXPECT_EQ(NextByte(), NumberedByte(495));
}

TEST_F(FileReaderTest, SeekGoesBeyondTheEndButNeverBelowZero) {
  FileReader.seek(1000, 0);
  EXPECT_TRUE(CopiedExactly(ReadThrough(FileReader, 4), 0, 0));
  FileReader.seek(-510, 1);
  EXPECT_EQ(NextByte(), NumberedByte(490));

  FileReader.seek(100, 0);
  FileReader.seek(-200, 1);
  EXPECT_EQ(NextByte(), NumberedByte(100));
  FileReader.seek(-1, 0);
  EXPECT_EQ(NextByte(), NumberedByte(101));
}

// Runs the file reader over name in a child, which an alarm ends if opening or reading blocks.
// The child exits with 0 when nothing was read.
int ReadAsEmptyInChild(const std::string& name) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(5);
    sourceState = SourceState{0, 0, nullptr, INVALID_FILE};
    FileReader.open(name.c_str());
    const bool empty = CopiedExactly(ReadThrough(FileReader, 16), 0, 0);
    FileReader.seek(4, 0);
    FileReader.seek(-2, 1);
    const bool emptyAfterSeek = CopiedExactly(ReadThrough(FileReader, 16), 0, 0);
    FileReader.close();
    _exit(empty && emptyAfterSeek ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileReader, WhatIsNoReadableFileReadsAsEmptyWithoutBlocking) {
  TempDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  const std::string fifo = (directory.path() / "song.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadAsEmptyInChild(fifo), 0) << "FIFO without a writer";

  // With a writer and data waiting, a FIFO is still no file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "data", 4), 4);
  EXPECT_EQ(ReadAsEmptyInChild(fifo), 0) << "FIFO with data";
  ::close(writer);

  EXPECT_EQ(ReadAsEmptyInChild(directory.path().string()), 0) << "directory";
  EXPECT_EQ(ReadAsEmptyInChild((directory.path() / "missing.xm").string()), 0) << "missing file";
}

TEST(FileReader, ASongLoadsFromAFileUntilTheFileIsRemoved) {
  TempDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  xm::Module module;
  module.name = "from a file";
  const std::string file = directory.Write("song.xm", xm::Build(module));
  ASSERT_TRUE(LoadSong(file.c_str(), 0, SOURCE_FILE));
  EXPECT_STREQ(titleText, "from a file");
  UnloadSong();

  std::filesystem::remove(file);
  EXPECT_FALSE(LoadSong(file.c_str(), 0, SOURCE_FILE));
  EXPECT_STREQ(titleText, "");
  EXPECT_FALSE(LoadSong(directory.path().c_str(), 0, SOURCE_FILE));
}

TEST(SelectReader, MemoryWinsThenFileElseResource) {
  struct Case {
    uint32_t flags;
    const SourceReader* reader;
  };
  const Case cases[] = {
      {0, &ResourceReader},
      {SOURCE_MEMORY, &MemoryReader},
      {SOURCE_FILE, &FileReader},
      {SOURCE_MEMORY | SOURCE_FILE, &MemoryReader},
      {PLAY_ONCE, &ResourceReader},
      {PLAY_ONCE | SOURCE_MEMORY, &MemoryReader},
      {PLAY_ONCE | SOURCE_FILE, &FileReader},
      {0xFFFFFFFCu, &ResourceReader},
      {0xFFFFFFFEu, &FileReader},
      {0xFFFFFFFFu, &MemoryReader},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(&SelectReader(c.flags), c.reader) << "flags " << c.flags;
  }
}

const void* ResourceId(uintptr_t id) { return reinterpret_cast<const void*>(id); }

class ResourceReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    handle = RegisterResourceTable(&table);
    ASSERT_NE(handle, 0u);
  }
  void TearDown() override { UnregisterResourceTable(handle); }

  // Opens id in the module behind moduleHandle with a stale position, as a reused record has.
  void Open(uint32_t moduleHandle, uintptr_t id) {
    sourceState = SourceState{moduleHandle, 77, nullptr, INVALID_FILE};
    ResourceReader.open(ResourceId(id));
  }

  const std::vector<uint8_t> five = NumberedBytes(40);
  const std::vector<uint8_t> top = NumberedBytes(3);
  const std::vector<uint8_t> icon = NumberedBytes(12);
  const ResourceEntry entries[3] = {
      {RESOURCE_TYPE_RCDATA, RESOURCE_LANGUAGE_EN_US, 5, five.data(), five.data() + five.size()},
      {RESOURCE_TYPE_RCDATA, RESOURCE_LANGUAGE_EN_US, 65535, top.data(), top.data() + top.size()},
      {3, RESOURCE_LANGUAGE_EN_US, 6, icon.data(), icon.data() + icon.size()},
  };
  const ResourceTable table = {entries, 3};
  uint32_t handle = 0;
};

TEST_F(ResourceReaderTest, OpenFindsTheRcdataResourceAndReadsItLikeMemory) {
  Open(handle, 5);
  EXPECT_EQ(sourceState.size, 40u);
  EXPECT_EQ(sourceState.base, five.data());
  EXPECT_EQ(sourceState.position, 0u);
  ResourceReader.seek(30, 0);
  EXPECT_TRUE(CopiedExactly(ReadThrough(ResourceReader, 20), 10, 30));
  EXPECT_EQ(sourceState.position, 50u);
  ResourceReader.seek(-30, 1);
  EXPECT_EQ(sourceState.position, 20u);
  ResourceReader.close();

  Open(handle, 65535);
  EXPECT_EQ(sourceState.size, 3u);
  EXPECT_EQ(sourceState.base, top.data());
}

TEST_F(ResourceReaderTest, WhatNamesNoRcdataResourceReadsAsEmpty) {
  struct Case {
    const char* name;
    uint32_t moduleHandle;
    uintptr_t id;
  };
  const Case cases[] = {
      {"id 0", handle, 0},
      {"id without resource", handle, 7},
      {"id 65536", handle, 65536},
      {"id 65536 + 5 is not 5", handle, 65536 + 5},
      {"negative id", handle, static_cast<uintptr_t>(-5)},
      {"wrong type", handle, 6},
      {"unregistered handle", handle + 1, 5},
      {"unknown handle", 12345, 5},
      {"highest handle", UINT32_MAX, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.moduleHandle, c.id);
    EXPECT_EQ(sourceState.size, 0u);
    EXPECT_EQ(sourceState.position, 0u);
    EXPECT_TRUE(CopiedExactly(ReadThrough(ResourceReader, 8), 0, 0));
  }
  UnregisterResourceTable(handle);
  Open(handle, 5);
  EXPECT_EQ(sourceState.size, 0u) << "after unregistering";
}

TEST_F(ResourceReaderTest, SongsLoadFromRegisteredResources) {
  xm::Module module;
  module.name = "from a resource";
  const std::vector<uint8_t> image = xm::Build(module);
  const ResourceEntry songEntry = {RESOURCE_TYPE_RCDATA, RESOURCE_LANGUAGE_EN_US, 300, image.data(),
                                   image.data() + image.size()};
  const ResourceTable songTable = {&songEntry, 1};
  const uint32_t songHandle = RegisterResourceTable(&songTable);
  ASSERT_NE(songHandle, 0u);
  EXPECT_TRUE(LoadSong(ResourceId(300), songHandle, 0));
  EXPECT_STREQ(titleText, "from a resource");
  UnloadSong();
  EXPECT_FALSE(LoadSong(ResourceId(300), handle, 0));
  UnregisterResourceTable(songHandle);
}

TEST(MemorySource, AnEmptyImageDoesNotLoad) {
  const std::vector<uint8_t> image = xm::Build(xm::Module{});
  EXPECT_FALSE(LoadSong(image.data(), 0, SOURCE_MEMORY));
  EXPECT_STREQ(titleText, "");
  EXPECT_TRUE(LoadSong(image.data(), static_cast<uint32_t>(image.size()), SOURCE_MEMORY));
  UnloadSong();
}

}  // namespace

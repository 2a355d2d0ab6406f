// The three module sources: read and seek arithmetic, the guard against
// positions outside the module, and the resource table layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "module/Loader.h"
#include "module/ModuleSource.h"
#include "platform/ResourceSource.h"
#include "platform/Resources.h"
#include "tests/support/Corpus.h"
#include "tests/support/LoadXm.h"

namespace xmloop {
namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// Named after the process: tests run side by side.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "xmloop-" + std::to_string(getpid()) + "-source-" + name;
}

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempPath(name);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return path;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return path;
}

// One operation on a source and what it must give: the result, and for a
// read the bytes delivered (counted from the module's start).
struct Step {
  enum Kind { Read, Seek } kind;
  int32_t argument;  // read: the count; seek: the offset
  int32_t mode;      // seek only
  int32_t result;
  int32_t firstByte;  // read: index of the first byte delivered, -1 for none
};

struct SourceCase {
  const char* name;
  std::vector<Step> steps;
};

// Both in-memory and file sources of a 100-byte module follow these steps.
const std::vector<SourceCase>& SourceCases() {
  static const std::vector<SourceCase> cases = {
      {"read past the end copies what is there and moves by the full count",
       {{Step::Seek, 80, 0, 80, -1}, {Step::Read, 40, 0, 20, 80}, {Step::Seek, 0, 1, 100, -1}}},
      {"seek beyond the end stops at the end",
       {{Step::Seek, 1000000, 0, 100, -1}, {Step::Read, 10, 0, 0, -1}}},
      {"relative seeks add up", {{Step::Seek, 10, 1, 10, -1}, {Step::Seek, 15, 1, 25, -1}, {Step::Read, 3, 0, 3, 25}}},
      {"a negative absolute position reads as the end",
       {{Step::Seek, 50, 0, 50, -1}, {Step::Seek, -5, 0, 100, -1}, {Step::Read, 4, 0, 0, -1}}},
      {"a relative seek before the start reads as the end",
       {{Step::Seek, 10, 0, 10, -1}, {Step::Seek, -11, 1, 100, -1}, {Step::Read, 4, 0, 0, -1}}},
      {"the most negative offset reads as the end", {{Step::Seek, kMin32, 1, 100, -1}, {Step::Read, 1, 0, 0, -1}}},
      {"a relative seek past 2 GB does not wrap",
       {{Step::Seek, 90, 0, 90, -1}, {Step::Seek, kMax32, 1, 100, -1}, {Step::Seek, kMax32, 1, 100, -1}}},
      {"reads of zero or a negative count deliver nothing and stay put",
       {{Step::Seek, 5, 0, 5, -1}, {Step::Read, 0, 0, 0, -1}, {Step::Read, -7, 0, 0, -1}, {Step::Read, 2, 0, 2, 5}}},
      {"a whole read", {{Step::Read, 100, 0, 100, 0}, {Step::Read, 1, 0, 0, -1}}},
  };
  return cases;
}

void RunSteps(const ModuleSource& source, SourceState& state, const SourceCase& c) {
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
    if (step.kind == Step::Seek) {
      EXPECT_EQ(source.seek(state, step.argument, step.mode), step.result);
      continue;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(step.argument > 0 ? step.argument : 1) + 8, 0xEE);
    EXPECT_EQ(source.read(state, buffer.data(), step.argument), step.result);
    for (int32_t b = 0; b < step.result; ++b) EXPECT_EQ(buffer[static_cast<size_t>(b)], step.firstByte + b);
    // Nothing beyond the delivered bytes is written.
    for (size_t b = static_cast<size_t>(step.result); b < buffer.size(); ++b) EXPECT_EQ(buffer[b], 0xEE);
  }
}

TEST(SourceTest, MemorySourceArithmetic) {
  const std::vector<uint8_t> module = Counting(100);
  for (const SourceCase& c : SourceCases()) {
    SourceState state{};
    state.sourceSize = 100;
    memorySource.open(state, module.data());
    RunSteps(memorySource, state, c);
    memorySource.close(state);
  }
}

TEST(SourceTest, FileSourceBehavesLikeTheMemorySource) {
  const std::string path = WriteTemp("hundred.bin", Counting(100));
  for (const SourceCase& c : SourceCases()) {
    SourceState state{};
    fileSource.open(state, path.c_str());
    ASSERT_NE(state.file, nullptr);
    RunSteps(fileSource, state, c);
    fileSource.close(state);
    EXPECT_EQ(state.file, nullptr);
  }
  std::remove(path.c_str());
}

TEST(SourceTest, FileReadDeliversWhatIsLeft) {
  const std::string path = WriteTemp("ten.bin", Counting(10));
  SourceState state{};
  fileSource.open(state, path.c_str());
  uint8_t buffer[16];
  EXPECT_EQ(fileSource.read(state, buffer, 6), 6);
  EXPECT_EQ(fileSource.read(state, buffer, 6), 4);
  fileSource.close(state);
  std::remove(path.c_str());
}

TEST(SourceTest, MissingFileDeliversNothingAndTheLoadFails) {
  SourceState state{};
  fileSource.open(state, TempPath("does-not-exist.xm").c_str());
  EXPECT_EQ(state.file, nullptr);
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(fileSource.read(state, buffer, 4), 0);
  EXPECT_EQ(fileSource.seek(state, 60, 0), 0);
  Module* module = AllocateModule();
  LoadError error{};
  EXPECT_FALSE(LoadModule(*module, SourceReader{&fileSource, &state}, &error));
  EXPECT_STREQ(error.reason, "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)");
  FreeModule(module);
  fileSource.close(state);
}

TEST(SourceTest, MemorySourceWithoutDataDeliversNothing) {
  SourceState state{};
  state.sourceSize = 100;
  memorySource.open(state, nullptr);
  uint8_t buffer[4] = {};
  EXPECT_EQ(memorySource.read(state, buffer, 4), 0);
  EXPECT_EQ(memorySource.seek(state, 50, 0), 0);
}

// The program's resources belong to the player layer.
#if defined(XMLOOP_TEST_PLAYER)
// tests/module/CMakeLists.txt embeds this song as raw-data resource 123 and
// as a bitmap of number 98 (a resource of another type).
std::vector<uint8_t> EmbeddedSong() {
  return test::ReadFileBytes(std::string(XMLOOP_SOURCE_DIR) + "/tests/fuzz/corpus/seed-song.xm");
}

TEST(ResourceTest, TheTableOfThisExecutableHoldsTheEmbeddedFiles) {
  const std::vector<uint8_t> song = EmbeddedSong();
  ASSERT_FALSE(song.empty());
  const InstanceHandle instance = ProgramResources();
  ASSERT_NE(instance, nullptr);
  const ResourceEntry* found = FindResourceEntry(instance, 123, kResourceTypeRawData);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(ResourceSize(instance, found), song.size());
  const void* loaded = LoadResourceEntry(instance, found);
  const uint8_t* data = ResourceData(loaded);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, song.data(), song.size()), 0);
  EXPECT_EQ(data[song.size()], 0);  // a terminating zero follows every resource
  ReleaseResource(loaded);

  EXPECT_NE(FindResourceEntry(instance, 98, kResourceTypeBitmap), nullptr);
  EXPECT_EQ(FindResourceEntry(instance, 98, kResourceTypeRawData), nullptr);  // the type counts
  EXPECT_EQ(FindResourceEntry(instance, 124, kResourceTypeRawData), nullptr);
  EXPECT_EQ(FindResourceEntry(nullptr, 123, kResourceTypeRawData), nullptr);
  EXPECT_EQ(ResourceSize(instance, nullptr), 0u);
  EXPECT_EQ(LoadResourceEntry(instance, nullptr), nullptr);
  EXPECT_EQ(ResourceData(nullptr), nullptr);
}

TEST(ResourceTest, ResourceSourceReadsTheSameBytesAsTheMemorySource) {
  const std::vector<uint8_t> song = EmbeddedSong();
  ASSERT_FALSE(song.empty());
  SourceState fromResource{};
  fromResource.sourceHandle = ProgramResources();
  resourceSource.open(fromResource, reinterpret_cast<const void*>(uintptr_t{123}));
  EXPECT_EQ(fromResource.sourceSize, static_cast<int32_t>(song.size()));
  SourceState fromMemory{};
  fromMemory.sourceSize = static_cast<int32_t>(song.size());
  memorySource.open(fromMemory, song.data());

  // The same reads and seeks give the same results and bytes.
  const int32_t pattern[][3] = {{0, 0, 17}, {1, 60, 4}, {0, 1000, 300}, {1, -20, 64}, {0, 99999, 8}};
  for (const auto& p : pattern) {
    if (p[0] == 1) {
      EXPECT_EQ(resourceSource.seek(fromResource, p[1], 0), memorySource.seek(fromMemory, p[1], 0));
    }
    std::vector<uint8_t> a(static_cast<size_t>(p[2])), b(static_cast<size_t>(p[2]));
    EXPECT_EQ(resourceSource.read(fromResource, a.data(), p[2]), memorySource.read(fromMemory, b.data(), p[2]));
    EXPECT_EQ(a, b);
  }
  resourceSource.close(fromResource);

  // And the song loads from the resource.
  SourceState state{};
  state.sourceHandle = ProgramResources();
  resourceSource.open(state, reinterpret_cast<const void*>(uintptr_t{123}));
  Module* module = AllocateModule();
  EXPECT_TRUE(LoadModule(*module, SourceReader{&resourceSource, &state}));
  resourceSource.close(state);
  const test::ModulePtr expected = test::LoadXmBytes(song);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(module->patternCount, expected->patternCount);
  EXPECT_EQ(module->instrumentCount, expected->instrumentCount);
  FreeModule(module);
}

TEST(ResourceTest, MissingResourceHasSizeZeroAndTheLoadFails) {
  const struct {
    const char* name;
    InstanceHandle instance;
    uintptr_t reference;
  } cases[] = {
      {"no such number", ProgramResources(), 7},
      {"a number of another type", ProgramResources(), 98},
      {"a name (not a number)", ProgramResources(), 0x10000},
      {"no instance", nullptr, 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SourceState state{};
    state.sourceHandle = c.instance;
    state.sourceSize = 12345;  // what the player sets: the instance, not a size
    resourceSource.open(state, reinterpret_cast<const void*>(c.reference));
    EXPECT_EQ(state.sourceSize, 0);
    EXPECT_EQ(state.sourceData, nullptr);
    uint8_t buffer[4] = {};
    EXPECT_EQ(resourceSource.read(state, buffer, 4), 0);
    Module* module = AllocateModule();
    EXPECT_FALSE(LoadModule(*module, SourceReader{&resourceSource, &state}));
    FreeModule(module);
    resourceSource.close(state);
  }
}

#endif

}  // namespace
}  // namespace xmloop

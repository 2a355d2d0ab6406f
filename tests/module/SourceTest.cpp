// The module source: read and seek arithmetic and the guard against
// positions outside the module; the resource table layer that hands the
// openers an embedded song's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "module/Loader.h"
#include "module/ModuleSource.h"
#include "platform/Resources.h"
#include "tests/support/Corpus.h"
#include "tests/support/LoadXm.h"

namespace xmloop::engine {
namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

// Byte i holds i, wrapping after 255. The modules here have at most 100 bytes, so a byte's value
// is also its position, which lets a test tell where a read began.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// One operation on a source and what it must give: the result, and for a
// read the bytes delivered (counted from the module's start).
struct Step {
  enum Kind { Read, Seek } kind;
  int32_t argument;  // read: the count; seek: the offset
  // 0 counts from the start of the module, 1 from the current position.
  int32_t mode;      // seek only
  // For a seek, the new position from the start; for a read, the number of bytes delivered, which
  // can be less than the count asked for.
  int32_t result;
  int32_t firstByte;  // read: index of the first byte delivered, -1 for none
};

struct SourceCase {
  const char* name;
  std::vector<Step> steps;
};

// The memory source of a 100-byte module follows these steps.
const std::vector<SourceCase>& SourceCases() {
  // Positions carry over from step to step within a case. In the first, a read of 40 at 80
  // delivers bytes 80 to 99, and the relative seek by 0 then reports 100. In the 2 GB case, 90 +
  // 2147483647 is 2147483737, more than 32 signed bits hold: a sum made in that width would
  // overflow instead of stopping at 100.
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

// Expects a freshly opened state at position 0, since the expected results count from there. The
// trace names the case and step, because both sources share these checks.
void RunSteps(const ModuleSource& source, SourceState& state, const SourceCase& c) {
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
    if (step.kind == Step::Seek) {
      EXPECT_EQ(source.seek(state, step.argument, step.mode), step.result);
      continue;
    }
    // Eight spare bytes follow the requested count to catch writes past it. A zero or negative
    // count still gets a buffer of nine bytes; casting -7 straight to size_t would ask for a huge
    // one. The filler 0xEE is 238, a value that does not occur in the 100-byte module, so a stray
    // module byte shows up.
    std::vector<uint8_t> buffer(static_cast<size_t>(step.argument > 0 ? step.argument : 1) + 8, 0xEE);
    EXPECT_EQ(source.read(state, buffer.data(), step.argument), step.result);
    // The values count up from firstByte: a read of 20 bytes at 80 must give 80, 81 and so on to
    // 99.
    for (int32_t b = 0; b < step.result; ++b) EXPECT_EQ(buffer[static_cast<size_t>(b)], step.firstByte + b);
    // Nothing beyond the delivered bytes is written.
    for (size_t b = static_cast<size_t>(step.result); b < buffer.size(); ++b) EXPECT_EQ(buffer[b], 0xEE);
  }
}

TEST(SourceTest, MemorySourceArithmetic) {
  const std::vector<uint8_t> module = Counting(100);
  for (const SourceCase& c : SourceCases()) {
    SourceState state{};
    // Set before open, because a bare pointer does not tell the source how long its data is. The
    // file source is opened without a size.
    state.sourceSize = 100;
    memorySource.open(state, module.data());
    RunSteps(memorySource, state, c);
    memorySource.close(state);
  }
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
  // An ASSERT, because the memcmp below uses the song's length on the resource's bytes and must
  // not run past a shorter resource.
  ASSERT_EQ(ResourceSize(instance, found), song.size());
  const void* loaded = LoadResourceEntry(instance, found);
  const uint8_t* data = ResourceData(loaded);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, song.data(), song.size()), 0);
  EXPECT_EQ(data[song.size()], 0);  // a terminating zero follows every resource
  ReleaseResource(loaded);

  // Number 98 exists under the bitmap type, so the failed search on the next line can only come
  // from the type.
  EXPECT_NE(FindResourceEntry(instance, 98, kResourceTypeBitmap), nullptr);
  EXPECT_EQ(FindResourceEntry(instance, 98, kResourceTypeRawData), nullptr);  // the type counts
  EXPECT_EQ(FindResourceEntry(instance, 124, kResourceTypeRawData), nullptr);
  EXPECT_EQ(FindResourceEntry(nullptr, 123, kResourceTypeRawData), nullptr);
  // A null entry from a failed search can be passed on through size, load and data: each step
  // answers with zero or null.
  EXPECT_EQ(ResourceSize(instance, nullptr), 0u);
  EXPECT_EQ(LoadResourceEntry(instance, nullptr), nullptr);
  EXPECT_EQ(ResourceData(nullptr), nullptr);
}

// What the openers of a song by resource number use: the embedded bytes in
// one call, which load as the song; nothing for a missing one.
TEST(ResourceTest, ResourceBytesGivesTheEmbeddedSongOrNothing) {
  const std::vector<uint8_t> song = EmbeddedSong();
  ASSERT_FALSE(song.empty());
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(ResourceBytes(ProgramResources(), 123, kResourceTypeRawData, &data, &size));
  ASSERT_EQ(size, song.size());
  EXPECT_EQ(std::memcmp(data, song.data(), size), 0);
  const test::ModulePtr module = test::LoadXmBytes(std::vector<uint8_t>(data, data + size));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->patternCount, test::LoadXmBytes(song)->patternCount);

  const struct {
    const char* name;
    InstanceHandle instance;
    uint16_t number;
  } missing[] = {
      {"no such number", ProgramResources(), 7},
      {"a number of another type", ProgramResources(), 98},
      {"no instance", nullptr, 123},
  };
  for (const auto& c : missing) {
    data = nullptr;
    EXPECT_FALSE(ResourceBytes(c.instance, c.number, kResourceTypeRawData, &data, &size)) << c.name;
  }
}

#endif

}  // namespace
}  // namespace xmloop::engine

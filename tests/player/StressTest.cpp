// A thousand starts and stops of every kind of song, from every source, at
// every moment of the refill thread's life, while another thread watches the
// player and another engine renders beside it. Run under the address and the
// thread sanitizers: no report, no leak, no hang (the suite's timeout).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/PlayerFeed.h"
#include "platform/Resources.h"
#include "player/Player.h"
#include "tests/player/Songs.h"
#include "tests/player/TestDevice.h"
#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace xmloop {
namespace {

using test::TestDevice;
using Log = std::vector<std::string>;

constexpr uint32_t kBlockBytes = kRingBlockFrames * 4;

// Every channel starts a short note every eight rows: all the channels and
// their voices are used, and the song stays cheap to render under the thread
// sanitizer (the four-channel song keeps its notes sounding).
std::vector<uint8_t> AllChannelsSong(uint16_t channels) {
  xmwriter::SongDesc song;
  song.name = "stress";
  song.channels = channels;
  song.speed = 2;
  xmwriter::SampleDesc sample;
  for (int i = 0; i < 64; ++i) sample.data.push_back(static_cast<int16_t>(-12000 + (i % 32) * 750));
  xmwriter::InstrumentDesc instrument;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  xmwriter::PatternDesc pattern;
  pattern.rows = 16;
  for (int row = 0; row < pattern.rows; row += 8) {
    for (int channel = 0; channel < channels; ++channel) {
      xmwriter::Cell& cell = pattern.At(row, channel, channels);
      cell.note = static_cast<uint8_t>(25 + (row * 3 + channel * 5) % 48);
      cell.instrument = 1;
    }
  }
  song.patterns.push_back(pattern);
  return xmwriter::WriteXm(song);
}

std::vector<uint8_t> SeventeenSamples() {
  xmwriter::SongDesc song;
  song.channels = 2;
  xmwriter::InstrumentDesc instrument;
  for (int i = 0; i < 17; ++i) {
    xmwriter::SampleDesc sample;
    sample.data = {1000, -1000, 1000, -1000};
    instrument.samples.push_back(sample);
  }
  song.instruments.push_back(instrument);
  song.patterns.push_back(xmwriter::PatternDesc{});
  return xmwriter::WriteXm(song);
}

std::vector<uint8_t> NoChannels() {
  xmwriter::SongDesc song;
  song.channels = 0;
  song.patterns.push_back(xmwriter::PatternDesc{});
  return xmwriter::WriteXm(song);
}

std::vector<uint8_t> NotExte() {
  std::vector<uint8_t> bytes = test::PlayerSong();
  bytes[0] = 'e';
  return bytes;
}

struct SongKind {
  const char* name;
  std::vector<uint8_t> bytes;
  bool plays;
  const char* refusal;  // part of the reason a refused song gives
  bool ends = false;    // played with a repeat count that ends it
};

enum class Source { Memory, File, Resource };
const char* const kSourceNames[] = {"memory", "file", "resource"};

// When a cycle stops the song it started.
enum class Moment {
  AtOnce,            // before the new thread may have run
  AfterFirstRead,    // the thread waits for the device
  WhileRendering,    // the thread renders the blocks the device has left
  AfterCatchingUp,   // the thread has rendered up to the device
  ByAnotherStart,    // a second start stops it, then a stop
};
constexpr int kMoments = 5;

class StressTest : public ::testing::Test {
 protected:
  StressTest() : player(std::make_unique<Player>()), device(player.get()) {
    player->device = &device;
    kinds = {
        {"four channels sounding", test::PlayerSong(0), true, ""},
        {"32 channels, ending", AllChannelsSong(32), true, "", true},
        {"no channels", NoChannels(), true, ""},
        {"not beginning with Exte", NotExte(), false, "not an XM or MOD module"},
        {"an instrument of 17 samples", SeventeenSamples(), false, "declares 17 samples"},
        {"33 channels", AllChannelsSong(33), false, "33 channels"},
        {"empty", {}, false, "not an XM or MOD module"},
    };
    for (size_t k = 0; k < kinds.size(); ++k) {
      files.push_back(test::WriteTempFile("xmloop-stress", kinds[k].bytes));
      // An empty song still needs an address: a null reference means "stop".
      const uint8_t* data = kinds[k].bytes.empty() ? &emptyByte : kinds[k].bytes.data();
      entries.push_back(ResourceEntry{static_cast<uint16_t>(200 + k), kResourceTypeRawData, data,
                                      static_cast<uint32_t>(kinds[k].bytes.size())});
    }
    table = ResourceTable{entries.data(), static_cast<uint32_t>(entries.size())};
  }
  ~StressTest() override {
    StopPlayback(*player);
    for (const std::string& file : files) std::remove(file.c_str());
  }

  // As the public start does: the song that plays stops, then the named one
  // is opened and, if it opens, played.
  int32_t Start(size_t kind, Source source) {
    const std::vector<uint8_t>& bytes = kinds[kind].bytes;
    StopPlayback(*player);
    refusal[0] = '\0';
    xmloop_song* song = nullptr;
    switch (source) {
      case Source::Memory:
        song = OpenReferencedSong(bytes.empty() ? &emptyByte : bytes.data(), bytes.size(), XMLOOP_SOURCE_MEMORY,
                                  refusal, sizeof refusal);
        break;
      case Source::File:
        song = OpenReferencedSong(files[kind].c_str(), 0, XMLOOP_SOURCE_FILE, refusal, sizeof refusal);
        break;
      case Source::Resource:
        song = OpenReferencedSong(reinterpret_cast<const void*>(uintptr_t{entries[kind].id}),
                                  reinterpret_cast<uintptr_t>(&table), XMLOOP_SOURCE_RESOURCE, refusal,
                                  sizeof refusal);
        break;
    }
    if (song != nullptr && kinds[kind].ends) {
      // Four passes of 32 blocks from the 15th block on: the song ends in
      // block 112, which the refill thread renders once the device has
      // left block 12.
      xmloop_set_repeat_count(song, 3);
      xmloop_set_position_seconds(song, 0.3);
    }
    return song == nullptr ? 0 : StartPlayback(*player, FeedOf(song));
  }

  // What the device is asked for by a start of the kind and a stop of it: a
  // refused song never reaches it.
  Log ExpectedLog(size_t kind) const { return kinds[kind].plays ? Log{"open", "loop", "stop", "close"} : Log{}; }

  void ExpectStarted(int32_t result, size_t kind) {
    if (kinds[kind].plays) {
      ASSERT_NE(result, 0) << refusal << player->reason;
      ASSERT_EQ(player->lastFailure, StartFailure::None);
      ASSERT_NE(player->feed.song, nullptr);
    } else {
      ASSERT_EQ(result, 0);
      ASSERT_NE(std::strstr(refusal, kinds[kind].refusal), nullptr) << refusal;
      ASSERT_EQ(player->feed.song, nullptr);
      ASSERT_EQ(player->threadRunning.load(), 0);
    }
  }

  char refusal[XMLOOP_REASON_SIZE] = {};

  std::unique_ptr<Player> player;
  TestDevice device;
  std::vector<SongKind> kinds;
  std::vector<std::string> files;
  std::vector<ResourceEntry> entries;
  ResourceTable table{};
  uint8_t emptyByte = 0;
};

// Threads beside the test that end with it, also when an assertion leaves
// the test early.
class BesideThreads {
 public:
  ~BesideThreads() { Join(); }
  template <typename Body>
  void Run(Body body) {
    threads_.emplace_back([this, body] {
      while (!done_.load()) body();
    });
  }
  void Join() {
    done_.store(true);
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::atomic<bool> done_{false};
  std::vector<std::thread> threads_;
};

TEST_F(StressTest, AThousandStartsAndStopsOfEveryKindFromEverySource) {
  const std::vector<uint8_t> otherSong = test::PlayerSong(1);
  xmloop_song* other = xmloop_open_memory(otherSong.data(), otherSong.size(), nullptr, nullptr, 0);
  ASSERT_NE(other, nullptr);
  std::vector<int16_t> otherFrames(kRingBlockFrames * 2);
  std::atomic<uint64_t> offlineBlocks{0};
  std::atomic<uint64_t> looks{0};
  std::atomic<uint64_t> strangeLooks{0};
  BesideThreads beside;  // after what its threads use: it ends them first
  // A status display reads the heard position all along, whether a song
  // plays or not.
  beside.Run([&] {
    const HeardPosition heard = CurrentHeardPosition(*player);
    if (heard.order < 0 || heard.order > 255 || heard.row < 0 || heard.row > 255) strangeLooks.fetch_add(1);
    // Never played that far: the device stops short of every song's end.
    if (PlaybackEnded(*player)) strangeLooks.fetch_add(1);
    looks.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  // Another engine renders a song at the same time: the two share nothing.
  beside.Run([&] {
    if (xmloop_render(other, otherFrames.data(), kRingBlockFrames) == kRingBlockFrames) offlineBlocks.fetch_add(1);
  });

  const size_t combinations = kinds.size() * 3;
  int playing = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    const size_t kind = static_cast<size_t>(cycle) % kinds.size();
    const Source source = static_cast<Source>(static_cast<size_t>(cycle) / kinds.size() % 3);
    const Moment moment = static_cast<Moment>(static_cast<size_t>(cycle) / combinations % kMoments);
    SCOPED_TRACE("cycle " + std::to_string(cycle) + ": " + kinds[kind].name + " from " +
                 kSourceNames[static_cast<int>(source)] + ", stopped at moment " +
                 std::to_string(static_cast<int>(moment)));
    device.ClearLog();
    const int32_t result = Start(kind, source);
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(result, kind));
    bool lastPlays = kinds[kind].plays;
    if (lastPlays) ++playing;
    // The device's volume, set while the thread renders.
    if (lastPlays) {
      ASSERT_EQ(SetPlaybackVolume(*player, -300 * (cycle % 21)), 1);
    }

    const uint32_t blocks = 1 + static_cast<uint32_t>(cycle * 7) % 20;
    Log expected = ExpectedLog(kind);
    switch (moment) {
      case Moment::AtOnce:
        break;
      case Moment::AfterFirstRead:
        if (kinds[kind].plays) {
          ASSERT_TRUE(device.WaitForFirstRead()) << "the refill thread did not start";
        }
        break;
      case Moment::WhileRendering:
        device.SetPosition(blocks * kBlockBytes + static_cast<uint32_t>(cycle));
        // The thread has read the position and renders one block after the
        // other, 2 ms apart, when the stop comes.
        if (kinds[kind].plays) {
          ASSERT_TRUE(device.WaitUntilSeen()) << "the refill thread did not come back";
        }
        break;
      case Moment::AfterCatchingUp:
        if (kinds[kind].plays) {
          device.SetPosition(blocks * kBlockBytes + static_cast<uint32_t>(cycle));
          ASSERT_TRUE(device.WaitUntilCaughtUp()) << "the refill thread did not come back";
          ASSERT_EQ(player->renderedBlocks.load(), kRingBlocks + blocks);
          ASSERT_EQ(player->endFrame.load() != kNoEnd, kinds[kind].ends && blocks >= 13) << blocks << " blocks";
        }
        break;
      case Moment::ByAnotherStart: {
        if (cycle % 4 == 0) {
          // A null reference only stops the song that plays.
          ASSERT_EQ(StartPlayback(*player, SongFeed{}), 0);
          ASSERT_EQ(player->lastFailure, StartFailure::NoSong);
          lastPlays = false;
          break;
        }
        const size_t next = (kind + 1 + static_cast<size_t>(cycle) / combinations) % kinds.size();
        const Source nextSource = static_cast<Source>((static_cast<int>(source) + 1) % 3);
        const int32_t again = Start(next, nextSource);
        ASSERT_NO_FATAL_FAILURE(ExpectStarted(again, next));
        // A start first stops the song that plays: the device sees the two
        // cycles one after the other.
        const Log second = ExpectedLog(next);
        expected.insert(expected.end(), second.begin(), second.end());
        lastPlays = kinds[next].plays;
        if (lastPlays) ++playing;
        break;
      }
    }
    ASSERT_EQ(StopPlayback(*player), lastPlays ? 1 : 0);
    ASSERT_EQ(device.Log(), expected);
    for (const int32_t running : device.RunningAtStop()) ASSERT_EQ(running, 0) << "a stop under the running thread";
    ASSERT_EQ(player->threadRunning.load(), 0);
    ASSERT_EQ(player->feed.song, nullptr);
    ASSERT_EQ(player->ring, nullptr);
    ASSERT_EQ(player->nextBlock, 0);
  }
  beside.Join();
  xmloop_close(other);
  EXPECT_GT(playing, 400);
  EXPECT_EQ(strangeLooks.load(), 0u) << "the heard position read a position no song has";
  EXPECT_GT(offlineBlocks.load(), 0u) << "the second engine did not render beside the player";
  std::printf("%d of 1000 starts played; the watcher looked %llu times; the second engine rendered %llu blocks\n",
              playing, static_cast<unsigned long long>(looks.load()),
              static_cast<unsigned long long>(offlineBlocks.load()));
}

}  // namespace
}  // namespace xmloop

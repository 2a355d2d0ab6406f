// The public player: made on the caller's device functions (the test device
// behind them, its byte position moved by hand), on SDL's devices by name,
// moved while it plays, and silent on the host's streams.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/Player.h"
#include "tests/player/FailingAllocations.h"
#include "tests/player/Songs.h"
#include "tests/player/TestDevice.h"
#include "xmloop/xmloop.h"

namespace xmloop {
namespace {

using test::TestDevice;
using Log = std::vector<std::string>;

// A frame is two 16-bit samples, left and right interleaved, hence 4 bytes. The device counts in
// these bytes, while the player reports frames.
constexpr uint32_t kBlockBytes = kRingBlockFrames * 4;  // 3,536
// Counts int16_t elements, for pointer offsets into sample arrays. memcmp counts bytes, so the
// comparisons below pass kBlockSamples * 2.
constexpr size_t kBlockSamples = kRingBlockFrames * 2;

// The user pointer comes back untyped, so each player made with TestDeviceFunctions has to be
// given a TestDevice as its user.
TestDevice& Device(void* user) { return *static_cast<TestDevice*>(user); }

// The test device as the caller's functions; without hold, which it lacks.
xmloop_device TestDeviceFunctions() {
  // The braces zero every field, so hold stays null. That null is what makes xmloop_player_pause
  // fail on this device.
  xmloop_device functions{};
  // Tells the player how much of the struct it may read. Functions beyond this size count as not
  // given.
  functions.struct_size = sizeof functions;
  // The lambdas capture nothing, which lets them convert to plain C function pointers. All state
  // has to come through user.
  functions.open = [](void* user, uint32_t rate) { return Device(user).Open(rate) ? 1 : 0; };
  functions.start_looping = [](void* user, const int16_t* ring, uint32_t bytes) {
    return Device(user).StartLooping(reinterpret_cast<const uint8_t*>(ring), bytes) ? 1 : 0;
  };
  functions.bytes_played = [](void* user) { return Device(user).BytesPlayed(); };
  functions.set_volume = [](void* user, uint32_t volume) { return Device(user).SetVolume(volume) ? 1 : 0; };
  functions.stop = [](void* user) { Device(user).Stop(); };
  functions.close = [](void* user) { Device(user).Close(); };
  functions.last_error = [](void* user) { return Device(user).LastError(); };
  return functions;
}

// A song handed to xmloop_player_play is the player's from then on, even when the start fails, so
// the tests close only the songs they keep for themselves.
xmloop_song* Open(const std::vector<uint8_t>& bytes) {
  return xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0);
}

// count frames of the song, moved by move first, as xmloop_render gives them.
template <typename Move>
std::vector<int16_t> Rendered(const std::vector<uint8_t>& bytes, size_t count, Move move) {
  // Uses EXPECT rather than ASSERT throughout, as gtest's fatal assertions work only in functions
  // returning void.
  xmloop_song* song = Open(bytes);
  std::vector<int16_t> frames(count * 2);
  EXPECT_TRUE(move(song));
  EXPECT_EQ(xmloop_render(song, frames.data(), count), count);
  xmloop_close(song);
  return frames;
}

// Fixture for a player on a hand-moved device. The destructor's body runs before the members go,
// so the player, with its refill thread, is destroyed while device still exists.
class PlayerObject : public ::testing::Test {
 protected:
  PlayerObject() {
    // This struct is a local that ends with the constructor, whereas device, passed as user, lives
    // as long as the fixture.
    const xmloop_device functions = TestDeviceFunctions();
    player = xmloop_player_create_with_device(&functions, &device, nullptr, 0);
  }
  // Destroying null is allowed, so a test that destroys the player itself sets the pointer to null
  // to prevent a second destroy here.
  ~PlayerObject() override { xmloop_player_destroy(player); }

  // The position is the device's running 32-bit byte count since the start, not an offset into the
  // ring. Waiting for the refill thread matters because tests read the ring directly afterwards. A
  // failed ASSERT leaves only this helper, not the calling test.
  void MoveTo(uint32_t bytes) {
    device.SetPosition(bytes);
    ASSERT_TRUE(device.WaitUntilCaughtUp()) << "the refill thread did not come back";
  }
  // Takes a ring index from 0 to kRingBlocks - 1. A running block number has to be reduced modulo
  // kRingBlocks first, or the pointer leaves the ring.
  const int16_t* RingBlock(int block) const {
    return reinterpret_cast<const int16_t*>(device.LoopedRing()) + static_cast<size_t>(block) * kBlockSamples;
  }

  TestDevice device;
  xmloop_player* player = nullptr;
};

TEST_F(PlayerObject, NeedsTheDevicesRequiredFunctions) {
  char reason[XMLOOP_REASON_SIZE] = "unchanged";
  for (int drop = 0; drop < 4; ++drop) {
    // A fresh struct each time round, so that exactly one function is missing.
    xmloop_device functions = TestDeviceFunctions();
    if (drop == 0) functions.open = nullptr;
    if (drop == 1) functions.start_looping = nullptr;
    if (drop == 2) functions.stop = nullptr;
    if (drop == 3) functions.close = nullptr;
    EXPECT_EQ(xmloop_player_create_with_device(&functions, &device, reason, sizeof reason), nullptr);
    EXPECT_STREQ(reason, "a device needs its open, start_looping, bytes_played, stop and close");
  }
  xmloop_device functions = TestDeviceFunctions();
  functions.bytes_played = nullptr;
  // The refusal must also work without a reason buffer, given here as null with size 0.
  EXPECT_EQ(xmloop_player_create_with_device(&functions, &device, nullptr, 0), nullptr);
  EXPECT_EQ(xmloop_player_create_with_device(nullptr, &device, nullptr, 0), nullptr);
  // A caller of an older header whose struct ends before last_error: the
  // player takes the functions within its struct_size, and never the bytes
  // beyond (here no function at all).
  xmloop_device older = TestDeviceFunctions();
  std::memset(&older.last_error, 0xFF, sizeof older.last_error);
  // offsetof is the number of bytes in front of last_error, so that field is the first one outside
  // the size.
  older.struct_size = offsetof(xmloop_device, last_error);
  xmloop_player* served = xmloop_player_create_with_device(&older, &device, nullptr, 0);
  EXPECT_NE(served, nullptr);
  xmloop_player_destroy(served);
  xmloop_device none = TestDeviceFunctions();
  // The pointers are all set, but none lies within a size of 0, so the required ones count as
  // missing.
  none.struct_size = 0;
  EXPECT_EQ(xmloop_player_create_with_device(&none, &device, nullptr, 0), nullptr);
}

TEST_F(PlayerObject, PlaysTheSongOnTheCallersDeviceAndLetsGoOfItWhenDestroyed) {
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(xmloop_player_frames_played(player), 0u) << "nothing plays";
  EXPECT_EQ(xmloop_player_heard_position(player, nullptr, nullptr, nullptr), 0);
  const std::vector<uint8_t> bytes = test::PlayerSong();
  // 100 blocks are exactly one ring, the amount rendered before the device starts looping.
  const std::vector<int16_t> offline = test::RenderedBlocks(bytes, 100);
  ASSERT_EQ(xmloop_player_play(player, Open(bytes)), 1) << xmloop_player_error(player);
  EXPECT_STREQ(xmloop_player_error(player), "");
  EXPECT_EQ(device.Log(), (Log{"open", "loop"}));
  EXPECT_EQ(device.OpenedRate(), 44100u);
  ASSERT_EQ(device.LoopedBytes(), kRingBytes);
  // The position has not been moved yet, so no block has been left behind and refilled.
  EXPECT_EQ(0, std::memcmp(device.LoopedRing(), offline.data(), kRingBytes));
  MoveTo(10 * kBlockBytes + 40);
  // 35,400 bytes at 4 a frame are 8,850 frames: 10 blocks of 884 and the 10 frames that the extra
  // 40 bytes make.
  EXPECT_EQ(xmloop_player_frames_played(player), 10u * kRingBlockFrames + 10);

  EXPECT_EQ(xmloop_player_pause(player, 1), 0) << "the device cannot hold";
  EXPECT_STREQ(xmloop_player_error(player), "the audio output device cannot hold");
  // Volumes are in millibel with 0 as the loudest, so 1 is out of range.
  EXPECT_EQ(xmloop_player_set_volume(player, 1), 0);
  EXPECT_EQ(xmloop_player_set_volume(player, -600), 1);
  // 65,536 stands for full volume: 65,536 * 10^(-600 / 2,000) is 32,846 rounded.
  EXPECT_EQ(device.Volume(), 32846u);

  device.ClearLog();
  xmloop_player_destroy(player);
  player = nullptr;
  EXPECT_EQ(device.Log(), (Log{"stop", "close"}));
}

TEST_F(PlayerObject, ADeviceThatCannotOpenIsTheReasonAndTheLogsLine) {
  std::vector<std::string> lines;
  xmloop_player_set_log(
      player,
      [](void* user, int level, const char* line) {
        // The level goes in front of the text, so one string comparison checks both.
        static_cast<Log*>(user)->push_back(std::to_string(level) + " " + line);
      },
      &lines);
  device.failOpen = true;
  EXPECT_EQ(xmloop_player_play(player, Open(test::PlayerSong())), 0);
  EXPECT_STREQ(xmloop_player_error(player), "no audio output device (test device refuses to open)");
  // Comparing the whole vector also proves that the failure is logged once only.
  EXPECT_EQ(lines, Log{"1 no audio output device (test device refuses to open)"});
  // The failed start left nothing to stop, and this refusal replaces the device's reason in the
  // error text.
  EXPECT_EQ(xmloop_player_stop(player), 0);
  EXPECT_STREQ(xmloop_player_error(player), "nothing plays");
}

// A move is heard two blocks after the one being played: from there the
// ring holds exactly what the moved song renders; the block being played
// and the next are left to the device. The device never stops.
TEST_F(PlayerObject, AMoveWhilePlayingIsExactlyTheRenderFromThere) {
  const std::vector<uint8_t> bytes = test::PlayerSong();
  const std::vector<int16_t> before = test::RenderedBlocks(bytes, 10);
  // Each case holds the same move twice: on a bare song for the expected frames, and on the player
  // under test.
  const struct {
    const char* what;
    bool (*move)(xmloop_song* song);
    bool (*movePlayer)(xmloop_player* player);
  } cases[] = {
      {"order 3", [](xmloop_song* s) { return xmloop_set_position_order_row(s, 3, 0) != 0; },
       [](xmloop_player* p) { return xmloop_player_set_position_order_row(p, 3, 0) != 0; }},
      {"1.25 s", [](xmloop_song* s) { return xmloop_set_position_seconds(s, 1.25) != 0; },
       [](xmloop_player* p) { return xmloop_player_set_position_seconds(p, 1.25) != 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The ring's 100 blocks less the two that the move leaves alone.
    const std::vector<int16_t> after = Rendered(bytes, 98 * kRingBlockFrames, c.move);
    xmloop_song* reference = Open(bytes);
    ASSERT_TRUE(c.move(reference));
    // Read from a moved song before anything is rendered, this is the position that should be
    // heard at the first moved frame.
    xmloop_position moved{};
    moved.struct_size = sizeof moved;
    xmloop_get_position(reference, &moved);
    xmloop_close(reference);

    ASSERT_EQ(xmloop_player_play(player, Open(bytes)), 1) << xmloop_player_error(player);
    MoveTo(5 * kBlockBytes + 100);  // in block 5
    // Drops the open and loop of the start, so that any entry found later was caused by the move.
    device.ClearLog();
    ASSERT_TRUE(c.movePlayer(player)) << xmloop_player_error(player);
    // The position is the same as before; the call is here for its wait, since the ring may be
    // compared only once the refill is done.
    MoveTo(5 * kBlockBytes + 100);  // the thread started anew has caught up
    EXPECT_TRUE(device.Log().empty()) << "the device plays on";
    for (int block : {5, 6}) {
      EXPECT_EQ(0, std::memcmp(RingBlock(block), before.data() + block * kBlockSamples, kBlockSamples * 2))
          << "block " << block << " is the device's";
    }
    for (int k = 0; k < 98; ++k) {
      // The moved song starts in ring block 7 and wraps: k = 92 lands in block 99, k = 93 in block
      // 0 and k = 97 in block 4, just short of block 5, which is playing.
      ASSERT_EQ(0, std::memcmp(RingBlock((7 + k) % kRingBlocks), after.data() + k * kBlockSamples, kBlockSamples * 2))
          << "ring block " << (7 + k) % kRingBlocks << " should hold block " << k << " after the move";
    }
    MoveTo(7 * kBlockBytes + 40);
    int order = -1;
    int row = -1;
    uint64_t frame = 0;
    ASSERT_EQ(xmloop_player_heard_position(player, &order, &row, &frame), 1);
    EXPECT_EQ(order, moved.order);
    EXPECT_EQ(row, moved.row);
    // 40 bytes into the first moved block are 10 frames past the move's target.
    EXPECT_EQ(frame, moved.frame + 10);
    EXPECT_EQ(xmloop_player_frames_played(player), 7u * kRingBlockFrames + 10) << "counted on through the move";
    EXPECT_EQ(xmloop_player_stop(player), 1);
  }
}

// Past the device's 32-bit byte count wrap (about 6 h 46 min) a move finds
// the block being played from the player's 64-bit count.
TEST_F(PlayerObject, AMovePastThe32BitPositionWrapIsHeardWhereItShouldBe) {
  const std::vector<uint8_t> bytes = test::PlayerSong();
  const std::vector<int16_t> after =
      Rendered(bytes, 98 * kRingBlockFrames, [](xmloop_song* s) { return xmloop_set_position_order_row(s, 3, 0) != 0; });
  ASSERT_EQ(xmloop_player_play(player, Open(bytes)), 1) << xmloop_player_error(player);
  const uint64_t wrap = uint64_t{1} << 32;
  // Stops 10 blocks short of the wrap first. The player can tell a wrap only by seeing the count
  // fall, so a direct jump to the small position below would look like the song's beginning.
  MoveTo(static_cast<uint32_t>(wrap - 10 * kBlockBytes));
  const uint64_t played = wrap + 3 * kBlockBytes + 100;
  MoveTo(static_cast<uint32_t>(played));
  ASSERT_EQ(xmloop_player_set_position_order_row(player, 3, 0), 1) << xmloop_player_error(player);
  MoveTo(static_cast<uint32_t>(played));
  // The count reads 10,708 here, but the playing block is 1,214,643, so the move starts at block
  // 1,214,645, ring block 45. Worked out from the 32-bit count it would be ring block 5.
  const uint64_t first = played / kBlockBytes + 2;
  for (uint64_t k = 0; k < 98; ++k) {
    const int block = static_cast<int>((first + k) % kRingBlocks);
    ASSERT_EQ(0, std::memcmp(RingBlock(block), after.data() + k * kBlockSamples, kBlockSamples * 2))
        << "ring block " << block << " should hold block " << k << " after the move";
  }
  MoveTo(static_cast<uint32_t>(first * kBlockBytes));
  int order = -1;
  ASSERT_EQ(xmloop_player_heard_position(player, &order, nullptr, nullptr), 1);
  EXPECT_EQ(order, 3);
  // Frames are counted in 64 bits: 1,214,645 * 884 = 1,073,746,180, although the device's own
  // count has started over.
  EXPECT_EQ(xmloop_player_frames_played(player), first * kRingBlockFrames);
}

TEST_F(PlayerObject, ARefusedMoveLeavesTheSongAndTheRingAsTheyWere) {
  const std::vector<uint8_t> bytes = test::PlayerSong();
  const std::vector<int16_t> offline = test::RenderedBlocks(bytes, 110);
  EXPECT_EQ(xmloop_player_set_position_seconds(player, 0.0), 0);
  EXPECT_STREQ(xmloop_player_error(player), "nothing plays");
  xmloop_song* song = Open(bytes);
  // One pass only. With endless repeats the song could reach the 3,600 seconds asked for below.
  xmloop_set_repeat_count(song, 0);
  ASSERT_EQ(xmloop_player_play(player, song), 1);
  MoveTo(3 * kBlockBytes);
  EXPECT_EQ(xmloop_player_set_position_seconds(player, 3600.0), 0);
  EXPECT_STREQ(xmloop_player_error(player), "the song does not reach that time within the passes it plays");
  EXPECT_EQ(xmloop_player_set_position_order_row(player, 1, 200), 0);
  EXPECT_STREQ(xmloop_player_error(player), "the song's first pass never starts that row of that order");
  EXPECT_EQ(xmloop_player_set_position_seconds(player, -1.0), 0);
  MoveTo(8 * kBlockBytes);
  // Blocks 8 to 102 were in the ring before the refusals and show it was not rewritten. Blocks 103
  // to 107 were rendered after them and show that the song's own position did not shift.
  for (int n = 8; n < 108; ++n) {
    ASSERT_EQ(0, std::memcmp(RingBlock(n % kRingBlocks), offline.data() + n * kBlockSamples, kBlockSamples * 2))
        << "song block " << n;
  }
}

// A song that has ended plays on from where it is moved to; its new end is
// counted from the move.
TEST_F(PlayerObject, AnEndedSongMovedBackPlaysOnAndEndsAgain) {
  const std::vector<uint8_t> bytes = test::PlayerSong();
  xmloop_song* reference = Open(bytes);
  ASSERT_EQ(xmloop_set_position_order_row(reference, 3, 0), 1);
  xmloop_set_repeat_count(reference, 0);
  std::vector<int16_t> frames(kRingFrames * 2);
  // Rendering stops at the song's end, so the count returned, smaller than the ring, is the length
  // from order 3 in frames.
  const uint64_t fromOrder3 = xmloop_render(reference, frames.data(), kRingFrames);
  xmloop_close(reference);
  // The margin keeps the length below 96 blocks, so after the move the new end falls within the 98
  // blocks that are rendered anew.
  ASSERT_LT(fromOrder3, uint64_t{kRingFrames} - 4 * kRingBlockFrames) << "the song should end within the ring";

  xmloop_song* song = Open(bytes);
  ASSERT_EQ(xmloop_set_position_order_row(song, 3, 0), 1);
  xmloop_set_repeat_count(song, 0);
  ASSERT_EQ(xmloop_player_play(player, song), 1);
  MoveTo(static_cast<uint32_t>(fromOrder3 * 4));
  ASSERT_EQ(xmloop_player_ended(player), 1);
  // The block in which the first end lies, and so the one playing when the move comes.
  const uint64_t playing = fromOrder3 / kRingBlockFrames;
  ASSERT_EQ(xmloop_player_set_position_order_row(player, 3, 0), 1);
  MoveTo(static_cast<uint32_t>(fromOrder3 * 4));
  EXPECT_EQ(xmloop_player_ended(player), 0);
  // The move is heard from the start of block playing + 2, and the same length follows. With a
  // length of 50,000 frames, playing is 56 and the end is 58 * 884 + 50,000 = 101,272.
  const uint64_t end = (playing + 2) * kRingBlockFrames + fromOrder3;
  // The last frame still to be played means not ended; one frame later it has.
  for (const auto& [played, ended] : {std::pair{end - 1, 0}, std::pair{end, 1}}) {
    MoveTo(static_cast<uint32_t>(played * 4));
    EXPECT_EQ(xmloop_player_ended(player), ended) << played << " frames played, the end at " << end;
  }
}

TEST(PlayerCreation, MemoryRunningShortIsAReason) {
  char reason[XMLOOP_REASON_SIZE] = {};
  xmloop_player* player = nullptr;
  {
    // Allocations of 16 bytes and more fail while this object lives. The inner scope ends it
    // before the assertions, which may allocate themselves.
    const test::FailingAllocations failing(16);
    player = xmloop_player_create(nullptr, reason, sizeof reason);
  }
  EXPECT_EQ(player, nullptr);
  EXPECT_STREQ(reason, "not enough memory for a player");
  player = xmloop_player_create(nullptr, reason, sizeof reason);
  ASSERT_NE(player, nullptr);
  // Success empties the reason, so the text of the earlier failure does not linger.
  EXPECT_STREQ(reason, "");
  xmloop_player_destroy(player);
  xmloop_player_destroy(nullptr);
  xmloop_player_destroy(xmloop_default_player());  // not destroyed
  // A null player is refused by each call with its failure value, not dereferenced.
  EXPECT_EQ(xmloop_player_play(nullptr, Open(test::PlayerSong())), 0);
  EXPECT_EQ(xmloop_player_set_position_seconds(nullptr, 0.0), 0);
  EXPECT_EQ(xmloop_player_frames_played(nullptr), 0u);
  EXPECT_STREQ(xmloop_player_error(nullptr), "no player");
  // Two calls give the same player, also after the attempt to destroy it.
  EXPECT_EQ(xmloop_default_player(), xmloop_default_player());
}

// Named devices, through SDL's dummy driver: its one device plays, any other
// name is no device. None of it reaches standard error, and SDL's signal
// handlers stay out of the program (SDL brings its events up with its
// audio), without leaving SDL's hint against them set.
TEST(PlayerOnSdl, NamedDevicesPlayOrSayWhyAndNothingReachesStandardError) {
  // This style runs the test program anew for the child, so the child does not inherit a process
  // in which other tests had threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<uint8_t> bytes = test::PlayerSong();
  // The child's gtest failures would not reach the parent, so checks are counted and the count
  // becomes the exit code; 0 means all held. The pattern ^$ requires standard error to be empty.
  // The environment variable is set in the child alone, before SDL's audio is first used.
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        struct sigaction before {};
        sigaction(SIGINT, nullptr, &before);
        int failures = 0;
        const auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
        for (const char* name : {static_cast<const char*>(nullptr), "", "System audio output device"}) {
          xmloop_player* player = xmloop_player_create(name, nullptr, 0);
          check(player != nullptr && xmloop_player_play(player, Open(bytes)) == 1);
          // Moving and pausing need a playing song, so they come between play and stop. Unlike the
          // test device, SDL's can hold, and both pause and resume succeed.
          check(xmloop_player_set_position_order_row(player, 2, 0) == 1);
          check(xmloop_player_pause(player, 1) == 1 && xmloop_player_pause(player, 0) == 1);
          check(xmloop_player_stop(player) == 1);
          xmloop_player_destroy(player);
        }
        Log lines;
        xmloop_player* named = xmloop_player_create("no such device", nullptr, 0);
        xmloop_player_set_log(
            named, [](void* user, int, const char* line) { static_cast<Log*>(user)->push_back(line); }, &lines);
        check(xmloop_player_play(named, Open(bytes)) == 0);
        check(std::string(xmloop_player_error(named)).rfind("no audio output device (", 0) == 0);
        check(!lines.empty() && lines.back() == xmloop_player_error(named));
        xmloop_player_destroy(named);
        check(xmloop_start_playback(bytes.data(), bytes.size(), XMLOOP_SOURCE_MEMORY) == 1);
        check(xmloop_stop_playback() == 1);
        struct sigaction after {};
        sigaction(SIGINT, nullptr, &after);
        check(after.sa_handler == before.sa_handler);
        check(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS) == nullptr);  // the program meets SDL's defaults
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// ALSA's own errors as the device opens (a screen of them on a machine
// without a sound card) reach the log, not standard error; with a card the
// song plays.
TEST(PlayerOnSdl, AlsasErrorsGoToTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<uint8_t> bytes = test::PlayerSong();
  // Either outcome passes, a song that played or at least one logged line, so the test does not
  // depend on a sound card. Standard error has to stay empty in both cases.
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "alsa", 1);
        Log lines;
        xmloop_player* player = xmloop_player_create(nullptr, nullptr, 0);
        xmloop_player_set_log(
            player, [](void* user, int, const char* line) { static_cast<Log*>(user)->push_back(line); }, &lines);
        const bool played = xmloop_player_play(player, Open(bytes)) == 1;
        xmloop_player_destroy(player);
        std::exit(played || !lines.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace xmloop

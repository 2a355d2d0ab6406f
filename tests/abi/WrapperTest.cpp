// The C++ wrapper passes each of its calls to the right C call with the
// right arguments: every method is used once here (so every one also links),
// against what the C interface says on the same song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "xmloop/xmloop.hpp"

namespace {

const char* const kSong = XMLOOP_SOURCE_DIR "/assets/xmloop.xm";

// Reads to the end in chunks of up to 64 KiB. A file that cannot be opened gives an empty vector,
// so the caller asserts on that before using the bytes.
std::vector<uint8_t> SongBytes() {
  std::vector<uint8_t> bytes;
  if (FILE* file = std::fopen(kSong, "rb")) {
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
  }
  return bytes;
}

// Two samples, left and right, make one frame, and Render answers in frames: 30000 frames need
// 60000 samples. The second resize cuts the vector to what was delivered, so comparing two results
// compares their lengths as well. The song moves on by the frames taken.
std::vector<int16_t> Frames(xmloop::Song& song, size_t frames) {
  std::vector<int16_t> out(frames * 2);
  out.resize(song.Render({out.data(), frames}) * 2);
  return out;
}

// The read callback's place in bytes it borrows: the vector must outlive the opening. The place
// stays at or below the size, or the subtraction in the callback would wrap round.
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

TEST(Wrapper, OpensFromMemoryAFileAndCallbacksAlike) {
  const std::vector<uint8_t> bytes = SongBytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(xmloop::Probe(bytes.data(), bytes.size()), XMLOOP_PROBE_YES);
  EXPECT_EQ(xmloop::Version(), XMLOOP_VERSION_STRING);
  EXPECT_EQ(xmloop::VersionNumber(), static_cast<uint32_t>(XMLOOP_VERSION_NUMBER));
  EXPECT_EQ(xmloop::MixerPath(), xmloop_mixer_path());

  xmloop::Song file = xmloop::Song::FromFile(kSong);
  xmloop::Song memory = xmloop::Song::FromMemory(bytes.data(), bytes.size());
  Reader reader{&bytes, 0};
  xmloop_io io{};
  // The struct's size tells the library which members this caller's layout has; the braces above
  // leave the members not set here null.
  io.struct_size = sizeof io;
  // Without captures the lambda converts to the plain function pointer the C struct holds, so its
  // state comes through the user pointer.
  io.read = [](void* user, void* buffer, size_t size) -> int64_t {
    Reader& r = *static_cast<Reader*>(user);
    // With 100 bytes left and 65536 asked for, 100 are given; the next call gives 0, which tells
    // the end.
    const size_t n = std::min(size, r.bytes->size() - r.at);
    std::memcpy(buffer, r.bytes->data() + r.at, n);
    r.at += n;
    return static_cast<int64_t>(n);
  };
  xmloop::Song callbacks = xmloop::Song::FromIo(io, &reader);
  for (const xmloop::Song* song : {&file, &memory, &callbacks}) {
    ASSERT_TRUE(*song) << song->Reason();
    EXPECT_EQ(song->Error(), XMLOOP_OK);
    EXPECT_EQ(song->Reason(), "");
  }
  // Exact equality, sample by sample: the way a song was opened must leave no trace in its sound.
  // All three start at their first frame, since nothing was rendered before.
  const std::vector<int16_t> expected = Frames(file, 30000);
  EXPECT_EQ(Frames(memory, 30000), expected);
  EXPECT_EQ(Frames(callbacks, 30000), expected);

  const uint8_t notXm[64] = {'h', 'e', 'l', 'l', 'o'};
  xmloop::Song refused = xmloop::Song::FromMemory(notXm, sizeof notXm);
  // A refused song is still an object: it tests false, yet carries the code and the reason of its
  // refusal.
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Error(), XMLOOP_ERROR_NOT_XM);
  EXPECT_NE(refused.Reason(), "");
  xmloop::Song missing = xmloop::Song::FromFile("/nonexistent/song.xm");
  EXPECT_EQ(missing.Error(), XMLOOP_ERROR_IO);

  // A moved song keeps its handle and its reason; the moved-from one is empty.
  xmloop::Song moved = std::move(refused);
  EXPECT_EQ(moved.Error(), XMLOOP_ERROR_NOT_XM);
  xmloop::Song taken = std::move(file);
  EXPECT_TRUE(taken);
  EXPECT_FALSE(file);  // NOLINT: checking the moved-from state on purpose
}

TEST(Wrapper, EachSettingReachesItsOwnParameter) {
  xmloop::Song song = xmloop::Song::FromFile(kSong);
  ASSERT_TRUE(song) << song.Reason();
  EXPECT_TRUE(song.SetSampleRate(48000));
  EXPECT_TRUE(song.SetInterpolation(XMLOOP_INTERPOLATION_SINC));
  EXPECT_TRUE(song.SetStereoSeparation(50));
  EXPECT_TRUE(song.SetGainMillibel(-300));
  // Each value is read back by parameter number and then by its named getter. The numbers set
  // differ from one another, so a setter or getter tied to the wrong parameter shows here.
  EXPECT_EQ(song.Param(XMLOOP_PARAM_SAMPLE_RATE), 48000);
  EXPECT_EQ(song.Param(XMLOOP_PARAM_INTERPOLATION), XMLOOP_INTERPOLATION_SINC);
  EXPECT_EQ(song.Param(XMLOOP_PARAM_STEREO_SEPARATION), 50);
  EXPECT_EQ(song.Param(XMLOOP_PARAM_GAIN_MILLIBEL), -300);
  EXPECT_EQ(song.SampleRate(), 48000);
  EXPECT_EQ(song.Interpolation(), XMLOOP_INTERPOLATION_SINC);
  EXPECT_EQ(song.StereoSeparation(), 50);
  EXPECT_EQ(song.GainMillibel(), -300);
  // One above the highest rate is refused, and the 48000 set before must still stand afterwards.
  EXPECT_FALSE(song.SetSampleRate(XMLOOP_SAMPLE_RATE_MAX + 1));
  EXPECT_FALSE(song.SetParam(99, 1));
  EXPECT_EQ(song.SampleRate(), 48000);
  EXPECT_EQ(song.DurationFrames(), xmloop_duration_frames(song.Handle()));

  EXPECT_TRUE(song.SetMuted(3, true));
  EXPECT_TRUE(song.Muted(3));
  // The neighbour stays audible: an index off by one would mute channel 2 instead of 3.
  EXPECT_FALSE(song.Muted(2));
  // The C call answers -1 for a channel that does not exist, so zero or more shows that channel 0
  // was accepted.
  EXPECT_GE(song.Level(0), 0.0f);
  song.SetRepeatCount(2);
  EXPECT_EQ(song.RepeatCount(), 2);
}

TEST(Wrapper, PositionSubsongsAndContents) {
  xmloop::Song song = xmloop::Song::FromFile(kSong);
  ASSERT_TRUE(song) << song.Reason();
  EXPECT_GT(song.DurationSeconds(), 0.0);
  ASSERT_TRUE(song.SetPositionSeconds(10.0));
  // No rate was set on this song, so it runs at 44100 frames a second: 10 seconds are 441000
  // frames.
  EXPECT_EQ(song.Position().frame, 441000u);
  EXPECT_FALSE(song.SetPositionSeconds(-1.0));
  ASSERT_TRUE(song.SetPositionOrderRow(2, 0));
  EXPECT_EQ(song.Position().order, 2);
  song.Restart();
  EXPECT_EQ(song.Position().frame, 0u);

  ASSERT_GE(song.SubsongCount(), 1);
  EXPECT_EQ(song.SelectedSubsong(), 0);
  EXPECT_TRUE(song.SelectSubsong(0));
  // Indexes count from 0, so the count itself is the first one beyond the end; the checks on
  // orders, rows, instruments and samples below use the same edge.
  EXPECT_FALSE(song.SelectSubsong(song.SubsongCount()));
  ASSERT_TRUE(song.SubsongInfo(0));
  EXPECT_EQ(song.SubsongInfo(0)->first_order, 0);
  EXPECT_FALSE(song.SubsongInfo(song.SubsongCount()));

  EXPECT_EQ(song.Title(), xmloop_title(song.Handle()));
  EXPECT_EQ(song.Tracker(), xmloop_tracker(song.Handle()));
  const xmloop_song_info info = song.Info();
  EXPECT_EQ(song.OrderPattern(0), xmloop_order_pattern(song.Handle(), 0));
  EXPECT_EQ(song.OrderPattern(info.song_length), -1);
  EXPECT_EQ(song.PatternRows(0), xmloop_pattern_rows(song.Handle(), 0));
  xmloop_cell cell{};
  cell.struct_size = sizeof cell;
  // Pattern 0, row 1, channel 2: three different numbers, so arguments passed in the wrong order
  // would ask for another cell.
  ASSERT_EQ(xmloop_get_pattern_cell(song.Handle(), 0, 1, 2, &cell), 1);
  const std::optional<xmloop_cell> wrapped = song.PatternCell(0, 1, 2);
  ASSERT_TRUE(wrapped);
  // Compares whole structs, their size member included, so the wrapper has to fill in the same
  // size as the caller above.
  EXPECT_EQ(std::memcmp(&*wrapped, &cell, sizeof cell), 0);
  EXPECT_FALSE(song.PatternCell(0, song.PatternRows(0), 0));
  EXPECT_EQ(song.InstrumentName(0), xmloop_instrument_name(song.Handle(), 0));
  EXPECT_EQ(song.InstrumentName(info.instruments), "");
  EXPECT_EQ(song.InstrumentSamples(0), xmloop_instrument_samples(song.Handle(), 0));
  ASSERT_TRUE(song.SampleInfo(0, 0));
  EXPECT_FALSE(song.SampleInfo(0, song.InstrumentSamples(0)));
}

// A build without the player layer has none of its calls to link.
#if defined(XMLOOP_TEST_PLAYER)
TEST(Wrapper, ThePlayerTakesTheSong) {
  // SDL reads this when its audio starts, so it has to be set before the first Play. The dummy
  // driver lets the test run on a machine without sound hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  xmloop::Song song = xmloop::Song::FromFile(kSong);
  ASSERT_TRUE(song) << song.Reason();
  ASSERT_TRUE(song.SetPositionSeconds(5.0));
  ASSERT_TRUE(xmloop::player::Play(std::move(song))) << xmloop::player::PlaybackError();
  EXPECT_FALSE(song);  // NOLINT: the player owns it now
  EXPECT_EQ(xmloop::player::PlaybackError(), "");
  EXPECT_TRUE(xmloop::player::HeardOrderRow());
  EXPECT_TRUE(xmloop::player::Pause(true));
  EXPECT_TRUE(xmloop::player::Pause(false));
  (void)xmloop::player::PlayedFrames();
  EXPECT_FALSE(xmloop::player::Ended());  // the song plays without end
  EXPECT_TRUE(xmloop::player::SetVolume(-300));
  EXPECT_FALSE(xmloop::player::SetVolume(300));
  EXPECT_TRUE(xmloop::player::SetVolume(0));
  EXPECT_TRUE(xmloop::player::Stop());
  // After the stop nothing plays, so volume and position are refused, and a second Stop answers
  // false.
  EXPECT_FALSE(xmloop::player::SetVolume(0));
  EXPECT_FALSE(xmloop::player::HeardOrderRow());
  EXPECT_FALSE(xmloop::player::Stop());

  ASSERT_TRUE(xmloop::player::StartFile(kSong)) << xmloop::player::PlaybackError();
  EXPECT_TRUE(xmloop::player::Stop());
  EXPECT_FALSE(xmloop::player::StartFile("/nonexistent/song.xm"));
  EXPECT_NE(xmloop::player::PlaybackError(), "");
  // All zero bytes, so there is no signature to find and the start must fail.
  const uint8_t notXm[64] = {};
  EXPECT_FALSE(xmloop::player::Start(notXm, sizeof notXm, XMLOOP_SOURCE_MEMORY));
}

// A player of its own: made, given a song, moved while it plays, destroyed
// with the object (the song with it).
TEST(Wrapper, APlayerOfItsOwn) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  xmloop::player::Player player;
  ASSERT_TRUE(player) << player.Reason();
  // The player exists but has no song yet: a seek is refused and its reason stays on the player.
  EXPECT_FALSE(player.SetPositionSeconds(1.0)) << "nothing plays";
  EXPECT_EQ(player.Reason(), "nothing plays");
  // The song is a temporary handed straight over, so the test keeps no handle to it and reaches it
  // through the player alone.
  ASSERT_TRUE(player.Play(xmloop::Song::FromFile(kSong))) << player.Reason();
  EXPECT_TRUE(player.SetPositionOrderRow(1, 0)) << player.Reason();
  EXPECT_TRUE(player.SetPositionSeconds(2.0)) << player.Reason();
  EXPECT_FALSE(player.SetPositionSeconds(-1.0));
  EXPECT_TRUE(player.Pause(true));
  EXPECT_TRUE(player.Pause(false));
  EXPECT_TRUE(player.SetVolume(-300));
  EXPECT_TRUE(player.HeardPosition());
  (void)player.FramesPlayed();
  EXPECT_FALSE(player.Ended());
  player.SetLog(nullptr, nullptr);
  // This player must not be the shared one behind the free functions of the test above.
  EXPECT_NE(xmloop::player::DefaultPlayer(), player.Handle());
  // The copy gives the call a terminated string, and the temporary lives until the call returns.
  // Choosing the path already in use must succeed.
  EXPECT_TRUE(xmloop::SetMixerPath(std::string(xmloop::MixerPath()).c_str()));
  // Moved while its song plays: Stop succeeds through the new object only if the playing handle
  // went along with it.
  xmloop::player::Player moved = std::move(player);
  EXPECT_TRUE(moved.Stop());
}

#endif

}  // namespace

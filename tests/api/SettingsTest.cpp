// The render settings of xmloop.h: what set_param accepts and refuses, the
// one-pass length at every rate, stereo separation and gain on the mixed
// frames, and from which frame a setting takes effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Corpus.h"
#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace {

// INT32_MIN lies outside every range the tests accept, the lowest of which starts at -6000, so it
// can't be mistaken for a setting's real value.
constexpr int32_t kUnknown = INT32_MIN;

// The value a setting reads back, kUnknown when the library refuses to say.
int32_t Param(const xmloop_song* song, int32_t param) {
  // The out value counts only when the call returns 1, so a refusal turns into kUnknown and not
  // into the 0 stored here.
  int32_t value = 0;
  return xmloop_get_param(song, param, &value) == 1 ? value : kUnknown;
}

using xmloop::test::CorpusSongs;
using xmloop::test::ReadFileBytes;

// Block length in frames that the tests reckon with: a changed interpolation is expected to be
// heard from a multiple of this. Other tests use it just as a convenient length.
constexpr size_t kBlock = 884;

// Two channels panned hard apart over a looped saw, tempo 126 (875 of the
// song's 44,100ths a tick, 952.38 frames at 48,000 Hz), with a tempo change
// half way through so that ticks of two lengths meet the rate.
std::vector<uint8_t> PannedSong() {
  xmwriter::SongDesc song;
  song.name = "settings song";
  song.channels = 2;
  song.speed = 3;
  song.bpm = 126;
  // The pattern plays twice. Its tempo change stays in force, so the second time starts at tempo
  // 77 and not at 126.
  song.orders = {0, 0};
  xmwriter::InstrumentDesc instrument;
  xmwriter::SampleDesc sample;
  // The ramp climbs from -28000 to 63 * 900 - 28000 = 28700, which stays inside int16_t.
  for (int i = 0; i < 64; ++i) sample.data.push_back(static_cast<int16_t>(i * 900 - 28000));
  sample.loop = xmwriter::Loop::Forward;
  // The loop is as long as the sample's 64 points, so a note goes on sounding until something in
  // the pattern changes it.
  sample.loopLength = 64;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  xmwriter::PatternDesc pattern;
  pattern.rows = 16;
  for (int r = 0; r < 16; r += 4) {
    for (int c = 0; c < 2; ++c) {
      xmwriter::Cell& cell = pattern.At(r, c, 2);
      // Channel 0 plays 40, 44, 48 and 52, channel 1 seven semitones higher, so the two sides
      // carry different signals and not one signal at two levels.
      cell.note = static_cast<uint8_t>(40 + c * 7 + r);
      cell.instrument = 1;
      cell.effect = 8;  // set panning
      // Panning 0 is hard left and 255 hard right. The separation test depends on this distance
      // between the channels.
      cell.param = static_cast<uint8_t>(c == 0 ? 0 : 255);
    }
  }
  // Row 8 already holds a note from the loop above; this only sets its volume to 0. At 3 ticks of
  // 875 a row it starts at frame 21,000 for 44,100 Hz, after the 20,000 frames that the separation
  // and gain tests compare.
  pattern.At(8, 0, 2).volume = 0;
  pattern.At(9, 1, 2).effect = 15;  // tempo 77: 1431 a tick
  pattern.At(9, 1, 2).param = 77;
  song.patterns.push_back(pattern);
  return xmwriter::WriteXm(song);
}

// Owns one open song for the length of a scope. Rendering moves a song forward, so the tests open
// a new handle whenever frames must be compared from the start. They declare the bytes before the
// handle, so the bytes outlive the song.
struct SongHandle {
  xmloop_song* song;
  explicit SongHandle(const std::vector<uint8_t>& bytes)
      : song(xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0)) {
    // A constructor can't use the ASSERT macros, which return from the function, so a failed open
    // is recorded here and the test runs on.
    EXPECT_NE(song, nullptr);
  }
  ~SongHandle() { xmloop_close(song); }
  // A copy would hold the same pointer and close the song twice.
  SongHandle(const SongHandle&) = delete;
  SongHandle& operator=(const SongHandle&) = delete;
};

// Renders the next frames from where the song stands, as left and right samples in turn. A short
// render fails the check but still returns the full size, with zeros where nothing was written. It
// uses EXPECT because ASSERT needs a function that returns void.
std::vector<float> RenderFloat(xmloop_song* song, size_t frames) {
  std::vector<float> out(frames * 2);
  EXPECT_EQ(xmloop_render_float(song, out.data(), frames), frames);
  return out;
}

// Frames of the passes the repeat count allows, rendered to their end.
uint64_t RenderedFrames(xmloop_song* song) {
  std::vector<int16_t> buffer(10000 * 2);
  uint64_t total = 0;
  // Only a return of 0 ends the loop, so the caller must set a finite repeat count first. A short
  // last block is still added to the total.
  for (size_t got; (got = xmloop_render(song, buffer.data(), 10000)) != 0;) total += got;
  return total;
}

// The four settings that are saved and compared as a group. The range test below sizes its array
// and loops with a literal 4, so a new entry here needs those changed too.
const int kParams[] = {XMLOOP_PARAM_SAMPLE_RATE, XMLOOP_PARAM_INTERPOLATION, XMLOOP_PARAM_STEREO_SEPARATION,
                       XMLOOP_PARAM_GAIN_MILLIBEL};

// Each case opens its own song, so an accepted value can't leak into the next case, and the
// defaults are checked anew before each call.
TEST(Settings, RangesAreKeptAndARefusalChangesNothing) {
  struct Case {
    int param;
    int32_t value;
    bool accepted;
  };
  // Each range is tried at both ends and one step outside them, such as 200 and 201 for
  // separation. The last three rows use numbers that name no setting, so there the parameter is
  // refused and not the value.
  const Case cases[] = {
      {XMLOOP_PARAM_SAMPLE_RATE, 8000, true},      {XMLOOP_PARAM_SAMPLE_RATE, 192000, true},
      {XMLOOP_PARAM_SAMPLE_RATE, 7999, false},     {XMLOOP_PARAM_SAMPLE_RATE, 192001, false},
      {XMLOOP_PARAM_SAMPLE_RATE, 0, false},        {XMLOOP_PARAM_SAMPLE_RATE, -44100, false},
      {XMLOOP_PARAM_INTERPOLATION, 0, true},       {XMLOOP_PARAM_INTERPOLATION, 3, true},
      {XMLOOP_PARAM_INTERPOLATION, 4, false},      {XMLOOP_PARAM_INTERPOLATION, -1, false},
      {XMLOOP_PARAM_STEREO_SEPARATION, 0, true},   {XMLOOP_PARAM_STEREO_SEPARATION, 200, true},
      {XMLOOP_PARAM_STEREO_SEPARATION, 201, false}, {XMLOOP_PARAM_STEREO_SEPARATION, -1, false},
      {XMLOOP_PARAM_GAIN_MILLIBEL, -6000, true},   {XMLOOP_PARAM_GAIN_MILLIBEL, 1200, true},
      {XMLOOP_PARAM_GAIN_MILLIBEL, -6001, false},  {XMLOOP_PARAM_GAIN_MILLIBEL, 1201, false},
      {0, 1, false},                               {5, 1, false},
      {-1, 1, false},
  };
  const std::vector<uint8_t> bytes = PannedSong();
  for (const Case& c : cases) {
    SongHandle handle(bytes);
    EXPECT_EQ(Param(handle.song, XMLOOP_PARAM_SAMPLE_RATE), 44100);
    EXPECT_EQ(Param(handle.song, XMLOOP_PARAM_INTERPOLATION), XMLOOP_INTERPOLATION_LINEAR);
    EXPECT_EQ(Param(handle.song, XMLOOP_PARAM_STEREO_SEPARATION), 100);
    EXPECT_EQ(Param(handle.song, XMLOOP_PARAM_GAIN_MILLIBEL), 0);
    int32_t before[4];
    // Read before the call, so that a refusal can be shown to leave all four settings alone and a
    // success to change just one.
    for (int i = 0; i < 4; ++i) before[i] = Param(handle.song, kParams[i]);
    EXPECT_EQ(xmloop_set_param(handle.song, c.param, c.value), c.accepted ? 1 : 0)
        << "param " << c.param << " value " << c.value;
    // A refusal says why on its song; a success leaves no reason.
    EXPECT_EQ(xmloop_song_error(handle.song), c.accepted ? XMLOOP_OK : XMLOOP_ERROR_RANGE);
    EXPECT_EQ(std::string(xmloop_song_reason(handle.song)).empty(), c.accepted) << xmloop_song_reason(handle.song);
    for (int i = 0; i < 4; ++i) {
      // Only the slot of an accepted parameter may move. After gain 1200 the song must read
      // 44,100, linear, 100 and 1200; after gain 1201 it must still read the four defaults.
      const int32_t expected = c.accepted && kParams[i] == c.param ? c.value : before[i];
      EXPECT_EQ(Param(handle.song, kParams[i]), expected) << "param " << c.param << " value " << c.value;
    }
    // Reading an unknown parameter must be refused as well. The number asked for differs from the
    // one just set: 5 when the case used 0, otherwise 0.
    EXPECT_EQ(Param(handle.song, c.param == 0 ? 5 : 0), kUnknown);
  }
  EXPECT_EQ(xmloop_set_param(nullptr, XMLOOP_PARAM_SAMPLE_RATE, 48000), 0);
  EXPECT_EQ(Param(nullptr, XMLOOP_PARAM_SAMPLE_RATE), kUnknown);
}

TEST(Settings, OnePassLastsTheSameTimeAtEveryRate) {
  std::vector<std::vector<uint8_t>> songs{PannedSong()};
  const std::vector<std::string> corpus = CorpusSongs();
  // The corpus may be empty. The built song is tested in either case, and the first corpus song
  // only joins it.
  if (!corpus.empty()) songs.push_back(ReadFileBytes(corpus.front()));
  for (const std::vector<uint8_t>& bytes : songs) {
    SongHandle handle(bytes);
    const double seconds = xmloop_duration_seconds(handle.song);
    ASSERT_GT(seconds, 0.0);
    // The length in seconds stands for a whole number of 44,100ths. Rounding gets that number back
    // even if the product falls a hair below it, where a plain cast would lose one.
    EXPECT_EQ(xmloop_duration_frames(handle.song), static_cast<uint64_t>(std::llround(seconds * 44100)));
    for (const int32_t rate : {22050, 44100, 48000, 96000}) {
      ASSERT_EQ(xmloop_set_param(handle.song, XMLOOP_PARAM_SAMPLE_RATE, rate), 1);
      // The comparison is exact, so the seconds must not be worked out again from frames already
      // rounded at the new rate. The frames below are rounded down: a T of 875 gives 952 at 48,000
      // Hz and 437 at 22,050 Hz.
      EXPECT_EQ(xmloop_duration_seconds(handle.song), seconds) << rate;
      // floor(T * R / 44,100) of the pass's 44,100ths T.
      EXPECT_EQ(xmloop_duration_frames(handle.song),
                static_cast<uint64_t>(std::llround(seconds * 44100)) * static_cast<uint64_t>(rate) / 44100)
          << rate;
    }
  }
}

TEST(Settings, OnePassAt48000HasTheDurationsFrames) {
  std::vector<std::vector<uint8_t>> songs{PannedSong()};
  const std::vector<std::string> corpus = CorpusSongs();
  if (!corpus.empty()) songs.push_back(ReadFileBytes(corpus.front()));
  for (const std::vector<uint8_t>& bytes : songs) {
    SongHandle handle(bytes);
    ASSERT_EQ(xmloop_set_param(handle.song, XMLOOP_PARAM_SAMPLE_RATE, 48000), 1);
    // A repeat count of 0 means a single pass, which lets RenderedFrames come to an end.
    xmloop_set_repeat_count(handle.song, 0);
    const uint64_t frames = RenderedFrames(handle.song);
    // The promised length and the frames really given must agree exactly, even though single ticks
    // are not whole numbers of frames at this rate.
    EXPECT_EQ(frames, xmloop_duration_frames(handle.song));
    // Within one tick (the longest, tempo 32, is 3445 / 44,100 s).
    EXPECT_NEAR(static_cast<double>(frames), xmloop_duration_seconds(handle.song) * 48000, 3445.0 * 48000 / 44100);
    // Not the 44,100 Hz frames over again.
    SongHandle base(bytes);
    xmloop_set_repeat_count(base.song, 0);
    EXPECT_NE(RenderedFrames(base.song), frames);
  }
}

TEST(Settings, SeparationKeepsTheMeanAndScalesTheDifference) {
  const std::vector<uint8_t> bytes = PannedSong();
  constexpr size_t kFrames = 20000;
  SongHandle plain(bytes);
  const std::vector<float> wide = RenderFloat(plain.song, kFrames);
  double difference = 0;
  for (size_t i = 0; i < kFrames; ++i) difference += std::fabs(wide[2 * i] - wide[2 * i + 1]);
  // Without this check a nearly mono song would pass at any separation, as there would be no
  // difference to scale.
  ASSERT_GT(difference, 100.0);  // the song is panned apart
  for (const int32_t separation : {0, 50, 200}) {
    SongHandle handle(bytes);
    ASSERT_EQ(xmloop_set_param(handle.song, XMLOOP_PARAM_STEREO_SEPARATION, separation), 1);
    const std::vector<float> out = RenderFloat(handle.song, kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
      const float left = out[2 * i];
      const float right = out[2 * i + 1];
      if (separation == 0) {
        // At 0 both sides must be the same float, bit for bit, and not merely close.
        ASSERT_EQ(left, right) << "frame " << i;
      }
      const double mean = (static_cast<double>(wide[2 * i]) + wide[2 * i + 1]) / 2;
      // The separation is a percentage of half the difference. A default frame of 0.3 and -0.1 has
      // mean 0.1 and half difference 0.2, so 50 gives 0.2 and 0.0, and 200 gives 0.5 and -0.3.
      const double half = (static_cast<double>(wide[2 * i]) - wide[2 * i + 1]) / 2 * separation / 100;
      ASSERT_NEAR(left, mean + half, 1e-6) << separation << " frame " << i;
      ASSERT_NEAR(right, mean - half, 1e-6) << separation << " frame " << i;
    }
  }
}

TEST(Settings, GainScalesTheFloatAndTheSixteenBitFrames) {
  const std::vector<uint8_t> bytes = PannedSong();
  constexpr size_t kFrames = 20000;
  SongHandle plain(bytes);
  const std::vector<float> reference = RenderFloat(plain.song, kFrames);
  for (const int32_t millibel : {-600, -6000, 1200}) {
    // A millibel is a hundredth of a decibel, and amplitude goes by 10^(dB/20), hence the 2000:
    // -600 gives about 0.501, -6000 gives 0.001 and 1200 about 3.98.
    const double factor = std::pow(10.0, millibel / 2000.0);
    SongHandle floats(bytes);
    // The 16-bit frames need a song of their own, because the float render would already have
    // moved a shared one past them.
    SongHandle shorts(bytes);
    ASSERT_EQ(xmloop_set_param(floats.song, XMLOOP_PARAM_GAIN_MILLIBEL, millibel), 1);
    ASSERT_EQ(xmloop_set_param(shorts.song, XMLOOP_PARAM_GAIN_MILLIBEL, millibel), 1);
    const std::vector<float> out = RenderFloat(floats.song, kFrames);
    std::vector<int16_t> sixteen(kFrames * 2);
    ASSERT_EQ(xmloop_render(shorts.song, sixteen.data(), kFrames), kFrames);
    for (size_t i = 0; i < out.size(); ++i) {
      const double expected = reference[i] * factor;
      // The tolerance is relative, about the precision of a float, so a silent sample must stay
      // exactly 0. Floats are not clamped: 0.5 at 1200 millibel is expected near 1.99, while the
      // 16-bit sample stops at 32767.
      ASSERT_NEAR(out[i], expected, std::fabs(expected) * 3e-7) << millibel << " sample " << i;
      // The 16-bit frames are converted after the gain, clamped at full scale.
      const double scaled = std::fmin(std::fmax(expected * 32768, -32768), 32767);
      // Half a step allows for rounding to the nearest integer; the small relative part covers the
      // float error carried into the scaled value.
      ASSERT_LE(std::fabs(sixteen[i] - scaled), 0.5 + std::fabs(scaled) * 1e-6) << millibel << " sample " << i;
    }
  }
}

// Every interpolation is heard, each in its own frames; linear is the default.
TEST(Settings, EachInterpolationGivesItsOwnFrames) {
  const std::vector<uint8_t> bytes = PannedSong();
  SongHandle plain(bytes);
  const std::vector<float> reference = RenderFloat(plain.song, 3 * kBlock);
  std::vector<std::vector<float>> kinds;
  for (const int32_t kind : {XMLOOP_INTERPOLATION_NONE, XMLOOP_INTERPOLATION_LINEAR, XMLOOP_INTERPOLATION_CUBIC,
                             XMLOOP_INTERPOLATION_SINC}) {
    SongHandle handle(bytes);
    ASSERT_EQ(xmloop_set_param(handle.song, XMLOOP_PARAM_INTERPOLATION, kind), 1);
    kinds.push_back(RenderFloat(handle.song, 3 * kBlock));
  }
  // The constant serves as an index, so the list above must keep LINEAR at the position its value
  // names.
  EXPECT_TRUE(kinds[XMLOOP_INTERPOLATION_LINEAR] == reference);
  for (size_t a = 0; a < kinds.size(); ++a) {
    // Each pair is compared once. One differing sample is enough to tell two kinds apart.
    for (size_t b = a + 1; b < kinds.size(); ++b) EXPECT_FALSE(kinds[a] == kinds[b]) << a << " and " << b;
  }
}

// Separation and gain act on the frames as they are given: from the next
// frame. The rate and the interpolation reach the mixer with the next block:
// the frames already mixed keep the kind they were mixed with.
TEST(Settings, StageFromTheNextFrameInterpolationFromTheNextBlock) {
  const std::vector<uint8_t> bytes = PannedSong();
  SongHandle plain(bytes);
  const std::vector<float> reference = RenderFloat(plain.song, 3 * kBlock);
  SongHandle staged(bytes);
  // Both settings are made before the first frame, so this render shows how every frame looks with
  // them in force.
  xmloop_set_param(staged.song, XMLOOP_PARAM_GAIN_MILLIBEL, -600);
  xmloop_set_param(staged.song, XMLOOP_PARAM_STEREO_SEPARATION, 0);
  const std::vector<float> stagedReference = RenderFloat(staged.song, 3 * kBlock);
  // Changes before any frame, just inside the first block, further inside it, and exactly at its
  // end.
  for (const size_t first : {size_t{0}, size_t{1}, size_t{300}, kBlock}) {
    SongHandle stage(bytes);
    const std::vector<float> before = RenderFloat(stage.song, first);
    ASSERT_EQ(xmloop_set_param(stage.song, XMLOOP_PARAM_GAIN_MILLIBEL, -600), 1);
    ASSERT_EQ(xmloop_set_param(stage.song, XMLOOP_PARAM_STEREO_SEPARATION, 0), 1);
    const std::vector<float> after = RenderFloat(stage.song, 3 * kBlock - first);
    // The offset is doubled because each frame holds two samples. With first at 1 or 300 the rest
    // of the first block must already have the new gain and separation, though it was mixed before
    // they were set.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), stagedReference.begin() + 2 * first)) << "after " << first;

    SongHandle kind(bytes);
    RenderFloat(kind.song, first);
    ASSERT_EQ(xmloop_set_param(kind.song, XMLOOP_PARAM_INTERPOLATION, XMLOOP_INTERPOLATION_SINC), 1);
    const std::vector<float> rest = RenderFloat(kind.song, 3 * kBlock - first);
    // Rounds first up to a block boundary: 0 stays 0, 1 and 300 become 884, and 884 stays 884
    // because the next block is not mixed yet.
    const size_t changeFrom = (first + kBlock - 1) / kBlock * kBlock;
    const auto mixedBefore = reference.begin() + 2 * first;
    // After 300 frames the next 584 must still be the linear ones. With first at 0 or 884 this
    // span is empty and the check holds by itself.
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 2 * (changeFrom - first), mixedBefore)) << "after " << first;
    // From the boundary on, the frames must differ somewhere from the linear ones, though not in
    // every sample.
    EXPECT_FALSE(std::equal(rest.begin() + 2 * (changeFrom - first), rest.end(), reference.begin() + 2 * changeFrom))
        << "after " << first;
  }
}

// Setting a value back to its default gives the default frames again, and
// with other settings the frames are the same however the caller's chunks
// fall.
TEST(Settings, DefaultsAgainGiveTheDefaultFrames) {
  const std::vector<uint8_t> bytes = PannedSong();
  SongHandle plain(bytes);
  const std::vector<float> reference = RenderFloat(plain.song, 4 * kBlock);
  SongHandle handle(bytes);
  for (const int param : kParams) {
    const int32_t value = Param(handle.song, param);
    // The rate goes by way of 48000 because 0 lies outside its range; the other three accept 0.
    ASSERT_EQ(xmloop_set_param(handle.song, param, param == XMLOOP_PARAM_SAMPLE_RATE ? 48000 : 0), 1);
    ASSERT_EQ(xmloop_set_param(handle.song, param, value), 1);
  }
  // All changes were made and undone before the first frame, so nothing of them may remain in the
  // mixer or the output.
  EXPECT_TRUE(RenderFloat(handle.song, 4 * kBlock) == reference);

  SongHandle whole(bytes);
  SongHandle pieces(bytes);
  // The list holds the bare pointers; the two handles still own the songs and close them.
  for (xmloop_song* song : {whole.song, pieces.song}) {
    xmloop_set_param(song, XMLOOP_PARAM_SAMPLE_RATE, 22050);
    xmloop_set_param(song, XMLOOP_PARAM_STEREO_SEPARATION, 50);
    xmloop_set_param(song, XMLOOP_PARAM_GAIN_MILLIBEL, 300);
  }
  std::vector<int16_t> all(10003 * 2);
  ASSERT_EQ(xmloop_render(whole.song, all.data(), 10003), 10003u);
  std::vector<int16_t> cut(10003 * 2);
  // 10003 is 7 * 1429, so each call must return a full 7 frames and the pieces fill the buffer
  // exactly. A tick of 875 is 437.5 frames at 22,050 Hz, so calls also straddle tick edges, and
  // any state lost between calls would show.
  for (size_t done = 0; done < 10003; done += 7) ASSERT_EQ(xmloop_render(pieces.song, cut.data() + 2 * done, 7), 7u);
  EXPECT_TRUE(all == cut);
}

}  // namespace

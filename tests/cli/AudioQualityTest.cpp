// What the written files sound like: each lossy format (Ogg Vorbis, Opus,
// MP3) of a real song decodes to the WAV's level with its error well below
// the music; 24-bit WAV and FLAC decode to the float mix within one 24-bit
// step; a format named for standard output is that format there.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/support/Corpus.h"
#include "xmloop/xmloop.h"

namespace xmloop::engine::test {
namespace {

// Every sample of a file libsndfile reads, as floats (1.0 the full scale).
struct Decoded {
  int format = 0;
  int rate = 0;
  std::vector<float> samples;  // stereo, interleaved
};
Decoded Decode(const std::string& path) {
  Decoded decoded;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return decoded;
  decoded.format = info.format;
  decoded.rate = info.samplerate;
  decoded.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  decoded.samples.resize(static_cast<size_t>(sf_readf_float(file, decoded.samples.data(), info.frames)) * 2);
  sf_close(file);
  return decoded;
}

double Power(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

class AudioQuality : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> songs = CorpusSongs();
    if (songs.empty()) GTEST_SKIP() << "no corpus in ../shared/corpus";
    song_ = songs.front();
  }
  std::string Render(const std::string& name, std::vector<std::string> more = {}) {
    const std::string out = folder_.Path(name);
    std::vector<std::string> args{"render", song_, "-o", out, "--seconds", "8"};
    args.insert(args.end(), more.begin(), more.end());
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.errors;
    return out;
  }

  TempFolder folder_;
  std::string song_;
};

// The decoded file against the WAV of the same render, from 0.5 s on (past
// any codec's start-up): loudness within 0.5 dB, and the error, the
// difference of the two frame by frame, that many dB below the music. A
// broken encoder (noise, a shifted or garbled stream) comes out near 0 dB
// or above; the 16-bit path of libsndfile's MP3 encoder gave -3.8 dB.
TEST_F(AudioQuality, LossyFormatsDecodeToTheWavsLevelWithTheirErrorFarBelowTheMusic) {
  const struct {
    const char* name;
    int format;
    int rate;
    double snr;  // dB, at least
  } cases[] = {
      // At their default qualities on the first corpus song: Vorbis 23 dB,
      // MP3 32 dB, Opus 10 dB (a codec that keeps the sound, not the wave,
      // far above the music's own level of error when broken: 0 dB or more).
      {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 18},
      {"out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 20},
      {"out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 6},
  };
  for (const auto& c : cases) {
    const std::string rate = std::to_string(c.rate);
    const Decoded wav = Decode(Render("reference-" + rate + ".wav", {"--samplerate", rate}));
    const Decoded lossy = Decode(Render(c.name));
    ASSERT_EQ(lossy.format, c.format) << c.name;
    ASSERT_EQ(lossy.rate, c.rate) << c.name;
    ASSERT_EQ(lossy.samples.size(), wav.samples.size()) << c.name;
    const size_t from = static_cast<size_t>(c.rate);  // 0.5 s of stereo samples
    const size_t to = wav.samples.size();
    const double music = Power(wav.samples, from, to);
    ASSERT_GT(music, 1e-3 * static_cast<double>(to - from) * 1e-3) << song_ << " is too quiet to judge by";
    std::vector<float> error(to);
    for (size_t i = from; i < to; ++i) error[i] = lossy.samples[i] - wav.samples[i];
    const double loudness = 10 * std::log10(Power(lossy.samples, from, to) / music);
    const double snr = 10 * std::log10(music / Power(error, from, to));
    EXPECT_LT(std::fabs(loudness), 0.5) << c.name;
    EXPECT_GE(snr, c.snr) << c.name << " loudness " << loudness;
    RecordProperty(std::string(c.name) + " snr", std::to_string(snr));
  }
}

// Two renders of one song give the same MP3, byte for byte.
TEST_F(AudioQuality, AnMp3IsTheSameOnEveryRender) {
  const std::string first = ReadText(Render("a.mp3"));
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(first == ReadText(Render("b.mp3")));
}

// 24 bits hold the float mix to within one 24-bit step (half of one, as the
// samples are rounded to nearest), far finer than the 16-bit frames.
TEST_F(AudioQuality, TwentyFourBitFilesHoldTheFloatMix) {
  const Decoded floating = Decode(Render("float.wav", {"--float"}));
  ASSERT_FALSE(floating.samples.empty());
  for (const char* name : {"out24.wav", "out24.flac"}) {
    const Decoded decoded = Decode(Render(name, {"--bits", "24"}));
    EXPECT_EQ(decoded.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24) << name;
    ASSERT_EQ(decoded.samples.size(), floating.samples.size()) << name;
    double largest = 0;
    for (size_t i = 0; i < floating.samples.size(); ++i) {
      const double clamped = std::clamp(static_cast<double>(floating.samples[i]), -1.0, 8388607.0 / 8388608.0);
      largest = std::max(largest, std::fabs(decoded.samples[i] - clamped));
    }
    EXPECT_LE(largest, 0.5 / 8388608.0 + 1e-12) << name;
  }
  // Formats without 24-bit samples refuse them before rendering, as a
  // mistake on the command line, as --float does.
  const CliResult ogg = RunCli({"render", song_, "-o", folder_.Path("out.ogg"), "--bits", "24"});
  EXPECT_EQ(ogg.exitCode, 2);
  EXPECT_EQ(ogg.ErrorLines().at(0), "xmloop-cli: -o " + folder_.Path("out.ogg") + ": --bits 24 writes a .wav or .flac file, not ogg");
}

// -o - with --format writes that format to standard output, the same bytes
// as the file (WAV) or the same frames (FLAC); without it, raw frames.
TEST_F(AudioQuality, StandardOutputTakesTheFormatNamed) {
  for (const char* format : {"wav", "flac"}) {
    const std::string file = Render(std::string("out.") + format);
    const CliResult piped = RunCli({"render", song_, "-o", "-", "--format", format, "--seconds", "8"});
    ASSERT_EQ(piped.exitCode, 0) << piped.errors;
    const std::string copy = folder_.Write(std::string("piped.") + format, piped.out);
    if (std::string(format) == "wav") {
      EXPECT_TRUE(piped.out == ReadText(file));
    }
    const Decoded a = Decode(file);
    const Decoded b = Decode(copy);
    EXPECT_EQ(a.format, b.format) << format;
    EXPECT_TRUE(a.samples == b.samples) << format;
  }
}

}  // namespace
}  // namespace xmloop::engine::test

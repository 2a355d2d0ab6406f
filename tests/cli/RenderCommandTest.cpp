// xmloop-cli render, run as a program: lengths, formats and contents of what
// it writes, the channel lists, and the files it must leave alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "module/Module.h"
#include "player/OfflineRenderer.h"
#include "player/Render.h"
#include "replay/Engine.h"
#include "tests/support/Corpus.h"
#include "tools/xmwriter/XmWriter.h"

extern char** environ;

namespace xmloop {
namespace {

namespace fs = std::filesystem;

const std::string kCli = XMLOOP_BINARY_DIR "/cli/xmloop-cli";

// 16 rows at speed 6 and 125 BPM: one pass is 16 x 6 x 882 frames.
constexpr uint64_t kPassFrames = 16 * 6 * 882;

// Four channels, each with its own looped wave and notes, so that every
// channel's part of the mix can be told apart.
std::vector<uint8_t> FourChannelSong() {
  xmwriter::SongDesc song;
  song.channels = 4;
  song.orders = {0};
  xmwriter::PatternDesc pattern;
  pattern.rows = 16;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 16; row += 4) {
      xmwriter::Cell& cell = pattern.At(row + c, c, song.channels);
      cell.note = static_cast<uint8_t>(37 + 5 * c + row);
      cell.instrument = static_cast<uint8_t>(c + 1);
    }
  }
  song.patterns.push_back(pattern);
  for (int c = 0; c < 4; ++c) {
    xmwriter::SampleDesc sample;
    const int period = 16 + 8 * c;
    for (int i = 0; i < 64; ++i) sample.data.push_back(static_cast<int16_t>((i % period) * 1500 - 9000 + c * 100));
    sample.loop = xmwriter::Loop::Forward;
    sample.loopStart = 0;
    sample.loopLength = 64;
    sample.panning = static_cast<uint8_t>(40 + 50 * c);
    xmwriter::InstrumentDesc instrument;
    instrument.samples.push_back(sample);
    song.instruments.push_back(instrument);
  }
  return xmwriter::WriteXm(song);
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("xmloop-render-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    song_ = (dir_ / "song.xm").string();
    const std::vector<uint8_t> bytes = FourChannelSong();
    std::ofstream(song_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Run {
    int exitCode = -1;  // -1: ended by a signal
    std::string out;    // standard output
    std::string errors;
  };

  // Runs xmloop-cli render with the arguments; `interrupt` sends SIGINT once
  // a file beginning with `.name` appears in the folder (the temporary file).
  Run Render(std::vector<std::string> args, const std::string& interruptOnTemporaryOf = "") {
    const std::string outPath = (dir_ / "stdout").string();
    const std::string errPath = (dir_ / "stderr").string();
    std::vector<std::string> argv{kCli, "render"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Run run;
    const int spawned = posix_spawn(&pid, kCli.c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << kCli;
      return run;
    }
    if (!interruptOnTemporaryOf.empty()) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!HasTemporaryOf(interruptOnTemporaryOf) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_TRUE(HasTemporaryOf(interruptOnTemporaryOf)) << "no temporary file appeared";
      kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(outPath);
    run.errors = ReadAll(errPath);
    return run;
  }

  bool HasTemporaryOf(const std::string& name) const {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind("." + name + ".", 0) == 0) return true;
    }
    return false;
  }

  // Files in the folder other than the song and the captured streams.
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "song.xm" && name != "stdout" && name != "stderr") names.push_back(name);
    }
    return names;
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string song_;
};

struct Audio {
  int format = 0;
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;  // interleaved
  uint64_t frames() const { return samples.size() / 2; }
};

Audio ReadAudio(const std::string& path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return audio;
  audio.format = info.format;
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.samples.resize(static_cast<size_t>(info.frames) * info.channels);
  audio.samples.resize(static_cast<size_t>(sf_readf_short(file, audio.samples.data(), info.frames)) * info.channels);
  sf_close(file);
  return audio;
}

// The offline renderer's first frames of the song, heard through the mask.
std::vector<int16_t> Expected(const std::string& song, uint64_t frames, uint64_t voiceMask = ~uint64_t{0}) {
  OfflineRenderer renderer;
  LoadError error{};
  std::vector<int16_t> samples;
  if (!renderer.LoadFile(song.c_str(), &error)) return samples;
  renderer.engine().voiceMask = voiceMask;
  while (samples.size() < frames * 2) {
    const int16_t* block = renderer.RenderNext();
    samples.insert(samples.end(), block, block + kBlockFrames * 2);
  }
  samples.resize(frames * 2);
  return samples;
}

// The voices of the given channels (from 0).
uint64_t VoicesOf(std::initializer_list<int> channels) {
  uint64_t mask = 0;
  for (int c : channels) mask |= (uint64_t{1} << c) | (uint64_t{1} << (c + 32));
  return mask;
}

TEST_F(RenderCommand, WritesWavAndFlacOfTheRequestedLength) {
  struct Case {
    std::vector<std::string> length;
    uint64_t frames;
  };
  const Case cases[] = {
      {{}, kPassFrames},  // one pass of the song
      {{"--seconds", "1.5"}, 66150},
      {{"--seconds", "0.00002"}, 1},  // 0.882 frames: one
      {{"--loops", "3"}, 3 * kPassFrames},
      {{"--seconds", "10", "--loops", "1"}, kPassFrames},  // whichever comes first
      {{"--seconds", "1", "--loops", "2"}, 44100},
  };
  const std::vector<int16_t> reference = Expected(song_, 3 * kPassFrames);
  for (const char* extension : {".wav", ".flac"}) {
    for (const Case& c : cases) {
      const std::string out = Path(std::string("out") + extension);
      std::vector<std::string> args{song_, "-o", out};
      args.insert(args.end(), c.length.begin(), c.length.end());
      const Run run = Render(args);
      const std::string what = std::string(extension) + " " + (c.length.empty() ? "" : c.length[0]) + " " +
                               (c.length.size() > 1 ? c.length[1] : "");
      ASSERT_EQ(run.exitCode, 0) << what << ": " << run.errors;
      EXPECT_EQ(run.errors, "") << what;
      const Audio audio = ReadAudio(out);
      EXPECT_EQ(audio.format, (extension == std::string(".wav") ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16)
          << what;
      EXPECT_EQ(audio.channels, 2) << what;
      EXPECT_EQ(audio.rate, 44100) << what;
      ASSERT_EQ(audio.frames(), c.frames) << what;
      EXPECT_TRUE(std::equal(audio.samples.begin(), audio.samples.end(), reference.begin()))
          << what << ": not the offline renderer's frames";
      EXPECT_EQ(OtherFiles(), std::vector<std::string>{"out" + std::string(extension)}) << what;
      fs::remove(out);
    }
  }
}

TEST_F(RenderCommand, RawOutputIsLittleEndianStereoOnStdout) {
  const Run run = Render({song_, "-o", "-", "--seconds", "0.5"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_EQ(run.out.size(), 22050u * 4);
  const std::vector<int16_t> expected = Expected(song_, 22050);
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint16_t value = static_cast<uint16_t>(static_cast<uint8_t>(run.out[2 * i]) |
                                                 static_cast<uint8_t>(run.out[2 * i + 1]) << 8);
    ASSERT_EQ(static_cast<int16_t>(value), expected[i]) << "sample " << i;
  }
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{});
}

TEST_F(RenderCommand, MuteAndSoloOnlyKeepVoicesOutOfTheMix) {
  struct Case {
    std::vector<std::string> args;
    uint64_t voices;
  };
  const Case cases[] = {
      {{"--solo", "2"}, VoicesOf({1})},
      {{"--mute", "1,3-4"}, VoicesOf({1})},
      {{"--solo", "1-3", "--mute", "2"}, VoicesOf({0, 2})},  // solo, then mute within it
      {{"--mute", " 4 , 1 "}, VoicesOf({1, 2})},
      {{"--solo", "1-4"}, ~uint64_t{0}},
  };
  const std::vector<int16_t> full = Expected(song_, kPassFrames);
  for (const Case& c : cases) {
    std::vector<std::string> args{song_, "-o", Path("out.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Run run = Render(args);
    ASSERT_EQ(run.exitCode, 0) << c.args[1] << ": " << run.errors;
    const Audio audio = ReadAudio(Path("out.wav"));
    const std::vector<int16_t> expected = Expected(song_, kPassFrames, c.voices);
    ASSERT_EQ(audio.frames(), kPassFrames) << c.args[1];
    EXPECT_TRUE(audio.samples == expected) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(audio.samples == full, c.voices == ~uint64_t{0}) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(RenderCommand, BadChannelListsAndLengthsAreRefusedInOneLine) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* reason;
  };
  const Case cases[] = {
      {{"--mute", "3,,4"}, 2, "--mute 3,,4: \"\" is not a channel or a range of channels (e.g. 3,5-7)"},
      {{"--solo", "0"}, 2, "--solo 0: channels are counted from 1"},
      {{"--solo", "3-1"}, 2, "--solo 3-1: the range 3-1 runs backward"},
      {{"--solo", "two"}, 2, "--solo two: \"two\" is not a channel or a range of channels (e.g. 3,5-7)"},
      {{"--mute", "2-"}, 2, "--mute 2-: \"2-\" is not a channel or a range of channels (e.g. 3,5-7)"},
      {{"--mute", "5"}, 1, "--mute 5: channel 5 is beyond the song's 4 channels"},
      {{"--seconds", "0.00001"}, 2, "--seconds is shorter than one frame (1/44100 s)"},
      {{"--solo", "1,3-33"}, 1, "--solo 1,3-33: channel 33 is beyond the song's 4 channels"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{song_, "-o", Path("out.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Run run = Render(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1];
    EXPECT_EQ(run.errors, "xmloop-cli: " + song_ + ": " + c.reason + "\n");
    EXPECT_EQ(OtherFiles(), std::vector<std::string>{}) << c.args[1];
  }
}

TEST_F(RenderCommand, FailuresLeaveNoFileAndTheTargetUntouched) {
  const std::string target = Path("out.wav");
  std::ofstream(target) << "an earlier render";
  const std::string notASong = Path("notes.txt");
  std::ofstream(notASong) << "not a module";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string named;  // the file the error line names
  };
  const Case cases[] = {
      {"not a song", {notASong, "-o", target}, notASong},
      {"missing song", {Path("missing.xm"), "-o", target}, Path("missing.xm")},
      {"unknown output type", {song_, "-o", Path("out.mp3")}, Path("out.mp3")},
      {"output folder missing", {song_, "-o", Path("no/such/dir/out.wav")}, Path("no/such/dir/out.wav")},
      {"output is a folder", {song_, "-o", Path("folder.wav"), "--seconds", "0.1"}, Path("folder.wav")},
  };
  fs::create_directory(Path("folder.wav"));
  for (const Case& c : cases) {
    const Run run = Render(c.args);
    EXPECT_NE(run.exitCode, 0) << c.what;
    EXPECT_EQ(run.errors.rfind("xmloop-cli: " + c.named + ": ", 0), 0u) << c.what << ": " << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.what << ": " << run.errors;
    EXPECT_EQ(ReadAll(target), "an earlier render") << c.what;
    std::vector<std::string> files = OtherFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"folder.wav", "notes.txt", "out.wav"})) << c.what;
  }
}

TEST_F(RenderCommand, AnInterruptedRenderRemovesItsFileAndKeepsTheTarget) {
  const std::string target = Path("out.flac");
  std::ofstream(target) << "an earlier render";
  const Run run = Render({song_, "-o", target, "--seconds", "20000"}, "out.flac");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "xmloop-cli: " + target + ": interrupted: nothing written\n");
  EXPECT_EQ(ReadAll(target), "an earlier render");
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{"out.flac"});
}

TEST_F(RenderCommand, EverySongOfTheCorpusRendersOnePassAndAFlacExcerpt) {
  XMLOOP_REQUIRE_CORPUS();
  for (const std::string& song : test::CorpusSongs()) {
    // The length of one pass, measured on a module of its own.
    OfflineRenderer measurer;
    LoadError error{};
    ASSERT_TRUE(measurer.LoadFile(song.c_str(), &error)) << song << ": " << error.reason;
    const uint64_t pass = MeasureSongFrames(*measurer.engine().module, uint64_t{2} * 3600 * 44100);

    const Run wav = Render({song, "-o", Path("pass.wav")});
    ASSERT_EQ(wav.exitCode, 0) << song << ": " << wav.errors;
    const Audio onePass = ReadAudio(Path("pass.wav"));
    EXPECT_EQ(onePass.frames(), pass) << song;
    EXPECT_EQ(onePass.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << song;

    const Run flac = Render({song, "-o", Path("part.flac"), "--seconds", "5"});
    ASSERT_EQ(flac.exitCode, 0) << song << ": " << flac.errors;
    const Audio excerpt = ReadAudio(Path("part.flac"));
    ASSERT_EQ(excerpt.frames(), 5 * 44100u) << song;
    EXPECT_EQ(excerpt.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << song;
    const size_t common = std::min(excerpt.samples.size(), onePass.samples.size());
    EXPECT_TRUE(std::equal(excerpt.samples.begin(), excerpt.samples.begin() + common, onePass.samples.begin())) << song;
  }
}

}  // namespace
}  // namespace xmloop

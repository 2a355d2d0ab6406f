// xmloop-cli info and render on damaged songs: a file the loader refuses
// gets exactly one line with its reason and exit code 1; every other file,
// however damaged, is described and renders to a complete WAV file. Nothing
// may crash, hang or write a file for a refused song.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tools/xmwriter/XmWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace xmwriter;

// Two patterns and two instruments, one of them with two samples: every part
// a damage below can hit exists once or twice.
std::vector<uint8_t> Song(Layout* layout) {
  // WriteXm fills `layout` with the offsets of the parts it wrote, which the damages use to find
  // their targets. The sizes here decide the byte counts in kDamages' warnings, so a change to
  // rows, cells, sample lengths or widths must be carried over there.
  SongDesc song;
  song.channels = 4;
  song.orders = {0, 1, 0};
  for (int p = 0; p < 2; ++p) {
    PatternDesc pattern;
    pattern.rows = 16;
    for (int row = 0; row < 16; row += 2) {
      // Even rows step through channels 0 to 3 twice and alternate instruments 1 and 2, so both
      // instruments are played in both patterns.
      Cell& cell = pattern.At(row, row / 2 % 4, song.channels);
      cell.note = static_cast<uint8_t>(40 + row + p);
      cell.instrument = static_cast<uint8_t>(1 + row / 2 % 2);
      cell.volume = 0x38;
      cell.effect = static_cast<uint8_t>(row % 6);
      cell.param = 0x21;
    }
    song.patterns.push_back(pattern);
  }
  for (int i = 0; i < 2; ++i) {
    InstrumentDesc instrument;
    SampleDesc sample;
    sample.bits = i == 0 ? 16 : 8;
    // The 8-bit wave uses a factor of 10 to stay between -100 and 90; the 16-bit one runs from
    // -20000 to 18000. Each instrument holds 400 bytes of sample data: 200 frames of two bytes, or
    // two samples of 200 bytes.
    for (int f = 0; f < 200; ++f) sample.data.push_back(static_cast<int16_t>((f % 20 - 10) * (i == 0 ? 2000 : 10)));
    sample.loop = i == 0 ? Loop::Forward : Loop::PingPong;
    sample.loopStart = 20;
    sample.loopLength = 100;
    instrument.samples.push_back(sample);
    if (i == 1) instrument.samples.push_back(sample);
    instrument.volumeEnvelope.points = {{0, 64}, {10, 20}, {20, 40}};
    instrument.volumeEnvelope.sustain = 1;
    instrument.volumeEnvelope.loopStart = 1;
    instrument.volumeEnvelope.loopEnd = 2;
    // Bits 1, 2 and 4 turn on the envelope, its sustain and its loop, so damaged sustain and loop
    // points belong to features that are in use.
    instrument.volumeEnvelope.flags = 7;
    song.instruments.push_back(instrument);
  }
  return WriteXm(song, layout);
}

// One way to spoil the song. `apply` edits a copy of the bytes, with the offsets of the undamaged
// song; `refused` says which half of the test's checks applies. Where `warning` is null on an
// accepted file, the exact text of a warning is not checked.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&, const Layout&)> apply;
  bool refused;
  // What the warning of a file cut short says after "the file ends ".
  const char* warning = nullptr;
};

// The byte counts follow from Song. A cut 33 bytes into instrument 2's data loses 400 - 33 = 367.
// A cut 10 bytes into its second 40-byte sample header loses 30 + 400 = 430. "At least" stands
// where missing headers hide the real sizes, and a wholly missing instrument counts as 29 bytes: a
// cut before instrument 1's data gives 400 + 29 = 429. A cut at pattern 1 counts 9 bytes for the
// pattern's header and 2 * 29 for the instruments, 67.
const Damage kDamages[] = {
    {"empty file", [](auto& f, auto&) { f.clear(); }, true},
    {"three bytes", [](auto& f, auto&) { f.resize(3); }, true},
    {"other identification", [](auto& f, auto&) { f[3] = 'X'; }, true},
    {"33 channels", [](auto& f, auto&) { Put16(f, kChannelsOffset, 33); }, true},
    {"65535 channels", [](auto& f, auto&) { Put16(f, kChannelsOffset, 0xFFFF); }, true},
    {"17 samples",
     [](auto& f, const Layout& l) { Put16(f, l.instruments[1] + kInstrumentSampleCountOffset, 17); }, true},
    {"65535 samples",
     [](auto& f, const Layout& l) { Put16(f, l.instruments[0] + kInstrumentSampleCountOffset, 0xFFFF); }, true},
    {"only the identification", [](auto& f, auto&) { f.resize(4); }, true},
    {"cut in the header", [](auto& f, auto&) { f.resize(100); }, true},
    {"cut between patterns", [](auto& f, const Layout& l) { f.resize(l.patterns[1]); }, false,
     "at least 67 bytes early: pattern 1 and every instrument are missing"},
    {"cut between instruments", [](auto& f, const Layout& l) { f.resize(l.instruments[1]); }, false,
     "at least 29 bytes early: instrument 2 and its samples are missing"},
    {"cut before the sample data", [](auto& f, const Layout& l) { f.resize(l.sampleData[0][0]); }, false,
     "at least 429 bytes early: instrument 1's samples and instrument 2 with its samples are missing"},
    {"cut in a pattern", [](auto& f, const Layout& l) { f.resize(l.patterns[1] + 20); }, false,
     "at least 143 bytes early: pattern 1 is cut; every instrument is missing"},
    {"cut in an instrument", [](auto& f, const Layout& l) { f.resize(l.instruments[1] + 50); }, false,
     "at least 293 bytes early: instrument 2's header is cut"},
    {"cut in a sample header", [](auto& f, const Layout& l) { f.resize(l.sampleHeaders[1][1] + 10); }, false,
     "430 bytes early: instrument 2's header is cut"},
    {"cut in sample data", [](auto& f, const Layout& l) { f.resize(l.sampleData[1][0] + 33); }, false,
     "367 bytes early: instrument 2's samples are cut"},
    {"0 channels", [](auto& f, auto&) { Put16(f, kChannelsOffset, 0); }, false},
    {"song length 0", [](auto& f, auto&) { Put16(f, kSongLengthOffset, 0); }, false},
    {"song length 65535", [](auto& f, auto&) { Put16(f, kSongLengthOffset, 0xFFFF); }, false},
    {"restart past the end", [](auto& f, auto&) { Put16(f, kRestartOffset, 300); }, false},
    {"order names pattern 255", [](auto& f, auto&) { f[kOrderTableOffset + 1] = 255; }, false},
    {"pattern count 65535", [](auto& f, auto&) { Put16(f, kPatternCountOffset, 0xFFFF); }, false},
    {"instrument count 65535", [](auto& f, auto&) { Put16(f, kInstrumentCountOffset, 0xFFFF); }, false},
    {"header size 0", [](auto& f, auto&) { Put32(f, kHeaderSizeOffset, 0); }, false},
    {"header size huge", [](auto& f, auto&) { Put32(f, kHeaderSizeOffset, 0xFFFFFFFFu); }, true},
    {"speed and tempo 0", [](auto& f, auto&) { Put16(f, kSpeedOffset, 0), Put16(f, kBpmOffset, 0); }, false},
    {"speed and tempo 65535",
     [](auto& f, auto&) { Put16(f, kSpeedOffset, 0xFFFF), Put16(f, kBpmOffset, 0xFFFF); }, false},
    {"pattern of 0 rows", [](auto& f, const Layout& l) { Put16(f, l.patterns[0] + kPatternRowsOffset, 0); }, false},
    {"pattern of 65535 rows",
     [](auto& f, const Layout& l) { Put16(f, l.patterns[1] + kPatternRowsOffset, 0xFFFF); }, false},
    {"packed size too small",
     [](auto& f, const Layout& l) { Put16(f, l.patterns[0] + kPatternPackedSizeOffset, 7); }, false},
    {"packed size too large",
     [](auto& f, const Layout& l) { Put16(f, l.patterns[0] + kPatternPackedSizeOffset, 0xFFFF); }, false},
    {"instrument header size 0",
     [](auto& f, const Layout& l) { Put32(f, l.instruments[0] + kInstrumentHeaderSizeOffset, 0); }, false},
    {"instrument header size huge",
     [](auto& f, const Layout& l) { Put32(f, l.instruments[1] + kInstrumentHeaderSizeOffset, 0xFFFFFFF0u); }, false},
    {"sample length huge",
     [](auto& f, const Layout& l) { Put32(f, l.sampleHeaders[0][0] + kSampleLengthOffset, 0xFFFFFFFFu); }, false},
    {"loop past the end",
     [](auto& f, const Layout& l) { Put32(f, l.sampleHeaders[1][0] + kSampleLoopLengthOffset, 0x7FFFFFFFu); }, false},
    {"loop start past the end",
     [](auto& f, const Layout& l) { Put32(f, l.sampleHeaders[0][0] + kSampleLoopStartOffset, 100000); }, false},
    {"255 envelope points",
     [](auto& f, const Layout& l) { f[l.instruments[0] + kInstrumentVolumePointCountOffset] = 255; }, false},
    {"sustain and loop past the points",
     [](auto& f, const Layout& l) {
       // The envelope has points 0 to 2, so both indexes lie past them; 12 is also the first index
       // past the twelve points the format has room for.
       f[l.instruments[0] + kInstrumentVolumeSustainOffset] = 200;
       f[l.instruments[0] + kInstrumentVolumeLoopEndOffset] = 12;
     },
     false},
    {"note slots past the samples",
     [](auto& f, const Layout& l) { f[l.instruments[1] + kInstrumentNoteMapOffset + 40] = 200; }, false},
};

class DamagedFiles : public ::testing::Test {
 protected:
  // Runs xmloop-cli; one that runs longer than a minute counts as hung.
  static xmloop::engine::test::CliResult Cli(std::vector<std::string> args) {
    xmloop::engine::test::CliCall call;
    call.args = std::move(args);
    // The limit holds for each run, so info and render get a minute each, half of CliCall's
    // default.
    call.timeoutSeconds = 60;
    return xmloop::engine::test::RunCli(call);
  }

  xmloop::engine::test::TempFolder folder_;
  // Initialised from folder_, so it must stay declared after it: members are built in the order of
  // declaration.
  const fs::path dir_{folder_.dir()};
};

// Every damage goes through both commands in this one test. A failed EXPECT lets the loop go on to
// the next damage, while a failed ASSERT ends the test and leaves the remaining ones untried.
TEST_F(DamagedFiles, RefusedFilesGetOneReasonAndAcceptedOnesPlay) {
  Layout layout;
  const std::vector<uint8_t> song = Song(&layout);
  int index = 0;
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    // A fresh copy each time: damages must not pile up, and the offsets in `layout` fit only the
    // undamaged bytes.
    std::vector<uint8_t> bytes = song;
    damage.apply(bytes, layout);
    const std::string file = (dir_ / ("damaged-" + std::to_string(index++) + ".xm")).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string wav = (dir_ / "out.wav").string();
    // All damages share this output path. A WAV file left by an earlier one would fail the check
    // that a refused song writes nothing, or hide a render that wrote none.
    fs::remove(wav);

    const xmloop::engine::test::CliResult info = Cli({"info", file});
    const xmloop::engine::test::CliResult render = Cli({"render", file, "--seconds", "1", "-o", wav});
    if (damage.refused) {
      const std::string prefix = "xmloop-cli: " + file + ": ";
      for (const xmloop::engine::test::CliResult* run : {&info, &render}) {
        EXPECT_EQ(run->exitCode, 1);
        EXPECT_EQ(run->out, "");
        // Demands at least one character of reason between the prefix and the newline. It also
        // guards the newline check below: on an empty string, find gives npos and size() - 1 wraps
        // to the same value, so that check would pass.
        ASSERT_GT(run->errors.size(), prefix.size() + 1);
        EXPECT_EQ(run->errors.compare(0, prefix.size(), prefix), 0) << run->errors;
        EXPECT_EQ(run->errors.find('\n'), run->errors.size() - 1) << "not one line: " << run->errors;
      }
      EXPECT_EQ(info.errors, render.errors) << "both commands give the same reason";
      EXPECT_FALSE(fs::exists(wav));
      continue;
    }
    EXPECT_EQ(info.exitCode, 0) << info.errors;
    // A file cut short is said in one warning line; nothing else is said.
    const std::string warning = "xmloop-cli: " + file + ": warning: the file ends ";
    // Damages without a text in the table may still draw this warning, so only its beginning is
    // checked for them.
    if (!info.errors.empty()) {
      EXPECT_EQ(info.errors.rfind(warning, 0), 0u) << info.errors;
    }
    if (damage.warning != nullptr) {
      EXPECT_EQ(info.errors, warning + damage.warning + "; the missing part plays as silence\n");
    }
    EXPECT_LE(std::count(info.errors.begin(), info.errors.end(), '\n'), 1) << info.errors;
    EXPECT_EQ(info.errors, render.errors);
    EXPECT_NE(info.out.find("channels:"), std::string::npos) << info.out;
    EXPECT_EQ(render.exitCode, 0) << render.errors;
    SF_INFO format{};
    SNDFILE* audio = sf_open(wav.c_str(), SFM_READ, &format);
    ASSERT_NE(audio, nullptr) << "no readable WAV file";
    // One second at 44100 Hz: the file must have its full length even when the damage left little
    // or nothing to play.
    EXPECT_EQ(format.frames, 44100);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplerate, 44100);
    sf_close(audio);
  }
}

}  // namespace

// xmloop-cli info, run as the user runs it: one song or several, as text or
// JSON, with the instruments and samples, and output that cannot be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"
#include "tests/support/Corpus.h"
#include "tools/xmwriter/ModWriter.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop::engine::test {
namespace {

// Runs the info command as a child program on songs built in a temporary folder, and compares exit
// code, standard error and printed text, mostly byte for byte. Expected values come from the song
// descriptions, from literals such as this one, or from bytes read straight out of the corpus
// files. This literal starts after the "file" member and stops before the closing brace, so that
// tests can put a path before it and either end of an object after it. Its duration follows from
// speed 6 at 125 BPM: a tick is 2.5 / 125 = 0.02 s, a row 0.12 s, and 192 rows 23.04 s.
const std::string kDescribedJson =
    "\"title\":\"A \\\"q\\\" \\\\ \xC3\xA9\",\"tracker\":\"xmloop xmwriter\",\"format\":\"XM\",\"signature\":\"\",\"channels\":3,\"songLength\":3,"
    "\"restartPosition\":1,\"patterns\":2,\"patternCount\":3,\"instruments\":3,\"samples\":3,\"linear\":false,"
    "\"speed\":6,\"bpm\":125,\"durationSeconds\":23.04,\"missingBytes\":0,\"headerComplete\":true,"
    "\"missingAtLeast\":false,\"cutIn\":\"none\","
    "\"firstIncompletePattern\":null,\"firstIncompleteInstrument\":null,\"firstIncompleteSamples\":null,"
    "\"orders\":[0,0,2],\"patternRows\":[64,64,64],"
    "\"subsongs\":[{\"firstOrder\":0,\"orders\":3,\"durationSeconds\":23.04}]";  // three orders of 64 rows

TEST(InfoCommand, PrintsOneJsonObjectForOneSongAndAnArrayForSeveral) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", DescribedSong());
  const CliResult one = RunCli({"info", "--json", song});
  EXPECT_EQ(one.exitCode, 0) << one.errors;
  EXPECT_EQ(one.errors, "");
  // The path goes in unescaped, which holds only while the temporary folder's name has nothing
  // JSON must escape.
  EXPECT_EQ(one.out, "{\"file\":\"" + song + "\"," + kDescribedJson + "}\n");

  const std::string other = folder.Write("other.xm", FourChannelSong());
  const CliResult several = RunCli({"info", "--json", song, other});
  ASSERT_EQ(several.exitCode, 0) << several.errors;
  // rfind with position 0 can match only at the very start, so this is a "begins with" check. The
  // second song's members are left open after its path.
  EXPECT_EQ(several.out.rfind("[{\"file\":\"" + song + "\"," + kDescribedJson + "},{\"file\":\"" + other + "\",", 0), 0u)
      << several.out;
  EXPECT_EQ(several.out.substr(several.out.size() - 3), "}]\n");
}

TEST(InfoCommand, PrintsReadableTextABlockPerSong) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", DescribedSong());
  const CliResult run = RunCli({"info", song});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Values start at column 18, so the padding is part of what is compared. Order 2 names a pattern
  // beyond the two stored, hence "2 stored, 3 in all".
  for (const char* line : {"channels:         3\n", "song length:      3 orders\n", "patterns:         2 stored, 3 in all\n",
                           "frequency table:  Amiga\n", "tempo:            125 BPM\n", "duration:         0:23.040\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
  EXPECT_EQ(run.out.find("file:"), std::string::npos) << "one song needs no name";

  // Several songs: each block begins with its file; one that fails gives its
  // line and the others are described.
  const std::string missing = folder.Path("missing.xm");
  // The missing file stands between two good ones to show that the run goes on after a failure,
  // while the exit code still reports it.
  const CliResult several = RunCli({"info", song, missing, song});
  EXPECT_EQ(several.exitCode, 1);
  EXPECT_EQ(several.errors, "xmloop-cli: " + missing + ": No such file or directory\n");
  // The single-song output is reused as the body of each block. One blank line separates the two
  // blocks, and the failed song adds neither a block nor a second blank line.
  EXPECT_EQ(several.out, "file:             " + song + "\n" + run.out + "\nfile:             " + song + "\n" + run.out);
}

TEST(InfoCommand, SaysWhatFormatASongIsWhateverItsName) {
  TempFolder folder;
  xmwriter::ModDesc mod;
  mod.signature = "8CHN";
  mod.channels = 8;
  mod.patterns.resize(1);
  // Both extensions are deliberately wrong: a MOD named .xm and an XM named .mod, so only the
  // content can give the right answer.
  const std::string modNamedXm = folder.Write("a-mod.xm", xmwriter::WriteMod(mod));
  const std::string xmNamedMod = folder.Write("an-xm.mod", DescribedSong());
  const CliResult text = RunCli({"info", modNamedXm});
  EXPECT_EQ(text.exitCode, 0) << text.errors;
  EXPECT_NE(text.out.find("format:           ProTracker MOD (8CHN), 8 channels\n"), std::string::npos) << text.out;
  EXPECT_NE(RunCli({"info", xmNamedMod}).out.find("format:           XM, 3 channels\n"), std::string::npos);
  const nlohmann::json json = nlohmann::json::parse(RunCli({"info", "--json", modNamedXm}).out);
  EXPECT_EQ(json["format"], "MOD");
  EXPECT_EQ(json["signature"], "8CHN");
  // The description sets no instruments; a MOD with a signature has 31 sample slots in its header,
  // and each counts, even when empty.
  EXPECT_EQ(json["instruments"], 31);
}

TEST(InfoCommand, ListsInstrumentsAndSamplesAsTrackersShowThem) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", DescribedSong());
  const CliResult text = RunCli({"info", "--instruments", song});
  ASSERT_EQ(text.exitCode, 0) << text.errors;
  // Takes everything from the first instrument to the end, so extra text after the list fails too.
  // If the label is absent, substr throws and the test fails there.
  const std::string list = text.out.substr(text.out.find("instrument   1:"));
  // Instruments count from 1 and samples from 0. Text gives a loop as start and end, JSON as start
  // and length: 1,000-2,500 here is loopStart 1000 with loopLength 1500 below.
  EXPECT_EQ(list,
            "instrument   1:   Lead (2 samples)\n"
            "  sample  0:      plain: 100 frames, loop none, 8-bit, volume 40, panning 128, finetune -16, "
            "relative note 12\n"
            "  sample  1:      bounce: 3,000 frames, loop pingpong 1,000-2,500, 16-bit, volume 64, panning 128, "
            "finetune 0, relative note 0\n"
            "instrument   2:   empty (0 samples)\n"
            "instrument   3:   (no name) (1 sample)\n"
            "  sample  0:      (no name): 10 frames, loop none, 16-bit, volume 64, panning 200, finetune 0, "
            "relative note 0\n");

  const CliResult json = RunCli({"info", "--instruments", "--json", song});
  ASSERT_EQ(json.exitCode, 0) << json.errors;
  // The leading comma and the final brace and newline pin the list as the last member of the
  // object. An unlooped sample reports its whole length as loopLength, 100 for "plain".
  EXPECT_NE(json.out.find(
                ",\"instrumentList\":[{\"number\":1,\"name\":\"Lead\",\"samples\":["
                "{\"number\":0,\"name\":\"plain\",\"length\":100,\"loop\":\"none\",\"loopStart\":0,\"loopLength\":100,"
                "\"bits\":8,\"volume\":40,\"finetune\":-16,\"panning\":128,\"relativeNote\":12},"
                "{\"number\":1,\"name\":\"bounce\",\"length\":3000,\"loop\":\"pingpong\",\"loopStart\":1000,"
                "\"loopLength\":1500,\"bits\":16,\"volume\":64,\"finetune\":0,\"panning\":128,\"relativeNote\":0}]},"
                "{\"number\":2,\"name\":\"empty\",\"samples\":[]},"
                "{\"number\":3,\"name\":\"\",\"samples\":[{\"number\":0,\"name\":\"\",\"length\":10,\"loop\":\"none\","
                "\"loopStart\":0,\"loopLength\":10,\"bits\":16,\"volume\":64,\"finetune\":0,\"panning\":200,"
                "\"relativeNote\":0}]}]}\n"),
            std::string::npos)
      << json.out;
}

// The song every reader of names is held to (the Python and npm packages
// read it too): code page 437, UTF-8, UTF-8 cut by its field, and a byte
// that Latin-1 would make a control, each shown as the same text.
TEST(InfoCommand, NamesBeyondAsciiAreShownAsTheLibraryDecodesThem) {
  // The macro must expand to a string literal, since the path is formed by joining adjacent
  // literals.
  const std::string song = XMLOOP_SOURCE_DIR "/tests/fuzz/corpus/seed-names.xm";
  const CliResult run = RunCli({"info", "--instruments", "--json", song});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const nlohmann::json info = nlohmann::json::parse(run.out);
  EXPECT_EQ(info["title"], "Caf\xC3\xA9 \xC2\xBD \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93");
  EXPECT_EQ(info["instrumentList"][0]["name"], "na\xC3\xAFve \xE2\x99\xAA");
  // One byte for x and ten two-byte letters make 21 bytes. An XM sample name has 22, so an
  // eleventh letter would lose its second half, and no broken remnant of it may show.
  EXPECT_EQ(info["instrumentList"][0]["samples"][0]["name"],
            "x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  // The cent sign is byte 0x9B in code page 437. Latin-1 would make that byte the control that
  // opens terminal sequences, and "[2J" would then reach a terminal as part of one.
  EXPECT_EQ(info["instrumentList"][1]["name"], "\xC2\xA2[2J");
}

TEST(InfoCommand, RefusedSongsAndUnwritableOutputFailInOneLine) {
  TempFolder folder;
  xmwriter::SongDesc desc;
  desc.patterns.resize(1);
  desc.instruments.resize(1);
  // One more than the 16 samples an instrument may have, so this sits just past the limit.
  desc.instruments[0].samples.resize(17);
  const std::string refused = folder.Write("17.xm", xmwriter::WriteXm(desc));
  struct Case {
    std::vector<std::string> args;
    std::string outputPath;
    std::string errors;
  };
  const Case cases[] = {
      {{refused}, "", "xmloop-cli: " + refused + ": instrument 1 declares 17 samples; at most 16 are supported\n"},
      // A full disk must not pass for a description.
      {{folder.Write("song.xm", DescribedSong())}, "/dev/full",
       "xmloop-cli: standard output: cannot write: No space left on device\n"},
  };
  // Both cases share one path: "info" comes first, then the case's arguments, and outputPath is
  // set only where standard output should go to a device that refuses writes.
  for (const Case& c : cases) {
    CliCall call;
    call.args = {"info"};
    call.args.insert(call.args.end(), c.args.begin(), c.args.end());
    call.outputPath = c.outputPath;
    const CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 1) << c.errors;
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.out, "");
  }
}

// Long paths and names full of characters JSON must escape still make one
// valid JSON text, each name read back as it was.
TEST(InfoCommand, JsonStaysValidForLongPathsAndEscapedNames) {
  TempFolder folder;
  std::string deep = folder.dir();
  // Each round adds 101 characters, and each folder name stays at 100 because file systems
  // commonly limit one name to 255 bytes. create_directory makes a single level, so every level
  // must be created before the next is added.
  while (deep.size() < 600) {
    deep += "/" + std::string(100, 'd');
    std::filesystem::create_directory(deep);
  }
  xmwriter::SongDesc desc;
  // The z also ends the \x01 escape: a hexadecimal digit in its place would be read as part of the
  // number.
  desc.name = "a\t\"q\"\\\x01z\x1f";
  desc.patterns.resize(1);
  xmwriter::InstrumentDesc instrument;
  instrument.name = "\"}]{\x7f";
  desc.instruments.push_back(instrument);
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(desc);
  const std::string escaped = deep + "/a \"b\" \\ \n\x02 \xC3\xA9.xm";
  // 0xE9 opens a three-byte UTF-8 sequence, but a full stop follows, so the byte is invalid. The
  // JSON is expected to carry U+FFFD in place of that one byte.
  const std::string latin1 = deep + "/caf\xE9.xm";  // not UTF-8
  // Write is given a name relative to the folder, so the folder's path and the slash after it are
  // cut off.
  folder.Write(escaped.substr(folder.dir().size() + 1), bytes);
  folder.Write(latin1.substr(folder.dir().size() + 1), bytes);
  ASSERT_GE(escaped.size(), 619u);

  const CliResult run = RunCli({"info", "--json", "--instruments", escaped, latin1});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  // Without exceptions a parse failure gives a discarded value, which lets the next check print
  // the output that did not parse.
  const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(json.is_discarded()) << run.out;
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["file"], escaped);
  // Names as the file has them, control characters JSON's escapes.
  EXPECT_EQ(json[0]["title"], "a\t\"q\"\\\x01z\x1f");
  EXPECT_EQ(json[0]["instrumentList"][0]["name"], "\"}]{\x7f");
  // A name that is not UTF-8 keeps the rest of it.
  EXPECT_EQ(json[1]["file"], deep + "/caf\xEF\xBF\xBD.xm");
}

// Reads a 16-bit little-endian value: bytes 4 and 1 give 4 | 256 = 260. It does no bounds check,
// so callers must first make sure that offset + 1 lies within the file.
int HeaderWord(const std::vector<uint8_t>& file, size_t offset) { return file[offset] | file[offset + 1] << 8; }

// Finds the first occurrence of the quoted key with its colon, so "patterns" cannot match
// "patternCount". atoi stops at the first character after the digits. A missing key gives -1,
// which no 16-bit header count can equal.
int JsonInt(const std::string& json, const std::string& key) {
  const std::string label = "\"" + key + "\":";
  const size_t at = json.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(json.c_str() + at + label.size());
}

TEST(InfoCommand, ReportsTheHeaderCountsOfEveryCorpusSong) {
  XMLOOP_REQUIRE_CORPUS();
  std::vector<std::string> args{"info", "--json"};
  const std::vector<std::string> songs = CorpusSongs();
  args.insert(args.end(), songs.begin(), songs.end());
  const CliResult run = RunCli(args);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  size_t at = 0;
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    // Searching on from the previous match requires the objects to come in the order of the
    // arguments. It works for an array and for the bare object that a single song gives.
    at = run.out.find("{\"file\":\"" + path + "\"", at);
    ASSERT_NE(at, std::string::npos);
    // The first closing brace belongs to the first entry of "subsongs", not to the song's object.
    // The cut still suffices because the three counts read below are printed before that list.
    const std::string object = run.out.substr(at, run.out.find('}', at) - at);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    // Guards the unchecked header reads that follow.
    ASSERT_GE(file.size(), 80u);
    EXPECT_EQ(JsonInt(object, "channels"), HeaderWord(file, xmwriter::kChannelsOffset));
    EXPECT_EQ(JsonInt(object, "patterns"), HeaderWord(file, xmwriter::kPatternCountOffset));
    EXPECT_EQ(JsonInt(object, "instruments"), HeaderWord(file, xmwriter::kInstrumentCountOffset));
  }
}

}  // namespace
}  // namespace xmloop::engine::test

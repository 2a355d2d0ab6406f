// Where songs come from and how batches treat them: folders and playlists
// for every command, files named for what they are, --skip-existing,
// --subsong all, and the names of songs and files as a terminal shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"

namespace xmloop::engine::test {
namespace {

// The "file" of each song info --json lists, in order.
std::vector<std::string> FilesInfoLists(const CliResult& run) {
  std::vector<std::string> files;
  for (size_t at = run.out.find("\"file\":\""); at != std::string::npos; at = run.out.find("\"file\":\"", at + 1)) {
    const size_t start = at + 8;
    files.push_back(run.out.substr(start, run.out.find('"', start) - start));
  }
  return files;
}

TEST(SongSources, FoldersAndPlaylistsMeanTheirSongs) {
  TempFolder folder;
  const std::string a = folder.Write("music/a.xm", FourChannelSong());
  const std::string b = folder.Write("music/B.XM", FourOrderSong());
  folder.Write("music/notes.txt", "not a song");
  const std::string c = folder.Write("music/sub/c.xm", FourChannelSong());
  const std::string music = folder.Path("music");
  // A folder: its songs by name; --recursive: its subfolders' too.
  EXPECT_EQ(FilesInfoLists(RunCli({"info", music, "--json"})), (std::vector<std::string>{music + "/B.XM", a}));
  EXPECT_EQ(FilesInfoLists(RunCli({"info", music, "--json", "-r"})), (std::vector<std::string>{music + "/B.XM", a, c}));

  // A playlist: its entries relative to its folder; comments passed over,
  // URLs with a line.
  const std::string m3u = folder.Write("music/list.m3u", "#EXTM3U\n#EXTINF:12,C\nsub/c.xm\r\n\nhttp://example.invalid/x.xm\n" + a + "\n");
  const CliResult listed = RunCli({"info", m3u, "--json"});
  EXPECT_EQ(listed.exitCode, 0) << listed.errors;
  EXPECT_EQ(FilesInfoLists(listed), (std::vector<std::string>{music + "/sub/c.xm", a}));
  EXPECT_EQ(listed.errors, "xmloop-cli: " + m3u + ": line 5: http://example.invalid/x.xm is passed over: xmloop plays files\n");
  const std::string pls = folder.Write("music/list.pls", "[playlist]\nFile1=B.XM\nTitle1=B\nNumberOfEntries=1\n");
  EXPECT_EQ(FilesInfoLists(RunCli({"info", pls, "--json"})), (std::vector<std::string>{music + "/B.XM"}));

  // render and play take them the same way.
  const CliResult rendered = RunCli({"render", music, "-o", folder.Path("out/"), "--seconds", "0.1"});
  EXPECT_EQ(rendered.exitCode, 0) << rendered.errors;
  EXPECT_EQ(ReadAudio(folder.Path("out/a.wav")).frames(), 4410u);
  EXPECT_EQ(ReadAudio(folder.Path("out/B.wav")).frames(), 4410u);
  CliCall play;
  play.args = {"play", m3u, "--seconds", "0.1"};
  play.env = {"SDL_AUDIODRIVER=dummy"};
  const CliResult played = RunCli(play);
  EXPECT_EQ(played.exitCode, 0) << played.errors;
  // Off a terminal: one line for each song, and the errors.
  const std::vector<std::string> lines = played.ErrorLines();
  ASSERT_EQ(lines.size(), 3u) << played.errors;
  EXPECT_EQ(lines[1], "[1/2] c (" + music + "/sub/c.xm)");
  EXPECT_EQ(lines[2], "[2/2] a (" + a + ")");

  // A folder without songs, a playlist that names none: said, exit 1.
  std::filesystem::create_directory(folder.Path("nothing"));
  const std::string none = folder.Write("none.m3u8", "# only a comment\n");
  const struct {
    std::string input;
    std::string line;
  } failures[] = {{folder.Path("nothing"), folder.Path("nothing") + ": no XM or MOD songs in it (--recursive for its subfolders)"},
                  {none, none + ": the playlist names no song"}};
  for (const auto& failure : failures) {
    const CliResult run = RunCli({"info", failure.input});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "xmloop-cli: " + failure.line + "\n");
  }
}

// A file that is no XM song is named for what it is, in every command.
TEST(SongSources, AFileThatIsNoXmSongIsNamedForWhatItIs) {
  TempFolder folder;
  std::vector<uint8_t> it(64, 0);
  std::copy_n("IMPM", 4, it.begin());
  std::vector<uint8_t> s3m(96, 0);
  std::copy_n("SCRM", 4, s3m.begin() + 44);
  const std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string said;
  } cases[] = {
      {"song.it", it, "an Impulse Tracker module (IT); xmloop plays XM and MOD modules"},
      {"song.s3m", s3m, "a Scream Tracker 3 module (S3M); xmloop plays XM and MOD modules"},
      {"empty.xm", {}, "an empty file, not an XM or MOD module"},
      {"picture.xm", png, "a PNG picture, not an XM or MOD module"},
      // Text that begins as an XM header does is still text.
      {"fake.xm", std::vector<uint8_t>(std::begin("Extended Module: this is only text, read as a header\n"),
                                       std::end("Extended Module: this is only text, read as a header\n") - 1),
       "a text file, not an XM or MOD module"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write(c.name, c.bytes);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", path}, {"render", path, "-o", "-"}, {"play", path}}) {
      CliCall call;
      call.args = args;
      call.env = {"SDL_AUDIODRIVER=no-such-driver"};
      const CliResult run = RunCli(call);
      EXPECT_EQ(run.exitCode, 1) << c.name << " " << args[0];
      EXPECT_EQ(run.errors, "xmloop-cli: " + path + ": " + c.said + "\n") << args[0];
    }
  }
}

// A batch adds what is missing with --skip-existing; without it, one target
// that exists stops the batch before anything renders, and says how to go
// on.
TEST(SongSources, SkipExistingRendersOnlyTheMissingTargets) {
  TempFolder folder;
  const std::string a = folder.Write("a.xm", FourChannelSong());
  const std::string b = folder.Write("b.xm", FourOrderSong());
  const std::string done = folder.Write("out/a.wav", "an earlier render");
  const CliResult refused = RunCli({"render", a, b, "-o", folder.Path("out/"), "--seconds", "0.1"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.errors, "xmloop-cli: " + done +
                                ": exists already: give --force to replace it, or --skip-existing to pass over those "
                                "that exist\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out/b.wav")));
  const CliResult added = RunCli({"render", a, b, "-o", folder.Path("out/"), "--seconds", "0.1", "--skip-existing"});
  EXPECT_EQ(added.exitCode, 0) << added.errors;
  EXPECT_EQ(added.errors, "xmloop-cli: " + done + ": exists already: passed over\n");
  EXPECT_EQ(ReadText(done), "an earlier render");
  EXPECT_EQ(ReadAudio(folder.Path("out/b.wav")).frames(), 4410u);
  // All there: nothing to do, and no failure.
  EXPECT_EQ(RunCli({"render", a, b, "-o", folder.Path("out/"), "--skip-existing"}).exitCode, 0);
}

// --subsong all: a file for each subsong, each what --subsong N renders.
TEST(SongSources, EverySubsongIsAFileOfItsOwn) {
  TempFolder folder;
  const std::string song = folder.Write("two.xm", TwoSubsongSong());
  const CliResult run = RunCli({"render", song, "--subsong", "all", "-o", folder.Path("out/")});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  for (int subsong = 0; subsong < 2; ++subsong) {
    const CliResult alone = RunCli({"render", song, "--subsong", std::to_string(subsong), "-o", "-"});
    const Audio audio = ReadAudio(folder.Path("out/two-" + std::to_string(subsong + 1) + ".wav"));
    EXPECT_EQ(audio.samples, FromLittleEndian(alone.out)) << subsong;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out/two-3.wav")));
  const CliResult oneFile = RunCli({"render", song, "--subsong", "all", "-o", folder.Path("x.wav")});
  EXPECT_EQ(oneFile.exitCode, 2);
  EXPECT_EQ(oneFile.ErrorLines().at(0),
            "xmloop-cli: --subsong all: the song has 2 subsongs, one file each: name a folder ending in /");
}

// Names from songs and files reach the terminal with every control
// character and override escaped: a title cannot clear the screen, a file
// name cannot forge a line.
TEST(SongSources, ControlsInNamesAreShownEscaped) {
  TempFolder folder;
  const std::string song = folder.Write("csi.xm", FourChannelSong("A\xC2\x9B" "2J\x1B[31mB\xE2\x80\xAE" "C"));
  const CliResult info = RunCli({"info", song});
  EXPECT_NE(info.out.find("title:            A\\x9b2J\\x1b[31mB\\u202eC\n"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find('\x1B'), std::string::npos);
  const std::string forged = folder.Path("evil\nxmloop-cli: all songs rendered.xm");
  const CliResult missing = RunCli({"info", forged});
  EXPECT_EQ(missing.errors, "xmloop-cli: " + folder.Path("evil") +
                                "\\x0axmloop-cli: all songs rendered.xm: No such file or directory\n");
  // A raw byte 0x9B (CSI in Latin-1) is read by the library's rule for
  // names that are not UTF-8, and reaches no terminal as a control.
  const CliResult raw = RunCli({"info", folder.Write("raw.xm", FourChannelSong("x\x9By"))});
  EXPECT_NE(raw.out.find("title:            x\xC2\xA2y\n"), std::string::npos) << raw.out;
  EXPECT_EQ(raw.out.find("\xC2\x9B"), std::string::npos) << raw.out;
  // A title whose last character the field cuts keeps the others.
  const CliResult cut = RunCli({"info", folder.Write("cut.xm", FourChannelSong("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x\xC3"))});
  EXPECT_NE(cut.out.find("title:            \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x\n"),
            std::string::npos)
      << cut.out;
}

}  // namespace
}  // namespace xmloop::engine::test

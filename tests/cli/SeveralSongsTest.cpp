// render with several songs: each to FOLDER/NAME.wav (or .flac), side by
// side on --jobs threads, each file exactly what rendering its song alone
// writes; one that fails says so and the others go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"
#include "tests/support/Corpus.h"

namespace xmloop::engine::test {
namespace {

// The reference renders share one path, alone.wav, so each is read into memory before the next
// song replaces it. No --force is needed there: a single file named with -o is overwritten.
TEST(SeveralSongs, EachFileIsWhatRenderingItAloneWrites) {
  TempFolder folder;
  const std::vector<std::string> songs{folder.Write("a.xm", FourChannelSong()), folder.Write("b.xm", FourOrderSong()),
                                       folder.Write("c.xm", LongSampleSong()), folder.Write("d.xm", DescribedSong())};
  std::vector<std::string> alone;
  for (const std::string& song : songs) {
    const CliResult run = RunCli({"render", song, "-o", folder.Path("alone.wav"), "--loops", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    alone.push_back(ReadText(folder.Path("alone.wav")));
  }
  // With four songs, 1 renders them in turn, 3 leaves a song waiting for a free thread, and 8 is
  // more threads than songs. Each count has its own new folder, since a target that exists would
  // stop the batch.
  for (const char* jobs : {"1", "3", "8"}) {
    const std::string out = folder.Path(std::string("out") + jobs + "/");
    std::vector<std::string> args{"render"};
    args.insert(args.end(), songs.begin(), songs.end());
    args.insert(args.end(), {"-o", out, "--loops", "2", "--jobs", jobs});
    std::filesystem::create_directory(out);
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.exitCode, 0) << jobs << ": " << run.errors;
    EXPECT_EQ(run.Problems(), "") << jobs;
    for (size_t i = 0; i < songs.size(); ++i) {
      // Follows the order of songs above: index 0 gives a.wav, index 3 gives d.wav.
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".wav";
      // Compared inside EXPECT_TRUE, so a mismatch prints the job count and name rather than the
      // bytes of both files.
      EXPECT_TRUE(ReadText(out + name) == alone[i]) << jobs << " " << name;
    }
  }
}

TEST(SeveralSongs, AFailedSongGivesItsLineAndTheOthersGoOn) {
  TempFolder folder;
  const std::string good = folder.Write("good.xm", FourChannelSong());
  const std::string bad = folder.Write("bad.xm", "not a module");
  const std::string missing = folder.Path("missing.xm");
  std::filesystem::create_directory(folder.Path("out"));
  const CliResult run =
      RunCli({"render", bad, good, missing, "-o", folder.Path("out/"), "--seconds", "0.1", "--format", "flac"});
  EXPECT_EQ(run.exitCode, 1);
  std::vector<std::string> lines = run.ErrorLines();
  // Songs rendered side by side may fail in either order; sorted, bad.xm comes before missing.xm.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"xmloop-cli: " + bad + ": a text file, not an XM or MOD module",
                                             "xmloop-cli: " + missing + ": No such file or directory"}));
  // 0.1 s at 44100 Hz is 4410 frames: the good song is complete although its neighbours on both
  // sides failed.
  EXPECT_EQ(ReadAudio(folder.Path("out/good.flac")).frames(), 4410u);
  EXPECT_EQ(std::filesystem::directory_iterator(folder.Path("out"))->path().filename(), "good.flac");

  // Without -o the files go here, named after the songs; two songs of one
  // name would overwrite each other and are refused before anything is done.
  CliCall here;
  here.workDir = folder.Path("out");
  std::filesystem::create_directory(folder.Path("sub"));
  here.args = {"render", good, folder.Write("sub/good.xm", FourOrderSong())};
  const CliResult clash = RunCli(here);
  // Exit 2 is for a request that cannot be carried out as given; a song that fails gives 1.
  EXPECT_EQ(clash.exitCode, 2);
  EXPECT_EQ(clash.ErrorLines()[0], "xmloop-cli: " + good + " and " + here.args[2] + " would both be rendered to good.wav");

  // A folder that cannot be made is said once, before any rendering.
  folder.Write("plain", "a file");
  // plain is a regular file, so no folder can be made beneath it.
  const std::string underAFile = folder.Path("plain/sub/");
  const CliResult noFolder = RunCli({"render", good, bad, "-o", underAFile});
  EXPECT_EQ(noFolder.exitCode, 1);
  // rfind from position 0 matches only at the start, which leaves the wording of the system's
  // reason open.
  EXPECT_EQ(noFolder.errors.rfind("xmloop-cli: " + underAFile + ": ", 0), 0u) << noFolder.errors;
  // bad.xm would add a line of its own if it were reached, so a single line shows that the batch
  // stopped first.
  EXPECT_EQ(noFolder.ErrorLines().size(), 1u) << noFolder.errors;
}

TEST(SeveralSongs, TheWholeCorpusRendersToAFolder) {
  XMLOOP_REQUIRE_CORPUS();
  TempFolder folder;
  std::vector<std::string> args{"render"};
  const std::vector<std::string> songs = CorpusSongs();
  args.insert(args.end(), songs.begin(), songs.end());
  args.insert(args.end(), {"-o", folder.dir() + "/", "--seconds", "2"});
  const CliResult run = RunCli(args);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  for (const std::string& song : songs) {
    // Targets are named by stem, so the corpus must hold no two songs with the same one: they
    // would clash and the run would exit 2.
    const std::string name = std::filesystem::path(song).stem().string() + ".wav";
    EXPECT_EQ(ReadAudio(folder.Path(name)).frames(), 2 * 44100u) << name;
  }
}

}  // namespace
}  // namespace xmloop::engine::test

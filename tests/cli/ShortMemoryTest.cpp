// With memory short, every command plays or says that memory ran out: one
// line, exit 1, never an abort or a crash. Allocations larger than a limit
// fail (a library preloaded into the tool), from a few kilobytes, where
// little more than the command line can be read, to megabytes, where a song
// loads but its output or the player may not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop::engine::test {
namespace {

#ifdef XMLOOP_FAILING_ALLOCATIONS

// A song whose sample alone takes 600 KB once loaded.
std::vector<uint8_t> LargeSampleSong() { return OneSampleSong(300000, 64, 400, -12800); }

TEST(ShortMemory, EveryCommandPlaysOrSaysMemoryRanOut) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", LargeSampleSong());
  const std::string small = folder.Write("small.xm", FourChannelSong());
  std::filesystem::create_directory(folder.Path("several"));
  const std::vector<std::vector<std::string>> commands = {
      {"info", song, "--json", "--instruments"},
      {"render", song, "-o", folder.Path("out.flac"), "--seconds", "1"},
      {"render", song, "-o", "-", "--seconds", "1"},
      {"play", song, "--seconds", "0.3"},
      {"info", small},
      {"play", small, "--seconds", "0.3"},
      {"render", small, "-o", folder.Path("small.flac"), "--seconds", "1"},
      {"render", small, song, "-o", folder.Path("several/"), "--seconds", "1", "--force"},
  };
  for (const char* limit : {"4096", "65536", "307200", "1048576", "4194304"}) {
    for (const auto& args : commands) {
      std::string what = std::string(limit) + ":";
      for (const std::string& a : args) what += " " + a;
      CliCall call;
      call.args = args;
      call.outputPath = folder.Path("stdout");
      call.env = {std::string("LD_PRELOAD=") + XMLOOP_FAILING_ALLOCATIONS,
                  std::string("XMLOOP_TEST_ALLOCATION_LIMIT=") + limit, "SDL_AUDIODRIVER=dummy"};
      const CliResult run = RunCli(call);
      EXPECT_EQ(run.killedBy, 0) << what << "\n" << run.errors;
      ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << what << ": exit " << run.exitCode << "\n" << run.errors;
      if (run.exitCode == 1) {
        // One line, or one for each song of several.
        const std::vector<std::string> lines = run.ErrorLines();
        ASSERT_FALSE(lines.empty()) << what;
        for (const std::string& line : lines) {
          if (line.rfind("xmloop-cli: ", 0) != 0) continue;  // play's line for the song it begins
          EXPECT_NE(line.find("not enough memory"), std::string::npos) << what << "\n" << run.errors;
        }
      } else {
        EXPECT_EQ(run.Problems(), "") << what;
      }
    }
  }
  // With memory enough, all of them work.
  for (const auto& args : commands) {
    CliCall call;
    call.args = args;
    call.outputPath = folder.Path("stdout");
    call.env = {std::string("LD_PRELOAD=") + XMLOOP_FAILING_ALLOCATIONS, "XMLOOP_TEST_ALLOCATION_LIMIT=1073741824",
                "SDL_AUDIODRIVER=dummy"};
    EXPECT_EQ(RunCli(call).exitCode, 0) << args[0];
  }
}

#endif

}  // namespace
}  // namespace xmloop::engine::test

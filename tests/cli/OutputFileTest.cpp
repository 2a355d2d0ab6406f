// What render does to the file it writes and the files around it: a target
// the user may not write is refused before anything is rendered, a symbolic
// link is followed, the old file's mode is kept, and a render that fails or
// is ended by a signal leaves everything as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"

namespace xmloop::engine::test {
namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

bool HasTemporaryFile(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') return true;
  }
  return false;
}

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override { song_ = folder_.Write("song.xm", FourChannelSong()); }
  CliResult Render(std::vector<std::string> args) {
    args.insert(args.begin(), "render");
    return RunCli(args);
  }
  TempFolder folder_;
  std::string song_;
};

TEST_F(OutputFile, ATargetTheUserMayNotWriteIsRefusedAndKept) {
  // Root may write any file: run as nobody then.
  int user = -1;
  if (geteuid() == 0) {
    if (!CanRunAsAnotherUser()) GTEST_SKIP() << "run as root without setpriv: no user to be refused";
    user = 65534;
  }
  const auto Render = [&](std::vector<std::string> args) {
    CliCall call;
    call.args = {"render"};
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.asUser = user;
    return RunCli(call);
  };
  const std::string target = folder_.Write("out.wav", "an earlier render");
  chmod(target.c_str(), 0444);
  const CliResult run = Render({song_, "-o", target});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "xmloop-cli: " + target + ": Permission denied\n");
  EXPECT_EQ(ReadText(target), "an earlier render");
  EXPECT_EQ(ModeOf(target), 0444u);

  // A folder that takes no new file: refused before rendering as well.
  const std::string locked = folder_.Path("locked");
  fs::create_directory(locked);
  chmod(locked.c_str(), 0555);
  const CliResult inLocked = Render({song_, "-o", locked + "/out.wav"});
  EXPECT_EQ(inLocked.exitCode, 1);
  EXPECT_EQ(inLocked.errors, "xmloop-cli: " + locked + "/out.wav: cannot create a file in its folder: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(OutputFile, TheReplacedFileKeepsItsModeAndOwnerAndANewOneGetsTheUsualMode) {
  const std::string target = folder_.Write("private.wav", "an earlier render");
  chmod(target.c_str(), 0600);
  // Only root may give a file to another user; anyone keeps their own.
  const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
  const gid_t group = geteuid() == 0 ? 65534 : getegid();
  ASSERT_EQ(chown(target.c_str(), owner, group), 0);
  ASSERT_EQ(Render({song_, "-o", target, "--seconds", "0.1"}).exitCode, 0);
  EXPECT_EQ(ModeOf(target), 0600u);
  struct stat status {};
  stat(target.c_str(), &status);
  EXPECT_EQ(status.st_uid, owner);
  EXPECT_EQ(status.st_gid, group);
  EXPECT_EQ(ReadAudio(target).frames(), 4410u);

  const mode_t mask = umask(0);
  umask(mask);
  const std::string fresh = folder_.Path("fresh.wav");
  ASSERT_EQ(Render({song_, "-o", fresh, "--seconds", "0.1"}).exitCode, 0);
  EXPECT_EQ(ModeOf(fresh), 0666u & ~mask);
}

TEST_F(OutputFile, ASymbolicLinkIsFollowedAndTheFileItNamesReplacedInItsFolder) {
  fs::create_directory(folder_.Path("real"));
  const std::string real = folder_.Write("real/out.wav", "an earlier render");
  chmod(real.c_str(), 0640);
  const std::string link = folder_.Path("link.wav");
  fs::create_symlink("real/out.wav", link);  // relative to the link's folder
  ASSERT_EQ(Render({song_, "-o", link, "--seconds", "0.1"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("real/out.wav"));
  EXPECT_EQ(ReadAudio(real).frames(), 4410u);
  EXPECT_EQ(ModeOf(real), 0640u);

  // A link to a file not yet there: the file is made where the link points.
  const std::string dangling = folder_.Path("dangling.wav");
  fs::create_symlink(folder_.Path("real/new.wav"), dangling);
  ASSERT_EQ(Render({song_, "-o", dangling, "--seconds", "0.1"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadAudio(folder_.Path("real/new.wav")).frames(), 4410u);
}

// What can be known before rendering is checked before rendering: these fail
// at once, with the target untouched and nothing else written.
TEST_F(OutputFile, LimitsAndBadPathsAreFoundBeforeRendering) {
  const std::string target = folder_.Write("out.wav", "an earlier render");
  // (A folder named with -o is where the file named after the song goes.)
  fs::create_directory(folder_.Path("folder.wav"));
  mkfifo(folder_.Path("fifo.wav").c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"-o", folder_.Path("no/such/out.wav")},
       folder_.Path("no/such/out.wav") + ": its folder " + folder_.Path("no/such") + ": No such file or directory"},
      {{"-o", target, "--seconds", "25000"}, target + ": too long for a WAV file (at most 6 h 45 min): use .flac"},
      {{"-o", target, "--loops", "100000"}, target + ": too long for a WAV file (at most 6 h 45 min): use .flac"},
      {{"-o", folder_.Path("fifo.wav")}, folder_.Path("fifo.wav") + ": not a regular file: name a file to write, or - for standard output"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{song_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliCall call;
    call.args = {"render"};
    call.args.insert(call.args.end(), args.begin(), args.end());
    // Refused at once: a render of hours would not end within the timeout.
    const CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 1) << c.line;
    EXPECT_EQ(run.errors, "xmloop-cli: " + c.line + "\n");
    EXPECT_EQ(ReadText(target), "an earlier render");
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"fifo.wav", "folder.wav", "out.wav", "song.xm"})) << c.line;
  }
}

// Ctrl-C, a termination request and the terminal closing all end the render
// as shells expect (128 + the signal), removing the unfinished file.
// A WAV or raw file takes its room before its frames come; what it does not
// fill (the room for the tags, the part of the song --seek passes over) is given back:
// the finished file takes the disk its size needs, no more.
TEST_F(OutputFile, AFileTakesTheDiskItsSizeNeeds) {
  const std::vector<std::vector<std::string>> renders = {
      {song_, "-o", folder_.Path("out.wav")},
      {song_, "-o", folder_.Path("out.raw")},
      {song_, "-o", folder_.Path("late.wav"), "--seek", "1"},
  };
  for (const auto& args : renders) {
    const CliResult run = Render(args);
    ASSERT_EQ(run.exitCode, 0) << args[2] << ": " << run.errors;
    struct stat status {};
    ASSERT_EQ(stat(args[2].c_str(), &status), 0) << args[2];
    EXPECT_GT(status.st_size, 4096) << args[2];
    // Blocks of 512 bytes; the file system may round up to its own block.
    EXPECT_LT(static_cast<int64_t>(status.st_blocks) * 512, status.st_size + 16 * 1024) << args[2];
  }
}

TEST_F(OutputFile, ASignalRemovesTheUnfinishedFileAndKeepsTheTarget) {
  const std::string target = folder_.Write("out.flac", "an earlier render");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    CliCall call;
    call.args = {"render", song_, "-o", target, "--seconds", "20000"};
    call.signalWhen = [&] { return HasTemporaryFile(folder_.dir()); };
    call.signal = signal;
    const CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 128 + signal) << signal;
    EXPECT_EQ(run.errors, "xmloop-cli: " + target + ": interrupted: nothing written\n") << signal;
    EXPECT_EQ(ReadText(target), "an earlier render") << signal;
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"out.flac", "song.xm"})) << signal;
  }
}

// The unfinished file has a short name of its own: a target whose name is
// as long as the system allows is written like any other.
TEST_F(OutputFile, ANameAsLongAsTheSystemAllowsIsWritten) {
  for (const size_t length : {size_t{248}, size_t{251}, size_t{255}}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    ASSERT_EQ(name.size(), length);
    const CliResult run = Render({song_, "-o", folder_.Path(name), "--seconds", "0.1"});
    EXPECT_EQ(run.exitCode, 0) << length << ": " << run.errors;
    EXPECT_EQ(ReadAudio(folder_.Path(name)).frames(), 4410u) << length;
  }
}

// Two targets that are one file (a symbolic link to the other's name) would
// have one song replace the other: refused before anything is rendered.
TEST_F(OutputFile, TwoNamesOfOneFileAreOneTarget) {
  const std::string other = folder_.Write("other.xm", FourOrderSong());
  fs::create_directory(folder_.Path("out"));
  folder_.Write("out/other.wav", "an earlier render");
  fs::create_symlink("other.wav", folder_.Path("out/song.wav"));
  const CliResult run = Render({song_, other, "-o", folder_.Path("out/"), "--force", "--seconds", "0.1"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.ErrorLines().at(0), "xmloop-cli: " + song_ + " and " + other + " would both be rendered to " +
                                        folder_.Path("out/song.wav") + " and " + folder_.Path("out/other.wav") +
                                        ", one file");
  EXPECT_EQ(ReadText(folder_.Path("out/other.wav")), "an earlier render");
}

// A write that fails midway gives the system's reason, in every format.
TEST_F(OutputFile, AWriteThatFailsSaysWhy) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit to limit the file size";
  // Beyond the limit a write fails with EFBIG, as a full disk fails with
  // ENOSPC; the signal that would end the tool is ignored, as a shell can.
  signal(SIGXFSZ, SIG_IGN);
  for (const char* name : {"out.wav", "out.flac"}) {
    const std::string target = folder_.Write(name, "an earlier render");
    CliCall call;
    call.args = {"render", song_, "-o", target, "--seconds", "30"};
    call.wrapper = {"/usr/bin/prlimit", "--fsize=100000", "--"};
    const CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_EQ(run.errors, "xmloop-cli: " + target + ": cannot write it: File too large\n") << name;
    EXPECT_EQ(ReadText(target), "an earlier render") << name;
    EXPECT_FALSE(HasTemporaryFile(folder_.dir())) << name;
  }
  signal(SIGXFSZ, SIG_DFL);
}

TEST_F(OutputFile, AFailedWriteLeavesTheTargetAsItWas) {
  const std::string target = folder_.Write("out.wav", "an earlier render");
  const std::string notASong = folder_.Write("notes.txt", "not a module");
  const CliResult run = Render({notASong, "-o", target});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "xmloop-cli: " + notASong + ": a text file, not an XM or MOD module\n");
  EXPECT_EQ(ReadText(target), "an earlier render");
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"notes.txt", "out.wav", "song.xm"}));

  // Standard output that takes nothing: one line, exit 1.
  CliCall full;
  full.args = {"render", song_, "-o", "-"};
  full.outputPath = "/dev/full";
  const CliResult onFull = RunCli(full);
  EXPECT_EQ(onFull.exitCode, 1);
  EXPECT_EQ(onFull.errors, "xmloop-cli: standard output: cannot write: No space left on device\n");
}

}  // namespace
}  // namespace xmloop::engine::test

// Where songs come from: regular files, standard input ("-"), pipes, FIFOs
// and devices, every command the same; files that end early; the same
// reason for a missing file from every command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"

namespace xmloop::engine::test {
namespace {

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The arguments of each command for one input, with what it prints kept
// small: info's JSON, a tenth of a second of raw PCM, play on no device.
std::vector<std::vector<std::string>> CommandsFor(const std::string& input) {
  return {{"info", input, "--json"}, {"render", input, "-o", "-", "--seconds", "0.1"}, {"play", input, "--seconds", "0.1"}};
}

TEST(Inputs, StandardInputAndPipesLoadLikeTheFile) {
  TempFolder folder;
  const std::vector<uint8_t> bytes = FourChannelSong();
  const std::string file = folder.Write("song.xm", bytes);
  const std::vector<int16_t> expected = LibraryFrames(bytes, 4410);
  for (const std::string& input : {std::string("-"), std::string("/dev/stdin")}) {
    for (const auto& args : CommandsFor(input)) {
      CliCall call;
      call.args = args;
      call.pipeInput = true;
      call.input = AsText(bytes);
      call.env = {"SDL_AUDIODRIVER=dummy"};
      const CliResult run = RunCli(call);
      EXPECT_EQ(run.exitCode, 0) << args[0] << " " << input << ": " << run.errors;
      EXPECT_EQ(run.Problems(), "") << args[0] << " " << input;
      if (args[0] == "info") {
        const CliResult fromFile = RunCli({"info", file, "--json"});
        const std::string name = input == "-" ? "\"-\"" : "\"/dev/stdin\"";
        EXPECT_EQ(run.out, "{\"file\":" + name + fromFile.out.substr(fromFile.out.find(','))) << input;
      } else if (args[0] == "render") {
        EXPECT_EQ(FromLittleEndian(run.out), expected) << input;
      }
    }
  }
}

TEST(Inputs, AFifoIsReadWholeAndNeverHangs) {
  TempFolder folder;
  const std::vector<uint8_t> bytes = FourChannelSong();
  const std::string fifo = folder.Path("song.xm");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& args : CommandsFor(fifo)) {
    // The writer blocks until the tool opens the FIFO, then writes the song.
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    });
    CliCall call;
    call.args = args;
    call.env = {"SDL_AUDIODRIVER=dummy"};
    const CliResult run = RunCli(call);
    writer.join();
    EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.errors;
    EXPECT_EQ(run.Problems(), "") << args[0];
  }
}

// What cannot be seeked is read whole, so it is bounded: past 256 MB it is
// refused with a reason, not read on until memory runs out.
TEST(Inputs, StandardInputPast256MegabytesIsRefused) {
  CliCall call;
  call.args = {"info", "-"};
  call.pipeInput = true;
  call.input.assign((size_t{256} << 20) + 1, '\0');
  call.input.replace(0, 17, "Extended Module: ");
  const CliResult run = RunCli(call);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "xmloop-cli: (standard input): the file is larger than 256 MB: not an XM song\n");
}

// A stream that does not begin as a song is refused after its first bytes,
// not read to its end (a wrong file piped in, a device without an end).
TEST(Inputs, AStreamThatIsNoSongIsRefusedAtItsStart) {
  const std::string notXm = "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)\n";
  for (const char* command : {"info", "play"}) {
    CliCall call;
    call.args = {command, "-"};
    call.pipeInput = true;
    call.input.assign(size_t{8} << 20, 'x');
    call.env = {"SDL_AUDIODRIVER=dummy"};
    const CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 1) << command;
    EXPECT_EQ(run.errors, "xmloop-cli: (standard input): " + notXm) << command;
  }
  CliCall call;
  call.args = {"play", "/dev/zero", "--seconds", "1"};
  call.env = {"SDL_AUDIODRIVER=dummy"};
  call.timeoutSeconds = 20;
  const CliResult zero = RunCli(call);
  EXPECT_EQ(zero.exitCode, 1);
  EXPECT_EQ(zero.errors, "xmloop-cli: /dev/zero: " + notXm);
}

// Every command loads the same way, so the same file gives the same reason.
TEST(Inputs, EveryCommandGivesTheSameReasonForTheSameFile) {
  TempFolder folder;
  const std::string missing = folder.Path("missing.xm");
  const std::string text = folder.Write("notes.txt", "not a module");
  struct Case {
    std::string input;
    std::string line;
  };
  const Case cases[] = {
      {missing, missing + ": No such file or directory"},
      {text, text + ": a text file, not an XM or MOD module"},
      {"/dev/null", "/dev/null: not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)"},
  };
  for (const Case& c : cases) {
    for (const auto& args : CommandsFor(c.input)) {
      CliCall call;
      call.args = args;
      // No audio device: the file's own error comes first.
      call.env = {"SDL_AUDIODRIVER=no-such-driver"};
      const CliResult run = RunCli(call);
      EXPECT_EQ(run.exitCode, 1) << args[0] << " " << c.input;
      EXPECT_EQ(run.errors, "xmloop-cli: " + c.line + "\n") << args[0];
      EXPECT_EQ(run.out, "") << args[0];
    }
  }
}

// A song cut short still loads and plays what is there, but no command is
// silent about it; one cut within its header has nothing left to play.
TEST(Inputs, AFileThatEndsEarlyIsSaidOnceByEveryCommand) {
  TempFolder folder;
  const std::vector<uint8_t> bytes = LongSampleSong();
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() - 1234));
  const std::string cut = folder.Write("cut.xm", head);
  const std::string headerOnly = folder.Write("header.xm", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
  for (const auto& args : CommandsFor(cut)) {
    CliCall call;
    call.args = args;
    call.env = {"SDL_AUDIODRIVER=dummy"};
    const CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.errors;
    EXPECT_EQ(run.Problems(), "xmloop-cli: " + cut + ": warning: the file ends 1,234 bytes early: instrument 1's samples are cut; "
                               "the missing part plays as silence\n")
        << args[0];
    if (args[0] == "info") {
      EXPECT_NE(run.out.find(",\"missingBytes\":1234"), std::string::npos) << run.out;
    }
  }
  for (const auto& args : CommandsFor(headerOnly)) {
    CliCall call;
    call.args = args;
    call.env = {"SDL_AUDIODRIVER=dummy"};
    const CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 1) << args[0];
    EXPECT_EQ(run.errors, "xmloop-cli: " + headerOnly + ": the file ends within its header: nothing of the song is there\n")
        << args[0];
    EXPECT_EQ(run.out, "") << args[0];
  }
  const CliResult whole = RunCli({"info", folder.Write("whole.xm", bytes), "--json"});
  EXPECT_NE(whole.out.find(",\"missingBytes\":0"), std::string::npos) << whole.out;
}

}  // namespace
}  // namespace xmloop::engine::test

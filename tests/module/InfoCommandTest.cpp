// xmloop-cli info, run as the user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Corpus.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop {
namespace {

// Runs the built xmloop-cli through the shell and checks the exit code, standard output and
// standard error of its info command. Most tests write a module to a temporary file and pass its
// quoted path to RunInfo, which sends both output streams to files, reads them back into a CliRun
// and deletes them. The corpus test instead compares the JSON with counts taken straight from the
// bytes of the song's header.
struct CliRun {
  int exitCode;
  std::string out;
  std::string errors;
};

// Temporary files are named after the process: tests run side by side.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "xmloop-" + std::to_string(getpid()) + "-" + name;
}

// A single quote cannot be escaped inside a single-quoted shell word, so it closes the word, adds
// an escaped quote and opens the word again: it's becomes 'it'\''s'. Other characters, spaces and
// backslashes included, pass unchanged.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The arguments go into the command as they stand, so that they can be several words or none; the
// caller must quote the paths in them. The two output names do not change within a process, so
// runs there must follow one another.
CliRun RunInfo(const std::string& arguments) {
  const std::string out = TempPath("info.out");
  const std::string errors = TempPath("info.err");
  const std::string command = Quoted(std::string(XMLOOP_BINARY_DIR) + "/cli/xmloop-cli") + " info " + arguments +
                              " >" + Quoted(out) + " 2>" + Quoted(errors);
  const int status = std::system(command.c_str());
  // WEXITSTATUS has a meaning only after a normal exit. Otherwise, as when a signal ended the
  // shell, the code becomes -1, which no test expects.
  CliRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(errors)};
  std::remove(out.c_str());
  std::remove(errors.c_str());
  return run;
}

// The file stays on disk until the caller removes it.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempPath(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// One 64-row pattern of 3 channels at speed 6 and 125 BPM: 7.68 s.
std::vector<uint8_t> Song() {
  xmwriter::SongDesc song;
  song.name = "A \"q\" \\ \xE9";  // a quote, a backslash and Latin-1 e-acute
  song.channels = 3;
  // Order 2 names a pattern beyond the two stored, which is why the output has "patterns" 2 but
  // "patternCount" 3.
  song.orders = {0, 0, 2};
  song.restart = 1;
  song.patterns.resize(2);
  song.linear = false;
  xmwriter::InstrumentDesc instrument;
  instrument.samples.resize(2);
  song.instruments = {instrument, xmwriter::InstrumentDesc{}};
  return xmwriter::WriteXm(song);
}

TEST(InfoCommandTest, PrintsOneJsonObject) {
  const std::string path = WriteTemp("info-song.xm", Song());
  const CliRun run = RunInfo("--json " + Quoted(path));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  // The title's Latin-1 byte E9 comes out as the UTF-8 pair C3 A9; its quotes and backslash are
  // escaped for JSON.
  const std::string expected =
      "{\"title\":\"A \\\"q\\\" \\\\ \xC3\xA9\",\"tracker\":\"xmloop xmwriter\",\"channels\":3,\"songLength\":3,"
      "\"restartPosition\":1,\"patterns\":2,\"patternCount\":3,\"instruments\":2,\"samples\":2,\"linear\":false,"
      "\"speed\":6,\"bpm\":125,\"durationSeconds\":";
  // The output is compared in two parts, the second running through the closing brace and newline.
  // 3 * 64 * 6 * 882 = 1016064 frames, at 44100 a second, make 23.040 s.
  EXPECT_EQ(run.out.substr(0, expected.size()), expected);
  // Three orders of 64 rows, 6 ticks of 882 frames each.
  EXPECT_EQ(run.out.substr(expected.size()), "23.040}\n");
  std::remove(path.c_str());
}

TEST(InfoCommandTest, PrintsReadableText) {
  const std::string path = WriteTemp("info-text.xm", Song());
  const CliRun run = RunInfo(Quoted(path));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  for (const char* line : {"channels:         3\n", "song length:      3 orders\n", "patterns:         2 stored, 3 in all\n",
                           "frequency table:  Amiga\n", "tempo:            125 BPM\n", "duration:         0:23.040\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
  std::remove(path.c_str());
}

TEST(InfoCommandTest, FailuresPrintOneLineAndExitNonZero) {
  xmwriter::SongDesc song;
  song.patterns.resize(1);
  song.instruments.resize(1);
  song.instruments[0].samples.resize(17);
  const std::string refused = WriteTemp("info-17.xm", xmwriter::WriteXm(song));
  const std::string text = WriteTemp("info-text.txt", {'h', 'e', 'l', 'l', 'o'});
  const std::string missing = TempPath("info-missing.xm");
  const struct {
    std::string arguments;
    int exitCode;
    std::string errors;  // the whole of standard error; "" to check only the code
  } cases[] = {
      {Quoted(refused), 1, "xmloop-cli: " + refused + ": instrument 1 declares 17 samples; at most 16 are supported\n"},
      {Quoted(text), 1, "xmloop-cli: " + text + ": not an XM module (it does not begin with \"Exte\")\n"},
      {Quoted(missing), 1, "xmloop-cli: " + missing + ": cannot open the file (No such file or directory)\n"},
      {Quoted(::testing::TempDir()), 1, "xmloop-cli: " + ::testing::TempDir() + ": is a directory\n"},
      {"/dev/null", 1, "xmloop-cli: /dev/null: not a regular file\n"},
      {"", 2, ""},
      {"--no-such-option " + Quoted(text), 2, ""},
  };
  // Code 1 goes with a path that cannot be loaded, 2 with a bad command line. Standard output must
  // stay empty in both.
  for (const auto& c : cases) {
    const CliRun run = RunInfo(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    if (!c.errors.empty()) {
      EXPECT_EQ(run.errors, c.errors);
    }
  }
  std::remove(refused.c_str());
  std::remove(text.c_str());
}

// Little-endian: bytes 0x20 0x01 give 0x120. The caller makes sure that offset + 1 lies inside the
// file.
int HeaderWord(const std::vector<uint8_t>& file, size_t offset) { return file[offset] | file[offset + 1] << 8; }

// The label takes in both quotes and the colon, so "patterns" cannot match "patternCount". A
// missing key gives -1, which no header word can equal.
int JsonInt(const std::string& json, const std::string& key) {
  const std::string label = "\"" + key + "\":";
  const size_t at = json.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(json.c_str() + at + label.size());
}

TEST(InfoCommandTest, ReportsTheHeaderCountsOfEveryCorpusSong) {
  XMLOOP_REQUIRE_CORPUS();
  for (const std::string& path : test::CorpusSongs()) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> file = test::ReadFileBytes(path);
    // A shorter file ends the test here, before HeaderWord indexes the vector without a bounds
    // check.
    ASSERT_GE(file.size(), 80u);
    const CliRun run = RunInfo("--json " + Quoted(path));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(JsonInt(run.out, "channels"), HeaderWord(file, xmwriter::kChannelsOffset));
    EXPECT_EQ(JsonInt(run.out, "patterns"), HeaderWord(file, xmwriter::kPatternCountOffset));
    EXPECT_EQ(JsonInt(run.out, "instruments"), HeaderWord(file, xmwriter::kInstrumentCountOffset));
  }
}

}  // namespace
}  // namespace xmloop

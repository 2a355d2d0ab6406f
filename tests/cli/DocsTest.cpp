// The README, the manual page and the completion say the options the tool
// takes: each command's option set, read from its --help, equals the set
// each document names, and the manual renders as it reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "tests/cli/CliRunner.h"

namespace xmloop::engine::test {
namespace {

const std::string kSource = XMLOOP_SOURCE_DIR;

// The long options named in a text ("--seek", "\-\-seek" in roff).
std::set<std::string> LongOptions(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::set<std::string> names;
  const std::regex option(R"(--[a-z][a-z-]*[a-z])");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  return names;
}

std::set<std::string> OptionsOf(const std::string& command) {
  const CliResult help = RunCli({command, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  // The help of play lists its keys after its options: only the options.
  std::set<std::string> names = LongOptions(help.out.substr(0, help.out.find("Keys while playing:")));
  names.erase("--help");
  return names;
}

std::set<std::string> AllOptions() {
  std::set<std::string> all{"--version"};
  for (const char* command : {"info", "render", "play"}) {
    const std::set<std::string> some = OptionsOf(command);
    all.insert(some.begin(), some.end());
  }
  return all;
}

// The README's part on xmloop-cli: from its heading to the next.
std::string ReadmeCliPart() {
  const std::string readme = ReadText(kSource + "/README.md");
  const size_t start = readme.find("## xmloop-cli");
  EXPECT_NE(start, std::string::npos);
  return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

TEST(Docs, TheReadmeAndTheManualNameEveryOptionAndNoOther) {
  const std::set<std::string> options = AllOptions();
  EXPECT_GT(options.size(), 20u);
  const std::string manual = ReadText(kSource + "/doc/xmloop-cli.1");
  // The manual's options section names each option the tool takes.
  const size_t section = manual.find(".SH OPTIONS");
  ASSERT_NE(section, std::string::npos);
  const std::string listed = manual.substr(section, manual.find(".SH KEYS") - section);
  EXPECT_EQ(LongOptions(listed), options);
  // Nowhere does either speak of an option the tool does not take.
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"README.md", ReadmeCliPart()},
                                   {"doc/xmloop-cli.1", manual}}) {
    for (const std::string& named : LongOptions(text)) {
      EXPECT_EQ(options.count(named), 1u) << name << " names " << named;
    }
  }
  // Each command's synopsis in the manual lists that command's options.
  for (const char* command : {"info", "render", "play"}) {
    const size_t from = manual.find(std::string(".B xmloop-cli ") + command + "\n");
    ASSERT_NE(from, std::string::npos) << command;
    const std::string synopsis = manual.substr(from, manual.find(".br", from) - from);
    std::set<std::string> expected = OptionsOf(command);
    EXPECT_EQ(LongOptions(synopsis), expected) << command;
  }
}

// The manual's synopsis is written from the tool's help by
// tools/man-synopsis.py: what is checked in is what it writes.
TEST(Docs, TheManualsSynopsisIsTheOneTheToolGives) {
  if (std::system("command -v python3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(std::system(("python3 " + kSource + "/tools/man-synopsis.py " + CliPath() + " " + kSource +
                         "/doc/xmloop-cli.1 --check")
                            .c_str()),
            0);
}

// In roff, .RB alternates bold and roman with no space between its
// arguments: an argument that begins with a letter after a closing bracket
// or a digit glues two words into one.
TEST(Docs, TheManualRendersAsItReads) {
  if (std::system("command -v man > /dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
  const std::string out = ::testing::TempDir() + "/xmloop-cli-manual.txt";
  ASSERT_EQ(std::system(("MANWIDTH=200 man -l " + kSource + "/doc/xmloop-cli.1 > " + out + " 2>/dev/null").c_str()), 0);
  const std::string text = ReadText(out);
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(1:30\.5\)\.\s+Alone)"))) << text;
  EXPECT_EQ(std::regex_search(text, std::regex(R"([0-9a-z]\)[A-Za-z])")), false)
      << "a bracket glued to the next word";
}

// The completion offers the options the tool's help gives.
TEST(Docs, TheCompletionOffersEachCommandsOptions) {
  if (std::system("command -v bash > /dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  for (const char* command : {"info", "render", "play"}) {
    const std::string script = "source " + kSource + "/doc/xmloop-cli.bash; compopt() { :; }; COMP_WORDS=(" +
                               CliPath() + " " + command + " --); COMP_CWORD=2; _xmloop_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const std::string out = ::testing::TempDir() + "/xmloop-cli-completion.txt";
    ASSERT_EQ(std::system(("bash -c '" + std::regex_replace(script, std::regex("'"), "'\\''") + "' > " + out).c_str()), 0);
    std::set<std::string> offered = LongOptions(ReadText(out));
    offered.erase("--help");
    EXPECT_EQ(offered, OptionsOf(command)) << command;
  }
}

}  // namespace
}  // namespace xmloop::engine::test

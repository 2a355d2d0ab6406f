// The command line of xmloop-cli: every mistake is one line of ours, then the
// command's usage line, exit 2; nothing is written and nothing is rendered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"
#include "xmloop/version.h"

namespace xmloop::engine::test {
namespace {

// Runs the tool through RunCli, as the tests below do, and compares the exit code and the two
// captured streams with fixed text. Here each call asks for something the tool can answer, so the
// exit code is 0. The version must also leave standard error empty, and the help texts are
// searched for phrases that must or must not appear.
TEST(Usage, VersionAndHelpNameTheToolItself) {
  for (const char* flag : {"--version", "-V"}) {
    const CliResult run = RunCli({flag});
    EXPECT_EQ(run.exitCode, 0) << flag;
    // The version, and the mixer path this machine runs.
    EXPECT_EQ(run.out.rfind(std::string("xmloop-cli ") + XMLOOP_VERSION_STRING + " (mixer path ", 0), 0u) << run.out;
    // The check above fixes only the start of the line, since the path's name depends on the
    // machine; this one fixes its end.
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.errors, "");
  }
  // Each entry pairs a call with a piece its help must contain: the first asks the tool itself,
  // the others one command each, by the long and the short flag.
  const struct {
    std::vector<std::string> args;
    const char* usage;
  } helps[] = {{{"--help"}, "usage: xmloop-cli [OPTIONS]"},
               {{"render", "--help"}, "usage: xmloop-cli render [OPTIONS] [FILE...]"},
               {{"play", "-h"}, "usage: xmloop-cli play [OPTIONS] [FILE...]"}};
  for (const auto& help : helps) {
    const CliResult run = RunCli(help.args);
    EXPECT_EQ(run.exitCode, 0);
    // The usage shows the tool's name, never the path it was started by.
    EXPECT_NE(run.out.find(help.usage), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(CliPath()), std::string::npos) << run.out;
    // Value names, never a type label after them ("S:S", "DB:NUMBER").
    EXPECT_EQ(run.out.find(":NUMBER"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("TIME:"), std::string::npos) << run.out;
  }
  // Each option with a range or a default says it; play's help lists its
  // keys and speaks of nothing render alone does.
  const CliResult render = RunCli({"render", "--help"});
  // The last text leaves its parenthesis open on purpose of the match: the help may say more after
  // the default of 44100, while the other two must close right after theirs.
  for (const char* said : {"(1 to 1000000; default 1)", "(-60 to 12; default 0)", "(8000 to 192000; default 44100"}) {
    EXPECT_NE(render.out.find(said), std::string::npos) << said;
  }
  const CliResult play = RunCli({"play", "--help"});
  // Opus is one of render's output formats, so the word in play's help would mean that render's
  // options had got into it.
  EXPECT_EQ(play.out.find("Opus"), std::string::npos) << play.out;
  EXPECT_NE(play.out.find("Keys while playing:"), std::string::npos) << play.out;
  EXPECT_NE(play.out.find("this list"), std::string::npos) << play.out;
}

// Runs every case against a real song in one folder. Because the song is playable and the output
// path can be written, a command that missed the mistake and went on would leave a file behind or
// end with another exit code, and the checks in the loop would show it.
TEST(Usage, EveryMistakeIsOneLineOfOursThenTheUsageLine) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourChannelSong());
  // Only a name: the test never creates this file, and the folder listing checked after each run
  // relies on that.
  const std::string out = folder.Path("out.wav");
  struct Case {
    std::vector<std::string> args;
    // Compared whole, without its line end. It is a std::string because many of the lines are put
    // together from paths in the temporary folder.
    std::string line;        // the first line of standard error
    // The text right after "usage: xmloop-cli ": a command's name, or "[OPTIONS]" where the
    // mistake comes before any command is known and the tool's own usage follows.
    const char* usageOf;     // the command whose usage line follows
  };
  // Shared by the values that do not read as a time at all, among them nan, inf and negative
  // numbers. Values that do read as one but cannot be used, such as 0, 1e300 or 1:60, have
  // messages of their own.
  const std::string notTime = " is not a time in seconds (90, 12.5) or minutes and seconds (1:30)";
  // Some cases sit just past a limit. At 44100 frames per second, 0.00001 seconds is 0.441 of a
  // frame, so it is refused although it is more than 0. Muting and soloing channel 1 leaves
  // nothing to hear whatever the song holds, so that line names no song. A negative value is tried
  // both joined with "=" and as an argument of its own, and must be taken as the option's value
  // both times.
  const Case cases[] = {
      {{}, "xmloop-cli: a command is required: info, render or play", "[OPTIONS] [COMMAND]"},
      {{"bogus"}, "xmloop-cli: unknown command 'bogus': the commands are info, render and play", "[OPTIONS]"},
      {{"rendr", song}, "xmloop-cli: unknown command 'rendr' (did you mean 'render'?): the commands are info, render and play",
       "[OPTIONS]"},
      {{"--bogus"}, "xmloop-cli: unknown option '--bogus': the command comes first (info, render or play)", "[OPTIONS]"},
      {{"render", song, "-o", out, "--seconds", "abc"}, "xmloop-cli: --seconds: 'abc'" + notTime, "render"},
      {{"render", song, "-o", out, "--seconds", "nan"}, "xmloop-cli: --seconds: 'nan'" + notTime, "render"},
      {{"render", song, "-o", out, "--seconds", "inf"}, "xmloop-cli: --seconds: 'inf'" + notTime, "render"},
      {{"render", song, "-o", out, "--seconds", "0"}, "xmloop-cli: --seconds: '0' is no length: give more than 0 seconds",
       "render"},
      {{"render", song, "-o", out, "--seconds=-1"}, "xmloop-cli: --seconds: '-1'" + notTime, "render"},
      {{"render", song, "-o", out, "--seconds", "1e300"},
       "xmloop-cli: --seconds: '1e300' is too long (at most 25000000)", "render"},
      {{"render", song, "-o", out, "--seconds", "0.00001"},
       "xmloop-cli: --seconds: '0.00001' is shorter than one frame (1/44100 s)", "render"},
      {{"render", song, "-o", out, "--seek", "-1"}, "xmloop-cli: --seek: '-1'" + notTime, "render"},
      {{"render", song, "-o", out, "--seek", "1:60"},
       "xmloop-cli: --seek: '1:60': the seconds after the minutes are below 60 (1:30, not 0:90)", "render"},
      {{"render", song, "-o", out, "--seek", "30000000"}, "xmloop-cli: --seek: '30000000' is too long (at most 25000000)",
       "render"},
      {{"play", song, "--seconds", "x1"}, "xmloop-cli: --seconds: 'x1'" + notTime, "play"},
      {{"render", song, "-o", out, "--loops", "0"},
       "xmloop-cli: --loops: '0' is not a number of passes from 1 to 1000000", "render"},
      {{"play", song, "--loops", "2.5"}, "xmloop-cli: --loops: '2.5' is not a number of passes from 1 to 1000000",
       "play"},
      {{"render", song, "-o", out, "--start", "-3"}, "xmloop-cli: --start: '-3' is not an order from 0 to 255",
       "render"},
      {{"render", song, "-o", out, "--subsong", "some"}, "xmloop-cli: --subsong: 'some' is not a subsong from 0 to 255 or all",
       "render"},
      {{"render", song, "-o", out, "--jobs", "0"},
       "xmloop-cli: --jobs: '0' is not a number of songs at once from 1 to 1024", "render"},
      {{"render", song, "-o", out, "--mute", "5-3"}, "xmloop-cli: --mute: '5-3': the range 5-3 runs backward",
       "render"},
      {{"render", song, "-o", out, "--mute", "3,,4"},
       "xmloop-cli: --mute: '3,,4': \"\" is not a channel or a range of channels (e.g. 3,5-7)", "render"},
      {{"play", song, "--solo", "0"}, "xmloop-cli: --solo: '0': channels are counted from 1", "play"},
      {{"render", song, "-o", out, "--mute", "1", "--solo", "1"},
       "xmloop-cli: --mute 1 --solo 1: no channel is left to hear", "render"},
      {{"render", song, "-o", out, "--format", "aiff"},
       "xmloop-cli: --format: 'aiff' is not wav, flac, ogg, opus, mp3 or raw", "render"},
      {{"render", song, "-o", folder.Path("out.aiff")},
       "xmloop-cli: -o " + folder.Path("out.aiff") +
           ": name a file ending in .wav, flac, ogg, opus, mp3 or raw, a folder ending in /, or - for raw PCM",
       "render"},
      {{"render", song, song, "-o", out},
       "xmloop-cli: -o " + out + ": several songs go into a folder: end it with /", "render"},
      // What a format takes is said before anything renders.
      {{"render", song, "-o", folder.Path("x.flac"), "--float"},
       "xmloop-cli: -o " + folder.Path("x.flac") + ": --float writes a .wav file (or raw frames), not flac", "render"},
      {{"render", song, "-o", folder.Path("x.opus"), "--samplerate", "44100"},
       "xmloop-cli: -o " + folder.Path("x.opus") +
           ": Opus takes 8,000, 12,000, 16,000, 24,000 or 48,000 frames per second, not 44100",
       "render"},
      {{"render", song, "-o", folder.Path("x.mp3"), "--samplerate", "192000"},
       "xmloop-cli: -o " + folder.Path("x.mp3") +
           ": MP3 takes 8,000, 11,025, 12,000, 16,000, 22,050, 24,000, 32,000, 44,100 or 48,000 frames per second, not 192000",
       "render"},
      {{"render", song, "-o", out, "--force", "--skip-existing"},
       "xmloop-cli: --force and --skip-existing say opposite things: give one", "render"},
      {{"render", song, "-o", out, "--seconds"}, "xmloop-cli: --seconds: 1 required TIME missing", "render"},
      {{"render", song, "-o", out, "--seek", "1", "--seek", "2"}, "xmloop-cli: --seek is given 2 times: give it once",
       "render"},
      {{"render", song, "--no-such-option"}, "xmloop-cli: unknown option '--no-such-option'", "render"},
      {{"render", song, "--sek", "3"}, "xmloop-cli: unknown option '--sek' (did you mean '--seek'?)", "render"},
      {{"play", song, "--shufle"}, "xmloop-cli: unknown option '--shufle' (did you mean '--shuffle'?)", "play"},
      // Named even where it leaves the command without a song.
      {{"render", "-dash.xm"}, "xmloop-cli: unknown option '-dash.xm'", "render"},
      {{"play", song, "--format", "flac"}, "xmloop-cli: play: --format is an option of render", "play"},
      {{"info", song, "--loops=2"}, "xmloop-cli: info: --loops is an option of render", "info"},
      {{"play"}, "xmloop-cli: name at least one song file, folder or playlist", "play"},
      {{"render"}, "xmloop-cli: name at least one song file, folder or playlist", "render"},
      {{"info"}, "xmloop-cli: name at least one song file, folder or playlist", "info"},
  };
  for (const Case& c : cases) {
    // The arguments joined by spaces, added to each failure message, since all cases share one
    // test and would otherwise look alike.
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    const CliResult run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 2) << what;
    const std::vector<std::string> lines = run.ErrorLines();
    // ASSERT, not EXPECT: the checks below index both lines, so a wrong count has to leave the
    // test here. The cases after it are then not run.
    ASSERT_EQ(lines.size(), 2u) << what << "\n" << run.errors;
    EXPECT_EQ(lines[0], c.line) << what;
    // With position 0, rfind can match only at the start of the string, so a result of 0 means
    // "begins with". What follows in the usage line is left open.
    EXPECT_EQ(lines[1].rfind(std::string("usage: xmloop-cli ") + c.usageOf, 0), 0u) << what << "\n" << lines[1];
    EXPECT_EQ(run.out, "") << what;
    // The whole listing is compared, so a file under any name counts, not just out.wav. The folder
    // serves all the cases, so a file left by one also fails those after it.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.xm"}) << what;
  }
}

// Help and the version into a full disk or a closed pipe fail like any
// other output.
TEST(Usage, HelpAndVersionThatCannotBeWrittenFail) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"render", "--help"}, {"--version"}}) {
    CliCall call;
    call.args = args;
    // A Linux device that can be opened but refuses every write with "no space left", which gives
    // a full disk without filling one.
    call.outputPath = "/dev/full";
    const CliResult run = RunCli(call);
    // 1, not 2: the command line was right and only the output failed.
    EXPECT_EQ(run.exitCode, 1) << args[0];
    // Compared whole, so no usage line may follow, unlike after a mistake in the arguments.
    EXPECT_EQ(run.errors, "xmloop-cli: standard output: cannot write: No space left on device\n") << args[0];
  }
}

// The same "-o -" that is meant for a pipe is a usage error when standard output is a terminal,
// found before any frame is written.
TEST(Usage, RawFramesAreNotWrittenToATerminal) {
  TempFolder folder;
  CliCall call;
  call.args = {"render", folder.Write("song.xm", FourChannelSong()), "-o", "-"};
  call.onTerminal = true;
  const CliResult run = RunCli(call);
  EXPECT_EQ(run.exitCode, 2);
  // On a terminal the message is read from run.out, not run.errors, and each line ends in "\r\n"
  // because the terminal puts a carriage return before the newline. Matching from position 0 also
  // proves that no raw frames came before the message.
  EXPECT_EQ(run.out.rfind("xmloop-cli: -o -: standard output is a terminal: pipe it into a player (e.g. | aplay -f cd)\r\n"
                          "usage: xmloop-cli render ",
                          0),
            0u)
      << run.out;
}

// Mistakes that only the song shows: a channel beyond it, nothing left to
// hear of it, an order it does not have. Usage errors as well: exit 2 like
// any malformed list, one line naming the song.
TEST(Usage, ChannelsAndOrdersBeyondTheSongAreUsageErrorsToo) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourChannelSong());
  struct Case {
    std::vector<std::string> args;
    // What follows "xmloop-cli: " and the song's path in the error line.
    std::string reason;
  };
  // These values are well formed and fail only against this song, which has 4 channels and the
  // single order 0. In "1,3-33" channels 1, 3 and 4 exist, and the message names the range's end,
  // 33, rather than 5, the first one missing. "1-4" stays within the song but mutes all of it.
  const Case cases[] = {
      {{"--mute", "99"}, "--mute 99: channel 99 is beyond the song's 4 channels"},
      {{"--solo", "1,3-33"}, "--solo 1,3-33: channel 33 is beyond the song's 4 channels"},
      {{"--mute", "1-4"}, "no channel is left to hear"},
      {{"--start", "1"}, "--start 1: the song has orders 0 to 0"},
  };
  for (const char* command : {"render", "play"}) {
    for (const Case& c : cases) {
      std::vector<std::string> args{command, song};
      // The std::string makes this compare text; two const char pointers would compare addresses.
      // Only render is given an output file.
      if (command == std::string("render")) args.insert(args.end(), {"-o", folder.Path("out.wav")});
      args.insert(args.end(), c.args.begin(), c.args.end());
      // No audio device is needed to find the mistake.
      CliCall call;
      call.args = args;
      // SDL takes its audio driver from this variable, and no driver has this name, so opening
      // audio would fail. Play can give the expected message only if it checks channels and orders
      // before it needs the device.
      call.env = {"SDL_AUDIODRIVER=no-such-driver"};
      const CliResult run = RunCli(call);
      EXPECT_EQ(run.exitCode, 2) << command << " " << c.reason;
      // The whole of standard error is one line: these mistakes share exit code 2 with the
      // malformed arguments above, but no usage line follows them.
      EXPECT_EQ(run.errors, "xmloop-cli: " + song + ": " + c.reason + "\n") << command;
      // For render this shows that out.wav is not even created before the song's channels and
      // orders have been checked.
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.xm"}) << command << " " << c.reason;
    }
  }
}

}  // namespace
}  // namespace xmloop::engine::test

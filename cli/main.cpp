// xmloop-cli: the command line, read into each command's options. Every
// mistake in it is one line of ours, then the command's usage line, exit 2;
// the parser's own messages are never shown as they come.
#include <CLI/CLI.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "xmloop/version.h"

#if defined(XMLOOP_CLI_PLAY_PROGRAM)
#include <unistd.h>

#include <cerrno>
#endif

namespace xmloop::cli {

namespace {

constexpr double kRate = 44100;
// Beyond this, --seconds is refused (a little over 290 days).
constexpr double kLongestSeconds = 25e6;
constexpr unsigned long kMostPasses = 1000000;
constexpr unsigned long kMostJobs = 1024;

struct Usage {
  const char* command;
  const char* line;
};
constexpr Usage kUsages[] = {
    {"", "usage: xmloop-cli info|render|play FILE... [OPTIONS]  (xmloop-cli COMMAND --help for more)"},
    {"info", "usage: xmloop-cli info FILE... [--json] [--instruments]"},
    {"render",
     "usage: xmloop-cli render FILE... [-o OUTPUT.wav|OUTPUT.flac|FOLDER/|-] [--format wav|flac] [--force] "
     "[--seconds S] [--loops N] [--start ORDER] [--mute LIST] [--solo LIST] [--jobs N]"},
    {"play", "usage: xmloop-cli play FILE [--seconds S] [--loops N] [--start ORDER] [--mute LIST] [--solo LIST]"},
};

const char* UsageLine(const std::string& command) {
  for (const Usage& usage : kUsages) {
    if (command == usage.command) return usage.line;
  }
  return kUsages[0].line;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A decimal number, nothing before or after it (strtod alone takes "nan",
// "inf", hexadecimal and leading blanks).
bool ParseDecimal(const std::string& text, double* value) {
  if (text.empty() || text.size() > 40) return false;
  bool digits = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (!(c == '.' || ((c == '+' || c == '-') && (i == 0 || text[i - 1] == 'e' || text[i - 1] == 'E')) ||
                 ((c == 'e' || c == 'E') && digits))) {
      return false;
    }
  }
  if (!digits) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(*value);
}

bool ParseWhole(const std::string& text, unsigned long most, unsigned long* value) {
  if (text.empty() || text.size() > 9) return false;
  unsigned long number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (number > most) return false;
  *value = number;
  return true;
}

// The options' values, read as text and checked here.
struct Texts {
  std::string seconds, loops, start, mute, solo, jobs, format;
};

bool ReadLength(const std::string& command, const Texts& texts, bool onePassByDefault, Length* length, int* code) {
  if (!texts.seconds.empty()) {
    double seconds = 0;
    if (!ParseDecimal(texts.seconds, &seconds) || !(seconds > 0)) {
      *code = UsageError(command, "--seconds: " + Quoted(texts.seconds) + " is not a number of seconds above 0");
      return false;
    }
    if (seconds > kLongestSeconds) {
      *code = UsageError(command, "--seconds: " + Quoted(texts.seconds) + " is too long (at most 25000000)");
      return false;
    }
    length->frames = static_cast<uint64_t>(std::nearbyint(seconds * kRate));
    // An empty FLAC stream cannot even be read back.
    if (length->frames == 0) {
      *code = UsageError(command, "--seconds: " + Quoted(texts.seconds) + " is shorter than one frame (1/44100 s)");
      return false;
    }
  }
  if (!texts.loops.empty()) {
    unsigned long passes = 0;
    if (!ParseWhole(texts.loops, kMostPasses, &passes) || passes == 0) {
      *code = UsageError(command, "--loops: " + Quoted(texts.loops) + " is not a number of passes from 1 to 1000000");
      return false;
    }
    length->passes = static_cast<uint32_t>(passes);
  } else if (onePassByDefault && texts.seconds.empty()) {
    length->passes = 1;
  }
  return true;
}

bool ReadHearing(const std::string& command, const Texts& texts, bool muteGiven, bool soloGiven, Hearing* hearing,
                 int* code) {
  std::string reason;
  hearing->muteText = texts.mute;
  hearing->soloText = texts.solo;
  if (muteGiven && !ParseChannelList(texts.mute, &hearing->mute, &reason)) {
    *code = UsageError(command, "--mute: " + Quoted(texts.mute) + ": " + reason);
    return false;
  }
  if (soloGiven && !ParseChannelList(texts.solo, &hearing->solo, &reason)) {
    *code = UsageError(command, "--solo: " + Quoted(texts.solo) + ": " + reason);
    return false;
  }
  hearing->soloGiven = soloGiven;
  if (soloGiven && (hearing->solo.channels & ~hearing->mute.channels) == 0) {
    *code = UsageError(command, "--mute " + texts.mute + " --solo " + texts.solo + ": no channel is left to hear");
    return false;
  }
  if (!texts.start.empty()) {
    unsigned long order = 0;
    if (!ParseWhole(texts.start, 255, &order)) {
      *code = UsageError(command, "--start: " + Quoted(texts.start) + " is not an order from 0 to 255");
      return false;
    }
    hearing->startOrder = static_cast<int>(order);
  }
  return true;
}

// The parser's errors in our words.
int ParseFailure(const std::string& command, const CLI::ParseError& error) {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // "The following argument(s) was/were not expected: A B": the first.
    const size_t colon = what.find(": ");
    std::string first = colon == std::string::npos ? what : what.substr(colon + 2);
    first = first.substr(0, first.find(' '));
    if (first.size() > 1 && first[0] == '-') return UsageError(command, "unknown option " + Quoted(first));
    return UsageError(command, "unexpected argument " + Quoted(first));
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    return UsageError(command, what.substr(0, what.find(':')) + " needs a value");
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    return UsageError(command, command == "play" ? "name the song to play" : "name at least one song file");
  }
  return UsageError(command, "cannot read the arguments");
}

}  // namespace

std::string DisplayName(const std::string& file) { return file == "-" ? "(standard input)" : file; }

namespace {
std::atomic<bool> statusLineShown{false};
}  // namespace

void SetStatusLineShown(bool shown) { statusLineShown = shown; }

void PrintFileError(const std::string& name, const std::string& reason) {
  const std::string line = (statusLineShown ? "\r\033[K" : "") + ("xmloop-cli: " + name + ": " + reason + "\n");
  std::fputs(line.c_str(), stderr);
}

int UsageError(const std::string& command, const std::string& reason) {
  std::string text = "xmloop-cli: " + reason + "\n";
  // Errors found in a loaded song name the song, not the command line.
  if (!command.empty()) text += std::string(UsageLine(command == "-" ? "" : command)) + "\n";
  std::fputs(text.c_str(), stderr);
  return kExitUsage;
}

std::string Grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace xmloop::cli

#if defined(XMLOOP_CLI_PLAY_PROGRAM)
// play runs in the program beside this one that has the player layer.
static int HandOverPlay(char** argv) {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  path.resize(length > 0 ? static_cast<size_t>(length) : 0);
  path = path.substr(0, path.rfind('/') + 1) + XMLOOP_CLI_PLAY_PROGRAM;
  execv(path.c_str(), argv);
  std::fprintf(stderr, "xmloop-cli: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  return 1;
}
#endif

int main(int argc, char** argv) {
  using namespace xmloop::cli;
  // The command comes first; anything else there is said plainly.
  if (argc < 2) return UsageError("-", "a command is required: info, render or play");
  const std::string first = argv[1];
  if (first == "--version" || first == "-V") {
    std::printf("xmloop-cli %s\n", XMLOOP_VERSION_STRING);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : kExitFailure;
  }
  const bool help = first == "--help" || first == "-h";
  if (!help && first != "info" && first != "render" && first != "play") {
    if (!first.empty() && first[0] == '-') {
      return UsageError("-", "unknown option '" + first + "': the command comes first (info, render or play)");
    }
    return UsageError("-", "unknown command '" + first + "': the commands are info, render and play");
  }

  CLI::App app{"xmloop-cli: look into, render and play XM (Extended Module) songs", "xmloop-cli"};
  app.set_version_flag("-V,--version", std::string("xmloop-cli ") + XMLOOP_VERSION_STRING);
  app.require_subcommand(0, 1);
  Texts texts;

  InfoOptions info;
  CLI::App* infoCommand = app.add_subcommand("info", "print what songs hold");
  infoCommand->add_option("FILE", info.files, "XM files (- for standard input)")->required()->type_name("");
  infoCommand->add_flag("--json", info.json, "print JSON: an object for one song, an array for several");
  infoCommand->add_flag("--instruments", info.instruments, "list the instruments and their samples");

  PlayOptions play;
  CLI::App* playCommand = app.add_subcommand("play", "play a song on the default audio device");
  playCommand->add_option("FILE", play.file, "XM file (- for standard input)")->required()->type_name("");

  RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand("render", "render songs to WAV or FLAC files, or raw PCM on stdout");
  renderCommand->add_option("FILE", render.files, "XM files (- for standard input)")->required()->type_name("");
  renderCommand->add_option("-o,--output", render.output,
                            "a .wav or .flac file, a folder ending in / (several songs), or - for raw s16le "
                            "stereo on stdout; default: NAME.wav here")
      ->type_name("OUTPUT");
  renderCommand->add_option("--format", texts.format, "the format of the files named after the songs")
      ->type_name("wav|flac");
  renderCommand->add_flag("-f,--force", render.force, "replace the files named after the songs");
  renderCommand->add_option("-j,--jobs", texts.jobs, "songs rendered at once (default: one per processor)")
      ->type_name("N");

  CLI::Option* muteOptions[2] = {};
  CLI::Option* soloOptions[2] = {};
  int index = 0;
  for (CLI::App* command : {playCommand, renderCommand}) {
    const bool isPlay = command == playCommand;
    command->add_option("--seconds", texts.seconds,
                        isPlay ? "stop after this many seconds" : "length in seconds (alone: instead of one pass)")
        ->type_name("S");
    command->add_option("--loops", texts.loops, isPlay ? "stop after this many passes" : "passes of the song (default 1)")
        ->type_name("N");
    command->add_option("--start", texts.start, "begin at this order (from 0, as trackers count)")->type_name("ORDER");
    muteOptions[index] = command->add_option("--mute", texts.mute, "channels left out of the mix, from 1 (e.g. 3,5-7)")
                             ->type_name("LIST");
    soloOptions[index] = command->add_option("--solo", texts.solo, "the only channels mixed, from 1 (e.g. 3,5-7)")
                             ->type_name("LIST");
    ++index;
  }

  std::string command = help ? "" : first;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& call) {
    // The help of the command that was asked, under the tool's own name.
    return app.exit(call);
  } catch (const CLI::CallForVersion&) {
    std::printf("xmloop-cli %s\n", XMLOOP_VERSION_STRING);
    return 0;
  } catch (const CLI::ParseError& error) {
    return ParseFailure(command, error);
  }
  if (help) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }

  int code = 0;
  if (infoCommand->parsed()) return RunInfo(info);

  const int which = playCommand->parsed() ? 0 : 1;
  Length& length = which == 0 ? play.length : render.length;
  Hearing& hearing = which == 0 ? play.hearing : render.hearing;
  if (!ReadLength(command, texts, /*onePassByDefault=*/which == 1, &length, &code)) return code;
  if (!ReadHearing(command, texts, muteOptions[which]->count() > 0, soloOptions[which]->count() > 0, &hearing, &code)) {
    return code;
  }
#if defined(XMLOOP_CLI_PLAY_PROGRAM)
  if (which == 0) return HandOverPlay(argv);
#else
  if (which == 0) return RunPlay(play);
#endif

  if (!texts.format.empty()) {
    if (texts.format == "wav") {
      render.format = OutputFormat::Wav;
    } else if (texts.format == "flac") {
      render.format = OutputFormat::Flac;
    } else {
      return UsageError(command, "--format: " + Quoted(texts.format) + " is not wav or flac");
    }
  }
  if (!texts.jobs.empty()) {
    unsigned long jobs = 0;
    if (!ParseWhole(texts.jobs, kMostJobs, &jobs) || jobs == 0) {
      return UsageError(command, "--jobs: " + Quoted(texts.jobs) + " is not a number of songs at once from 1 to 1024");
    }
    render.jobs = static_cast<unsigned>(jobs);
  }
  return RunRender(render);
}

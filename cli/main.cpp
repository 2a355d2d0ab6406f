// xmloop-cli: the command line, read into each command's options by CLI11
// (typed options, validators whose reasons are ours, its help and usage),
// then what only the options together can say, then the command.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Messages.h"
#include "cli/Os.h"
#include "cli/Suggest.h"
#include "xmloop/xmloop.h"

namespace xmloop::cli {

namespace {

// Beyond this, a time is refused (a little over 290 days).
constexpr double kLongestSeconds = 25e6;
// Highest count --loops takes, itself included. cli/play.cpp casts passes - 1 to int32_t for the
// repeat count, which this bound fits with room to spare.
constexpr int64_t kMostPasses = 1000000;
// Highest count --jobs takes, itself included: 1024 passes, 1025 is refused.
constexpr int64_t kMostJobs = 1024;

// A whole number written in digits only: no sign, no spaces, no exponent.
bool WholeNumber(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// A decimal number as people write one: digits, a point, a sign, an
// exponent; never "nan", "inf" or hexadecimal.
bool DecimalNumber(const std::string& text, double* value) {
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(*value);
}

// The validators below have no description: the help shows the option's
// value name alone, and its range in its own words.

// A whole number from low to high.
CLI::Validator Whole(const std::string& what, int64_t low, int64_t high) {
  return CLI::Validator(
      [=](std::string& input) {
        int64_t value = 0;
        if (!WholeNumber(input, &value) || value < low || value > high) return NotInRange(input, what, low, high);
        return std::string();
      },
      "");
}

// A subsong, or "all" of them (handed on as -1).
CLI::Validator Subsong() {
  return CLI::Validator(
      [](std::string& input) {
        if (input == "all") {
          input = "-1";
          return std::string();
        }
        int64_t value = 0;
        if (!WholeNumber(input, &value) || value >= XMLOOP_MAX_ORDERS) {
          return Quoted(input) + " is not a subsong from 0 to " + std::to_string(XMLOOP_MAX_ORDERS - 1) + " or all";
        }
        return std::string();
      },
      "");
}

// What a time is for: a length must hold a frame; a place may be the start.
enum class TimeUse { Length, Place };

// "90", "12.5", "1:30" or "1:30.5" as seconds; false with the reason.
bool SecondsOf(const std::string& input, double* seconds, std::string* reason) {
  const size_t colon = input.find(':');
  const std::string minutes = colon == std::string::npos ? "0" : input.substr(0, colon);
  const std::string rest = colon == std::string::npos ? input : input.substr(colon + 1);
  int64_t wholeMinutes = 0;
  if (!WholeNumber(minutes, &wholeMinutes) || !DecimalNumber(rest, seconds) || *seconds < 0) {
    *reason = Quoted(input) + " is not a time in seconds (90, 12.5) or minutes and seconds (1:30)";
    return false;
  }
  if (colon != std::string::npos && *seconds >= 60) {
    *reason = Quoted(input) + ": the seconds after the minutes are below 60 (1:30, not 0:90)";
    return false;
  }
  *seconds += static_cast<double>(wholeMinutes) * 60;
  return true;
}

// A time, handed on as seconds.
CLI::Validator Time(TimeUse use) {
  return CLI::Validator(
      [use](std::string& input) {
        double value = 0;
        std::string reason;
        if (!SecondsOf(input, &value, &reason)) return reason;
        if (use == TimeUse::Length && !(value > 0)) return Quoted(input) + " is no length: give more than 0 seconds";
        if (value > kLongestSeconds) {
          return Quoted(input) + " is too long (at most " + std::to_string(static_cast<int64_t>(kLongestSeconds)) + ")";
        }
        // An empty FLAC stream cannot even be read back.
        if (use == TimeUse::Length && std::nearbyint(value * XMLOOP_DEFAULT_SAMPLE_RATE) == 0) {
          return Quoted(input) + " is shorter than one frame (1/" + std::to_string(XMLOOP_DEFAULT_SAMPLE_RATE) + " s)";
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        input = text;
        return std::string();
      },
      "");
}

// One of a few names, handed on as its number.
CLI::Validator Named(const std::string& what, const std::vector<std::pair<std::string, int>>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i].first;
  return CLI::Validator(
      [=](std::string& input) {
        for (const auto& [name, value] : names) {
          if (input != name) continue;
          input = std::to_string(value);
          return std::string();
        }
        return Quoted(input) + " is not " + what + ": " + list;
      },
      "");
}

// An output format by name, handed on as its number.
CLI::Validator FormatName() {
  return CLI::Validator(
      [](std::string& input) {
        AudioFormat format;
        if (!AudioFormatNamed(input, &format)) return Quoted(input) + " is not " + AudioFormatList();
        input = std::to_string(static_cast<int>(format));
        return std::string();
      },
      "");
}

// A decimal number from low to high.
CLI::Validator Decimal(const std::string& what, double low, double high) {
  return CLI::Validator(
      [=](std::string& input) {
        double value = 0;
        if (!DecimalNumber(input, &value) || !(value >= low && value <= high)) {
          char range[64];
          std::snprintf(range, sizeof range, " from %g to %g", low, high);
          return Quoted(input) + " is not " + what + range;
        }
        return std::string();
      },
      "");
}

// A channel list, parsed into `list` as it is checked.
CLI::Validator Channels(ChannelList* list) {
  return CLI::Validator(
      [list](std::string& input) {
        std::string reason;
        if (ParseChannelList(input, list, &reason)) return std::string();
        return Quoted(input) + ": " + reason;
      },
      "");
}

std::string VersionText() {
  return std::string("xmloop-cli ") + xmloop_version() + " (mixer path " + xmloop_mixer_path() + ")";
}

// An option that takes one value: given twice, it is said (CLI11 would
// keep the last one silently).
CLI::Option* Once(CLI::Option* option) { return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast); }

// Shared by play and render.
void AddHearingAndLength(CLI::App* command, bool isPlay, Length* length, Hearing* hearing) {
  Once(command->add_option("--seconds", length->seconds,
                           isPlay ? "stop after this long (90, 1:30); with --loops, whichever ends first"
                                  : "render this long (90, 1:30) instead of one pass; with --loops, whichever ends first"))
      ->transform(Time(TimeUse::Length))
      ->type_name("TIME");
  Once(command->add_option("--loops", length->passes,
                           isPlay ? "passes of each song (1 to " + std::to_string(kMostPasses) + "; default 1)"
                                  : "passes of the song (1 to " + std::to_string(kMostPasses) + "; default 1)"))
      ->check(Whole("a number of passes", 1, kMostPasses))
      ->type_name("N");
  Once(command->add_option("--start", hearing->startOrder, "begin at this order (0 to " + std::to_string(XMLOOP_MAX_ORDERS - 1) + ", as trackers count)"))
      ->check(Whole("an order", 0, XMLOOP_MAX_ORDERS - 1))
      ->type_name("ORDER");
  Once(command->add_option("--seek", hearing->seekSeconds,
                           "begin at this time (90, 1:30; default 0), exactly where a whole render is then"))
      ->transform(Time(TimeUse::Place))
      ->type_name("TIME");
  Once(command->add_option("--mute", hearing->muteText, "channels left out of the mix, from 1 (e.g. 3,5-7)"))
      ->check(Channels(&hearing->mute))
      ->type_name("LIST");
  Once(command->add_option("--solo", hearing->soloText, "the only channels mixed, from 1 (e.g. 3,5-7)"))
      ->check(Channels(&hearing->solo))
      ->type_name("LIST");
}

// How a song is rendered or played, and which subsong: render and play.
void AddSettings(CLI::App* command, bool isPlay, Settings* settings, Hearing* hearing) {
  Once(command->add_option("--subsong", hearing->subsong,
                           isPlay ? "the subsong (from 0; default 0), or all of them in turn"
                                  : "the subsong (from 0; default 0), or all: one file each, NAME-1, NAME-2..."))
      ->transform(Subsong())
      ->type_name("N|all");
  Once(command->add_option("--samplerate", settings->sampleRate,
                           "frames per second (" + std::to_string(XMLOOP_SAMPLE_RATE_MIN) + " to " +
                               std::to_string(XMLOOP_SAMPLE_RATE_MAX) + "; default " +
                               std::to_string(XMLOOP_DEFAULT_SAMPLE_RATE) + (isPlay ? ")" : ", for Opus 48000)")))
      ->check(Whole("a rate", XMLOOP_SAMPLE_RATE_MIN, XMLOOP_SAMPLE_RATE_MAX))
      ->type_name("HZ");
  const std::vector<std::pair<std::string, int>> interpolations{{"none", XMLOOP_INTERPOLATION_NONE},
                                                                {"linear", XMLOOP_INTERPOLATION_LINEAR},
                                                                {"cubic", XMLOOP_INTERPOLATION_CUBIC},
                                                                {"sinc", XMLOOP_INTERPOLATION_SINC}};
  Once(command->add_option("--interpolation", settings->interpolation,
                           "how samples are read between their frames: none, linear (default), cubic or sinc"))
      ->transform(Named("an interpolation", interpolations))
      ->type_name("NAME");
  Once(command->add_option("--stereo", settings->stereo, "stereo separation in percent (0 mono to " + std::to_string(XMLOOP_STEREO_SEPARATION_MAX) + "; default 100)"))
      ->check(Whole("a separation in percent", 0, XMLOOP_STEREO_SEPARATION_MAX))
      ->type_name("PERCENT");
  Once(command->add_option("--gain", settings->gainDb, "gain in decibels (" + std::to_string(XMLOOP_GAIN_MILLIBEL_MIN / 100) + " to " +
                               std::to_string(XMLOOP_GAIN_MILLIBEL_MAX / 100) + "; default 0)"))
      ->check(Decimal("a gain in decibels", XMLOOP_GAIN_MILLIBEL_MIN / 100.0, XMLOOP_GAIN_MILLIBEL_MAX / 100.0))
      ->type_name("DB");
}

void AddInputs(CLI::App* command, std::vector<std::string>* files, bool* recursive) {
  command->add_option("FILE", *files, "XM songs, folders of them, .m3u/.m3u8/.pls playlists (- for standard input)")
      ->type_name("");
  command->add_flag("-r,--recursive", *recursive, "the songs in the folders' subfolders too");
}

void AddInfo(CLI::App* command, InfoOptions* info) {
  AddInputs(command, &info->files, &info->recursive);
  command->add_flag("--json", info->json, "print JSON: an object for one song, an array for several");
  command->add_flag("--instruments", info->instruments, "list the instruments and their samples");
}

void AddPlay(CLI::App* command, PlayOptions* play) {
  AddInputs(command, &play->files, &play->recursive);
  command->add_flag("--shuffle", play->shuffle, "play the list in a random order, a new one each round");
  command->add_flag("--repeat", play->repeat, "play the list (one song or several) again and again");
  AddSettings(command, true, &play->settings, &play->hearing);
  AddHearingAndLength(command, true, &play->length, &play->hearing);
  command->footer(PlayKeysHelp());
}

void AddRender(CLI::App* command, RenderOptions* render) {
  AddInputs(command, &render->files, &render->recursive);
  Once(command->add_option("-o,--output", render->output,
                           "a file (.wav .flac .ogg .opus .mp3 .raw), a folder (ending in /), or - for raw "
                           "s16le stereo on standard output; default: NAME.wav here"))
      ->type_name("OUTPUT");
  Once(command->add_option("--format", render->format,
                           "the format of the files named after the songs: " + AudioFormatList() + " (default wav)"))
      ->transform(FormatName())
      ->type_name("FORMAT");
  Once(command->add_option("--fade", render->fadeSeconds, "fade out the last seconds of the render (90, 1:30)"))
      ->transform(Time(TimeUse::Length))
      ->type_name("TIME");
  command->add_flag("--float", render->floating, "32-bit float frames, the mix unclipped (.wav or raw)");
  Once(command->add_option("--bits", render->bits, "16 or 24-bit samples (.wav or .flac; default 16)"))
      ->transform(Named("a sample size", {{"16", 16}, {"24", 24}}))
      ->type_name("N");
  command->add_flag("-f,--force", render->force, "replace the files named after the songs");
  command->add_flag("--skip-existing", render->skipExisting,
                    "render only the songs whose files named after them do not exist yet");
  Once(command->add_option("-j,--jobs", render->jobs, "songs rendered at once (1 to " + std::to_string(kMostJobs) + "; default one per processor)"))
      ->check(Whole("a number of songs at once", 1, kMostJobs))
      ->type_name("N");
  AddHearingAndLength(command, false, &render->length, &render->hearing);
  AddSettings(command, false, &render->settings, &render->hearing);
}

// The usage line of a command (or of the tool), by CLI11's formatter.
std::string UsageOf(const CLI::Formatter& formatter, const CLI::App& app, const CLI::App* command) {
  const CLI::App& of = command != nullptr ? *command : app;
  const std::string name = command != nullptr ? app.get_name() + " " + command->get_name() : app.get_name();
  std::string usage = formatter.make_usage(&of, name);
  while (!usage.empty() && (usage.back() == '\n' || usage.front() == '\n')) {
    usage.erase(usage.back() == '\n' ? usage.size() - 1 : 0, 1);
  }
  return usage + "  (" + name + " --help for more)";
}

// The tool's parser and what each command reads into.
struct CommandLine {
  CLI::App app{"xmloop-cli: look into, render and play XM (Extended Module) songs", "xmloop-cli"};
  std::shared_ptr<CLI::Formatter> formatter = std::make_shared<CLI::Formatter>();
  CLI::App* info = nullptr;
  CLI::App* render = nullptr;
  CLI::App* play = nullptr;
  InfoOptions infoOptions;
  RenderOptions renderOptions;
  PlayOptions playOptions;

  CommandLine() {
    app.set_version_flag("-V,--version", VersionText());
    app.allow_extras();
    formatter->label("Usage", "usage");
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->column_width(34);
    app.formatter(formatter);
    info = app.add_subcommand("info", "print what songs hold")->group("Commands");
    render = app.add_subcommand("render", "render songs to WAV, FLAC, Ogg, Opus or MP3 files, or raw PCM")->group("Commands");
    play = app.add_subcommand("play", "play songs on the default audio device")->group("Commands");
    for (CLI::App* command : {info, render, play}) command->allow_extras();
    AddInfo(info, &infoOptions);
    AddRender(render, &renderOptions);
    AddPlay(play, &playOptions);
  }
  CLI::App* Given() const {
    for (CLI::App* command : {info, render, play}) {
      if (command->parsed()) return command;
    }
    return nullptr;
  }
};

// What CLI11 leaves to us once it has read the line: an unknown command or
// option (with the nearest one named), an option given twice, no song.
// "" when the line is whole.
std::string Leftover(const CommandLine& line) {
  const CLI::App* given = line.Given();
  std::vector<std::string> commands;
  for (const CLI::App* command : {line.info, line.render, line.play}) commands.push_back(command->get_name());
  if (given == nullptr) {
    const std::vector<std::string> rest = line.app.remaining();
    if (rest.empty()) return "a command is required: info, render or play";
    if (rest[0].size() > 1 && rest[0][0] == '-') {
      return "unknown option " + Quoted(rest[0]) + ": the command comes first (info, render or play)";
    }
    return "unknown command " + Quoted(rest[0]) + Suggestion(rest[0], commands) +
           ": the commands are info, render and play";
  }
  const std::vector<std::string> rest = given->remaining();
  if (!rest.empty()) return UnknownOption(*given, {line.info, line.render, line.play}, rest[0]);
  for (const CLI::Option* option : given->get_options()) {
    if (option->get_items_expected_max() == 1 && option->count() > 1) {
      return option->get_name() + " is given " + std::to_string(option->count()) + " times: give it once";
    }
  }
  if (given->get_option("FILE")->count() == 0) return "name at least one song file, folder or playlist";
  return "";
}

// What the options say together: one place to begin, at least one channel
// heard. "" when they agree.
std::string Disagreement(const CLI::App* parsed, Hearing* hearing) {
  hearing->seekGiven = parsed->count("--seek") > 0;
  hearing->soloGiven = parsed->count("--solo") > 0;
  if (hearing->seekGiven && parsed->count("--start") > 0) return "--seek and --start both say where to begin: give one";
  if (hearing->soloGiven && (hearing->solo.channels & ~hearing->mute.channels) == 0 &&
      hearing->solo.highest <= XMLOOP_MAX_CHANNELS) {
    return "--mute " + hearing->muteText + " --solo " + hearing->soloText + ": no channel is left to hear";
  }
  return "";
}

int RunPlayCommand(CommandLine& line, char** argv) {
  PlayOptions& play = line.playOptions;
  play.settings.gainGiven = line.play->count("--gain") > 0;
  play.length.passesGiven = line.play->count("--loops") > 0;
#if defined(XMLOOP_CLI_PLAY_PROGRAM)
  // play runs in the program beside this one that has the player layer.
  (void)play;
  PrintError("cannot start " + std::string(XMLOOP_CLI_PLAY_PROGRAM) +
             ", the part of xmloop-cli that plays (installed beside it): " +
             os::RunProgramBeside(XMLOOP_CLI_PLAY_PROGRAM, argv));
  return kExitFailure;
#else
  (void)argv;
  return RunPlay(play);
#endif
}

int RunRenderCommand(CommandLine& line) {
  RenderOptions& render = line.renderOptions;
  render.formatGiven = line.render->count("--format") > 0;
  render.settings.gainGiven = line.render->count("--gain") > 0;
  render.length.passesGiven = line.render->count("--loops") > 0;
  if (render.length.passes == 0 && render.length.seconds == 0) render.length.passes = 1;
  if (render.force && render.skipExisting) return UsageError("--force and --skip-existing say opposite things: give one");
  if (render.fadeSeconds > 0 && render.length.seconds > 0 && render.fadeSeconds > render.length.seconds) {
    return UsageError("--fade is longer than --seconds");
  }
  return RunRender(render);
}

// XMLOOP_MIXER_PATH, a developer's switch to compare the mixer's
// instruction sets: a name this machine does not have is said rather than
// passed over in silence, or someone comparing paths would compare the
// widest with itself.
void UseMixerPathOfEnvironment() {
  const char* asked = std::getenv("XMLOOP_MIXER_PATH");
  if (asked == nullptr || xmloop_set_mixer_path(asked) != 0) return;
  PrintError("XMLOOP_MIXER_PATH=" + std::string(asked) + " is not a mixer path this machine has: using " +
             xmloop_mixer_path());
}

int Run(int argc, char** argv) {
  UseMixerPathOfEnvironment();
  CommandLine line;
  try {
    line.app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    // Help or the version, under the tool's own name; a full disk must not
    // pass for them.
    errno = 0;
    line.app.exit(done);
    return StandardOutputWritten() ? 0 : kExitFailure;
  } catch (const CLI::ParseError& error) {
    // A value a validator refused, or an option left without its value:
    // CLI11's reason names the option.
    SetUsageLine(UsageOf(*line.formatter, line.app, line.Given()));
    return UsageError(error.what());
  }
  const CLI::App* given = line.Given();
  SetUsageLine(UsageOf(*line.formatter, line.app, given));
  if (const std::string leftover = Leftover(line); !leftover.empty()) return UsageError(leftover);
  if (given == line.info) return RunInfo(line.infoOptions);
  Hearing& hearing = given == line.play ? line.playOptions.hearing : line.renderOptions.hearing;
  if (const std::string reason = Disagreement(given, &hearing); !reason.empty()) return UsageError(reason);
  return given == line.play ? RunPlayCommand(line, argv) : RunRenderCommand(line);
}

}  // namespace

}  // namespace xmloop::cli

int main(int argc, char** argv) {
  // A failed allocation anywhere (the command line, a song, an output) is
  // one line and exit 1, never an abort.
  try {
    // Run catches only CLI11's own exceptions, so a bad_alloc from parsing or from a command
    // travels up to the handler here.
    return xmloop::cli::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    xmloop::cli::PrintError(xmloop::cli::kNoMemory);
    return xmloop::cli::kExitFailure;
  }
}

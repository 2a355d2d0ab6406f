// xmloop-cli: the command line, read into each command's options by CLI11:
// typed options, our validators (their reasons in our words) and one
// failure hook that turns every mistake into one line of ours, then the
// command's usage line, exit 2.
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
#include "xmloop/xmloop.h"

namespace xmloop::cli {

namespace {

// Beyond this, --seconds is refused (a little over 290 days).
constexpr double kLongestSeconds = 25e6;
constexpr int64_t kMostPasses = 1000000;
constexpr int64_t kMostJobs = 1024;

// A whole number from low to high.
CLI::Validator Whole(const std::string& what, int64_t low, int64_t high) {
  return CLI::Validator(
      [=](std::string& input) {
        int64_t value = 0;
        const bool digits = !input.empty() && input.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || input.size() > 18 || !CLI::detail::lexical_cast(input, value) || value < low || value > high) {
          return NotInRange(input, what, low, high);
        }
        return std::string();
      },
      std::to_string(low) + ".." + std::to_string(high));
}

// A time: seconds ("90", "12.5") or minutes and seconds ("1:30", "1:30.5"),
// handed on as seconds.
CLI::Validator Time() {
  return CLI::Validator(
      [](std::string& input) {
        const std::string problem = Quoted(input) + " is not a number of seconds above 0";
        const size_t colon = input.find(':');
        const std::string minutes = colon == std::string::npos ? "0" : input.substr(0, colon);
        const std::string seconds = colon == std::string::npos ? input : input.substr(colon + 1);
        const bool plain = !seconds.empty() && seconds.find_first_not_of("0123456789.eE+-") == std::string::npos &&
                           minutes.find_first_not_of("0123456789") == std::string::npos && !minutes.empty();
        double value = 0;
        double wholeMinutes = 0;
        if (!plain || !CLI::detail::lexical_cast(seconds, value) || !CLI::detail::lexical_cast(minutes, wholeMinutes) ||
            !std::isfinite(value) || value < 0 || (colon != std::string::npos && value >= 60)) {
          return problem;
        }
        value += wholeMinutes * 60;
        if (!(value > 0)) return problem;
        if (value > kLongestSeconds) {
          return Quoted(input) + " is too long (at most " + std::to_string(static_cast<int64_t>(kLongestSeconds)) + ")";
        }
        // An empty FLAC stream cannot even be read back.
        if (std::nearbyint(value * XMLOOP_DEFAULT_SAMPLE_RATE) == 0) {
          return Quoted(input) + " is shorter than one frame (1/" + std::to_string(XMLOOP_DEFAULT_SAMPLE_RATE) + " s)";
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        input = text;
        return std::string();
      },
      "S");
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
      list);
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
      AudioFormatList());
}

// A decimal number from low to high.
CLI::Validator Decimal(const std::string& what, double low, double high) {
  return CLI::Validator(
      [=](std::string& input) {
        double value = 0;
        const bool plain = !input.empty() && input.find_first_not_of("0123456789.+-") == std::string::npos;
        if (!plain || !CLI::detail::lexical_cast(input, value) || !(value >= low && value <= high)) {
          char range[64];
          std::snprintf(range, sizeof range, " from %g to %g", low, high);
          return Quoted(input) + " is not " + what + range;
        }
        return std::string();
      },
      "NUMBER");
}

// A channel list, parsed into `list` as it is checked.
CLI::Validator Channels(ChannelList* list) {
  return CLI::Validator(
      [list](std::string& input) {
        std::string reason;
        if (ParseChannelList(input, list, &reason)) return std::string();
        return Quoted(input) + ": " + reason;
      },
      "LIST");
}

// The commands' parsers, for the failure hook: which command was given and
// what it left over.
struct Commands {
  CLI::App* app = nullptr;
  std::vector<CLI::App*> each;
};

const CLI::App* GivenCommand(const Commands& commands) {
  for (const CLI::App* command : commands.each) {
    if (command->parsed()) return command;
  }
  return nullptr;
}

// The option an argument names: "--format=flac" names --format.
std::string OptionName(const std::string& argument) { return argument.substr(0, argument.find('=')); }

// "unknown option", or the command that takes it.
std::string UnknownOption(const Commands& commands, const CLI::App* given, const std::string& argument) {
  const std::string name = OptionName(argument);
  for (const CLI::App* other : commands.each) {
    if (other == given || other->get_option_no_throw(name) == nullptr) continue;
    return given->get_name() + ": " + name + " is an option of " + other->get_name();
  }
  return "unknown option " + Quoted(argument);
}

// The option left without its value: the last one of the command given
// whose value is missing from the command line.
std::string OptionWithoutValue(const CLI::App* given, const std::vector<std::string>& arguments) {
  for (size_t i = arguments.size(); i-- > 0;) {
    const std::string& argument = arguments[i];
    if (argument.size() < 2 || argument[0] != '-' || argument.find('=') != std::string::npos) continue;
    const CLI::Option* option = given->get_option_no_throw(argument);
    if (option == nullptr || option->get_items_expected_min() == 0) continue;
    const bool followed = i + 1 < arguments.size() && given->get_option_no_throw(OptionName(arguments[i + 1])) == nullptr;
    if (!followed) return argument;
  }
  return "an option";
}

// Every parse failure in our words (the text CLI11 gives is its own).
std::string FailureReason(const Commands& commands, const CLI::Error& error, const std::vector<std::string>& arguments) {
  const CLI::App* given = GivenCommand(commands);
  const std::vector<std::string> leftOver = given != nullptr ? given->remaining() : commands.app->remaining();
  const std::string first = leftOver.empty() ? std::string() : leftOver.front();
  const bool optionFirst = first.size() > 1 && first[0] == '-';
  if (given == nullptr) {
    if (optionFirst) return "unknown option " + Quoted(first) + ": the command comes first (info, render or play)";
    if (!first.empty()) return "unknown command " + Quoted(first) + ": the commands are info, render and play";
    return "a command is required: info, render or play";
  }
  // An unknown option is named even where it leaves a song file missing.
  if (optionFirst) return UnknownOption(commands, given, first);
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) return "unexpected argument " + Quoted(first);
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    return "name at least one song file";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    return OptionWithoutValue(given, arguments) + " needs a value";
  }
  // Our validators' reasons, after the option's name.
  return error.what();
}

std::string VersionText() {
  return std::string("xmloop-cli ") + xmloop_version() + " (mixer path " + xmloop_mixer_path() + ")";
}

// Shared by play and render.
void AddHearingAndLength(CLI::App* command, bool isPlay, Length* length, Hearing* hearing) {
  command->add_option("--seconds", length->seconds,
                      isPlay ? "stop after this long" : "length in seconds or M:SS (alone: instead of one pass)")
      ->transform(Time())
      ->type_name("S");
  command->add_option("--loops", length->passes, isPlay ? "stop after this many passes" : "passes of the song (default 1)")
      ->check(Whole("a number of passes", 1, kMostPasses))
      ->type_name("N");
  command->add_option("--start", hearing->startOrder, "begin at this order (from 0, as trackers count)")
      ->check(Whole("an order", 0, XMLOOP_MAX_ORDERS - 1))
      ->type_name("ORDER");
  command->add_option("--seek", hearing->seekSeconds, "begin at this time (S or M:SS), exactly where a whole render is then")
      ->transform(Time())
      ->type_name("TIME");
  command->add_option("--mute", hearing->muteText, "channels left out of the mix, from 1 (e.g. 3,5-7)")
      ->check(Channels(&hearing->mute))
      ->type_name("LIST");
  command->add_option("--solo", hearing->soloText, "the only channels mixed, from 1 (e.g. 3,5-7)")
      ->check(Channels(&hearing->solo))
      ->type_name("LIST");
}

// How a song is rendered or played, and which subsong: render and play.
// Returns --gain, whose presence counts.
CLI::Option* AddSettings(CLI::App* command, Settings* settings, Hearing* hearing) {
  command->add_option("--subsong", hearing->subsong, "the subsong (from 0)")
      ->check(Whole("a subsong", 0, XMLOOP_MAX_ORDERS - 1))
      ->type_name("N");
  command->add_option("--samplerate", settings->sampleRate, "frames per second (default 44100; an Opus file 48000)")
      ->check(Whole("a rate", XMLOOP_SAMPLE_RATE_MIN, XMLOOP_SAMPLE_RATE_MAX))
      ->type_name("HZ");
  const std::vector<std::pair<std::string, int>> interpolations{{"none", XMLOOP_INTERPOLATION_NONE},
                                                                {"linear", XMLOOP_INTERPOLATION_LINEAR},
                                                                {"cubic", XMLOOP_INTERPOLATION_CUBIC},
                                                                {"sinc", XMLOOP_INTERPOLATION_SINC}};
  command->add_option("--interpolation", settings->interpolation, "how samples are read between their frames")
      ->transform(Named("an interpolation", interpolations))
      ->type_name("none|linear|cubic|sinc");
  command->add_option("--stereo", settings->stereo, "stereo separation in percent (0 mono, default 100)")
      ->check(Whole("a separation in percent", 0, XMLOOP_STEREO_SEPARATION_MAX))
      ->type_name("PERCENT");
  return command->add_option("--gain", settings->gainDb, "gain in decibels (default 0)")
      ->check(Decimal("a gain in decibels", XMLOOP_GAIN_MILLIBEL_MIN / 100.0, XMLOOP_GAIN_MILLIBEL_MAX / 100.0))
      ->type_name("DB");
}

// What the options say together: one place to begin, at least one channel
// heard.
bool HearingHeard(const std::string& command, const CLI::App* parsed, Hearing* hearing, int* code) {
  hearing->seekGiven = parsed->count("--seek") > 0;
  if (hearing->seekGiven && hearing->startOrder != 0) {
    *code = UsageError(command, "--seek and --start both say where to begin: give one");
    return false;
  }
  hearing->soloGiven = parsed->count("--solo") > 0;
  if (hearing->soloGiven && (hearing->solo.channels & ~hearing->mute.channels) == 0 &&
      hearing->solo.highest <= XMLOOP_MAX_CHANNELS) {
    *code = UsageError(command, "--mute " + hearing->muteText + " --solo " + hearing->soloText +
                                    ": no channel is left to hear");
    return false;
  }
  return true;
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
  CLI::App app{"xmloop-cli: look into, render and play XM (Extended Module) songs", "xmloop-cli"};
  app.set_version_flag("-V,--version", VersionText());
  app.require_subcommand(1);
  Commands commands;
  commands.app = &app;

  InfoOptions info;
  CLI::App* infoCommand = app.add_subcommand("info", "print what songs hold");
  infoCommand->add_option("FILE", info.files, "XM files (- for standard input)")->required()->type_name("");
  infoCommand->add_flag("--json", info.json, "print JSON: an object for one song, an array for several");
  infoCommand->add_flag("--instruments", info.instruments, "list the instruments and their samples");

  PlayOptions play;
  CLI::App* playCommand = app.add_subcommand("play", "play songs on the default audio device");
  playCommand->add_option("FILE", play.files, "XM files, a playlist (- for standard input)")->required()->type_name("");
  playCommand->add_flag("--shuffle", play.shuffle, "play the list in a random order");
  playCommand->add_flag("--repeat", play.repeat, "play the whole list again after its last song");
  CLI::Option* playGain = AddSettings(playCommand, &play.settings, &play.hearing);
  AddHearingAndLength(playCommand, true, &play.length, &play.hearing);

  RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand("render", "render songs to WAV, FLAC, Ogg, Opus or MP3 files, or raw PCM");
  renderCommand->add_option("FILE", render.files, "XM files (- for standard input)")->required()->type_name("");
  renderCommand
      ->add_option("-o,--output", render.output,
                   "a file (.wav .flac .ogg .opus .mp3 .raw), a folder (several songs), or - for raw "
                   "s16le stereo on stdout; default: NAME.wav here")
      ->type_name("OUTPUT");
  CLI::Option* format =
      renderCommand->add_option("--format", render.format, "the format of the files named after the songs")
          ->transform(FormatName())
          ->type_name("FORMAT");
  renderCommand->add_option("--fade", render.fadeSeconds, "fade out the last S seconds of the render")
      ->transform(Time())
      ->type_name("S");
  renderCommand->add_flag("--float", render.floating, "32-bit float frames, the mix unclipped (.wav or raw)");
  renderCommand->add_option("--bits", render.bits, "16 or 24-bit samples (.wav or .flac; default 16)")
      ->check(CLI::IsMember({16, 24}))
      ->type_name("N");
  renderCommand->add_flag("-f,--force", render.force, "replace the files named after the songs");
  renderCommand->add_option("-j,--jobs", render.jobs, "songs rendered at once (default: one per processor)")
      ->check(Whole("a number of songs at once", 1, kMostJobs))
      ->type_name("N");
  AddHearingAndLength(renderCommand, false, &render.length, &render.hearing);
  CLI::Option* gain = AddSettings(renderCommand, &render.settings, &render.hearing);

  commands.each = {infoCommand, renderCommand, playCommand};

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  app.failure_message([&](const CLI::App*, const CLI::Error& error) {
    const CLI::App* given = GivenCommand(commands);
    return "xmloop-cli: " + FailureReason(commands, error, arguments) + "\n" +
           UsageLine(given != nullptr ? given->get_name() : "") + "\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    // Help or the version, under the tool's own name; a full disk must not
    // pass for them.
    errno = 0;
    app.exit(done);
    return StandardOutputWritten() ? 0 : kExitFailure;
  } catch (const CLI::ParseError& error) {
    app.exit(error, std::cout, std::cerr);
    return kExitUsage;
  }

  if (infoCommand->parsed()) return RunInfo(info);
  int code = 0;
  if (playCommand->parsed()) {
    if (!HearingHeard("play", playCommand, &play.hearing, &code)) return code;
    play.settings.gainGiven = playGain->count() > 0;
#if defined(XMLOOP_CLI_PLAY_PROGRAM)
    // play runs in the program beside this one that has the player layer.
    PrintError("cannot start " + std::string(XMLOOP_CLI_PLAY_PROGRAM) + ": " +
               os::RunProgramBeside(XMLOOP_CLI_PLAY_PROGRAM, argv));
    return kExitFailure;
#else
    return RunPlay(play);
#endif
  }
  if (!HearingHeard("render", renderCommand, &render.hearing, &code)) return code;
  render.formatGiven = format->count() > 0;
  render.settings.gainGiven = gain->count() > 0;
  if (render.length.passes == 0 && render.length.seconds == 0) render.length.passes = 1;
  if (render.fadeSeconds > 0 && render.length.seconds > 0 && render.fadeSeconds > render.length.seconds) {
    return UsageError("render", "--fade is longer than --seconds");
  }
  return RunRender(render);
}

}  // namespace

}  // namespace xmloop::cli

int main(int argc, char** argv) {
  // A failed allocation anywhere (the command line, a song, an output) is
  // one line and exit 1, never an abort.
  try {
    return xmloop::cli::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    xmloop::cli::PrintError(xmloop::cli::kNoMemory);
    return xmloop::cli::kExitFailure;
  }
}

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "cli/Commands.h"

#if defined(XMLOOP_CLI_PLAY_PROGRAM)
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace xmloop::cli {

void PrintFileError(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "xmloop-cli: %s: %s\n", file.c_str(), reason.c_str());
}

#if defined(XMLOOP_CLI_PLAY_PROGRAM)
// play runs in the program beside this one that carries the audio device.
int HandOverPlay(char** argv) {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  path.resize(length > 0 ? static_cast<size_t>(length) : 0);
  path = path.substr(0, path.rfind('/') + 1) + XMLOOP_CLI_PLAY_PROGRAM;
  execv(path.c_str(), argv);
  std::fprintf(stderr, "xmloop-cli: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  return 1;
}
#endif

}  // namespace xmloop::cli

int main(int argc, char** argv) {
  using namespace xmloop::cli;
  CLI::App app{"xmloop-cli: load, play and render XM (Extended Module) songs"};
  app.require_subcommand(1);

  InfoOptions info;
  CLI::App* infoCommand = app.add_subcommand("info", "print what a song holds");
  infoCommand->add_option("FILE", info.file, "XM file")->required();
  infoCommand->add_flag("--json", info.json, "print one JSON object");

  PlayOptions play;
  CLI::App* playCommand = app.add_subcommand("play", "play a song in its endless loop on the default audio device");
  playCommand->add_option("FILE", play.file, "XM file")->required();
  playCommand->add_option("--seconds", play.seconds, "stop after this many seconds (default: until Ctrl-C)")
      ->check(CLI::PositiveNumber);

  RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand("render", "render a song to a WAV or FLAC file, or raw PCM on stdout");
  renderCommand->add_option("FILE", render.file, "XM file")->required();
  renderCommand->add_option("-o,--output", render.output, "output: .wav, .flac, or - for raw s16le stereo")
      ->required();
  renderCommand->add_option("--seconds", render.seconds, "length in seconds")->check(CLI::PositiveNumber);
  renderCommand->add_option("--loops", render.loops, "passes of the song")->check(CLI::PositiveNumber);
  renderCommand->add_option("--mute", render.mute, "channels to leave out of the mix, from 1 (e.g. 3,5-7)");
  renderCommand->add_option("--solo", render.solo, "the only channels to mix, from 1 (e.g. 3,5-7)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  if (infoCommand->parsed()) return RunInfo(info);
#if defined(XMLOOP_CLI_PLAY_PROGRAM)
  if (playCommand->parsed()) return HandOverPlay(argv);
#else
  if (playCommand->parsed()) return RunPlay(play);
#endif
  return RunRender(render);
}

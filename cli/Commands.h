// The subcommands of xmloop-cli. Each returns the process exit code: 0 done,
// 1 a failure it printed as one line, 2 a usage error.
#pragma once

#include <string>

namespace xmloop::cli {

struct InfoOptions {
  std::string file;
  bool json = false;
};

struct PlayOptions {
  std::string file;
  double seconds = 0;  // 0: until Ctrl-C
};

struct RenderOptions {
  std::string file;
  std::string output;  // .wav, .flac, or "-" for raw s16le stereo on stdout
  double seconds = -1; // -1: not given
  int loops = -1;      // -1: not given
  std::string mute;    // channel list counted from 1, e.g. "3,5-7"
  std::string solo;
};

int RunInfo(const InfoOptions& options);
int RunPlay(const PlayOptions& options);
int RunRender(const RenderOptions& options);

// "xmloop-cli: FILE: reason" on standard error.
void PrintFileError(const std::string& file, const std::string& reason);

}  // namespace xmloop::cli

// The commands of xmloop-cli. Each returns the process exit code: 0 done,
// 1 a failure it printed as one line, 2 a usage error (also one line), 128 +
// the signal's number when a signal ended it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ChannelList.h"

namespace xmloop::cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// How much of a song to play or render. With both, whichever ends first.
struct Length {
  uint64_t frames = 0;  // 0: not limited by time
  uint32_t passes = 0;  // 0: not limited by passes
};

// The channels heard, and where to begin.
struct Hearing {
  ChannelList mute;
  ChannelList solo;
  bool soloGiven = false;
  int startOrder = 0;  // counted from 0
  std::string muteText;  // as given, for messages
  std::string soloText;
};

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
  bool instruments = false;
};

struct PlayOptions {
  std::string file;
  Length length;  // nothing limited: until q or Ctrl-C
  Hearing hearing;
};

enum class OutputFormat { FromName, Wav, Flac };

struct RenderOptions {
  std::vector<std::string> files;
  std::string output;  // a .wav or .flac file, a folder ending in /, "-" for raw PCM, or "" for NAME.wav here
  OutputFormat format = OutputFormat::FromName;
  bool force = false;  // replace the files named after the songs
  Length length;       // default: one pass
  Hearing hearing;
  unsigned jobs = 0;   // 0: one per processor
};

int RunInfo(const InfoOptions& options);
int RunPlay(const PlayOptions& options);
int RunRender(const RenderOptions& options);

// The name of a song in messages: "-" is "(standard input)".
std::string DisplayName(const std::string& file);

// "xmloop-cli: NAME: reason" on standard error, in one write (any thread).
void PrintFileError(const std::string& name, const std::string& reason);
// While a status line stands on the terminal, each error line clears it
// first instead of running on after it.
void SetStatusLineShown(bool shown);
// "xmloop-cli: reason" then the command's usage line.
int UsageError(const std::string& command, const std::string& reason);

// 1,234,567
std::string Grouped(uint64_t number);

}  // namespace xmloop::cli

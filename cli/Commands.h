// The commands of xmloop-cli and the options each takes, as the command
// line gives them (already checked against their ranges). Each command
// returns the process exit code (cli/Messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/AudioOut.h"
#include "cli/ChannelList.h"
#include "xmloop/xmloop.h"

namespace xmloop::cli {

// A pass whose end is not found within this much audio is taken to end
// there (the library searches as far for the song's length).
constexpr uint64_t kPassLimitSeconds = 2 * 60 * 60;
// The frames of that at a rate.
constexpr uint64_t PassLimitFrames(uint64_t rate) { return kPassLimitSeconds * rate; }

// --subsong all.
constexpr int kAllSubsongs = -1;

// How much of a song to play or render. With both, whichever ends first.
struct Length {
  double seconds = 0;   // 0: not limited by time
  uint32_t passes = 0;  // 0: not limited by passes
  bool passesGiven = false;  // --loops, rather than the default pass
};

// The channels heard, and where to begin.
struct Hearing {
  ChannelList mute;
  ChannelList solo;
  bool soloGiven = false;
  int startOrder = 0;  // counted from 0
  double seekSeconds = 0;  // --seek: a time to begin at
  bool seekGiven = false;
  int subsong = 0;  // counted from 0; kAllSubsongs: each in turn
  std::string muteText;  // as given, for messages
  std::string soloText;
};

// How a song is rendered; 0 (or -1 for the interpolation) leaves the
// library's default.
struct Settings {
  int32_t sampleRate = 0;
  int32_t interpolation = -1;  // XMLOOP_INTERPOLATION_*
  int32_t stereo = -1;         // percent
  double gainDb = 0;
  bool gainGiven = false;
};

struct InfoOptions {
  std::vector<std::string> files;
  bool recursive = false;  // a folder's subfolders too
  bool json = false;
  bool instruments = false;
};

struct PlayOptions {
  std::vector<std::string> files;  // several: a playlist
  bool recursive = false;
  Length length;  // nothing limited: a pass
  Hearing hearing;
  Settings settings;
  bool shuffle = false;  // the list in a random order
  bool repeat = false;   // the whole list (one song or several) again and again
};

struct RenderOptions {
  std::vector<std::string> files;
  bool recursive = false;
  std::string output;  // a file, a folder, "-" for raw PCM, or "" for NAME.wav here
  AudioFormat format = AudioFormat::Wav;  // of the files named after the songs
  bool formatGiven = false;
  bool floating = false;  // 32-bit float frames, unclipped
  int bits = 16;          // 16 or 24 (WAV, FLAC), from the float mix
  double fadeSeconds = 0;  // the last seconds faded out
  bool force = false;     // replace the files named after the songs
  bool skipExisting = false;  // render only those whose files do not exist
  Length length;       // default: one pass
  Hearing hearing;
  Settings settings;
  unsigned jobs = 0;   // 0: one per processor
};

// The keys of play, for its help.
std::string PlayKeysHelp();

int RunInfo(const InfoOptions& options);
int RunPlay(const PlayOptions& options);
int RunRender(const RenderOptions& options);

}  // namespace xmloop::cli

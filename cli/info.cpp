// xmloop-cli info: what a song holds, as text or as one JSON object.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <filesystem>
#include <system_error>

#include "cli/Commands.h"
#include "module/Loader.h"
#include "module/Module.h"
#include "module/ModuleSource.h"
#include "replay/Engine.h"

namespace xmloop::cli {
namespace {

// Text fields of the header that the loader does not read.
constexpr size_t kTitleOffset = 17;
constexpr size_t kTitleLength = 20;
constexpr size_t kTrackerOffset = 38;
constexpr size_t kTrackerLength = 20;
constexpr size_t kTextFieldsEnd = kTrackerOffset + kTrackerLength;

constexpr uint64_t kOutputRate = 44100;
// Songs are measured for at most two hours; a longer or endless first pass
// is reported as unknown.
constexpr uint64_t kMeasureLimitFrames = 2 * 60 * 60 * kOutputRate;

struct ModuleDeleter {
  void operator()(Module* module) const { FreeModule(module); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// Loads a file through the file source; null with the reason when it cannot.
ModulePtr LoadSongFile(const std::string& file, std::string& reason) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (std::filesystem::is_directory(status)) {
    reason = "is a directory";
    return nullptr;
  }
  // The loader seeks: a pipe or a device cannot be read that way.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    reason = "not a regular file";
    return nullptr;
  }
  SourceState state{};
  fileSource.open(state, file.c_str());
  if (state.file == nullptr) {
    reason = std::string("cannot open the file (") + std::strerror(errno) + ")";
    return nullptr;
  }
  const SourceReader reader{&fileSource, &state};
  ModulePtr module(AllocateModule());
  LoadError error{};
  const bool loaded = module != nullptr && LoadModule(*module, reader, &error);
  fileSource.close(state);
  if (!loaded) {
    reason = module == nullptr ? "not enough memory to load the song" : error.reason;
    return nullptr;
  }
  return module;
}

bool IsUtf8(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length;) {
    const uint8_t lead = bytes[i];
    size_t extra = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else if (lead >= 0x80) {
      return false;
    }
    if (extra > length - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A header text field: trailing spaces and NULs trimmed, other control
// characters shown as spaces. Text that is not UTF-8 is read as Latin-1,
// the usual code page of the trackers that wrote such files.
std::string HeaderText(const uint8_t* bytes, size_t length) {
  while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == '\0')) --length;
  const bool utf8 = IsUtf8(bytes, length);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = bytes[i];
    if (c < 0x20 || c == 0x7F) {
      text += ' ';
    } else if (c < 0x80 || utf8) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

struct SongInfo {
  std::string title;
  std::string tracker;
  int channels;
  int songLength;
  int restartPosition;
  int patterns;
  int patternCount;
  int instruments;
  int samples;
  bool linear;
  int speed;
  int bpm;
  bool durationKnown;
  uint64_t durationMilliseconds;
};

void ReadHeaderTexts(const std::string& file, SongInfo& info) {
  uint8_t header[kTextFieldsEnd] = {};
  if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
    (void)std::fread(header, 1, sizeof header, in);
    std::fclose(in);
  }
  info.title = HeaderText(header + kTitleOffset, kTitleLength);
  info.tracker = HeaderText(header + kTrackerOffset, kTrackerLength);
}

void Describe(const Module& module, SongInfo& info) {
  info.channels = module.channelCount;
  info.songLength = module.songLength;
  info.restartPosition = module.restartPosition;
  info.patterns = module.storedPatternCount;
  info.patternCount = module.patternCount;
  info.instruments = module.instrumentCount;
  info.samples = 0;
  for (int i = 0; i < module.instrumentCount; ++i) info.samples += static_cast<int>(module.instruments[i].sampleCount);
  info.linear = IsLinear(module);
  info.speed = module.defaultSpeed;
  info.bpm = module.defaultBpm;
}

void PrintJson(const SongInfo& info) {
  std::string duration = "null";
  if (info.durationKnown) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64 ".%03" PRIu64, info.durationMilliseconds / 1000,
                  info.durationMilliseconds % 1000);
    duration = text;
  }
  std::printf(
      "{\"title\":%s,\"tracker\":%s,\"channels\":%d,\"songLength\":%d,\"restartPosition\":%d,"
      "\"patterns\":%d,\"patternCount\":%d,\"instruments\":%d,\"samples\":%d,\"linear\":%s,"
      "\"speed\":%d,\"bpm\":%d,\"durationSeconds\":%s}\n",
      JsonString(info.title).c_str(), JsonString(info.tracker).c_str(), info.channels, info.songLength,
      info.restartPosition, info.patterns, info.patternCount, info.instruments, info.samples,
      info.linear ? "true" : "false", info.speed, info.bpm, duration.c_str());
}

void PrintText(const SongInfo& info) {
  std::printf("title:            %s\n", info.title.c_str());
  std::printf("tracker:          %s\n", info.tracker.c_str());
  std::printf("channels:         %d\n", info.channels);
  std::printf("song length:      %d orders\n", info.songLength);
  std::printf("restart position: %d\n", info.restartPosition);
  std::printf("patterns:         %d stored, %d in all\n", info.patterns, info.patternCount);
  std::printf("instruments:      %d\n", info.instruments);
  std::printf("samples:          %d\n", info.samples);
  std::printf("frequency table:  %s\n", info.linear ? "linear" : "Amiga");
  std::printf("speed:            %d ticks per row\n", info.speed);
  std::printf("tempo:            %d BPM\n", info.bpm);
  if (info.durationKnown) {
    const uint64_t ms = info.durationMilliseconds;
    std::printf("duration:         %" PRIu64 ":%02" PRIu64 ".%03" PRIu64 "\n", ms / 60000, ms / 1000 % 60, ms % 1000);
  } else {
    std::printf("duration:         unknown\n");
  }
}

}  // namespace

int RunInfo(const InfoOptions& options) {
  std::string reason;
  ModulePtr module = LoadSongFile(options.file, reason);
  if (module == nullptr) {
    PrintFileError(options.file, reason);
    return 1;
  }
  SongInfo info{};
  ReadHeaderTexts(options.file, info);
  Describe(*module, info);

  // Measuring plays the song through (it moves the position and can change
  // finetunes), so it runs on a module of its own.
  ModulePtr measured = LoadSongFile(options.file, reason);
  if (measured == nullptr) {
    PrintFileError(options.file, reason);
    return 1;
  }
  const uint64_t frames = MeasureSongFrames(*measured, kMeasureLimitFrames);
  info.durationKnown = frames < kMeasureLimitFrames;
  // Rounded to the nearest millisecond.
  info.durationMilliseconds = (frames * 1000 + kOutputRate / 2) / kOutputRate;

  if (options.json) {
    PrintJson(info);
  } else {
    PrintText(info);
  }
  return 0;
}

}  // namespace xmloop::cli

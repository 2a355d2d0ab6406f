// xmloop-cli info: what songs hold, as text (a block per song) or as JSON
// (one object for one song, an array for several).
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "cli/Song.h"

namespace xmloop::cli {
namespace {

bool IsUtf8(const std::string& bytes) {
  const size_t length = bytes.size();
  for (size_t i = 0; i < length;) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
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
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A name from the file, readable: control characters shown as spaces, text
// that is not UTF-8 read as Latin-1 (the usual code page of the trackers that
// wrote such files), trailing spaces trimmed.
std::string Readable(const char* name) {
  std::string bytes = name != nullptr ? name : "";
  const bool utf8 = IsUtf8(bytes);
  std::string text;
  for (const char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) {
      text += ' ';
    } else if (c < 0x80 || utf8) {
      text += ch;
    } else {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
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

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

const char* LoopName(int kind) {
  switch (kind) {
    case XMLOOP_LOOP_FORWARD:
      return "forward";
    case XMLOOP_LOOP_PINGPONG:
      return "pingpong";
    default:
      return "none";
  }
}

// Rounded to the nearest millisecond; 0 when the song's end is unknown.
uint64_t DurationMilliseconds(const xmloop_song* song) {
  const uint64_t frames = xmloop_duration_frames(song);
  return (frames * 1000 + XMLOOP_DEFAULT_SAMPLE_RATE / 2) / XMLOOP_DEFAULT_SAMPLE_RATE;
}

std::string Json(const std::string& file, const xmloop_song* song, bool instruments) {
  xmloop_song_info info{};
  xmloop_get_info(song, &info);
  std::string duration = "null";
  if (xmloop_duration_frames(song) != 0) {
    const uint64_t ms = DurationMilliseconds(song);
    duration = Format("%" PRIu64 ".%03" PRIu64, ms / 1000, ms % 1000);
  }
  std::string json = Format("{\"file\":%s,", JsonString(file).c_str());
  json += "\"title\":" + JsonString(Readable(xmloop_title(song))) + ",\"tracker\":" +
          JsonString(Readable(xmloop_tracker(song)));
  json += Format(
      ",\"channels\":%d,\"songLength\":%d,\"restartPosition\":%d,\"patterns\":%d,\"patternCount\":%d,"
      "\"instruments\":%d,\"samples\":%d,\"linear\":%s,\"speed\":%d,\"bpm\":%d,\"durationSeconds\":%s,"
      "\"missingBytes\":%" PRIu64,
      info.channels, info.song_length, info.restart_position, info.patterns, info.pattern_count, info.instruments,
      info.samples, info.linear != 0 ? "true" : "false", info.speed, info.tempo, duration.c_str(), info.missing_bytes);
  if (instruments) {
    json += ",\"instrumentList\":[";
    for (int i = 0; i < info.instruments; ++i) {
      if (i > 0) json += ",";
      json += Format("{\"number\":%d,\"name\":%s,\"samples\":[", i + 1,
                     JsonString(Readable(xmloop_instrument_name(song, i))).c_str());
      const int samples = xmloop_instrument_samples(song, i);
      for (int s = 0; s < samples; ++s) {
        xmloop_sample_info sample{};
        if (xmloop_get_sample_info(song, i, s, &sample) == 0) continue;
        if (s > 0) json += ",";
        json += Format(
            "{\"number\":%d,\"name\":%s,\"length\":%u,\"loop\":\"%s\",\"loopStart\":%u,\"loopLength\":%u,"
            "\"bits\":%d,\"volume\":%d,\"finetune\":%d,\"panning\":%d,\"relativeNote\":%d}",
            s, JsonString(Readable(sample.name)).c_str(), sample.length, LoopName(sample.loop_kind), sample.loop_start,
            sample.loop_length, sample.bits, sample.volume, sample.finetune, sample.panning, sample.relative_note);
      }
      json += "]}";
    }
    json += "]";
  }
  return json + "}";
}

std::string Text(const xmloop_song* song, bool instruments) {
  xmloop_song_info info{};
  xmloop_get_info(song, &info);
  std::string text;
  text += "title:            " + Readable(xmloop_title(song)) + "\n";
  text += "tracker:          " + Readable(xmloop_tracker(song)) + "\n";
  text += Format("channels:         %d\n", info.channels);
  text += Format("song length:      %d orders\n", info.song_length);
  text += Format("restart position: %d\n", info.restart_position);
  text += Format("patterns:         %d stored, %d in all\n", info.patterns, info.pattern_count);
  text += Format("instruments:      %d\n", info.instruments);
  text += Format("samples:          %d\n", info.samples);
  text += Format("frequency table:  %s\n", info.linear != 0 ? "linear" : "Amiga");
  text += Format("speed:            %d ticks per row\n", info.speed);
  text += Format("tempo:            %d BPM\n", info.tempo);
  if (xmloop_duration_frames(song) != 0) {
    const uint64_t ms = DurationMilliseconds(song);
    text += Format("duration:         %" PRIu64 ":%02" PRIu64 ".%03" PRIu64 "\n", ms / 60000, ms / 1000 % 60, ms % 1000);
  } else {
    text += "duration:         unknown\n";
  }
  if (info.missing_bytes > 0) text += "missing:          " + Grouped(info.missing_bytes) + " bytes (silent)\n";
  if (!instruments) return text;

  // As trackers list them: instruments from 1, the samples of each from 0.
  for (int i = 0; i < info.instruments; ++i) {
    const int samples = xmloop_instrument_samples(song, i);
    text += Format("instrument %3d:   %s (%d sample%s)\n", i + 1, Readable(xmloop_instrument_name(song, i)).c_str(),
                   samples, samples == 1 ? "" : "s");
    for (int s = 0; s < samples; ++s) {
      xmloop_sample_info sample{};
      if (xmloop_get_sample_info(song, i, s, &sample) == 0) continue;
      std::string loop = LoopName(sample.loop_kind);
      if (sample.loop_kind != XMLOOP_LOOP_NONE) {
        loop += " " + Grouped(sample.loop_start) + "-" + Grouped(uint64_t{sample.loop_start} + sample.loop_length);
      }
      text += Format("  sample %2d:      %s: %s frames, loop %s, %d-bit, volume %d, finetune %d, relative note %d\n", s,
                     Readable(sample.name).c_str(), Grouped(sample.length).c_str(), loop.c_str(), sample.bits,
                     sample.volume, sample.finetune, sample.relative_note);
    }
  }
  return text;
}

}  // namespace

int RunInfo(const InfoOptions& options) {
  const bool several = options.files.size() > 1;
  int code = 0;
  bool first = true;
  if (options.json && several) std::fputs("[", stdout);
  for (const std::string& file : options.files) {
    const SongPtr song = LoadSong(file);
    if (song == nullptr) {
      code = kExitFailure;
      continue;
    }
    std::string block;
    if (options.json) {
      block = (several && !first ? ",\n" : "") + Json(file, song.get(), options.instruments);
      if (!several) block += "\n";
    } else {
      if (several) block = (first ? "" : "\n") + std::string("file:             ") + DisplayName(file) + "\n";
      block += Text(song.get(), options.instruments);
    }
    first = false;
    std::fputs(block.c_str(), stdout);
  }
  if (options.json && several) std::fputs("]\n", stdout);
  // A full disk or a closed pipe must not pass for a description.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    PrintFileError("standard output", std::string("cannot write: ") + std::strerror(errno));
    return kExitFailure;
  }
  return code;
}

}  // namespace xmloop::cli

// xmloop-cli info: what songs hold, as text (a block per song) or as JSON
// (one object for one song, an array for several).
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/Commands.h"
#include "cli/Inputs.h"
#include "cli/Messages.h"
#include "cli/Song.h"

namespace xmloop::cli {
namespace {

// Keys in the order they are written here.
using Json = nlohmann::ordered_json;

// Where the end of a file that ends early falls.
const char* CutName(int cut) {
  switch (cut) {
    case XMLOOP_CUT_HEADER:
      return "header";
    case XMLOOP_CUT_PATTERN:
      return "pattern";
    case XMLOOP_CUT_INSTRUMENT:
      return "instrument";
    case XMLOOP_CUT_SAMPLES:
      return "samples";
    case XMLOOP_CUT_BETWEEN:
      return "between";
    // Any other value reads as "none", so "cutIn" in the JSON is a string for every song.
    default:
      return "none";
  }
}

// Shared by the JSON and the text, so both name a loop alike; a kind not listed here reads as
// "none".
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
  // The cast drops the fraction, so adding a half first rounds to nearest: 1.2346 s gives 1235.1
  // and then 1235. This holds for durations of 0 or more, since the result is unsigned.
  return static_cast<uint64_t>(xmloop_duration_seconds(song) * 1000 + 0.5);
}

// What the file is, in words: "XM, 8 channels", "ProTracker MOD (M.K.), 4 channels".
std::string FormatText(const xmloop_song_info& info) {
  const std::string channels = std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels");
  if (info.format == XMLOOP_FORMAT_MOD) return "ProTracker MOD (" + ReadableName(info.signature) + "), " + channels;
  return "XM, " + channels;
}

// The instruments as trackers number them, from 1, with their samples.
Json InstrumentsJson(const xmloop_song* song, const xmloop_song_info& info) {
  Json list = Json::array();
  for (int i = 0; i < info.instruments; ++i) {
    Json samples = Json::array();
    // The library is asked with instruments counted from 0; only the number written out is shifted
    // to start at 1.
    const int count = xmloop_instrument_samples(song, i);
    for (int s = 0; s < count; ++s) {
      xmloop_sample_info sample{};
      sample.struct_size = sizeof sample;
      // A sample the library cannot describe is left out. The others keep their own index as
      // "number", so a reader should go by that field and not by the place in the array.
      if (xmloop_get_sample_info(song, i, s, &sample) == 0) continue;
      samples.push_back({{"number", s},
                         {"name", ReadableName(sample.name)},
                         {"length", sample.length},
                         {"loop", LoopName(sample.loop_kind)},
                         {"loopStart", sample.loop_start},
                         {"loopLength", sample.loop_length},
                         {"bits", sample.bits},
                         {"volume", sample.volume},
                         {"finetune", sample.finetune},
                         {"panning", sample.panning},
                         {"relativeNote", sample.relative_note}});
    }
    // As trackers number them, from 1.
    list.push_back({{"number", i + 1}, {"name", ReadableName(xmloop_instrument_name(song, i))}, {"samples", samples}});
  }
  return list;
}

// Builds the whole description as one value that owns its strings, so it may outlive the song;
// RunInfo relies on this when it gathers several songs into an array.
Json SongJson(const std::string& file, const xmloop_song* song, bool instruments) {
  xmloop_song_info info{};
  info.struct_size = sizeof info;
  xmloop_get_song_info(song, &info);
  Json json;
  // The name as it was given, not the display form the text output uses; standard input stays "-".
  json["file"] = file;
  json["title"] = ReadableName(xmloop_title(song));
  json["tracker"] = ReadableName(xmloop_tracker(song));
  json["format"] = info.format == XMLOOP_FORMAT_MOD ? "MOD" : "XM";
  json["signature"] = ReadableName(info.signature);
  json["channels"] = info.channels;
  json["songLength"] = info.song_length;
  json["restartPosition"] = info.restart_position;
  json["patterns"] = info.patterns;
  json["patternCount"] = info.pattern_count;
  json["instruments"] = info.instruments;
  json["samples"] = info.samples;
  json["linear"] = info.linear != 0;
  json["speed"] = info.speed;
  json["bpm"] = info.tempo;
  // Zero frames means that the song's end is unknown, which is written as null rather than as a
  // length of 0. Otherwise the rounded milliseconds are divided by 1000.0, so 83456 becomes
  // 83.456.
  json["durationSeconds"] = xmloop_duration_frames(song) != 0 ? Json(DurationMilliseconds(song) / 1000.0) : Json();
  json["missingBytes"] = info.missing_bytes;
  json["headerComplete"] = info.header_complete != 0;
  // What a file that ends early loses: patterns from 0, instruments from 1
  // as everywhere in the tool; null for a part that is whole.
  json["missingAtLeast"] = info.missing_at_least != 0;
  json["cutIn"] = CutName(info.cut_in);
  // A negative index means that nothing of that kind is incomplete. Otherwise `first` shifts it to
  // the tool's numbering: index 2 is pattern 2 but instrument 3.
  const auto numberOrNull = [](int index, int first) { return index >= 0 ? Json(index + first) : Json(); };
  json["firstIncompletePattern"] = numberOrNull(info.first_incomplete_pattern, 0);
  json["firstIncompleteInstrument"] = numberOrNull(info.first_incomplete_instrument, 1);
  json["firstIncompleteSamples"] = numberOrNull(info.first_incomplete_samples, 1);
  Json orders = Json::array();
  // The place in the array is the order and the value is the pattern played there, so a pattern
  // may appear several times.
  for (int order = 0; order < info.song_length; ++order) orders.push_back(xmloop_order_pattern(song, order));
  json["orders"] = orders;
  Json rows = Json::array();
  // Runs over pattern_count, not over the patterns stored in the file, so that the rows are listed
  // for the patterns "in all" that the text output speaks of.
  for (int pattern = 0; pattern < info.pattern_count; ++pattern) rows.push_back(xmloop_pattern_rows(song, pattern));
  json["patternRows"] = rows;
  Json subsongs = Json::array();
  for (int i = 0; i < xmloop_subsong_count(song); ++i) {
    xmloop_subsong_info subsong{};
    subsong.struct_size = sizeof subsong;
    if (xmloop_get_subsong_info(song, i, &subsong) == 0) continue;
    // The duration is rounded to whole milliseconds as the song's own is; one that is not above 0
    // is unknown and becomes null.
    subsongs.push_back({{"firstOrder", subsong.first_order},
                        {"orders", subsong.orders},
                        {"durationSeconds", subsong.duration_seconds > 0
                                                ? Json(std::floor(subsong.duration_seconds * 1000 + 0.5) / 1000)
                                                : Json()}});
  }
  json["subsongs"] = subsongs;
  // A key of its own, since "instruments" already holds the count; without --instruments it is
  // absent, not empty.
  if (instruments) json["instrumentList"] = InstrumentsJson(song, info);
  return json;
}

// Names are UTF-8 already; a file name that is not comes out with the
// replacement character rather than as invalid JSON.
std::string Written(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A line of the text: its value as a terminal may show it.
std::string Line(const char* label, const std::string& value) {
  std::string line = std::string(label) + ":";
  // Pads the label so that values line up from the 19th column: "title:" gets 12 spaces, "restart
  // position:" just one. A longer label would be cut here, so a new one must stay within 16
  // characters to keep its colon and a space.
  line.resize(18, ' ');
  return line + Shown(value) + "\n";
}

// As trackers list them: instruments from 1, the samples of each from 0.
std::string InstrumentsText(const xmloop_song* song, const xmloop_song_info& info) {
  const auto number = [](int value) { return std::to_string(value); };
  std::string text;
  for (int i = 0; i < info.instruments; ++i) {
    const int samples = xmloop_instrument_samples(song, i);
    char label[32];
    // The width of 3 keeps the counts of neighbouring lines aligned, and snprintf bounds the write
    // to the buffer, which the sample lines below reuse.
    std::snprintf(label, sizeof label, "instrument %3d", i + 1);
    text += Line(label, ReadableName(xmloop_instrument_name(song, i), true) + " (" + number(samples) + " sample" +
                            (samples == 1 ? "" : "s") + ")");
    for (int s = 0; s < samples; ++s) {
      xmloop_sample_info sample{};
      sample.struct_size = sizeof sample;
      if (xmloop_get_sample_info(song, i, s, &sample) == 0) continue;
      std::string loop = LoopName(sample.loop_kind);
      if (sample.loop_kind != XMLOOP_LOOP_NONE) {
        // The end is the frame just after the loop: a start of 1000 and a length of 500 print as
        // 1000 to 1500. The start is widened to 64 bits before the addition so that the sum cannot
        // wrap in a narrower type.
        loop += " " + Grouped(sample.loop_start) + "-" + Grouped(uint64_t{sample.loop_start} + sample.loop_length);
      }
      std::snprintf(label, sizeof label, "  sample %2d", s);
      text += Line(label, ReadableName(sample.name, true) + ": " + Grouped(sample.length) + " frames, loop " + loop +
                              ", " + number(sample.bits) + "-bit, volume " + number(sample.volume) + ", panning " +
                              number(sample.panning) + ", finetune " + number(sample.finetune) + ", relative note " +
                              number(sample.relative_note));
    }
  }
  return text;
}

// The text counterpart of SongJson, returned as one string so that RunInfo prints a song's block
// in a single call. It leaves out what the JSON alone carries, such as the order list and the rows
// of each pattern.
std::string Text(const xmloop_song* song, bool instruments) {
  xmloop_song_info info{};
  info.struct_size = sizeof info;
  xmloop_get_song_info(song, &info);
  const auto number = [](int value) { return std::to_string(value); };
  std::string text;
  text += Line("title", ReadableName(xmloop_title(song)));
  text += Line("tracker", ReadableName(xmloop_tracker(song)));
  text += Line("format", FormatText(info));
  text += Line("channels", number(info.channels));
  text += Line("song length", number(info.song_length) + " orders");
  text += Line("restart position", number(info.restart_position));
  text += Line("patterns", number(info.patterns) + " stored, " + number(info.pattern_count) + " in all");
  text += Line("instruments", number(info.instruments));
  text += Line("samples", number(info.samples));
  text += Line("frequency table", info.linear != 0 ? "linear" : "Amiga");
  text += Line("speed", number(info.speed) + " ticks per row");
  text += Line("tempo", number(info.tempo) + " BPM");
  if (xmloop_duration_frames(song) != 0) {
    const uint64_t ms = DurationMilliseconds(song);
    char duration[48];
    // Minutes are not folded into hours: 83456 ms prints as 1:23.456 and 3725000 ms as 62:05.000.
    // The PRIu64 macros match the format to uint64_t on every platform.
    std::snprintf(duration, sizeof duration, "%" PRIu64 ":%02" PRIu64 ".%03" PRIu64, ms / 60000, ms / 1000 % 60,
                  ms % 1000);
    text += Line("duration", duration);
  } else {
    text += Line("duration", "unknown");
  }
  const int subsongs = xmloop_subsong_count(song);
  // A single subsong is the song itself, already described above, so the line appears only from
  // two on.
  if (subsongs > 1) {
    // As --subsong counts them, from 0.
    std::string list = number(subsongs) + ":";
    for (int i = 0; i < subsongs; ++i) {
      xmloop_subsong_info subsong{};
      subsong.struct_size = sizeof subsong;
      if (xmloop_get_subsong_info(song, i, &subsong) == 0) continue;
      // Lengths are rounded to tenths of a second before Clock formats them, so 83.46 is handed on
      // as 83.5; the JSON keeps milliseconds.
      list += std::string(i == 0 ? " " : ", ") + number(i) + " from order " + number(subsong.first_order) + " (" +
              (subsong.duration_seconds > 0 ? Clock(std::round(subsong.duration_seconds * 10) / 10, true)
                                             : std::string("length unknown")) + ")";
    }
    text += Line("subsongs", list);
  }
  if (info.missing_bytes > 0) {
    text += Line("missing", (info.missing_at_least != 0 ? "at least " : "") + Grouped(info.missing_bytes) +
                                " bytes (silent)");
  }
  if (instruments) text += InstrumentsText(song, info);
  return text;
}

}  // namespace

// Describes the files one after another and returns failure if any could not be opened, though the
// rest are still printed. Text and a lone JSON object go out song by song, while a JSON array
// waits until the loop is over.
int RunInfo(const InfoOptions& options) {
  std::vector<std::string> files;
  if (!ExpandInputs(options.files, options.recursive, &files)) return kExitFailure;
  // Counts the files found, not the songs that open: with two files of which one fails, the JSON
  // is still an array, of one object.
  const bool several = files.size() > 1;
  int code = 0;
  bool first = true;
  errno = 0;
  // Several songs in JSON: one array, written once all are read.
  Json list = Json::array();
  for (const std::string& file : files) {
    // Owned by this pass of the loop and closed at its end, so a long list never holds more than
    // one song open.
    const SongPtr song = LoadSong(file);
    if (song == nullptr) {
      // LoadSong has already printed the reason, so only the exit code has to remember it.
      code = kExitFailure;
      continue;
    }
    if (options.json && several) {
      list.push_back(SongJson(file, song.get(), options.instruments));
      continue;
    }
    std::string block;
    if (options.json) {
      block = Written(SongJson(file, song.get(), options.instruments)) + "\n";
    } else {
      // The blank line separates blocks. `first` is cleared only once a block is printed, so a
      // song that fails at the head of the list does not leave an empty line at the top.
      if (several) block = (first ? "" : "\n") + Line("file", DisplayName(file));
      block += Text(song.get(), options.instruments);
    }
    first = false;
    std::fputs(block.c_str(), stdout);
  }
  // Written even if no song opened, as an empty array, so that a program reading the output still
  // gets valid JSON beside the failing exit code.
  if (options.json && several) std::fputs((Written(list) + "\n").c_str(), stdout);
  // A full disk or a closed pipe must not pass for a description.
  return StandardOutputWritten() ? code : kExitFailure;
}

}  // namespace xmloop::cli

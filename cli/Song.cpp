#include "cli/Song.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/FileKind.h"
#include "cli/Messages.h"
#include "cli/Os.h"

namespace xmloop::cli {

namespace {

// Standard input for the library: read as a stream, to its end.
int64_t ReadStandardInput(void*, void* buffer, size_t size) {
  const size_t count = std::fread(buffer, 1, size, stdin);
  return count == 0 && std::ferror(stdin) != 0 ? -1 : static_cast<int64_t>(count);
}

// What a file that ends early loses, in the song's terms: the part the end
// of the file cuts, then the parts that are wholly missing. Patterns are
// counted from 0 and instruments from 1, as the other messages count them;
// "" when the library says nothing of it.
std::string LostParts(const xmloop_song_info& info) {
  struct Part {
    std::string text;
    bool plural;
  };
  const auto parts = [](const char* one, const char* many, int first, int last) {
    if (first == last) return Part{std::string(one) + " " + std::to_string(first), false};
    return Part{std::string(many) + " " + std::to_string(first) + " to " + std::to_string(last), true};
  };
  const int pattern = info.first_incomplete_pattern;
  const int instrument = info.first_incomplete_instrument;
  const int samples = info.first_incomplete_samples;
  Part cut{};
  std::vector<Part> missing;
  if (pattern >= 0) {
    int firstMissing = pattern;
    if (info.cut_in == XMLOOP_CUT_PATTERN) cut = Part{"pattern " + std::to_string(firstMissing++), false};
    if (firstMissing == 0) {
      missing.push_back({"every pattern", false});
    } else if (firstMissing < info.patterns) {
      missing.push_back(parts("pattern", "patterns", firstMissing, info.patterns - 1));
    }
  }
  if (samples >= 0 && samples != instrument) {
    // The instrument's header is whole, its samples are not.
    const Part its{"instrument " + std::to_string(samples + 1) + "'s samples", true};
    if (info.cut_in == XMLOOP_CUT_SAMPLES) {
      cut = its;
    } else {
      missing.push_back(its);
    }
  }
  if (instrument >= 0) {
    int firstMissing = instrument;
    if (info.cut_in == XMLOOP_CUT_INSTRUMENT) {
      cut = Part{"instrument " + std::to_string(++firstMissing) + "'s header", false};
    }
    if (firstMissing == 0) {
      missing.push_back({"every instrument", false});
    } else if (firstMissing < info.instruments) {
      Part rest = parts("instrument", "instruments", firstMissing + 1, info.instruments);
      rest.text += std::string(missing.empty() ? " and " : " with ") + (rest.plural ? "their" : "its") + " samples";
      rest.plural = rest.plural || missing.empty();
      missing.push_back(rest);
    }
  }
  std::string text;
  if (!cut.text.empty()) text = cut.text + (cut.plural ? " are cut" : " is cut");
  if (!missing.empty()) {
    std::string list = missing[0].text;
    for (size_t i = 1; i < missing.size(); ++i) list += (i + 1 == missing.size() ? " and " : ", ") + missing[i].text;
    const bool plural = missing.size() > 1 || missing[0].plural;
    if (!text.empty()) text += "; ";
    text += list + (plural ? " are missing" : " is missing");
  }
  return text;
}

// What an opened song says about itself: a warning for the bytes it misses,
// a refusal when nothing of it is there.
SongPtr Checked(const std::string& file, SongPtr song, const char* reason) {
  xmloop_song_info info{};
  info.struct_size = sizeof info;
  if (song != nullptr) xmloop_get_song_info(song.get(), &info);
  if (song == nullptr || info.header_complete == 0) {
    // A file the library will not play, named for what it is when its first
    // bytes show that (a MOD, a picture, text).
    const std::string kind = file != "-" && os::KindOfPath(file) == os::PathKind::Regular ? WhatFileIs(file) : "";
    const std::string why = song != nullptr ? "the file ends within its header: nothing of the song is there"
                            : reason[0] != '\0' ? reason
                                                 : "cannot load the song";
    PrintFileError(DisplayName(file), !kind.empty() ? kind : why);
    return nullptr;
  }
  if (info.missing_bytes > 0) {
    const std::string lost = LostParts(info);
    const std::string bytes = std::string(info.missing_at_least ? "at least " : "") + Grouped(info.missing_bytes) +
                              (info.missing_bytes == 1 ? " byte" : " bytes");
    PrintFileError(DisplayName(file), "warning: the file ends " + bytes +
                                          (lost.empty() ? " early; " : " early: " + lost + "; ") +
                                          "the missing part plays as silence");
  }
  return song;
}

}  // namespace

namespace {

SongPtr Open(const std::string& file, char* reason, size_t reasonSize) {
  if (file == "-") {
    // The library reads standard input itself, within its limit.
    os::SetBinary(stdin);
    const xmloop_io io{sizeof(xmloop_io), ReadStandardInput, nullptr, nullptr};
    return SongPtr(xmloop_open_io(&io, nullptr, nullptr, reason, reasonSize));
  }
  // The library reads every other kind of file itself.
  return SongPtr(xmloop_open_file(file.c_str(), nullptr, reason, reasonSize));
}

}  // namespace

SongPtr LoadSong(const std::string& file) {
  char reason[XMLOOP_REASON_SIZE] = {};
  return Checked(file, Open(file, reason, sizeof reason), reason);
}

SongPtr OpenAgain(const std::string& file) {
  if (file == "-") return nullptr;  // read once, and gone
  char reason[XMLOOP_REASON_SIZE] = {};
  return Open(file, reason, sizeof reason);
}

uint64_t SampleRate(const xmloop_song* song) {
  int32_t rate = XMLOOP_DEFAULT_SAMPLE_RATE;
  xmloop_get_param(song, XMLOOP_PARAM_SAMPLE_RATE, &rate);
  return static_cast<uint64_t>(rate);
}

void ApplySettings(xmloop_song* song, const Settings& settings, int32_t rate) {
  if (settings.sampleRate != 0) rate = settings.sampleRate;
  if (rate != 0) xmloop_set_param(song, XMLOOP_PARAM_SAMPLE_RATE, rate);
  if (settings.interpolation >= 0) xmloop_set_param(song, XMLOOP_PARAM_INTERPOLATION, settings.interpolation);
  if (settings.stereo >= 0) xmloop_set_param(song, XMLOOP_PARAM_STEREO_SEPARATION, settings.stereo);
  if (settings.gainGiven) {
    xmloop_set_param(song, XMLOOP_PARAM_GAIN_MILLIBEL, static_cast<int32_t>(std::lround(settings.gainDb * 100)));
  }
}

namespace {

// The passes a seek may reach: those asked for, or with a length alone as
// many as that length spans (a song whose end is not found: any).
int32_t PassesForSeek(const xmloop_song* song, const Length& length) {
  if (length.passes != 0) return static_cast<int32_t>(length.passes);
  if (length.seconds == 0) return -1;  // without end
  const double pass = xmloop_duration_seconds(song);
  if (pass <= 0) return -1;
  return static_cast<int32_t>(std::max(1.0, std::ceil(length.seconds / pass)));
}

// The subsong asked for; false with a usage error printed.
bool SelectSubsong(xmloop_song* song, const std::string& file, int subsong) {
  if (subsong <= 0 || xmloop_select_subsong(song, subsong) != 0) return true;
  SongUsageError(file, "--subsong " + std::to_string(subsong) + ": the song has subsongs 0 to " +
                           std::to_string(xmloop_subsong_count(song) - 1));
  return false;
}

// --mute and --solo; false with a usage error printed.
bool MuteChannels(xmloop_song* song, const std::string& file, const Hearing& hearing) {
  xmloop_song_info info{};
  info.struct_size = sizeof info;
  xmloop_get_song_info(song, &info);
  const int channels = info.channels;
  const auto beyondSong = [&](const char* option, const std::string& text, const ChannelList& list) {
    if (list.highest <= channels) return false;
    SongUsageError(file, std::string(option) + " " + text + ": channel " + std::to_string(list.highest) +
                             " is beyond the song's " + std::to_string(channels) + " channels");
    return true;
  };
  if (beyondSong("--mute", hearing.muteText, hearing.mute) ||
      (hearing.soloGiven && beyondSong("--solo", hearing.soloText, hearing.solo))) {
    return false;
  }
  // --solo keeps only its channels; --mute then takes channels away.
  uint32_t heard = hearing.soloGiven ? hearing.solo.channels : ~uint32_t{0};
  heard &= ~hearing.mute.channels;
  const uint32_t songChannels = channels >= 32 ? ~uint32_t{0} : (uint32_t{1} << channels) - 1;
  if (channels > 0 && (heard & songChannels) == 0) {
    SongUsageError(file, "no channel is left to hear");
    return false;
  }
  // Muting only keeps voices out of the sum: the song plays on unchanged.
  for (int c = 0; c < channels; ++c) xmloop_set_channel_muted(song, c, ((heard >> c) & 1) == 0);
  return true;
}

// A seek's work stops once Ctrl-C, a termination request or the terminal
// closing has been recorded (os::StopSignals).
int32_t StopAsked(void*) { return os::StopSignals::Received() != 0 ? 1 : 0; }

// --seek and --start; false with a usage error printed (or nothing, when a
// signal cancelled the seek: the command then ends for it).
bool MoveToStart(xmloop_song* song, const std::string& file, const Hearing& hearing, const Length& length) {
  const int subsong = xmloop_selected_subsong(song);
  const std::string ofSubsong = subsong != 0 ? "subsong " + std::to_string(subsong) + "'s" : "the song's";
  if (hearing.seekGiven && xmloop_set_position_seconds(song, hearing.seekSeconds) == 0) {
    if (os::StopSignals::Received() != 0) return false;
    const double pass = xmloop_duration_seconds(song);
    const int32_t passes = PassesForSeek(song, length);
    // Later passes may be shorter than the first (a restart position): the
    // end of several is not said, only that the time lies beyond them.
    const std::string end = passes > 1 ? "beyond " + ofSubsong + " " + std::to_string(passes) + " passes"
                                       : ofSubsong + " pass ends at " + Clock(pass, true) + " (--loops for more)";
    SongUsageError(file, "--seek " + Clock(hearing.seekSeconds, true) + ": " +
                             (pass > 0 ? end : "the song cannot be moved there"));
    return false;
  }
  if (hearing.startOrder == 0) return true;
  xmloop_song_info info{};
  info.struct_size = sizeof info;
  xmloop_get_song_info(song, &info);
  const std::string start = "--start " + std::to_string(hearing.startOrder);
  if (hearing.startOrder >= info.song_length) {
    SongUsageError(file, start + ": the song has orders 0 to " + std::to_string(info.song_length - 1));
    return false;
  }
  if (xmloop_set_position_order_row(song, hearing.startOrder, 0) == 0) {
    SongUsageError(file, start + ": " + ofSubsong + " first pass never reaches that order");
    return false;
  }
  return true;
}

}  // namespace

bool ApplyHearing(xmloop_song* song, const std::string& file, const Hearing& hearing, const Length& length,
                  int subsong) {
  if (!SelectSubsong(song, file, subsong) || !MuteChannels(song, file, hearing)) return false;
  // The passes are the song's own repeat count, set before the seek so
  // that the seek is refused beyond them.
  const int32_t seekPasses = PassesForSeek(song, length);
  xmloop_set_repeat_count(song, seekPasses > 0 ? seekPasses - 1 : -1);
  xmloop_set_cancel_callback(song, StopAsked, nullptr);
  if (!MoveToStart(song, file, hearing, length)) return false;
  if (length.passes == 0) xmloop_set_repeat_count(song, -1);
  return true;
}

}  // namespace xmloop::cli

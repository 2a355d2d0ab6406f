#include "cli/Song.h"

#include <cstdio>
#include <vector>

#include "cli/Os.h"

namespace xmloop::cli {

namespace {

// The library reads pipes and devices whole up to the same bound.
constexpr size_t kLongestInput = size_t{256} << 20;

// A stream read whole: standard input, a pipe or a device cannot be seeked.
bool ReadStream(std::FILE* stream, std::vector<unsigned char>* bytes, std::string* reason) {
  unsigned char chunk[65536];
  for (;;) {
    const size_t count = std::fread(chunk, 1, sizeof chunk, stream);
    bytes->insert(bytes->end(), chunk, chunk + count);
    if (bytes->size() > kLongestInput) {
      *reason = "the file is larger than 256 MB: not an XM song";
      return false;
    }
    if (count < sizeof chunk) break;
  }
  if (std::ferror(stream) != 0) {
    *reason = os::LastErrorText();
    return false;
  }
  return true;
}

// What a loaded song says about itself: a warning for the bytes it misses,
// a refusal when nothing of it is there.
SongPtr Checked(const std::string& file, SongPtr song, const char* reason) {
  if (song == nullptr) {
    PrintFileError(DisplayName(file), reason[0] != '\0' ? reason : "cannot load the song");
    return nullptr;
  }
  xmloop_song_info info{};
  xmloop_get_info(song.get(), &info);
  if (info.header_complete == 0) {
    PrintFileError(DisplayName(file), "the file ends within its header: nothing of the song is there");
    return nullptr;
  }
  if (info.missing_bytes > 0) {
    PrintFileError(DisplayName(file), "warning: the file ends " + Grouped(info.missing_bytes) +
                                          " bytes early; the missing part plays as silence");
  }
  return song;
}

}  // namespace

bool ReadSongBytes(const std::string& file, std::vector<unsigned char>* bytes) {
  std::string reason;
  bool read = false;
  if (file == "-") {
    os::SetBinary(stdin);
    read = ReadStream(stdin, bytes, &reason);
  } else if (os::KindOfPath(file) == os::PathKind::Directory) {
    reason = "is a directory";
  } else if (std::FILE* stream = std::fopen(file.c_str(), "rb")) {
    read = ReadStream(stream, bytes, &reason);
    std::fclose(stream);
  } else {
    reason = os::LastErrorText();
  }
  if (!read) PrintFileError(DisplayName(file), reason);
  return read;
}

SongPtr LoadSongBytes(const std::string& file, const std::vector<unsigned char>& bytes) {
  char reason[XMLOOP_REASON_SIZE] = {};
  SongPtr song(xmloop_open_memory(bytes.data(), bytes.size(), nullptr, reason, sizeof reason));
  return Checked(file, std::move(song), reason);
}

SongPtr LoadSong(const std::string& file) {
  if (file == "-") {
    std::vector<unsigned char> bytes;
    if (!ReadSongBytes(file, &bytes)) return nullptr;
    return LoadSongBytes(file, bytes);
  }
  // The library reads any kind of file itself, whole.
  char reason[XMLOOP_REASON_SIZE] = {};
  SongPtr song(xmloop_open_file(file.c_str(), nullptr, reason, sizeof reason));
  return Checked(file, std::move(song), reason);
}

bool ApplyHearing(xmloop_song* song, const std::string& file, const Hearing& hearing) {
  xmloop_song_info info{};
  xmloop_get_info(song, &info);
  const int channels = info.channels;
  const auto beyondSong = [&](const char* option, const std::string& text, const ChannelList& list) {
    if (list.highest <= channels) return false;
    UsageError("", DisplayName(file) + ": " + option + " " + text + ": channel " + std::to_string(list.highest) +
                       " is beyond the song's " + std::to_string(channels) + " channels");
    return true;
  };
  if (beyondSong("--mute", hearing.muteText, hearing.mute) ||
      (hearing.soloGiven && beyondSong("--solo", hearing.soloText, hearing.solo))) {
    return false;
  }
  // --solo keeps only its channels; --mute then takes channels away.
  uint64_t heard = hearing.soloGiven ? hearing.solo.channels : ~uint64_t{0};
  heard &= ~hearing.mute.channels;
  const uint64_t songChannels = channels >= 64 ? ~uint64_t{0} : (uint64_t{1} << channels) - 1;
  if (channels > 0 && (heard & songChannels) == 0) {
    UsageError("", DisplayName(file) + ": no channel is left to hear");
    return false;
  }
  // Muting only keeps voices out of the sum: the song plays on unchanged.
  for (int c = 0; c < channels; ++c) xmloop_set_channel_muted(song, c, ((heard >> c) & 1) == 0);
  if (hearing.startOrder != 0) {
    if (hearing.startOrder >= info.song_length) {
      UsageError("", DisplayName(file) + ": --start " + std::to_string(hearing.startOrder) + ": the song has orders 0 to " +
                         std::to_string(info.song_length - 1));
      return false;
    }
    if (xmloop_set_position_order_row(song, hearing.startOrder, 0) == 0) {
      UsageError("", DisplayName(file) + ": --start " + std::to_string(hearing.startOrder) +
                         ": the song's first pass never reaches that order");
      return false;
    }
  }
  return true;
}

}  // namespace xmloop::cli

// xmloop for C++17: a header-only wrapper over the C interface of
// xmloop/xmloop.h, with the same rules (one thread per song at a time, no
// allocation while rendering). Nothing here throws: opening returns a song
// that tests false, with the reason beside it.
#ifndef XMLOOP_XMLOOP_HPP
#define XMLOOP_XMLOOP_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "xmloop/xmloop.h"

namespace xmloop {

// A contiguous run of frames, left then right: data() holds 2 * frames()
// values.
template <typename T>
class FrameSpan {
 public:
  constexpr FrameSpan(T* data, size_t frames) : data_(data), frames_(frames) {}
  template <size_t N>
  constexpr FrameSpan(T (&values)[N]) : data_(values), frames_(N / 2) {}  // NOLINT: an array is a span
  constexpr T* data() const { return data_; }
  constexpr size_t frames() const { return frames_; }

 private:
  T* data_;
  size_t frames_;
};

class Song {
 public:
  Song() = default;
  ~Song() { xmloop_close(song_); }
  Song(Song&& other) noexcept : song_(std::exchange(other.song_, nullptr)), reason_(std::move(other.reason_)) {}
  Song& operator=(Song&& other) noexcept {
    if (this != &other) {
      xmloop_close(song_);
      song_ = std::exchange(other.song_, nullptr);
      reason_ = std::move(other.reason_);
    }
    return *this;
  }
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;

  // The bytes are read during the call only.
  static Song FromMemory(const void* data, size_t size) {
    Song song;
    char reason[XMLOOP_REASON_SIZE] = "";
    song.song_ = xmloop_open_memory(data, size, nullptr, reason, sizeof reason);
    if (song.song_ == nullptr) song.reason_ = reason;
    return song;
  }
  static Song FromFile(const std::string& path) {
    Song song;
    char reason[XMLOOP_REASON_SIZE] = "";
    song.song_ = xmloop_open_file(path.c_str(), nullptr, reason, sizeof reason);
    if (song.song_ == nullptr) song.reason_ = reason;
    return song;
  }

  explicit operator bool() const { return song_ != nullptr; }
  // Why opening failed; empty for an open song.
  const std::string& reason() const { return reason_; }
  xmloop_song* get() const { return song_; }

  size_t Render(FrameSpan<int16_t> out) { return xmloop_render(song_, out.data(), out.frames()); }
  size_t Render(FrameSpan<float> out) { return xmloop_render_float(song_, out.data(), out.frames()); }

  void SetRepeatCount(int32_t count) { xmloop_set_repeat_count(song_, count); }
  int32_t repeatCount() const { return xmloop_get_repeat_count(song_); }
  uint64_t durationFrames() const { return xmloop_duration_frames(song_); }
  double durationSeconds() const { return xmloop_duration_seconds(song_); }

  xmloop_position position() const {
    xmloop_position p{};
    xmloop_get_position(song_, &p);
    return p;
  }
  void Restart() { xmloop_restart(song_); }
  bool SetPositionOrderRow(int order, int row) { return xmloop_set_position_order_row(song_, order, row) != 0; }
  bool SetMuted(int channel, bool muted) { return xmloop_set_channel_muted(song_, channel, muted ? 1 : 0) != 0; }
  bool muted(int channel) const { return xmloop_get_channel_muted(song_, channel) != 0; }
  float level(int channel) const { return xmloop_channel_level(song_, channel); }

  std::string_view title() const { return xmloop_title(song_); }
  std::string_view tracker() const { return xmloop_tracker(song_); }
  xmloop_song_info info() const {
    xmloop_song_info i{};
    xmloop_get_info(song_, &i);
    return i;
  }
  std::string_view instrumentName(int instrument) const {
    const char* name = xmloop_instrument_name(song_, instrument);
    return name == nullptr ? std::string_view() : std::string_view(name);
  }
  int instrumentSamples(int instrument) const { return xmloop_instrument_samples(song_, instrument); }
  bool sampleInfo(int instrument, int sample, xmloop_sample_info* info) const {
    return xmloop_get_sample_info(song_, instrument, sample, info) != 0;
  }

 private:
  xmloop_song* song_ = nullptr;
  std::string reason_;
};

}  // namespace xmloop

#endif  // XMLOOP_XMLOOP_HPP

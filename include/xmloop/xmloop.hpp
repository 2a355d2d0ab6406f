// xmloop for C++17: a header-only wrapper over every call of the C
// interface of xmloop/xmloop.h, with the same rules (one thread per song at
// a time, no allocation while rendering). Every function is named in upper
// camel case after what it does or returns; what can fail returns false (or
// an empty optional) and changes nothing, as the C call returns 0. Nothing
// here throws: opening returns a song that tests false, with the error code
// and the reason beside it.
#ifndef XMLOOP_XMLOOP_HPP
#define XMLOOP_XMLOOP_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "xmloop/xmloop.h"

namespace xmloop {

// "1.0.0", and the same as major << 16 | minor << 8 | patch.
inline std::string_view Version() { return xmloop_version(); }
inline uint32_t VersionNumber() { return xmloop_version_number(); }
inline std::string_view MixerPath() { return xmloop_mixer_path(); }
// Has every song mix on the named instruction set; false for one this
// machine does not have.
inline bool SetMixerPath(const char* name) { return xmloop_set_mixer_path(name) != 0; }

// XMLOOP_PROBE_NO, _YES or _NEED_MORE: whether the bytes begin an XM song.
inline int32_t Probe(const void* data, size_t size) { return xmloop_probe(data, size); }

// A contiguous run of frames, left then right: Data() holds 2 * Frames()
// values.
template <typename T>
class FrameSpan {
 public:
  constexpr FrameSpan(T* data, size_t frames) : data_(data), frames_(frames) {}
  template <size_t N>
  constexpr FrameSpan(T (&values)[N]) : data_(values), frames_(N / 2) {}  // NOLINT: an array is a span
  constexpr T* Data() const { return data_; }
  constexpr size_t Frames() const { return frames_; }

 private:
  T* data_;
  size_t frames_;
};

class Song {
 public:
  Song() = default;
  ~Song() { xmloop_close(song_); }
  Song(Song&& other) noexcept
      : song_(std::exchange(other.song_, nullptr)), error_(other.error_), reason_(std::move(other.reason_)) {}
  Song& operator=(Song&& other) noexcept {
    if (this != &other) {
      xmloop_close(song_);
      song_ = std::exchange(other.song_, nullptr);
      error_ = other.error_;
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
    song.Keep(xmloop_open_memory(data, size, &song.error_, reason, sizeof reason), reason);
    return song;
  }
  static Song FromFile(const std::string& path) {
    Song song;
    char reason[XMLOOP_REASON_SIZE] = "";
    song.Keep(xmloop_open_file(path.c_str(), &song.error_, reason, sizeof reason), reason);
    return song;
  }
  // Through the caller's own read (and optionally seek and tell), each
  // given `user`; they are called during this call only.
  static Song FromIo(const xmloop_io& io, void* user) {
    Song song;
    char reason[XMLOOP_REASON_SIZE] = "";
    song.Keep(xmloop_open_io(&io, user, &song.error_, reason, sizeof reason), reason);
    return song;
  }

  explicit operator bool() const { return song_ != nullptr; }
  // Why opening failed: an XMLOOP_ERROR_* code (XMLOOP_OK for an open song)
  // and the reason in plain words (empty for an open song).
  int32_t Error() const { return error_; }
  const std::string& Reason() const { return reason_; }
  // Why the last call on an open song was refused (XMLOOP_OK and "" while
  // none was).
  int32_t LastError() const { return xmloop_song_error(song_); }
  std::string_view LastReason() const { return xmloop_song_reason(song_); }
  xmloop_song* Handle() const { return song_; }
  // Gives up the song without closing it (xmloop::player::Play takes it).
  xmloop_song* Release() { return std::exchange(song_, nullptr); }

  // ---- Rendering and settings
  size_t Render(FrameSpan<int16_t> out) { return xmloop_render(song_, out.Data(), out.Frames()); }
  size_t Render(FrameSpan<float> out) { return xmloop_render_float(song_, out.Data(), out.Frames()); }

  bool SetParam(int32_t param, int32_t value) { return xmloop_set_param(song_, param, value) != 0; }
  std::optional<int32_t> Param(int32_t param) const {
    int32_t value = 0;
    if (xmloop_get_param(song_, param, &value) == 0) return std::nullopt;
    return value;
  }
  bool SetSampleRate(int32_t rate) { return SetParam(XMLOOP_PARAM_SAMPLE_RATE, rate); }
  int32_t SampleRate() const { return Param(XMLOOP_PARAM_SAMPLE_RATE).value_or(0); }
  bool SetInterpolation(int32_t interpolation) { return SetParam(XMLOOP_PARAM_INTERPOLATION, interpolation); }
  int32_t Interpolation() const { return Param(XMLOOP_PARAM_INTERPOLATION).value_or(0); }
  bool SetStereoSeparation(int32_t percent) { return SetParam(XMLOOP_PARAM_STEREO_SEPARATION, percent); }
  int32_t StereoSeparation() const { return Param(XMLOOP_PARAM_STEREO_SEPARATION).value_or(0); }
  bool SetGainMillibel(int32_t millibel) { return SetParam(XMLOOP_PARAM_GAIN_MILLIBEL, millibel); }
  int32_t GainMillibel() const { return Param(XMLOOP_PARAM_GAIN_MILLIBEL).value_or(0); }

  bool SetMuted(int32_t channel, bool muted) { return xmloop_set_channel_muted(song_, channel, muted ? 1 : 0) != 0; }
  bool Muted(int32_t channel) const { return xmloop_get_channel_muted(song_, channel) == 1; }
  float Level(int32_t channel) const { return xmloop_channel_level(song_, channel); }

  // ---- Length and position
  bool SetRepeatCount(int32_t count) { return xmloop_set_repeat_count(song_, count) != 0; }
  int32_t RepeatCount() const { return xmloop_get_repeat_count(song_); }
  double DurationSeconds() const { return xmloop_duration_seconds(song_); }
  uint64_t DurationFrames() const { return xmloop_duration_frames(song_); }
  xmloop_position Position() const {
    xmloop_position p{};
    p.struct_size = sizeof p;
    xmloop_get_position(song_, &p);
    return p;
  }
  void Restart() { xmloop_restart(song_); }
  bool SetPositionSeconds(double seconds) { return xmloop_set_position_seconds(song_, seconds) != 0; }
  bool SetPositionOrderRow(int32_t order, int32_t row) { return xmloop_set_position_order_row(song_, order, row) != 0; }

  // Called by long operations (a seek) every few milliseconds: nonzero stops them.
  bool SetCancelCallback(xmloop_cancel_function cancelled, void* user) {
    return xmloop_set_cancel_callback(song_, cancelled, user) != 0;
  }
  bool PrepareSeeking() { return xmloop_prepare_seeking(song_) != 0; }
  bool PrepareSeekingPart(int32_t blocks) { return xmloop_prepare_seeking_part(song_, blocks) != 0; }
  uint64_t PreparedFrames() const { return xmloop_prepared_frames(song_); }
  std::string DurationUnknownReason() const { return xmloop_duration_unknown_reason(song_); }

  int32_t SubsongCount() const { return xmloop_subsong_count(song_); }
  bool SelectSubsong(int32_t subsong) { return xmloop_select_subsong(song_, subsong) != 0; }
  int32_t SelectedSubsong() const { return xmloop_selected_subsong(song_); }
  std::optional<xmloop_subsong_info> SubsongInfo(int32_t subsong) const {
    xmloop_subsong_info i{};
    i.struct_size = sizeof i;
    if (xmloop_get_subsong_info(song_, subsong, &i) == 0) return std::nullopt;
    return i;
  }

  // ---- What the song holds
  std::string_view Title() const { return xmloop_title(song_); }
  std::string_view Tracker() const { return xmloop_tracker(song_); }
  xmloop_song_info Info() const {
    xmloop_song_info i{};
    i.struct_size = sizeof i;
    xmloop_get_song_info(song_, &i);
    return i;
  }
  int32_t OrderPattern(int32_t order) const { return xmloop_order_pattern(song_, order); }
  int32_t PatternRows(int32_t pattern) const { return xmloop_pattern_rows(song_, pattern); }
  std::optional<xmloop_cell> PatternCell(int32_t pattern, int32_t row, int32_t channel) const {
    xmloop_cell c{};
    c.struct_size = sizeof c;
    if (xmloop_get_pattern_cell(song_, pattern, row, channel, &c) == 0) return std::nullopt;
    return c;
  }
  std::string_view InstrumentName(int32_t instrument) const { return xmloop_instrument_name(song_, instrument); }
  // The bytes a name is decoded from (XMLOOP_NAME_*); empty when there is
  // no such name.
  std::string_view NameBytes(int32_t kind, int32_t instrument = 0, int32_t sample = 0) const {
    const uint8_t* bytes = nullptr;
    const int32_t count = xmloop_get_name_bytes(song_, kind, instrument, sample, &bytes);
    if (count <= 0) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
  }
  int32_t InstrumentSamples(int32_t instrument) const { return xmloop_instrument_samples(song_, instrument); }
  std::optional<xmloop_sample_info> SampleInfo(int32_t instrument, int32_t sample) const {
    xmloop_sample_info i{};
    i.struct_size = sizeof i;
    if (xmloop_get_sample_info(song_, instrument, sample, &i) == 0) return std::nullopt;
    return i;
  }

 private:
  void Keep(xmloop_song* song, const char* reason) {
    song_ = song;
    if (song_ == nullptr) reason_ = reason;
  }

  xmloop_song* song_ = nullptr;
  int32_t error_ = XMLOOP_OK;
  std::string reason_;
};

namespace player {

// A player (link xmloop::player): one song at a time on an audio device,
// destroyed with the object. Made on the default device, a named one or the
// caller's functions; tests false when it could not be made (Reason() says
// why).
class Player {
 public:
  // The system's default output (name empty) or the device of that name.
  explicit Player(const char* deviceName = nullptr) {
    char reason[XMLOOP_REASON_SIZE] = {};
    player_ = xmloop_player_create(deviceName, reason, sizeof reason);
    if (player_ == nullptr) reason_ = reason;
  }
  Player(const xmloop_device& device, void* user) {
    char reason[XMLOOP_REASON_SIZE] = {};
    player_ = xmloop_player_create_with_device(&device, user, reason, sizeof reason);
    if (player_ == nullptr) reason_ = reason;
  }
  ~Player() { xmloop_player_destroy(player_); }
  Player(Player&& other) noexcept : player_(std::exchange(other.player_, nullptr)), reason_(std::move(other.reason_)) {}
  Player& operator=(Player&& other) noexcept {
    if (this != &other) {
      xmloop_player_destroy(player_);
      player_ = std::exchange(other.player_, nullptr);
      reason_ = std::move(other.reason_);
    }
    return *this;
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  explicit operator bool() const { return player_ != nullptr; }
  xmloop_player* Handle() const { return player_; }
  // Why the player could not be made, or why its last call returned false.
  std::string_view Reason() const { return player_ != nullptr ? xmloop_player_error(player_) : reason_; }

  void SetLog(xmloop_log_function log, void* user) { xmloop_player_set_log(player_, log, user); }
  // Plays the song at its own settings and position; the player owns it
  // from then on, also when this fails.
  bool Play(Song&& song) { return xmloop_player_play(player_, song.Release()) != 0; }
  bool Stop() { return xmloop_player_stop(player_) != 0; }
  bool Pause(bool paused) { return xmloop_player_pause(player_, paused ? 1 : 0) != 0; }
  // Moves the song that plays, exactly as the song's own seeks do.
  bool SetPositionSeconds(double seconds) { return xmloop_player_set_position_seconds(player_, seconds) != 0; }
  bool SetPositionOrderRow(int order, int row) { return xmloop_player_set_position_order_row(player_, order, row) != 0; }
  bool SetVolume(int32_t millibel) { return xmloop_player_set_volume(player_, millibel) != 0; }
  // Any thread may ask these.
  uint64_t FramesPlayed() const { return xmloop_player_frames_played(player_); }
  bool Ended() const { return xmloop_player_ended(player_) != 0; }
  struct Heard {
    int order;
    int row;
    uint64_t frame;
  };
  // The order, row and song frame heard now; empty when nothing plays.
  std::optional<Heard> HeardPosition() const {
    Heard heard{};
    if (xmloop_player_heard_position(player_, &heard.order, &heard.row, &heard.frame) == 0) return std::nullopt;
    return heard;
  }

 private:
  xmloop_player* player_ = nullptr;
  std::string reason_;
};

// The process-wide player of the first version (link xmloop::player): one
// song at a time on the default audio device, the player
// xmloop_default_player() gives (not destroyed).
inline xmloop_player* DefaultPlayer() { return xmloop_default_player(); }

// Plays the song at its own settings and position; the player owns it from
// then on, also when this fails (PlaybackError() then says why).
inline bool Play(Song&& song) { return xmloop_play_song(song.Release()) != 0; }
// Plays a resource, bytes or a file in its endless loop (XMLOOP_SOURCE_*).
inline bool Start(const void* reference, uintptr_t second, uint32_t flags) {
  return xmloop_start_playback(reference, second, flags) != 0;
}
inline bool StartFile(const std::string& path) { return Start(path.c_str(), 0, XMLOOP_SOURCE_FILE); }
inline bool Pause(bool paused) { return xmloop_pause_playback(paused ? 1 : 0) != 0; }
inline bool Stop() { return xmloop_stop_playback() != 0; }
inline uint64_t PlayedFrames() { return xmloop_playback_frames(); }
// Whether the device has played the song's last frame (its repeat count
// ended it); false while it plays on and when nothing plays.
inline bool Ended() { return xmloop_playback_ended() != 0; }
// The device's volume in millibel, XMLOOP_PLAYBACK_VOLUME_MIN..0, heard at
// once and kept for the next songs; false when nothing plays or out of range.
inline bool SetVolume(int32_t millibel) { return xmloop_set_playback_volume(millibel) != 0; }
inline std::string_view PlaybackError() { return xmloop_playback_error(); }
// The order and row being heard now; empty when nothing plays.
inline std::optional<std::pair<int, int>> HeardOrderRow() {
  int order = 0;
  int row = 0;
  if (xmloop_playback_position(&order, &row) == 0) return std::nullopt;
  return std::make_pair(order, row);
}

}  // namespace player

}  // namespace xmloop

#endif  // XMLOOP_XMLOOP_HPP

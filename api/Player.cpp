// The player half of the public interface: players of the song interface's
// songs on the ring player, through the device this platform offers or the
// caller's own; and the process-wide calls of the first version on the
// default player.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <new>

#include "api/PlayerFeed.h"
#include "platform/DefaultDevice.h"
#include "platform/Resources.h"
#include "player/Player.h"
#include "xmloop/xmloop.h"

namespace xmloop {

namespace {

// Joins the song functions to the ring player by wrapping a song in a feed of plain callbacks. A
// start stops what plays, opens the named song, then hands its feed to the one process-wide
// player. The playing flag is set after a successful start and cleared before a start or stop;
// while it is clear, the pause, volume and query calls return 0 without asking the player. The
// text of the last failure stays in a shared buffer until the next start.
size_t RenderSong(void* song, int16_t* frames, size_t count) {
  return xmloop_render(static_cast<xmloop_song*>(song), frames, count);
}

void SongAt(const void* song, int32_t* order, int32_t* row, uint64_t* frame) {
  xmloop_position position{};
  position.struct_size = sizeof position;
  xmloop_get_position(static_cast<const xmloop_song*>(song), &position);
  *order = position.order;
  *row = position.row;
  *frame = position.frame;
}

void CloseSong(void* song) { xmloop_close(static_cast<xmloop_song*>(song)); }

// The device plays at the song's own rate.
uint32_t SongRate(const xmloop_song* song) {
  int32_t rate = XMLOOP_DEFAULT_SAMPLE_RATE;
  xmloop_get_param(song, XMLOOP_PARAM_SAMPLE_RATE, &rate);
  return static_cast<uint32_t>(rate);
}

// A device of the caller's functions.
class CallbackDevice final : public OutputDevice {
 public:
  CallbackDevice(const xmloop_device& functions, void* user) : functions_(functions), user_(user) {}
  bool Open(uint32_t framesPerSecond) override { return functions_.open(user_, framesPerSecond) != 0; }
  bool StartLooping(const uint8_t* ring, uint32_t bytes) override {
    return functions_.start_looping(user_, reinterpret_cast<const int16_t*>(ring), bytes) != 0;
  }
  uint32_t BytesPlayed() override { return functions_.bytes_played(user_); }
  bool Hold(bool held) override { return functions_.hold != nullptr && functions_.hold(user_, held ? 1 : 0) != 0; }
  bool SetVolume(uint32_t volume) override {
    return functions_.set_volume != nullptr && functions_.set_volume(user_, volume) != 0;
  }
  void Stop() override { functions_.stop(user_); }
  void Close() override { functions_.close(user_); }
  const char* LastError() const override {
    const char* why = functions_.last_error != nullptr ? functions_.last_error(user_) : nullptr;
    return why != nullptr ? why : "";
  }

 private:
  const xmloop_device functions_;
  void* const user_;
};

}  // namespace

// The rate is read once, here, so it has to be set on the song before the start. A null song gives
// a feed with rate 0.
SongFeed FeedOf(xmloop_song* song) {
  return SongFeed{song, RenderSong, SongAt, CloseSong, song == nullptr ? 0 : SongRate(song)};
}

SongSource SourceOfFlags(uint32_t flags) {
  switch (flags & 0xFFu) {
    case XMLOOP_SOURCE_RESOURCE:
      return SongSource::Resource;
    case XMLOOP_SOURCE_MEMORY:
      return SongSource::Memory;
    case XMLOOP_SOURCE_FILE:
      return SongSource::File;
    default:
      return SongSource::Unknown;
  }
}

xmloop_song* OpenReferencedSong(const void* reference, uintptr_t second, uint32_t flags, char* reason,
                                size_t reasonSize) {
  switch (SourceOfFlags(flags)) {
    case SongSource::Memory:
      return xmloop_open_memory(reference, second, nullptr, reason, reasonSize);
    case SongSource::File:
      return xmloop_open_file(static_cast<const char*>(reference), nullptr, reason, reasonSize);
    case SongSource::Resource:
      break;
    case SongSource::Unknown:
      // Taking another kind for a file would read a pointer to bytes, or a
      // number, as a file name.
      std::snprintf(reason, reasonSize, "the flags name no source of a song (%u)", flags & 0xFFu);
      return nullptr;
  }
  // Resources are numbered; a reference beyond 16 bits would be a name,
  // which no resource of ours has.
  const uintptr_t number = reinterpret_cast<uintptr_t>(reference);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (number > 0xFFFF || !ResourceBytes(reinterpret_cast<InstanceHandle>(second), static_cast<uint16_t>(number),
                                        kResourceTypeRawData, &data, &size)) {
    std::snprintf(reason, reasonSize, "the program holds no song as resource %ju", static_cast<uintmax_t>(number));
    return nullptr;
  }
  return xmloop_open_memory(data, size, nullptr, reason, reasonSize);
}

}  // namespace xmloop

// A player: the ring player, the device it plays on, and what its calls
// said last.
struct xmloop_player {
  xmloop::Player ring{};
  // The device the player made (the system's output, or the caller's
  // functions), released with it; ring.device plays, and is this one unless
  // a test of this tree set another on the default player.
  xmloop::OutputDevice* ownDevice = nullptr;
  bool isDefault = false;
  // Read by any thread that asks how far the song has played; the rest
  // belongs to the thread that makes the player's calls.
  std::atomic<bool> playing{false};
  xmloop::LogSink log{};
  char error[XMLOOP_REASON_SIZE] = {};      // the last refusal of any call
  char playError[XMLOOP_REASON_SIZE] = {};  // the last play's, for xmloop_playback_error
};

namespace {

// Says why a call returned 0, or that it did not (reason "").
int Answer(xmloop_player* player, bool done, const char* reason) {
  std::snprintf(player->error, sizeof player->error, "%s", done ? "" : reason);
  return done ? 1 : 0;
}

void CopyReason(char* reason, size_t reasonSize, const char* text) {
  if (reason != nullptr && reasonSize > 0) std::snprintf(reason, reasonSize, "%s", text);
}

// The device the next song plays on: a test's, or the player's own, made
// on first use for the default player.
xmloop::OutputDevice* PlayingDevice(xmloop_player* player) {
  if (player->ring.device != nullptr) return player->ring.device;
  if (player->ownDevice == nullptr && player->isDefault) {
    player->ownDevice = xmloop::NewOutputDevice(nullptr);
    if (player->ownDevice != nullptr) player->ownDevice->SetLog(player->log);
  }
  player->ring.device = player->ownDevice;
  return player->ring.device;
}

xmloop_player* NewPlayer(xmloop::OutputDevice* device, char* reason, size_t reasonSize) {
  xmloop_player* const player = device != nullptr ? new (std::nothrow) xmloop_player() : nullptr;
  if (player == nullptr) {
    delete device;
    CopyReason(reason, reasonSize, "not enough memory for a player");
    return nullptr;
  }
  player->ownDevice = device;
  player->ring.device = device;
  CopyReason(reason, reasonSize, "");
  return player;
}

bool MoveToSeconds(void* song, const void* seconds) {
  return xmloop_set_position_seconds(static_cast<xmloop_song*>(song), *static_cast<const double*>(seconds)) != 0;
}

struct OrderRow {
  int order;
  int row;
};
bool MoveToOrderRow(void* song, const void* where) {
  const OrderRow& at = *static_cast<const OrderRow*>(where);
  return xmloop_set_position_order_row(static_cast<xmloop_song*>(song), at.order, at.row) != 0;
}

}  // namespace

namespace xmloop {

Player& ProcessPlayer() { return xmloop_default_player()->ring; }

}  // namespace xmloop

extern "C" {

xmloop_player* xmloop_player_create(const char* device_name, char* reason, size_t reason_size) {
  return NewPlayer(xmloop::NewOutputDevice(device_name), reason, reason_size);
}

xmloop_player* xmloop_player_create_with_device(const xmloop_device* device, void* user, char* reason,
                                                size_t reason_size) {
  // The functions the caller's struct holds: those its struct_size reaches.
  xmloop_device known{};
  if (device != nullptr && device->struct_size >= sizeof device->struct_size) {
    std::memcpy(&known, device, std::min<size_t>(device->struct_size, sizeof known));
  }
  if (known.open == nullptr || known.start_looping == nullptr || known.bytes_played == nullptr ||
      known.stop == nullptr || known.close == nullptr) {
    CopyReason(reason, reason_size, "a device needs its open, start_looping, bytes_played, stop and close");
    return nullptr;
  }
  return NewPlayer(new (std::nothrow) xmloop::CallbackDevice(known, user), reason, reason_size);
}

void xmloop_player_destroy(xmloop_player* player) {
  if (player == nullptr || player->isDefault) return;
  xmloop_player_stop(player);
  delete player->ownDevice;
  delete player;
}

xmloop_player* xmloop_default_player(void) {
  // Never destroyed (no static destructor: a program may end while the song
  // plays, and the refill thread must not find its player torn down), and
  // made in place, so that it cannot fail for want of memory.
  alignas(xmloop_player) static unsigned char storage[sizeof(xmloop_player)];
  static xmloop_player* const player = [] {
    xmloop_player* made = new (storage) xmloop_player();
    made->isDefault = true;
    return made;
  }();
  return player;
}

void xmloop_player_set_log(xmloop_player* player, xmloop_log_function log, void* user) {
  if (player == nullptr) return;
  player->log = xmloop::LogSink{log, user};
  if (player->ownDevice != nullptr) player->ownDevice->SetLog(player->log);
}

int xmloop_player_play(xmloop_player* player, xmloop_song* song) {
  if (player == nullptr) {
    xmloop_close(song);
    return 0;
  }
  player->playing = false;
  if (PlayingDevice(player) == nullptr) {
    xmloop_player_stop(player);
    xmloop_close(song);
    std::snprintf(player->playError, sizeof player->playError, "not enough memory for the audio output device");
    return Answer(player, false, player->playError);
  }
  const bool played = xmloop::StartPlayback(player->ring, xmloop::FeedOf(song)) != 0;
  std::snprintf(player->playError, sizeof player->playError, "%s", played ? "" : player->ring.reason);
  if (!played && player->ring.lastFailure != xmloop::StartFailure::NoSong) player->log.Write(xmloop::LogLevel::Error, player->ring.reason);
  player->playing = played;
  return Answer(player, played, player->playError);
}

int xmloop_player_stop(xmloop_player* player) {
  if (player == nullptr) return 0;
  player->playing = false;
  return Answer(player, xmloop::StopPlayback(player->ring) != 0, "nothing plays");
}

int xmloop_player_pause(xmloop_player* player, int paused) {
  if (player == nullptr) return 0;
  if (!player->playing) return Answer(player, false, "nothing plays");
  return Answer(player, xmloop::HoldPlayback(player->ring, paused != 0), "the audio output device cannot hold");
}

int xmloop_player_set_position_seconds(xmloop_player* player, double seconds) {
  if (player == nullptr) return 0;
  if (!player->playing) return Answer(player, false, "nothing plays");
  const bool moved = xmloop::MoveWhilePlaying(player->ring, MoveToSeconds, &seconds);
  if (!moved && player->ring.feed.song == nullptr) player->playing = false;
  return Answer(player, moved, player->ring.feed.song == nullptr
                                   ? player->ring.reason
                                   : "the song does not reach that time within the passes it plays");
}

int xmloop_player_set_position_order_row(xmloop_player* player, int order, int row) {
  if (player == nullptr) return 0;
  if (!player->playing) return Answer(player, false, "nothing plays");
  const OrderRow where{order, row};
  const bool moved = xmloop::MoveWhilePlaying(player->ring, MoveToOrderRow, &where);
  if (!moved && player->ring.feed.song == nullptr) player->playing = false;
  return Answer(player, moved, player->ring.feed.song == nullptr
                                   ? player->ring.reason
                                   : "the song's first pass never starts that row of that order");
}

int xmloop_player_set_volume(xmloop_player* player, int32_t millibel) {
  if (player == nullptr) return 0;
  if (!player->playing) return Answer(player, false, "nothing plays");
  if (millibel < XMLOOP_PLAYBACK_VOLUME_MIN || millibel > 0) {
    return Answer(player, false, "the volume is -6,000 to 0 millibel");
  }
  return Answer(player, xmloop::SetPlaybackVolume(player->ring, millibel) != 0,
                "the audio output device cannot change its volume");
}

uint64_t xmloop_player_frames_played(const xmloop_player* player) {
  if (player == nullptr || !player->playing) return 0;
  return player->ring.playedBytes.load(std::memory_order_relaxed) / xmloop::kDeviceBytesPerFrame;
}

int xmloop_player_ended(const xmloop_player* player) {
  if (player == nullptr || !player->playing) return 0;
  return xmloop::PlaybackEnded(player->ring) ? 1 : 0;
}

int xmloop_player_heard_position(const xmloop_player* player, int* order, int* row, uint64_t* frame) {
  if (player == nullptr || !player->playing) return 0;
  const xmloop::HeardPosition heard = xmloop::CurrentHeardPosition(player->ring);
  if (order != nullptr) *order = heard.order;
  if (row != nullptr) *row = heard.row;
  if (frame != nullptr) *frame = heard.frame;
  return 1;
}

const char* xmloop_player_error(const xmloop_player* player) { return player != nullptr ? player->error : "no player"; }

// The process-wide calls: the default player, as the first version had them.

int xmloop_play_song(xmloop_song* song) { return xmloop_player_play(xmloop_default_player(), song); }

int xmloop_start_playback(const void* reference, uintptr_t second, uint32_t flags) {
  xmloop_player* const player = xmloop_default_player();
  // The song that plays stops before the next one is opened.
  xmloop_player_stop(player);
  char reason[XMLOOP_REASON_SIZE] = {};
  xmloop_song* song = nullptr;
  if (reference == nullptr) {
    std::snprintf(reason, sizeof reason, "no song given");
  } else {
    song = xmloop::OpenReferencedSong(reference, second, flags, reason, sizeof reason);
  }
  if (song == nullptr) {
    std::snprintf(player->playError, sizeof player->playError, "%s", reason);
    return Answer(player, false, reason);
  }
  return xmloop_player_play(player, song);
}

int xmloop_pause_playback(int paused) {
  xmloop_player* const player = xmloop_default_player();
  if (!player->playing || player->ring.device == nullptr) return 0;
  return xmloop_player_pause(player, paused);
}

uint64_t xmloop_playback_frames(void) { return xmloop_player_frames_played(xmloop_default_player()); }

int xmloop_playback_ended(void) { return xmloop_player_ended(xmloop_default_player()); }

int xmloop_set_playback_volume(int32_t millibel) { return xmloop_player_set_volume(xmloop_default_player(), millibel); }

int xmloop_stop_playback(void) { return xmloop_player_stop(xmloop_default_player()); }

const char* xmloop_playback_error(void) { return xmloop_default_player()->playError; }

int xmloop_playback_position(int* order, int* row) {
  return xmloop_player_heard_position(xmloop_default_player(), order, row, nullptr);
}

}  // extern "C"

// The process-wide player half of the public interface: the song interface's
// songs on the ring player, through the device this platform offers.
#include <atomic>
#include <cstdio>

#include "api/PlayerFeed.h"
#include "platform/DefaultDevice.h"
#include "platform/Resources.h"
#include "player/Player.h"
#include "xmloop/xmloop.h"

namespace xmloop {

namespace {

size_t RenderSong(void* song, int16_t* frames, size_t count) {
  return xmloop_render(static_cast<xmloop_song*>(song), frames, count);
}

void SongAt(const void* song, int32_t* order, int32_t* row) {
  xmloop_position position{};
  position.struct_size = sizeof position;
  xmloop_get_position(static_cast<const xmloop_song*>(song), &position);
  *order = position.order;
  *row = position.row;
}

void CloseSong(void* song) { xmloop_close(static_cast<xmloop_song*>(song)); }

// The device plays at the song's own rate.
uint32_t SongRate(const xmloop_song* song) {
  int32_t rate = XMLOOP_DEFAULT_SAMPLE_RATE;
  xmloop_get_param(song, XMLOOP_PARAM_SAMPLE_RATE, &rate);
  return static_cast<uint32_t>(rate);
}

}  // namespace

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

namespace {

char lastReason[XMLOOP_REASON_SIZE];
// Read by any thread that asks for the position; the player's own fields
// belong to the thread that starts and stops it.
std::atomic<bool> playing{false};

xmloop::Player& PlayerWithDevice() {
  xmloop::Player& player = xmloop::ProcessPlayer();
  if (player.device == nullptr) player.device = &xmloop::DefaultOutputDevice();
  return player;
}

void Remember(const char* reason) { std::snprintf(lastReason, sizeof lastReason, "%s", reason); }

}  // namespace

extern "C" {

int xmloop_play_song(xmloop_song* song) {
  xmloop::Player& player = PlayerWithDevice();
  playing = false;
  const int32_t result = xmloop::StartPlayback(player, xmloop::FeedOf(song));
  Remember(result != 0 ? "" : player.reason);
  playing = result != 0;
  return result;
}

int xmloop_start_playback(const void* reference, uintptr_t second, uint32_t flags) {
  // The song that plays stops before the next one is opened.
  xmloop_stop_playback();
  if (reference == nullptr) {
    Remember("no song given");
    return 0;
  }
  char reason[XMLOOP_REASON_SIZE] = {};
  xmloop_song* song = xmloop::OpenReferencedSong(reference, second, flags, reason, sizeof reason);
  if (song == nullptr) {
    Remember(reason);
    return 0;
  }
  return xmloop_play_song(song);
}

int xmloop_pause_playback(int paused) {
  xmloop::Player& player = xmloop::ProcessPlayer();
  if (!playing || player.device == nullptr) return 0;
  return player.device->Hold(paused != 0) ? 1 : 0;
}

uint64_t xmloop_playback_frames(void) {
  if (!playing) return 0;
  return xmloop::ProcessPlayer().playedBytes.load(std::memory_order_relaxed) / xmloop::kDeviceBytesPerFrame;
}

int xmloop_playback_ended(void) {
  if (!playing) return 0;
  return xmloop::PlaybackEnded(xmloop::ProcessPlayer()) ? 1 : 0;
}

int xmloop_set_playback_volume(int32_t millibel) {
  if (!playing) return 0;
  return xmloop::SetPlaybackVolume(xmloop::ProcessPlayer(), millibel);
}

int xmloop_stop_playback(void) {
  playing = false;
  return xmloop::StopPlayback(xmloop::ProcessPlayer());
}

const char* xmloop_playback_error(void) { return lastReason; }

int xmloop_playback_position(int* order, int* row) {
  if (!playing) return 0;
  const xmloop::HeardPosition heard = xmloop::CurrentHeardPosition(xmloop::ProcessPlayer());
  if (order != nullptr) *order = heard.order;
  if (row != nullptr) *row = heard.row;
  return 1;
}

}  // extern "C"

// The process-wide player half of the public interface.
#include <atomic>
#include <cstdio>

#include "platform/DefaultDevice.h"
#include "player/Player.h"
#include "xmloop/xmloop.h"

namespace {

char lastReason[XMLOOP_REASON_SIZE];
// Read by any thread that asks for the position; the player's own fields
// belong to the thread that starts and stops it.
std::atomic<bool> playing{false};

void Remember(const xmloop::Player& player) {
  using xmloop::StartFailure;
  const char* reason = "";
  switch (player.lastFailure) {
    case StartFailure::None:
      break;
    case StartFailure::NoReference:
      reason = "no song was named";
      break;
    case StartFailure::Device:
      reason = player.device->LastError();
      if (reason == nullptr || reason[0] == '\0') reason = "no audio output device";
      break;
    case StartFailure::Load:
      reason = player.lastError.reason[0] != '\0' ? player.lastError.reason : "not an XM module";
      break;
    case StartFailure::Thread:
      reason = "the player's thread could not be started";
      break;
  }
  std::snprintf(lastReason, sizeof lastReason, "%s", reason);
}

}  // namespace

extern "C" {

int32_t xmloop_start_playback(const void* reference, uintptr_t second, uint32_t flags) {
  xmloop::Player& player = xmloop::ProcessPlayer();
  if (player.device == nullptr) player.device = &xmloop::DefaultOutputDevice();
  playing = false;
  const int32_t result = xmloop::StartPlayback(reference, second, flags);
  Remember(player);
  playing = result != 0;
  return result;
}

int32_t xmloop_stop_playback(void) {
  playing = false;
  return xmloop::StopPlayback();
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

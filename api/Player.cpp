// The process-wide player half of the public interface.
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "mixer/Mixer.h"
#include "platform/DefaultDevice.h"
#include "player/Player.h"
#include "player/Render.h"
#include "xmloop/xmloop.h"

namespace {

char lastReason[XMLOOP_REASON_SIZE];
// Read by any thread that asks for the position; the player's own fields
// belong to the thread that starts and stops it.
std::atomic<bool> playing{false};

// The player says why in its own words for every kind of failure.
void Remember(const xmloop::Player& player) {
  const bool failed = player.lastFailure != xmloop::StartFailure::None;
  std::snprintf(lastReason, sizeof lastReason, "%s", failed ? player.lastError.reason : "");
}

// How the next start prepares its song (see xmloop_start_playback_at).
struct StartPlan {
  int32_t order;
  uint32_t mutedChannels;
};

// Runs on the caller's thread before the ring is rendered. The ticks before
// the order are mixed with every voice unheard, as the song interface's start
// at an order does, so that the voices stand where playing would have left
// them; the order's first tick is left unmixed for the ring.
bool PrepareStart(xmloop::Engine& engine, void* context, xmloop::LoadError* error) {
  const StartPlan& plan = *static_cast<const StartPlan*>(context);
  const uint64_t heard = xmloop::HeardVoices(plan.mutedChannels);
  engine.voiceMask = heard;
  if (plan.order == 0) return true;
  xmloop::Module& module = *engine.module;
  if (plan.order < 0 || plan.order >= module.songLength) {
    std::snprintf(error->reason, sizeof error->reason, "order %d is beyond the song's %d orders", plan.order,
                  module.songLength);
    return false;
  }
  std::unique_ptr<float[]> area(new (std::nothrow) float[xmloop::kBlockFrames * 2]);
  if (area == nullptr) {
    std::snprintf(error->reason, sizeof error->reason, "not enough memory to start the song");
    return false;
  }
  engine.voiceMask = 0;
  xmloop::SongPosition& position = module.position;
  for (;;) {
    if (position.framesLeft == 0) {
      position.framesLeft = xmloop::AdvanceTick(engine);
      if (engine.passesCompleted > 0 || engine.elapsedFrames >= xmloop::kPassSearchFrames) {
        std::snprintf(error->reason, sizeof error->reason, "the song's first pass never reaches order %d", plan.order);
        return false;
      }
      if (position.order == plan.order) break;
    }
    const uint32_t piece = position.framesLeft < static_cast<uint32_t>(xmloop::kBlockFrames)
                               ? position.framesLeft
                               : static_cast<uint32_t>(xmloop::kBlockFrames);
    xmloop::FastMix{}(engine.voices, area.get(), piece, 0);
    position.framesLeft -= piece;
  }
  engine.voiceMask = heard;
  return true;
}

StartPlan startPlan;

}  // namespace

extern "C" {

int xmloop_start_playback(const void* reference, uintptr_t second, uint32_t flags) {
  xmloop::Player& player = xmloop::ProcessPlayer();
  if (player.device == nullptr) player.device = &xmloop::DefaultOutputDevice();
  playing = false;
  const int32_t result = xmloop::StartPlayback(reference, second, flags);
  Remember(player);
  playing = result != 0;
  return result;
}

int xmloop_start_playback_at(const void* reference, uintptr_t second, uint32_t flags, int32_t order,
                                 uint32_t muted_channels) {
  xmloop::Player& player = xmloop::ProcessPlayer();
  startPlan = StartPlan{order, muted_channels};
  player.prepare = PrepareStart;
  player.prepareContext = &startPlan;
  const int32_t result = xmloop_start_playback(reference, second, flags);
  player.prepare = nullptr;
  player.prepareContext = nullptr;
  return result;
}

int xmloop_pause_playback(int paused) {
  xmloop::Player& player = xmloop::ProcessPlayer();
  if (!playing || player.device == nullptr) return 0;
  return player.device->Hold(paused != 0) ? 1 : 0;
}

uint64_t xmloop_playback_frames(void) {
  if (!playing) return 0;
  return xmloop::ProcessPlayer().playedBytes.load(std::memory_order_relaxed) / 4;
}

int xmloop_stop_playback(void) {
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

// The channel table at the start of a song.
#include "replay/Engine.h"
#include "replay/Patterns.h"

namespace xmloop {

void ResetChannels(Engine& engine) {
  for (Channel& channel : engine.channels) channel = Channel{};
  // Channels at or above channelCount keep a null voice and are never processed.
  const int32_t bound = engine.module == nullptr ? 0 : ProcessedChannels(*engine.module);
  for (int32_t c = 0; c < bound; ++c) engine.channels[c].voice = &engine.voices[c];
  // A MOD's channels pan hard left, right, right, left, as the Amiga plays
  // them; its samples have no panning.
  if (engine.module != nullptr && IsProTracker(*engine.module)) {
    for (int32_t c = 0; c < bound; ++c) engine.channels[c].panning = (c % 4 == 0 || c % 4 == 3) ? 0 : 255;
  }

  // The default rate, also for voices that are not reset.
  SetVoicesRate(engine.voices, kDefaultOutputRate);
  engine.outputRate = kDefaultOutputRate;
  engine.rateStart = 0;

  // A new song has played no rows yet.
  engine.elapsedTime = 0;
  engine.passesCompleted = 0;
  engine.passEndTime = 0;
  engine.visitedRows.fill(0);
  engine.loopJumpPending = 0;
}

}  // namespace xmloop

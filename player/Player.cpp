// PLACEHOLDER: replaced by StartPlayback, StopPlayback and the refill thread.
#include "player/Player.h"

namespace xmloop {
Player& ProcessPlayer() {
  static Player player{};
  return player;
}
int32_t StartPlayback(Player&, const void*, uintptr_t, uint32_t) { return 0; }
int32_t StopPlayback(Player&) { return 0; }
int32_t StartPlayback(const void* reference, uintptr_t second, uint32_t flags) {
  return StartPlayback(ProcessPlayer(), reference, second, flags);
}
int32_t StopPlayback() { return StopPlayback(ProcessPlayer()); }
}  // namespace xmloop

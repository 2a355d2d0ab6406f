// PLACEHOLDER: replaced by the sequencer and channel processing.
#include "replay/Engine.h"

namespace xmloop {
void ResetChannels(Engine& engine) {
  for (Channel& c : engine.channels) c = Channel{};
}
void SetTempo(Module& module, uint32_t tempo) { module.position.framesPerTick = tempo ? 110250 / tempo : 882; }
void ResetPosition(Module& module) {
  module.position.framesLeft = 0;
  module.position.globalVolume = 64;
  module.position.speed = module.defaultSpeed;
  module.position.nextRow = -1;
  module.position.nextOrder = -1;
  SetTempo(module, static_cast<uint32_t>(module.defaultBpm));
}
void AdvanceTick(Engine&) {}
}  // namespace xmloop
namespace xmloop {
uint64_t MeasureSongFrames(Module&, uint64_t maxFrames) { return maxFrames; }
}  // namespace xmloop

/*
 * Hands the caller's sample rate and interpolation to the engine before a block is mixed; the
 * output stage is left for later.
 */
#include "song/RenderSettings.h"

#include "xmloop/xmloop.h"

namespace xmloop {

void ApplyRenderSettings(const RenderSettings& settings, Engine& engine) {
  SetOutputRate(engine, static_cast<uint32_t>(settings.sampleRate));
  // The public numbers are the mixer's own (XMLOOP_INTERPOLATION_NONE is
  // Interpolation::None, and so on).
  engine.interpolation = static_cast<Interpolation>(settings.interpolation);
}

// The cast above checks nothing, so a kind renumbered on one side only stops the build here
// instead of choosing another interpolation.
static_assert(static_cast<int>(Interpolation::None) == XMLOOP_INTERPOLATION_NONE &&
                  static_cast<int>(Interpolation::Linear) == XMLOOP_INTERPOLATION_LINEAR &&
                  static_cast<int>(Interpolation::Cubic) == XMLOOP_INTERPOLATION_CUBIC &&
                  static_cast<int>(Interpolation::Sinc) == XMLOOP_INTERPOLATION_SINC,
              "the public interpolation numbers are the mixer's kinds");

}  // namespace xmloop

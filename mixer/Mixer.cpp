// PLACEHOLDER: replaced by the mixer.
#include "mixer/Mixer.h"

namespace xmloop {
void MixVoices(VoiceTable&, float*, uint32_t, uint64_t) {}
}  // namespace xmloop

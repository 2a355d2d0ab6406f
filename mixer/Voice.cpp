// PLACEHOLDER: replaced by the voice update.
#include "mixer/Voice.h"

namespace xmloop {
void ResetVoices(VoiceTable& voices) {
  for (int i = 0; i < kVoiceCount; ++i) {
    voices[i] = Voice{};
    voices[i].index = i;
    voices[i].step = 1;
  }
}
void UpdateVoice(Channel&, const Sample&, const Module&, VoiceTable&) {}
}  // namespace xmloop

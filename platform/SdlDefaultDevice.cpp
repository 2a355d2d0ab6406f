#include "platform/DefaultDevice.h"
#include "platform/SdlAudio.h"

namespace xmloop {

OutputDevice& DefaultOutputDevice() {
  // A library must not fill its host's terminal with the audio libraries'
  // diagnostics: the reason comes back through LastError.
  static SdlAudioDevice device(/*quietOpen=*/true);
  return device;
}

}  // namespace xmloop

/*
 * Makes the SDL audio device the player's output device, or null when memory runs out.
 */
#include <new>

#include "platform/DefaultDevice.h"
#include "platform/SdlAudio.h"

namespace xmloop {

OutputDevice* NewOutputDevice(const char* name) { return new (std::nothrow) SdlAudioDevice(name); }

}  // namespace xmloop

// The output devices a program gets by name: the system's default audio
// output, or one of its devices, through this platform's layer.
#pragma once

#include <cstddef>

#include "player/OutputDevice.h"

namespace xmloop {

// The longest device name a program may give, in bytes.
constexpr size_t kLongestDeviceName = 255;

// A new device for the output named `name` (null or "": the system's
// default), released with delete; null when memory runs short. The name is
// looked for when the device opens, and copied: it need not outlive this.
OutputDevice* NewOutputDevice(const char* name);

}  // namespace xmloop

// The output device a program gets when it names none: the system's default
// audio output through this platform's layer.
#pragma once

#include "player/OutputDevice.h"

namespace xmloop {

// One device for the process, made on first use; never null.
OutputDevice& DefaultOutputDevice();

}  // namespace xmloop

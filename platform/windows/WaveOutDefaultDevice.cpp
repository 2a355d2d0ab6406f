/*
 * Builds a still unopened wave-out device, or gives null when memory runs out.
 */
#include <new>

#include "platform/DefaultDevice.h"
#include "platform/windows/WaveOutDevice.h"

namespace xmloop {

OutputDevice* NewOutputDevice(const char* name) {
  WaveOutDevice* const device = new (std::nothrow) WaveOutDevice(name);
  // The constructor's own allocation can fail without a sign.
  if (device != nullptr && !device->Made()) {
    delete device;
    return nullptr;
  }
  return device;
}

}  // namespace xmloop

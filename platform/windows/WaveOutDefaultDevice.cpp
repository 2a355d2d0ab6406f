#include "platform/DefaultDevice.h"
#include "platform/windows/WaveOutDevice.h"

namespace xmloop {

OutputDevice& DefaultOutputDevice() {
  // Never destroyed: a program may end while the song plays, and closing the
  // device from a static destructor would pull it from under the refill
  // thread.
  static WaveOutDevice* const device = new WaveOutDevice();
  return *device;
}

}  // namespace xmloop

// The output device on Windows wave-out: the default device (the wave
// mapper) or the device of a product name, one looping header that plays the ring without end, the play
// position in bytes. The system's headers stay in the .cpp: their macros
// would clash with the engine's names.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/DefaultDevice.h"
#include "player/OutputDevice.h"

namespace xmloop {

class WaveOutDevice : public OutputDevice {
 public:
  // name: the product name of the device to open; null or "": the wave
  // mapper, the system's default.
  explicit WaveOutDevice(const char* name = nullptr);
  // False when the device's own state could not be allocated: it never
  // opens.
  bool Made() const { return native_ != nullptr; }
  ~WaveOutDevice() override;
  WaveOutDevice(const WaveOutDevice&) = delete;
  WaveOutDevice& operator=(const WaveOutDevice&) = delete;

  bool Open(uint32_t framesPerSecond) override;
  bool StartLooping(const uint8_t* ring, uint32_t bytes) override;
  uint32_t BytesPlayed() override;
  bool SetVolume(uint32_t volume) override;
  void Stop() override;
  void Close() override;
  const char* LastError() const override { return lastError_; }

 private:
  struct Native;  // the device handle and the header of the ring
  const std::unique_ptr<Native> native_;
  char name_[kLongestDeviceName + 1] = {};
  bool nameTooLong_ = false;
  char lastError_[256] = {};  // the system's texts are shorter (MAXERRORLENGTH)
};

}  // namespace xmloop

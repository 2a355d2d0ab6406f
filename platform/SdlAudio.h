// The output device on SDL2 audio: whatever sound server the machine has,
// or SDL's dummy (real time, no sound) and disk (writes what it received to
// SDL_DISKAUDIOFILE) drivers chosen by SDL_AUDIODRIVER.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

#include "platform/DefaultDevice.h"
#include "player/OutputDevice.h"

namespace xmloop {

class SdlAudioDevice : public OutputDevice {
 public:
  // name: SDL's name of the output device to open; null or "": the default.
  // A name longer than kLongestDeviceName bytes names no device.
  explicit SdlAudioDevice(const char* name = nullptr);
  ~SdlAudioDevice() override;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  bool Open(uint32_t framesPerSecond) override;
  bool StartLooping(const uint8_t* ring, uint32_t bytes) override;
  uint32_t BytesPlayed() override;
  bool Hold(bool held) override;
  bool SetVolume(uint32_t volume) override;
  void Stop() override;
  void Close() override;
  const char* LastError() const override { return lastError_; }

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int length);
  void Fill(Uint8* stream, int length);

  bool OpenDevice(uint32_t framesPerSecond);
  static void SDLCALL ForwardLog(void* self, int category, SDL_LogPriority priority, const char* message);

  char name_[kLongestDeviceName + 1] = {};
  bool nameTooLong_ = false;
  SDL_AudioDeviceID device_ = 0;
  bool subsystemUp_ = false;
  // Set under the device lock while the callback cannot run; read by it.
  const uint8_t* buffer_ = nullptr;
  uint32_t bufferLength_ = 0;
  uint32_t offset_ = 0;  // the callback's place in the buffer
  // Bytes handed to SDL since StartLooping, modulo 2^32.
  std::atomic<uint32_t> position_{0};
  // Set by the player's thread, read by the callback as it copies.
  std::atomic<uint32_t> volume_{kFullVolume};
  char lastError_[256] = {};  // the player's reason holds no more of it
};

}  // namespace xmloop

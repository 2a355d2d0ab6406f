// The output device as the player sees it: the wave-out operations, with the
// semantics the player relies on. The device plays one looping buffer without
// end and reports the bytes it has played, counting on across repetitions
// (a 32-bit count that wraps). Implementations live in platform/ and tests.
#pragma once

#include <cstdint>

namespace xmloop {

struct WaveFormat {
  uint16_t formatTag;       // 1: PCM
  uint16_t channels;        // 2
  uint32_t samplesPerSec;   // 44,100
  uint32_t avgBytesPerSec;  // 176,400
  uint16_t blockAlign;      // 4
  uint16_t bitsPerSample;   // 16
};

constexpr WaveFormat kOutputFormat{1, 2, 44100, 176400, 4, 16};

constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_BEGINLOOP = 0x04;
constexpr uint32_t WHDR_ENDLOOP = 0x08;

struct WaveHeader {
  uint8_t* data;
  uint32_t bufferLength;  // bytes
  uint32_t flags;
  uint32_t loops;  // all bits set: loop without end
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Opens the default device with the format; false when it cannot.
  virtual bool Open(const WaveFormat& format) = 0;
  virtual bool PrepareHeader(WaveHeader& header) = 0;
  virtual bool UnprepareHeader(WaveHeader& header) = 0;
  // Starts playing the header's buffer from its first byte, looping.
  virtual bool Write(WaveHeader& header) = 0;
  // Bytes played since Write, modulo 2^32.
  virtual uint32_t GetPosition() = 0;
  // Stops playing; the position returns to 0.
  virtual void Reset() = 0;
  virtual void Close() = 0;
  // Holds (true) or resumes (false) playing where it is; the position does
  // not move while held. False when the device cannot.
  virtual bool Pause(bool paused) {
    (void)paused;
    return false;
  }
  // Why the last Open failed, for a tool's message; empty when unknown.
  virtual const char* LastError() const { return ""; }
};

}  // namespace xmloop

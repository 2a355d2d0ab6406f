// The output device as the player sees it: it plays 16-bit stereo frames,
// left then right, looping over one ring of them without end, and counts the
// bytes it has played. Each system's device (platform/, tests) says this in
// its own system's words.
#pragma once

#include <cstdint>

namespace xmloop {

constexpr uint32_t kDeviceBytesPerFrame = 4;  // 16-bit left and right

// A device's volume: the factor its samples are played at, in 1/65,536
// (player/Volume.h works it out and scales samples by it).
constexpr uint32_t kFullVolume = 65536;  // the frames as they are

// How much a message of the log matters.
enum class LogLevel : int32_t {
  Error = 1,   // a call failed: the words of its reason
  Detail = 2,  // what the sound system said on the way
};

// Where a device's messages go: the function a program gave, or nowhere.
struct LogSink {
  void (*write)(void* user, int level, const char* message);
  void* user;
  void Write(LogLevel level, const char* message) const {
    if (write != nullptr) write(user, static_cast<int>(level), message);
  }
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Opens the default device for 16-bit stereo at the rate, in frames per
  // second; false when it cannot (LastError says why).
  virtual bool Open(uint32_t framesPerSecond) = 0;
  // Starts playing the ring from its first byte, over and over without end,
  // until Stop. The ring stays the caller's: it is read while it plays and
  // must outlive Stop.
  virtual bool StartLooping(const uint8_t* ring, uint32_t bytes) = 0;
  // Bytes played since StartLooping, counting on across the ring's
  // repetitions, modulo 2^32.
  virtual uint32_t BytesPlayed() = 0;
  // Holds (true) or resumes (false) playing where it is; the count of bytes
  // played does not move while held. False when the device cannot.
  virtual bool Hold(bool held) {
    (void)held;
    return false;
  }
  // Plays from now on at the volume (kFullVolume: as the ring holds them),
  // without touching the ring. Open sets it back to kFullVolume. False when
  // the device cannot (or is not open).
  virtual bool SetVolume(uint32_t volume) {
    (void)volume;
    return false;
  }
  // Stops playing and lets go of the ring; the count of bytes played starts
  // again from 0. Nothing happens when nothing plays.
  virtual void Stop() = 0;
  // Closes the device (stopping it first if it plays).
  virtual void Close() = 0;
  // Why the last Open or StartLooping failed, for a tool's message; empty
  // when unknown.
  virtual const char* LastError() const { return ""; }
  // What the device and its sound system have to say from now on goes to
  // log (nowhere until it is given).
  void SetLog(LogSink log) { log_ = log; }

 protected:
  LogSink log_{};
};

}  // namespace xmloop

// An output device for tests: it plays nothing, logs the operations it is
// asked for, and reports the byte position a test sets by hand, so that the
// refill thread's behaviour is tested without timing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "player/OutputDevice.h"
#include "player/Player.h"

namespace xmloop::engine::test {

class TestDevice final : public OutputDevice {
 public:
  // watched: the player whose threadRunning count is noted at each Stop.
  explicit TestDevice(const Player* watched = nullptr) : watched_(watched) {}

  bool failOpen = false;

  bool Open(uint32_t framesPerSecond) override;
  bool StartLooping(const uint8_t* ring, uint32_t bytes) override;
  uint32_t BytesPlayed() override;
  bool SetVolume(uint32_t volume) override;
  void Stop() override;
  void Close() override;
  const char* LastError() const override { return failOpen ? "test device refuses to open" : ""; }

  // Sets the count the next BytesPlayed reports.
  void SetPosition(uint32_t bytes);
  // Waits until the refill thread has read the position set last and come
  // back for the next one, that is until it has caught up with it and is
  // waiting again. False after 60 s (a stuck thread).
  bool WaitUntilCaughtUp();
  // Waits until the refill thread has read the position set last. False
  // after 60 s.
  bool WaitUntilSeen();
  // Waits until the position has been read at least once since Open.
  bool WaitForFirstRead();

  std::vector<std::string> Log() const;
  void ClearLog();
  uint32_t OpenedRate() const;
  // The ring the device was last given, and its length in bytes.
  const uint8_t* LoopedRing() const;
  uint32_t LoopedBytes() const;
  // The volume set last (kFullVolume since Open).
  uint32_t Volume() const;
  // What the device plays of the ring from a byte on, looping over it, as a
  // device that scales the samples itself plays them at its volume. The
  // blocks read must be ones the refill thread has left alone.
  std::vector<int16_t> Output(uint32_t fromByte, uint32_t bytes) const;
  // threadRunning of the watched player at each Stop, in order.
  std::vector<int32_t> RunningAtStop() const;

 private:
  bool WaitForReads(uint64_t reads);

  const Player* watched_;
  mutable std::mutex mutex_;
  std::condition_variable readsChanged_;
  std::vector<std::string> log_;
  std::vector<int32_t> runningAtStop_;
  uint32_t rate_ = 0;
  const uint8_t* ring_ = nullptr;
  uint32_t ringBytes_ = 0;
  uint32_t position_ = 0;
  uint32_t volume_ = kFullVolume;
  uint64_t reads_ = 0;        // BytesPlayed calls since Open
  uint64_t readsAtSet_ = 0;   // reads_ when the position was last set
};

}  // namespace xmloop::engine::test

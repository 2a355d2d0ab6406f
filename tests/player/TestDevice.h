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

namespace xmloop::test {

class TestDevice final : public OutputDevice {
 public:
  // watched: the player whose threadRunning count is noted at each Reset.
  explicit TestDevice(const Player* watched = nullptr) : watched_(watched) {}

  bool failOpen = false;

  bool Open(const WaveFormat& format) override;
  bool PrepareHeader(WaveHeader& header) override;
  bool UnprepareHeader(WaveHeader& header) override;
  bool Write(WaveHeader& header) override;
  uint32_t GetPosition() override;
  void Reset() override;
  void Close() override;
  const char* LastError() const override { return failOpen ? "test device refuses to open" : ""; }

  // Sets the position the next GetPosition reports.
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
  WaveFormat OpenedFormat() const;
  // threadRunning of the watched player at each Reset, in order.
  std::vector<int32_t> RunningAtReset() const;

 private:
  bool WaitForReads(uint64_t reads);

  const Player* watched_;
  mutable std::mutex mutex_;
  std::condition_variable readsChanged_;
  std::vector<std::string> log_;
  std::vector<int32_t> runningAtReset_;
  WaveFormat format_{};
  uint32_t position_ = 0;
  uint64_t reads_ = 0;        // GetPosition calls since Open
  uint64_t readsAtSet_ = 0;   // reads_ when the position was last set
};

}  // namespace xmloop::test

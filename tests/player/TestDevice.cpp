/*
 * Keeps all state under one mutex, so a test can steer the device while another thread polls it.
 * BytesPlayed hands out the position set by hand, counts the read and wakes the waiters.
 * SetPosition notes the count at that moment, and the waits ask for one or two reads beyond it. A
 * test therefore sets a position first and waits afterwards.
 */
#include "tests/player/TestDevice.h"

#include <chrono>

#include "player/Volume.h"

namespace xmloop::engine::test {

bool TestDevice::Open(uint32_t framesPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("open");
  rate_ = framesPerSecond;
  // A refused open is still logged with its rate, but position, volume and read counts keep their
  // old values.
  if (failOpen) return false;
  position_ = 0;
  volume_ = kFullVolume;
  reads_ = 0;
  readsAtSet_ = 0;
  return true;
}

bool TestDevice::StartLooping(const uint8_t* ring, uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("loop");
  ring_ = ring;
  ringBytes_ = bytes;
  return true;
}

uint32_t TestDevice::BytesPlayed() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++reads_;
  readsChanged_.notify_all();
  return position_;
}

bool TestDevice::SetVolume(uint32_t volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  volume_ = volume;
  return true;
}

void TestDevice::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("stop");
  if (watched_ != nullptr) runningAtStop_.push_back(watched_->threadRunning.load());
  position_ = 0;
  ring_ = nullptr;
  ringBytes_ = 0;
}

void TestDevice::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("close");
}

void TestDevice::SetPosition(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  position_ = bytes;
  // Taken under the same lock as the position: if 7 reads came before, read 8 is the first to see
  // the new one.
  readsAtSet_ = reads_;
}

bool TestDevice::WaitForReads(uint64_t reads) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait releases the mutex, so BytesPlayed can get in; reads already counted satisfy it at
  // once.
  return readsChanged_.wait_for(lock, std::chrono::seconds(60), [&] { return reads_ >= reads; });
}

bool TestDevice::WaitUntilCaughtUp() {
  uint64_t target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first read after the set saw the new position; the one after it
    // comes once the thread has rendered up to it.
    target = readsAtSet_ + 2;
  }
  return WaitForReads(target);
}

bool TestDevice::WaitUntilSeen() {
  uint64_t target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = readsAtSet_ + 1;
  }
  // The lock must be gone by here, since WaitForReads takes the same non-recursive mutex.
  return WaitForReads(target);
}

bool TestDevice::WaitForFirstRead() { return WaitForReads(1); }

std::vector<std::string> TestDevice::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void TestDevice::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
  runningAtStop_.clear();
}

uint32_t TestDevice::OpenedRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rate_;
}

const uint8_t* TestDevice::LoopedRing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ring_;
}

uint32_t TestDevice::LoopedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ringBytes_;
}

uint32_t TestDevice::Volume() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return volume_;
}

std::vector<int16_t> TestDevice::Output(uint32_t fromByte, uint32_t bytes) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int16_t> samples(bytes / 2);
  if (ring_ == nullptr || ringBytes_ == 0) return samples;
  const int16_t* ring = reinterpret_cast<const int16_t*>(ring_);
  const uint32_t ringSamples = ringBytes_ / 2;
  for (size_t i = 0; i < samples.size(); ++i) {
    // Wraps by sample: in a ring of 8 bytes, reading from byte 6 gives samples 3, 0, 1.
    samples[i] = ScaleSample(ring[(fromByte / 2 + i) % ringSamples], volume_);
  }
  return samples;
}

std::vector<int32_t> TestDevice::RunningAtStop() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runningAtStop_;
}

}  // namespace xmloop::engine::test

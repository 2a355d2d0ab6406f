#include "tests/player/TestDevice.h"

#include <chrono>

namespace xmloop::test {

bool TestDevice::Open(const WaveFormat& format) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("open");
  format_ = format;
  if (failOpen) return false;
  position_ = 0;
  reads_ = 0;
  readsAtSet_ = 0;
  return true;
}

bool TestDevice::PrepareHeader(WaveHeader& header) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("prepare");
  header.flags |= WHDR_PREPARED;
  return true;
}

bool TestDevice::UnprepareHeader(WaveHeader& header) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("unprepare");
  header.flags &= ~WHDR_PREPARED;
  return true;
}

bool TestDevice::Write(WaveHeader&) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("write");
  return true;
}

uint32_t TestDevice::GetPosition() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++reads_;
  readsChanged_.notify_all();
  return position_;
}

void TestDevice::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("reset");
  if (watched_ != nullptr) runningAtReset_.push_back(watched_->threadRunning.load());
  position_ = 0;
}

void TestDevice::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("close");
}

void TestDevice::SetPosition(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  position_ = bytes;
  readsAtSet_ = reads_;
}

bool TestDevice::WaitForReads(uint64_t reads) {
  std::unique_lock<std::mutex> lock(mutex_);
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
  runningAtReset_.clear();
}

WaveFormat TestDevice::OpenedFormat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_;
}

std::vector<int32_t> TestDevice::RunningAtReset() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runningAtReset_;
}

}  // namespace xmloop::test

#include "platform/windows/WaveOutDevice.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <windows.h>
#include <mmsystem.h>

namespace xmloop {

struct WaveOutDevice::Native {
  HWAVEOUT device = nullptr;
  // The system keeps a pointer to the header it was given from prepare to
  // unprepare: it lives here, beside the device.
  WAVEHDR header{};
  uint32_t bytesPerSecond = 0;
  bool timerRaised = false;
  uint32_t lastPosition = 0;  // the last reading, answered when a reading fails
  // The system keeps a stream's volume (a program's in its mixer) beyond
  // the stream: ours is set relative to the one found at Open, which Close
  // puts back.
  DWORD openedVolume = 0xFFFFFFFFu;  // left in the low word, right in the high
  bool volumeChanged = false;
};

namespace {

template <size_t N>
void PutErrorText(MMRESULT result, char (&text)[N]) {
  static_assert(N >= MAXERRORLENGTH, "room for the system's longest text");
  text[0] = '\0';
  if (waveOutGetErrorTextA(result, text, N) != MMSYSERR_NOERROR || text[0] == '\0') {
    std::snprintf(text, N, "wave-out error %u", static_cast<unsigned>(result));
  }
}

// The id of the device of a product name; false when none has it.
bool DeviceNamed(const char* name, UINT* id) {
  const UINT count = waveOutGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEOUTCAPSA caps{};
    if (waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR && std::strcmp(caps.szPname, name) == 0) {
      *id = i;
      return true;
    }
  }
  return false;
}

}  // namespace

WaveOutDevice::WaveOutDevice(const char* name) : native_(new (std::nothrow) Native()) {
  if (name == nullptr) return;
  const size_t length = std::strlen(name);
  nameTooLong_ = length > kLongestDeviceName;
  if (!nameTooLong_) std::memcpy(name_, name, length + 1);
}

WaveOutDevice::~WaveOutDevice() { Close(); }

bool WaveOutDevice::Open(uint32_t framesPerSecond) {
  Close();
  lastError_[0] = '\0';
  if (native_ == nullptr) {
    std::snprintf(lastError_, sizeof lastError_, "not enough memory for the wave-out device");
    return false;
  }
  UINT id = WAVE_MAPPER;
  if (nameTooLong_ || (name_[0] != '\0' && !DeviceNamed(name_, &id))) {
    std::snprintf(lastError_, sizeof lastError_, "no wave-out device is named \"%.200s\"", name_);
    return false;
  }
  WAVEFORMATEX wanted{};
  wanted.wFormatTag = WAVE_FORMAT_PCM;
  wanted.nChannels = 2;
  wanted.nSamplesPerSec = framesPerSecond;
  wanted.nAvgBytesPerSec = framesPerSecond * kDeviceBytesPerFrame;
  wanted.nBlockAlign = kDeviceBytesPerFrame;
  wanted.wBitsPerSample = 16;
  wanted.cbSize = 0;
  const MMRESULT result = waveOutOpen(&native_->device, id, &wanted, 0, 0, CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) {
    native_->device = nullptr;
    PutErrorText(result, lastError_);
    return false;
  }
  native_->bytesPerSecond = wanted.nAvgBytesPerSec;
  DWORD volume = 0;
  native_->openedVolume = waveOutGetVolume(native_->device, &volume) == MMSYSERR_NOERROR ? volume : 0xFFFFFFFFu;
  native_->volumeChanged = false;
  // The refill thread looks at the position every 2 ms; without a 1 ms
  // timer period Windows rounds each of those sleeps up to about 15.6 ms.
  native_->timerRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
  return true;
}

bool WaveOutDevice::StartLooping(const uint8_t* ring, uint32_t bytes) {
  if (native_ == nullptr || native_->device == nullptr || ring == nullptr || bytes == 0) return false;
  WAVEHDR& header = native_->header;
  header = WAVEHDR{};
  header.lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(ring));
  header.dwBufferLength = bytes;
  // The buffer is the whole loop, repeated without end.
  header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header.dwLoops = 0xFFFFFFFFu;
  MMRESULT result = waveOutPrepareHeader(native_->device, &header, sizeof header);
  if (result == MMSYSERR_NOERROR) {
    native_->lastPosition = 0;  // the device counts from the start of this buffer
    result = waveOutWrite(native_->device, &header, sizeof header);
    if (result != MMSYSERR_NOERROR) waveOutUnprepareHeader(native_->device, &header, sizeof header);
  }
  if (result != MMSYSERR_NOERROR) {
    PutErrorText(result, lastError_);
    return false;
  }
  return true;
}

uint32_t WaveOutDevice::BytesPlayed() {
  if (native_ == nullptr || native_->device == nullptr) return 0;
  MMTIME time{};
  time.wType = TIME_BYTES;
  // A failed reading repeats the last one: a position falling back to 0
  // would look to the refill thread like almost a whole trip round the
  // 32-bit count, and it would overwrite blocks still to be heard.
  if (waveOutGetPosition(native_->device, &time, sizeof time) != MMSYSERR_NOERROR) return native_->lastPosition;
  // A driver may answer in another unit than asked for.
  switch (time.wType) {
    case TIME_BYTES:
      native_->lastPosition = time.u.cb;
      break;
    case TIME_SAMPLES:
      native_->lastPosition = time.u.sample * kDeviceBytesPerFrame;
      break;
    case TIME_MS:
      native_->lastPosition = static_cast<uint32_t>(uint64_t{time.u.ms} * native_->bytesPerSecond / 1000);
      break;
    default:
      break;
  }
  return native_->lastPosition;
}

// The ring is played as it is, without a copy to scale: the system scales
// the stream.
bool WaveOutDevice::SetVolume(uint32_t volume) {
  if (native_ == nullptr || native_->device == nullptr) return false;
  const auto scaled = [volume](DWORD level) {
    return static_cast<DWORD>((uint64_t{level & 0xFFFFu} * volume + 32768) >> 16);
  };
  const DWORD opened = native_->openedVolume;
  if (waveOutSetVolume(native_->device, scaled(opened) | scaled(opened >> 16) << 16) != MMSYSERR_NOERROR) return false;
  native_->volumeChanged = true;
  return true;
}

void WaveOutDevice::Stop() {
  if (native_ == nullptr || native_->device == nullptr) return;
  // The reset returns the buffer to us; only then may it be unprepared.
  waveOutReset(native_->device);
  if ((native_->header.dwFlags & WHDR_PREPARED) != 0) {
    waveOutUnprepareHeader(native_->device, &native_->header, sizeof native_->header);
  }
  native_->header = WAVEHDR{};
  native_->lastPosition = 0;
}

void WaveOutDevice::Close() {
  if (native_ == nullptr || native_->device == nullptr) return;
  Stop();
  if (native_->volumeChanged) waveOutSetVolume(native_->device, native_->openedVolume);
  native_->volumeChanged = false;
  waveOutClose(native_->device);
  native_->device = nullptr;
  if (native_->timerRaised) timeEndPeriod(1);
  native_->timerRaised = false;
}

}  // namespace xmloop

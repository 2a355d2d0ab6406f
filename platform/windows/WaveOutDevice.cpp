#include "platform/windows/WaveOutDevice.h"

#include <cstdio>

// After our headers: mmsystem.h defines the WHDR_ flags as macros of the
// same names and values as the device interface's constants.
#include <windows.h>
#include <mmsystem.h>

namespace xmloop {

struct WaveOutDevice::Native {
  HWAVEOUT device = nullptr;
  // The system keeps a pointer to the header it was given from prepare to
  // unprepare, so the device owns it; the player's header mirrors its flags.
  WAVEHDR header{};
  bool timerRaised = false;
  uint32_t lastPosition = 0;  // the last reading, answered when a reading fails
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

}  // namespace

WaveOutDevice::WaveOutDevice() : native_(std::make_unique<Native>()) {}

WaveOutDevice::~WaveOutDevice() { Close(); }

bool WaveOutDevice::Open(const WaveFormat& format) {
  Close();
  lastError_[0] = '\0';
  WAVEFORMATEX wanted{};
  wanted.wFormatTag = format.formatTag;
  wanted.nChannels = format.channels;
  wanted.nSamplesPerSec = format.samplesPerSec;
  wanted.nAvgBytesPerSec = format.avgBytesPerSec;
  wanted.nBlockAlign = format.blockAlign;
  wanted.wBitsPerSample = format.bitsPerSample;
  wanted.cbSize = 0;
  const MMRESULT result = waveOutOpen(&native_->device, WAVE_MAPPER, &wanted, 0, 0, CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) {
    native_->device = nullptr;
    PutErrorText(result, lastError_);
    return false;
  }
  // The refill thread looks at the position every 2 ms; without a 1 ms
  // timer period Windows rounds each of those sleeps up to about 15.6 ms.
  native_->timerRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
  return true;
}

bool WaveOutDevice::PrepareHeader(WaveHeader& header) {
  if (native_->device == nullptr) return false;
  WAVEHDR& system = native_->header;
  system = WAVEHDR{};
  system.lpData = reinterpret_cast<LPSTR>(header.data);
  system.dwBufferLength = header.bufferLength;
  system.dwFlags = header.flags;  // WHDR_BEGINLOOP | WHDR_ENDLOOP: the buffer is the whole loop
  system.dwLoops = header.loops;
  const MMRESULT result = waveOutPrepareHeader(native_->device, &system, sizeof system);
  header.flags = system.dwFlags;
  return result == MMSYSERR_NOERROR;
}

bool WaveOutDevice::UnprepareHeader(WaveHeader& header) {
  if (native_->device == nullptr) return false;
  WAVEHDR& system = native_->header;
  // Refused while the buffer still plays (WAVERR_STILLPLAYING); Close then
  // unprepares it after the reset.
  const MMRESULT result = waveOutUnprepareHeader(native_->device, &system, sizeof system);
  header.flags = system.dwFlags;
  return result == MMSYSERR_NOERROR;
}

bool WaveOutDevice::Write(WaveHeader& header) {
  if (native_->device == nullptr || header.data == nullptr || header.bufferLength == 0) return false;
  native_->lastPosition = 0;  // the device counts from the start of this buffer
  const MMRESULT result = waveOutWrite(native_->device, &native_->header, sizeof native_->header);
  header.flags = native_->header.dwFlags;
  return result == MMSYSERR_NOERROR;
}

uint32_t WaveOutDevice::GetPosition() {
  if (native_->device == nullptr) return 0;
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
      native_->lastPosition = time.u.sample * 4;
      break;
    case TIME_MS:
      native_->lastPosition = static_cast<uint32_t>(uint64_t{time.u.ms} * 176400 / 1000);
      break;
    default:
      break;
  }
  return native_->lastPosition;
}

void WaveOutDevice::Reset() {
  if (native_->device != nullptr) waveOutReset(native_->device);
  native_->lastPosition = 0;
}

void WaveOutDevice::Close() {
  if (native_->device == nullptr) return;
  waveOutReset(native_->device);
  // The player unprepares its header before the reset, while the buffer
  // still plays, which the system refuses; a header left prepared would keep
  // the device from closing.
  if ((native_->header.dwFlags & WHDR_PREPARED) != 0) {
    waveOutUnprepareHeader(native_->device, &native_->header, sizeof native_->header);
  }
  waveOutClose(native_->device);
  native_->device = nullptr;
  native_->header = WAVEHDR{};
  native_->lastPosition = 0;
  if (native_->timerRaised) timeEndPeriod(1);
  native_->timerRaised = false;
}

}  // namespace xmloop

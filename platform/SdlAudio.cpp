#include "platform/SdlAudio.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "player/Volume.h"

namespace xmloop {

namespace {

// SDL's messages while the device opens or closes go to the device's log,
// not to SDL's own output (standard error): the previous output is put back
// afterwards. SDL keeps one output for the whole process, so a message
// another thread logs in that moment comes to this log too.
class SdlLogRoute {
 public:
  SdlLogRoute(SDL_LogOutputFunction route, void* user) {
    SDL_LogGetOutputFunction(&previous_, &previousUser_);
    SDL_LogSetOutputFunction(route, user);
  }
  ~SdlLogRoute() { SDL_LogSetOutputFunction(previous_, previousUser_); }
  SdlLogRoute(const SdlLogRoute&) = delete;
  SdlLogRoute& operator=(const SdlLogRoute&) = delete;

 private:
  SDL_LogOutputFunction previous_ = nullptr;
  void* previousUser_ = nullptr;
};

// ALSA, when SDL plays through it, writes its own errors to standard error
// (screens of them on a machine without a sound card, as SDL tries one
// device after another) unless a handler is set. ALSA offers one for the
// calling thread alone, which SDL's opening runs on: for that moment this
// thread's ALSA errors go to the device's log. The library is the one SDL
// loaded; when SDL has not loaded it, there is nothing to route.
using AlsaLocalHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                                  va_list arguments);
using AlsaSetLocalHandler = AlsaLocalHandler (*)(AlsaLocalHandler handler);

thread_local const LogSink* alsaLog = nullptr;

void ForwardAlsaError(const char*, int, const char*, int, const char* format, va_list arguments) {
  char text[400];
  std::vsnprintf(text, sizeof text, format, arguments);
  char line[512];
  std::snprintf(line, sizeof line, "ALSA: %s", text);
  if (alsaLog != nullptr) alsaLog->Write(LogLevel::Detail, line);
}

class AlsaErrorRoute {
 public:
  explicit AlsaErrorRoute(const LogSink* log) : library_(dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
    if (library_ == nullptr) return;
    setLocal_ = reinterpret_cast<AlsaSetLocalHandler>(dlsym(library_, "snd_lib_error_set_local"));
    if (setLocal_ == nullptr) return;
    previousLog_ = alsaLog;
    alsaLog = log;
    previous_ = setLocal_(ForwardAlsaError);
  }
  ~AlsaErrorRoute() {
    if (setLocal_ != nullptr) {
      setLocal_(previous_);
      alsaLog = previousLog_;
    }
    if (library_ != nullptr) dlclose(library_);
  }
  AlsaErrorRoute(const AlsaErrorRoute&) = delete;
  AlsaErrorRoute& operator=(const AlsaErrorRoute&) = delete;

 private:
  void* const library_;
  AlsaSetLocalHandler setLocal_ = nullptr;
  AlsaLocalHandler previous_ = nullptr;
  const LogSink* previousLog_ = nullptr;
};

// Bringing SDL's audio up brings its events up too, and with them SDL's own
// handlers of SIGINT and SIGTERM, which would take those signals from the
// program. The hint that stops that is set only when nobody has set it (the
// program itself, or the environment), and only while the subsystem comes
// up, where SDL reads it: afterwards it is unset again, so that the
// program's own use of SDL meets SDL's defaults.
bool InitAudioWithoutSignalHandlers() {
  const bool ours = SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS) == nullptr;
  if (ours) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (ours) SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
  return up;
}

}  // namespace

SdlAudioDevice::SdlAudioDevice(const char* name) {
  if (name == nullptr) return;
  const size_t length = std::strlen(name);
  nameTooLong_ = length > kLongestDeviceName;
  if (!nameTooLong_) std::memcpy(name_, name, length + 1);
}

SdlAudioDevice::~SdlAudioDevice() { Close(); }

void SDLCALL SdlAudioDevice::ForwardLog(void* self, int, SDL_LogPriority, const char* message) {
  char line[512];
  std::snprintf(line, sizeof line, "SDL: %s", message);
  static_cast<SdlAudioDevice*>(self)->log_.Write(LogLevel::Detail, line);
}

bool SdlAudioDevice::Open(uint32_t framesPerSecond) {
  const SdlLogRoute route(&SdlAudioDevice::ForwardLog, this);
  return OpenDevice(framesPerSecond);
}

bool SdlAudioDevice::OpenDevice(uint32_t framesPerSecond) {
  Close();
  lastError_[0] = '\0';
  if (nameTooLong_) {
    std::snprintf(lastError_, sizeof lastError_, "no audio device has a name that long");
    return false;
  }
  // Each open brings the audio subsystem up and each close takes it down,
  // so a new open picks up the driver named by SDL_AUDIODRIVER at that time.
  if (!InitAudioWithoutSignalHandlers()) {
    std::snprintf(lastError_, sizeof lastError_, "%s", SDL_GetError());
    return false;
  }
  subsystemUp_ = true;

  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(framesPerSecond);
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = 512;  // about 12 ms: well under a block's 20 ms of slack
  wanted.callback = &SdlAudioDevice::Callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // No allowed changes: SDL converts to whatever the hardware takes, so the
  // callback always sees the ring's own format.
  {
    const AlsaErrorRoute alsa(&log_);
    device_ = SDL_OpenAudioDevice(name_[0] != '\0' ? name_ : nullptr, 0, &wanted, &obtained, 0);
  }
  if (device_ == 0) {
    std::snprintf(lastError_, sizeof lastError_, "%s", SDL_GetError());
    if (lastError_[0] == '\0') std::snprintf(lastError_, sizeof lastError_, "no device");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
    return false;
  }
  position_.store(0, std::memory_order_relaxed);
  volume_.store(kFullVolume, std::memory_order_relaxed);
  return true;
}

bool SdlAudioDevice::StartLooping(const uint8_t* ring, uint32_t bytes) {
  if (device_ == 0 || ring == nullptr || bytes == 0) return false;
  SDL_LockAudioDevice(device_);
  buffer_ = ring;
  bufferLength_ = bytes;
  offset_ = 0;
  position_.store(0, std::memory_order_relaxed);
  SDL_UnlockAudioDevice(device_);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

uint32_t SdlAudioDevice::BytesPlayed() {
  // A read-modify-write rather than a load: its release half orders the
  // caller's writes to the blocks it has rendered before the callback's next
  // update (an acquire) and so before the callback reads those blocks again;
  // its acquire half orders the callback's reads of the blocks it has left
  // before the caller overwrites them.
  return position_.fetch_add(0, std::memory_order_acq_rel);
}

bool SdlAudioDevice::Hold(bool held) {
  if (device_ == 0) return false;
  SDL_PauseAudioDevice(device_, held ? 1 : 0);
  return true;
}

bool SdlAudioDevice::SetVolume(uint32_t volume) {
  if (device_ == 0) return false;
  volume_.store(volume, std::memory_order_relaxed);
  return true;
}

void SdlAudioDevice::Stop() {
  if (device_ == 0) return;
  SDL_PauseAudioDevice(device_, 1);
  SDL_LockAudioDevice(device_);  // waits for a callback that is running
  buffer_ = nullptr;
  bufferLength_ = 0;
  offset_ = 0;
  position_.store(0, std::memory_order_relaxed);
  SDL_UnlockAudioDevice(device_);
}

void SdlAudioDevice::Close() {
  if (device_ == 0 && !subsystemUp_) return;
  const SdlLogRoute route(&SdlAudioDevice::ForwardLog, this);
  const AlsaErrorRoute alsa(&log_);
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  buffer_ = nullptr;
  bufferLength_ = 0;
  if (subsystemUp_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
  }
}

void SDLCALL SdlAudioDevice::Callback(void* self, Uint8* stream, int length) {
  static_cast<SdlAudioDevice*>(self)->Fill(stream, length);
}

// Copies from the ring at the play position, looping over it without end,
// at the volume (whole frames: SDL asks for whole frames, and the ring holds
// whole frames). It takes no lock the refill thread could hold: the thread
// writes only the blocks this has already left.
void SdlAudioDevice::Fill(Uint8* stream, int length) {
  if (buffer_ == nullptr || length <= 0) {
    std::memset(stream, 0, static_cast<size_t>(std::max(length, 0)));
    return;
  }
  const uint32_t volume = volume_.load(std::memory_order_relaxed);
  uint32_t left = static_cast<uint32_t>(length);
  uint32_t offset = offset_;
  while (left > 0) {
    const uint32_t piece = std::min(left, bufferLength_ - offset);
    if (volume == kFullVolume) {
      std::memcpy(stream, buffer_ + offset, piece);
    } else {
      // Both are blocks of 16-bit samples: the ring is, and SDL's buffer is
      // allocated for the format it was opened with.
      ScaleSamples(reinterpret_cast<const int16_t*>(buffer_ + offset), reinterpret_cast<int16_t*>(stream), piece / 2,
                   volume);
    }
    stream += piece;
    left -= piece;
    offset += piece;
    if (offset == bufferLength_) offset = 0;
  }
  offset_ = offset;
  position_.fetch_add(static_cast<uint32_t>(length), std::memory_order_acq_rel);
}

}  // namespace xmloop

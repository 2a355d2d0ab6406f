// xmloop-cli render: a song through the offline renderer, exactly the frames
// the player would send to the device, into a WAV or FLAC file or as raw
// 16-bit stereo on standard output.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/ChannelList.h"
#include "cli/Commands.h"
#include "module/Module.h"
#include "player/OfflineRenderer.h"
#include "player/Render.h"

namespace xmloop::cli {

namespace {

constexpr uint64_t kRate = 44100;
// A song whose pass never ends (or whose end is not found) is cut after
// this much audio since the last pass ended.
constexpr uint64_t kPassLimitFrames = 2 * 60 * 60 * kRate;
// Beyond this, --seconds is refused (a little over 290 days).
constexpr double kLongestSeconds = 25e6;
// A WAV file's sizes are 32-bit: 4 bytes per frame after a 44-byte header.
constexpr uint64_t kLongestWavFrames = (0xFFFFFFFFull - 44) / 4;

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) { interrupted = 1; }

class InterruptSignals {
 public:
  InterruptSignals() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInterrupt_);
    sigaction(SIGTERM, &action, &oldTerminate_);
  }
  ~InterruptSignals() {
    sigaction(SIGINT, &oldInterrupt_, nullptr);
    sigaction(SIGTERM, &oldTerminate_, nullptr);
  }
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

 private:
  struct sigaction oldInterrupt_ {};
  struct sigaction oldTerminate_ {};
};

enum class OutputKind { Raw, Wav, Flac, Unknown };

OutputKind KindOf(const std::string& output) {
  if (output == "-") return OutputKind::Raw;
  std::string extension = std::filesystem::path(output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".wav") return OutputKind::Wav;
  if (extension == ".flac") return OutputKind::Flac;
  return OutputKind::Unknown;
}

std::string Clock(uint64_t frames) {
  const uint64_t seconds = frames / kRate;
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / 60, seconds % 60);
  return text;
}

// "[#########.........]  47%  1:02 / 2:11" on a terminal's standard error,
// redrawn a few times a second. The total may be an estimate.
class ProgressBar {
 public:
  ProgressBar() : shown_(isatty(STDERR_FILENO) != 0) {}
  bool shown() const { return shown_; }
  void SetTotal(uint64_t frames) { total_ = frames; }

  void Update(uint64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Draw(done, false);
  }
  void Finish(uint64_t done) {
    if (!shown_ || !drawn_) return;
    Draw(done, true);
    std::fputc('\n', stderr);
  }
  void Clear() {
    if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
  }

 private:
  void Draw(uint64_t done, bool finished) {
    drawn_ = true;
    constexpr int kWidth = 30;
    const uint64_t total = finished ? done : std::max(total_, done);
    // An estimated total can be passed before the end: hold at 99 %.
    int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (!finished) percent = std::min(percent, 99);
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%%  %s / %s", bar.c_str(), percent, Clock(done).c_str(),
                 total_ != 0 || finished ? Clock(total).c_str() : "?");
    std::fflush(stderr);
  }

  bool shown_;
  bool drawn_ = false;
  uint64_t total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// Where the frames go: a libsndfile file written under a temporary name
// beside the target and renamed over it only when complete, or stdout.
class Sink {
 public:
  explicit Sink(std::string output) : output_(std::move(output)) {}
  ~Sink() { Discard(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  bool Open(OutputKind kind, std::string* reason) {
    if (kind == OutputKind::Raw) {
      raw_ = true;
      return true;
    }
    const std::filesystem::path target(output_);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      *reason = std::string("cannot create a file in its folder: ") + std::strerror(errno);
      return false;
    }
    temporary_ = pattern;
    // mkstemp makes the file private; give the result the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = (kind == OutputKind::Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
      *reason = std::string("cannot write it: ") + sf_strerror(nullptr);
      close(fd);
      Discard();
      return false;
    }
    return true;
  }

  bool Write(const int16_t* frames, uint64_t count, std::string* reason) {
    if (count == 0) return true;
    if (raw_) {
      uint8_t bytes[kBlockFrames * 4];
      for (uint64_t i = 0; i < count * 2; ++i) {
        const uint16_t value = static_cast<uint16_t>(frames[i]);
        bytes[2 * i] = static_cast<uint8_t>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
      }
      if (std::fwrite(bytes, 4, count, stdout) != count) {
        *reason = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
      }
      return true;
    }
    if (sf_writef_short(file_, frames, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
      *reason = std::string("cannot write it: ") + sf_strerror(file_);
      return false;
    }
    return true;
  }

  // Completes the file and puts it in place of the target.
  bool Commit(std::string* reason) {
    if (raw_) {
      if (std::fflush(stdout) != 0) {
        *reason = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
      }
      return true;
    }
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
      *reason = std::string("cannot write it: ") + sf_error_number(closed);
      Discard();
      return false;
    }
    if (std::rename(temporary_.c_str(), output_.c_str()) != 0) {
      *reason = std::string("cannot put it in place: ") + std::strerror(errno);
      Discard();
      return false;
    }
    temporary_.clear();
    return true;
  }

  // Removes the unfinished file; the target, if it exists, stays as it was.
  void Discard() {
    if (file_ != nullptr) {
      sf_close(file_);
      file_ = nullptr;
    }
    if (!temporary_.empty()) {
      unlink(temporary_.c_str());
      temporary_.clear();
    }
  }

 private:
  std::string output_;
  bool raw_ = false;
  SNDFILE* file_ = nullptr;
  std::string temporary_;
};

// The voices of the channels left out, cleared from an all-heard mask:
// channel c sounds through voices c and c + 32.
uint64_t HeardVoices(uint64_t silentChannels) {
  uint64_t mask = ~uint64_t{0};
  for (int c = 0; c < kMaxChannels; ++c) {
    if ((silentChannels >> c) & 1) mask &= ~((uint64_t{1} << c) | (uint64_t{1} << (c + 32)));
  }
  return mask;
}

struct Length {
  bool bySeconds = false;
  uint64_t frames = 0;  // with bySeconds
  uint32_t passes = 0;  // 0: not by passes
};

// Estimated frames of the whole render for the progress bar: the song's
// first pass measured on a copy of its own, times the passes.
uint64_t EstimateFrames(const std::string& file, const Length& length) {
  uint64_t frames = length.bySeconds ? length.frames : UINT64_MAX;
  if (length.passes != 0) {
    OfflineRenderer measurer;
    LoadError error{};
    if (!measurer.LoadFile(file.c_str(), &error)) return length.bySeconds ? frames : 0;
    const uint64_t pass = MeasureSongFrames(*measurer.engine().module, kPassLimitFrames);
    frames = std::min(frames, pass * length.passes);
  }
  return frames;
}

}  // namespace

int RunRender(const RenderOptions& options) {
  const OutputKind kind = KindOf(options.output);
  if (kind == OutputKind::Unknown) {
    PrintFileError(options.output, "unknown output type: name a .wav or .flac file, or - for raw PCM on stdout");
    return 2;
  }

  ChannelList mute;
  ChannelList solo;
  std::string reason;
  if (!options.mute.empty() && !ParseChannelList(options.mute, &mute, &reason)) {
    PrintFileError(options.file, "--mute " + options.mute + ": " + reason);
    return 2;
  }
  if (!options.solo.empty() && !ParseChannelList(options.solo, &solo, &reason)) {
    PrintFileError(options.file, "--solo " + options.solo + ": " + reason);
    return 2;
  }

  Length length;
  if (options.seconds > 0) {
    if (!(options.seconds <= kLongestSeconds)) {
      PrintFileError(options.file, "--seconds is too long");
      return 2;
    }
    length.bySeconds = true;
    length.frames = static_cast<uint64_t>(std::nearbyint(options.seconds * static_cast<double>(kRate)));
    // An empty FLAC stream cannot even be read back.
    if (length.frames == 0) {
      PrintFileError(options.file, "--seconds is shorter than one frame (1/44100 s)");
      return 2;
    }
  }
  // One pass unless only --seconds is given; with both, whichever comes first.
  if (options.loops > 0) {
    length.passes = static_cast<uint32_t>(options.loops);
  } else if (!length.bySeconds) {
    length.passes = 1;
  }
  if (kind == OutputKind::Wav && length.bySeconds && length.passes == 0 && length.frames > kLongestWavFrames) {
    PrintFileError(options.output, "too long for a WAV file (at most 6 h 45 min): use .flac");
    return 2;
  }

  std::error_code ec;
  if (std::filesystem::is_directory(options.file, ec)) {
    PrintFileError(options.file, "is a directory");
    return 1;
  }
  OfflineRenderer renderer;
  LoadError error{};
  if (!renderer.LoadFile(options.file.c_str(), &error)) {
    PrintFileError(options.file, error.reason[0] != '\0' ? error.reason : "cannot load the song");
    return 1;
  }
  const int channels = renderer.module()->channelCount;
  const auto beyondSong = [&](const char* option, const std::string& text, const ChannelList& list) {
    if (list.highest <= channels) return false;
    PrintFileError(options.file, std::string(option) + " " + text + ": channel " + std::to_string(list.highest) +
                                     " is beyond the song's " + std::to_string(channels) + " channels");
    return true;
  };
  if (beyondSong("--mute", options.mute, mute) || beyondSong("--solo", options.solo, solo)) return 1;
  // --solo keeps only its channels; --mute then takes channels away.
  uint64_t heardChannels = options.solo.empty() ? ~uint64_t{0} : solo.channels;
  heardChannels &= ~mute.channels;
  // Muting only keeps voices out of the sum: the song plays on unchanged.
  renderer.engine().voiceMask &= HeardVoices(~heardChannels);

  ProgressBar progress;
  if (progress.shown()) progress.SetTotal(EstimateFrames(options.file, length));

  // From here on an interruption removes the unfinished file.
  const InterruptSignals signals;
  Sink sink(options.output);
  if (!sink.Open(kind, &reason)) {
    PrintFileError(options.output, reason);
    return 1;
  }

  const Engine& engine = renderer.engine();
  uint64_t written = 0;
  uint64_t lastPassEnd = 0;
  uint32_t passesSeen = 0;
  bool cutAtLimit = false;
  for (;;) {
    if (length.bySeconds && written >= length.frames) break;
    if (interrupted) {
      progress.Clear();
      sink.Discard();
      PrintFileError(options.output, kind == OutputKind::Raw ? "interrupted" : "interrupted: nothing written");
      return 1;
    }
    if (length.passes != 0 && written - lastPassEnd >= kPassLimitFrames) {
      cutAtLimit = true;
      break;
    }
    const int16_t* block = renderer.RenderNext();
    uint64_t count = kBlockFrames;
    if (length.bySeconds) count = std::min(count, length.frames - written);
    bool done = false;
    if (length.passes != 0 && engine.passesCompleted != passesSeen) {
      passesSeen = engine.passesCompleted;
      // The pass ended at a row start inside this block. Should two passes
      // end in one block (a song shorter than 20 ms), this is the later one.
      lastPassEnd = std::clamp<uint64_t>(engine.passEndFrames, written, written + kBlockFrames);
      if (passesSeen >= length.passes) {
        count = std::min(count, lastPassEnd - written);
        done = true;
      }
    }
    if (kind == OutputKind::Wav && written + count > kLongestWavFrames) {
      progress.Clear();
      sink.Discard();
      PrintFileError(options.output, "too long for a WAV file (at most 6 h 45 min): use .flac");
      return 1;
    }
    if (!sink.Write(block, count, &reason)) {
      progress.Clear();
      sink.Discard();
      PrintFileError(options.output, reason);
      return 1;
    }
    written += count;
    progress.Update(written);
    if (done) break;
  }
  if (!sink.Commit(&reason)) {
    progress.Clear();
    PrintFileError(options.output, reason);
    return 1;
  }
  progress.Finish(written);
  if (cutAtLimit) {
    std::fprintf(stderr, "xmloop-cli: %s: no end of the song found within 2 hours of audio: cut there\n",
                 options.file.c_str());
  }
  return 0;
}

}  // namespace xmloop::cli

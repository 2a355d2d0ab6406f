// xmloop-cli render: songs through the library, exactly the frames the
// player would send to the device, into WAV or FLAC files or as raw 16-bit
// stereo on standard output. Several songs render side by side, each with
// its own song object; each one's file is what rendering it alone gives.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/AudioOut.h"
#include "cli/Commands.h"
#include "cli/Messages.h"
#include "cli/Os.h"
#include "cli/Song.h"

namespace xmloop::cli {

namespace {

constexpr size_t kChunkFrames = 4096;

std::string ExtensionOf(AudioFormat format) { return std::string(".") + AudioFormatName(format); }

// The format a file name asks for, by its extension in any case.
bool FormatOfName(const std::string& output, AudioFormat* format) {
  std::string extension = std::filesystem::path(output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension.size() > 1 && AudioFormatNamed(extension.substr(1), format);
}

// What every file says of its song and of the tool.
AudioTags TagsOf(const xmloop_song* song) {
  return {ReadableName(xmloop_title(song)), ReadableName(xmloop_tracker(song)), std::string("xmloop ") + xmloop_version()};
}

// "[#########.........]  47%  1:02 / 2:11" on a terminal's standard error,
// redrawn a few times a second. The total may be an estimate.
class ProgressBar {
 public:
  ProgressBar(bool wanted, uint64_t rate) : shown_(wanted && os::IsTerminal(os::Stream::Err)), rate_(rate) {}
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
    std::fprintf(stderr, "\r[%s] %3d%%  %s / %s", bar.c_str(), percent, Seconds(done).c_str(),
                 total_ != 0 || finished ? Seconds(total).c_str() : "?");
    std::fflush(stderr);
  }

  std::string Seconds(uint64_t frames) const { return Clock(static_cast<double>(frames) / rate_, false); }

  bool shown_;
  double rate_;
  bool drawn_ = false;
  uint64_t total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// At least one frame when a time is given (0: not limited by time).
uint64_t FramesOf(const Length& length, uint64_t rate) {
  if (length.seconds == 0) return 0;
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::nearbyint(length.seconds * static_cast<double>(rate))));
}

// A linear fade of `frames` frames from frame `start` on: each frame is
// scaled by the part of the fade still to come (the last frame of the
// fade by 1 / frames), so that the render ends in silence.
struct Fade {
  uint64_t start = 0;
  uint64_t frames = 0;  // 0: no fade

  double GainAt(uint64_t frame) const {
    if (frame < start) return 1.0;
    if (frame >= start + frames) return 0.0;
    return static_cast<double>(start + frames - frame) / static_cast<double>(frames + 1);
  }
  void Apply(int16_t* samples, size_t count, uint64_t first) const {
    for (size_t i = 0; i < count; ++i) {
      const double gain = GainAt(first + i);
      if (gain == 1.0) continue;
      for (int c = 0; c < 2; ++c) samples[2 * i + c] = static_cast<int16_t>(std::lrint(samples[2 * i + c] * gain));
    }
  }
  void Apply(float* samples, size_t count, uint64_t first) const {
    for (size_t i = 0; i < count; ++i) {
      const float gain = static_cast<float>(GainAt(first + i));
      samples[2 * i] *= gain;
      samples[2 * i + 1] *= gain;
    }
  }
};

struct Job {
  std::string input;
  std::string output;  // "-": standard output
  AudioFormat format;
  bool mayReplace;     // false: an existing file is refused
  std::string identity = {};  // of the output file (os::FileIdentity)
};

// The frames a render will write, as far as they are known at load: the
// first pass times the passes (later passes are taken to be as long; a pass
// whose end is not found is cut after two hours), or the seconds.
uint64_t ExpectedFrames(const xmloop_song* song, const Length& length, uint64_t rate) {
  uint64_t frames = FramesOf(length, rate);
  if (length.passes != 0) {
    const uint64_t measured = xmloop_duration_frames(song);
    const uint64_t passes = (measured != 0 ? measured : PassLimitFrames(rate)) * length.passes;
    frames = frames == 0 ? passes : std::min(frames, passes);
  }
  return frames;
}

// The whole of a finished file onto standard output.
bool CopyToStandardOutput(std::FILE* file, std::string* reason) {
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    *reason = std::string("cannot read back the temporary file: ") + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    if (std::fwrite(buffer, 1, got, stdout) != got) {
      *reason = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
  }
  if (std::ferror(file) != 0) {
    *reason = std::string("cannot read back the temporary file: ") + std::strerror(errno);
    return false;
  }
  if (std::fflush(stdout) != 0) {
    *reason = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Renders one song; the exit code of its part of the command.
int RenderJob(const Job& job, const RenderOptions& options, bool showProgress) {
  const bool raw = job.output == "-";
  const std::string outputName = raw ? "standard output" : job.output;
  std::string reason;
  os::ReplacingFile file;
  if (!raw && !file.Check(job.output, &reason)) {
    PrintFileError(job.output, reason);
    return kExitFailure;
  }
  const SongPtr song = LoadSong(job.input);
  if (song == nullptr) return kExitFailure;
  // Opus cannot take the default rate: it gets its own unless one is asked.
  constexpr int32_t kOpusRate = 48000;
  ApplySettings(song.get(), options.settings, job.format == AudioFormat::Opus ? kOpusRate : 0);
  if (!ApplyHearing(song.get(), job.input, options.hearing)) return kExitUsage;

  const Length& length = options.length;
  const uint64_t rate = SampleRate(song.get());
  const uint64_t lengthFrames = FramesOf(length, rate);
  const uint64_t passLimit = PassLimitFrames(rate);
  const uint64_t expected = ExpectedFrames(song.get(), length, rate);
  const uint64_t sampleBytes = options.floating ? 4 : options.bits == 24 ? 3 : 2;
  const uint64_t longestWav = kLongestWavFrames * 2 / sampleBytes;
  if (job.format == AudioFormat::Wav && expected > longestWav) {
    const uint64_t minutes = longestWav / rate / 60;
    PrintFileError(outputName, "too long for a WAV file (at most " + std::to_string(minutes / 60) + " h " +
                                   std::to_string(minutes % 60) + " min): use .flac");
    return kExitFailure;
  }
  AudioSettings settings;
  settings.format = job.format;
  settings.rate = static_cast<uint32_t>(rate);
  settings.floating = options.floating;
  settings.bits = options.bits;
  settings.tags = TagsOf(song.get());
  const std::string refusal = AudioFormatRefusal(settings.format, settings.rate, settings.floating, settings.bits);
  if (!refusal.empty()) {
    PrintFileError(outputName, refusal);
    return kExitFailure;
  }
  ProgressBar progress(showProgress, rate);
  progress.SetTotal(expected);

  std::FILE* stream = stdout;
  // A format other than raw frames on standard output is written to an
  // unnamed temporary file first (its writer seeks back to complete it, which
  // a pipe cannot), then copied out whole.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool(nullptr, std::fclose);
  if (!raw) {
    if (!file.Create(&reason)) {
      PrintFileError(outputName, reason);
      return kExitFailure;
    }
    stream = file.stream();
  } else {
    os::SetBinary(stdout);
    if (job.format != AudioFormat::Raw) {
      spool.reset(std::tmpfile());
      if (spool == nullptr) {
        PrintFileError(outputName, std::string("cannot make a temporary file: ") + std::strerror(errno));
        return kExitFailure;
      }
      stream = spool.get();
    }
  }
  std::unique_ptr<AudioWriter> writer = MakeAudioWriter(settings, stream, &reason);
  if (writer == nullptr) {
    PrintFileError(outputName, reason);
    return kExitFailure;
  }
  // --fade: the last seconds of what is rendered, to silence.
  Fade fade;
  if (options.fadeSeconds > 0) {
    const uint64_t total = lengthFrames != 0 && length.passes == 0 ? lengthFrames : expected;
    fade.frames = std::min<uint64_t>(total, static_cast<uint64_t>(std::nearbyint(options.fadeSeconds * rate)));
    fade.start = total - fade.frames;
  }
  const auto fail = [&](const std::string& why) {
    progress.Clear();
    writer.reset();
    file.Discard();
    PrintFileError(outputName, why);
    return kExitFailure;
  };

  // Passes are counted by rendering with looping off: the render stops at
  // each pass's end, and looping off again lets it on into the next.
  xmloop_set_repeat_count(song.get(), length.passes == 0 ? -1 : 0);
  static thread_local int16_t frames[kChunkFrames * 2];
  static thread_local float floats[kChunkFrames * 2];
  uint64_t written = 0;
  uint64_t passStart = 0;
  uint32_t passes = 0;
  bool cutAtLimit = false;
  for (;;) {
    if (const int signal = os::StopSignals::Received()) {
      fail(raw ? "interrupted" : "interrupted: nothing written");
      return os::ExitCodeForSignal(signal);
    }
    size_t wanted = kChunkFrames;
    if (lengthFrames != 0) wanted = static_cast<size_t>(std::min<uint64_t>(wanted, lengthFrames - written));
    if (length.passes != 0) {
      if (written - passStart >= passLimit) {
        cutAtLimit = true;
        break;
      }
      wanted = static_cast<size_t>(std::min<uint64_t>(wanted, passStart + passLimit - written));
    }
    if (wanted == 0) break;
    // --float and --bits 24: the mix before its conversion to 16 bits.
    const bool fromFloats = options.floating || options.bits == 24;
    const size_t count = fromFloats ? xmloop_render_float(song.get(), floats, wanted)
                                    : xmloop_render(song.get(), frames, wanted);
    if (fade.frames != 0) {
      if (fromFloats) {
        fade.Apply(floats, count, written);
      } else {
        fade.Apply(frames, count, written);
      }
    }
    const bool taken = fromFloats ? writer->WriteFloat(floats, count, &reason) : writer->Write(frames, count, &reason);
    if (!taken) return fail(reason);
    written += count;
    progress.Update(written);
    if (count < wanted) {
      passStart = written;
      if (++passes >= length.passes) break;
      xmloop_set_repeat_count(song.get(), 0);  // on into the next pass
    }
  }
  if (!writer->Finish(&reason)) return fail(reason);
  writer.reset();
  if (spool != nullptr && !CopyToStandardOutput(spool.get(), &reason)) return fail(reason);
  if (!raw && !file.Commit(&reason)) return fail(reason);
  progress.Finish(written);
  if (cutAtLimit) {
    PrintFileError(DisplayName(job.input), "no end of the song found within " + std::to_string(kPassLimitSeconds / 3600) +
                                               " hours of audio: cut there");
  }
  return 0;
}

// A failed allocation while rendering one song fails that song alone.
int RenderJobInOneLine(const Job& job, const RenderOptions& options, bool showProgress) {
  try {
    return RenderJob(job, options, showProgress);
  } catch (const std::bad_alloc&) {
    PrintFileError(job.output == "-" ? "standard output" : job.output, kNoMemory);
    return kExitFailure;
  }
}

// Where each song goes. False with its error printed: a usage error, or a
// file the tool would name itself that exists already (refused before
// anything is rendered).
bool PlanJobs(const RenderOptions& options, std::vector<Job>* jobs, int* code) {
  const bool several = options.files.size() > 1;
  const std::string& output = options.output;
  // A folder: named so (ending in /), or one that exists.
  const bool toFolder = !output.empty() && output != "-" &&
                        (output.back() == '/' || os::KindOfPath(output) == os::PathKind::Directory);
  const AudioFormat named = options.formatGiven ? options.format : AudioFormat::Wav;
  if (!AudioFormatAvailable(named)) {
    *code = UsageError("render", "--format " + std::string(AudioFormatName(named)) + ": " +
                                     AudioFormatRefusal(named, XMLOOP_DEFAULT_SAMPLE_RATE, false));
    return false;
  }
  if (output == "-") {
    if (several) {
      *code = UsageError("render", "-o -: one song at a time goes to standard output");
      return false;
    }
    // Raw frames would fill the terminal with noise and leave it in a state.
    if (os::IsTerminal(os::Stream::Out)) {
      *code = UsageError("render", "-o -: standard output is a terminal: pipe it into a player (e.g. | aplay -f cd)");
      return false;
    }
    // Raw frames, or the format --format names.
    jobs->push_back({options.files[0], "-", options.formatGiven ? options.format : AudioFormat::Raw, true});
    return true;
  }
  if (!output.empty() && !toFolder) {
    if (several) {
      *code = UsageError("render", "-o " + output + ": several songs go into a folder: end it with /");
      return false;
    }
    AudioFormat format;
    if (!FormatOfName(output, &format)) {
      *code = UsageError("render", "-o " + output + ": name a file ending in ." + AudioFormatList() +
                                       ", a folder ending in /, or - for raw PCM");
      return false;
    }
    if (options.formatGiven && format != named) {
      *code = UsageError("render", "--format " + std::string(AudioFormatName(named)) + " does not match -o " + output);
      return false;
    }
    // A file named with -o is replaced: the user named it.
    jobs->push_back({options.files[0], output, format, true});
    return true;
  }
  // Files named after the songs, in the folder or here: they replace
  // nothing unless --force says so.
  const std::filesystem::path folder = toFolder ? std::filesystem::path(output) : std::filesystem::path();
  for (const std::string& input : options.files) {
    if (input == "-") {
      *code = UsageError("render", "a song from standard input needs its output named with -o");
      return false;
    }
    const std::string name = (folder / std::filesystem::path(input).stem()).string() + ExtensionOf(named);
    // Two names of one file (a symbolic link to another's target) are one
    // target as well: compared by the file they name.
    const std::string identity = os::FileIdentity(name);
    for (const Job& earlier : *jobs) {
      if (earlier.identity != identity) continue;
      const std::string target = earlier.output == name ? name : earlier.output + " and " + name + ", one file";
      *code = UsageError("render", earlier.input + " and " + input + " would both be rendered to " + target);
      return false;
    }
    jobs->push_back({input, name, named, options.force, identity});
  }
  if (toFolder) {
    const os::PathKind kind = os::KindOfPath(folder.string());
    std::string reason;
    if (kind != os::PathKind::Directory && (kind != os::PathKind::Missing || !os::MakeFolders(folder.string(), &reason))) {
      PrintFileError(output, kind == os::PathKind::Missing ? reason : "not a folder");
      *code = kExitFailure;
      return false;
    }
  }
  bool refused = false;
  for (const Job& job : *jobs) {
    if (job.mayReplace || os::KindOfPath(job.output) == os::PathKind::Missing) continue;
    PrintFileError(job.output, "exists already: give --force to replace it, or name the output with -o");
    refused = true;
  }
  if (refused) *code = kExitFailure;
  return !refused;
}

}  // namespace

int RunRender(const RenderOptions& options) {
  std::vector<Job> jobs;
  int code = 0;
  if (!PlanJobs(options, &jobs, &code)) return code;

  // From here on a signal ends the renders cleanly, each removing its
  // unfinished file.
  const os::StopSignals signals;
  if (jobs.size() == 1) {
    code = RenderJobInOneLine(jobs[0], options, /*showProgress=*/true);
  } else {
    unsigned workers = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    workers = std::min<unsigned>(workers, static_cast<unsigned>(jobs.size()));
    std::atomic<size_t> next{0};
    std::atomic<int> worst{0};
    // On a terminal, a line that counts the songs done.
    const bool counting = os::IsTerminal(os::Stream::Err);
    std::mutex countLock;
    size_t done = 0;
    const auto work = [&] {
      for (size_t i = next++; i < jobs.size() && os::StopSignals::Received() == 0; i = next++) {
        const int result = RenderJobInOneLine(jobs[i], options, /*showProgress=*/false);
        if (counting) {
          const std::lock_guard<std::mutex> lock(countLock);
          std::fprintf(stderr, "\r[%zu/%zu] %s%s\033[K", ++done, jobs.size(), jobs[i].output.c_str(),
                       result == 0 ? "" : " (not written)");
          std::fflush(stderr);
          SetStatusLineShown(true);
        }
        // A signal outranks a usage error, which outranks a failure.
        int seen = worst.load();
        while (result > seen && !worst.compare_exchange_weak(seen, result)) {
        }
      }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    if (counting && done > 0) std::fputc('\n', stderr);
    SetStatusLineShown(false);
    code = worst.load();
  }
  if (const int signal = os::StopSignals::Received()) return os::ExitCodeForSignal(signal);
  return code;
}

}  // namespace xmloop::cli

// xmloop-cli render: songs through the library, exactly the frames the
// player would send to the device, into audio files (WAV, FLAC, Ogg, Opus,
// MP3, raw) or as raw frames on standard output. Several songs render side
// by side, the longest first, each with its own song object; each one's
// file is what rendering it alone gives.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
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
#include <type_traits>
#include <vector>

#include "cli/AudioOut.h"
#include "cli/Commands.h"
#include "cli/Inputs.h"
#include "cli/Messages.h"
#include "cli/Os.h"
#include "cli/Song.h"

namespace xmloop::cli {

namespace {

constexpr size_t kChunkFrames = 4096;
// Room for a WAV file's header and tags besides its frames (a longer one
// grows as it is written).
constexpr uint64_t kHeaderRoomBytes = 64 * 1024;
constexpr uint64_t kLargestReservedBytes = uint64_t{1} << 32;

std::string ExtensionOf(AudioFormat format) { return std::string(".") + AudioFormatName(format); }

// The format a file name asks for, by its extension in any case.
bool FormatOfName(const std::string& output, AudioFormat* format) {
  std::string extension = std::filesystem::path(output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension.size() > 1 && AudioFormatNamed(extension.substr(1), format);
}

// What every file says of its song and of the tool: an untitled song by
// its file's name.
AudioTags TagsOf(const xmloop_song* song, const std::string& file) {
  std::string title = ReadableName(xmloop_title(song));
  if (title.empty() && file != "-") title = std::filesystem::path(file).stem().string();
  return {title, ReadableName(xmloop_tracker(song)), std::string("xmloop ") + xmloop_version()};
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
    std::fprintf(stderr, "\r[%s] %3d%%  %s / %s\033[K", bar.c_str(), percent, Seconds(done).c_str(),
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

// --fade: the last frames of the render, held back as they come until the
// render's end shows where they are, then scaled by the part of the fade
// still to come (the last frame by 1 / frames) so that the render ends in
// silence. Placed from the frames really written, whatever the start
// (--seek, --start) and however long each pass.
template <typename Sample>
class FadeTail {
 public:
  explicit FadeTail(uint64_t frames) : capacity_(frames), held_(static_cast<size_t>(frames) * 2) {}

  // Takes `count` frames; hands on those that are now too early to fade.
  template <typename Out>
  bool Push(const Sample* samples, uint64_t count, Out out) {
    for (uint64_t i = 0; i < count;) {
      if (size_ == capacity_ && !Release(std::min<uint64_t>(count - i, capacity_), out)) return false;
      const uint64_t room = std::min(count - i, capacity_ - size_);
      const uint64_t end = (start_ + size_) % capacity_;
      const uint64_t first = std::min(room, capacity_ - end);
      std::copy_n(samples + 2 * i, 2 * first, held_.data() + 2 * end);
      std::copy_n(samples + 2 * (i + first), 2 * (room - first), held_.data());
      size_ += room;
      i += room;
    }
    return true;
  }
  // Fades what is held and hands it on; the frames faded.
  template <typename Out>
  bool Finish(Out out, uint64_t* faded) {
    *faded = size_;
    const uint64_t frames = size_;
    for (uint64_t i = 0; i < frames; ++i) {
      Sample* frame = held_.data() + 2 * ((start_ + i) % capacity_);
      const double gain = static_cast<double>(frames - i) / static_cast<double>(frames + 1);
      for (int c = 0; c < 2; ++c) frame[c] = Scaled(frame[c], gain);
    }
    return Release(frames, out);
  }

 private:
  static int16_t Scaled(int16_t sample, double gain) { return static_cast<int16_t>(std::lrint(sample * gain)); }
  static float Scaled(float sample, double gain) { return sample * static_cast<float>(gain); }

  template <typename Out>
  bool Release(uint64_t count, Out out) {
    while (count > 0) {
      const uint64_t run = std::min(count, capacity_ - start_);
      if (!out(held_.data() + 2 * start_, run)) return false;
      start_ = (start_ + run) % capacity_;
      size_ -= run;
      count -= run;
    }
    return true;
  }

  uint64_t capacity_;
  std::vector<Sample> held_;
  uint64_t start_ = 0;
  uint64_t size_ = 0;
};

struct Job {
  std::string input;
  int subsong;         // the subsong rendered
  std::string output;  // "-": standard output
  AudioFormat format;
  bool mayReplace;     // false: an existing file is refused
  std::string identity = {};  // of the output file (os::FileIdentity)
  double seconds = 0;  // as long as it is expected to be, for the order of a batch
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

// The rate a format gets: the one asked for, or its own (Opus cannot take
// the default).
int32_t RateFor(AudioFormat format, const Settings& settings) {
  constexpr int32_t kOpusRate = 48000;
  if (settings.sampleRate != 0) return settings.sampleRate;
  return format == AudioFormat::Opus ? kOpusRate : XMLOOP_DEFAULT_SAMPLE_RATE;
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

// One song being rendered: the song, where its frames go, and how far.
struct Render {
  SongPtr song;
  std::string outputName;
  uint64_t rate = 0;
  uint64_t lengthFrames = 0;  // 0: not limited by time
  uint64_t passLimit = 0;     // a song whose end is not found is cut here (0: none)
  uint64_t expected = 0;
  os::ReplacingFile file;
  // A format other than raw frames on standard output is written to an
  // unnamed temporary file first (its writer seeks back to complete it,
  // which a pipe cannot), then copied out whole.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool{nullptr, std::fclose};
  std::unique_ptr<AudioWriter> writer;
};

// Loads and sets up the song of a job; the exit code of a failure, or 0.
int OpenJob(const Job& job, const RenderOptions& options, Render* render) {
  render->song = LoadSong(job.input);
  if (render->song == nullptr) return kExitFailure;
  xmloop_song* song = render->song.get();
  ApplySettings(song, options.settings, RateFor(job.format, options.settings));
  if (!ApplyHearing(song, job.input, options.hearing, options.length, job.subsong)) return kExitUsage;
  render->rate = SampleRate(song);
  render->lengthFrames = FramesOf(options.length, render->rate);
  if (options.length.passes != 0 && xmloop_duration_frames(song) == 0) {
    render->passLimit = PassLimitFrames(render->rate) * options.length.passes;
  }
  render->expected = ExpectedFrames(song, options.length, render->rate);
  const uint64_t sampleBytes = options.floating ? 4 : options.bits == 24 ? 3 : 2;
  const uint64_t longestWav = kLongestWavFrames * 2 / sampleBytes;
  if (job.format == AudioFormat::Wav && render->expected > longestWav) {
    const uint64_t minutes = longestWav / render->rate / 60;
    PrintFileError(render->outputName, "too long for a WAV file (at most " + std::to_string(minutes / 60) + " h " +
                                           std::to_string(minutes % 60) + " min): use .flac");
    return kExitFailure;
  }
  return 0;
}

// Where the frames of a job go: the temporary file beside the target (or
// standard output) and the format's writer on it. False with its line.
bool StartOutput(const Job& job, const RenderOptions& options, Render* render) {
  AudioSettings settings;
  settings.format = job.format;
  settings.rate = static_cast<uint32_t>(render->rate);
  settings.floating = options.floating;
  settings.bits = options.bits;
  settings.tags = TagsOf(render->song.get(), job.input);
  std::string reason;
  std::FILE* stream = stdout;
  if (job.output != "-") {
    if (!render->file.Create(&reason)) {
      PrintFileError(render->outputName, reason);
      return false;
    }
    stream = render->file.stream();
    // Uncompressed frames of a known number: the whole file's room at once
    // (up to a WAV file's largest; a longer raw file grows as it comes).
    if (render->passLimit == 0 && (job.format == AudioFormat::Wav || job.format == AudioFormat::Raw)) {
      const uint64_t sampleBytes = options.floating ? 4 : options.bits == 24 ? 3 : 2;
      const uint64_t bytes = render->expected * 2 * sampleBytes + kHeaderRoomBytes;
      if (bytes <= kLargestReservedBytes) render->file.Reserve(bytes);
    }
  } else {
    os::SetBinary(stdout);
    if (job.format != AudioFormat::Raw) {
      render->spool.reset(std::tmpfile());
      if (render->spool == nullptr) {
        PrintFileError(render->outputName, std::string("cannot make a temporary file: ") + std::strerror(errno));
        return false;
      }
      stream = render->spool.get();
    }
  }
  render->writer = MakeAudioWriter(settings, stream, &reason);
  if (render->writer == nullptr) {
    render->file.Discard();
    PrintFileError(render->outputName, reason);
    return false;
  }
  return true;
}

// How the frames ran out.
enum class Ended { Done, CutAtLimit, Failed, Signalled };

// Renders the song into the writer, through the fade; `written` counts the
// frames rendered.
template <typename Sample>
Ended RenderFrames(Render* render, const RenderOptions& options, ProgressBar* progress, uint64_t* written,
                   uint64_t* faded, std::string* reason) {
  constexpr bool kFloat = std::is_same_v<Sample, float>;
  std::vector<Sample> chunk(kChunkFrames * 2);
  const uint64_t fadeFrames =
      options.fadeSeconds > 0 ? std::max<uint64_t>(1, static_cast<uint64_t>(std::nearbyint(options.fadeSeconds * render->rate))) : 0;
  FadeTail<Sample> fade(std::max<uint64_t>(1, std::min(fadeFrames, std::max<uint64_t>(render->expected, 1))));
  const auto write = [&](const Sample* samples, uint64_t count) {
    if constexpr (kFloat) {
      return render->writer->WriteFloat(samples, count, reason);
    } else {
      return render->writer->Write(samples, count, reason);
    }
  };
  Ended ended = Ended::Done;
  for (;;) {
    if (os::StopSignals::Received() != 0) return Ended::Signalled;
    uint64_t wanted = kChunkFrames;
    if (render->lengthFrames != 0) wanted = std::min(wanted, render->lengthFrames - *written);
    if (render->passLimit != 0) {
      if (*written >= render->passLimit) {
        ended = Ended::CutAtLimit;
        break;
      }
      wanted = std::min(wanted, render->passLimit - *written);
    }
    if (wanted == 0) break;
    size_t count = 0;
    if constexpr (kFloat) {
      count = xmloop_render_float(render->song.get(), chunk.data(), static_cast<size_t>(wanted));
    } else {
      count = xmloop_render(render->song.get(), chunk.data(), static_cast<size_t>(wanted));
    }
    const bool taken = fadeFrames != 0 ? fade.Push(chunk.data(), count, write) : write(chunk.data(), count);
    if (!taken) return Ended::Failed;
    *written += count;
    progress->Update(*written);
    // Fewer frames: the song's passes (its repeat count) have ended.
    if (count < wanted) break;
  }
  if (fadeFrames != 0 && !fade.Finish(write, faded)) return Ended::Failed;
  return ended;
}

// What the render says once written: a song cut where no end was found, a
// fade that took all of it.
void ReportRender(const Job& job, const RenderOptions& options, const Render& render, Ended ended, uint64_t written,
                  uint64_t faded) {
  if (ended == Ended::CutAtLimit) {
    PrintFileError(DisplayName(job.input), "no end of the song found within " + std::to_string(kPassLimitSeconds / 3600) +
                                               " hours of audio: cut there");
  }
  const uint64_t fadeFrames = static_cast<uint64_t>(std::nearbyint(options.fadeSeconds * render.rate));
  if (options.fadeSeconds > 0 && faded == written && fadeFrames > written) {
    PrintFileError(render.outputName, "warning: --fade " + Clock(options.fadeSeconds, true) +
                                          " is longer than the render (" +
                                          Clock(static_cast<double>(written) / render.rate, true) + "): all of it fades");
  }
}

// Renders one song; the exit code of its part of the command.
int RenderJob(const Job& job, const RenderOptions& options, bool showProgress) {
  Render render;
  render.outputName = job.output == "-" ? "standard output" : job.output;
  std::string reason;
  if (job.output != "-" && !render.file.Check(job.output, &reason)) {
    PrintFileError(job.output, reason);
    return kExitFailure;
  }
  if (const int code = OpenJob(job, options, &render); code != 0) {
    // A signal cancels a long seek: nothing was written.
    if (os::StopSignals::Received() == 0) return code;
    PrintFileError(render.outputName, "interrupted: nothing written");
    return os::ExitCodeForSignal(os::StopSignals::Received());
  }
  if (!StartOutput(job, options, &render)) return kExitFailure;
  ProgressBar progress(showProgress, render.rate);
  progress.SetTotal(render.expected);
  uint64_t written = 0;
  uint64_t faded = 0;
  // --float and --bits 24: the mix before its conversion to 16 bits.
  const bool fromFloats = options.floating || options.bits == 24;
  const Ended ended = fromFloats ? RenderFrames<float>(&render, options, &progress, &written, &faded, &reason)
                                       : RenderFrames<int16_t>(&render, options, &progress, &written, &faded, &reason);
  const auto fail = [&](const std::string& why) {
    progress.Clear();
    render.writer.reset();
    render.file.Discard();
    PrintFileError(render.outputName, why);
    return kExitFailure;
  };
  if (ended == Ended::Signalled) {
    fail(job.output == "-" ? "interrupted" : "interrupted: nothing written");
    return os::ExitCodeForSignal(os::StopSignals::Received());
  }
  if (ended == Ended::Failed) return fail(reason);
  if (!render.writer->Finish(&reason)) return fail(reason);
  render.writer.reset();
  if (render.spool != nullptr && !CopyToStandardOutput(render.spool.get(), &reason)) return fail(reason);
  if (job.output != "-" && !render.file.Commit(&reason)) return fail(reason);
  progress.Finish(written);
  ReportRender(job, options, render, ended, written, faded);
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

// ---- Planning: where each song goes, refused before anything renders ----

// Where the output goes.
enum class Target { Here, Folder, File, StandardOutput };

struct Plan {
  std::vector<std::string> songs;
  Target target = Target::Here;
  AudioFormat named = AudioFormat::Wav;  // of the files named after the songs
  std::vector<Job> jobs;
};

// A folder: named so (ending in /), or one that exists.
Target TargetOf(const std::string& output) {
  if (output.empty()) return Target::Here;
  if (output == "-") return Target::StandardOutput;
  if (output.back() == '/' || os::KindOfPath(output) == os::PathKind::Directory) return Target::Folder;
  return Target::File;
}

// The subsongs a song gives, with how long each is expected to last: the
// one asked for, or each with --subsong all. A song that does not open
// here is given as one job, whose render then says why.
std::vector<std::pair<int, double>> SubsongsOf(const std::string& input, const RenderOptions& options, bool measure) {
  const int asked = std::max(options.hearing.subsong, 0);
  if (!measure || input == "-") return {{asked, 0.0}};
  const SongPtr song = OpenAgain(input);
  if (song == nullptr) return {{asked, 0.0}};
  const auto seconds = [&](int subsong) {
    xmloop_subsong_info info{};
    info.struct_size = sizeof info;
    if (xmloop_get_subsong_info(song.get(), subsong, &info) == 0) return 0.0;
    const double pass = info.duration_seconds > 0 ? info.duration_seconds : double{kPassLimitSeconds};
    return options.length.passes != 0 ? pass * options.length.passes : options.length.seconds;
  };
  if (options.hearing.subsong != kAllSubsongs) return {{asked, seconds(asked)}};
  std::vector<std::pair<int, double>> all;
  for (int s = 0; s < xmloop_subsong_count(song.get()); ++s) all.emplace_back(s, seconds(s));
  return all;
}

// One job: to standard output or the file named with -o (a file the user
// named is replaced).
bool PlanOneTarget(const RenderOptions& options, Plan* plan, int* code) {
  const std::string& output = options.output;
  const bool toStandardOutput = plan->target == Target::StandardOutput;
  const auto refuse = [code](const std::string& reason) {
    *code = UsageError(reason);
    return false;
  };
  if (plan->songs.size() > 1) {
    return refuse(toStandardOutput ? "-o -: one song at a time goes to standard output"
                                   : "-o " + output + ": several songs go into a folder: end it with /");
  }
  // On standard output: raw frames, or the format --format names.
  AudioFormat format = toStandardOutput && options.formatGiven ? options.format : AudioFormat::Raw;
  if (toStandardOutput) {
    // Raw frames would fill the terminal with noise and leave it in a state.
    if (os::IsTerminal(os::Stream::Out)) {
      return refuse("-o -: standard output is a terminal: pipe it into a player (e.g. | aplay -f cd)");
    }
  } else if (!FormatOfName(output, &format)) {
    return refuse("-o " + output + ": name a file ending in ." + AudioFormatList() + ", a folder ending in /, or - for raw PCM");
  } else if (options.formatGiven && format != plan->named) {
    return refuse("--format " + std::string(AudioFormatName(plan->named)) + " does not match -o " + output);
  }
  const auto subsongs = SubsongsOf(plan->songs[0], options, options.hearing.subsong == kAllSubsongs);
  if (subsongs.size() > 1) {
    return refuse("--subsong all: the song has " + std::to_string(subsongs.size()) +
                  " subsongs, one file each: name a folder ending in /");
  }
  plan->jobs.push_back({plan->songs[0], subsongs[0].first, output, format, true, os::FileIdentity(output)});
  return true;
}

// Files named after the songs (and their subsongs), in the folder or here.
bool PlanNamedAfterSongs(const RenderOptions& options, Plan* plan, int* code) {
  const std::filesystem::path folder = plan->target == Target::Folder ? std::filesystem::path(options.output) : "";
  const bool measure = plan->songs.size() > 1 || options.hearing.subsong == kAllSubsongs;
  for (const std::string& input : plan->songs) {
    if (input == "-") {
      *code = UsageError("a song from standard input needs its output named with -o");
      return false;
    }
    const auto subsongs = SubsongsOf(input, options, measure);
    for (const auto& [subsong, seconds] : subsongs) {
      const std::string suffix = options.hearing.subsong == kAllSubsongs ? "-" + std::to_string(subsong + 1) : "";
      const std::string name = (folder / std::filesystem::path(input).stem()).string() + suffix + ExtensionOf(plan->named);
      // Two names of one file (a symbolic link to another's target) are one
      // target as well: compared by the file they name.
      const std::string identity = os::FileIdentity(name);
      for (const Job& earlier : plan->jobs) {
        if (earlier.identity != identity) continue;
        const std::string target = earlier.output == name ? name : earlier.output + " and " + name + ", one file";
        *code = UsageError(earlier.input + " and " + input + " would both be rendered to " + target);
        return false;
      }
      plan->jobs.push_back({input, subsong, name, plan->named, options.force, identity, seconds});
    }
  }
  return true;
}

// The folder named with -o, made when missing. False with its line.
bool MakeTargetFolder(const std::string& output, int* code) {
  std::string folder = output;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const os::PathKind kind = os::KindOfPath(folder);
  std::string reason;
  if (kind == os::PathKind::Directory || (kind == os::PathKind::Missing && os::MakeFolders(folder, &reason))) return true;
  PrintFileError(output, kind == os::PathKind::Missing ? reason : folder + " is a file, not a folder");
  *code = kExitFailure;
  return false;
}

// What the formats take, before anything renders: the rate each gets,
// --float and --bits.
bool CheckFormats(const RenderOptions& options, const Plan& plan, int* code) {
  for (const Job& job : plan.jobs) {
    const int32_t rate = RateFor(job.format, options.settings);
    const std::string refusal =
        AudioFormatRefusal(job.format, static_cast<uint32_t>(rate), options.floating, options.bits);
    if (refusal.empty()) continue;
    *code = UsageError((job.output == "-" ? std::string("-o -") : "-o " + job.output) + ": " + refusal);
    return false;
  }
  return true;
}

// A song is never its own target, whatever --force says; files named after
// the songs that exist are refused, or passed over with --skip-existing.
bool CheckTargets(const RenderOptions& options, Plan* plan, int* code) {
  for (const Job& job : plan->jobs) {
    if (job.output == "-" || job.input == "-" || job.identity != os::FileIdentity(job.input)) continue;
    PrintFileError(job.output, "is the song " + DisplayName(job.input) + " itself: it is never replaced by its render");
    *code = kExitFailure;
    return false;
  }
  std::vector<Job> kept;
  bool refused = false;
  for (Job& job : plan->jobs) {
    if (job.mayReplace || job.output == "-" || os::KindOfPath(job.output) == os::PathKind::Missing) {
      kept.push_back(std::move(job));
    } else if (options.skipExisting) {
      PrintFileError(job.output, "exists already: passed over");
    } else {
      PrintFileError(job.output, plan->jobs.size() > 1
                                     ? "exists already: give --force to replace it, or --skip-existing to pass over those that exist"
                                     : "exists already: give --force to replace it, or name the output with -o");
      refused = true;
    }
  }
  plan->jobs = std::move(kept);
  if (refused) *code = kExitFailure;
  return !refused;
}

// Where each song goes. False with its error printed: a usage error, or a
// target refused before anything is rendered.
bool PlanJobs(const RenderOptions& options, Plan* plan, int* code) {
  if (!ExpandInputs(options.files, options.recursive, &plan->songs)) {
    *code = kExitFailure;
    return false;
  }
  plan->target = TargetOf(options.output);
  plan->named = options.formatGiven ? options.format : AudioFormat::Wav;
  if (!AudioFormatAvailable(plan->named)) {
    *code = UsageError("--format " + std::string(AudioFormatName(plan->named)) + ": " +
                       AudioFormatRefusal(plan->named, XMLOOP_DEFAULT_SAMPLE_RATE, false));
    return false;
  }
  const bool one = plan->target == Target::File || plan->target == Target::StandardOutput;
  if (!(one ? PlanOneTarget(options, plan, code) : PlanNamedAfterSongs(options, plan, code))) return false;
  if (!CheckFormats(options, *plan, code)) return false;
  if (plan->target == Target::Folder && !MakeTargetFolder(options.output, code)) return false;
  return CheckTargets(options, plan, code);
}

// Renders the jobs side by side, the longest first so that the last to end
// is a short one; the worst exit code.
int RenderBatch(std::vector<Job> jobs, const RenderOptions& options) {
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.seconds > b.seconds; });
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
        std::fprintf(stderr, "\r[%zu/%zu] %s%s\033[K", ++done, jobs.size(), Shown(jobs[i].output).c_str(),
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
  return worst.load();
}

}  // namespace

int RunRender(const RenderOptions& options) {
  Plan plan;
  int code = 0;
  if (!PlanJobs(options, &plan, &code)) return code;
  // From here on a signal ends the renders cleanly (a long seek too), each
  // removing its unfinished file.
  const os::StopSignals signals;
  if (plan.jobs.size() == 1) {
    code = RenderJobInOneLine(plan.jobs[0], options, /*showProgress=*/true);
  } else if (!plan.jobs.empty()) {
    code = RenderBatch(std::move(plan.jobs), options);
  }
  if (const int signal = os::StopSignals::Received()) return os::ExitCodeForSignal(signal);
  return code;
}

}  // namespace xmloop::cli

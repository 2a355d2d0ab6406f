// Whole songs of the shared corpus: one pass each through the offline
// renderer on every mixer path, in seconds of audio per second of one core;
// the same ticks without mixing, to weigh the channel processing against the
// mixer; and the heap allocations made while rendering (there must be none).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "mixer/Mixer.h"
#include "tests/support/OfflineRenderer.h"
#include "song/Render.h"
#include "replay/Engine.h"

namespace xmloop::bench {
namespace {

// A song that never ends a pass is cut here.
constexpr uint64_t kMaxFrames = uint64_t{20} * 60 * 44100;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Pass {
  uint64_t frames = 0;  // frames rendered (the last block in full)
  double seconds = 0;   // thread time
  uint64_t allocations = 0;
};

Pass RenderPass(const std::string& path) {
  OfflineRenderer renderer;
  LoadError error{};
  Pass pass;
  if (!renderer.LoadFile(path.c_str(), &error)) return pass;
  const Engine& engine = renderer.engine();
  StartCountingAllocations();
  const double start = ThreadSeconds();
  while (engine.passesCompleted == 0 && pass.frames < kMaxFrames) {
    benchmark::DoNotOptimize(renderer.RenderNext());
    pass.frames += kBlockFrames;
  }
  pass.seconds = ThreadSeconds() - start;
  pass.allocations = StopCountingAllocations();
  return pass;
}

// The same ticks as RenderPass, without mixing or conversion.
double TicksOnly(const std::string& path, uint64_t frames) {
  OfflineRenderer renderer;
  LoadError error{};
  if (!renderer.LoadFile(path.c_str(), &error)) return 0;
  Engine& engine = renderer.engine();
  SongPosition& position = engine.module->position;
  uint64_t done = 0;
  const double start = ThreadSeconds();
  while (done < frames) {
    done += position.framesPerTick == 0 ? 1 : position.framesPerTick;
    AdvanceTick(engine);
  }
  return ThreadSeconds() - start;
}

void BM_Song(benchmark::State& state, const std::string& path, xmloop::MixerPath mixerPath) {
  UseMixerPath(mixerPath);
  double audio = 0, render = 0, ticks = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const Pass pass = RenderPass(path);
    if (pass.frames == 0) {
      state.SkipWithError("the song does not load");
      return;
    }
    const double tickSeconds = TicksOnly(path, pass.frames);
    state.SetIterationTime(pass.seconds);
    audio += static_cast<double>(pass.frames) / 44100.0;
    render += pass.seconds;
    ticks += tickSeconds;
    allocations += pass.allocations;
  }
  state.counters["audio_s"] = audio / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = audio / render;
  // Channel processing against mixing (and conversion): the faster the
  // mixer's path, the larger the share the channel processing takes.
  state.counters["ticks_per_mix"] = ticks / std::max(render - ticks, 1e-9);
  // -1: the counter is off (a sanitizer build) or does not see allocations.
  static const bool counterWorks = CounterSeesAllocations();
  state.counters["allocs"] = counterWorks ? static_cast<double>(allocations) : -1;
}

std::vector<std::string> CorpusSongs() {
  std::vector<std::string> songs;
  std::error_code ec;
  const std::filesystem::path dir(XMLOOP_CORPUS_DIR);
  if (!std::filesystem::is_directory(dir, ec)) return songs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".xm") songs.push_back(entry.path().string());
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

}  // namespace
}  // namespace xmloop::bench

int main(int argc, char** argv) {
  using namespace xmloop::bench;
  const std::vector<std::string> songs = CorpusSongs();
  if (songs.empty()) std::fprintf(stderr, "xmloop-bench: no corpus at %s: skipping the song renders\n", XMLOOP_CORPUS_DIR);
  const std::string prefix = std::filesystem::path(XMLOOP_CORPUS_DIR).lexically_normal().string();
  // Every song on every instruction-set path this CPU has, the widest first
  // (the one the player uses).
  for (int p = xmloop::kMixerPathCount - 1; p >= 0; --p) {
    const auto mixerPath = static_cast<xmloop::MixerPath>(p);
    if (!xmloop::MixerPathAvailable(mixerPath)) continue;
    for (const std::string& song : songs) {
      std::string name = std::filesystem::path(song).lexically_relative(XMLOOP_CORPUS_DIR).string();
      benchmark::RegisterBenchmark(("BM_Song/" + std::string(xmloop::MixerPathName(mixerPath)) + "/" + name).c_str(),
                                   BM_Song, song, mixerPath)
          ->UseManualTime()
          ->Iterations(2)
          ->Unit(benchmark::kMillisecond);
    }
  }
  if (!CounterSeesAllocations()) std::fprintf(stderr, "xmloop-bench: allocation counting is off in this build\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

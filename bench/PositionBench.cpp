// What opening, measuring and seeking cost: hostile songs built to make the
// measurement run long (every query `info` makes: length, subsongs, a row
// never reached); and each song's open, first seek and later seeks, on
// songs built to make seeking dear and on every corpus song, at linear and
// at sinc (doc/speed.md has the figures). Thread time of one core per
// operation.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace {

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A looped sample of `frames` frames.
xmwriter::InstrumentDesc Blip(int frames = 64, xmwriter::Loop loop = xmwriter::Loop::Forward) {
  xmwriter::InstrumentDesc instrument;
  xmwriter::SampleDesc sample;
  for (int i = 0; i < frames; ++i) sample.data.push_back(static_cast<int16_t>((i % 16) * 2000 - 16000));
  sample.loop = loop;
  sample.loopLength = static_cast<uint32_t>(frames);
  instrument.samples.push_back(sample);
  return instrument;
}

// The header alone: 32 channels, 256 orders, speed and tempo 32,767 (rows
// of 32,767 three-frame ticks); every pattern missing, so empty.
std::vector<uint8_t> SlowHeader() {
  xmwriter::SongDesc song;
  song.channels = 32;
  song.speed = 32767;
  song.bpm = 32767;
  song.orders.assign(256, 0);
  for (int i = 0; i < 256; ++i) song.orders[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return xmwriter::WriteXm(song);
}

// A pass that never ends: a pattern loop on every row of every channel
// (each channel counting its own), a note on every channel on every tick,
// speed 1, tempo 32,767.
std::vector<uint8_t> EndlessLoops(int orders) {
  xmwriter::SongDesc song;
  song.channels = 32;
  song.speed = 1;
  song.bpm = 32767;
  song.instruments.push_back(Blip());
  song.orders.clear();
  for (int o = 0; o < orders; ++o) {
    song.orders.push_back(static_cast<uint8_t>(o));
    xmwriter::PatternDesc pattern;
    pattern.rows = 64;
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 32; ++c) {
        const uint8_t param = c == 0 ? 0x60 : static_cast<uint8_t>(0x61 + c % 15);
        pattern.At(r, c, 32) = {static_cast<uint8_t>(1 + (r + c) % 96), 1, 0, 14, param};
      }
    }
    song.patterns.push_back(pattern);
  }
  return xmwriter::WriteXm(song);
}

// A pass that never ends with hardly any effect to act on: one pattern of
// 256 rows whose last row loops back on 15 channels, each counting its own
// number of passes (they all run out together only after 720,720 of them).
std::vector<uint8_t> NestedLoops() {
  xmwriter::SongDesc song;
  song.channels = 32;
  song.speed = 1;
  song.bpm = 255;
  xmwriter::PatternDesc pattern;
  pattern.rows = 256;
  for (int c = 1; c <= 15; ++c) pattern.At(255, c, 32) = {0, 0, 0, 14, static_cast<uint8_t>(0x60 + c)};
  song.patterns.push_back(pattern);
  return xmwriter::WriteXm(song);
}

// Every query an `info` makes of a song just opened (with `start`, the
// start at order 1 of `render --start 1` too).
void BM_OpenAndMeasure(benchmark::State& state, std::vector<uint8_t> bytes, bool start) {
  double total = 0;
  for (auto _ : state) {
    const double begin = ThreadSeconds();
    xmloop_song* song = xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0);
    benchmark::DoNotOptimize(xmloop_duration_frames(song));
    for (int s = 0; s < xmloop_subsong_count(song); ++s) {
      xmloop_subsong_info info{};
      info.struct_size = sizeof info;
      benchmark::DoNotOptimize(xmloop_get_subsong_info(song, s, &info));
    }
    if (start) benchmark::DoNotOptimize(xmloop_set_position_order_row(song, 1, 0));
    xmloop_close(song);
    const double spent = ThreadSeconds() - begin;
    state.SetIterationTime(spent);
    total += spent;
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["cpu_ms"] = 1000 * total / static_cast<double>(state.iterations());
}

// Five minutes of 32 channels at speed 6, tempo 125: a note on every
// channel every other row, with volume slides; loops of `loopFrames`.
std::vector<uint8_t> FiveMinutes(int loopFrames) {
  xmwriter::SongDesc song;
  song.channels = 32;
  song.instruments.push_back(Blip(loopFrames));
  song.orders.clear();
  constexpr int kOrders = 45;  // 45 x 64 rows of 5,292 frames: 5 min 24 s
  for (int o = 0; o < kOrders; ++o) {
    song.orders.push_back(static_cast<uint8_t>(o));
    xmwriter::PatternDesc pattern;
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 32; ++c) {
        xmwriter::Cell& cell = pattern.At(r, c, 32);
        if ((r + c) % 2 == 0) {
          cell.note = static_cast<uint8_t>(20 + (o + r * 3 + c * 5) % 60);
          cell.instrument = 1;
        }
        cell.effect = 10;
        cell.param = 0x02;
      }
    }
    song.patterns.push_back(pattern);
  }
  return xmwriter::WriteXm(song);
}

// The dense song of an attack on seeking: 11 orders of one 256-row pattern
// of 32 channels, a note in every cell, speed 31, tempo 32 (about 1 h 54 min
// in 25 KB); its loops forward, or ping-pong.
std::vector<uint8_t> EveryCellSlow(xmwriter::Loop loop = xmwriter::Loop::Forward) {
  xmwriter::SongDesc song;
  song.channels = 32;
  song.speed = 31;
  song.bpm = 32;
  song.instruments.push_back(Blip(64, loop));
  song.orders.assign(11, 0);
  xmwriter::PatternDesc pattern;
  pattern.rows = 256;
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 32; ++c) pattern.At(r, c, 32) = {static_cast<uint8_t>(1 + (r + c) % 96), 1, 0, 0, 0};
  }
  song.patterns.push_back(pattern);
  return xmwriter::WriteXm(song);
}

// What a seek costs on a song just opened (the first, which runs the song
// unheard to a second before its end and keeps its states on the way: the
// dearest first seek), then the dearest of 64 seeks spread over the song,
// forward and back, as a player's position slider makes them; and what
// opening (loading and measuring) cost. Thread time of one core.
void BM_Seeks(benchmark::State& state, std::vector<uint8_t> bytes, int interpolation) {
  double opened = 0;
  double first = 0;
  double worst = 0;
  for (auto _ : state) {
    const double openStart = ThreadSeconds();
    xmloop_song* song = xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0);
    opened += ThreadSeconds() - openStart;
    if (song == nullptr) {
      state.SkipWithError("no such song");
      return;
    }
    xmloop_set_param(song, XMLOOP_PARAM_INTERPOLATION, interpolation);
    const double seconds = xmloop_duration_seconds(song);
    const double firstStart = ThreadSeconds();
    if (xmloop_set_position_seconds(song, std::max(0.0, seconds - 1)) != 1) state.SkipWithError("the seek was refused");
    const double firstSpent = ThreadSeconds() - firstStart;
    first += firstSpent;
    double spent = firstSpent;
    for (int i = 0; i < 64; ++i) {
      const double at = seconds * ((i * 37) % 64) / 64.0;
      const double start = ThreadSeconds();
      if (xmloop_set_position_seconds(song, at) != 1) state.SkipWithError("the seek was refused");
      const double one = ThreadSeconds() - start;
      worst = std::max(worst, one);
      spent += one;
    }
    xmloop_close(song);
    state.SetIterationTime(spent);
    state.counters["song_s"] = seconds;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["open_ms"] = 1000 * opened / iterations;
  state.counters["first_ms"] = 1000 * first / iterations;
  state.counters["later_ms"] = 1000 * worst;
}

BENCHMARK_CAPTURE(BM_OpenAndMeasure, SlowHeader, SlowHeader(), false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAndMeasure, EndlessLoops1, EndlessLoops(1), false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAndMeasure, NestedLoops, NestedLoops(), false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Order 1 is never reached within the measurement's bound: refused at once.
BENCHMARK_CAPTURE(BM_OpenAndMeasure, EndlessLoops8Start1, EndlessLoops(8), true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::vector<uint8_t> FileBytes(const char* path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path, "rb")) {
    uint8_t buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) != 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
  }
  return bytes;
}




// The songs built to cost the most (the dense hostile one, five minutes of
// 32 channels on long and on short loops), then every corpus song, XM and
// MOD, at linear and at sinc.
std::vector<std::string> CorpusSongs() {
  std::vector<std::string> songs;
  std::error_code ec;
  for (const char* folder : {XMLOOP_CORPUS_DIR, XMLOOP_MOD_CORPUS_DIR}) {
    if (!std::filesystem::is_directory(folder, ec)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".xm" || extension == ".mod")) songs.push_back(entry.path().string());
    }
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

const int registered = [] {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> songs = {
      {"EveryCellSlow", EveryCellSlow()},
      {"EveryCellSlowPingPong", EveryCellSlow(xmwriter::Loop::PingPong)},
      {"Loops64", FiveMinutes(64)},
      {"Loops2048", FiveMinutes(2048)}};
  for (const std::string& path : CorpusSongs()) {
    songs.emplace_back(std::filesystem::path(path).filename().string(), FileBytes(path.c_str()));
  }
  for (const auto& [name, bytes] : songs) {
    for (const auto& [kind, interpolation] :
         {std::pair{"linear", XMLOOP_INTERPOLATION_LINEAR}, std::pair{"sinc", XMLOOP_INTERPOLATION_SINC}}) {
      benchmark::RegisterBenchmark(("BM_Seeks/" + name + "/" + kind).c_str(), BM_Seeks, bytes, interpolation)
          ->UseManualTime()
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace

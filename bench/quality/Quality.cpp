#include "bench/quality/Quality.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace xmloop::quality {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSkipFrames = 8192;     // the note's start, left out of the spectra
constexpr int kSpectrumFrames = 65536;
constexpr int kBinsAround = 16;       // a tone's bins either side of its own under the window
constexpr double kAmplitude = 16000;  // the probes' samples' peak, about -6 dB

// ---- Probe songs ----------------------------------------------------------

// The cell's note and the sample's relative note that play a sample at
// `step` frames per output frame at 44,100 Hz, in the linear frequency mode
// (64 period units a semitone, finetune in halves of a unit): the nearest
// the format can give, within a 768th of an octave.
struct Pitch {
  uint8_t note;
  int8_t relativeNote;
  int8_t finetune;
};
Pitch PitchOfStep(double step) {
  const double e = 768.0 * std::log2(step * 44100.0 / 8363.0);
  const long units = std::lround(3072.0 + e);  // 64 x realNote + finetune / 2
  const long realNote = (units + 32) / 64;
  const long half = units - 64 * realNote;    // -32..31
  Pitch p{};
  p.relativeNote = 24;
  p.note = static_cast<uint8_t>(realNote - 24 + 1);
  p.finetune = static_cast<int8_t>(2 * half);
  return p;
}

// A song of one channel playing one note of the sample from its first row
// for about two seconds; with fadeRow, effect C00 on that row fades it out.
std::vector<uint8_t> NoteSong(const std::vector<int16_t>& data, uint32_t loopStart, uint32_t loopLength,
                              double step, int fadeRow = -1) {
  xmwriter::SongDesc song;
  song.channels = 2;
  xmwriter::SampleDesc sample;
  sample.data = data;
  if (loopLength != 0) {
    sample.loop = xmwriter::Loop::Forward;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
  }
  const Pitch pitch = PitchOfStep(step);
  sample.relativeNote = pitch.relativeNote;
  sample.finetune = pitch.finetune;
  sample.panning = 128;
  xmwriter::InstrumentDesc instrument;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  xmwriter::PatternDesc pattern;
  pattern.rows = 32;
  pattern.At(0, 0, song.channels) = {pitch.note, 1, 0, 0, 0};
  if (fadeRow >= 0) pattern.At(fadeRow, 0, song.channels) = {0, 0, 0, 0x0C, 0};
  song.patterns.push_back(pattern);
  return xmwriter::WriteXm(song);
}

// `cycles` cycles of a sine over `frames` frames: a whole loop.
std::vector<int16_t> SineLoop(uint32_t frames, uint32_t cycles) {
  std::vector<int16_t> data(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    data[i] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * kPi * cycles * (i % frames) / frames)));
  }
  return data;
}

// A saw as a tracker's sample holds it: straight ramps of `period` frames.
std::vector<int16_t> SawLoop(uint32_t frames, uint32_t period) {
  std::vector<int16_t> data(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    data[i] = static_cast<int16_t>(std::lround(kAmplitude * (2.0 * (i % period) + 1.0 - period) / period));
  }
  return data;
}

// ---- Spectra --------------------------------------------------------------

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * kPi / static_cast<double>(len);
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 200; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// The power in each bin (0..N/2) of the analysed stretch under a Kaiser
// window whose side lobes lie some 190 dB down: leakage from a tone stays
// within kBinsAround bins of it, far below any figure measured here.
std::vector<double> PowerSpectrum(const Rendering& x) {
  std::vector<std::complex<double>> a(kSpectrumFrames);
  constexpr double kBeta = 20.0;
  const double norm = BesselI0(kBeta);
  for (int i = 0; i < kSpectrumFrames; ++i) {
    const double r = 2.0 * i / (kSpectrumFrames - 1) - 1.0;
    const double w = BesselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    const size_t at = static_cast<size_t>(kSkipFrames + i);
    a[i] = at < x.size() ? x[at] * w : 0.0;
  }
  Fft(a);
  std::vector<double> power(kSpectrumFrames / 2 + 1);
  for (size_t k = 0; k < power.size(); ++k) power[k] = std::norm(a[k]);
  return power;
}

double Db(double ratio) { return ratio > 0 ? 10.0 * std::log10(ratio) : -std::numeric_limits<double>::infinity(); }

// The strongest bin above the lowest few, and its centre to a fraction of
// a bin (a parabola through the logarithms of it and its neighbours).
double PeakBin(const std::vector<double>& power) {
  size_t peak = kBinsAround;
  for (size_t k = kBinsAround; k + 1 < power.size(); ++k) {
    if (power[k] > power[peak]) peak = k;
  }
  const double l = std::log(power[peak - 1]);
  const double c = std::log(power[peak]);
  const double r = std::log(power[peak + 1]);
  const double denominator = l - 2 * c + r;
  return static_cast<double>(peak) + (denominator != 0 ? 0.5 * (l - r) / denominator : 0.0);
}

// Power in the bins within kBinsAround of the tones at the given bins, and
// in all the others (the lowest bins, where nothing is played, left out).
struct Split {
  double tones = 0;
  double rest = 0;
};
Split SplitAt(const std::vector<double>& power, const std::vector<double>& toneBins) {
  std::vector<bool> isTone(power.size(), false);
  for (const double bin : toneBins) {
    const long centre = std::lround(bin);
    for (long k = centre - kBinsAround; k <= centre + kBinsAround; ++k) {
      if (k >= 0 && k < static_cast<long>(power.size())) isTone[static_cast<size_t>(k)] = true;
    }
  }
  Split split;
  for (size_t k = kBinsAround; k < power.size(); ++k) (isTone[k] ? split.tones : split.rest) += power[k];
  return split;
}

double Products(const Rendering& x) {
  const std::vector<double> power = PowerSpectrum(x);
  const Split split = SplitAt(power, {PeakBin(power)});
  return Db(split.rest / split.tones);
}

double Level(const Rendering& x) {
  const std::vector<double> power = PowerSpectrum(x);
  return Db(SplitAt(power, {PeakBin(power)}).tones);
}

// The saw's harmonics up to the output's Nyquist frequency are its own;
// every other product is an alias or an image.
double Aliasing(const Rendering& x) {
  const std::vector<double> power = PowerSpectrum(x);
  const double fundamental = PeakBin(power);
  std::vector<double> harmonics;
  for (double bin = fundamental; bin < kSpectrumFrames / 2.0 + kBinsAround; bin += fundamental) harmonics.push_back(bin);
  const Split split = SplitAt(power, harmonics);
  return Db(split.rest / split.tones);
}

double Peak(const Rendering& x, size_t frames) {
  double peak = 0;
  for (size_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

double Difference(const Rendering& a, const Rendering& b) {
  double largest = 0;
  const size_t frames = std::min({a.size(), b.size(), static_cast<size_t>(kProbeFrames)});
  for (size_t i = 0; i < frames; ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
  return 20.0 * std::log10(largest / Peak(a, frames));
}

// From the first frame after the note has settled at its level on: the
// largest change between neighbouring frames, against that level. A fade
// over 128 frames changes by 1/128 of the level each frame (-42 dB).
double Snap(const Rendering& x) {
  const double level = x[kSkipFrames];
  double largest = 0;
  for (size_t i = kSkipFrames + 1; i < std::min(x.size(), static_cast<size_t>(kProbeFrames)); ++i) largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
  return 20.0 * std::log10(largest / std::fabs(level));
}

}  // namespace

std::vector<Probe> ProbeSongs() {
  std::vector<Probe> probes;
  const auto add = [&probes](std::string name, std::string measure, Reading reading, std::vector<uint8_t> song,
                             std::string pairedWith = "") {
    probes.push_back({std::move(name), std::move(measure), reading, std::move(song), std::move(pairedWith)});
  };
  // Sines played at step 0.8: a loop of 800 frames holds whole cycles of each.
  add("sine-1-32", "", Reading::Level, NoteSong(SineLoop(800, 25), 0, 800, 0.8));
  add("sine-1-8", "spurious products, sine at 1/8, step 0.8", Reading::Products, NoteSong(SineLoop(800, 100), 0, 800, 0.8));
  add("sine-1-4", "droop at 1/4", Reading::Level, NoteSong(SineLoop(800, 200), 0, 800, 0.8), "sine-1-32");
  add("sine-044", "droop at 0.44", Reading::Level, NoteSong(SineLoop(800, 352), 0, 800, 0.8), "sine-1-32");
  // Upsampled: a sine at 0.4 of the sample's rate at step 0.5 has its image
  // at 0.6 of it, 0.3 of the output's rate.
  add("image", "image energy, sine at 0.4, step 0.5", Reading::Products, NoteSong(SineLoop(800, 320), 0, 800, 0.5));
  for (const double step : {1.43, 2.27, 3.82}) {
    char name[32];
    std::snprintf(name, sizeof name, "saw-%.2f", step);
    char measure[64];
    std::snprintf(measure, sizeof measure, "saw aliasing, step %.2f", step);
    add(name, measure, Reading::Aliasing, NoteSong(SawLoop(1024, 64), 0, 1024, step));
  }
  // An attack of noise falling away, then a loop of a sine and its third;
  // and the same sample with the loop written out 700 times (longer than the
  // rendering reaches).
  std::vector<int16_t> attack;
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double noise = static_cast<double>(static_cast<int32_t>(seed >> 8) % 20000) / 20000.0;
    attack.push_back(static_cast<int16_t>(std::lround(kAmplitude * noise * (1.0 - i / 300.0))));
  }
  std::vector<int16_t> loop(96);
  for (int i = 0; i < 96; ++i) {
    loop[i] = static_cast<int16_t>(std::lround(0.7 * kAmplitude * std::sin(2 * kPi * i / 96) +
                                               0.3 * kAmplitude * std::sin(6 * kPi * i / 96)));
  }
  std::vector<int16_t> looped = attack;
  looped.insert(looped.end(), loop.begin(), loop.end());
  std::vector<int16_t> unrolled = attack;
  for (int lap = 0; lap < 700; ++lap) unrolled.insert(unrolled.end(), loop.begin(), loop.end());
  add("attack-unrolled", "", Reading::Level, NoteSong(unrolled, 0, 0, 0.8));
  add("attack-loop", "first entry into a loop, step 0.8", Reading::Difference, NoteSong(looped, 300, 96, 0.8),
      "attack-unrolled");
  // A level held by an 8-frame loop, faded out by C00 on row 4 at step 2.27.
  add("fade-short-loop", "ramp snap, 8-frame loop, step 2.27", Reading::Snap,
      NoteSong(std::vector<int16_t>(8, static_cast<int16_t>(kAmplitude)), 0, 8, 2.27, 4));
  return probes;
}

std::vector<Figure> Measure(const std::function<Rendering(const Probe&)>& render) {
  std::map<std::string, Rendering> renderings;
  std::vector<Figure> figures;
  for (const Probe& probe : ProbeSongs()) {
    const Rendering& x = renderings[probe.name] = render(probe);
    if (probe.measure.empty()) continue;
    double value = 0;
    switch (probe.reading) {
      case Reading::Products:
        value = Products(x);
        break;
      case Reading::Level:
        value = Level(x) - Level(renderings[probe.pairedWith]);
        break;
      case Reading::Aliasing:
        value = Aliasing(x);
        break;
      case Reading::Difference:
        value = Difference(x, renderings[probe.pairedWith]);
        break;
      case Reading::Snap:
        value = Snap(x);
        break;
    }
    figures.push_back({probe.measure, value});
  }
  return figures;
}

Rendering RenderWithXmloop(const Probe& probe, int interpolation) {
  xmloop_song* song = xmloop_open_memory(probe.song.data(), probe.song.size(), nullptr, nullptr, 0);
  if (song == nullptr) return {};
  xmloop_set_param(song, XMLOOP_PARAM_INTERPOLATION, interpolation);
  std::vector<float> frames(2 * static_cast<size_t>(kProbeFrames));
  const size_t got = xmloop_render_float(song, frames.data(), kProbeFrames);
  xmloop_close(song);
  Rendering left(got);
  for (size_t i = 0; i < got; ++i) left[i] = frames[2 * i];
  return left;
}

Rendering ReadWav(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  const auto u16 = [&bytes](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return {};
  }
  uint32_t format = 0, channels = 0, bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
      format = u16(body);
      channels = u16(body + 2);
      bits = u16(body + 14);
      if (format == 0xFFFE && body + 26 <= bytes.size()) format = u16(body + 24);  // extensible: its sub-format
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && channels != 0) {
      const size_t end = std::min<size_t>(bytes.size(), body + size);
      const size_t frameBytes = channels * bits / 8;
      Rendering left;
      for (size_t f = body; f + frameBytes <= end; f += frameBytes) {
        if (format == 1 && bits == 16) {
          left.push_back(static_cast<int16_t>(u16(f)) / 32768.0);
        } else if (format == 3 && bits == 32) {
          const uint32_t raw = u32(f);
          float value;
          std::memcpy(&value, &raw, sizeof value);
          left.push_back(value);
        } else {
          return {};
        }
      }
      return left;
    }
    at = body + size + (size & 1);
  }
  return {};
}

}  // namespace xmloop::quality

#include "tools/make-song/Synth.h"

#include <cmath>

namespace xmloop::songgen {

double Sine(double x) {
  // Reduce to -pi..pi, then fold onto -pi/2..pi/2 where the series is short.
  const double turns = std::floor(x / (2.0 * kPi) + 0.5);
  double r = x - turns * (2.0 * kPi);
  if (r > kPi / 2.0) r = kPi - r;
  if (r < -kPi / 2.0) r = -kPi - r;
  const double r2 = r * r;
  double term = r;
  double sum = r;
  for (int k = 1; k <= 9; ++k) {
    term = -term * r2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double Cosine(double x) { return Sine(x + kPi / 2.0); }

double Exp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  constexpr double kLn2 = 0.69314718055994530942;
  const double k = std::floor(x / kLn2 + 0.5);
  const double r = x - k * kLn2;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 14; ++n) {
    term = term * r / static_cast<double>(n);
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));  // exact scaling by 2^k
}

double Tanh(double x) {
  if (x > 20.0) return 1.0;
  if (x < -20.0) return -1.0;
  const double e = Exp(2.0 * x);
  return (e - 1.0) / (e + 1.0);
}

double Noise::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return static_cast<double>(state_) / 2147483648.0 - 1.0;
}

std::vector<int16_t> ToFrames(const std::vector<double>& signal, double peak) {
  double largest = 0.0;
  for (double v : signal) largest = std::fmax(largest, std::fabs(v));
  const double scale = largest > 0.0 ? peak * 32767.0 / largest : 0.0;
  std::vector<int16_t> frames;
  frames.reserve(signal.size());
  for (double v : signal) {
    double x = std::floor(v * scale + 0.5);
    if (x > 32767.0) x = 32767.0;
    if (x < -32768.0) x = -32768.0;
    frames.push_back(static_cast<int16_t>(x));
  }
  return frames;
}

namespace {

// The square wave at a phase counted in cycles.
double Square(double cycles) { return cycles - std::floor(cycles) < 0.5 ? 1.0 : -1.0; }

// Six detuned square oscillators: the clangorous part of cymbals and hats.
double Metal(double t) {
  static const double kFrequencies[6] = {587.0, 845.0, 1031.0, 1473.0, 1619.0, 2213.0};
  double sum = 0.0;
  for (double f : kFrequencies) sum += Square(f * t);
  return sum / 6.0;
}

// A smooth fade to zero over the last `fraction` of a one-shot sample, so it
// ends without a click.
void FadeTail(std::vector<double>& signal, double fraction) {
  const size_t n = signal.size();
  const size_t start = n - static_cast<size_t>(static_cast<double>(n) * fraction);
  for (size_t i = start; i < n; ++i) {
    const double x = static_cast<double>(i - start) / static_cast<double>(n - start);
    const double gain = 0.5 + 0.5 * Cosine(kPi * x);
    signal[i] *= gain;
  }
}

xmwriter::SampleDesc OneShot(const char* name, const std::vector<double>& signal, int8_t relativeNote) {
  xmwriter::SampleDesc s;
  s.name = name;
  s.bits = 16;
  s.data = ToFrames(signal, 0.95);
  s.relativeNote = relativeNote;
  return s;
}

// Amplitude of harmonic n of a band-limited wave whose brightness is
// `cutoff` (in harmonics): a gentle fourth-order roll-off.
double RollOff(int n, double cutoff) {
  const double q = static_cast<double>(n) / cutoff;
  return 1.0 / (1.0 + q * q * q * q);
}

// `cycles` waveform cycles of kCycleFrames frames, each frame the sum of
// harmonics weighted by weight(n, cycle position), where the position runs
// continuously from 0 so that a changing timbre has no seams.
template <typename Weight>
std::vector<double> HarmonicCycles(int cycles, int harmonics, Weight weight) {
  std::vector<double> out(static_cast<size_t>(cycles) * kCycleFrames);
  for (size_t i = 0; i < out.size(); ++i) {
    const double x = static_cast<double>(i) / kCycleFrames;  // in cycles
    double sum = 0.0;
    for (int n = 1; n <= harmonics; ++n) sum += weight(n, x) * Sine(2.0 * kPi * n * x);
    out[i] = sum;
  }
  return out;
}

xmwriter::SampleDesc LoopedTone(const char* name, const std::vector<double>& signal, uint32_t loopStart,
                                uint32_t loopLength, xmwriter::Loop loop) {
  xmwriter::SampleDesc s;
  s.name = name;
  s.bits = 16;
  s.data = ToFrames(signal, 0.9);
  s.loopStart = loopStart;
  s.loopLength = loopLength;
  s.loop = loop;
  s.relativeNote = kTonalRelativeNote;
  return s;
}

}  // namespace

xmwriter::SampleDesc MakeKick() {
  const int frames = static_cast<int>(0.36 * kDrumRate);
  std::vector<double> x(static_cast<size_t>(frames));
  Noise noise(0x4b1c4u);
  LowPass click(0.35);
  double phase = 0.0;
  for (int i = 0; i < frames; ++i) {
    const double t = i / kDrumRate;
    // A pitch that falls fast from a punch to a low hum.
    const double f = 47.0 + 125.0 * Exp(-t / 0.032);
    phase += 2.0 * kPi * f / kDrumRate;
    const double body = Sine(phase) * Exp(-t / 0.2);
    const double attack = click.Run(noise.Next()) * Exp(-t / 0.004) * 0.5;
    x[static_cast<size_t>(i)] = Tanh(1.8 * (body + attack));
  }
  FadeTail(x, 0.15);
  return OneShot("kick", x, 12);
}

xmwriter::SampleDesc MakeSnare() {
  const int frames = static_cast<int>(0.3 * kDrumRate);
  std::vector<double> x(static_cast<size_t>(frames));
  Noise noise(0x5a4eu);
  HighPass hiss(0.18);
  LowPass soften(0.7);
  for (int i = 0; i < frames; ++i) {
    const double t = i / kDrumRate;
    const double body = Sine(2.0 * kPi * 188.0 * t) * Exp(-t / 0.055) * 0.75 +
                        Sine(2.0 * kPi * 331.0 * t) * Exp(-t / 0.03) * 0.35;
    const double rattle = soften.Run(hiss.Run(noise.Next())) * Exp(-t / 0.085) * 1.1;
    x[static_cast<size_t>(i)] = Tanh(1.3 * (body + rattle));
  }
  FadeTail(x, 0.2);
  return OneShot("snare", x, 12);
}

namespace {

std::vector<double> Hat(double seconds, double decay, uint32_t seed) {
  const int frames = static_cast<int>(seconds * kBrightDrumRate);
  std::vector<double> x(static_cast<size_t>(frames));
  Noise noise(seed);
  HighPass first(0.55);
  HighPass second(0.55);
  for (int i = 0; i < frames; ++i) {
    const double t = i / kBrightDrumRate;
    const double raw = 0.65 * noise.Next() + 0.35 * Metal(t * 2.3);
    x[static_cast<size_t>(i)] = second.Run(first.Run(raw)) * Exp(-t / decay);
  }
  FadeTail(x, 0.25);
  return x;
}

}  // namespace

xmwriter::SampleDesc MakeClosedHat() { return OneShot("hat closed", Hat(0.07, 0.014, 0x6a7cu), 24); }

xmwriter::SampleDesc MakeOpenHat() {
  // Played on D-4 (two semitones above the closed hat's C-4) at its own rate.
  return OneShot("hat open", Hat(0.3, 0.09, 0x09e4u), 22);
}

xmwriter::SampleDesc MakeCrash() {
  // Steady bright noise with a burst in front; the loop carries the ring and
  // the instrument's volume envelope lets it die away.
  constexpr int kFrames = 8192;
  constexpr int kLoopStart = 1024;
  std::vector<double> x(kFrames);
  Noise noise(0xc2a5u);
  HighPass first(0.4);
  HighPass second(0.4);
  for (int i = 0; i < kFrames; ++i) {
    const double t = i / kBrightDrumRate;
    const double raw = 0.7 * noise.Next() + 0.3 * Metal(t * 1.7);
    const double burst = 1.0 + 0.8 * Exp(-t / 0.008);
    x[static_cast<size_t>(i)] = second.Run(first.Run(raw)) * burst;
  }
  xmwriter::SampleDesc s = OneShot("crash", x, 24);
  s.loopStart = kLoopStart;
  s.loopLength = kFrames - kLoopStart;
  s.loop = xmwriter::Loop::Forward;
  return s;
}

xmwriter::SampleDesc MakeTom() {
  const int frames = static_cast<int>(0.42 * kDrumRate);
  std::vector<double> x(static_cast<size_t>(frames));
  Noise noise(0x7077u);
  LowPass thud(0.3);
  double phase = 0.0;
  for (int i = 0; i < frames; ++i) {
    const double t = i / kDrumRate;
    const double f = 98.0 + 60.0 * Exp(-t / 0.07);
    phase += 2.0 * kPi * f / kDrumRate;
    const double body = Sine(phase) * Exp(-t / 0.16);
    const double skin = thud.Run(noise.Next()) * Exp(-t / 0.012) * 0.4;
    x[static_cast<size_t>(i)] = Tanh(1.4 * (body + skin));
  }
  FadeTail(x, 0.2);
  return OneShot("tom", x, 12);
}

xmwriter::SampleDesc MakeBass() {
  // A saw whose brightness falls over the first cycles (a plucked filter),
  // then one steady cycle that loops.
  constexpr int kCycles = 24;
  constexpr double kSteadyFrom = kCycles - 1;
  auto weight = [&](int n, double x) {
    const double c = x < kSteadyFrom ? x : kSteadyFrom;
    const double cutoff = 3.5 + 11.0 * Exp(-c / 5.0);
    const double fundamental = n == 1 ? 1.4 : 1.0;
    return fundamental * RollOff(n, cutoff) / n;
  };
  const std::vector<double> x = HarmonicCycles(kCycles, 28, weight);
  return LoopedTone("bass", x, (kCycles - 1) * kCycleFrames, kCycleFrames, xmwriter::Loop::Forward);
}

xmwriter::SampleDesc MakeLead() {
  // Between a square and a saw (even harmonics at reduced level), a little
  // brighter in its first cycles; the last cycle loops.
  constexpr int kCycles = 10;
  constexpr double kSteadyFrom = kCycles - 1;
  auto weight = [&](int n, double x) {
    const double c = x < kSteadyFrom ? x : kSteadyFrom;
    const double cutoff = 9.0 + 6.0 * Exp(-c / 2.5);
    const double colour = n % 2 == 1 ? 1.0 : 0.55;
    return colour * RollOff(n, cutoff) / n;
  };
  const std::vector<double> x = HarmonicCycles(kCycles, 18, weight);
  return LoopedTone("lead", x, (kCycles - 1) * kCycleFrames, kCycleFrames, xmwriter::Loop::Forward);
}

xmwriter::SampleDesc MakeChip() {
  // A band-limited square for the arpeggios.
  auto weight = [](int n, double) { return n % 2 == 1 ? RollOff(n, 11.0) / n : 0.0; };
  const std::vector<double> x = HarmonicCycles(1, 15, weight);
  return LoopedTone("chip", x, 0, kCycleFrames, xmwriter::Loop::Forward);
}

xmwriter::SampleDesc MakePad() {
  // Three slightly detuned saws (127, 128 and 129 cycles in the loop, about
  // 13 cents apart) built from cosines with whole cycle counts: the wave is
  // symmetric about both ends of the loop, so the ping-pong turn is seamless.
  constexpr int kFrames = 128 * kCycleFrames;
  constexpr int kHarmonics = 14;
  struct Partial {
    double cycles;
    double amplitude;
  };
  std::vector<Partial> partials;
  Noise signs(0x9adu);
  const int voices[3] = {127, 128, 129};
  const double voiceGain[3] = {0.8, 1.0, 0.8};
  for (int v = 0; v < 3; ++v) {
    for (int n = 1; n <= kHarmonics; ++n) {
      const double q = n / 6.0;
      const double sign = signs.Next() < 0.0 ? -1.0 : 1.0;
      partials.push_back({static_cast<double>(voices[v] * n), sign * voiceGain[v] / (n * (1.0 + q * q))});
    }
  }
  std::vector<double> x(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    double sum = 0.0;
    for (const Partial& p : partials) sum += p.amplitude * Cosine(2.0 * kPi * p.cycles * i / kFrames);
    x[static_cast<size_t>(i)] = sum;
  }
  return LoopedTone("pad", x, 0, kFrames, xmwriter::Loop::PingPong);
}

xmwriter::SampleDesc MakeBell() {
  // A struck tone: inharmonic partials that ring out within the first 32
  // cycles over a steady harmonic tone, whose last four cycles loop.
  constexpr int kAttackCycles = 32;
  constexpr int kLoopCycles = 4;
  constexpr int kAttack = kAttackCycles * kCycleFrames;
  constexpr int kFrames = (kAttackCycles + kLoopCycles) * kCycleFrames;
  struct Partial {
    double ratio;
    double amplitude;
    double decay;  // seconds at the sample's own rate
  };
  const Partial ring[4] = {{2.76, 0.55, 0.035}, {5.40, 0.3, 0.02}, {8.93, 0.15, 0.012}, {13.3, 0.1, 0.006}};
  std::vector<double> x(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const double cycles = static_cast<double>(i) / kCycleFrames;
    const double t = i / kDrumRate;
    double sum = Sine(2.0 * kPi * cycles) + 0.3 * Sine(4.0 * kPi * cycles) + 0.08 * Sine(6.0 * kPi * cycles);
    if (i < kAttack) {
      // The ringing partials have all but died by the loop; a short taper
      // takes the rest to exactly zero there.
      const double taper = i < kAttack * 3 / 4 ? 1.0 : 0.5 + 0.5 * Cosine(kPi * (i - kAttack * 3 / 4) / (kAttack / 4.0));
      for (const Partial& p : ring) sum += taper * p.amplitude * Exp(-t / p.decay) * Sine(2.0 * kPi * p.ratio * cycles);
    }
    x[static_cast<size_t>(i)] = sum;
  }
  return LoopedTone("bell", x, kAttack, kLoopCycles * kCycleFrames, xmwriter::Loop::Forward);
}

}  // namespace xmloop::songgen

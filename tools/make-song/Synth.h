// Sound synthesis for the project's own song: deterministic mathematics,
// a seeded noise source, simple filters, and the builders of the song's
// samples. The song file must come out byte for byte the same on every
// machine, so nothing here calls the C library's transcendental functions
// (their last bits differ between library versions): sine and exponential
// are computed from basic IEEE operations only.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/xmwriter/XmWriter.h"

namespace xmloop::songgen {

constexpr double kPi = 3.14159265358979323846;

// A waveform cycle of this many frames sounds at the right pitch with the
// relative note below: note C-4 plays the sample at 16,726 Hz, and
// 16,726 / 64 = 261.3 Hz, middle C.
constexpr int kCycleFrames = 64;
constexpr int8_t kTonalRelativeNote = 12;
// Drum samples are made at the rate note C-4 plays them (with relative
// note 12) or at twice that rate (relative note 24).
constexpr double kDrumRate = 16726.0;
constexpr double kBrightDrumRate = 33452.0;

double Sine(double x);
double Cosine(double x);
double Exp(double x);
double Tanh(double x);

// xorshift32 white noise in -1..1, the same sequence for the same seed.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  double Next();

 private:
  uint32_t state_;
};

// One-pole filters with a fixed coefficient (0 < a < 1, larger = faster).
class LowPass {
 public:
  explicit LowPass(double a) : a_(a) {}
  double Run(double x) {
    y_ += a_ * (x - y_);
    return y_;
  }

 private:
  double a_;
  double y_ = 0.0;
};

class HighPass {
 public:
  explicit HighPass(double a) : low_(a) {}
  double Run(double x) { return x - low_.Run(x); }

 private:
  LowPass low_;
};

// Scales a signal so that its largest magnitude is `peak` of full scale and
// rounds it to 16-bit frames.
std::vector<int16_t> ToFrames(const std::vector<double>& signal, double peak);

// The instruments' raw material. Each returns a complete sample record
// (frames, loop, tuning); volumes and panning are set by the song.
xmwriter::SampleDesc MakeKick();
xmwriter::SampleDesc MakeSnare();
xmwriter::SampleDesc MakeClosedHat();
xmwriter::SampleDesc MakeOpenHat();
xmwriter::SampleDesc MakeCrash();
xmwriter::SampleDesc MakeTom();
xmwriter::SampleDesc MakeBass();
xmwriter::SampleDesc MakeLead();
xmwriter::SampleDesc MakePad();
xmwriter::SampleDesc MakeChip();
xmwriter::SampleDesc MakeBell();

}  // namespace xmloop::songgen

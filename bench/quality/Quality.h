// What a listener hears at each interpolation, measured on probe songs made
// in code: sines and saws at chosen steps, a loop after an attack, a fade
// over a short loop. The same measures apply to any player's rendering of
// the probe songs (a WAV file), so the figures stand beside the reference
// players' ones. Used by the quality benchmark and by the tests that hold
// the sinc interpolation to its limits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xmloop::quality {

// One probe: a song of one note, and how its rendering is read.
enum class Reading {
  Products,    // a sine: everything else in the output, against the sine (dB)
  Level,       // a sine: its level in the output (dB, taken against the reference probe)
  Aliasing,    // a saw: everything but its own harmonics below the output's Nyquist, against them (dB)
  Difference,  // largest difference from the paired probe's rendering, against the peak (dB)
  Snap,        // largest change from one frame to the next while the note fades, against its level (dB)
};

struct Probe {
  std::string name;         // file name without .xm
  std::string measure;      // what the figure is, as the table heads it
  Reading reading;
  std::vector<uint8_t> song;
  std::string pairedWith;   // Level: the reference probe; Difference: the probe it is compared with
};

// Every probe song, in the order the table gives their figures (paired
// probes come after the ones they are read against).
std::vector<Probe> ProbeSongs();

// Left channel of a rendering, as floats where 1.0 is 16-bit full scale.
using Rendering = std::vector<double>;

// The frames a rendering of a probe must have (the analysis reads them all).
constexpr int kProbeFrames = 8192 + 65536;

// The figures of every measured probe (in ProbeSongs' order, the
// reference probes left out), given how to render a probe.
struct Figure {
  std::string measure;
  double value;  // dB; -inf where the two renderings are the same
};
std::vector<Figure> Measure(const std::function<Rendering(const Probe&)>& render);

// Our own engine's rendering of a probe at an interpolation kind
// (XMLOOP_INTERPOLATION_*), through the public interface.
Rendering RenderWithXmloop(const Probe& probe, int interpolation);

// A rendering read from a WAV file (16-bit PCM or 32-bit float); empty
// when the file cannot be read as one.
Rendering ReadWav(const std::string& path);

}  // namespace xmloop::quality

// The project's pictures, drawn with cairo: the banner (a dark gradient, the
// first rows of the song's chorus as a tracker shows them, a looping
// waveform, and the name) and the icon (a looping waveform in a rounded
// square). The callers own the surfaces they get.
#pragma once

#include <cairo.h>

namespace xmloop::art {

constexpr int kBannerWidth = 468;
constexpr int kBannerHeight = 233;
constexpr int kIconSize = 64;

cairo_surface_t* DrawBanner();
cairo_surface_t* DrawIcon(int size);

}  // namespace xmloop::art

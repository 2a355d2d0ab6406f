// The two picture files the window program embeds, from cairo surfaces: a
// 24-bit uncompressed bitmap with bottom-up rows, and an icon file holding
// one 32-bit image with alpha (bitmap-encoded, with its transparency mask).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xmloop::art {

std::vector<uint8_t> BitmapFile(cairo_surface_t* image);
std::vector<uint8_t> IconFile(cairo_surface_t* image);

// Writes beside the target and renames, so a failure leaves no half file.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace xmloop::art

/*
 * Encodes cairo surfaces as Windows bitmap and icon files in memory, and stores such bytes on
 * disk. Both encoders flush the surface before reading its pixels, append little-endian fields to
 * a vector, share one info header and write the rows from the bottom up. The bitmap drops alpha,
 * while the icon keeps it and has to undo cairo's premultiplied colours.
 */
#include "tools/make-art/ImageFiles.h"

#include <cstdio>

namespace xmloop::art {
namespace {

// Low byte first whatever the host's byte order, so 0x1234 becomes 34 12; higher bits are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The 40-byte header that both files use for their pixels.
void PutInfoHeader(std::vector<uint8_t>& out, int width, int height, int bits, uint32_t imageBytes) {
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  // A positive height tells readers that the rows run from the bottom up, as both encoders write
  // them.
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);  // planes
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, 0);  // uncompressed
  Put32(out, imageBytes);
  Put32(out, 2835);  // 72 dots per inch
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
}

// A cairo pixel: native-endian 32-bit, alpha on top, colour premultiplied.
uint32_t Pixel(cairo_surface_t* image, int x, int y) {
  // Goes by the stride, since cairo may pad its rows. The surface must have a 32-bit format and be
  // flushed.
  const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  return reinterpret_cast<const uint32_t*>(row)[x];
}

uint8_t Unpremultiply(uint32_t channel, uint32_t alpha) {
  if (alpha == 0) return 0;
  // Half of alpha is added to round to nearest: 64 at alpha 128 gives 16384 / 128 = 128. The clamp
  // catches a channel larger than its alpha.
  const uint32_t v = (channel * 255 + alpha / 2) / alpha;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

std::vector<uint8_t> BitmapFile(cairo_surface_t* image) {
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and one of padding, while
  // the banner's 1404 need none.
  const uint32_t rowBytes = static_cast<uint32_t>(width * 3 + 3) / 4 * 4;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 14 + 40 + imageBytes);
  Put32(out, 0);
  Put32(out, 14 + 40);
  PutInfoHeader(out, width, height, 24, imageBytes);
  for (int y = height - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      const uint32_t p = Pixel(image, x, y);
      out.push_back(static_cast<uint8_t>(p));        // blue
      out.push_back(static_cast<uint8_t>(p >> 8));   // green
      out.push_back(static_cast<uint8_t>(p >> 16));  // red
    }
    while (out.size() - start < rowBytes) out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> IconFile(cairo_surface_t* image) {
  cairo_surface_flush(image);
  // The width stands for both sides, so the surface has to be square.
  const int size = cairo_image_surface_get_width(image);
  const uint32_t colourBytes = static_cast<uint32_t>(size * size * 4);
  // One bit per pixel, rounded up to 32 bits: 8 bytes a row at size 64, 4 at size 16.
  const uint32_t maskRow = static_cast<uint32_t>((size + 31) / 32 * 4);
  const uint32_t maskBytes = maskRow * static_cast<uint32_t>(size);
  const uint32_t imageBytes = 40 + colourBytes + maskBytes;

  std::vector<uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon
  Put16(out, 1);  // one image
  // The field is one byte; 256 wraps to 0, which the icon format reads as 256.
  out.push_back(static_cast<uint8_t>(size));
  out.push_back(static_cast<uint8_t>(size));
  out.push_back(0);  // no palette
  out.push_back(0);
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits per pixel
  Put32(out, imageBytes);
  // 6 bytes of header and 16 for the single entry.
  Put32(out, 22);  // the image follows this directory

  // Twice the height: the colour rows, then the mask rows.
  PutInfoHeader(out, size, size * 2, 32, colourBytes + maskBytes);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const uint32_t p = Pixel(image, x, y);
      const uint32_t a = p >> 24;
      out.push_back(Unpremultiply(p & 0xFF, a));
      out.push_back(Unpremultiply((p >> 8) & 0xFF, a));
      out.push_back(Unpremultiply((p >> 16) & 0xFF, a));
      out.push_back(static_cast<uint8_t>(a));
    }
  }
  // The mask: a set bit marks a fully transparent pixel.
  for (int y = size - 1; y >= 0; --y) {
    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
    std::vector<uint8_t> row(maskRow, 0);
    for (int x = 0; x < size; ++x)
      if ((Pixel(image, x, y) >> 24) == 0) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may fail to reach the disk until the close, so its result counts too. The
  // rename waits for both, and the old target stays until then.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace xmloop::art

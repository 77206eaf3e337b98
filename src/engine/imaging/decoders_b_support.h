#pragma once
// Pieces shared by the RAW, JPEG XR, DICOM, ImageMagick and EMF decoders. The inline ones are
// also used by the imaging helper process, which does not link the engine.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/imaging/bitmap.h"
#include "engine/imaging/decoder.h"

namespace sorvelin::imaging::support {

// No decoder hands out a picture larger than this: a damaged header that claims more is a corrupt
// file, not a reason to exhaust memory.
inline constexpr int64_t kMaxPixels = kMaxDecodePixels;

inline bool SaneSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= (1 << 20) && height <= (1 << 20) &&
         width * height <= kMaxPixels;
}

inline DecodeResult Status(DecodeStatus status) {
  DecodeResult r;
  r.status = status;
  return r;
}

// Ok when the file can be opened for reading, AccessDenied otherwise.
DecodeStatus CheckReadable(const std::string& path);

// Reads a whole file. AccessDenied when it cannot be opened or read, Corrupt when it is empty or
// larger than max_bytes.
DecodeStatus ReadWholeFile(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out);

// The smallest power-of-two reduction, up to max_factor, whose result still covers min_width by
// min_height (a zero minimum asks for no reduction in that direction).
inline int ReductionFor(int width, int height, int min_width, int min_height, int max_factor) {
  int factor = 1;
  while (factor * 2 <= max_factor) {
    int next = factor * 2;
    int w = (width + next - 1) / next;
    int h = (height + next - 1) / next;
    if ((min_width <= 0 && min_height <= 0) || w < min_width || h < min_height) break;
    factor = next;
  }
  return factor;
}

// Turns a bitmap by a dcraw-style flip code: bit 4 swaps rows and columns, then bit 2 reverses
// the rows and bit 1 the columns, all in the stored picture's terms.
void ApplyFlip(Bitmap& bitmap, int flip);

// The flip code for an EXIF orientation value (1 to 8; anything else is no flip).
int FlipFromExifOrientation(int orientation);

// Decodes an in-memory JPEG, reduced by DCT scaling to the smallest size that still covers the
// minimum. full_width and full_height receive the stored size. False on any libjpeg error.
bool DecodeJpegMemory(const uint8_t* data, size_t size, int min_width, int min_height, Bitmap& out,
                      int* full_width, int* full_height);

// Linear light (0..1, scRGB) to an 8-bit sRGB value.
inline uint8_t LinearToSrgb8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(s * 255.0f));
}

}  // namespace sorvelin::imaging::support

#pragma once
// The picture size an EMF's header gives, read both by the EMF decoder (for the size alone) and
// by the imaging helper that renders the file, so both report the same full size.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sorvelin::imaging {

inline constexpr size_t kEmfHeaderBytes = 88;

// The size in device pixels: the bounds rectangle (the one the converter sizes its drawing by),
// else the frame (hundredths of a millimetre) through the reference device's resolution.
inline bool EmfPictureSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (size < kEmfHeaderBytes) return false;
  auto i32 = [data](size_t at) {
    uint32_t v = uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
                 uint32_t{data[at + 3]} << 24;
    int32_t s;
    std::memcpy(&s, &v, sizeof s);
    return static_cast<int64_t>(s);
  };
  // EMR_HEADER record (type 1) whose signature reads " EMF".
  if (i32(0) != 1 || std::memcmp(data + 40, " EMF", 4) != 0) return false;
  int64_t w = i32(16) - i32(8), h = i32(20) - i32(12);
  if (w <= 0 || h <= 0) {
    const int64_t dev_w = i32(72), dev_h = i32(76), mm_w = i32(80), mm_h = i32(84);
    if (dev_w <= 0 || dev_h <= 0 || mm_w <= 0 || mm_h <= 0) return false;
    w = (i32(32) - i32(24)) * dev_w / (mm_w * 100);
    h = (i32(36) - i32(28)) * dev_h / (mm_h * 100);
  }
  if (w <= 0 || h <= 0 || w > (1 << 20) || h > (1 << 20)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace sorvelin::imaging

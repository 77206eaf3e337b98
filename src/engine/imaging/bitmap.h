#pragma once
// An 8-bit RGB bitmap: rows top to bottom, three bytes a pixel, no padding between rows.
// Its buffer is kept when the bitmap is resized smaller, so a bitmap reused across images
// allocates only when an image is larger than any before it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvelin::imaging {

struct RGB {
  uint8_t r, g, b;
  bool operator==(const RGB&) const = default;
};

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height) { Resize(width, height); }

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  size_t stride() const { return static_cast<size_t>(width_) * 3; }

  // Sets the size; pixel contents are unspecified afterwards.
  void Resize(int width, int height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    size_t need = static_cast<size_t>(width_) * height_ * 3;
    if (data_.size() < need) data_.resize(need);
  }
  void Clear() { width_ = height_ = 0; }
  void Fill(RGB c) {
    for (int y = 0; y < height_; ++y) {
      uint8_t* p = row(y);
      for (int x = 0; x < width_; ++x, p += 3) p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }

  uint8_t* row(int y) { return data_.data() + static_cast<size_t>(y) * stride(); }
  const uint8_t* row(int y) const { return data_.data() + static_cast<size_t>(y) * stride(); }
  uint8_t* data() { return data_.data(); }
  const uint8_t* data() const { return data_.data(); }

  RGB pixel(int x, int y) const {
    const uint8_t* p = row(y) + static_cast<size_t>(x) * 3;
    return {p[0], p[1], p[2]};
  }
  void set_pixel(int x, int y, RGB c) {
    uint8_t* p = row(y) + static_cast<size_t>(x) * 3;
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> data_;
};

}  // namespace sorvelin::imaging

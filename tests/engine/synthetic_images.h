#pragma once
// Pictures the engine tests draw themselves.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/imaging/bitmap.h"

namespace sorvelin::test {

// A smooth, photograph-like picture: overlapping waves with a few hard-edged patches, no two
// quarters alike, so every turn and mirror of it is a different picture. Channels stay within
// 40..250, away from black.
inline imaging::Bitmap MakePicture(int w, int h, int seed = 0) {
  imaging::Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      double r = 145 + 60 * std::sin(6.1 * u + 2.3 * v + seed) + 40 * v;
      double g = 145 + 70 * std::cos(4.7 * v - 3.1 * u * u + 0.5 * seed);
      double b = 145 + 50 * std::sin(9.0 * u * v + seed) - 40 * u;
      if (u > 0.15 && u < 0.4 && v > 0.55 && v < 0.8) r = 240, g = 60, b = 60;
      if (u > 0.6 && u < 0.85 && v > 0.1 && v < 0.3) r = 50, g = 70, b = 230;
      auto c = [](double t) { return static_cast<uint8_t>(t < 40 ? 40 : (t > 250 ? 250 : t)); };
      bmp.set_pixel(x, y, {c(r), c(g), c(b)});
    }
  }
  return bmp;
}

// A page of text-like lines: white paper, black bars of uneven length in regular rows.
inline imaging::Bitmap MakeDocument(int w, int h) {
  imaging::Bitmap bmp(w, h);
  bmp.Fill({255, 255, 255});
  const int margin = w / 8;
  uint32_t state = 12345;
  for (int top = h / 8; top + 6 < h - h / 8; top += 18) {
    int x = margin;
    while (x < w - margin) {
      state = state * 1103515245u + 12345u;
      const int word = 12 + static_cast<int>((state >> 16) % 40);
      const int end = std::min(x + word, w - margin);
      for (int y = top; y < top + 6; ++y)
        for (int xx = x; xx < end; ++xx) bmp.set_pixel(xx, y, {0, 0, 0});
      x = end + 8;
    }
  }
  return bmp;
}

}  // namespace sorvelin::test

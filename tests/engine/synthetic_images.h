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

// A smooth wallpaper: light falling off towards the bottom (and a little to the right), with a
// faint pattern of its own on top (seed). Two seeds give two pictures of one layout that
// correlate at over 90 % as brightness grids. The picture shows the scene's columns from x0 to x1
// (fractions of its width), so a window of the scene can be drawn as a picture of its own. With
// bands the pattern runs across the whole width (it changes only down the picture), and a window
// shows the same pattern as the whole scene.
inline imaging::Bitmap MakeWallpaper(int w, int h, int seed, double x0 = 0, double x1 = 1,
                                     bool bands = false) {
  constexpr int kWaves = 4;
  constexpr double kTwoPi = 6.283185307179586;
  double fx[kWaves], fy[kWaves], px[kWaves], py[kWaves];
  uint32_t state = 2654435761u * static_cast<uint32_t>(seed + 1);
  auto next = [&state] {  // 0..1
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  for (int k = 0; k < kWaves; ++k)
    fx[k] = bands ? 0 : 1.5 + 3 * next(), fy[k] = 1.5 + 3 * next(), px[k] = kTwoPi * next(),
    py[k] = kTwoPi * next();
  imaging::Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = x0 + (x1 - x0) * (x + 0.5) / w, v = (y + 0.5) / h;
      const double light = 215 - 150 * (0.3 * u + 0.7 * v);
      double pattern = 0;
      for (int k = 0; k < kWaves; ++k)
        pattern += std::sin(kTwoPi * fx[k] * u + px[k]) * std::cos(kTwoPi * fy[k] * v + py[k]);
      pattern *= 7.5;
      auto c = [](double t) { return static_cast<uint8_t>(std::clamp(t, 0.0, 255.0)); };
      bmp.set_pixel(
          x, y, {c(light + pattern), c(0.9 * light + pattern + 10), c(0.7 * light + pattern + 30)});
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

/*
 * Pixel operations on packed 8-bit RGB bitmaps, three bytes a pixel, with rows reached through
 * row() and stride(). They cover resampling, by point sampling or by a two-pass Lanczos-3 in
 * 16384ths fixed point, plus quarter turns, mirrors, rotation by any angle with Catmull-Rom
 * interpolation, cropping, detection of content and framed pictures, and skew detection. All
 * trigonometry goes through SinCosDeg, so multiples of 90 degrees give exact sines and cosines.
 * Scratch buffers live in thread_local statics and are reused across calls on one thread.
 * Resample, Rotate and RotateAndCrop work through a copy when src and dst are the same bitmap.
 */
#include "engine/imaging/image_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace sorvelin::imaging {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint8_t Clamp8(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
// Rounds half up; any value at or below 0 gives 0, which clips the negative overshoot of the cubic
// filter.
uint8_t Round8(double v) {
  return v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<uint8_t>(static_cast<int>(v + 0.5)));
}

// ---- Resampling ---------------------------------------------------------------------------

void ResamplePoint(const Bitmap& src, Bitmap& dst, int dw, int dh) {
  const int sw = src.width(), sh = src.height();
  // Source byte offsets are computed once per call rather than per row. Worked: sw = 10 and dw = 4
  // give columns 0, 2, 5 and 7 (x * 10 / 4), stored times 3.
  thread_local std::vector<int> columns;
  columns.resize(static_cast<size_t>(dw));
  for (int x = 0; x < dw; ++x)
    columns[x] = 3 * std::min(sw - 1, static_cast<int>(int64_t{x} * sw / dw));
  dst.Resize(dw, dh);
  for (int y = 0; y < dh; ++y) {
    // Rows are picked the same way, by the floor of the scaled position, without interpolation.
    const uint8_t* s = src.row(std::min(sh - 1, static_cast<int>(int64_t{y} * sh / dh)));
    uint8_t* d = dst.row(y);
    for (int x = 0; x < dw; ++x, d += 3) {
      const uint8_t* p = s + columns[x];
      d[0] = p[0], d[1] = p[1], d[2] = p[2];
    }
  }
}

// Taps of one output position, in 1/16384 units summing to exactly 16384.
struct Kernel {
  std::vector<int> first;   // first source index per output index
  std::vector<int> taps;    // number of taps per output index
  std::vector<int> weight;  // max_taps weights per output index
  int max_taps = 0;
};

double Lanczos3(double t) {
  // sinc(t) * sinc(t / 3) on (-3, 3). 180t degrees is pi * t radians and 60t degrees is pi * t /
  // 3. t == 0 is handled apart because the formula divides by it.
  if (t == 0) return 1.0;
  if (t <= -3.0 || t >= 3.0) return 0.0;
  double s1, c1, s3, c3;
  SinCosDeg(180.0 * t, s1, c1);
  SinCosDeg(60.0 * t, s3, c3);
  return (s1 / (kPi * t)) * (s3 / (kPi * t / 3.0));
}

void BuildKernel(int src_len, int dst_len, Kernel& k) {
  const double scale = static_cast<double>(src_len) / dst_len;
  // When shrinking, the filter is stretched by the scale so that each output pixel gathers 3 *
  // scale source pixels each side; when enlarging it stays at 3. Worked: 1000 to 250 gives scale
  // 4, support 12 and max_taps 25. Output 0 is centred at 2.0, with lo = max(0, floor(-9.5)) = 0
  // and hi = floor(14.5) = 14, so 14 taps.
  const double stretch = std::max(scale, 1.0);
  const double support = 3.0 * stretch;
  k.max_taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  k.first.resize(static_cast<size_t>(dst_len));
  k.taps.resize(static_cast<size_t>(dst_len));
  k.weight.assign(static_cast<size_t>(dst_len) * k.max_taps, 0);
  thread_local std::vector<double> w;
  w.resize(static_cast<size_t>(k.max_taps));
  for (int x = 0; x < dst_len; ++x) {
    const double center = (x + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(center - support + 0.5)));
    const int hi = std::min(src_len, static_cast<int>(std::floor(center + support + 0.5)));
    const int n = std::min(hi - lo, k.max_taps);
    double total = 0;
    for (int i = 0; i < n; ++i) {
      w[i] = Lanczos3((lo + i + 0.5 - center) / stretch);
      total += w[i];
    }
    int* out = &k.weight[static_cast<size_t>(x) * k.max_taps];
    int sum = 0, biggest = 0;
    for (int i = 0; i < n; ++i) {
      // Normalising by the taps' own total makes taps cut off at the picture's edge still sum to
      // one. Rounding leaves the sum a few units off 16384.
      out[i] = static_cast<int>(std::lround(w[i] / total * 16384.0));
      sum += out[i];
      if (out[i] > out[biggest]) biggest = i;
    }
    out[biggest] += 16384 - sum;  // a flat picture stays exactly flat
    k.first[x] = lo;
    k.taps[x] = n;
  }
}

// Averages fx x fy blocks (the last ones in a row or column may be smaller).
void BoxReduce(const Bitmap& src, int fx, int fy, Bitmap& dst) {
  const int sw = src.width(), sh = src.height();
  // Ceiling division: sw = 10 with fx = 3 gives w = 4, and the last block holds column 9 alone.
  const int w = (sw + fx - 1) / fx, h = (sh + fy - 1) / fy;
  dst.Resize(w, h);
  thread_local std::vector<uint32_t> acc;
  acc.resize(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const int y0 = y * fy, y1 = std::min(sh, y0 + fy);
    for (int yy = y0; yy < y1; ++yy) {
      const uint8_t* p = src.row(yy);
      for (int x = 0; x < w; ++x) {
        uint32_t* a = &acc[3 * static_cast<size_t>(x)];
        // p runs on through the whole source row, since the blocks lie end to end; n is smaller
        // only for the last block.
        const int n = std::min(fx, sw - x * fx);
        for (int i = 0; i < n; ++i, p += 3) a[0] += p[0], a[1] += p[1], a[2] += p[2];
      }
    }
    uint8_t* d = dst.row(y);
    for (int x = 0; x < w; ++x) {
      // Each block's own pixel count, including the short blocks at the edges; adding n / 2 rounds
      // the average to nearest.
      const uint32_t n = static_cast<uint32_t>((std::min(sw, (x + 1) * fx) - x * fx) * (y1 - y0));
      for (int c = 0; c < 3; ++c) d[3 * x + c] = static_cast<uint8_t>((acc[3 * x + c] + n / 2) / n);
    }
  }
}

void ResampleLanczos(const Bitmap& input, Bitmap& dst, int dw, int dh) {
  // A large reduction first averages blocks down to about three times the target, as the filter
  // would otherwise weigh hundreds of taps per output pixel; the remaining Lanczos step still
  // spans several source pixels, so the result hardly differs.
  const int fx = std::max(1, input.width() / dw / 3), fy = std::max(1, input.height() / dh / 3);
  thread_local Bitmap reduced;
  if (fx > 1 || fy > 1) BoxReduce(input, fx, fy, reduced);
  const Bitmap& src = fx > 1 || fy > 1 ? reduced : input;
  const int sw = src.width(), sh = src.height();
  thread_local Kernel kx, ky;
  thread_local Bitmap tmp;
  BuildKernel(sw, dw, kx);
  BuildKernel(sh, dh, ky);
  // Columns first (every source row), then rows, each rounded back to bytes.
  tmp.Resize(dw, sh);
  for (int y = 0; y < sh; ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = tmp.row(y);
    for (int x = 0; x < dw; ++x, d += 3) {
      const int* w = &kx.weight[static_cast<size_t>(x) * kx.max_taps];
      const uint8_t* p = s + 3 * kx.first[x];
      // 8192 is half of 16384, so the shift by 14 rounds to nearest; Clamp8 takes the negative
      // lobes' overshoot back into 0..255.
      int r = 8192, g = 8192, b = 8192;
      for (int i = 0; i < kx.taps[x]; ++i, p += 3)
        r += w[i] * p[0], g += w[i] * p[1], b += w[i] * p[2];
      d[0] = Clamp8(r >> 14), d[1] = Clamp8(g >> 14), d[2] = Clamp8(b >> 14);
    }
  }
  dst.Resize(dw, dh);
  thread_local std::vector<int> acc;
  acc.resize(static_cast<size_t>(dw) * 3);
  for (int y = 0; y < dh; ++y) {
    // The row pass adds whole rows of tmp at once, so its inner loop runs over contiguous bytes
    // with the same rounding start.
    std::fill(acc.begin(), acc.end(), 8192);
    const int* w = &ky.weight[static_cast<size_t>(y) * ky.max_taps];
    for (int i = 0; i < ky.taps[y]; ++i) {
      const uint8_t* s = tmp.row(ky.first[y] + i);
      for (int k = 0; k < dw * 3; ++k) acc[k] += w[i] * s[k];
    }
    uint8_t* d = dst.row(y);
    for (int k = 0; k < dw * 3; ++k) d[k] = Clamp8(acc[k] >> 14);
  }
}

// ---- Arbitrary rotation -------------------------------------------------------------------

// Catmull-Rom weights of the four taps around a fraction t in [0, 1).
void CubicWeights(double t, double w[4]) {
  // The four weights sum to 1 for every t, and t = 0 gives 0, 1, 0, 0, so positions on pixel
  // centres reproduce the pixels exactly.
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -0.5 * t3 + t2 - 0.5 * t;
  w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
  w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
  w[3] = 0.5 * t3 - 0.5 * t2;
}

// Fills dst (already sized) with src turned counter-clockwise by angle_deg around the centres of
// both; positions outside the source get background.
void RotateInto(const Bitmap& src, Bitmap& dst, double angle_deg, RGB background) {
  double s, c;
  SinCosDeg(angle_deg, s, c);
  const int sw = src.width(), sh = src.height();
  const double scx = sw / 2.0, scy = sh / 2.0;
  const double dcx = dst.width() / 2.0, dcy = dst.height() / 2.0;
  const double eps = 1e-9;
  for (int y = 0; y < dst.height(); ++y) {
    uint8_t* d = dst.row(y);
    const double dy = y + 0.5 - dcy;
    for (int x = 0; x < dst.width(); ++x, d += 3) {
      const double dx = x + 0.5 - dcx;
      // Source position in pixel-centre coordinates.
      const double sx = dx * c - dy * s + scx;
      const double sy = dx * s + dy * c + scy;
      // eps lets positions on the source's very border still sample; taps beyond the edge are
      // clamped to the edge pixels below.
      if (sx < -eps || sy < -eps || sx > sw + eps || sy > sh + eps) {
        d[0] = background.r, d[1] = background.g, d[2] = background.b;
        continue;
      }
      // Taking off 0.5 turns centre coordinates into indexes: sx = 0.5 is the centre of column 0,
      // giving ix = 0 and a fraction of 0.
      const double fx = sx - 0.5, fy = sy - 0.5;
      const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
      double wx[4], wy[4];
      CubicWeights(fx - ix, wx);
      CubicWeights(fy - iy, wy);
      double acc[3] = {0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const uint8_t* row = src.row(std::clamp(iy - 1 + j, 0, sh - 1));
        double racc[3] = {0, 0, 0};
        for (int i = 0; i < 4; ++i) {
          const uint8_t* p = row + 3 * std::clamp(ix - 1 + i, 0, sw - 1);
          racc[0] += wx[i] * p[0], racc[1] += wx[i] * p[1], racc[2] += wx[i] * p[2];
        }
        acc[0] += wy[j] * racc[0], acc[1] += wy[j] * racc[1], acc[2] += wy[j] * racc[2];
      }
      d[0] = Round8(acc[0]), d[1] = Round8(acc[1]), d[2] = Round8(acc[2]);
    }
  }
}

// ---- Skew detection -----------------------------------------------------------------------

// Box-filtered grey reduction of src to w x h.
void ReduceGrey(const Bitmap& src, int w, int h, std::vector<uint8_t>& out) {
  const int sw = src.width(), sh = src.height();
  out.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // Each output pixel averages the source block from x0 to x1 and y0 to y1, at least one pixel
    // each way, so enlarging repeats pixels. Worked: sw = 10 and w = 4 give blocks of 2, 3, 2 and
    // 3 columns.
    const int y0 = static_cast<int>(int64_t{y} * sh / h);
    const int y1 = std::max(y0 + 1, static_cast<int>(int64_t{y + 1} * sh / h));
    for (int x = 0; x < w; ++x) {
      const int x0 = static_cast<int>(int64_t{x} * sw / w);
      const int x1 = std::max(x0 + 1, static_cast<int>(int64_t{x + 1} * sw / w));
      uint64_t sum = 0;
      for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* p = src.row(yy) + 3 * x0;
        for (int xx = x0; xx < x1; ++xx, p += 3) sum += 77u * p[0] + 150u * p[1] + 29u * p[2];
      }
      // The luma weights 77, 150 and 29 sum to 256, so the count is scaled by 256 and the sum
      // divided back with rounding.
      const uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0) * 256;
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((sum + n / 2) / n);
    }
  }
}

struct SkewPoint {
  int x, y;  // relative to the picture's centre
};

}  // namespace

void SinCosDeg(double deg, double& s, double& c) {
  // Quarter turns are taken off exactly in degrees, so the series only sees |x| <= pi / 4, where
  // its terms up to x^17 leave an error far below a double's resolution.
  const double q = std::floor(deg / 90.0 + 0.5);
  const double x = (deg - q * 90.0) * (kPi / 180.0);
  const double x2 = x * x;
  double sn = 1.0 / 355687428096000.0;  // 1/17!
  double cs = 1.0 / 20922789888000.0;   // 1/16!
  const double sin_inv[] = {
      1.0 / 1307674368000.0, 1.0 / 6227020800.0, 1.0 / 39916800.0, 1.0 / 362880.0,
      1.0 / 5040.0,          1.0 / 120.0,        1.0 / 6.0,        1.0};  // 1/15! .. 1/1!
  const double cos_inv[] = {
      1.0 / 87178291200.0, 1.0 / 479001600.0, 1.0 / 3628800.0, 1.0 / 40320.0,
      1.0 / 720.0,         1.0 / 24.0,        1.0 / 2.0,       1.0};  // 1/14! .. 1/0!
  for (int i = 0; i < 8; ++i) {
    sn = sin_inv[i] - x2 * sn;
    cs = cos_inv[i] - x2 * cs;
  }
  // Horner with alternating signs: sn = 1 - x2/3! + ..., so sin = x * sn.
  const double sx = x * sn, cx = cs;
  // C++'s % keeps the sign, so -90 degrees (q = -1) gives -1, which becomes quarter 3.
  long long quarter = static_cast<long long>(q) % 4;
  if (quarter < 0) quarter += 4;
  // Worked: 135 degrees gives q = 2 and x = -45 degrees, and quarter 2 makes sin = -sin(-45°) and
  // cos = -cos(-45°), the values at 135°.
  switch (quarter) {
    case 0:
      s = sx, c = cx;
      break;
    case 1:
      s = cx, c = -sx;
      break;
    case 2:
      s = -sx, c = -cx;
      break;
    default:
      s = -cx, c = sx;
      break;
  }
}

void Copy(const Bitmap& src, Bitmap& dst) {
  if (&src == &dst) return;
  dst.Resize(src.width(), src.height());
  if (!src.empty()) std::memcpy(dst.data(), src.data(), src.stride() * src.height());
}

void Resample(const Bitmap& src, Bitmap& dst, int width, int height, TResampleFilter filter) {
  // An empty source or a size of zero or less clears dst.
  if (src.empty() || width <= 0 || height <= 0) {
    dst.Clear();
    return;
  }
  if (width == src.width() && height == src.height()) {
    Copy(src, dst);
    return;
  }
  // Both resamplers resize dst while reading src, so resampling into the source itself goes
  // through a thread-local copy.
  if (&src == &dst) {
    thread_local Bitmap copy;
    Copy(src, copy);
    Resample(copy, dst, width, height, filter);
    return;
  }
  // Any filter other than rfLanczos3 falls back to point sampling.
  if (filter == rfLanczos3)
    ResampleLanczos(src, dst, width, height);
  else
    ResamplePoint(src, dst, width, height);
}

void ConvertToGray(Bitmap& bmp) {
  for (int y = 0; y < bmp.height(); ++y) {
    uint8_t* p = bmp.row(y);
    for (int x = 0; x < bmp.width(); ++x, p += 3) {
      // The weights sum to 256, and the added 128 rounds to nearest, so white stays exactly 255:
      // (255 * 256 + 128) >> 8 = 255.
      const uint8_t v = static_cast<uint8_t>((77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8);
      p[0] = p[1] = p[2] = v;
    }
  }
}

bool DiffersFrom(RGB p, RGB c, int tolerance) {
  // A pixel differs when any one channel is off by more than tolerance; 0 flags any difference.
  return std::abs(p.r - c.r) > tolerance || std::abs(p.g - c.g) > tolerance ||
         std::abs(p.b - c.b) > tolerance;
}

bool DetectContentRect(const Bitmap& bmp, RGB background, int tolerance, Rect& out) {
  const int w = bmp.width(), h = bmp.height();
  auto row_differs = [&](int y, int x0, int x1) {
    const uint8_t* p = bmp.row(y) + 3 * x0;
    for (int x = x0; x <= x1; ++x, p += 3)
      if (DiffersFrom({p[0], p[1], p[2]}, background, tolerance)) return true;
    return false;
  };
  int top = 0;
  while (top < h && !row_differs(top, 0, w - 1)) ++top;
  if (top == h) return false;
  int bottom = h - 1;
  while (!row_differs(bottom, 0, w - 1)) --bottom;
  auto column_differs = [&](int x) {
    for (int y = top; y <= bottom; ++y)
      if (DiffersFrom(bmp.pixel(x, y), background, tolerance)) return true;
    return false;
  };
  int left = 0;
  while (!column_differs(left)) ++left;
  int right = w - 1;
  while (!column_differs(right)) --right;
  // The bounds are inclusive.
  out = {left, top, right, bottom};
  return true;
}

namespace {

// The first and last line of the picture along one axis, from the count of differing pixels in
// each line (of length pixels): -1, -1 when no line differs.
std::pair<int, int> PictureSpan(const std::vector<int>& counts, int length) {
  // Runs of lines in which some pixel differs are taken one at a time. A run is a mark, and left
  // out, when it is at most kThinBand of all lines and its differing pixels are at most
  // kSparseBand of its area. The span runs from the first to the last run that is not a mark; when
  // every run is a mark, from the first to the last run of any kind.
  const int n = static_cast<int>(counts.size());
  int first = -1, last = -1, any_first = -1, any_last = -1;
  for (int start = 0; start < n;) {
    if (counts[static_cast<size_t>(start)] == 0) {
      ++start;
      continue;
    }
    int end = start;
    int64_t differing = 0;
    while (end < n && counts[static_cast<size_t>(end)] != 0)
      differing += counts[static_cast<size_t>(end++)];
    const int lines = end - start;
    const bool mark =
        lines <= kThinBand * n && static_cast<double>(differing) <= kSparseBand * lines * length;
    if (any_first < 0) any_first = start;
    any_last = end - 1;
    if (!mark) {
      if (first < 0) first = start;
      last = end - 1;
    }
    start = end;
  }
  if (first < 0) return {any_first, any_last};
  return {first, last};
}

}  // namespace

bool FindFramedPicture(const Bitmap& bmp, int tolerance, Rect& out) {
  const int w = bmp.width(), h = bmp.height();
  if (w < 3 || h < 3) return false;
  // The canvas colour is the top-left pixel, and the other three corners must match it, or no
  // frame is assumed.
  const RGB canvas = bmp.pixel(0, 0);
  if (DiffersFrom(bmp.pixel(w - 1, 0), canvas, tolerance) ||
      DiffersFrom(bmp.pixel(0, h - 1), canvas, tolerance) ||
      DiffersFrom(bmp.pixel(w - 1, h - 1), canvas, tolerance))
    return false;
  std::vector<int> counts(static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bmp.row(y);
    int n = 0;
    for (int x = 0; x < w; ++x, p += 3) n += DiffersFrom({p[0], p[1], p[2]}, canvas, tolerance);
    counts[static_cast<size_t>(y)] = n;
  }
  auto [top, bottom] = PictureSpan(counts, w);
  if (top < 0) return false;  // all canvas
  // A picture reaching the top or bottom edge is not framed along that axis, so the whole height
  // is kept.
  if (top == 0 || bottom == h - 1) top = 0, bottom = h - 1;
  counts.assign(static_cast<size_t>(w), 0);
  // Columns are counted only within the picture's rows, so each count is out of bottom - top + 1
  // lines.
  for (int y = top; y <= bottom; ++y) {
    const uint8_t* p = bmp.row(y);
    for (int x = 0; x < w; ++x, p += 3)
      counts[static_cast<size_t>(x)] += DiffersFrom({p[0], p[1], p[2]}, canvas, tolerance);
  }
  auto [left, right] = PictureSpan(counts, bottom - top + 1);
  if (left == 0 || right == w - 1) left = 0, right = w - 1;
  out = {left, top, right, bottom};
  // True only when the rectangle is smaller than the bitmap on some axis.
  return out.width() != w || out.height() != h;
}

bool AutoCrop(Bitmap& bmp, RGB background, int tolerance) {
  Rect r;
  if (!DetectContentRect(bmp, background, tolerance, r)) return false;
  // False also when the content already fills the bitmap, which is then left untouched.
  if (r.width() == bmp.width() && r.height() == bmp.height()) return false;
  Crop(bmp, r);
  return true;
}

namespace {
Rect Clip(const Bitmap& bmp, const Rect& r) {
  // r is inclusive; a rectangle wholly outside comes out with a width or height of 0 or less,
  // which the callers treat as empty.
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, bmp.width() - 1),
          std::min(r.bottom, bmp.height() - 1)};
}
}  // namespace

void Crop(Bitmap& bmp, const Rect& r) {
  const Rect c = Clip(bmp, r);
  if (c.width() <= 0 || c.height() <= 0) {
    bmp.Clear();
    return;
  }
  // Rows move only towards the start of the buffer, so memmove in order is safe; shrinking does
  // not reallocate.
  const size_t old_stride = bmp.stride(), new_stride = static_cast<size_t>(c.width()) * 3;
  uint8_t* base = bmp.data();
  for (int y = 0; y < c.height(); ++y)
    std::memmove(base + y * new_stride, base + (c.top + y) * old_stride + 3 * c.left, new_stride);
  bmp.Resize(c.width(), c.height());
}

void Crop(const Bitmap& src, const Rect& r, Bitmap& dst) {
  if (&src == &dst) {
    Crop(dst, r);
    return;
  }
  const Rect c = Clip(src, r);
  if (c.width() <= 0 || c.height() <= 0) {
    dst.Clear();
    return;
  }
  dst.Resize(c.width(), c.height());
  for (int y = 0; y < c.height(); ++y)
    std::memcpy(dst.row(y), src.row(c.top + y) + 3 * c.left, dst.stride());
}

void RotateQuarterTurns(const Bitmap& src, Bitmap& dst, int turns) {
  // Normalised to 0..3 for negative counts too: -1 becomes 3 and 5 becomes 1.
  turns = ((turns % 4) + 4) % 4;
  const int w = src.width(), h = src.height();
  if (turns == 0) {
    Copy(src, dst);
    return;
  }
  if (turns == 2) {
    dst.Resize(w, h);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = src.row(h - 1 - y) + 3 * (w - 1);
      uint8_t* d = dst.row(y);
      for (int x = 0; x < w; ++x, s -= 3, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
    return;
  }
  // A quarter turn swaps width and height.
  dst.Resize(h, w);
  for (int y = 0; y < w; ++y) {
    uint8_t* d = dst.row(y);
    for (int x = 0; x < h; ++x, d += 3) {
      // Clockwise: the source's left column becomes the top row, read bottom up.
      const uint8_t* s = turns == 1 ? src.row(h - 1 - x) + 3 * y : src.row(x) + 3 * (w - 1 - y);
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
  }
}

void RotateQuarterTurns(Bitmap& bmp, int turns) {
  if (((turns % 4) + 4) % 4 == 0) return;
  thread_local Bitmap turned;
  RotateQuarterTurns(bmp, turned, turns);
  // The swap leaves the old buffer in turned, reused by the next call on this thread.
  std::swap(bmp, turned);
}

void MirrorLeftRight(Bitmap& bmp) {
  const int w = bmp.width();
  for (int y = 0; y < bmp.height(); ++y) {
    uint8_t* row = bmp.row(y);
    // Pairs meet in the middle; the middle column of an odd width stays put.
    for (int x = 0; x < w / 2; ++x)
      std::swap_ranges(row + 3 * x, row + 3 * x + 3, row + 3 * (w - 1 - x));
  }
}

void MirrorTopBottom(Bitmap& bmp) {
  const int h = bmp.height();
  for (int y = 0; y < h / 2; ++y)
    std::swap_ranges(bmp.row(y), bmp.row(y) + bmp.stride(), bmp.row(h - 1 - y));
}

void Rotate(const Bitmap& src, Bitmap& dst, double angle_deg, RGB background) {
  if (src.empty()) {
    dst.Clear();
    return;
  }
  double s, c;
  SinCosDeg(angle_deg, s, c);
  s = std::abs(s), c = std::abs(c);
  // Ceil with a hair of slack, so that 0 and 90 degrees keep the exact size.
  const int w = std::max(1, static_cast<int>(std::ceil(src.width() * c + src.height() * s - 1e-6)));
  const int h = std::max(1, static_cast<int>(std::ceil(src.width() * s + src.height() * c - 1e-6)));
  if (&src == &dst) {
    thread_local Bitmap copy;
    Copy(src, copy);
    Rotate(copy, dst, angle_deg, background);
    return;
  }
  dst.Resize(w, h);
  RotateInto(src, dst, angle_deg, background);
}

void LargestInnerRectSize(int width, int height, double angle_deg, int& out_width,
                          int& out_height) {
  double s, c;
  SinCosDeg(angle_deg, s, c);
  s = std::abs(s), c = std::abs(c);
  const bool wide = width >= height;
  const double longer = wide ? width : height, shorter = wide ? height : width;
  double w, h;
  // The test compares shorter with sin(2a) * longer. Worked: 100 by 100 at 45 degrees takes this
  // branch with half = 50, giving 50 / 0.7071, so 70 by 70.
  if (shorter <= 2.0 * s * c * longer || std::abs(s - c) < 1e-10) {
    // Thin enough that two corners of the inner rectangle touch the longer sides.
    const double half = 0.5 * shorter;
    w = wide ? half / s : half / c;
    h = wide ? half / c : half / s;
  } else {
    const double cos2 = c * c - s * s;
    w = (width * c - height * s) / cos2;
    h = (height * c - width * s) / cos2;
  }
  out_width = std::clamp(static_cast<int>(std::floor(w + 1e-6)), 1, std::max(1, width));
  out_height = std::clamp(static_cast<int>(std::floor(h + 1e-6)), 1, std::max(1, height));
  // Exact quarter turns keep the size, swapped at 90 degrees, whatever the formulas gave.
  if (s == 0) out_width = width, out_height = height;
  if (c == 0) out_width = height, out_height = width;
}

void RotateAndCrop(const Bitmap& src, Bitmap& dst, double angle_deg) {
  if (src.empty()) {
    dst.Clear();
    return;
  }
  if (&src == &dst) {
    thread_local Bitmap copy;
    Copy(src, copy);
    RotateAndCrop(copy, dst, angle_deg);
    return;
  }
  int w, h;
  LargestInnerRectSize(src.width(), src.height(), angle_deg, w, h);
  // Both centres line up in RotateInto, so the inner rectangle is taken from the middle of the
  // turned picture.
  dst.Resize(w, h);
  RotateInto(src, dst, angle_deg, RGB{0, 0, 0});
}

double DetectSkew(const Bitmap& src, int resample_width, double range_deg, double precision_deg,
                  bool edge_detection) {
  // Pictures smaller than 8 by 8, or a range or precision that is not positive, give 0.
  if (src.width() < 8 || src.height() < 8 || !(precision_deg > 0) || !(range_deg > 0)) return 0.0;
  // A resample_width of 0 or less keeps the full width; the height follows the aspect ratio, and
  // both are at least 8.
  int w = resample_width > 0 ? std::min(resample_width, src.width()) : src.width();
  w = std::max(w, 8);
  const int h = std::max(8, static_cast<int>(int64_t{src.height()} * w / src.width()));
  thread_local std::vector<uint8_t> grey;
  ReduceGrey(src, w, h, grey);
  auto g = [&](int x, int y) { return static_cast<int>(grey[static_cast<size_t>(y) * w + x]); };

  // Points of the lines: those whose gradient runs mostly up-down belong to near-horizontal lines
  // (rows), the others to near-vertical ones (columns).
  thread_local std::vector<SkewPoint> rows, cols;
  rows.clear();
  cols.clear();
  const int cx = w / 2, cy = h / 2;
  if (edge_detection) {
    thread_local std::vector<int> gx, gy;
    const size_t n = static_cast<size_t>(w) * h;
    gx.assign(n, 0);
    gy.assign(n, 0);
    thread_local std::vector<uint32_t> histogram;
    // Sobel's |gx| and |gy| are each at most 4 * 255 = 1020, so their sum needs 2041 bins.
    histogram.assign(2041, 0);
    for (int y = 1; y < h - 1; ++y) {
      for (int x = 1; x < w - 1; ++x) {
        const int a = g(x - 1, y - 1), b = g(x, y - 1), c = g(x + 1, y - 1);
        const int d = g(x - 1, y), f = g(x + 1, y);
        const int p = g(x - 1, y + 1), q = g(x, y + 1), r = g(x + 1, y + 1);
        const size_t i = static_cast<size_t>(y) * w + x;
        gx[i] = (c + 2 * f + r) - (a + 2 * d + p);
        gy[i] = (p + 2 * q + r) - (a + 2 * b + c);
        ++histogram[std::abs(gx[i]) + std::abs(gy[i])];
      }
    }
    // The strongest tenth of the edges, and none weaker than a clear step.
    uint64_t budget = static_cast<uint64_t>(w - 2) * (h - 2) / 10;
    int threshold = 2040;
    // The threshold walks down from the strongest bin until a tenth of the interior pixels lie at
    // or above it.
    for (uint64_t seen = 0; threshold > 0; --threshold) {
      seen += histogram[threshold];
      if (seen >= budget) break;
    }
    threshold = std::max(threshold, 96);
    for (int y = 1; y < h - 1; ++y) {
      for (int x = 1; x < w - 1; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (std::abs(gx[i]) + std::abs(gy[i]) < threshold) continue;
        (std::abs(gy[i]) >= std::abs(gx[i]) ? rows : cols).push_back({x - cx, y - cy});
      }
    }
  } else {
    uint64_t total = 0;
    for (uint8_t v : grey) total += v;
    const int mean = static_cast<int>(total / grey.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (g(x, y) + 48 < mean) {
          rows.push_back({x - cx, y - cy});
          cols.push_back({x - cx, y - cy});
        }
  }
  // Fewer than 16 points give 0.
  if (rows.size() + cols.size() < 16) return 0.0;
  // Every angle visits every point; beyond a few ten thousand points an even thinning keeps the
  // profiles' shape at a fraction of the cost.
  constexpr size_t kMaxPoints = 40000;
  if (const size_t total = rows.size() + cols.size(); total > kMaxPoints) {
    // Worked: 100000 points give a stride of 3, so each set keeps every third point.
    const size_t stride = (total + kMaxPoints - 1) / kMaxPoints;
    for (auto* pts : {&rows, &cols}) {
      size_t kept = 0;
      for (size_t i = 0; i < pts->size(); i += stride) (*pts)[kept++] = (*pts)[i];
      pts->resize(kept);
    }
  }

  // The 1e-9 lets a quotient a hair under a whole number count: a range of 5 at a precision of 0.1
  // gives 50 steps each way.
  const int steps = static_cast<int>(std::floor(range_deg / precision_deg + 1e-9));
  // Half the diagonal plus 2 bounds every point's projection, so each lands within the 2 * radius
  // + 1 bins.
  const int radius = static_cast<int>(std::ceil(std::sqrt(double(w) * w + double(h) * h) / 2)) + 2;
  thread_local std::vector<int32_t> profile;
  profile.resize(static_cast<size_t>(2 * radius + 1));
  // Profile of the points along the normal of lines at angle_deg (counter-clockwise): rows use
  // (sin, cos), columns (cos, -sin). Fixed point, so the bins are the same on every machine.
  auto concentration = [&](const std::vector<SkewPoint>& pts, int64_t ax, int64_t ay) {
    std::fill(profile.begin(), profile.end(), 0);
    // Adds radius bins plus half a bin in 16.16 fixed point, so the shift by 16 rounds each
    // projection to the nearest bin.
    const int64_t offset = (int64_t{radius} << 16) + (1 << 15);
    for (const SkewPoint& pt : pts) ++profile[(pt.x * ax + pt.y * ay + offset) >> 16];
    uint64_t score = 0;
    // The sum of squared bin counts is largest when the points pile into few bins, that is, when
    // the lines run along the angle tested.
    for (int32_t v : profile) score += static_cast<uint64_t>(v) * v;
    return score;
  };
  auto score_at = [&](int k) {
    double s, c;
    SinCosDeg(k * precision_deg, s, c);
    const int64_t si = std::llround(s * 65536.0), ci = std::llround(c * 65536.0);
    return concentration(rows, si, ci) + concentration(cols, ci, -si);
  };
  // Outwards from 0, keeping the first best: an upright picture (or a tie) gives exactly 0.
  int best_k = 0;
  uint64_t best = score_at(0);
  for (int k = 1; k <= steps; ++k) {
    // +k is tried before -k, and only a strictly greater score replaces the best, so on a tie the
    // smaller angle wins, and then the positive one.
    for (int kk : {k, -k}) {
      const uint64_t v = score_at(kk);
      if (v > best) best = v, best_k = kk;
    }
  }
  if (best_k == 0) return 0.0;
  // Lines found at +a degrees are made upright by turning -a degrees.
  return -best_k * precision_deg;
}

}  // namespace sorvelin::imaging

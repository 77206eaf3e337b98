/*
 * Decides whether one picture is a crop of another through a chain of gates, each of which returns
 * the partly filled verdict early: descriptor matching with a ratio test, a similarity fit by the
 * feature kernels, checks on the fit's turn and scale, and a test that the smaller picture lies
 * mostly inside and covers enough of the larger one. Last comes a grid correlation of the overlap
 * in both thumbnails. One Similarity maps the smaller picture's coordinates into the larger's for
 * both the containment test and the sampling. Correlate then gives the plain correlation and the
 * correlation of the detail left after a plane fit.
 */
#include "engine/crop_match.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/comparer.h"
#include "engine/feature_kernels.h"

namespace sorvelin {

namespace {

// Sub-samples per cell side when the overlap is sampled: a cell's value is the mean of these.
constexpr int kCellSamples = 2;
// Cells of the correlation grid along a side, at least and at most.
constexpr int kMinCells = 6;
constexpr int kMaxCells = 48;
// Points of the containment test along a side.
constexpr int kContainSteps = 16;

// x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5.
struct Similarity {
  double m[6];
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = m[0] * x + m[1] * y + m[2];
    oy = m[3] * x + m[4] * y + m[5];
  }
  // Inverts the linear part by its 2 x 2 determinant and carries the shift back through it, so
  // that Apply of the inverse undoes Apply: a pure doubling (m0 = m4 = 2, shift 10, 0) inverts to
  // m0 = m4 = 0.5 and m2 = -5.
  Similarity Inverse() const {
    const double det = m[0] * m[4] - m[1] * m[3];
    Similarity r{};
    r.m[0] = m[4] / det;
    r.m[1] = -m[1] / det;
    r.m[3] = -m[3] / det;
    r.m[4] = m[0] / det;
    r.m[2] = -(r.m[0] * m[2] + r.m[1] * m[5]);
    r.m[5] = -(r.m[3] * m[2] + r.m[4] * m[5]);
    return r;
  }
};

// The thumbnail's grey value at a point of the feature picture (pixel centres at integers),
// bilinear, clamped at the edges.
float ThumbAt(const TFeatures& f, double x, double y) {
  // Maps pixel centres of the feature picture onto pixel centres of the thumbnail: with Width 1000
  // and ThumbWidth 64, x = 499.5 gives 500 * 64 / 1000 - 0.5 = 31.5, halfway between thumbnail
  // columns 31 and 32.
  const double tx = (x + 0.5) * f.ThumbWidth / f.Width - 0.5;
  const double ty = (y + 0.5) * f.ThumbHeight / f.Height - 0.5;
  const double cx = std::clamp(tx, 0.0, f.ThumbWidth - 1.0);
  const double cy = std::clamp(ty, 0.0, f.ThumbHeight - 1.0);
  const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
  // At the last row or column both neighbours are the same pixel, so the blend never reads past
  // the buffer.
  const int x1 = std::min(x0 + 1, f.ThumbWidth - 1), y1 = std::min(y0 + 1, f.ThumbHeight - 1);
  const double fx = cx - x0, fy = cy - y0;
  auto at = [&](int px, int py) {
    return static_cast<double>(f.Thumb[static_cast<size_t>(py) * f.ThumbWidth + px]);
  };
  const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
  const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
  return static_cast<float>(top + (bottom - top) * fy);
}

// Guards every later index: the thumbnail buffer must hold exactly ThumbWidth x ThumbHeight values
// and the descriptor buffer a full descriptor per point, and the non-zero sizes keep ThumbAt from
// dividing by zero.
bool Usable(const TFeatures& f) {
  return f.Width > 0 && f.Height > 0 && f.ThumbWidth > 0 && f.ThumbHeight > 0 &&
         f.Thumb.size() == size_t{f.ThumbWidth} * f.ThumbHeight &&
         f.Descriptors.size() >= f.PointCount() * TFeatures::kDescriptorBytes;
}

// Matches of a's descriptors in b's: (a index, b index), by the ratio test.
void MatchDescriptors(const TFeatures& a, const TFeatures& b, std::vector<float>& from,
                      std::vector<float>& to) {
  from.clear();
  to.clear();
  const size_t na = a.PointCount(), nb = b.PointCount();
  for (size_t i = 0; i < na; ++i) {
    const uint8_t* d = a.Descriptor(i);
    // 257 is above any distance of 32-byte descriptors, so with a single point in b the second
    // best stays 257 and the ratio test reduces to the distance limit.
    int best = 257, second = 257;
    size_t best_j = 0;
    for (size_t j = 0; j < nb; ++j) {
      const int dist = DescriptorDistance(d, b.Descriptor(j));
      if (dist < best) {
        second = best;
        best = dist;
        best_j = j;
      } else if (dist < second) {
        second = dist;
      }
    }
    // A match is kept only when it is close and clearly ahead of the runner-up: best 40 with
    // second 45 is dropped, since 40 >= 0.8 x 45 = 36.
    if (best > kCropMaxDistance || best >= kCropRatio * second) continue;
    // Points are stored scaled by kPointScale; dividing gives pixel coordinates of the feature
    // picture, the units kCropFitLimit is measured in.
    constexpr float kUnit = 1.0f / TFeatures::kPointScale;
    // from and to grow in step as interleaved x, y, so match k sits at 2k and 2k + 1 in both.
    from.push_back(a.Points[2 * i] * kUnit);
    from.push_back(a.Points[2 * i + 1] * kUnit);
    to.push_back(b.Points[2 * best_j] * kUnit);
    to.push_back(b.Points[2 * best_j + 1] * kUnit);
  }
}

// Pearson correlation of x and y, and of what is left of each after a plane over the cells
// (mean and tilt) is taken away, with the product of those rests' shares of the whole.
struct Agreement {
  double correlation = 0;
  // These defaults are what Correlate returns when the detail cannot be measured: a weight of 0
  // keeps the detail test in VerifyCrop from rejecting.
  double detail = 1;
  double detail_weight = 0;
};

Agreement Correlate(const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& u, const std::vector<double>& v) {
  Agreement out;
  const size_t n = x.size();
  // Least-squares plane a + b u + c v through values, by the normal equations.
  auto rest = [&](const std::vector<double>& values, std::vector<double>& r) {
    // Columns 0-2 gather the 3 x 3 normal matrix, column 3 the right-hand side.
    double s[3][4] = {};
    for (size_t k = 0; k < n; ++k) {
      const double basis[3] = {1.0, u[k], v[k]};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) s[i][j] += basis[i] * basis[j];
        s[i][3] += basis[i] * values[k];
      }
    }
    // Gaussian elimination with partial pivoting on the 3 x 4 system.
    for (int c = 0; c < 3; ++c) {
      int p = c;
      for (int i = c + 1; i < 3; ++i)
        if (std::fabs(s[i][c]) > std::fabs(s[p][c])) p = i;
      for (int j = 0; j < 4; ++j) std::swap(s[c][j], s[p][j]);
      // A near-singular system, such as all cells on one line of u, v, gives up, and Correlate
      // keeps the default detail.
      if (std::fabs(s[c][c]) < 1e-12) return false;
      // Eliminates above as well as below the pivot, so the matrix ends diagonal and each
      // coefficient is read off by one division.
      for (int i = 0; i < 3; ++i) {
        if (i == c) continue;
        const double f = s[i][c] / s[c][c];
        for (int j = c; j < 4; ++j) s[i][j] -= f * s[c][j];
      }
    }
    const double a = s[0][3] / s[0][0], b = s[1][3] / s[1][1], c = s[2][3] / s[2][2];
    r.resize(n);
    for (size_t k = 0; k < n; ++k) r[k] = values[k] - (a + b * u[k] + c * v[k]);
    return true;
  };
  auto pearson = [n](const std::vector<double>& p, const std::vector<double>& q, double& vp,
                     double& vq) {
    double mp = 0, mq = 0;
    for (size_t k = 0; k < n; ++k) mp += p[k], mq += q[k];
    mp /= n, mq /= n;
    double spq = 0;
    vp = vq = 0;
    for (size_t k = 0; k < n; ++k) {
      const double dp = p[k] - mp, dq = q[k] - mq;
      spq += dp * dq, vp += dp * dp, vq += dq * dq;
    }
    // Zero variance on either side gives 0 instead of a division by zero.
    return vp > 0 && vq > 0 ? spq / std::sqrt(vp * vq) : 0.0;
  };
  double vx = 0, vy = 0;
  out.correlation = pearson(x, y, vx, vy);
  std::vector<double> rx, ry;
  if (vx <= 0 || vy <= 0 || !rest(x, rx) || !rest(y, ry)) return out;
  double rvx = 0, rvy = 0;
  out.detail = pearson(rx, ry, rvx, rvy);
  // Each factor is the root of the share of variance the plane did not explain: a smooth gradient
  // leaves almost none, so the weight falls below kCropDetailFloor and the detail need not agree.
  out.detail_weight = std::sqrt(rvx / vx) * std::sqrt(rvy / vy);
  return out;
}

}  // namespace

TCropMatchOptions TCropMatchOptions::From(const TCompareOptions& options) {
  TCropMatchOptions o;
  o.Threshold = options.Threshold;
  // Either quarter turn enables both, since VerifyCrop treats quarters 1 and 3 alike.
  o.QuarterTurns = options.Rotate90 || options.Rotate270;
  o.HalfTurn = options.Rotate180;
  return o;
}

int DescriptorDistance(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  // Eight bytes at a time; memcpy reads them without an alignment requirement, and the popcount of
  // the XOR counts differing bits.
  for (int k = 0; k < TFeatures::kDescriptorBytes; k += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    d += std::popcount(x ^ y);
  }
  return d;
}

TCropVerdict VerifyCrop(const TFeatures& a, const TFeatures& b, const TCropMatchOptions& options) {
  TCropVerdict verdict;
  if (!Usable(a) || !Usable(b)) return verdict;
  // Reused per thread, so repeated calls on one worker do not reallocate; MatchDescriptors clears
  // them first.
  thread_local std::vector<float> from, to;
  MatchDescriptors(a, b, from, to);
  verdict.matches = static_cast<int>(from.size() / 2);
  if (verdict.matches < kCropMinMatches) return verdict;
  const TFeatureKernels* kernels = FeatureKernels();
  if (!kernels) return verdict;
  Similarity fit{};
  verdict.inliers =
      kernels->FitSimilarity(from.data(), to.data(), verdict.matches, kCropFitLimit, fit.m);
  if (verdict.inliers < kCropMinInliers) return verdict;

  // The turn: near a multiple of 90 degrees, and that multiple one the options look for.
  verdict.scale = std::hypot(fit.m[0], fit.m[3]);
  // The first column of the linear part gives scale and turn: m0 = 0, m3 = 2 gives scale 2 and
  // angle 90.
  verdict.angle = std::atan2(fit.m[3], fit.m[0]) * 180.0 / M_PI;
  // Nearest quarter wrapped into 0..3: angle -92 gives lround(-1.02) = -1 and (-1 % 4 + 4) % 4 =
  // 3, while remainder(-92, 90) = -2 is within kCropMaxTurn.
  const int quarter = ((static_cast<int>(std::lround(verdict.angle / 90.0)) % 4) + 4) % 4;
  const double off = std::remainder(verdict.angle, 90.0);
  if (std::fabs(off) > kCropMaxTurn) return verdict;
  if ((quarter == 1 || quarter == 3) && !options.QuarterTurns) return verdict;
  if (quarter == 2 && !options.HalfTurn) return verdict;
  // Written as a negated range so that a NaN scale is rejected as well.
  if (!(verdict.scale > 1.0 / kCropMaxScale && verdict.scale < kCropMaxScale)) return verdict;

  // The smaller picture (as the fit scales it) is the one that may be the crop.
  const double area_a = static_cast<double>(a.Width) * a.Height,
               area_b = static_cast<double>(b.Width) * b.Height;
  // Compares areas in b's pixels: a 1000 x 1000 picture at scale 0.5 spans 250000 of them, so a is
  // the crop whenever b is at least that large.
  const bool a_inside = verdict.scale * verdict.scale * area_a <= area_b;
  const TFeatures& small = a_inside ? a : b;
  const TFeatures& large = a_inside ? b : a;
  // into maps the smaller picture into the larger one's pixels whichever side that is, and s is
  // that direction's scale.
  const Similarity into = a_inside ? fit : fit.Inverse();
  const double s = a_inside ? verdict.scale : 1.0 / verdict.scale;
  auto inside = [&](double x, double y) {
    // The outer pixel edges lie half a pixel beyond the extreme centres.
    return x >= -0.5 && y >= -0.5 && x <= large.Width - 0.5 && y <= large.Height - 0.5;
  };
  int in = 0;
  for (int i = 0; i < kContainSteps; ++i)
    for (int j = 0; j < kContainSteps; ++j) {
      double x, y;
      // Centres of a 16 x 16 grid over the smaller picture; contained is the share of these 256
      // points that land inside.
      into.Apply((j + 0.5) * small.Width / kContainSteps - 0.5,
                 (i + 0.5) * small.Height / kContainSteps - 0.5, x, y);
      in += inside(x, y);
    }
  verdict.contained = double(in) / (kContainSteps * kContainSteps);
  // The smaller picture's area in the larger one's pixels, times the share inside, over the larger
  // area: 1000 x 750 at s = 1, fully inside 1080 x 2340, gives about 0.30.
  verdict.covered = verdict.contained * s * s * static_cast<double>(small.Width) * small.Height /
                    (static_cast<double>(large.Width) * large.Height);
  if (verdict.contained < kCropContained || verdict.covered < kCropCovered) return verdict;

  // The overlap on one grid: as fine as the coarser of the two thumbnails there.
  const double large_thumb = static_cast<double>(large.ThumbWidth) / large.Width;
  // The coarser of the small thumbnail's resolution and the large thumbnail's resolution across
  // the overlap, clamped to 6..48: small 1000 wide at s = 0.5 into 2000 wide with a 64-wide
  // thumbnail gives 0.5 x 1000 x 0.032 = 16.
  const int nx = std::clamp(static_cast<int>(std::lround(
                                std::min<double>(small.ThumbWidth, s * small.Width * large_thumb))),
                            kMinCells, kMaxCells);
  const int ny = std::clamp(static_cast<int>(std::lround(std::min<double>(
                                small.ThumbHeight, s * small.Height * large_thumb))),
                            kMinCells, kMaxCells);
  thread_local std::vector<double> xs, ys, us, vs;
  xs.clear(), ys.clear(), us.clear(), vs.clear();
  const double cw = static_cast<double>(small.Width) / nx,
               ch = static_cast<double>(small.Height) / ny;
  for (int cy = 0; cy < ny; ++cy) {
    for (int cx = 0; cx < nx; ++cx) {
      double centre_x, centre_y;
      into.Apply((cx + 0.5) * cw - 0.5, (cy + 0.5) * ch - 0.5, centre_x, centre_y);
      // A cell whose centre falls outside the larger picture is left out of both series.
      if (!inside(centre_x, centre_y)) continue;
      double sx = 0, sy = 0;
      for (int k = 0; k < kCellSamples; ++k) {
        for (int l = 0; l < kCellSamples; ++l) {
          // A 2 x 2 sub-grid at the quarter and three-quarter positions of the cell, each point
          // mapped on its own.
          const double px = (cx + (l + 0.5) / kCellSamples) * cw - 0.5;
          const double py = (cy + (k + 0.5) / kCellSamples) * ch - 0.5;
          double qx, qy;
          into.Apply(px, py, qx, qy);
          sx += ThumbAt(small, px, py);
          sy += ThumbAt(large, qx, qy);
        }
      }
      // Sums rather than means, which gives the same Pearson correlation because every cell shares
      // the factor.
      xs.push_back(sx);
      ys.push_back(sy);
      // Cell positions centred on 0, within -0.5..0.5, are the plane coordinates for Correlate.
      us.push_back((cx + 0.5) / nx - 0.5);
      vs.push_back((cy + 0.5) / ny - 0.5);
    }
  }
  // Fewer than 18 cells inside, half the smallest 6 x 6 grid, is too little overlap to correlate.
  if (xs.size() < size_t{kMinCells} * kMinCells / 2) return verdict;
  const Agreement agreement = Correlate(xs, ys, us, vs);
  verdict.similarity = static_cast<float>(agreement.correlation);
  verdict.detail = static_cast<float>(agreement.detail);
  if (verdict.similarity < options.Threshold) return verdict;
  // The detail must agree only when it holds enough of both series' variance.
  if (agreement.detail_weight >= kCropDetailFloor && agreement.detail < kCropDetailAgreement)
    return verdict;
  verdict.matched = true;
  return verdict;
}

bool CropMatch(const TFeatures& a, const TFeatures& b, const TCropMatchOptions& options,
               float& similarity) {
  const TCropVerdict verdict = VerifyCrop(a, b, options);
  // similarity is written only on a match; otherwise the caller's value is left as it was.
  if (verdict.matched) similarity = verdict.similarity;
  return verdict.matched;
}

}  // namespace sorvelin

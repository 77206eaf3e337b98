#pragma once
// The pair decision of the cropped-copies stage: whether one picture lies inside the other (a
// crop, a straightened and cropped copy, a picture on a screenshot's canvas), and how well the
// two agree there.
//
// Locate, then correlate: the keypoints of the two pictures are matched by their descriptors, a
// similarity transform (scale, shift, a small turn or a quarter turn the options allow) is fitted
// to the matches by RANSAC, and the transform must make one picture a plausible crop of the other
// (nearly all of the smaller one inside the larger, covering at least about a third of it). The
// overlap is then sampled on one grid in both thumbnails and correlated: the pair matches when
// that correlation reaches the threshold, and the correlation is the pair's similarity, so a
// threshold means the same in this stage as in the signatures'. Smooth look-alikes (wallpapers of
// one light fall-off) also have to agree in the detail left once mean and tilt are taken away.
#include <cstdint>

#include "engine/features.h"

namespace sorvelin {

struct TCompareOptions;

struct TCropMatchOptions {
  float Threshold = 0.95f;
  bool QuarterTurns = false;  // a turn by 90 or 270 degrees
  bool HalfTurn = false;      // a turn by 180 degrees

  static TCropMatchOptions From(const TCompareOptions& options);
};

// What the verification found (for tests and benchmarks; Verify's answer is `matched`).
struct TCropVerdict {
  bool matched = false;
  float similarity = 0;  // the overlap's correlation (0 when it was not reached)
  int matches = 0;       // descriptor matches after the ratio test
  int inliers = 0;       // matches the fitted transform keeps
  double angle = 0;      // degrees, a's picture into b's
  double scale = 0;      // b's pixels per a's pixel
  double contained = 0;  // share of the smaller picture inside the larger one
  double covered = 0;    // share of the larger picture the smaller one covers
  float detail = 1;      // the correlation of what is left after mean and tilt
};

// Matching keypoints needed before a fit is tried, and inliers a fit must keep.
inline constexpr int kCropMinMatches = 6;
inline constexpr int kCropMinInliers = 6;
// Descriptor matches: at most this many bits apart, and nearer than this share of the second best.
inline constexpr int kCropMaxDistance = 64;
inline constexpr float kCropRatio = 0.8f;
// RANSAC's reprojection limit, in pixels of the feature picture.
inline constexpr double kCropFitLimit = 4.0;
// A turn within this many degrees of a multiple of 90 (a straightened copy) is accepted.
inline constexpr double kCropMaxTurn = 8.0;
// Scales (linear) beyond this factor either way are not plausible copies.
inline constexpr double kCropMaxScale = 8.0;
// The smaller picture must lie this much inside the larger one...
inline constexpr double kCropContained = 0.85;
// ...and cover at least this share of it: a photo across a 1080 x 2340 screenshot covers 0.35
// (4:3), 0.31 (3:2) or 0.26 (16:9).
inline constexpr double kCropCovered = 0.25;
// The second look, as the signatures' (TCompareTable::kDetailAgreement, kDetailFloor).
inline constexpr float kCropDetailAgreement = 0.50f;
inline constexpr float kCropDetailFloor = 0.02f;

// Whether a and b match as a crop of one another; similarity gets the overlap's correlation.
bool CropMatch(const TFeatures& a, const TFeatures& b, const TCropMatchOptions& options,
               float& similarity);
// The same with everything the verification found.
TCropVerdict VerifyCrop(const TFeatures& a, const TFeatures& b, const TCropMatchOptions& options);

// Hamming distance of two 32-byte descriptors.
int DescriptorDistance(const uint8_t* a, const uint8_t* b);

}  // namespace sorvelin

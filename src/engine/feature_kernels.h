#pragma once
// The two calls of the cropped-copies stage that need OpenCV: finding keypoints with binary
// descriptors on a grey picture, and the robust fit of a similarity transform to matched points.
// They live in the features module (libsorvelin_features.so), loaded the first time a scan asks
// for features, so that a start of the program never loads OpenCV.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvelin {

struct TFeatureKernels {
  // Brings an RGB picture (3 bytes a pixel, `stride` bytes a row) to a grey out_width x out_height
  // picture (row-major, out_width bytes a row): averaged over each output pixel's area when
  // reducing, bilinear when enlarging. Returns false when it could not.
  bool (*GreyResize)(const uint8_t* rgb, int width, int height, size_t stride, int out_width,
                     int out_height, uint8_t* out);
  // Brings a grey picture (width bytes a row) to out_width x out_height the same way.
  bool (*Resize)(const uint8_t* grey, int width, int height, int out_width, int out_height,
                 uint8_t* out);
  // Finds up to max_points keypoints on a grey picture (row-major, width bytes a row), spread over
  // the picture: the strongest of every cell of a grid first, then the strongest of the rest.
  // Writes x, y in 1/16 pixel (two per point, strongest point first) and 32 descriptor bytes per
  // point. Returns the number of points.
  int (*Detect)(const uint8_t* grey, int width, int height, int max_points,
                std::vector<uint16_t>& points, std::vector<uint8_t>& descriptors);
  // Fits x' = s R x + t (scale, turn, shift) to count point pairs (from[2k], from[2k + 1]) ->
  // (to[2k], to[2k + 1]) by RANSAC with the given reprojection limit (pixels of `to`), refined
  // on the inliers. Writes the 2 x 3 matrix row-major and returns the number of inliers; 0 when
  // no fit was found.
  int (*FitSimilarity)(const float* from, const float* to, int count, double limit,
                       double matrix[6]);
};

// The features module's kernels, or null when it cannot be loaded (one log line says why, once).
const TFeatureKernels* FeatureKernels();

}  // namespace sorvelin

#pragma once
// Building an image's local features (TFeatures) from the picture the loader decoded.
#include <memory>

#include "engine/features.h"

namespace sorvelin {

namespace imaging {
class Bitmap;
}

// The decode the loader makes when features are asked for: both sides at least this (a reduced
// JPEG decode stops at 1/8 of the file's size). The signatures' sample is still taken from it.
inline constexpr int kFeatureDecodeMin = 320;
// The picture the keypoints are found on: its shorter side brought to this (a small picture is
// enlarged up to kFeatureEnlarge times), its longer side at most kFeatureLongSide. Sized by the
// shorter side, a screenshot (a photo across a tall canvas) keeps the photo as large as the
// photo's own features picture, within the detector's range of scales.
inline constexpr int kFeatureSide = 320;
inline constexpr int kFeatureLongSide = 800;
inline constexpr double kFeatureEnlarge = 2.0;
// Keypoints kept per picture, spread over it (see TFeatureKernels::Detect).
inline constexpr int kFeaturePoints = 120;
// The thumbnail: its shorter side at most this, its longer side at most kFeatureThumbLongSide.
inline constexpr int kFeatureThumbSide = 32;
inline constexpr int kFeatureThumbLongSide = 96;

// The features of a decoded picture; null when the features module cannot be loaded or the
// picture cannot be reduced. A picture without keypoints (a flat colour, a smooth gradient, a
// tiny icon) gets a record with no points, which locates nothing but is stored like any other.
std::unique_ptr<TFeatures> ExtractFeatures(const imaging::Bitmap& picture);

// Whether the features module can be loaded (loads it on the first call).
bool FeaturesAvailable();

}  // namespace sorvelin

#include "engine/feature_extract.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/log.h"
#include "app/platform/module.h"
#include "engine/feature_kernels.h"
#include "engine/imaging/bitmap.h"

namespace sorvelin {

const TFeatureKernels* FeatureKernels() {
  static const TFeatureKernels* const kernels = [] {
    LazyModule& module = Module("features");
    const auto* loaded = static_cast<const TFeatureKernels*>(module.Entry());
    if (!loaded) LogLine("*** Error: Cropped copies cannot be looked for: " + module.error());
    return loaded;
  }();
  return kernels;
}

bool FeaturesAvailable() {
  return FeatureKernels() != nullptr;
}

namespace {

// Width and height of a picture of w x h scaled so that its shorter side is `side` and its longer
// side at most `long_side`, enlarged at most `enlarge` times.
void Fit(int w, int h, int side, int long_side, double enlarge, int& out_w, int& out_h) {
  const double f = std::min({static_cast<double>(side) / std::min(w, h),
                             static_cast<double>(long_side) / std::max(w, h), enlarge});
  out_w = std::max(1, static_cast<int>(std::lround(w * f)));
  out_h = std::max(1, static_cast<int>(std::lround(h * f)));
}

}  // namespace

std::unique_ptr<TFeatures> ExtractFeatures(const imaging::Bitmap& picture) {
  if (picture.empty()) return nullptr;
  const TFeatureKernels* kernels = FeatureKernels();
  if (!kernels) return nullptr;
  thread_local std::vector<uint8_t> grey;
  int w = 0, h = 0;
  Fit(picture.width(), picture.height(), kFeatureSide, kFeatureLongSide, kFeatureEnlarge, w, h);
  if (w > TFeatures::kMaxSide || h > TFeatures::kMaxSide) return nullptr;
  grey.resize(static_cast<size_t>(w) * h);
  if (!kernels->GreyResize(picture.row(0), picture.width(), picture.height(), picture.stride(), w,
                           h, grey.data()))
    return nullptr;

  auto features = std::make_unique<TFeatures>();
  features->Width = static_cast<uint16_t>(w);
  features->Height = static_cast<uint16_t>(h);
  // A picture without a corner to hold on to (a flat colour, a smooth gradient) keeps a record
  // with no points: it is stored like any other, so a rescan does not decode it again only to
  // find nothing, and the crops stage passes it over.
  if (kernels->Detect(grey.data(), w, h, kFeaturePoints, features->Points, features->Descriptors) <
      0)
    return nullptr;
  features->Points.shrink_to_fit();
  features->Descriptors.shrink_to_fit();

  int tw = 0, th = 0;
  Fit(w, h, kFeatureThumbSide, kFeatureThumbLongSide, 1.0, tw, th);
  features->Thumb.resize(static_cast<size_t>(tw) * th);
  if (!kernels->Resize(grey.data(), w, h, tw, th, features->Thumb.data())) return nullptr;
  features->Thumb.shrink_to_fit();
  features->ThumbWidth = static_cast<uint8_t>(tw);
  features->ThumbHeight = static_cast<uint8_t>(th);
  return features;
}

}  // namespace sorvelin

#pragma once

namespace sorvelin {

// What a comparison reads of the user's options, taken once per scan (config/engine_options.h
// fills it from the settings).
struct TCompareOptions {
  // Similarity / 100 computed in double precision and kept as a float.
  float Threshold = 0.95f;
  bool Rotate90 = true;
  bool Rotate180 = true;
  bool Rotate270 = true;
  bool FlipHorizontal = false;
  bool FlipVertical = false;
  bool AutoCrop = true;
  // Also look for pictures that lie inside another (crops, straightened copies, screenshots).
  bool Crops = false;

  static TCompareOptions FromSimilarity(float similarity_percent);
};

}  // namespace sorvelin

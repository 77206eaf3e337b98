#pragma once
// The visual comparison of one image A against its candidates: the similarity of a pair is the
// correlation of their signatures over the variant pairs the settings enable, with the gradient
// hash as a cheap pre-filter at high thresholds.
#include <memory>

#include "engine/dvezere.h"
#include "engine/thread_pool.h"

namespace sorvelin {

class TSettings;

// What a comparison reads from the settings, taken once per scan.
struct TCompareOptions {
  // Similarity / 100 computed in double precision and kept as a float.
  float Threshold = 0.95f;
  // The gradient-hash pre-filter runs when the threshold is not below 0.9.
  bool Prefilter = true;
  bool Rotate90 = true;
  bool Rotate180 = true;
  bool Rotate270 = true;
  bool FlipHorizontal = false;
  bool FlipVertical = false;
  bool AutoCrop = true;

  static TCompareOptions FromSimilarity(float similarity_percent);
  static TCompareOptions From(const TSettings& settings);
};

// Tries the enabled variant pairs of a and b in order and stops at the first whose correlation
// reaches the threshold; returns whether one did, with its correlation in similarity.
bool MatchVariants(const TDImage& a, const TDImage& b, const TCompareOptions& options,
                   float& similarity);

// One comparison task: image A against the candidates after FIndex in FList (every image of the
// list when FIndex is -1).
class TComparer {
 public:
  TComparer(TDImage* image_a, int32_t index, const TImageList* list, bool exclusive,
            TDVezere* engine, const TCompareOptions& options)
      : FIndex(index),
        FList(list),
        FImageA(image_a),
        FExclusive(exclusive),
        engine_(engine),
        options_(options) {}

  int32_t FIndex;
  const TImageList* FList;
  TDImage* FImageA;
  TDImage* FImageB = nullptr;
  bool FExclusive;

  TDVezere* engine() const { return engine_; }
  const TCompareOptions& options() const { return options_; }

 private:
  TDVezere* engine_;
  TCompareOptions options_;
};

// The worker-pool procedure: hands every matching candidate to the engine's AddMatch, in list
// order. Every write goes through the task context, so an abandoned task changes nothing.
void CompareImageTask(std::unique_ptr<TComparer> comparer, TTaskContext& context);

}  // namespace sorvelin

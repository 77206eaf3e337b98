#include "engine/comparer.h"

#include "config/settings.h"
#include "engine/gradient_hash.h"
#include "engine/scan_flags.h"

namespace sorvelin {

TCompareOptions TCompareOptions::FromSimilarity(float similarity_percent) {
  TCompareOptions o;
  o.Threshold = static_cast<float>(static_cast<double>(similarity_percent) / 100.0);
  // 90.0 % is 0.89999998 in single precision, so the pre-filter is off at exactly 90.0.
  o.Prefilter = static_cast<double>(o.Threshold) >= 0.9;
  return o;
}

TCompareOptions TCompareOptions::From(const TSettings& settings) {
  TCompareOptions o = FromSimilarity(settings.Similarity);
  o.Rotate90 = settings.Rotate90;
  o.Rotate180 = settings.Rotate180;
  o.Rotate270 = settings.Rotate270;
  o.FlipHorizontal = settings.FlipHorizontal;
  o.FlipVertical = settings.FlipVertical;
  o.AutoCrop = settings.AutoCrop;
  return o;
}

bool MatchVariants(const TDImage& a, const TDImage& b, const TCompareOptions& o,
                   float& similarity) {
  float d = 0;
  auto attempt = [&](int x, int y) {
    const TSignature* sa = a.Signature(x);
    const TSignature* sb = b.Signature(y);
    if (!sa || !sb) return false;
    if (o.Prefilter && !(GradientSimilarity(a, b, x, y) > 0.7f)) return false;
    d = sa->Correlation(*sb);
    return static_cast<double>(d) >= static_cast<double>(o.Threshold);
  };
  // Rotations are tried both ways (a quarter turn either way is found with one setting);
  // a mirror is its own inverse, so one direction is enough.
  bool matched = attempt(svNormal, svNormal) ||
                 (o.Rotate90 && (attempt(svNormal, sv90) || attempt(sv90, svNormal))) ||
                 (o.Rotate180 && (attempt(svNormal, sv180) || attempt(sv180, svNormal))) ||
                 (o.Rotate270 && (attempt(svNormal, sv270) || attempt(sv270, svNormal))) ||
                 (o.FlipHorizontal && attempt(svNormal, svFlipH)) ||
                 (o.FlipVertical && attempt(svNormal, svFlipV)) ||
                 (o.AutoCrop && (attempt(svNormal, svAutoCrop) || attempt(svAutoCrop, svNormal)));
  similarity = d;
  return matched;
}

void CompareImageTask(std::unique_ptr<TComparer> comparer, TTaskContext& context) {
  if (AbortRequested.load(std::memory_order_relaxed)) return;
  TComparer& c = *comparer;
  TDImage* a = c.FImageA;
  const TImageList& list = *c.FList;
  for (size_t i = static_cast<size_t>(c.FIndex + 1); i < list.size(); ++i) {
    if (!context.Proceed()) return;
    TDImage* b = list[i].get();
    c.FImageB = b;
    // The group test is a hint only; AddMatch settles it under the engine's lock.
    if (a->FGroup && b->FGroup) continue;
    if (b->FWidth == 0 || b->FHeight == 0) continue;
    if (b == a) continue;
    if (a->FCheckState == 1 && b->FCheckState == 1 && a->FRootIndex == b->FRootIndex) continue;
    float d = 0;
    if (MatchVariants(*a, *b, c.options(), d)) {
      context.Commit([&] { c.engine()->AddMatch(d, a, b, c.FExclusive); });
    }
  }
  if (c.engine()->FSampleSearch)
    context.Commit([&] { c.engine()->FProcessed.fetch_add(1, std::memory_order_relaxed); });
}

}  // namespace sorvelin

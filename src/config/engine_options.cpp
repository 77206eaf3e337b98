/*
 * Turns a settings object into the engine's plain option structs. ScanOptionsFrom and
 * BatchOptionsFrom build their load and compare parts through LoadOptionsFrom and
 * CompareOptionsFrom, and LoadOptionsFrom gets its variant mask from EnabledVariants, so each flag
 * is read in one place for both kinds of search.
 */
#include "config/engine_options.h"

#include "config/settings.h"
#include "engine/dimage.h"

namespace sorvelin {

TCompareOptions CompareOptionsFrom(const TSettings& settings) {
  // The rotation, flip and crop fields are set after FromSimilarity, so they replace whatever it
  // put in them.
  TCompareOptions o = TCompareOptions::FromSimilarity(settings.Similarity);
  o.Rotate90 = settings.Rotate90;
  o.Rotate180 = settings.Rotate180;
  o.Rotate270 = settings.Rotate270;
  o.FlipHorizontal = settings.FlipHorizontal;
  o.FlipVertical = settings.FlipVertical;
  o.AutoCrop = settings.AutoCrop;
  o.Crops = settings.Crops;
  return o;
}

uint16_t EnabledVariants(const TSettings& s) {
  // The normal variant is always requested, so the mask is never zero even with every other flag
  // off.
  uint16_t mask = VariantMask(svNormal);
  if (s.Rotate90) mask |= VariantMask(sv90);
  if (s.Rotate180) mask |= VariantMask(sv180);
  if (s.Rotate270) mask |= VariantMask(sv270);
  if (s.FlipHorizontal) mask |= VariantMask(svFlipH);
  if (s.FlipVertical) mask |= VariantMask(svFlipV);
  if (s.AutoCrop) mask |= VariantMask(svAutoCrop);
  // Crops adds the kFeaturesRequest bits rather than one variant's mask.
  if (s.Crops) mask |= kFeaturesRequest;
  return mask;
}

TLoadOptions LoadOptionsFrom(const TSettings& settings) {
  TLoadOptions o;
  o.SampleSize = settings.SampleSize();
  o.Variants = EnabledVariants(settings);
  o.QuickLoad = settings.QuickLoad;
  o.AutoSkew = settings.AutoSkew;
  return o;
}

TResultMethod MethodFrom(const TSettings& settings) {
  return {.FindMode = settings.FindMode,
          .Similarity = settings.Similarity,
          .Duration = settings.Duration,
          .EXIFTagIndex = settings.EXIFTagIndex};
}

TScanOptions ScanOptionsFrom(const TSettings& settings) {
  TScanOptions o;
  o.Method = MethodFrom(settings);
  o.Load = LoadOptionsFrom(settings);
  o.Compare = CompareOptionsFrom(settings);
  o.Recurse = settings.Recurse;
  o.Priority = settings.Priority;
  o.EnableLog = settings.EnableLog;
  o.Filter = settings.Filter;
  return o;
}

TBatchOptions BatchOptionsFrom(const TSettings& settings) {
  TBatchOptions o;
  o.Load = LoadOptionsFrom(settings);
  o.Compare = CompareOptionsFrom(settings);
  o.Priority = settings.Priority;
  return o;
}

}  // namespace sorvelin

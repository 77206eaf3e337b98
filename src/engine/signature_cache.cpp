/*
 * Keeps the process-wide default cache opener behind a mutex and serves an image's signatures from
 * a cache instead of decoding the image. ServeFromCache looks up each enabled variant under the
 * cache lock, storing its hash and keeping the normal variant's entry. After an abort check it
 * takes the lock again to load the stored features and signatures. It returns a bitmask of what
 * still has to be computed, and only on zero does it count the image as processed and fill in its
 * size, check state and root index.
 */
#include "engine/signature_cache.h"

#include <mutex>

#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/features.h"
#include "engine/scan_flags.h"
#include "engine/signature.h"

namespace sorvelin {

namespace {
std::mutex opener_lock;
TCacheOpener& Installed() {
  static TCacheOpener opener;
  return opener;
}
}  // namespace

void SetDefaultCacheOpener(TCacheOpener opener) {
  std::lock_guard<std::mutex> guard(opener_lock);
  Installed() = std::move(opener);
}

TCacheOpener DefaultCacheOpener() {
  std::lock_guard<std::mutex> guard(opener_lock);
  // Returns a copy, so the caller can invoke it after the lock is released.
  return Installed();
}

uint16_t ServeFromCache(ISignatureCache& cache, TDVezere& e, TDImage& image, int sample_size,
                        uint16_t enabled) {
  uint16_t missing = 0;
  TCacheEntry normal;
  {
    std::lock_guard<std::mutex> guard(cache.Lock());
    for (TSignatureVariant v : kVariants) {
      if (!(enabled & VariantMask(v))) continue;
      TCacheEntry entry;
      if (cache.Lookup(image, v, sample_size, entry)) {
        image.FGradientHash[v] = entry.Hash;
        if (v == svNormal) normal = entry;
      } else {
        missing |= VariantMask(v);
      }
    }
  }
  // On abort the features are reported missing without asking the cache.
  if (AbortRequested.load(std::memory_order_relaxed)) return missing | (enabled & kFeaturesRequest);
  // The served variants other than 0 are loaded either way; variant 0 only when nothing is built.
  const uint16_t served = enabled & ~missing;
  {
    std::lock_guard<std::mutex> guard(cache.Lock());
    // Stored features spare the extraction also when the picture is decoded for a variant.
    if ((enabled & kFeaturesRequest) && !cache.LoadFeatures(image, sample_size))
      missing |= kFeaturesRequest;
    for (TSignatureVariant v : kVariants) {
      if (!(served & VariantMask(v)) || (v == svNormal && missing != 0)) continue;
      auto* slot = image.SignatureSlot(v);
      if (!*slot) *slot = std::make_unique<TSignature>(sample_size);
      if (cache.LoadSignature(image, v, sample_size)) continue;
      // A normal slot that fails to load stays allocated, while the slots of other variants are
      // dropped.
      if (v != svNormal) slot->reset();
      missing |= VariantMask(v);
    }
  }
  if (missing != 0) return missing;
  e.FProcessed.fetch_add(1, std::memory_order_relaxed);
  image.FWidth = normal.Width;
  image.FHeight = normal.Height;
  image.FCheckState = e.InFlaggedFolder(image.FFolder, 1) ? 1 : 0;
  image.FRootIndex = e.RootIndexOf(image.FullName());
  return 0;
}

}  // namespace sorvelin

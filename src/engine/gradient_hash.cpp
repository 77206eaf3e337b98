/*
 * Builds a 128-bit difference hash by comparing each grey pixel with its left and upper
 * neighbours, stores it in a TDImage variant slot, and scores two hashes by their share of
 * matching bits. The TDImage overloads check the variant code before indexing FGradientHash.
 */
#include "engine/gradient_hash.h"

#include "engine/dimage.h"
#include "engine/simd.h"

namespace sorvelin {

TGradientHash ComputeGradientHash(const imaging::Bitmap& grey9) {
  TGradientHash hash;
  if (grey9.width() < 9 || grey9.height() < 9) return hash;
  // Reads only the first byte of each three-byte pixel, which holds the grey value.
  auto p = [&](int x, int y) { return grey9.row(y)[3 * x]; };
  for (int y = 0; y < 8; ++y)
    for (int x = 1; x <= 8; ++x) hash.h = hash.h << 1 | (p(x, y) >= p(x - 1, y) ? 1 : 0);
  // Row 8 is never read: the vertical word stops at 56 comparisons.
  for (int x = 0; x < 8; ++x)
    for (int y = 1; y <= 7; ++y) hash.v = hash.v << 1 | (p(x, y) >= p(x, y - 1) ? 1 : 0);
  return hash;
}

void ComputeGradientHash(TDImage& image, int code, const imaging::Bitmap& grey9) {
  if (code < 0 || code >= kVariantSlots) return;
  image.FGradientHash[code] = ComputeGradientHash(grey9);
}

float GradientSimilarity(const TGradientHash& a, const TGradientHash& b) {
  // Example: 16 differing bits give 1 - 16 / 128 = 0.875.
  const uint32_t d = simd::PopCount128(a.h ^ b.h, a.v ^ b.v);
  return 1.0f - static_cast<float>(d) / 128.0f;
}

float GradientSimilarity(const TDImage& a, const TDImage& b, int code_a, int code_b) {
  if (code_a < 0 || code_a >= kVariantSlots || code_b < 0 || code_b >= kVariantSlots) return 0.0f;
  return GradientSimilarity(a.FGradientHash[code_a], b.FGradientHash[code_b]);
}

}  // namespace sorvelin

#pragma once
// The gradient hash: a 128-bit difference hash of a 9 x 9 grey picture, stored with each variant
// in the signature cache. It is a likeness, not a bound, so the comparer no longer rules pairs
// out by it (it lost real copies); it stays in the records and the cache as it was.
#include <cstdint>

#include "engine/imaging/bitmap.h"

namespace sorvelin {

class TDImage;

struct TGradientHash {
  uint64_t h = 0;  // 64 left-to-right comparisons, rows 0..7, first one in the top bit
  uint64_t v = 0;  // 56 top-to-bottom comparisons, columns 0..7; its top 8 bits are always 0
  // A picture whose rows never brighten to the right (a sky darkening towards one side) has h = 0
  // and is still hashed; only a hash with both words 0 counts as none.
  bool Present() const { return h != 0 || v != 0; }
  bool operator==(const TGradientHash&) const = default;
};

// The hash of a grey bitmap of at least 9 x 9 pixels (the first byte of each pixel is read).
// A smaller bitmap gives the empty hash.
TGradientHash ComputeGradientHash(const imaging::Bitmap& grey9);

// Stores the hash of grey9 in image's slot for the variant code (0..8); other codes are ignored.
void ComputeGradientHash(TDImage& image, int code, const imaging::Bitmap& grey9);

// 1 - d / 128, d being the number of differing bits over both words: 0.0625 to 1.
float GradientSimilarity(const TGradientHash& a, const TGradientHash& b);
float GradientSimilarity(const TDImage& a, const TDImage& b, int code_a, int code_b);

}  // namespace sorvelin

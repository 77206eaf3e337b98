#include "engine/gradient_hash.h"

#include <gtest/gtest.h>

#include "engine/dimage.h"

namespace sorvelin {
namespace {

using imaging::Bitmap;

Bitmap Grey9(int (*value)(int x, int y)) {
  Bitmap b(9, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const auto v = static_cast<uint8_t>(value(x, y));
      b.set_pixel(x, y, {v, v, v});
    }
  return b;
}

TEST(GradientHashTest, WordsFollowTheComparisons) {
  // Brightness falling left to right in every row: no horizontal comparison holds, so the
  // horizontal word is 0; the vertical word still says the hash was computed (a smooth sky
  // darkening to one side hashes like this, and must not be taken for a missing hash).
  auto falling = ComputeGradientHash(Grey9([](int x, int y) { return 200 - 10 * x + y; }));
  EXPECT_EQ(falling.h, 0u);
  EXPECT_TRUE(falling.Present());
  EXPECT_FALSE(TGradientHash{}.Present());
  EXPECT_EQ(falling.v, (1ULL << 56) - 1);  // rising downwards: all 56 vertical bits set

  auto flat = ComputeGradientHash(Grey9([](int, int) { return 7; }));
  EXPECT_EQ(flat.h, ~0ULL);  // equal neighbours count as rising
  EXPECT_EQ(flat.v, (1ULL << 56) - 1);

  // Only the first comparison (row 0, columns 0 -> 1) fails: it is the top bit.
  auto first = ComputeGradientHash(Grey9([](int x, int y) { return x == 0 && y == 0 ? 9 : 7; }));
  EXPECT_EQ(first.h, ~0ULL >> 1);
  // The same pixel is brighter than the one below it: the first vertical comparison, bit 55.
  EXPECT_EQ(first.v, ((1ULL << 56) - 1) & ~(1ULL << 55));
}

TEST(GradientHashTest, RowEightIsNeverReadAndColumnEightOnlyHorizontally) {
  const auto base =
      ComputeGradientHash(Grey9([](int x, int y) { return (x * 37 + y * 91) % 200; }));
  Bitmap b = Grey9([](int x, int y) { return (x * 37 + y * 91) % 200; });
  for (int x = 0; x < 9; ++x) b.set_pixel(x, 8, {255, 255, 255});
  EXPECT_EQ(ComputeGradientHash(b), base);
  for (int y = 0; y < 9; ++y) b.set_pixel(8, y, {0, 0, 0});
  const auto changed = ComputeGradientHash(b);
  EXPECT_EQ(changed.v, base.v);
  EXPECT_NE(changed.h, base.h);

  EXPECT_EQ(ComputeGradientHash(Bitmap(8, 9)), TGradientHash{});  // too small
}

TEST(GradientHashTest, SimilarityCountsDifferingBits) {
  const TGradientHash a{0x0123456789ABCDEFULL, 0x00FEDCBA98765432ULL};
  EXPECT_EQ(GradientSimilarity(a, a), 1.0f);
  EXPECT_EQ(GradientSimilarity(a, TGradientHash{~a.h, a.v ^ ((1ULL << 56) - 1)}), 0.0625f);
  EXPECT_EQ(GradientSimilarity(a, TGradientHash{a.h ^ 0x11, a.v ^ 0x100}), 1.0f - 3.0f / 128);

  // Through the image record, by variant code on each side.
  TDImage x("/nowhere/x.png"), y("/nowhere/y.png");
  ComputeGradientHash(x, sv180, Grey9([](int x, int) { return 10 * x; }));
  ComputeGradientHash(y, svAutoCrop, Grey9([](int x, int) { return 10 * x; }));
  ComputeGradientHash(y, 9, Grey9([](int, int) { return 0; }));  // no such slot: ignored
  EXPECT_EQ(x.FGradientHash[svNormal], TGradientHash{});
  EXPECT_EQ(GradientSimilarity(x, y, sv180, svAutoCrop), 1.0f);
  EXPECT_LT(GradientSimilarity(x, y, sv180, svNormal), 1.0f);
}

}  // namespace
}  // namespace sorvelin

#include "engine/comparer.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/imaging/image_ops.h"

namespace sorvelin {
namespace {

using imaging::Bitmap;

// A smooth random picture of side 64, so copies correlate highly and others do not.
Bitmap Picture(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  double fx = 1 + 3 * u(rng), fy = 1 + 3 * u(rng), px = 6 * u(rng), py = 6 * u(rng);
  Bitmap b(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      double v = 127 + 60 * std::sin(fx * x / 10.0 + px) + 60 * std::cos(fy * y / 10.0 + py);
      uint8_t c = static_cast<uint8_t>(std::clamp(v + 8 * u(rng), 0.0, 255.0));
      b.set_pixel(x, y, {c, static_cast<uint8_t>(255 - c), static_cast<uint8_t>(c / 2)});
    }
  return b;
}

// A record whose variants are built from the sample the way the loader does.
std::unique_ptr<TDImage> Record(const std::string& name, const Bitmap& sample) {
  auto image = TDImage::Create("/p/" + name, 1, 1, 64);
  image->FWidth = image->FHeight = 64;
  Bitmap turned, grey, hash;
  for (int code : {0, 1, 2, 3, 4, 8}) {
    if (code == 0 || code == 8) {
      turned = sample;
    } else if (code == 4) {
      imaging::Copy(sample, turned);
      imaging::MirrorLeftRight(turned);
    } else {
      imaging::RotateQuarterTurns(sample, turned, code);
    }
    auto* slot = image->SignatureSlot(code);
    if (!*slot) *slot = std::make_unique<TSignature>(64);
    (*slot)->Build(turned);
    imaging::Resample(turned, hash, 9, 9, imaging::rfNone);
    imaging::ConvertToGray(hash);
    ComputeGradientHash(*image, code, hash);
  }
  return image;
}

TEST(CompareTable, DecidesEveryPairExactlyAsTheRecordsDo) {
  TImageList list;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Bitmap p = Picture(seed);
    list.push_back(Record("p" + std::to_string(seed), p));
    Bitmap turned;
    imaging::RotateQuarterTurns(p, turned, static_cast<int>(seed % 3) + 1);
    list.push_back(Record("t" + std::to_string(seed), turned));
  }
  list[3]->FSignature180.reset();  // a missing slot
  for (float similarity : {80.0f, 90.0f, 95.0f}) {
    for (bool flips : {false, true}) {
      TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
      options.FlipHorizontal = flips;
      TCompareTable table(list, options);
      int matches = 0;
      for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = 0; j < list.size(); ++j) {
          float expected = -2, packed = -2;
          bool m = MatchVariants(*list[i], *list[j], options, expected);
          EXPECT_EQ(table.Match(i, j, packed), m) << i << " " << j;
          EXPECT_EQ(packed, expected) << i << " " << j;
          matches += m;
        }
      EXPECT_GE(matches, 24 + 24);  // every picture with itself and with its turned copy
    }
  }
}

TEST(CompareOptions, PrefilterStartsAbove90Percent) {
  EXPECT_FALSE(TCompareOptions::FromSimilarity(90.0f).Prefilter);
  EXPECT_TRUE(TCompareOptions::FromSimilarity(90.1f).Prefilter);
  EXPECT_EQ(TCompareOptions::FromSimilarity(95.0f).Threshold, 0.95f);
}

TEST(CompareImageTask, SkipsGroupedUnloadedAndSelfScanPairs) {
  TDVezere engine;
  Bitmap p = Picture(7);
  for (const char* name : {"a", "b", "c", "d"}) engine.FImages.push_back(Record(name, p));
  engine.FImages[2]->FWidth = 0;  // never loaded
  engine.FImages[0]->FCheckState = engine.FImages[3]->FCheckState = 1;
  engine.FImages[0]->FRootIndex = engine.FImages[3]->FRootIndex = 0;  // same self-scan root
  const TCompareOptions options = TCompareOptions::FromSimilarity(95);
  TCompareTable table(engine.FImages, options);
  TTaskContext context;
  CompareImageTask(std::make_unique<TComparer>(engine.FImages[0].get(), 0, &engine.FImages, true,
                                               &engine, options, &table),
                   context);
  ASSERT_EQ(engine.FGroups.size(), 1u);
  ASSERT_EQ(engine.FGroups[0]->Count(), 2u);
  EXPECT_EQ((*engine.FGroups[0])[1]->FName, "b");
  EXPECT_EQ((*engine.FGroups[0])[1]->FSimilarity, 1.0f);  // an exact copy
}

}  // namespace
}  // namespace sorvelin

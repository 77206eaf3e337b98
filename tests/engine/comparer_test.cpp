#include "engine/comparer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "engine/imaging/image_ops.h"
#include "engine/loader.h"
#include "imaging/decoder_fixtures.h"
#include "support/temp_dir.h"
#include "synthetic_images.h"
#include "variant_record.h"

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

using test::Record;

// Pictures, their turned copies and look-alikes (a picture blended with another), so that pairs
// fall at every level of similarity.
TImageList MixedRecords() {
  TImageList list;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    Bitmap p = Picture(seed), q = Picture(seed + 100), turned;
    list.push_back(Record("p" + std::to_string(seed), p));
    imaging::RotateQuarterTurns(p, turned, static_cast<int>(seed % 3) + 1);
    list.push_back(Record("t" + std::to_string(seed), turned));
    const int w = static_cast<int>(seed % 5) + 1;  // 1/6 .. 5/6 of the other picture
    auto mix = [&](uint8_t u, uint8_t v) {
      return static_cast<uint8_t>((u * (6 - w) + v * w) / 6);
    };
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const auto a = p.pixel(x, y), b = q.pixel(x, y);
        p.set_pixel(x, y, {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)});
      }
    list.push_back(Record("m" + std::to_string(seed), p));
  }
  // Framed records: the whole picture in a white frame, the cut-out the picture; and the same
  // turned.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    Bitmap p = Picture(seed), framed = p, turned, turned_p;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (x < 6 || y < 6 || x >= 58 || y >= 58) framed.set_pixel(x, y, {255, 255, 255});
    list.push_back(Record("f" + std::to_string(seed), framed, &p));
    imaging::RotateQuarterTurns(framed, turned, static_cast<int>(seed));
    imaging::RotateQuarterTurns(p, turned_p, static_cast<int>(seed));
    list.push_back(Record("ft" + std::to_string(seed), turned, &turned_p));
  }
  list[4]->FSignature180.reset();  // a missing slot
  return list;
}

TEST(CompareTable, TheBoundNeverChangesADecision) {
  const TImageList list = MixedRecords();
  for (float similarity : {50.0f, 80.0f, 90.0f, 93.0f, 95.0f, 99.0f}) {
    for (bool flips : {false, true}) {
      TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
      options.FlipHorizontal = flips;
      TCompareTable table(list, options), every_pair(list, options);
      table.CountPairs(true);
      every_pair.UseBound(false);
      for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = 0; j < list.size(); ++j) {
          float expected = -2, packed = -2;
          const bool m = every_pair.Match(i, j, expected);
          ASSERT_EQ(table.Match(i, j, packed), m) << similarity << ": " << i << " " << j;
          if (m) {
            EXPECT_EQ(packed, expected) << i << " " << j;
          }
        }
      // The bound spares most correlations of pictures that do not match.
      if (similarity >= 90) {
        EXPECT_GT(table.Skipped(), table.Correlated()) << similarity;
      }
    }
  }
}

TEST(CompareTable, FramedCopiesMeetByTheirCutOutsTurnedAsTheSettingsAsk) {
  const TImageList list = MixedRecords();
  const TCompareTable table(list, TCompareOptions::FromSimilarity(99));
  for (size_t k = 0; k < 4; ++k) {
    const size_t framed = 30 + 2 * k, turned = framed + 1, original = 3 * k;
    float d = 0;
    EXPECT_TRUE(table.Match(framed, turned, d)) << k;  // both framed: cut-out against cut-out
    EXPECT_EQ(d, 1.0f);
    EXPECT_TRUE(table.Match(turned, original, d)) << k;  // the turned cut-out meets the picture
    EXPECT_TRUE(table.Match(original, turned, d)) << k;
    for (size_t other = 30; other < 38; ++other) {  // the same frame does not make a match
      if (other != framed && other != turned) {
        EXPECT_FALSE(table.Match(framed, other, d)) << k;
      }
    }
  }
}

TEST(CompareTable, APairIsFoundAtEveryThresholdBelowItsSimilarity) {
  const TImageList list = MixedRecords();
  const size_t n = list.size();
  // matched[k][i * n + j]: the pair matches at 50 + k / 2 per cent.
  std::vector<std::vector<bool>> matched;
  for (int k = 0; k <= 98; ++k) {
    TCompareTable table(list, TCompareOptions::FromSimilarity(50.0f + 0.5f * k));
    std::vector<bool> row(n * n);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) {
        float d;
        row[i * n + j] = table.Match(i, j, d);
      }
    matched.push_back(std::move(row));
  }
  int levels = 0;
  for (size_t p = 0; p < n * n; ++p)
    for (size_t k = 1; k < matched.size(); ++k) {
      if (!matched[k][p]) continue;
      EXPECT_TRUE(matched[k - 1][p]) << "pair " << p / n << " " << p % n << " lost at "
                                     << 50.0 + 0.5 * static_cast<double>(k - 1);
      ++levels;
    }
  EXPECT_GT(levels, 1000);
}

// Smooth pictures of one layout, and a window of one of them drawn as a picture of its own,
// correlate at over 90 % as brightness grids; the second look tells them apart, and the copies of
// the picture (loaded from files as a scan loads them) match exactly as they did without it.
TEST(CompareTable, SmoothLookAlikesAreToldApartWhileCopiesKeepTheirSimilarity) {
  test::TempDir dir("lookalike");
  const Bitmap picture = test::MakeWallpaper(300, 200, 1);
  Bitmap half, turned, framed(336, 236);
  Resample(picture, half, 150, 100, imaging::rfLanczos3);
  imaging::RotateQuarterTurns(picture, turned, 1);
  framed.Fill({255, 255, 255});
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) framed.set_pixel(x + 18, y + 18, picture.pixel(x, y));
  // Each file is compared with the one at index with, and should match it or not.
  struct File {
    const char* name;
    Bitmap bitmap;
    size_t with;
    bool match;
  };
  const std::vector<File> files = {
      {"picture.png", picture, 0, true},
      {"resized.jpg", half, 0, true},
      {"reencoded.jpg", picture, 0, true},
      {"turned.png", turned, 0, true},
      {"framed.png", framed, 0, true},
      {"other.png", test::MakeWallpaper(300, 200, 2), 0, false},           // the same layout
      {"window.png", test::MakeWallpaper(180, 200, 1, 0, 0.6), 0, false},  // 60 % of the scene
      // A scene whose pattern a window keeps: only the shape of the picture tells them apart.
      {"bands.png", test::MakeWallpaper(300, 200, 3, 0, 1, true), 7, true},
      {"bands window.png", test::MakeWallpaper(180, 200, 3, 0, 0.6, true), 7, false},
  };
  TImageList list;
  TDVezere engine;
  for (const File& f : files) {
    const std::string path = dir.file(f.name);
    if (path.ends_with(".jpg"))
      test::WriteJpeg(path, f.bitmap, test::JpegKind::Baseline, f.bitmap.width() == 300 ? 60 : 90);
    else
      test::WritePng(path, f.bitmap);
    list.push_back(TDImage::Create(path, 0, 0, 64));
    TTaskContext task;
    LoadImageTask(std::make_unique<TResampler>(list.back().get(), 64, 0x10F, TLoadContext{&engine}),
                  task);
    ASSERT_GT(list.back()->FWidth, 0) << f.name;
  }
  for (float similarity : {90.0f, 95.0f}) {
    const TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
    TCompareTable table(list, options), correlation_only(list, options);
    correlation_only.UseSecondLook(false);
    for (size_t j = 0; j < files.size(); ++j) {
      const File& f = files[j];
      if (f.with == j) continue;
      float d = -2, alone = -2;
      const bool matched = table.Match(f.with, j, d);
      const bool matched_alone = correlation_only.Match(f.with, j, alone);
      if (f.match) {
        EXPECT_TRUE(matched) << f.name << " at " << similarity;
        EXPECT_TRUE(matched_alone && d == alone) << f.name << ": " << d << " " << alone;
      } else {
        EXPECT_FALSE(matched) << f.name << " at " << similarity << ": " << d;
        // The look-alikes are real ones: the correlation alone takes them at 90 %.
        if (similarity == 90.0f) {
          EXPECT_TRUE(matched_alone) << f.name << ": " << alone;
        }
      }
    }
  }
}

// The detail is asked to agree only where there is some: two copies of a picture that is all
// tilt differ only by noise beyond it, and still match.
TEST(CompareTable, FaintDetailIsNotAskedToAgree) {
  auto tilted = [](unsigned seed) {
    std::mt19937 rng(seed);
    std::array<int, 256> noise;  // up to four levels per 4 x 4 block
    for (int& n : noise) n = static_cast<int>(rng() % 5);
    Bitmap b(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const double tilt = 90 * std::cos(3.14159265 * (2 * (x / 4) + 1) / 32.0);
        const uint8_t c = static_cast<uint8_t>(128 + tilt + noise[(y / 4) * 16 + x / 4]);
        b.set_pixel(x, y, {c, c, c});
      }
    return b;
  };
  TImageList list;
  list.push_back(Record("a", tilted(1)));
  list.push_back(Record("b", tilted(2)));
  const TCompareTable table(list, TCompareOptions::FromSimilarity(99));
  float d = 0;
  EXPECT_TRUE(table.Match(0, 1, d)) << d;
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

TEST(CompareImageTask, AChainOfLookAlikesDoesNotJoinPicturesThatDoNotMatchTheFirst) {
  // a, b, c: a picture blended step by step into another, so neighbours match and the ends do
  // not.
  const Bitmap p = Picture(3), q = Picture(4);
  auto blend = [&](int w) {  // w / 4 of q
    Bitmap out(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const auto a = p.pixel(x, y), b = q.pixel(x, y);
        auto mix = [&](uint8_t u, uint8_t v) {
          return static_cast<uint8_t>((u * (4 - w) + v * w) / 4);
        };
        out.set_pixel(x, y, {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)});
      }
    return out;
  };
  TDVezere engine;
  engine.FImages.push_back(Record("a", blend(0)));
  engine.FImages.push_back(Record("b", blend(1)));
  engine.FImages.push_back(Record("c", blend(2)));
  const TDImage &a = *engine.FImages[0], &b = *engine.FImages[1], &c = *engine.FImages[2];
  const float ab = a.FSignature->Correlation(*b.FSignature);
  const float bc = b.FSignature->Correlation(*c.FSignature);
  const float ac = a.FSignature->Correlation(*c.FSignature);
  TCompareOptions options = TCompareOptions::FromSimilarity(100 * std::min(ab, bc) - 0.01f);
  options.Rotate90 = options.Rotate180 = options.Rotate270 = options.AutoCrop = false;
  ASSERT_LT(ac, options.Threshold) << ab << " " << bc;

  TCompareTable table(engine.FImages, options);
  TMatchWindow window(engine, table, options, 2);
  TTaskContext context;
  // Row 1 finishes first and waits for row 0, which joins a~b; then b~c meets the founder test.
  for (int32_t i : {1, 0}) {
    ASSERT_TRUE(window.Reserve(i));
  }
  for (int32_t i : {1, 0})
    CompareImageTask(
        std::make_unique<TComparer>(engine.FImages[static_cast<size_t>(i)].get(), i,
                                    &engine.FImages, true, &engine, options, &table, &window, i),
        context);
  EXPECT_EQ(window.PeakMatches(), 2u);  // b~c was held until row 0 came with a~b
  EXPECT_EQ(window.Close(), 0u);
  ASSERT_EQ(engine.FGroups.size(), 1u);
  EXPECT_EQ(engine.FGroups[0]->Count(), 2u);
  EXPECT_EQ(c.FGroup, nullptr);
  EXPECT_EQ(b.FSimilarity, ab);
}

}  // namespace
}  // namespace sorvelin

// Cropped copies: the features of a picture locate it inside another (a crop, a straightened and
// cropped copy, a screenshot), the overlap's correlation decides, the index proposes the pairs and
// the stage joins them into groups that never chain.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/crop_index.h"
#include "engine/crop_match.h"
#include "engine/crop_stage.h"
#include "engine/feature_extract.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/image_ops.h"
#include "engine/loader.h"
#include "engine/scan_flags.h"
#include "engine/signature_cache.h"
#include "imaging/decoder_fixtures.h"
#include "support/temp_dir.h"
#include "variant_record.h"

namespace sorvelin {
namespace {

using imaging::Bitmap;
using imaging::Rect;
using imaging::RGB;

// Photographs of Debian packages (golang-github-disintegration-imaging-dev, opencv-doc).
const char* const kPhotos[] = {
    "/usr/share/gocode/src/github.com/disintegration/imaging/testdata/branches.jpg",
    "/usr/share/gocode/src/github.com/disintegration/imaging/testdata/flowers.png",
    "/usr/share/doc/opencv-doc/examples/data/fruits.jpg",
    "/usr/share/doc/opencv-doc/examples/data/building.jpg",
};

Bitmap Decode(const char* path) {
  Bitmap out;
  const auto* decoder = imaging::DecoderForPath(path);
  if (!decoder || decoder->Decode(path, {}, out).status != imaging::DecodeStatus::Ok) out.Clear();
  return out;
}

// A window of the picture: fractions of its width and height.
Bitmap Window(const Bitmap& p, double left, double top, double width, double height) {
  Bitmap out;
  const int x0 = static_cast<int>(left * p.width()), y0 = static_cast<int>(top * p.height());
  const int x1 = static_cast<int>((left + width) * p.width()) - 1;
  const int y1 = static_cast<int>((top + height) * p.height()) - 1;
  imaging::Crop(p, Rect{x0, y0, x1, y1}, out);
  return out;
}

// A phone screenshot of the picture: a dark 1080 x 2340 canvas, a status bar with a few light
// marks, the picture across the full width a little above the middle.
Bitmap Screenshot(const Bitmap& photo) {
  Bitmap shot(1080, 2340);
  shot.Fill(RGB{18, 18, 20});
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 1080; ++x) shot.set_pixel(x, y, RGB{40, 40, 44});
  for (int k = 0; k < 5; ++k)
    for (int y = 30; y < 60; ++y)
      for (int x = 0; x < 30; ++x) shot.set_pixel(40 + 60 * k + x, y, RGB{230, 230, 230});
  Bitmap scaled;
  const int h = photo.height() * 1080 / photo.width();
  imaging::Resample(photo, scaled, 1080, h, imaging::rfLanczos3);
  const int top = 900 - h / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 1080; ++x) shot.set_pixel(x, top + y, scaled.pixel(x, y));
  return shot;
}

std::unique_ptr<TFeatures> Features(const Bitmap& picture) {
  auto f = ExtractFeatures(picture);
  EXPECT_TRUE(f) << picture.width() << "x" << picture.height();
  return f;
}

class CropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FeaturesAvailable()) GTEST_SKIP() << "the features module does not load";
    for (const char* path : kPhotos) {
      photos_.push_back(Decode(path));
      if (photos_.back().empty()) GTEST_SKIP() << "missing " << path;
    }
  }
  TCropMatchOptions Options(float threshold = 0.90f) const {
    TCropMatchOptions o;
    o.Threshold = threshold;
    return o;
  }
  std::vector<Bitmap> photos_;
};

// Each kind of crop matches its original, whichever side is asked first, with the correlation
// as similarity; a small turn is found as such.
TEST_F(CropTest, EveryKindOfCropMatchesItsOriginal) {
  struct Case {
    const char* name;
    double left, top, width, height;
    double turn;
  };
  const Case cases[] = {
      {"centre 90 %", 0.05, 0.05, 0.90, 0.90, 0},
      {"centre 75 %", 0.125, 0.125, 0.75, 0.75, 0},
      {"corner 80 %", 0.0, 0.20, 0.80, 0.80, 0},
      {"square", 1.0 / 6, 0.0, 2.0 / 3, 1.0, 0},
      {"4:5", 0.2333, 0.0, 0.5333, 1.0, 0},
      {"turned 4 degrees", 0, 0, 1, 1, 4.0},
      {"turned -3 degrees", 0.05, 0.05, 0.9, 0.9, -3.0},
  };
  for (size_t p = 0; p < photos_.size(); ++p) {
    const auto original = Features(photos_[p]);
    ASSERT_TRUE(original);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kPhotos[p]) + ": " + c.name);
      Bitmap copy = Window(photos_[p], c.left, c.top, c.width, c.height);
      if (c.turn != 0) {
        Bitmap turned;
        imaging::RotateAndCrop(copy, turned, c.turn);
        copy = turned;
      }
      const auto cropped = Features(copy);
      ASSERT_TRUE(cropped);
      for (bool crop_first : {true, false}) {
        const TCropVerdict v = crop_first ? VerifyCrop(*cropped, *original, Options())
                                          : VerifyCrop(*original, *cropped, Options());
        EXPECT_TRUE(v.matched) << "inliers " << v.inliers << " similarity " << v.similarity
                               << " contained " << v.contained << " covered " << v.covered
                               << " detail " << v.detail;
        EXPECT_GE(v.similarity, 0.90f);
        EXPECT_LE(v.similarity, 1.0f);
        EXPECT_NEAR(std::fabs(v.angle), std::fabs(c.turn), 1.0);
      }
    }
  }
}

// The photo on a screenshot's canvas is found inside it; two different photos on the same canvas
// do not match each other, nor do unrelated photos.
TEST_F(CropTest, ScreenshotsMatchTheirPhotoAndNothingElse) {
  std::vector<std::unique_ptr<TFeatures>> originals, shots;
  for (const Bitmap& photo : photos_) {
    originals.push_back(Features(photo));
    shots.push_back(Features(Screenshot(photo)));
    ASSERT_TRUE(originals.back() && shots.back());
  }
  for (size_t i = 0; i < photos_.size(); ++i) {
    for (size_t j = 0; j < photos_.size(); ++j) {
      SCOPED_TRACE(std::to_string(i) + " / " + std::to_string(j));
      const TCropVerdict v = VerifyCrop(*shots[i], *originals[j], Options(0.85f));
      EXPECT_EQ(v.matched, i == j) << "matches " << v.matches << " inliers " << v.inliers
                                   << " similarity " << v.similarity << " covered " << v.covered;
      if (i == j) continue;
      float s = 0;
      EXPECT_FALSE(CropMatch(*shots[i], *shots[j], Options(0.85f), s)) << s;
      EXPECT_FALSE(CropMatch(*originals[i], *originals[j], Options(0.85f), s)) << s;
    }
  }
}

// A copy turned by a quarter is found only when the options look for quarter turns; smooth
// pictures of one light fall-off, cut differently, are not taken for crops of one another.
TEST_F(CropTest, QuarterTurnsFollowTheOptionsAndSmoothLookAlikesDoNotMatch) {
  Bitmap turned;
  imaging::RotateQuarterTurns(Window(photos_[0], 0.1, 0.1, 0.8, 0.8), turned, 1);
  const auto original = Features(photos_[0]), copy = Features(turned);
  TCropMatchOptions o = Options();
  float s = 0;
  EXPECT_FALSE(CropMatch(*copy, *original, o, s));
  o.QuarterTurns = true;
  EXPECT_TRUE(CropMatch(*copy, *original, o, s));

  // Two gradients with a faint, different texture each.
  auto smooth = [](int w, int h, unsigned seed) {
    Bitmap b(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v =
            std::clamp(40 + 150 * (x + y) / (w + h) + static_cast<int>(rng() % 25), 0, 255);
        b.set_pixel(x, y, RGB{uint8_t(v), uint8_t(v), uint8_t(v + 20 > 255 ? 255 : v + 20)});
      }
    return b;
  };
  const auto first = ExtractFeatures(smooth(600, 400, 1));
  const auto second = ExtractFeatures(Window(smooth(600, 400, 2), 0.1, 0.1, 0.8, 0.8));
  if (first && second) {
    EXPECT_FALSE(CropMatch(*second, *first, Options(), s)) << s;
  }
}

// The extracted record survives its stored form; a damaged one is refused.
TEST_F(CropTest, ExtractedFeaturesRoundTripAndDamageIsRefused) {
  const auto f = Features(photos_[0]);
  ASSERT_TRUE(f);
  EXPECT_EQ(std::min(f->Width, f->Height), kFeatureSide);
  EXPECT_LE(f->PointCount(), size_t{kFeaturePoints});
  EXPECT_GE(f->PointCount(), size_t{kFeaturePoints} / 2);
  EXPECT_EQ(std::min(f->ThumbWidth, f->ThumbHeight), kFeatureThumbSide);
  std::vector<uint8_t> stored;
  f->SaveToStream(&stored);
  TFeatures back;
  ASSERT_TRUE(back.LoadFromStream(stored.data(), stored.size()));
  EXPECT_EQ(back.Points, f->Points);
  EXPECT_EQ(back.Descriptors, f->Descriptors);
  EXPECT_EQ(back.Thumb, f->Thumb);
  stored[stored.size() / 2] ^= 0x10;
  EXPECT_FALSE(back.LoadFromStream(stored.data(), stored.size()));
}

// A picture with nothing to hold on to still gets a record (no points, its thumbnail), so that a
// rescan finds it stored instead of decoding it again; it locates nothing.
TEST_F(CropTest, AFlatPictureGetsARecordWithoutPoints) {
  Bitmap flat(640, 480);
  flat.Fill(RGB{90, 120, 200});
  const auto f = ExtractFeatures(flat);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->PointCount(), 0u);
  EXPECT_GT(f->Thumb.size(), 0u);
  std::vector<uint8_t> stored;
  f->SaveToStream(&stored);
  TFeatures back;
  ASSERT_TRUE(back.LoadFromStream(stored.data(), stored.size()));
  EXPECT_EQ(back.PointCount(), 0u);
  float s = 0;
  EXPECT_FALSE(CropMatch(back, *f, Options(), s));
  EXPECT_FALSE(CropMatch(*Features(photos_[0]), back, Options(), s));
}

// The loader builds the features from its own decode when asked and hands them to the cache.
TEST_F(CropTest, TheLoaderExtractsWhenAskedAndStoresInTheCache) {
  struct Cache : ISignatureCache {
    std::mutex lock;
    int features = 0;
    std::mutex& Lock() override { return lock; }
    void Store(const TDImage&, int, int) override {}
    void StoreFeatures(const TDImage& image, int) override {
      features += image.FFeatures != nullptr;
    }
  } cache;
  TDVezere engine;
  TLoadContext context{&engine};
  context.cache = &cache;
  std::unique_ptr<TDImage> loaded[2];
  for (bool asked : {false, true}) {
    auto& image = loaded[asked];
    image = TDImage::Create(kPhotos[0], 0, 0, 64);
    TTaskContext task;
    const uint16_t mask = uint16_t(1u | (asked ? kFeaturesRequest : 0));
    LoadImageTask(std::make_unique<TResampler>(image.get(), 64, mask, context), task);
    EXPECT_EQ(image->FWidth, 600);
    EXPECT_EQ(image->FFeatures != nullptr, asked);
  }
  EXPECT_EQ(cache.features, 1);
  // The larger decode features need leaves the signature as it was, or nearly.
  ASSERT_TRUE(loaded[0]->FSignature && loaded[1]->FSignature);
  const float same = loaded[0]->FSignature->Correlation(*loaded[1]->FSignature);
  EXPECT_GE(same, 0.99f);
  std::printf("signature of the 1/4 decode against the full one: %.5f\n", same);
}

// Among windows of other photos, the index offers a crop its original.
TEST_F(CropTest, TheIndexOffersTheOriginalAmongOthers) {
  std::vector<std::unique_ptr<TFeatures>> owned;
  std::mt19937 rng(5);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  for (int k = 0; k < 60; ++k) {
    const Bitmap& photo = photos_[1 + k % (photos_.size() - 1)];
    const double w = uniform(0.4, 0.6), h = uniform(0.4, 0.6);
    // A calm window may hold no keypoints: it then takes no part, as in a scan.
    owned.push_back(ExtractFeatures(Window(photo, uniform(0, 1 - w), uniform(0, 1 - h), w, h)));
  }
  owned.push_back(Features(photos_[0]));
  owned.push_back(Features(Window(photos_[0], 0.125, 0.125, 0.75, 0.75)));
  std::vector<const TFeatures*> records;
  for (const auto& f : owned) records.push_back(f.get());
  const TCropIndex index(records);
  std::vector<std::vector<uint32_t>> candidates(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    index.Candidates(i, candidates[i]);
    EXPECT_LE(candidates[i].size(), TCropIndex::kCandidates);
  }
  const uint32_t original = 60, crop = 61;
  ASSERT_FALSE(candidates[crop].empty());
  EXPECT_NE(std::find(candidates[crop].begin(), candidates[crop].end(), original),
            candidates[crop].end());
  const auto pairs = CandidatePairs(candidates);
  EXPECT_TRUE(std::binary_search(pairs.begin(), pairs.end(), std::make_pair(original, crop)));
}

struct AbortGuard {
  ~AbortGuard() { AbortRequested = false; }
};

// The stage over records: a left and a right crop of one photo both match the photo but not each
// other, so whichever comes first founds a group the other never joins; the groups are the same
// with one worker and with several; a stop request joins nothing.
TEST_F(CropTest, TheStageGroupsDeterministicallyWithoutChainingAndStops) {
  auto record = [](const std::string& name, const Bitmap& picture) {
    Bitmap sample;
    imaging::Resample(picture, sample, 64, 64, imaging::rfLanczos3);
    auto image = test::Record(name, sample);
    image->FFeatures = ExtractFeatures(picture);
    return image;
  };
  auto fill = [&](TDVezere& e) {
    e.FImages.push_back(record("left", Window(photos_[0], 0, 0, 0.62, 1)));
    e.FImages.push_back(record("other", photos_[1]));
    e.FImages.push_back(record("right", Window(photos_[0], 0.38, 0, 0.62, 1)));
    e.FImages.push_back(record("whole", photos_[0]));
    e.FImages.push_back(record("other crop", Window(photos_[1], 0.1, 0.1, 0.8, 0.8)));
  };
  TCompareOptions options = TCompareOptions::FromSimilarity(90);
  options.Crops = true;
  std::vector<std::vector<std::string>> first;
  for (int workers : {1, 4}) {
    TDVezere e;
    fill(e);
    TCropStageStats stats;
    ASSERT_TRUE(RunCropStage(e, nullptr, options, {workers, 0, false, {}}, &stats));
    std::vector<std::vector<std::string>> groups;
    for (const auto& g : e.FGroups) {
      groups.emplace_back();
      for (const TDImage* image : *g) groups.back().push_back(image->FName);
    }
    EXPECT_EQ(groups,
              (std::vector<std::vector<std::string>>{{"left", "whole"}, {"other", "other crop"}}));
    if (first.empty()) first = groups;
    EXPECT_EQ(groups, first);
  }
  {
    TDVezere e;
    fill(e);
    options.Crops = false;
    EXPECT_TRUE(RunCropStage(e, nullptr, options, {2, 0, false, {}}));
    EXPECT_TRUE(e.FGroups.empty());
    options.Crops = true;
    AbortGuard guard;
    AbortRequested = true;
    EXPECT_FALSE(RunCropStage(e, nullptr, options, {2, 0, false, {}}));
    EXPECT_TRUE(e.FGroups.empty());
  }
}

}  // namespace
}  // namespace sorvelin

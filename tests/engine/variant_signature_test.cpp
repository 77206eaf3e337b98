// The variant signatures an image carries must recognise turned, mirrored and bordered copies of
// it: the loader takes every variant from one square sample, and a copy's own sample must agree.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/dimage.h"
#include "engine/gradient_hash.h"
#include "engine/imaging/image_ops.h"
#include "synthetic_images.h"

namespace sorvelin {
namespace {

using namespace imaging;

constexpr int kAutoCropTolerance = 35;

void HashInto(TDImage& image, int code, const Bitmap& sample) {
  Bitmap hash;
  Resample(sample, hash, 9, 9, rfNone);
  ConvertToGray(hash);
  ComputeGradientHash(image, code, hash);
}

void BuildInto(TDImage& image, int code, const Bitmap& sample, int s) {
  auto& slot = *image.SignatureSlot(code);
  if (!slot) slot = std::make_unique<TSignature>(s);
  ASSERT_TRUE(slot->Build(sample));
  HashInto(image, code, sample);
}

// The loader's steps for a decoded picture: auto-cropped variant from the picture, the others
// from one S x S sample by exact quarter turns and mirrors.
void BuildVariants(TDImage& image, const Bitmap& decoded, int s, TResampleFilter filter) {
  Bitmap sample;
  Copy(decoded, sample);
  AutoCrop(sample, decoded.pixel(0, 0), kAutoCropTolerance);
  Resample(sample, sample, s, s, rfNone);
  BuildInto(image, svAutoCrop, sample, s);

  Resample(decoded, sample, s, s, filter);
  BuildInto(image, svNormal, sample, s);
  Bitmap turned = sample;
  for (int code : {sv90, sv180, sv270}) {
    RotateQuarterTurns(turned, 1);
    BuildInto(image, code, turned, s);
  }
  Bitmap mirrored = sample;
  MirrorLeftRight(mirrored);
  BuildInto(image, svFlipH, mirrored, s);
  mirrored = sample;
  MirrorTopBottom(mirrored);
  BuildInto(image, svFlipV, mirrored, s);
}

struct VariantCopy {
  const char* what;
  int variant;
  Bitmap picture;
};

std::vector<VariantCopy> CopiesOf(const Bitmap& original) {
  std::vector<VariantCopy> copies;
  for (int turns = 1; turns <= 3; ++turns) {
    VariantCopy c{"turned", turns, {}};
    RotateQuarterTurns(original, c.picture, turns);
    copies.push_back(std::move(c));
  }
  copies.push_back({"mirrored left-right", svFlipH, original});
  MirrorLeftRight(copies.back().picture);
  copies.push_back({"mirrored top-bottom", svFlipV, original});
  MirrorTopBottom(copies.back().picture);
  return copies;
}

// The picture inside a uniform border of 13 to 29 pixels.
Bitmap Bordered(const Bitmap& original, RGB border) {
  Bitmap b(original.width() + 13 + 29, original.height() + 21 + 17);
  b.Fill(border);
  for (int y = 0; y < original.height(); ++y)
    std::memcpy(b.row(y + 21) + 3 * 13, original.row(y), original.stride());
  return b;
}

// A picture of S x S blocks of 3 x 5 pixels: point sampling then reads one
// pixel per block whatever the turn or mirror, so the copies' signatures must be identical.
Bitmap Blocky(int s) {
  const Bitmap base = test::MakePicture(s, s, s);
  Bitmap b(3 * s, 5 * s);
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) b.set_pixel(x, y, base.pixel(x / 3, y / 5));
  return b;
}

TEST(VariantSignatureTest, CopiesMatchTheOriginalsVariantExactly) {
  for (int s : {48, 64, 96, 128}) {
    const Bitmap original = Blocky(s);
    TDImage image("/o.png", 1, 1, s);
    BuildVariants(image, original, s, rfNone);
    for (const VariantCopy& c : CopiesOf(original)) {
      TDImage copy("/c.png", 1, 1, s);
      BuildVariants(copy, c.picture, s, rfNone);
      EXPECT_EQ(copy.FSignature->FCells, image.Signature(c.variant)->FCells) << c.what << " " << s;
      EXPECT_EQ(image.Signature(c.variant)->Correlation(*copy.FSignature), 1.0f);
      EXPECT_EQ(copy.FGradientHash[svNormal], image.FGradientHash[c.variant]) << c.what;
      // Not a match as it stands: the copy differs from the original's own view of itself.
      EXPECT_LT(image.FSignature->Correlation(*copy.FSignature), 0.9f) << c.what << " " << s;
    }
    const TDImage& im = image;
    TDImage bordered("/b.png", 1, 1, s);
    BuildVariants(bordered, Bordered(original, {0, 0, 0}), s, rfNone);
    EXPECT_EQ(bordered.FSignatureAC->FCells, im.FSignature->FCells) << s;
    EXPECT_EQ(bordered.FGradientHash[svAutoCrop], im.FGradientHash[svNormal]);
    EXPECT_LT(bordered.FSignature->Correlation(*im.FSignature), 0.95f);
  }
}

// Odd sides: point sampling reads the other edge of each block in a turned or mirrored copy, up
// to a sample pixel apart; Lanczos (the straightened road) is symmetric and differs only by
// rounding.
TEST(VariantSignatureTest, CopiesOfOddSizedPicturesCorrelateClosely) {
  const Bitmap original = test::MakePicture(403, 251, 2);
  for (TResampleFilter filter : {rfNone, rfLanczos3}) {
    TDImage image("/o.png", 1, 1, 64);
    BuildVariants(image, original, 64, filter);
    for (const VariantCopy& c : CopiesOf(original)) {
      TDImage copy("/c.png", 1, 1, 64);
      BuildVariants(copy, c.picture, 64, filter);
      EXPECT_GT(image.Signature(c.variant)->Correlation(*copy.FSignature),
                filter == rfNone ? 0.97f : 0.99f)
          << c.what << " filter " << filter;
      EXPECT_GT(GradientSimilarity(image, copy, c.variant, svNormal), 0.8f) << c.what;
    }
    TDImage bordered("/b.png", 1, 1, 64);
    BuildVariants(bordered, Bordered(original, {255, 255, 255}), 64, filter);
    EXPECT_GT(bordered.FSignatureAC->Correlation(*image.FSignatureAC), 0.99f);
  }
}

}  // namespace
}  // namespace sorvelin

// Pictures inside frames that are not of one colour: a phone's screenshot (a photo on a dark
// canvas under a status bar of small light marks, over a navigation bar), a letterbox, a light or
// coloured canvas. The frame finder sees the picture inside; the comparing stage compares two
// screenshots by their pictures, not by the canvas they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/comparer.h"
#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/image_ops.h"
#include "engine/loader.h"
#include "engine/scan_flags.h"
#include "imaging/decoder_fixtures.h"
#include "support/temp_dir.h"
#include "synthetic_images.h"

namespace sorvelin {
namespace {

using imaging::Bitmap;
using imaging::Rect;
using imaging::RGB;

// Two photographs of a Debian package (golang-github-disintegration-imaging-dev).
const char* const kBranches =
    "/usr/share/gocode/src/github.com/disintegration/imaging/testdata/branches.jpg";
const char* const kFlowers =
    "/usr/share/gocode/src/github.com/disintegration/imaging/testdata/flowers.png";

Bitmap Decode(const char* path) {
  Bitmap out;
  const auto* decoder = imaging::DecoderForPath(path);
  if (!decoder || decoder->Decode(path, {}, out).status != imaging::DecodeStatus::Ok) out.Clear();
  return out;
}

void Paste(const Bitmap& picture, Bitmap& on, int left, int top) {
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) on.set_pixel(left + x, top + y, picture.pixel(x, y));
}

void Box(Bitmap& on, int left, int top, int right, int bottom, RGB colour) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) on.set_pixel(x, y, colour);
}

// A phone's screenshot at a third of 1080 x 2340: the picture fitted to the width in the middle
// of the canvas; above it a status bar (a clock of four digits at the left, signal, wifi and
// battery at the right, thin strokes of the marks' colour), below it a navigation bar's handle.
// Returns the picture's rectangle.
Rect Screenshot(const Bitmap& picture, RGB canvas, RGB marks, Bitmap& out) {
  constexpr int w = 360, h = 780;
  out = Bitmap(w, h);
  out.Fill(canvas);
  Bitmap fitted;
  const int ph = picture.height() * w / picture.width();
  imaging::Resample(picture, fitted, w, ph, imaging::rfLanczos3);
  const int top = (h - ph) / 2;
  Paste(fitted, out, 0, top);
  for (int digit = 0; digit < 4; ++digit) {
    const int x = 14 + digit * 9 + (digit >= 2 ? 4 : 0);
    Box(out, x, 7, x + 5, 7, marks);
    Box(out, x, 16, x + 5, 16, marks);
    Box(out, x + (digit % 2 ? 5 : 0), 7, x + (digit % 2 ? 5 : 0), 16, marks);
  }
  for (int bar = 0; bar < 4; ++bar) Box(out, 290 + 4 * bar, 16 - 3 * bar, 291 + 4 * bar, 16, marks);
  Box(out, 312, 9, 322, 10, marks);
  Box(out, 330, 8, 348, 8, marks), Box(out, 330, 16, 348, 16, marks);
  Box(out, 330, 8, 330, 16, marks), Box(out, 348, 8, 348, 16, marks),
      Box(out, 332, 10, 342, 14, marks);
  Box(out, 140, h - 12, 220, h - 10, marks);
  return {0, top, w - 1, top + ph - 1};
}

TEST(FramedPictureTest, FindsThePictureInsideTheFrame) {
  const Bitmap photo = test::MakePicture(240, 160);
  struct Case {
    const char* name;
    Bitmap picture;
    bool framed;
    Rect rect;           // when framed
    bool plain = false;  // a frame of one colour, without marks
  };
  std::vector<Case> cases;
  auto framed = [&](const char* name, RGB canvas, int left, int top, int w, int h) {
    Bitmap b(w, h);
    b.Fill(canvas);
    Paste(photo, b, left, top);
    cases.push_back(
        {name, b, true, {left, top, left + photo.width() - 1, top + photo.height() - 1}, true});
  };
  // Plain frames of one colour: the rectangle DetectContentRect finds, as before.
  framed("black frame", {0, 0, 0}, 12, 12, 264, 184);
  framed("white frame", {255, 255, 255}, 10, 20, 260, 200);
  framed("coloured frame", {40, 140, 200}, 30, 8, 300, 176);
  framed("letterbox", {0, 0, 0}, 0, 40, 240, 240);
  framed("pillarbox", {0, 0, 0}, 50, 0, 340, 160);
  Bitmap shot;
  for (auto [canvas, marks] : {std::pair<RGB, RGB>{{12, 12, 14}, {235, 235, 235}},
                               {{250, 250, 250}, {30, 30, 30}},
                               {{30, 90, 60}, {240, 240, 240}}}) {
    const Rect r = Screenshot(photo, canvas, marks, shot);
    cases.push_back({"screenshot", shot, true, r});
  }
  // A caption line under the picture on the canvas is frame too.
  Bitmap captioned(264, 230);
  captioned.Fill({0, 0, 0});
  Paste(photo, captioned, 12, 12);
  for (int x = 40; x < 220; x += 10) Box(captioned, x, 200, x + 3, 204, {200, 200, 200});
  cases.push_back({"caption", captioned, true, {12, 12, 251, 171}});

  // No frame: a photo whose top third is dark (its sky), or whose left edge is; a picture on a
  // canvas at one end only; a picture with no canvas at all.
  Bitmap dark_top = photo;
  Box(dark_top, 0, 0, 239, 52, {5, 5, 8});
  cases.push_back({"dark top third", dark_top, false, {}});
  Bitmap dark_left = photo;
  Box(dark_left, 0, 0, 60, 159, {5, 5, 8});
  cases.push_back({"dark left edge", dark_left, false, {}});
  Bitmap dark_corners = dark_top;
  Box(dark_corners, 0, 150, 30, 159, {5, 5, 8});
  Box(dark_corners, 210, 150, 239, 159, {5, 5, 8});
  cases.push_back({"dark top and dark bottom corners", dark_corners, false, {}});
  cases.push_back({"no frame", photo, false, {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rect r;
    ASSERT_EQ(imaging::FindFramedPicture(c.picture, 35, r), c.framed);
    if (!c.framed) continue;
    EXPECT_EQ(r, c.rect);
    Rect plain;
    if (c.plain) {
      ASSERT_TRUE(imaging::DetectContentRect(c.picture, c.picture.pixel(0, 0), 35, plain));
      EXPECT_EQ(r, plain);
    }
  }
}

class ScreenshotMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    branches_ = Decode(kBranches);
    flowers_ = Decode(kFlowers);
    if (branches_.empty() || flowers_.empty()) GTEST_SKIP() << "the photographs are not installed";
  }

  // The record the loader makes of the picture, written as a JPEG, with every variant the
  // default settings build.
  std::unique_ptr<TDImage> Load(const std::string& name, const Bitmap& picture) {
    const std::string path = dir_.file(name + ".jpg");
    test::WriteJpeg(path, picture, test::JpegKind::Baseline, 90);
    auto image = TDImage::Create(path, 0, 0, 64);
    TTaskContext task;
    const uint16_t variants = VariantMask(svNormal) | VariantMask(sv90) | VariantMask(sv180) |
                              VariantMask(sv270) | VariantMask(svAutoCrop);
    LoadImageTask(std::make_unique<TResampler>(image.get(), 64, variants, context_), task);
    return image;
  }

  test::TempDir dir_{"screenshot"};
  TDVezere engine_;
  TLoadContext context_{&engine_};
  Bitmap branches_, flowers_;
};

TEST_F(ScreenshotMatchTest, ScreenshotsMatchTheirPhotosAndNotEachOther) {
  Bitmap shot;
  Screenshot(branches_, {12, 12, 14}, {235, 235, 235}, shot);
  auto branches_shot = Load("branches_shot", shot);
  Screenshot(flowers_, {12, 12, 14}, {235, 235, 235}, shot);
  auto flowers_shot = Load("flowers_shot", shot);
  auto branches = Load("branches", branches_);
  auto flowers = Load("flowers", flowers_);
  ASSERT_NE(branches_shot->FSignatureAC, nullptr);
  ASSERT_NE(flowers->FSignature, nullptr);

  for (float similarity : {85.0f, 90.0f, 95.0f}) {
    SCOPED_TRACE(similarity);
    const TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
    float s = 0;
    // The canvas and status bar the two screenshots share do not make them alike.
    EXPECT_FALSE(MatchVariants(*branches_shot, *flowers_shot, options, s)) << s;
    EXPECT_FALSE(MatchVariants(*flowers_shot, *branches_shot, options, s)) << s;
    // Each screenshot is a copy of its photo, whichever side it is on.
    EXPECT_TRUE(MatchVariants(*branches_shot, *branches, options, s));
    EXPECT_GE(s, 0.95f);
    EXPECT_TRUE(MatchVariants(*flowers, *flowers_shot, options, s));
    EXPECT_GE(s, 0.95f);
    EXPECT_FALSE(MatchVariants(*branches_shot, *flowers, options, s)) << s;
  }
}

// Only the screenshot is framed: an unrelated photo of a phone's shape, dark above and below a lit
// middle (night sky and ground, of a texture of their own), meets the screenshot whole to whole.
TEST_F(ScreenshotMatchTest, AScreenshotIsNotADarkBandedPhoto) {
  Bitmap shot;
  Screenshot(branches_, {12, 12, 14}, {235, 235, 235}, shot);
  auto branches_shot = Load("branches_shot", shot);
  for (int amplitude : {0, 30, 60}) {
    SCOPED_TRACE(amplitude);
    Bitmap photo;
    Screenshot(flowers_, {12, 12, 14}, {12, 12, 14}, photo);
    const Bitmap texture = test::MakeWallpaper(photo.width(), photo.height(), amplitude);
    for (int y = 0; y < photo.height(); ++y)
      for (int x = 0; x < photo.width(); ++x) {
        const RGB p = photo.pixel(x, y), t = texture.pixel(x, y);
        if (p.r > 20 || p.g > 20 || p.b > 20) continue;
        auto dark = [&](uint8_t v) { return static_cast<uint8_t>(8 + v * amplitude / 255); };
        photo.set_pixel(x, y, {dark(t.r), dark(t.g), dark(t.b)});
      }
    auto banded = Load("banded" + std::to_string(amplitude), photo);
    for (float similarity : {85.0f, 90.0f, 95.0f}) {
      SCOPED_TRACE(similarity);
      float s = 0;
      EXPECT_FALSE(
          MatchVariants(*branches_shot, *banded, TCompareOptions::FromSimilarity(similarity), s))
          << s;
    }
  }
}

// Without the cut-outs the screenshots meet as whole pictures, which agree mostly through their
// canvas: what lies off the canvas decides. A smaller copy of a screenshot still matches it.
TEST_F(ScreenshotMatchTest, WithoutAutoCropTheCanvasDoesNotDecide) {
  Bitmap shot, half;
  Screenshot(branches_, {12, 12, 14}, {235, 235, 235}, shot);
  auto branches_shot = Load("branches_shot", shot);
  imaging::Resample(shot, half, shot.width() / 2, shot.height() / 2, imaging::rfLanczos3);
  auto smaller_shot = Load("smaller_shot", half);
  Screenshot(flowers_, {12, 12, 14}, {235, 235, 235}, shot);
  auto flowers_shot = Load("flowers_shot", shot);

  for (float similarity : {85.0f, 90.0f, 95.0f}) {
    SCOPED_TRACE(similarity);
    TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
    options.AutoCrop = false;
    float s = 0;
    EXPECT_FALSE(MatchVariants(*branches_shot, *flowers_shot, options, s)) << s;
    EXPECT_TRUE(MatchVariants(*branches_shot, *smaller_shot, options, s));
    EXPECT_GE(s, 0.95f);
  }
}

// A photo with a dark sky keeps its whole rectangle, and a framed copy of it still matches it.
TEST_F(ScreenshotMatchTest, DarkSkiesAndPlainFramesStillMatch) {
  Bitmap dark_top = branches_;
  Box(dark_top, 0, 0, dark_top.width() - 1, dark_top.height() / 3, {6, 6, 10});
  auto photo = Load("dark_top", dark_top);
  ASSERT_NE(photo->FSignatureAC, nullptr);
  EXPECT_EQ(photo->FSignatureAC->FCells, photo->FSignature->FCells);

  Bitmap smaller, framed(dark_top.width() / 2 + 30, dark_top.height() / 2 + 30);
  imaging::Resample(dark_top, smaller, dark_top.width() / 2, dark_top.height() / 2,
                    imaging::rfLanczos3);
  framed.Fill({255, 255, 255});
  Paste(smaller, framed, 15, 15);
  auto framed_copy = Load("framed", framed);
  const TCompareOptions options = TCompareOptions::FromSimilarity(90);
  float s = 0;
  EXPECT_TRUE(MatchVariants(*photo, *framed_copy, options, s));
  EXPECT_GE(s, 0.95f);
}

}  // namespace
}  // namespace sorvelin

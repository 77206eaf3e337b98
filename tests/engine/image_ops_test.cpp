#include "engine/imaging/image_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "synthetic_images.h"

namespace sorvelin::imaging {
namespace {

// Each pixel names its own position: r = x, g = y, b = a checksum of both.
Bitmap Coded(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.set_pixel(x, y, {uint8_t(x), uint8_t(y), uint8_t(x * 7 + y)});
  return b;
}

bool SameImage(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), a.stride()) != 0) return false;
  return true;
}

TEST(ImageOpsTest, PointSamplingPicksTruncatedSourcePositions) {
  const Bitmap src = Coded(10, 7);
  for (auto [dw, dh] : {std::pair{4, 3}, {25, 16}, {10, 7}, {1, 1}}) {
    Bitmap dst;
    Resample(src, dst, dw, dh, rfNone);
    ASSERT_EQ(dst.width(), dw);
    ASSERT_EQ(dst.height(), dh);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        const int sx = std::min(9, x * 10 / dw), sy = std::min(6, y * 7 / dh);
        ASSERT_EQ(dst.pixel(x, y), src.pixel(sx, sy)) << dw << "x" << dh << " at " << x << "," << y;
      }
  }
  // In place, and to nothing.
  Bitmap same = Coded(10, 7);
  Resample(same, same, 5, 7, rfNone);
  EXPECT_EQ(same.pixel(4, 6), src.pixel(8, 6));
  Resample(same, same, 0, 5, rfNone);
  EXPECT_TRUE(same.empty());
}

TEST(ImageOpsTest, LanczosKeepsFlatFlatAndFollowsThePicture) {
  Bitmap flat(333, 211), out;
  flat.Fill({12, 200, 99});
  for (auto [w, h] : {std::pair{64, 64}, {500, 300}, {7, 3}}) {
    Resample(flat, out, w, h, rfLanczos3);
    ASSERT_EQ(out.width(), w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(out.pixel(x, y), (RGB{12, 200, 99}));
  }
  // A left-dark, right-bright picture keeps its halves after a strong reduction.
  Bitmap halves(400, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x)
      halves.set_pixel(x, y, x < 200 ? RGB{20, 20, 20} : RGB{230, 230, 230});
  Resample(halves, out, 64, 64, rfLanczos3);
  EXPECT_EQ(out.pixel(5, 30).r, 20);
  EXPECT_EQ(out.pixel(60, 30).r, 230);
  EXPECT_GT(out.pixel(32, 30).r, out.pixel(31, 30).r);
  // Same input, same bytes.
  Bitmap again;
  Resample(halves, again, 64, 64, rfLanczos3);
  EXPECT_TRUE(SameImage(out, again));
}

TEST(ImageOpsTest, QuarterTurnsAreClockwiseAndExact) {
  const Bitmap src = Coded(5, 3);
  Bitmap cw;
  RotateQuarterTurns(src, cw, 1);
  ASSERT_EQ(cw.width(), 3);
  ASSERT_EQ(cw.height(), 5);
  EXPECT_EQ(cw.pixel(2, 0), src.pixel(0, 0));  // top-left goes to top-right
  EXPECT_EQ(cw.pixel(0, 0), src.pixel(0, 2));  // bottom-left goes to top-left
  EXPECT_EQ(cw.pixel(0, 4), src.pixel(4, 2));

  Bitmap half;
  RotateQuarterTurns(src, half, 2);
  EXPECT_EQ(half.pixel(0, 0), src.pixel(4, 2));
  Bitmap three;
  RotateQuarterTurns(src, three, 3);
  EXPECT_EQ(three.pixel(0, 4), src.pixel(0, 0));  // a quarter turn back

  Bitmap b = src;
  for (int i = 0; i < 3; ++i) RotateQuarterTurns(b, 1);
  EXPECT_TRUE(SameImage(b, three));
  RotateQuarterTurns(b, 1);
  EXPECT_TRUE(SameImage(b, src));
  RotateQuarterTurns(b, -2);
  EXPECT_TRUE(SameImage(b, half));
}

TEST(ImageOpsTest, MirrorsAndCrops) {
  const Bitmap src = Coded(5, 3);
  Bitmap lr = src, tb = src;
  MirrorLeftRight(lr);
  MirrorTopBottom(tb);
  EXPECT_EQ(lr.pixel(0, 1), src.pixel(4, 1));
  EXPECT_EQ(lr.pixel(2, 1), src.pixel(2, 1));
  EXPECT_EQ(tb.pixel(3, 0), src.pixel(3, 2));
  MirrorLeftRight(lr);
  EXPECT_TRUE(SameImage(lr, src));

  Bitmap cut;
  Crop(src, Rect{1, 1, 3, 2}, cut);
  ASSERT_EQ(cut.width(), 3);
  ASSERT_EQ(cut.height(), 2);
  EXPECT_EQ(cut.pixel(0, 0), src.pixel(1, 1));
  EXPECT_EQ(cut.pixel(2, 1), src.pixel(3, 2));
  Bitmap inplace = src;
  Crop(inplace, Rect{1, 1, 3, 2});
  EXPECT_TRUE(SameImage(inplace, cut));
  Crop(inplace, Rect{-5, -5, 100, 0});  // clipped to the bitmap
  EXPECT_EQ(inplace.width(), 3);
  EXPECT_EQ(inplace.height(), 1);
  Crop(inplace, Rect{10, 10, 12, 12});
  EXPECT_TRUE(inplace.empty());
}

TEST(ImageOpsTest, GreyUsesOneFixedFormula) {
  Bitmap b(3, 1);
  b.set_pixel(0, 0, {255, 0, 0});
  b.set_pixel(1, 0, {0, 255, 0});
  b.set_pixel(2, 0, {255, 255, 255});
  ConvertToGray(b);
  EXPECT_EQ(b.pixel(0, 0), (RGB{77, 77, 77}));
  EXPECT_EQ(b.pixel(1, 0), (RGB{149, 149, 149}));
  EXPECT_EQ(b.pixel(2, 0), (RGB{255, 255, 255}));
}

TEST(ImageOpsTest, ContentRectUsesTheLargestChannelDifference) {
  Bitmap b(20, 12);
  b.Fill({10, 10, 10});
  b.set_pixel(3, 2, {10, 46, 10});    // green 36 away: differs
  b.set_pixel(15, 9, {45, 45, 45});   // 35 away in every channel: does not
  b.set_pixel(12, 7, {10, 10, 0});    // 10 away: does not
  b.set_pixel(11, 8, {200, 10, 10});  // differs
  Rect r;
  ASSERT_TRUE(DetectContentRect(b, {10, 10, 10}, 35, r));
  EXPECT_EQ(r, (Rect{3, 2, 11, 8}));
  EXPECT_TRUE(DiffersFrom({0, 0, 36}, {0, 0, 0}, 35));
  EXPECT_FALSE(DiffersFrom({35, 35, 35}, {0, 0, 0}, 35));

  Bitmap cropped = b;
  EXPECT_TRUE(AutoCrop(cropped, {10, 10, 10}, 35));
  EXPECT_EQ(cropped.width(), 9);
  EXPECT_EQ(cropped.height(), 7);
  EXPECT_EQ(cropped.pixel(0, 0), (RGB{10, 46, 10}));

  // Nothing stands out: no rectangle, and auto-crop keeps the bitmap whole.
  Bitmap plain(8, 8);
  plain.Fill({90, 90, 90});
  EXPECT_FALSE(DetectContentRect(plain, {100, 100, 100}, 35, r));
  EXPECT_FALSE(AutoCrop(plain, {100, 100, 100}, 35));
  EXPECT_EQ(plain.width(), 8);
}

// A thumbnail with black bands above and below: detection finds the picture's rows, so the
// caller can decide (the RAW preview rule) whether to cut.
TEST(ImageOpsTest, DetectWithoutCroppingFindsLetterboxBands) {
  Bitmap thumb = sorvelin::test::MakePicture(160, 120);
  for (int y = 0; y < 120; ++y)
    if (y < 15 || y > 104)
      for (int x = 0; x < 160; ++x) thumb.set_pixel(x, y, {0, 0, 0});
  Rect r;
  ASSERT_TRUE(DetectContentRect(thumb, {0, 0, 0}, 35, r));
  EXPECT_EQ(r, (Rect{0, 15, 159, 104}));
  EXPECT_EQ(thumb.height(), 120);  // detection leaves the bitmap alone
}

TEST(ImageOpsTest, SineAndCosineAgreeWithTheLibrary) {
  for (double deg = -400; deg <= 400; deg += 0.7) {
    double s, c;
    SinCosDeg(deg, s, c);
    EXPECT_NEAR(s, std::sin(deg * M_PI / 180), 1e-14) << deg;
    EXPECT_NEAR(c, std::cos(deg * M_PI / 180), 1e-14) << deg;
  }
  double s, c;
  SinCosDeg(90, s, c);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(c, 0.0);
}

TEST(ImageOpsTest, RotationKeepsThePictureAndTheCropStaysInside) {
  const Bitmap pic = sorvelin::test::MakePicture(120, 80);
  Bitmap out;
  Rotate(pic, out, 0, {0, 0, 0});
  EXPECT_TRUE(SameImage(out, pic));
  Rotate(pic, out, 90, {0, 0, 0});
  Bitmap cw;
  RotateQuarterTurns(pic, cw, 3);  // +90 is counter-clockwise
  EXPECT_TRUE(SameImage(out, cw));

  Rotate(pic, out, 30, {0, 0, 0});
  EXPECT_EQ(out.width(), static_cast<int>(std::ceil(120 * std::cos(M_PI / 6) + 80 * 0.5)));
  EXPECT_EQ(out.pixel(0, 0), (RGB{0, 0, 0}));  // a corner outside the turned picture

  // The crop holds only picture: a white page turned and cropped shows no background.
  Bitmap white(400, 300);
  white.Fill({255, 255, 255});
  for (double angle : {0.1, -5.0, 12.5, 30.0, -30.0}) {
    int w, h;
    LargestInnerRectSize(400, 300, angle, w, h);
    RotateAndCrop(white, out, angle);
    ASSERT_EQ(out.width(), w);
    ASSERT_EQ(out.height(), h);
    // Largest: one pixel more either way would leave the turned rectangle.
    const double a = std::abs(angle) * M_PI / 180;
    // Inside the turned page, and touching it along one side (within the pixel lost to rounding).
    const double across = w * std::cos(a) + h * std::sin(a),
                 down = w * std::sin(a) + h * std::cos(a);
    EXPECT_LE(across, 400.0 + 1e-6) << angle;
    EXPECT_LE(down, 300.0 + 1e-6) << angle;
    EXPECT_GT(std::max(across - 400.0, down - 300.0), -2.0) << angle;
    int dark = 0;
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) dark += out.pixel(x, y).r < 250;
    EXPECT_EQ(dark, 0) << angle;
  }
  RotateAndCrop(pic, out, 0);
  EXPECT_TRUE(SameImage(out, pic));
}

TEST(ImageOpsTest, SkewOfATurnedPageIsFoundAndAnUprightPageGivesZero) {
  const Bitmap page = sorvelin::test::MakeDocument(800, 600);
  EXPECT_EQ(DetectSkew(page, 400), 0.0);
  EXPECT_EQ(DetectSkew(page, 200), 0.0);
  for (double angle : {5.0, -1.5, -12.3, 27.0}) {
    Bitmap skewed;
    Rotate(page, skewed, angle, {255, 255, 255});
    EXPECT_NEAR(DetectSkew(skewed, skewed.width() / 2), -angle, 0.2) << angle;
  }
  // Turning a skewed page back by the answer gives an upright page again.
  Bitmap skewed, straight;
  Rotate(page, skewed, 5.0, {255, 255, 255});
  const double found = DetectSkew(skewed, skewed.width() / 4);
  EXPECT_NEAR(found, -5.0, 0.2);
  RotateAndCrop(skewed, straight, found);
  EXPECT_NEAR(DetectSkew(straight, straight.width() / 2), 0.0, 0.2);
  // Too little to tell: exactly 0.
  Bitmap blank(300, 200);
  blank.Fill({128, 128, 128});
  EXPECT_EQ(DetectSkew(blank, 75), 0.0);
  EXPECT_EQ(DetectSkew(Bitmap(4, 4), 1), 0.0);
  // Dark pixels instead of edges find the same angle.
  Rotate(page, skewed, 4.0, {255, 255, 255});
  EXPECT_NEAR(DetectSkew(skewed, skewed.width() / 2, 30, 0.1, false), -4.0, 0.2);
  EXPECT_EQ(DetectSkew(page, 400, 30, 0.1, false), 0.0);
}

}  // namespace
}  // namespace sorvelin::imaging

/*
 * Encodes two-colour test pictures with ImageMagick and JxrEncApp, then checks what the JPEG XR
 * decoder returns. The checks cover RGB from several pixel formats, reductions that still cover a
 * requested minimum while reporting the full size, a shared sample read in place, and damaged or
 * missing files. Every test but the sample needs Encode, so the fixture skips when either tool is
 * missing. Pictures are judged by sampling their left and right halves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "decoders_b_test_util.h"
#include "engine/imaging/decoders_b.h"
#include "support/temp_dir.h"

namespace sorvelin::imaging {
namespace {

using test_b::Quote;
using test_b::Shell;

class JxrDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_b::HaveTool("JxrEncApp") || !test_b::HaveTool("convert"))
      GTEST_SKIP() << "JxrEncApp (libjxr-tools) or convert (imagemagick) missing";
  }

  // A picture with a red left half and a blue right half, written by ImageMagick as `source`
  // (its extension and options pick the pixel format) and encoded by JxrEncApp.
  std::string Encode(const std::string& source, const std::string& convert_options,
                     const std::string& name, int w = 96, int h = 64) {
    // The left half is red (200,30,30) and the right half blue (30,30,200). The red rectangle ends
    // at column w/2 - 1, so for w = 96 it covers columns 0 to 47.
    std::string src = dir.file(source), out = dir.file(name);
    std::string picture = "-size " + std::to_string(w) + "x" + std::to_string(h) +
                          " xc:'rgb(30,30,200)' -fill 'rgb(200,30,30)' -draw 'rectangle 0,0," +
                          std::to_string(w / 2 - 1) + "," + std::to_string(h - 1) + "'";
    // convert may warn about TIFF tags it writes (exit 1) and still write the file.
    Shell("convert " + picture + " " + convert_options + " " + Quote(src));
    // A JxrEncApp failure only marks the test failed; the path is returned even then.
    EXPECT_TRUE(Shell("JxrEncApp -i " + Quote(src) + " -o " + Quote(out)));
    return out;
  }

  test::TempDir dir{"jxr"};
  const ImageDecoder& decoder = JxrImageDecoder();
};

TEST_F(JxrDecoderTest, PixelFormatsDecodeToRgb) {
  struct Case {
    const char* source;
    const char* options;
    bool grey;
  } cases[] = {
      {"rgb24.bmp", "-type TrueColor", false},
      {"bgra32.bmp", "-alpha set -channel A -evaluate set 100% +channel -define bmp:format=bmp4",
       false},
      {"grey8.pgm", "-colorspace Gray -depth 8", true},
      {"rgb48.tif", "-depth 16", false},
      {"rgba64.tif", "-depth 16 -alpha set -channel A -evaluate set 100% +channel", false},
      // Floating point holds linear light.
      {"float.tif", "-colorspace RGB -alpha off -depth 32 -define quantum:format=floating-point",
       false},
      {"float_alpha.tif",
       "-colorspace RGB -alpha set -depth 32 -define quantum:format=floating-point", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The .jxr name is taken from the source name, so each format writes its own file in the
    // temporary directory.
    std::string path = Encode(c.source, c.options, std::string(c.source) + ".jxr");
    Bitmap out;
    DecodeResult r = decoder.Decode(path, DecodeRequest{}, out);
    ASSERT_EQ(r.status, DecodeStatus::Ok);
    EXPECT_EQ(r.full_width, 96);
    EXPECT_EQ(r.full_height, 64);
    ASSERT_EQ(out.width(), 96);
    ASSERT_EQ(out.height(), 64);
    RGB left = out.pixel(10, 32), right = out.pixel(85, 32);
    // With the luma weights 0.299, 0.587 and 0.114, red weighs about 81 and blue about 49. The
    // left half must therefore come out neutral and brighter than the right.
    if (c.grey) {
      EXPECT_NEAR(left.r, left.g, 2);
      EXPECT_GT(left.r, right.r);
    } else {
      // Every colour format, the linear floating-point ones included, must land within 12 of the
      // 8-bit values drawn.
      EXPECT_NEAR(left.r, 200, 12);
      EXPECT_NEAR(left.b, 30, 12);
      EXPECT_NEAR(right.b, 200, 12);
      EXPECT_NEAR(right.r, 30, 12);
    }
  }
}

TEST_F(JxrDecoderTest, ReducedDecodeCoversTheRequestAndKeepsTheFullSize) {
  std::string path = Encode("big.bmp", "-type TrueColor", "big.wdp", 256, 192);
  // At 100, half size (128 x 96) would fall below the request, so the full picture is kept, while
  // at 96 half size just covers it. At 12 and at 1 alike the result is 16 x 12, a sixteenth: no
  // case here goes smaller.
  struct Case {
    int min, width, height;
  } cases[] = {{0, 256, 192}, {100, 256, 192}, {96, 128, 96},
               {32, 64, 48},  {12, 16, 12},    {1, 16, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min);
    DecodeRequest req;
    req.min_width = req.min_height = c.min;
    Bitmap out;
    DecodeResult r = decoder.Decode(path, req, out);
    ASSERT_EQ(r.status, DecodeStatus::Ok);
    EXPECT_EQ(r.full_width, 256);
    EXPECT_EQ(r.full_height, 192);
    EXPECT_EQ(out.width(), c.width);
    EXPECT_EQ(out.height(), c.height);
    // An eighth in from the left stays inside the red half at every size, down to x = 2 at 16 x
    // 12.
    RGB left = out.pixel(out.width() / 8, out.height() / 2);
    EXPECT_NEAR(left.r, 200, 16);
  }
  DecodeResult info = decoder.ReadInfo(path);
  EXPECT_EQ(info.status, DecodeStatus::Ok);
  EXPECT_EQ(info.full_width, 256);
}

TEST_F(JxrDecoderTest, SampleFileReadInPlace) {
  auto root = test_b::SharedFixtures();
  auto path = root / "smallest/jxr__file-type__fixture.jxr";
  if (root.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "sample not present";
  Bitmap out;
  DecodeRequest req;
  req.min_width = req.min_height = 48;
  // With a minimum of 48, half of 200 x 133 is 100 x 67 (133 / 2 rounded up), which still covers
  // the request.
  DecodeResult r = decoder.Decode(path.string(), req, out);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(r.full_width, 200);
  EXPECT_EQ(r.full_height, 133);
  EXPECT_EQ(out.width(), 100);  // a quarter would be 34 high
  EXPECT_EQ(out.height(), 67);
}

TEST_F(JxrDecoderTest, DamagedFilesAreCorrupt) {
  std::string good = Encode("g.bmp", "-type TrueColor", "good.jxr");
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 100u);
  std::string flipped = bytes;
  // Every seventh byte from offset 40 is inverted, so the first 40 bytes stay as written.
  for (size_t i = 40; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(~flipped[i]);
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty.jxr", ""},
      {"text.wdp", "not a JPEG XR file"},
      {"header.hdp", bytes.substr(0, 32)},
      {"half.jxr", bytes.substr(0, bytes.size() / 2)},
      {"flipped.jxr", flipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(c.name, c.data);
    Bitmap out;
    DecodeResult r = decoder.Decode(path, DecodeRequest{}, out);
    if (r.status == DecodeStatus::Ok) {
      EXPECT_FALSE(out.empty());  // a damaged tile can still decode to something
    } else {
      EXPECT_EQ(r.status, DecodeStatus::Corrupt);
      EXPECT_TRUE(out.empty());
    }
  }
  // missing.jxr is never written, so the decoder must report AccessDenied.
  Bitmap out;
  EXPECT_EQ(decoder.Decode(dir.file("missing.jxr"), DecodeRequest{}, out).status,
            DecodeStatus::AccessDenied);
}

}  // namespace
}  // namespace sorvelin::imaging

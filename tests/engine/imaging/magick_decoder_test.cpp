#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoders_b_test_util.h"
#include "engine/imaging/decoder_fixtures.h"
#include "engine/imaging/decoders_b.h"
#include "support/temp_dir.h"

namespace sorvelin::imaging {
namespace {

using test_b::Quote;
using test_b::Shell;

const std::filesystem::path kPixbufTests = "/usr/libexec/installed-tests/gdk-pixbuf/test-images";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MagickDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_b::HaveTool("convert")) GTEST_SKIP() << "imagemagick missing";
  }

  // 48x32: red left half, blue right half, written by convert as `spec` (coder and options).
  std::string Make(const std::string& name, const std::string& spec) {
    std::string path = dir.file(name);
    EXPECT_TRUE(Shell("convert -size 48x32 xc:blue -fill red -draw 'rectangle 0,0,23,31' " + spec +
                      Quote(path)));
    return path;
  }

  DecodeResult Decode(const std::string& path, Bitmap& out) {
    return decoder.Decode(path, DecodeRequest{}, out);
  }

  const ImageDecoder& decoder = MagickImageDecoder();
  test::TempDir dir{"magick"};
};

TEST_F(MagickDecoderTest, EveryExtensionOfTheFamilyDecodes) {
  struct Case {
    const char* name;
    const char* spec;
    bool bilevel;
  } cases[] = {
      {"a.tga", "TGA:", false},
      {"a.targa", "TGA:", false},
      {"a.vda", "TGA:", false},
      {"a.icb", "TGA:", false},
      {"a.vst", "TGA:", false},
      {"a.pix", "TGA:", false},
      {"a.pcx", "PCX:", false},
      {"a.bmp", "BMP:", false},
      {"a.dib", "BMP3:", false},
      {"a.rle", "-compress RLE -colors 8 BMP3:", false},
      {"a.ppm", "PPM:", false},
      {"a.pgm", "-colorspace Gray PGM:", false},
      {"a.pbm", "-monochrome PBM:", true},
      {"a.pxm", "PPM:", false},
      {"a.psd", "PSD:", false},
      {"a.ico", "ICO:", false},
      {"a.cur", "CUR:", false},
      {"a.wbmp", "-monochrome WBMP:", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Make(c.name, c.spec);
    DecodeResult info = decoder.ReadInfo(path);
    ASSERT_EQ(info.status, DecodeStatus::Ok);
    EXPECT_EQ(info.full_width, 48);
    EXPECT_EQ(info.full_height, 32);
    Bitmap out;
    DecodeResult r = Decode(path, out);
    ASSERT_EQ(r.status, DecodeStatus::Ok);
    ASSERT_EQ(out.width(), 48);
    ASSERT_EQ(out.height(), 32);
    RGB left = out.pixel(5, 16), right = out.pixel(42, 16);
    if (std::string(c.name) == "a.pgm") {
      EXPECT_NE(left, right);
    } else if (c.bilevel) {
      EXPECT_EQ(left.r, left.g);  // black or white only
      EXPECT_TRUE(left.r == 0 || left.r == 255);
    } else {
      EXPECT_GT(left.r, 200);
      EXPECT_LT(left.b, 60);
      EXPECT_GT(right.b, 200);
      EXPECT_LT(right.r, 60);
    }
  }
}

TEST_F(MagickDecoderTest, TargaOriginsComeOutUpright) {
  if (!std::filesystem::exists(kPixbufTests / "reftests/tga")) GTEST_SKIP() << "gdk-pixbuf-tests";
  const ImageDecoder* png = DecoderForPath("x.png");
  ASSERT_NE(png, nullptr);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kPixbufTests / "reftests/tga")) {
    const std::string name = entry.path().filename().string();
    // The 24-bit and palette files cover every origin; ImageMagick reads 16-bit grey-alpha
    // Targa wrongly, and the alpha files differ from the reference only in how edges blend.
    if (entry.path().extension() != ".tga" || name.find("16bpp") != std::string::npos ||
        name.find("32bpp") != std::string::npos)
      continue;
    SCOPED_TRACE(name);
    Bitmap got, want;
    ASSERT_EQ(Decode(entry.path().string(), got).status, DecodeStatus::Ok);
    ASSERT_EQ(png->Decode(entry.path().string() + ".ref.png", DecodeRequest{}, want).status,
              DecodeStatus::Ok);
    ASSERT_EQ(got.width(), want.width());
    ASSERT_EQ(got.height(), want.height());
    int worst = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) {
        RGB a = got.pixel(x, y), b = want.pixel(x, y);
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
    EXPECT_LE(worst, 8);  // 16-bit Targa rounds its 5-bit channels differently
    ++checked;
  }
  EXPECT_GE(checked, 16);
}

// A 24-bit Targa of the picture, rows stored bottom up or top down. With an (unused) colour map
// beside the true colour, which stb_image refuses, ImageMagick reads the file instead.
std::string TargaBytes(const Bitmap& picture, bool top_down, bool with_colour_map) {
  std::string t(18, '\0');
  t[1] = with_colour_map ? 1 : 0;
  t[2] = 2;
  if (with_colour_map) t[5] = 1, t[7] = 24;  // one entry of 24 bits
  t[12] = static_cast<char>(picture.width()), t[14] = static_cast<char>(picture.height());
  t[16] = 24;
  t[17] = top_down ? 0x20 : 0;
  if (with_colour_map) t += std::string(3, '\0');
  for (int i = 0; i < picture.height(); ++i) {
    const int y = top_down ? i : picture.height() - 1 - i;
    for (int x = 0; x < picture.width(); ++x) {
      const RGB c = picture.pixel(x, y);
      t += static_cast<char>(c.b), t += static_cast<char>(c.g), t += static_cast<char>(c.r);
    }
  }
  return t;
}

TEST_F(MagickDecoderTest, TargaOfEitherOriginMatchesItsPng) {
  Bitmap picture(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      picture.set_pixel(x, y,
                        {uint8_t(30 * x), uint8_t(50 * y), uint8_t(x == 0 && y == 0 ? 255 : 9)});
  const std::string png = dir.file("picture.png");
  test::WritePng(png, picture);
  Bitmap want;
  ASSERT_EQ(DecoderForPath(png)->Decode(png, DecodeRequest{}, want).status, DecodeStatus::Ok);
  for (bool top_down : {false, true})
    for (bool colour_map : {false, true}) {
      SCOPED_TRACE(std::string(top_down ? "top down" : "bottom up") +
                   (colour_map ? ", ImageMagick" : ", stb_image"));
      const std::string tga = dir.write("picture.tga", TargaBytes(picture, top_down, colour_map));
      Bitmap got;
      ASSERT_EQ(DecoderForPath(tga)->Decode(tga, DecodeRequest{}, got).status, DecodeStatus::Ok);
      ASSERT_EQ(got.width(), 7);
      ASSERT_EQ(got.height(), 5);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << x << "," << y;
    }
}

// Grey and colour PNM of 8 and 16 bits (big-endian samples, the high byte kept). stb_image reads
// the 8-bit ones; its 16-bit reading took the low byte and overran its buffer converting grey to
// RGB, so those go to ImageMagick.
TEST_F(MagickDecoderTest, BinaryPnmOfEightAndSixteenBits) {
  struct Case {
    const char* name;
    const char* magic;
    int channels, maxval;
  } cases[] = {{"grey8.pgm", "P5", 1, 255},
               {"grey16.pgm", "P5", 1, 65535},
               {"colour8.ppm", "P6", 3, 255},
               {"colour16.ppm", "P6", 3, 65535}};
  const int w = 5, h = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = std::string(c.magic) + "\n# made by hand\n" + std::to_string(w) + " " +
                        std::to_string(h) + "\n" + std::to_string(c.maxval) + "\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < c.channels; ++ch) {
          const int v = 40 * x + 10 * y + 3 * ch;
          bytes += static_cast<char>(v);
          if (c.maxval > 255) bytes += static_cast<char>(0x5a);  // low byte, dropped
        }
    const std::string path = dir.write(c.name, bytes);
    Bitmap out;
    ASSERT_EQ(Decode(path, out).status, DecodeStatus::Ok);
    ASSERT_EQ(out.width(), w);
    ASSERT_EQ(out.height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = 40 * x + 10 * y;
        const RGB want = c.channels == 1 ? RGB{uint8_t(v), uint8_t(v), uint8_t(v)}
                                         : RGB{uint8_t(v), uint8_t(v + 3), uint8_t(v + 6)};
        ASSERT_EQ(out.pixel(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(MagickDecoderTest, IconsGiveTheirLargestImage) {
  std::string ico = dir.file("sizes.ico");
  ASSERT_TRUE(
      Shell("convert -size 64x64 xc:red -define icon:auto-resize=16,48,32 ICO:" + Quote(ico)));
  // ImageMagick writes broken multi-image cursors; a cursor is an icon with type 2.
  std::string cur = ReadAll(ico);
  cur[2] = 2;
  cur = dir.write("sizes.cur", cur);
  for (const std::string& path : {ico, cur}) {
    SCOPED_TRACE(path);
    DecodeResult info = decoder.ReadInfo(path);
    ASSERT_EQ(info.status, DecodeStatus::Ok);
    EXPECT_EQ(info.full_width, 48);
    Bitmap out;
    ASSERT_EQ(Decode(path, out).status, DecodeStatus::Ok);
    EXPECT_EQ(out.width(), 48);
    EXPECT_EQ(out.height(), 48);
    EXPECT_EQ(out.pixel(24, 24), (RGB{255, 0, 0}));
  }
}

TEST_F(MagickDecoderTest, TransparencyIsShownOnWhite) {
  std::string path = dir.file("alpha.tga");
  ASSERT_TRUE(
      Shell("convert -size 20x10 xc:none -fill 'rgba(255,0,0,1)' -draw 'rectangle 0,0,9,9' "
            "TGA:" +
            Quote(path)));
  Bitmap out;
  ASSERT_EQ(Decode(path, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.pixel(2, 5), (RGB{255, 0, 0}));
  EXPECT_EQ(out.pixel(15, 5), (RGB{255, 255, 255}));
}

TEST_F(MagickDecoderTest, PackedDibWithoutFileHeader) {
  std::string bmp = Make("full.bmp", "BMP3:");
  std::string dib = dir.write("packed.dib", ReadAll(bmp).substr(14));
  Bitmap out;
  ASSERT_EQ(Decode(dib, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 48);
  EXPECT_GT(out.pixel(5, 16).r, 200);
}

TEST_F(MagickDecoderTest, TheExtensionChoosesTheCoderNotTheContent) {
  // A bitmap named .tga is a damaged Targa, not a bitmap, and a name with brackets is a name.
  std::string bmp = Make("x.bmp", "BMP:");
  std::string renamed = dir.write("really_bmp.tga", ReadAll(bmp));
  Bitmap out;
  EXPECT_EQ(Decode(renamed, out).status, DecodeStatus::Corrupt);
  EXPECT_TRUE(out.empty());

  std::string bracketed = Make("photo[1].bmp", "BMP:");
  EXPECT_EQ(Decode(bracketed, out).status, DecodeStatus::Ok);
  std::string colon = Make("ps:photo.pcx", "PCX:");
  EXPECT_EQ(Decode(colon, out).status, DecodeStatus::Ok);
  EXPECT_EQ(Decode(dir.file("a.png"), out).status, DecodeStatus::Unsupported);
}

// A placeable WMF of 100x50: a blue rectangle over all of it, a red one over its left half.
// (The WMF reader crops to what is drawn, so the background is drawn too.)
// max_record: the header's largest record size in words (7 is right; a smaller one makes libwmf
// complain).
std::string TinyWmf(uint16_t max_record = 7) {
  std::vector<uint16_t> w;
  auto u32 = [&](uint32_t v) { w.push_back(v & 0xffff), w.push_back(v >> 16); };
  // Placeable header: key, handle, bounds (0,0)-(100,50) at 72 units per inch, reserved, checksum.
  u32(0x9AC6CDD7);
  w.insert(w.end(), {0, 0, 0, 100, 50, 72});
  u32(0);
  uint16_t sum = 0;
  for (uint16_t v : w) sum ^= v;
  w.push_back(sum);
  // Record: size in words, function, parameters (in reverse order).
  std::vector<uint16_t> records = {
      5, 0, 0x020B, 0,  0,                  // SetWindowOrg(0, 0)
      5, 0, 0x020C, 50, 100,                // SetWindowExt(height 50, width 100)
      7, 0, 0x02FC, 0,  0x0000, 0x00FF, 0,  // CreateBrushIndirect(solid, blue): object 0
      4, 0, 0x012D, 0,                      // SelectObject(0)
      7, 0, 0x041B, 50, 100,    0,      0,  // Rectangle(bottom, right, top, left)
      7, 0, 0x02FC, 0,  0x00FF, 0x0000, 0,  // CreateBrushIndirect(solid, red): object 1
      4, 0, 0x012D, 1,                      // SelectObject(1)
      7, 0, 0x041B, 50, 50,     0,      0,  // Rectangle, left half
      3, 0, 0x0000,                         // EOF
  };
  const uint32_t size_words = 9 + static_cast<uint32_t>(records.size());
  std::vector<uint16_t> header = {1,
                                  9,
                                  0x0300,
                                  static_cast<uint16_t>(size_words & 0xffff),
                                  static_cast<uint16_t>(size_words >> 16),
                                  2,
                                  max_record,
                                  0,
                                  0};
  w.insert(w.end(), header.begin(), header.end());
  w.insert(w.end(), records.begin(), records.end());
  std::string bytes;
  for (uint16_t v : w)
    bytes.push_back(static_cast<char>(v & 0xff)), bytes.push_back(static_cast<char>(v >> 8));
  return bytes;
}

TEST_F(MagickDecoderTest, WindowsMetafileFromHandWrittenRecords) {
  std::string path = dir.write("drawing.wmf", TinyWmf());
  DecodeResult info = decoder.ReadInfo(path);
  ASSERT_EQ(info.status, DecodeStatus::Ok);
  EXPECT_EQ(info.full_width, 100);
  EXPECT_EQ(info.full_height, 50);
  Bitmap out;
  ASSERT_EQ(Decode(path, out).status, DecodeStatus::Ok);
  ASSERT_EQ(out.width(), 100);
  ASSERT_EQ(out.height(), 50);
  EXPECT_EQ(out.pixel(20, 25), (RGB{255, 0, 0}));
  EXPECT_EQ(out.pixel(80, 25), (RGB{0, 0, 255}));
}

// libwmf prints its complaints about a damaged metafile with printf; the process's standard
// output, where pictwin-scan writes its results, must not receive them.
TEST_F(MagickDecoderTest, ADamagedMetafileWritesNothingOnStandardOutput) {
  const std::string path = dir.write("bizarre.wmf", TinyWmf(3));
  const std::string captured = dir.file("stdout.txt");
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int capture = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(capture, 0);
  dup2(capture, STDOUT_FILENO);
  close(capture);
  Bitmap out;
  decoder.ReadInfo(path);
  Decode(path, out);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(ReadAll(captured), "");
}

TEST_F(MagickDecoderTest, DamagedFilesAreCorrupt) {
  std::string tga = ReadAll(Make("good.tga", "TGA:"));
  std::string psd = ReadAll(Make("good.psd", "PSD:"));
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty.tga", ""},
      {"text.bmp", "not a bitmap"},
      {"header.psd", psd.substr(0, 30)},
      {"half.psd", psd.substr(0, psd.size() / 2)},
      {"text.ico", std::string("\0\0\1\0\1\0garbage", 13)},
      {"text.wmf", "not a metafile at all"},
      {"text.pcx", std::string(200, '\x0a')},
      {"text.wbmp", std::string(3, '\0')},
      {"huge.tga", tga.substr(0, 12) + "\xff\xff\xff\xff\x18\x20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(c.name, c.data);
    Bitmap out;
    DecodeResult r = Decode(path, out);
    EXPECT_NE(r.status, DecodeStatus::Ok);
    EXPECT_TRUE(out.empty());
  }
  Bitmap out;
  EXPECT_EQ(Decode(dir.file("missing.tga"), out).status, DecodeStatus::AccessDenied);
}

}  // namespace
}  // namespace sorvelin::imaging

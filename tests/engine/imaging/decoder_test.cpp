// The JPEG, PNG, GIF, TIFF, JPEG 2000, WebP and HEIF/AVIF decoders, through the registry as the
// loader uses them: files written by the formats' own encoders, decoded back to the right size and
// colours; reduced decodes; embedded thumbnails; damaged and unreadable files.
#include "engine/imaging/decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/imaging/decoder_fixtures.h"
#include "support/temp_dir.h"

namespace sorvelin::imaging {
namespace {

using test::JpegKind;
using test::PngKind;
using test::Quadrants;
using test::ShowsQuadrants;

DecodeRequest Request(int min_w = 0, int min_h = 0, DecodeWhat what = DecodeWhat::Image) {
  DecodeRequest r;
  r.min_width = min_w, r.min_height = min_h, r.what = what;
  return r;
}

DecodeResult DecodeFile(const std::string& path, Bitmap& out, const DecodeRequest& r = Request()) {
  const ImageDecoder* d = DecoderForPath(path);
  if (!d) return {DecodeStatus::Unsupported};
  return d->Decode(path, r, out);
}

TEST(DecoderRegistry, EveryExtensionOfTheFamiliesHasADecoderWhateverItsCase) {
  for (const char* ext :
       {"jpg", "jpeg", "jpe", "jif", "jfif", "gif", "png",  "tif",  "tiff", "fax", "g3n",
        "g3f", "xif",  "jp2", "j2k", "jpc",  "j2c", "webp", "heic", "heif", "hif", "avif"}) {
    std::string upper;
    for (const char* c = ext; *c; ++c) upper += static_cast<char>(toupper(*c));
    EXPECT_NE(DecoderForPath(std::string("/a/b.") + ext), nullptr) << ext;
    EXPECT_EQ(DecoderForPath(std::string("/a/b.") + upper), DecoderForPath(std::string("x.") + ext))
        << ext;
  }
  EXPECT_EQ(DecoderForPath("/a/b.txt"), nullptr);
  EXPECT_EQ(DecoderForPath("/a/jpg"), nullptr);
  EXPECT_EQ(DecoderForPath("/a.jpg/b"), nullptr);  // a dot in a folder name is no extension
  Bitmap out;
  EXPECT_EQ(DecodeMemory(".txt", "abc", 3, Request(), out).status, DecodeStatus::Unsupported);
}

// One row per format (and per pixel layout that takes its own path in a decoder).
struct FormatCase {
  const char* name;
  const char* file;
  std::function<void(const std::string&, const Bitmap&)> write;
  int tolerance;
};

std::vector<FormatCase> FormatCases() {
  using namespace test;
  return {
      {"JpegBaseline", "a.jpg", [](auto& p, auto& b) { WriteJpeg(p, b); }, 12},
      {"JpegProgressive", "a.JPEG",
       [](auto& p, auto& b) { WriteJpeg(p, b, JpegKind::Progressive); }, 12},
      {"JpegCmyk", "a.jpe", [](auto& p, auto& b) { WriteJpeg(p, b, JpegKind::Cmyk); }, 12},
      {"Png", "a.png", [](auto& p, auto& b) { WritePng(p, b); }, 0},
      {"PngPalette", "a.png", [](auto& p, auto& b) { WritePng(p, b, PngKind::Palette); }, 0},
      {"Gif", "a.gif", [](auto& p, auto& b) { WriteGif(p, b); }, 0},
      {"GifInterlaced", "a.gif", [](auto& p, auto& b) { WriteGif(p, b, false, true); }, 0},
      {"Tiff", "a.tif", [](auto& p, auto& b) { WriteTiff(p, b); }, 0},
      {"WebpLossy", "a.webp", [](auto& p, auto& b) { WriteWebp(p, b); }, 16},
      {"Jp2", "a.jp2", [](auto& p, auto& b) { WriteJpeg2000(p, b); }, 4},
      {"J2kCodestream", "a.j2k", [](auto& p, auto& b) { WriteJpeg2000(p, b); }, 4},
      {"Heic", "a.heic", [](auto& p, auto& b) { WriteHeif(p, b); }, 16},
      {"Avif", "a.avif", [](auto& p, auto& b) { WriteHeif(p, b); }, 16},
  };
}

class DecodeFormat : public testing::TestWithParam<FormatCase> {};

// An odd size catches row-stride and subsampling slips.
TEST_P(DecodeFormat, ReadsSizeAndDecodesTheFullPicture) {
  const FormatCase& c = GetParam();
  test::TempDir dir("dec");
  std::string path = dir.file(c.file);
  c.write(path, Quadrants(203, 101));
  const ImageDecoder* d = DecoderForPath(path);
  ASSERT_NE(d, nullptr);

  DecodeResult info = d->ReadInfo(path);
  EXPECT_EQ(info.status, DecodeStatus::Ok);
  EXPECT_EQ(info.full_width, 203);
  EXPECT_EQ(info.full_height, 101);

  Bitmap out;
  DecodeResult r = d->Decode(path, Request(), out);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(r.full_width, 203);
  EXPECT_EQ(r.full_height, 101);
  ASSERT_EQ(out.width(), 203);
  ASSERT_EQ(out.height(), 101);
  EXPECT_TRUE(ShowsQuadrants(out, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormat, testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodePixels, GreyAndSixteenBitInputsBecomeGreyRgb) {
  test::TempDir dir("dec");
  Bitmap src = Quadrants(64, 48);
  std::string jpg = dir.file("g.jpg"), png = dir.file("g.png");
  test::WriteJpeg(jpg, src, JpegKind::Grey);
  test::WritePng(png, src, PngKind::Grey16);
  for (const std::string& path : {jpg, png}) {
    Bitmap out;
    ASSERT_EQ(DecodeFile(path, out).status, DecodeStatus::Ok) << path;
    RGB p = out.pixel(48, 12);  // top-right, green 200 -> grey near 130 (JPEG) or 200 (PNG, G)
    EXPECT_EQ(p.r, p.g) << path;
    EXPECT_EQ(p.g, p.b) << path;
    EXPECT_GT(p.g, 100) << path;
  }
}

// Pixels come in stored order: neither a JPEG's EXIF orientation nor a TIFF's Orientation tag is
// applied, so a photo and its converted copy compare alike whatever their tags say.
TEST(DecodePixels, TiffOrientationTagIsNotApplied) {
  test::TempDir dir("dec");
  for (int orientation : {3, 2, 4, 6, 8}) {
    std::string path = dir.file("o" + std::to_string(orientation) + ".tif");
    test::WriteTiff(path, Quadrants(64, 48), false, orientation);
    Bitmap out;
    ASSERT_EQ(DecodeFile(path, out).status, DecodeStatus::Ok) << orientation;
    EXPECT_EQ(out.width(), 64);
    EXPECT_TRUE(ShowsQuadrants(out, 0)) << orientation;
  }
}

// Transparent areas come out white in every format that carries alpha.
TEST(DecodePixels, TransparencyIsCompositedOnWhite) {
  test::TempDir dir("dec");
  Bitmap src = Quadrants(64, 48);
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> files = {
      {"t.png", [&](auto& p) { test::WritePng(p, src, PngKind::RgbAlpha); }},
      {"t.tif", [&](auto& p) { test::WriteTiff(p, src, true); }},
      {"t.webp", [&](auto& p) { test::WriteWebp(p, src, true); }},
  };
  for (const auto& [name, write] : files) {
    std::string path = dir.file(name);
    write(path);
    Bitmap out;
    ASSERT_EQ(DecodeFile(path, out).status, DecodeStatus::Ok) << name;
    EXPECT_EQ(out.pixel(10, 10), (RGB{255, 255, 255})) << name;  // transparent red
    EXPECT_EQ(out.pixel(10, 40), (RGB{255, 255, 255})) << name;  // transparent blue
    EXPECT_EQ(out.pixel(50, 10), test::kTopRight) << name;       // opaque green
  }
  // GIF: the transparent index (the top-left colour) shows white, the others their colour.
  std::string gif = dir.file("t.gif");
  test::WriteGif(gif, src, true);
  Bitmap out;
  ASSERT_EQ(DecodeFile(gif, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.pixel(10, 10), (RGB{255, 255, 255}));
  EXPECT_EQ(out.pixel(10, 40), test::kBottomLeft);
}

// Animations (GIF, WebP) are read as their first frame at the canvas size.
TEST(DecodePixels, AnimatedWebpGivesItsFirstFrame) {
  test::TempDir dir("dec");
  Bitmap black(120, 90);
  black.Fill({0, 0, 0});
  std::string path = dir.file("anim.webp");
  test::WriteAnimatedWebp(path, Quadrants(120, 90), black);
  Bitmap out;
  DecodeResult r = DecodeFile(path, out);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(r.full_width, 120);
  EXPECT_EQ(r.full_height, 90);
  ASSERT_EQ(out.width(), 120);
  ASSERT_EQ(out.height(), 90);
  EXPECT_TRUE(ShowsQuadrants(out, 0));
  EXPECT_EQ(DecoderForPath(path)->ReadInfo(path).full_width, 120);
}

// The GIF test suite shipped by Debian's gdk-pixbuf tests: every file with its expected first frame
// as raw RGBA. Transparent pixels are expected white; files the suite expects no frame from are
// expected Corrupt. Known differences: giflib refuses LZW code sizes above 8 and zero-size images
// without pixel data, and a file without any image decodes to nothing (all Corrupt here); indices
// beyond the palette are drawn black rather than refusing the file, a plain-text block does not
// hide the image after it, and the images of a GIF87a file, which cannot mark an animation, are
// drawn as the tiles of one picture.
TEST(DecodePixels, GifTestSuiteFirstFramesMatchTheirReference) {
  const std::set<std::string> corrupt = {"no-data.gif", "max-codes.gif", "image-zero-width.gif",
                                         "image-zero-height.gif", "image-zero-size.gif"};
  const std::set<std::string> decoded_anyway = {"invalid-colors.gif", "plain-text.gif"};
  const std::set<std::string> other_picture = {"gif87a-animation.gif"};
  const std::filesystem::path dir =
      "/usr/libexec/installed-tests/gdk-pixbuf/test-images/gif-test-suite";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "gdk-pixbuf-tests is not installed";
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".conf") continue;
    std::map<std::string, std::string> conf;  // "section.key" -> value
    std::istringstream in(test::ReadFile(entry.path().string()));
    std::string line, section;
    while (std::getline(in, line)) {
      if (line.size() > 2 && line[0] == '[') section = line.substr(1, line.size() - 2);
      size_t eq = line.find(" = ");
      if (eq != std::string::npos)
        conf[section + "." + line.substr(0, eq)] = line.substr(eq + 3);
      else if (line.size() > 2 && line.back() == '=')
        conf[section + "." + line.substr(0, line.size() - 2)] = "";
    }
    const std::string name = conf["config.input"];
    Bitmap out;
    DecodeResult r = DecodeFile((dir / name).string(), out);
    if (corrupt.count(name) || (conf["config.frames"].empty() && !decoded_anyway.count(name))) {
      EXPECT_EQ(r.status, DecodeStatus::Corrupt) << name;
      continue;
    }
    EXPECT_EQ(r.status, DecodeStatus::Ok) << name;
    if (r.status != DecodeStatus::Ok || decoded_anyway.count(name)) continue;
    const int w = std::stoi(conf["config.width"]), h = std::stoi(conf["config.height"]);
    std::string rgba = test::ReadFile((dir / conf["frame0.pixels"]).string());
    EXPECT_EQ(out.width(), w) << name;
    EXPECT_EQ(out.height(), h) << name;
    if (other_picture.count(name)) continue;
    if (out.width() != w || out.height() != h || rgba.size() != size_t(w) * h * 4) continue;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto* p = reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(y) * w + x) * 4;
        RGB want = p[3] == 0 ? RGB{255, 255, 255} : RGB{p[0], p[1], p[2]};
        if (out.pixel(x, y) != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << name;
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

// The reduced decode is the smallest power-of-two scale whose output covers the request in
// both directions; a request beyond the image gives the full size.
struct Reduction {
  int min_w, min_h, want_w, want_h;
};

void CheckReductions(const std::string& path, int full_w, int full_h,
                     const std::vector<Reduction>& table) {
  for (const Reduction& t : table) {
    Bitmap out;
    DecodeResult r = DecodeFile(path, out, Request(t.min_w, t.min_h));
    ASSERT_EQ(r.status, DecodeStatus::Ok) << path << " " << t.min_w << "x" << t.min_h;
    EXPECT_EQ(r.full_width, full_w);
    EXPECT_EQ(r.full_height, full_h);
    EXPECT_EQ(out.width(), t.want_w) << path << " request " << t.min_w << "x" << t.min_h;
    EXPECT_EQ(out.height(), t.want_h) << path << " request " << t.min_w << "x" << t.min_h;
    EXPECT_GE(out.width(), std::min(t.min_w, full_w));
    EXPECT_GE(out.height(), std::min(t.min_h, full_h));
    EXPECT_TRUE(ShowsQuadrants(out, 16)) << path << " " << out.width();
  }
}

TEST(DecodeReduced, JpegScalesToTheSmallestCoveringEighth) {
  test::TempDir dir("dec");
  Bitmap src = Quadrants(1001, 803);
  std::string base = dir.file("big.jpg"), prog = dir.file("prog.jpg");
  test::WriteJpeg(base, src);
  test::WriteJpeg(prog, src, JpegKind::Progressive);
  const std::vector<Reduction> table = {
      {0, 0, 1001, 803},    {128, 100, 251, 201},    {100, 100, 126, 101}, {128, 128, 251, 201},
      {126, 101, 126, 101}, {127, 101, 251, 201},    {300, 10, 501, 402},  {501, 402, 501, 402},
      {502, 10, 1001, 803}, {5000, 5000, 1001, 803},
  };
  CheckReductions(base, 1001, 803, table);
  CheckReductions(prog, 1001, 803, table);
}

TEST(DecodeReduced, Jpeg2000DropsResolutionLevelsOnlyWhileTheRequestIsCovered) {
  test::TempDir dir("dec");
  Bitmap src = Quadrants(1000, 800);
  std::string jp2 = dir.file("big.jp2"), few = dir.file("few.j2c");
  test::WriteJpeg2000(jp2, src, 6);
  test::WriteJpeg2000(few, src, 2);  // only one level can be dropped
  CheckReductions(jp2, 1000, 800,
                  {{0, 0, 1000, 800},
                   {125, 100, 125, 100},
                   {128, 100, 250, 200},
                   {128, 128, 250, 200},
                   {31, 25, 32, 25},
                   {1, 1, 32, 25},
                   {999, 1, 1000, 800}});
  CheckReductions(few, 1000, 800, {{1, 1, 500, 400}, {128, 128, 500, 400}});
}

// A reused bitmap keeps its buffer: decoding a smaller image after a larger one allocates nothing.
TEST(DecodeReduced, ReusedBitmapKeepsItsBuffer) {
  test::TempDir dir("dec");
  std::string big = dir.file("big.jpg"), small = dir.file("small.png");
  test::WriteJpeg(big, Quadrants(800, 600));
  test::WritePng(small, Quadrants(90, 70));
  Bitmap out;
  ASSERT_EQ(DecodeFile(big, out).status, DecodeStatus::Ok);
  const uint8_t* buffer = out.data();
  ASSERT_EQ(DecodeFile(small, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.data(), buffer);
  ASSERT_EQ(DecodeFile(big, out, Request(100, 75)).status, DecodeStatus::Ok);
  EXPECT_EQ(out.data(), buffer);
  EXPECT_EQ(out.width(), 100);
}

TEST(DecodeThumbnail, JpegUsesItsExifThumbnailAndReportsTheFullSize) {
  test::TempDir dir("dec");
  std::string photo = dir.file("photo.jpg"), thumb = dir.file("thumb.jpg");
  test::WriteJpeg(photo, Quadrants(640, 480));
  Bitmap flat(80, 60);
  flat.Fill({0, 0, 0});
  test::WriteJpeg(thumb, flat);
  test::AddExifThumbnail(photo, thumb);

  Bitmap out;
  DecodeResult r = DecodeFile(photo, out, Request(48, 48, DecodeWhat::Thumbnail));
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(r.full_width, 640);
  EXPECT_EQ(r.full_height, 480);
  EXPECT_EQ(out.width(), 80);
  EXPECT_EQ(out.height(), 60);
  EXPECT_TRUE(test::Near(out.pixel(40, 30), {0, 0, 0}, 8));

  // Asked for the picture, the same file decodes the picture; EXIF orientation is not applied.
  r = DecodeFile(photo, out, Request(48, 48));
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 80);  // 640 / 8
  EXPECT_TRUE(ShowsQuadrants(out, 16));

  // Without a thumbnail, thumbnail mode decodes the picture.
  std::string plain = dir.file("plain.jpg");
  test::WriteJpeg(plain, Quadrants(640, 480));
  r = DecodeFile(plain, out, Request(48, 48, DecodeWhat::Thumbnail));
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 80);
  EXPECT_TRUE(ShowsQuadrants(out, 16));
}

TEST(DecodeThumbnail, HeifUsesItsThumbnailItemAndReportsTheFullSize) {
  test::TempDir dir("dec");
  std::string path = dir.file("photo.heic");
  test::WriteHeif(path, Quadrants(320, 240), 64);
  Bitmap out;
  DecodeResult r = DecodeFile(path, out, Request(0, 0, DecodeWhat::Thumbnail));
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(r.full_width, 320);
  EXPECT_EQ(r.full_height, 240);
  EXPECT_EQ(out.width(), 64);
  EXPECT_EQ(out.height(), 48);
  r = DecodeFile(path, out, Request(0, 0, DecodeWhat::Image));
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 320);
  EXPECT_TRUE(ShowsQuadrants(out, 16));
}

// The codec probes decode from memory.
TEST(DecodeMemory, DecodesEveryFamilyFromABuffer) {
  test::TempDir dir("dec");
  Bitmap src = Quadrants(40, 30);
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> files = {
      {".webp", [&](auto& p) { test::WriteWebp(p, src); }},
      {".heic", [&](auto& p) { test::WriteHeif(p, src); }},
      {".avif", [&](auto& p) { test::WriteHeif(p, src); }},
      {".jpg", [&](auto& p) { test::WriteJpeg(p, src); }},
      {".png", [&](auto& p) { test::WritePng(p, src); }},
      {".gif", [&](auto& p) { test::WriteGif(p, src); }},
      {".tif", [&](auto& p) { test::WriteTiff(p, src); }},
      {".jp2", [&](auto& p) { test::WriteJpeg2000(p, src, 3); }},
  };
  for (const auto& [ext, write] : files) {
    std::string path = dir.file("m" + ext);
    write(path);
    std::string bytes = test::ReadFile(path);
    Bitmap out;
    DecodeResult r = DecodeMemory(ext, bytes.data(), bytes.size(), Request(), out);
    ASSERT_EQ(r.status, DecodeStatus::Ok) << ext;
    EXPECT_EQ(out.width(), 40) << ext;
    EXPECT_EQ(out.height(), 30) << ext;
    EXPECT_EQ(r.full_width, 40) << ext;
    EXPECT_TRUE(ShowsQuadrants(out, 16)) << ext;
    // The same bytes cut short are refused.
    r = DecodeMemory(ext, bytes.data(), bytes.size() / 2, Request(), out);
    EXPECT_EQ(r.status, DecodeStatus::Corrupt) << ext;
    EXPECT_TRUE(out.empty()) << ext;
  }
}

// Raw Group 3 data as a fax modem writes it: no header, 1728 pixels a row, rows counted by
// decoding. A TIFF-F file under the same names is read as the TIFF it is.
TEST(DecodeFax, HeaderlessG3AndTiffFaxDecodeToTheirRows) {
  test::TempDir dir("dec");
  Bitmap page = Quadrants(1728, 120);
  std::string tiff = dir.file("page.g3f");
  test::WriteG3Tiff(tiff, page);
  std::string raw = test::RawStrip(tiff);
  for (const char* name : {"page.g3n", "page.FAX"}) {
    std::string path = dir.write(name, raw);
    DecodeResult info = DecoderForPath(path)->ReadInfo(path);
    EXPECT_EQ(info.status, DecodeStatus::Ok) << name;
    EXPECT_EQ(info.full_width, 1728);
    EXPECT_EQ(info.full_height, 120);
    Bitmap out;
    DecodeResult r = DecodeFile(path, out);
    ASSERT_EQ(r.status, DecodeStatus::Ok) << name;
    ASSERT_EQ(out.width(), 1728);
    ASSERT_EQ(out.height(), 120);
    // Dark quadrants (red, green, blue) black, the white one white.
    EXPECT_EQ(out.pixel(100, 10), (RGB{0, 0, 0}));
    EXPECT_EQ(out.pixel(1500, 10), (RGB{0, 0, 0}));
    EXPECT_EQ(out.pixel(1500, 100), (RGB{255, 255, 255}));
  }
  Bitmap out;
  ASSERT_EQ(DecodeFile(tiff, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.height(), 120);
  EXPECT_EQ(out.pixel(1500, 100), (RGB{255, 255, 255}));

  // A whole page as fax software writes it ends with six end-of-line codes (RTC); they add no rows.
  std::string png = dir.file("page.png"), g3 = dir.file("im.g3n");
  test::WritePng(png, page);
  ASSERT_TRUE(test::Run("convert '" + png + "' -monochrome 'g3:" + g3 + "' >/dev/null 2>&1"));
  ASSERT_EQ(DecodeFile(g3, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 1728);
  EXPECT_EQ(out.height(), 120);
  EXPECT_EQ(out.pixel(100, 10), (RGB{0, 0, 0}));
  EXPECT_EQ(out.pixel(1500, 100), (RGB{255, 255, 255}));
}

// --- damaged and unreadable files ---

std::string Garbage(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return s;
}

TEST(DecodeDamaged, ZeroByteTruncatedGarbageAndMisnamedFilesAreCorrupt) {
  test::TempDir dir("dec");
  Bitmap src = Quadrants(256, 192);
  std::string png_bytes;
  {
    std::string p = dir.file("src.png");
    test::WritePng(p, src);
    png_bytes = test::ReadFile(p);
  }
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> families = {
      {"jpg", [&](auto& p) { test::WriteJpeg(p, src); }},
      {"png", [&](auto& p) { test::WritePng(p, src); }},
      {"gif", [&](auto& p) { test::WriteGif(p, src); }},
      {"tif", [&](auto& p) { test::WriteTiff(p, src); }},
      {"fax", [&](auto& p) { test::WriteG3Tiff(p, src); }},
      {"jp2", [&](auto& p) { test::WriteJpeg2000(p, src); }},
      {"j2k", [&](auto& p) { test::WriteJpeg2000(p, src); }},
      {"webp", [&](auto& p) { test::WriteWebp(p, src); }},
      {"heic", [&](auto& p) { test::WriteHeif(p, src); }},
      {"avif", [&](auto& p) { test::WriteHeif(p, src); }},
  };
  for (const auto& [ext, write] : families) {
    std::string good = dir.file("good." + ext);
    write(good);
    std::string bytes = test::ReadFile(good);
    std::vector<std::pair<std::string, std::string>> bad = {
        {"zero", ""},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"header-only", bytes.substr(0, 40)},
        {"garbage", Garbage(5000)},
    };
    // The format comes from the name: a PNG named otherwise is corrupt (and a JPEG named .png).
    bad.emplace_back("misnamed", ext == "png" ? test::ReadFile(dir.file("good.jpg")) : png_bytes);
    for (const auto& [what, content] : bad) {
      std::string path = dir.write(what + "." + ext, content);
      Bitmap out(7, 7);
      DecodeResult r = DecodeFile(path, out);
      EXPECT_EQ(r.status, DecodeStatus::Corrupt) << what << "." << ext;
      EXPECT_TRUE(out.empty()) << what << "." << ext;
      if (what != "truncated" && what != "header-only") {
        EXPECT_EQ(DecoderForPath(path)->ReadInfo(path).status, DecodeStatus::Corrupt)
            << what << "." << ext;
      }
    }
  }
}

// A JPEG that lacks only its end marker is whole and decodes; one cut inside its picture data
// (baseline or progressive) is corrupt rather than padded with grey.
TEST(DecodeDamaged, JpegCutBeforeItsEndMarkerOnlyIsWhole) {
  test::TempDir dir("dec");
  Bitmap src = Quadrants(320, 240);
  for (JpegKind kind : {JpegKind::Baseline, JpegKind::Progressive}) {
    std::string good = dir.file("good.jpg");
    test::WriteJpeg(good, src, kind);
    std::string bytes = test::ReadFile(good);
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xff\xd9");
    Bitmap out;
    std::string no_eoi = dir.write("no_eoi.jpg", bytes.substr(0, bytes.size() - 2));
    EXPECT_EQ(DecodeFile(no_eoi, out).status, DecodeStatus::Ok);
    EXPECT_TRUE(ShowsQuadrants(out, 12));
    std::string cut = dir.write("cut.jpg", bytes.substr(0, bytes.size() * 3 / 4));
    EXPECT_EQ(DecodeFile(cut, out).status, DecodeStatus::Corrupt);
    EXPECT_EQ(DecodeFile(cut, out, Request(40, 30)).status, DecodeStatus::Corrupt);
  }
}

// Headers that announce more pixels than any decode may allocate are refused before allocating.
TEST(DecodeDamaged, AbsurdDimensionsAreRefused) {
  test::TempDir dir("dec");
  // PNG: a valid IHDR chunk for 100000 x 100000 (CRC computed below), then nothing.
  std::string ihdr =
      std::string("IHDR") + std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x02\x00\x00\x00", 13);
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : ihdr) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  crc ^= 0xffffffffu;
  std::string png = std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12) + ihdr;
  for (int i = 3; i >= 0; --i) png += static_cast<char>(crc >> (8 * i));
  // GIF: a 65535 x 65535 logical screen with a frame of the same size.
  std::string gif =
      std::string("GIF89a\xff\xff\xff\xff\x00\x00\x00", 13) +
      std::string("\x2c\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x4c\x01\x00\x3b", 16);
  // JPEG 2000: a real codestream whose SIZ segment claims 16,744,236 x 200 pixels in 300-pixel
  // tiles, the shape of a fuzzed file that made OpenJPEG spend seconds and 650 MB on its header.
  // Refused even for a small request, whose reduced output alone would fit.
  std::string j2k_path = dir.file("src.j2k");
  test::WriteJpeg2000(j2k_path, Quadrants(300, 200));
  std::string j2k = test::ReadFile(j2k_path);
  ASSERT_EQ(j2k.substr(0, 4), std::string("\xff\x4f\xff\x51", 4));
  const char wide[4] = {'\x00', '\xff', '\x7f', '\x2c'};  // Xsiz = 0x00ff7f2c
  j2k.replace(8, 4, wide, 4);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"huge.png", png}, {"huge.gif", gif}, {"huge.j2k", j2k}};
  for (const auto& [name, bytes] : files) {
    std::string path = dir.write(name, bytes);
    for (int side : {0, 64}) {
      Bitmap out;
      EXPECT_EQ(DecodeFile(path, out, Request(side, side)).status, DecodeStatus::Corrupt) << name;
      EXPECT_TRUE(out.empty());
    }
  }
  // The JPEG 2000 header is refused before OpenJPEG reads it, so even its size is not reported.
  EXPECT_EQ(DecoderForPath("x.j2k")->ReadInfo(dir.file("huge.j2k")).status, DecodeStatus::Corrupt);
}

TEST(DecodeDamaged, FilesThatCannotBeOpenedAreAccessDenied) {
  test::TempDir dir("dec");
  std::filesystem::create_directory(dir.path() / "folder.jpg");
  std::vector<std::string> paths = {dir.file("missing.png"), dir.file("folder.jpg")};
  // A FIFO must not block the decoder waiting for a writer.
  std::string fifo = dir.file("pipe.gif");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
  if (geteuid() != 0) {  // root reads files whatever their mode
    std::string locked = dir.file("locked.webp");
    test::WriteWebp(locked, Quadrants(8, 8));
    chmod(locked.c_str(), 0);
    paths.push_back(locked);
  }
  for (const std::string& path : paths) {
    Bitmap out(3, 3);
    EXPECT_EQ(DecodeFile(path, out).status, DecodeStatus::AccessDenied) << path;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(DecoderForPath(path)->ReadInfo(path).status, DecodeStatus::AccessDenied) << path;
  }
}

// Workers decode concurrently, each into its own bitmap; results must not depend on who else runs.
TEST(DecodeConcurrency, ParallelDecodesMatchSerialOnes) {
  test::TempDir dir("dec");
  Bitmap src = Quadrants(300, 200);
  std::vector<std::string> paths;
  auto add = [&](const std::string& name, auto write) {
    paths.push_back(dir.file(name));
    write(paths.back());
  };
  add("c.jpg", [&](auto& p) { test::WriteJpeg(p, src, JpegKind::Progressive); });
  add("c.png", [&](auto& p) { test::WritePng(p, src); });
  add("c.gif", [&](auto& p) { test::WriteGif(p, src); });
  add("c.tif", [&](auto& p) { test::WriteTiff(p, src); });
  add("c.webp", [&](auto& p) { test::WriteWebp(p, src); });
  add("c.jp2", [&](auto& p) { test::WriteJpeg2000(p, src); });
  add("c.heic", [&](auto& p) { test::WriteHeif(p, src); });
  add("c.avif", [&](auto& p) { test::WriteHeif(p, src); });
  add("thumbed.jpg", [&](auto& p) {
    test::WriteJpeg(p, src);
    std::string thumb = dir.file("thumb.jpg");
    test::WriteJpeg(thumb, Quadrants(40, 30));
    test::AddExifThumbnail(p, thumb);
  });
  add("thumbed.heic", [&](auto& p) { test::WriteHeif(p, src, 32); });
  paths.push_back(dir.write("bad.jpg", Garbage(3000)));

  // Even rounds decode pictures, odd rounds embedded thumbnails (Exiv2, libheif thumbnail items).
  const DecodeWhat whats[] = {DecodeWhat::Image, DecodeWhat::Thumbnail};
  std::vector<Bitmap> serial(paths.size() * 2);
  std::vector<DecodeStatus> serial_status(paths.size() * 2);
  for (size_t i = 0; i < serial.size(); ++i)
    serial_status[i] = DecodeFile(paths[i / 2], serial[i], Request(64, 64, whats[i % 2])).status;

  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      Bitmap out;
      for (int round = 0; round < 6; ++round)
        for (size_t k = 0; k < paths.size(); ++k) {
          size_t i = ((k + t) % paths.size()) * 2 + round % 2;
          DecodeStatus s = DecodeFile(paths[i / 2], out, Request(64, 64, whats[i % 2])).status;
          bool same =
              s == serial_status[i] && out.width() == serial[i].width() &&
              out.height() == serial[i].height() &&
              std::equal(out.data(), out.data() + out.stride() * out.height(), serial[i].data());
          if (!same) ++mismatches[t];
        }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The broken and fuzzed images Debian's gdk-pixbuf test package installs: every one of them must
// come back with a status, whatever it is, and never crash or hang the decoder.
TEST(DecodeDamaged, SurvivesTheBrokenImageCollectionOfGdkPixbufTests) {
  const std::filesystem::path root = "/usr/libexec/installed-tests/gdk-pixbuf";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "gdk-pixbuf-tests is not installed";
  int decoded = 0, refused = 0;
  Bitmap out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const ImageDecoder* d = DecoderForPath(path);
    if (!d) continue;
    for (DecodeWhat what : {DecodeWhat::Image, DecodeWhat::Thumbnail}) {
      DecodeResult r = d->Decode(path, Request(96, 96, what), out);
      ASSERT_NE(r.status, DecodeStatus::Unsupported) << path;
      if (r.status == DecodeStatus::Ok) {
        ++decoded;
        EXPECT_FALSE(out.empty()) << path;
      } else {
        ++refused;
        EXPECT_TRUE(out.empty()) << path;
      }
    }
    d->ReadInfo(path);
  }
  EXPECT_GT(decoded, 100);
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace sorvelin::imaging

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decoders_b_test_util.h"
#include "engine/imaging/decoders_b.h"
#include "support/temp_dir.h"

namespace sorvelin::imaging {
namespace {

using test_b::Luma;

// --- a tiny DNG, written here: an 8-bit RGB preview in IFD 0, a 16-bit Bayer raw in a sub-IFD ---

struct Entry {
  uint16_t tag;
  uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
  uint32_t count;
  std::vector<uint8_t> data;
};

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(v & 0xff), b.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Entry Short(uint16_t tag, std::vector<uint16_t> values) {
  Entry e{tag, 3, static_cast<uint32_t>(values.size()), {}};
  for (auto v : values) Put16(e.data, v);
  return e;
}
Entry Long(uint16_t tag, uint32_t value) {
  Entry e{tag, 4, 1, {}};
  Put32(e.data, value);
  return e;
}
Entry Bytes(uint16_t tag, std::vector<uint8_t> values) {
  return {tag, 1, static_cast<uint32_t>(values.size()), values};
}
Entry Ascii(uint16_t tag, const std::string& s) {
  Entry e{tag, 2, static_cast<uint32_t>(s.size() + 1), {s.begin(), s.end()}};
  e.data.push_back(0);
  return e;
}
Entry Rationals(uint16_t tag, uint16_t type, std::vector<int32_t> nums, int32_t den) {
  Entry e{tag, type, static_cast<uint32_t>(nums.size()), {}};
  for (auto n : nums)
    Put32(e.data, static_cast<uint32_t>(n)), Put32(e.data, static_cast<uint32_t>(den));
  return e;
}

// Appends an IFD (entries sorted by tag) with its out-of-line values; returns its offset.
uint32_t AppendIfd(std::vector<uint8_t>& file, std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
  if (file.size() % 2) file.push_back(0);
  const uint32_t at = static_cast<uint32_t>(file.size());
  uint32_t extra = at + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  std::vector<uint8_t> ifd, data;
  Put16(ifd, static_cast<uint16_t>(entries.size()));
  for (const auto& e : entries) {
    Put16(ifd, e.tag), Put16(ifd, e.type), Put32(ifd, e.count);
    if (e.data.size() <= 4) {
      auto v = e.data;
      v.resize(4, 0);
      ifd.insert(ifd.end(), v.begin(), v.end());
    } else {
      Put32(ifd, extra + static_cast<uint32_t>(data.size()));
      data.insert(data.end(), e.data.begin(), e.data.end());
      if (data.size() % 2) data.push_back(0);
    }
  }
  Put32(ifd, 0);
  file.insert(file.end(), ifd.begin(), ifd.end());
  file.insert(file.end(), data.begin(), data.end());
  return at;
}

struct DngSpec {
  int raw_width = 256, raw_height = 192;  // larger than the preview, as in a real file
  int orientation = 1;
  int thumb_width = 160, thumb_height = 120;
  int content_top = 15, content_bottom = 104;  // preview rows that are not black
  bool with_preview = true;
};

// Raw: left half bright, right half dark. Preview: black bands outside the content rows, and
// inside them a white left half and a grey right half.
std::string MakeDng(const DngSpec& s) {
  std::vector<uint8_t> file = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const uint32_t thumb_at = static_cast<uint32_t>(file.size());
  for (int y = 0; y < s.thumb_height; ++y)
    for (int x = 0; x < s.thumb_width; ++x) {
      uint8_t v = 0;
      if (y >= s.content_top && y <= s.content_bottom) v = x < s.thumb_width / 2 ? 255 : 100;
      file.insert(file.end(), {v, v, v});
    }
  const uint32_t raw_at = static_cast<uint32_t>(file.size());
  for (int y = 0; y < s.raw_height; ++y)
    for (int x = 0; x < s.raw_width; ++x) Put16(file, x < s.raw_width / 2 ? 50000 : 3000);
  const uint32_t raw_bytes = static_cast<uint32_t>(s.raw_width * s.raw_height * 2);

  uint32_t raw_ifd = AppendIfd(
      file, {Long(254, 0), Long(256, s.raw_width), Long(257, s.raw_height), Short(258, {16}),
             Short(259, {1}), Short(262, {32803}), Long(273, raw_at), Short(277, {1}),
             Long(278, s.raw_height), Long(279, raw_bytes), Short(284, {1}), Short(33421, {2, 2}),
             Bytes(33422, {0, 1, 1, 2}), Long(50717, 65535)});
  std::vector<Entry> main = {
      Ascii(271, "Sorvelin"), Ascii(272, "Test DNG"),
      Short(274, {static_cast<uint16_t>(s.orientation)}), Long(330, raw_ifd),
      Bytes(50706, {1, 4, 0, 0}), Ascii(50708, "Sorvelin Test DNG"),
      // XYZ to linear sRGB: the "camera" sees sRGB primaries.
      Rationals(50721, 10, {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570}, 10000),
      Rationals(50728, 5, {1, 1, 1}, 1), Short(50778, {21})};
  if (s.with_preview) {
    for (auto e :
         {Long(254, 1), Long(256, s.thumb_width), Long(257, s.thumb_height), Short(258, {8, 8, 8}),
          Short(259, {1}), Short(262, {2}), Long(273, thumb_at), Short(277, {3}),
          Long(278, s.thumb_height),
          Long(279, static_cast<uint32_t>(s.thumb_width * s.thumb_height * 3)), Short(284, {1})})
      main.push_back(e);
  } else {
    for (auto e : {Long(254, 1), Long(256, 1), Long(257, 1), Short(258, {8}), Short(259, {1}),
                   Short(262, {1}), Short(277, {1})})
      main.push_back(e);  // an IFD 0 without pixels: the file carries no preview
  }
  uint32_t ifd0 = AppendIfd(file, main);
  std::memcpy(file.data() + 4, &ifd0, 4);
  return std::string(file.begin(), file.end());
}

class RawDecoderTest : public ::testing::Test {
 protected:
  const ImageDecoder& decoder = RawImageDecoder();
  test::TempDir dir{"raw"};

  DecodeResult Decode(const std::string& path, DecodeWhat what, Bitmap& out, int min = 0) {
    DecodeRequest req;
    req.what = what;
    req.min_width = req.min_height = min;
    return decoder.Decode(path, req, out);
  }
};

TEST_F(RawDecoderTest, IdentifyReportsSizeAndPreviewWithoutPixels) {
  std::string path = dir.write("a.dng", MakeDng({}));
  DecodeResult info = decoder.ReadInfo(path);
  ASSERT_EQ(info.status, DecodeStatus::Ok);
  EXPECT_EQ(info.full_width, 256);
  EXPECT_EQ(info.full_height, 192);

  Bitmap out;
  DecodeResult id = Decode(path, DecodeWhat::RawIdentify, out);
  ASSERT_EQ(id.status, DecodeStatus::Ok);
  EXPECT_EQ(id.full_width, 256);
  EXPECT_TRUE(id.has_thumbnail);
  EXPECT_TRUE(out.empty());

  std::string bare = dir.write("bare.dng", MakeDng({.with_preview = false}));
  id = Decode(bare, DecodeWhat::RawIdentify, out);
  ASSERT_EQ(id.status, DecodeStatus::Ok);
  EXPECT_FALSE(id.has_thumbnail);
}

TEST_F(RawDecoderTest, ThumbnailLosesBlackBandsButPreviewKeepsThem) {
  std::string path = dir.write("bands.dng", MakeDng({}));
  Bitmap out;
  DecodeResult r = Decode(path, DecodeWhat::Thumbnail, out);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(r.full_width, 256);  // the raw's size, not the thumbnail's
  EXPECT_EQ(out.width(), 160);
  EXPECT_EQ(out.height(), 90);  // rows 15..104
  EXPECT_EQ(out.pixel(0, 0), (RGB{255, 255, 255}));
  EXPECT_EQ(out.pixel(159, 89), (RGB{100, 100, 100}));

  ASSERT_EQ(Decode(path, DecodeWhat::RawPreview, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.height(), 120);

  // Content from row 5 on: a band of only five rows is not cropped.
  std::string edge = dir.write("edge.dng", MakeDng({.content_top = 5}));
  ASSERT_EQ(Decode(edge, DecodeWhat::Thumbnail, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.height(), 120);
}

TEST_F(RawDecoderTest, CameraRotationTurnsSizesPreviewAndPicture) {
  std::string path = dir.write("portrait.dng", MakeDng({.orientation = 6}));
  DecodeResult info = decoder.ReadInfo(path);
  ASSERT_EQ(info.status, DecodeStatus::Ok);
  EXPECT_EQ(info.full_width, 192);
  EXPECT_EQ(info.full_height, 256);

  // A quarter turn clockwise: the stored left half (white) ends up on top.
  Bitmap out;
  ASSERT_EQ(Decode(path, DecodeWhat::Thumbnail, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 90);
  EXPECT_EQ(out.height(), 160);
  EXPECT_EQ(out.pixel(45, 10), (RGB{255, 255, 255}));
  EXPECT_EQ(out.pixel(45, 150), (RGB{100, 100, 100}));

  ASSERT_EQ(Decode(path, DecodeWhat::Image, out, 64).status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 96);  // half size still covers 64
  EXPECT_EQ(out.height(), 128);
  EXPECT_GT(Luma(out, 48, 10), Luma(out, 48, 118) + 50);
}

TEST_F(RawDecoderTest, FullDecodeHalvesOnlyWhenTheHalfStillCovers) {
  std::string path = dir.write("a.dng", MakeDng({}));
  Bitmap out;
  DecodeResult r = Decode(path, DecodeWhat::Image, out, 96);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 128);
  EXPECT_EQ(out.height(), 96);
  EXPECT_GT(Luma(out, 10, 48), Luma(out, 118, 48) + 50);  // bright left, dark right

  ASSERT_EQ(Decode(path, DecodeWhat::Image, out, 97).status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 256);
  EXPECT_EQ(out.height(), 192);
}

TEST_F(RawDecoderTest, PreviewOfAFileWithoutOneIsCorrupt) {
  std::string path = dir.write("bare.dng", MakeDng({.with_preview = false}));
  Bitmap out;
  DecodeResult r = Decode(path, DecodeWhat::RawPreview, out);
  EXPECT_EQ(r.status, DecodeStatus::Corrupt);
  EXPECT_TRUE(out.empty());
  // ... and the full decode, the loader's last resort, still works.
  EXPECT_EQ(Decode(path, DecodeWhat::Image, out, 8).status, DecodeStatus::Ok);
}

TEST_F(RawDecoderTest, DamagedFilesAreCorruptOrUnreadable) {
  std::string good = MakeDng({});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.dng", ""},
      {"text.nef", "this is not a raw file at all"},
      {"header_only.dng", good.substr(0, 8)},
      {"truncated.dng", good.substr(0, good.size() / 3)},
      {"garbage.cr2", std::string(4096, '\xA5')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(c.name, c.bytes);
    for (DecodeWhat what : {DecodeWhat::Image, DecodeWhat::Thumbnail, DecodeWhat::RawPreview}) {
      Bitmap out;
      DecodeResult r = Decode(path, what, out, 16);
      EXPECT_NE(r.status, DecodeStatus::Ok);
      EXPECT_TRUE(out.empty());
    }
  }
  Bitmap out;
  EXPECT_EQ(Decode(dir.file("missing.cr2"), DecodeWhat::Image, out).status,
            DecodeStatus::AccessDenied);
}

TEST(CropBlackBands, CutsOnlyBandsWiderThanFiveRows) {
  struct Case {
    int top, bottom, expect_height;
  } cases[] = {{15, 104, 90}, {5, 104, 120}, {6, 114, 109}, {6, 115, 120}, {-1, -1, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    Bitmap b(160, 120);
    b.Fill({0, 0, 0});
    for (int y = c.top; y >= 0 && y <= c.bottom; ++y) b.set_pixel(80, y, {36, 0, 0});
    CropBlackBands(b);
    EXPECT_EQ(b.height(), c.expect_height);
    EXPECT_EQ(b.width(), 160);
    if (c.expect_height == 90) {
      EXPECT_EQ(b.pixel(80, 0), (RGB{36, 0, 0}));
    }
  }
  Bitmap dim(10, 20);
  dim.Fill({35, 35, 35});  // not above the tolerance: all rows count as black
  CropBlackBands(dim);
  EXPECT_EQ(dim.height(), 20);
}

// Camera files of the shared sample set, read in place. They are stubs and truncated files, so
// only their sizes and embedded previews are real.
TEST(RawDecoderSamples, CameraFilesGiveTheirSizeAndPreview) {
  auto root = test_b::SharedFixtures();
  if (root.empty()) GTEST_SKIP() << "shared sample images not present";
  struct Case {
    const char* file;
    int width, height;
    int thumb_width, thumb_height;  // 0: only that there is one
  } cases[] = {
      // A 160x120 EXIF thumbnail with black bands around a 3:2 picture.
      {"smallest/raf__exiftool-t-images__FujiFilm.raf", 3030, 2036, 160, 106},
      // A body this LibRaw does not know: sizes and preview come through Exiv2.
      {"collections/exiv2-test-data/Canon-R6-pruned.CR3", 0, 0, 0, 0},
      {"smallest/arw__file-type__fixture-sony-zv-e10.arw", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto path = root / c.file;
    if (!std::filesystem::exists(path)) continue;
    DecodeResult info = RawImageDecoder().ReadInfo(path.string());
    ASSERT_EQ(info.status, DecodeStatus::Ok);
    EXPECT_TRUE(info.has_thumbnail);
    if (c.width) {
      EXPECT_EQ(info.full_width, c.width);
      EXPECT_EQ(info.full_height, c.height);
    }
    Bitmap out;
    DecodeRequest req;
    req.what = DecodeWhat::Thumbnail;
    DecodeResult r = RawImageDecoder().Decode(path.string(), req, out);
    ASSERT_EQ(r.status, DecodeStatus::Ok);
    EXPECT_EQ(r.full_width, info.full_width);
    EXPECT_FALSE(out.empty());
    if (c.thumb_width) {
      EXPECT_EQ(out.width(), c.thumb_width);
      EXPECT_EQ(out.height(), c.thumb_height);
    }
    // Thumbnail and full size agree on which way up the picture is.
    EXPECT_EQ(out.width() > out.height(), info.full_width > info.full_height);
  }
}

}  // namespace
}  // namespace sorvelin::imaging

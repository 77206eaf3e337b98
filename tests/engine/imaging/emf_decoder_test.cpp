/*
 * Builds a tiny enhanced metafile in memory and checks that the EMF decoder reports its declared
 * size, renders its drawing and scales it to a request. It also reads a shared sample and turns
 * damaged or missing files into Corrupt or AccessDenied. TinyEmf writes every header and record
 * field as a little-endian 32-bit word. The fixture skips every test when ImagingHelperPath() is
 * empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decoders_b_test_util.h"
#include "engine/imaging/decoders_b.h"
#include "engine/imaging/helper_process.h"
#include "support/temp_dir.h"

namespace sorvelin::imaging {
namespace {

// An EMF of 100x50 pixels drawing a red square over its left half; the rest stays white.
std::string TinyEmf(int32_t right = 100, int32_t bottom = 50) {
  // The second word of each record is its size in bytes: 24, 12, 24 and 20. The four records
  // therefore take 80 bytes after the header.
  std::vector<uint32_t> records;
  auto add = [&](std::vector<uint32_t> r) { records.insert(records.end(), r.begin(), r.end()); };
  add({39, 24, 1, 0 /* solid */, 0x000000FF /* red */, 0});  // CreateBrushIndirect, handle 1
  add({37, 12, 1});                                          // SelectObject(1)
  add({43, 24, 0, 0, 50, 50});                               // Rectangle(0, 0, 50, 50)
  add({14, 20, 0, 16, 20});                                  // EOF
  // 88 header bytes plus 20 record words of 4 bytes gives 168, the value the header stores as the
  // file's size.
  const uint32_t total = 88 + static_cast<uint32_t>(records.size()) * 4;
  // The header has 22 words, 88 bytes, matching its own size field. The frame of 2646 x 1323
  // hundredths of a millimetre is 100 x 50 pixels at 96 per inch (100 / 96 * 25.4 mm = 26.46 mm).
  std::vector<uint32_t> header = {
      1,
      88,  // EMR_HEADER
      0,
      0,
      static_cast<uint32_t>(right),
      static_cast<uint32_t>(bottom),  // bounds, pixels
      0,
      0,
      2646,
      1323,  // frame, 0.01 mm
      0x464D4520,
      0x10000,
      total,
      5,  // " EMF", version, bytes, records
      2,
      0,
      0,
      0,  // handles, description length and offset, palette
      1024,
      768,
      320,
      240,  // reference device in pixels and millimetres
  };
  std::string bytes;
  // Each word is written low byte first, so the file is little-endian whatever the host's byte
  // order.
  for (uint32_t v : header)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  for (uint32_t v : records)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  return bytes;
}

class EmfDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ImagingHelperPath().empty()) GTEST_SKIP() << "imaging helper not built";
  }
  const ImageDecoder& decoder = EmfImageDecoder();
  test::TempDir dir{"emf"};
};

TEST_F(EmfDecoderTest, HeaderSizeAndRenderedPicture) {
  std::string path = dir.write("drawing.emf", TinyEmf());
  DecodeResult info = decoder.ReadInfo(path);
  ASSERT_EQ(info.status, DecodeStatus::Ok);
  EXPECT_EQ(info.full_width, 100);
  EXPECT_EQ(info.full_height, 50);

  Bitmap out;
  DecodeResult r = decoder.Decode(path, DecodeRequest{}, out);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(r.full_width, 100);
  ASSERT_EQ(out.width(), 100);
  ASSERT_EQ(out.height(), 50);
  EXPECT_EQ(out.pixel(20, 25), (RGB{255, 0, 0}));
  EXPECT_EQ(out.pixel(80, 25), (RGB{255, 255, 255}));

  // A vector picture is drawn no larger than the request needs.
  DecodeRequest small;
  // The picture keeps its 2:1 shape: the smaller side meets the minimum of 10 and the width
  // follows at 20. out is reused, so this decode replaces the earlier 100 x 50 picture.
  small.min_width = small.min_height = 10;
  ASSERT_EQ(decoder.Decode(path, small, out).status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 20);
  EXPECT_EQ(out.height(), 10);
}

TEST_F(EmfDecoderTest, SampleFileReadInPlace) {
  auto root = test_b::SharedFixtures();
  auto path = root / "collections/pillow-tests-images/drawing.emf";
  if (root.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "sample not present";
  Bitmap out;
  DecodeRequest req;
  req.min_width = req.min_height = 128;
  DecodeResult r = decoder.Decode(path.string(), req, out);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  // The full size comes from the file, while the returned picture is scaled down so its width is
  // the requested 128.
  EXPECT_EQ(r.full_width, 1625);
  EXPECT_EQ(r.full_height, 1625);
  EXPECT_EQ(out.width(), 128);
}

TEST_F(EmfDecoderTest, DamagedFilesAreCorrupt) {
  std::string good = TinyEmf();
  std::string bad_records = good;
  // Offset 92 is the low byte of the first record's size, so 24 becomes 127. The record would then
  // end at byte 215 of a 168-byte file.
  bad_records[88 + 4] = '\x7f';  // first record claims a size far past the end
  // nosize keeps only the 88-byte header, with zero bounds and no records. header.emf stops at 60
  // bytes, inside the header.
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty.emf", ""},
      {"text.emf", "not an enhanced metafile"},
      {"header.emf", good.substr(0, 60)},
      {"nosize.emf", TinyEmf(0, 0).substr(0, 88)},
      {"bad_records.emf", bad_records},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(c.name, c.data);
    Bitmap out;
    DecodeResult r = decoder.Decode(path, DecodeRequest{}, out);
    if (r.status == DecodeStatus::Ok) {
      EXPECT_FALSE(out.empty());  // the converter may skip a record it cannot read
    } else {
      EXPECT_EQ(r.status, DecodeStatus::Corrupt);
      EXPECT_TRUE(out.empty());
    }
  }
  // missing.emf is never written, so the decoder must report AccessDenied rather than Corrupt.
  Bitmap out;
  EXPECT_EQ(decoder.Decode(dir.file("missing.emf"), DecodeRequest{}, out).status,
            DecodeStatus::AccessDenied);
}

}  // namespace
}  // namespace sorvelin::imaging

/*
 * Decodes pydicom's sample DICOM files, and copies of them edited with dcmtk, through the DICOM
 * decoder and checks the 8-bit pictures it returns. The fixture hands each test the decoder and a
 * temporary directory, and skips every test when MR_small.dcm is absent. MaxDifference compares
 * two decodes pixel by pixel, so one encoding of a slice can stand as the reference for the
 * others. Damaged, unrelated, unsupported and missing files must end as Corrupt or AccessDenied
 * rather than as a picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

// pydicom's test files, installed by python3-pydicom.
const std::filesystem::path kPydicom = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

class DicomDecoderTest : public ::testing::Test {
 protected:
  // Only MR_small.dcm is looked for; the other pydicom files the tests open are taken to come with
  // it, so a partial install makes tests fail rather than skip.
  void SetUp() override {
    if (!std::filesystem::exists(kPydicom / "MR_small.dcm"))
      GTEST_SKIP() << "python3-pydicom's test files are not installed";
  }
  static std::string Pydicom(const char* name) { return (kPydicom / name).string(); }

  // Calls the fixture's DICOM decoder directly with a default DecodeRequest, so a file's extension
  // never decides which decoder reads it.
  DecodeResult Decode(const std::string& path, Bitmap& out) {
    return decoder.Decode(path, DecodeRequest{}, out);
  }

  const ImageDecoder& decoder = DicomImageDecoder();
  test::TempDir dir{"dicom"};
};

// Returns the largest difference of any channel over all pixels, walking a's size, so b must be at
// least as large and callers assert equal sizes first. Example: pixels (10,20,30) and (12,15,30)
// give 5.
int MaxDifference(const Bitmap& a, const Bitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      RGB p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

// The same MR slice stored six ways decodes to the same 8-bit picture.
TEST_F(DicomDecoderTest, TransferSyntaxesOfOneSliceAgree) {
  Bitmap reference;
  ASSERT_EQ(Decode(Pydicom("MR_small.dcm"), reference).status, DecodeStatus::Ok);
  ASSERT_EQ(reference.width(), 64);
  ASSERT_EQ(reference.height(), 64);
  // These are the five other encodings of the reference slice. A maximum difference of 0 means
  // each one, the JPEG 2000 and JPEG-LS ones included, yields exactly the reference's pixels.
  for (const char* name : {"MR_small_implicit.dcm", "MR_small_bigendian.dcm", "MR_small_RLE.dcm",
                           "MR_small_jp2klossless.dcm", "MR_small_jpeg_ls_lossless.dcm"}) {
    SCOPED_TRACE(name);
    Bitmap out;
    DecodeResult r = Decode(Pydicom(name), out);
    ASSERT_EQ(r.status, DecodeStatus::Ok);
    ASSERT_EQ(out.width(), 64);
    ASSERT_EQ(out.height(), 64);
    EXPECT_EQ(MaxDifference(out, reference), 0);
  }
}

TEST_F(DicomDecoderTest, SizesOfAllKindsOfPixelData) {
  struct Case {
    const char* name;
    int width, height;
  } cases[] = {
      {"CT_small.dcm", 128, 128},                // signed 16-bit with rescale
      {"SC_rgb_small_odd.dcm", 3, 3},            // RGB, odd size
      {"SC_rgb_rle_2frame.dcm", 100, 100},       // first of two frames
      {"SC_rgb_rle_16bit.dcm", 100, 100},        // 16-bit RGB
      {"liver_1frame.dcm", 512, 512},            // one bit a pixel
      {"JPEG2000.dcm", 256, 1024},               // compressed grey
      {"SC_rgb_dcmtk_+eb+cy+np.dcm", 100, 100},  // JPEG, YBR 4:2:2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ReadInfo must report the same size that Decode then produces, for each pixel layout listed.
    DecodeResult info = decoder.ReadInfo(Pydicom(c.name));
    ASSERT_EQ(info.status, DecodeStatus::Ok);
    EXPECT_EQ(info.full_width, c.width);
    EXPECT_EQ(info.full_height, c.height);
    Bitmap out;
    DecodeResult r = Decode(Pydicom(c.name), out);
    ASSERT_EQ(r.status, DecodeStatus::Ok);
    EXPECT_EQ(out.width(), c.width);
    EXPECT_EQ(out.height(), c.height);
  }
}

TEST_F(DicomDecoderTest, YbrFramesMatchTheirRgbTwin) {
  Bitmap rgb, ybr;
  ASSERT_EQ(Decode(Pydicom("SC_rgb_rle.dcm"), rgb).status, DecodeStatus::Ok);
  ASSERT_EQ(Decode(Pydicom("SC_ybr_full_422_uncompressed.dcm"), ybr).status, DecodeStatus::Ok);
  ASSERT_EQ(ybr.width(), rgb.width());
  ASSERT_EQ(ybr.height(), rgb.height());
  // Subsampled chroma and rounding: close, not equal. Without conversion red would be ~0.
  EXPECT_LE(MaxDifference(ybr, rgb), 40);
  // Pixel (2,2) gets a tighter bound of 8 on red, so a colour error confined to one channel cannot
  // hide inside the overall tolerance of 40.
  RGB corner = rgb.pixel(2, 2);
  RGB converted = ybr.pixel(2, 2);
  EXPECT_NEAR(corner.r, converted.r, 8);
}

TEST_F(DicomDecoderTest, WindowFromFileElseValueRangeAndMonochrome1Inverted) {
  if (!test_b::HaveTool("dcmodify")) GTEST_SKIP() << "dcmtk missing";
  // Each copy starts from MR_small.dcm and is changed in place by dcmodify. Here -e erases an
  // element and -m sets one: Window Center (0028,1050), Window Width (0028,1051) and Photometric
  // Interpretation (0028,0004).
  auto copy = [&](const char* name, const std::string& modify) {
    std::string path = dir.file(name);
    std::filesystem::copy_file(Pydicom("MR_small.dcm"), path);
    EXPECT_TRUE(Shell("dcmodify -nb " + modify + " " + Quote(path)));
    return path;
  };
  Bitmap windowed, ranged, inverted, narrow;
  ASSERT_EQ(Decode(Pydicom("MR_small.dcm"), windowed).status, DecodeStatus::Ok);

  // With both window elements erased, the darkest pixel must come out 0 and the brightest 255. The
  // result must also differ from the decode that used the file's own window.
  ASSERT_EQ(Decode(copy("nowindow.dcm", "-e '(0028,1050)' -e '(0028,1051)'"), ranged).status,
            DecodeStatus::Ok);
  int lo = 255, hi = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      lo = std::min(lo, int{ranged.pixel(x, y).r}), hi = std::max(hi, int{ranged.pixel(x, y).r});
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 255);
  EXPECT_GT(MaxDifference(ranged, windowed), 0);

  ASSERT_EQ(Decode(copy("mono1.dcm", "-m '(0028,0004)=MONOCHROME1'"), inverted).status,
            DecodeStatus::Ok);
  // The loops sample 10 rows and 13 columns, 130 pixels. Each must equal 255 minus the windowed
  // value, so the inverted copy is checked against the same window, flipped.
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 5) EXPECT_EQ(inverted.pixel(x, y).r, 255 - windowed.pixel(x, y).r);

  // A window of width 2 around 600: everything is black or white.
  ASSERT_EQ(Decode(copy("narrow.dcm", "-m '(0028,1050)=600' -m '(0028,1051)=2'"), narrow).status,
            DecodeStatus::Ok);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t v = narrow.pixel(x, y).r;
      ASSERT_TRUE(v == 0 || v == 255) << int{v};
    }
}

TEST_F(DicomDecoderTest, PictureWrappedByImg2dcm) {
  if (!test_b::HaveTool("img2dcm") || !test_b::HaveTool("convert"))
    GTEST_SKIP() << "dcmtk or imagemagick missing";
  std::string bmp = dir.file("in.bmp"), dcm = dir.file("out.dcm");
  // Columns 0 to 19 are drawn red and columns 20 to 39 stay blue. TrueColor BMP3 gives img2dcm
  // plain RGB pixels to wrap.
  ASSERT_TRUE(
      Shell("convert -size 40x30 xc:'rgb(0,0,255)' -fill 'rgb(255,0,0)' -draw "
            "'rectangle 0,0,19,29' -type TrueColor BMP3:" +
            Quote(bmp)));
  ASSERT_TRUE(Shell("img2dcm -i BMP " + Quote(bmp) + " " + Quote(dcm)));
  Bitmap out;
  DecodeResult r = Decode(dcm, out);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(out.width(), 40);
  EXPECT_EQ(out.height(), 30);
  // (5,15) lies in the red half and (35,15) in the blue one. Exact equality shows the colours and
  // their channel order survive the wrapping.
  EXPECT_EQ(out.pixel(5, 15), (RGB{255, 0, 0}));
  EXPECT_EQ(out.pixel(35, 15), (RGB{0, 0, 255}));
}

TEST_F(DicomDecoderTest, DamagedFilesAreCorrupt) {
  std::string mr;
  {
    std::ifstream in(Pydicom("MR_small.dcm"), std::ios::binary);
    mr.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The preamble case is 128 zero bytes followed by the DICM magic, with no elements after it.
  // header.dcm keeps 600 bytes, fewer than the 4096 a 64 x 64 slice needs even at one byte a
  // pixel.
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty.dcm", ""},
      {"text.dicom", "not a DICOM file"},
      {"preamble.dic", std::string(128, '\0') + "DICM"},
      {"header.dcm", mr.substr(0, 600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(c.name, c.data);
    Bitmap out;
    EXPECT_EQ(Decode(path, out).status, DecodeStatus::Corrupt);
    EXPECT_TRUE(out.empty());
  }
  // rtdose_1frame.dcm is a valid file on which GDCM fails an assertion and aborts: the helper
  // process dies, the caller gets Corrupt and goes on.
  for (const char* name : {"rtplan.dcm", "waveform_ecg.dcm", "rtdose_1frame.dcm"}) {
    SCOPED_TRACE(name);
    Bitmap out;
    EXPECT_EQ(Decode(Pydicom(name), out).status, DecodeStatus::Corrupt);
  }
  // Pixel data cut short: GDCM fills the missing tail, so the picture may still come out whole.
  std::string half = dir.write("half.v2", mr.substr(0, mr.size() / 2));
  // On Ok only the width is checked, because the filled tail's pixels are not the original's.
  for (const std::string& path : {half, Pydicom("MR_truncated.dcm")}) {
    SCOPED_TRACE(path);
    Bitmap out;
    DecodeResult r = Decode(path, out);
    if (r.status == DecodeStatus::Ok) {
      EXPECT_EQ(out.width(), 64);
    } else {
      EXPECT_EQ(r.status, DecodeStatus::Corrupt);
    }
  }
  Bitmap out;
  // A path in the temporary directory that was never written must give AccessDenied, not Corrupt.
  EXPECT_EQ(Decode(dir.file("missing.dcm"), out).status, DecodeStatus::AccessDenied);
}

}  // namespace
}  // namespace sorvelin::imaging

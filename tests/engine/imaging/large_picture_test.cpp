// Pictures too large to hold at full size: headers that announce far more pixels than their file
// holds are refused without the memory they announce; real pictures of 16384 x 16384 and
// 12000 x 12000 are read reduced and grouped with their small copies; the row sink that reduces
// them averages whatever rows arrive.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_fixtures.h"
#include "engine/imaging/decoder_io.h"
#include "engine/scan_thread.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"

namespace sorvelin::imaging {
namespace {

DecodeRequest Request(int side) {
  DecodeRequest r;
  r.min_width = r.min_height = side;
  return r;
}

TEST(RowSink, SmallPicturesStayWholeLargeOnesAreReducedNoSmallerThanTheRequest) {
  EXPECT_EQ(SinkFactor(4000, 3000, Request(128)), 1);
  EXPECT_EQ(SinkFactor(16384, 16384, Request(0)), 1);  // full size asked for
  for (auto [w, h, side] : {std::tuple{16384, 16384, 128}, {12000, 12000, 64}, {65535, 4096, 48}}) {
    const int f = SinkFactor(w, h, Request(side));
    const int64_t ow = (w + f - 1) / f, oh = (h + f - 1) / f;
    EXPECT_GE(std::min(ow, oh), std::min({side, w, h})) << w << "x" << h;
    EXPECT_LE(ow * oh, kReducedPixels) << w << "x" << h;
  }
  // A request that no reduction covers keeps the picture whole.
  EXPECT_EQ(SinkFactor(20000, 1000, Request(600)), 1);
}

TEST(RowSink, EachOutputPixelIsTheMeanOfTheRowsThatArrivedInAnyOrder) {
  const int w = 8192, h = 4096;
  Bitmap out;
  RowSink sink(w, h, Request(4), out);
  const int f = sink.factor();
  ASSERT_GT(f, 1);
  std::vector<uint8_t> row(size_t{3} * w);
  // Rows arrive bottom up, each twice over half its columns (as interlaced passes do); the top
  // half is 10, the bottom half 200, and column block 0 alternates 0 and 100 from row to row.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t v = y < h / 2 ? 10 : 200;
      const uint8_t c = x < f ? uint8_t(y % 2 ? 100 : 0) : v;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = c;
    }
    for (int first : {1, 0}) {
      std::vector<uint8_t> half;
      for (int x = first; x < w; x += 2) half.insert(half.end(), &row[3 * x], &row[3 * x] + 3);
      sink.Put(y, half.data(), first, 2, static_cast<int>(half.size() / 3));
    }
  }
  sink.Finish();
  ASSERT_EQ(out.width(), (w + f - 1) / f);
  ASSERT_EQ(out.height(), (h + f - 1) / f);
  EXPECT_EQ(out.pixel(0, 0).r, 50);
  EXPECT_EQ(out.pixel(1, 0).r, 10);
  EXPECT_EQ(out.pixel(1, out.height() - 1).r, 200);
}

TEST(RowSink, AFullSizeLargePictureHoldsOnlyTheRowsThatArrived) {
  const int w = 8192, h = 8192;  // 201 MB at full size
  Bitmap out;
  RowSink sink(w, h, Request(0), out);
  ASSERT_EQ(sink.factor(), 1);
  std::vector<uint8_t> row(size_t{3} * w, 7);
  for (int y = 0; y < 3; ++y) sink.Put(y, row.data());
  EXPECT_LE(out.height(), 64);  // what is held so far
  sink.Finish();
  ASSERT_EQ(out.height(), h);
  EXPECT_EQ(out.pixel(5, 2), (RGB{7, 7, 7}));
  EXPECT_EQ(out.pixel(5, 3), (RGB{255, 255, 255}));  // never arrived: white
}

// --- headers announcing huge pictures over a few bytes -------------------------------------

uint32_t Crc(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return crc ^ 0xffffffffu;
}

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
  return s;
}

std::string PngChunk(const std::string& type, const std::string& body) {
  return Be32(static_cast<uint32_t>(body.size())) + type + body + Be32(Crc(type + body));
}

std::string PngBomb(uint32_t w, uint32_t h) {
  const std::string ihdr = Be32(w) + Be32(h) + std::string("\x08\x02\x00\x00\x00", 5);
  // A zlib stream of 16 zero bytes: far fewer than a row.
  const std::string idat("\x78\x9c\x63\x60\x20\x0b\x00\x00\x00\x10\x00\x01", 12);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) +
         PngChunk("IEND", "");
}

std::string GifBomb(uint16_t w, uint16_t h) {
  std::string g = "GIF89a" + Le(w, 2) + Le(h, 2) + std::string("\xf7\x00\x00", 3);
  for (int i = 0; i < 256; ++i) g += std::string(3, char(i));
  return g + "," + Le(0, 2) + Le(0, 2) + Le(w, 2) + Le(h, 2) +
         std::string("\x00\x08\x03\x00\x01\x02\x00;", 8);
}

// An RGB TIFF of one strip (deflate or none) or 256-pixel tiles, with a few bytes of data.
std::string TiffBomb(uint32_t w, uint32_t h, bool tiled, uint16_t compression) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<Entry> e = {{256, 4, w},           {257, 4, h}, {258, 3, 8},
                          {259, 3, compression}, {262, 3, 2}, {277, 3, 3}};
  const std::string data(64, '\0');
  if (tiled)
    e.insert(e.end(), {{322, 4, 256}, {323, 4, 256}, {324, 4, 0}, {325, 4, 64}});
  else
    e.insert(e.end(), {{273, 4, 0}, {278, 4, h}, {279, 4, 64}});
  std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const uint32_t header = 8 + 2 + 12 * static_cast<uint32_t>(e.size()) + 4;
  std::string t = "II*" + std::string(1, '\0') + Le(8, 4) + Le(static_cast<uint32_t>(e.size()), 2);
  for (const Entry& x : e) {
    const uint32_t v = x.tag == 273 || x.tag == 324 ? header : x.value;
    t += Le(x.tag, 2) + Le(x.type, 2) + Le(1, 4) + (x.type == 3 ? Le(v, 2) + Le(0, 2) : Le(v, 4));
  }
  return t + Le(0, 4) + data;
}

std::string Riff(const std::string& chunk) {
  return "RIFF" + Le(static_cast<uint32_t>(4 + chunk.size()), 4) + "WEBP" + chunk;
}
std::string WebpLosslessBomb(uint32_t w, uint32_t h) {
  const std::string body = "\x2f" + Le((w - 1) | ((h - 1) << 14), 4) + std::string(24, '\0');
  return Riff("VP8L" + Le(static_cast<uint32_t>(body.size()), 4) + body);
}
std::string WebpLossyBomb(uint16_t w, uint16_t h) {
  const std::string frame =
      std::string("\x50\x01\x00\x9d\x01\x2a", 6) + Le(w, 2) + Le(h, 2) + std::string(32, '\0');
  return Riff("VP8 " + Le(static_cast<uint32_t>(frame.size()), 4) + frame);
}

std::string BmpBomb(int32_t w, int32_t h) {
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  return "BM" + Le(54 + stride * h, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(w, 4) + Le(h, 4) +
         Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(stride * h, 4) + Le(2835, 4) + Le(2835, 4) +
         Le(0, 4) + Le(0, 4) + std::string(64, '\x10');
}

std::string TgaBomb(uint16_t w, uint16_t h, bool rle) {
  return std::string("\0\0", 2) + char(rle ? 10 : 2) + std::string(9, '\0') + Le(w, 2) + Le(h, 2) +
         "\x18" + std::string(1, '\0') + std::string(32, '\x81');
}

// The most memory the process has held so far, in KiB.
int64_t PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

struct ChildDecode {
  bool ran = false;
  DecodeStatus status = DecodeStatus::Corrupt;
  int64_t grew_kib = -1;  // how far the peak memory rose during the decode
};

// Decodes in a child process, whose peak memory is its own.
ChildDecode DecodeInChild(const std::string& path, int side) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    const int64_t before = PeakKib();
    Bitmap out;
    const DecodeResult r = DecoderForPath(path)->Decode(path, Request(side), out);
    const int64_t report[2] = {static_cast<int64_t>(r.status), PeakKib() - before};
    _exit(write(fds[1], report, sizeof report) == sizeof report ? 0 : 2);
  }
  close(fds[1]);
  int64_t report[2] = {-1, -1};
  const bool got = read(fds[0], report, sizeof report) == sizeof report;
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ChildDecode r;
  r.ran = got && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  r.status = static_cast<DecodeStatus>(report[0]);
  r.grew_kib = report[1];
  return r;
}

TEST(LargePictures, HeadersAnnouncingMoreThanTheirFileHoldsCostLittleMemory) {
  test::TempDir dir("bombs");
  std::vector<std::pair<std::string, std::string>> bombs = {
      {"huge.png", PngBomb(16384, 16384)},
      {"wide.png", PngBomb(65535, 4096)},
      {"huge.gif", GifBomb(16384, 16384)},
      {"strip.tif", TiffBomb(16384, 16384, false, 8)},
      {"plain.tif", TiffBomb(16384, 16384, false, 1)},
      {"tiled.tif", TiffBomb(16384, 16384, true, 8)},
      {"lossless.webp", WebpLosslessBomb(16383, 16383)},
      {"lossy.webp", WebpLossyBomb(16383, 16383)},
      {"huge.bmp", BmpBomb(16384, 16384)},
      {"huge.tga", TgaBomb(16384, 16384, false)},
      {"rle.tga", TgaBomb(16384, 16384, true)},
      {"huge.ppm", "P6\n16384 16384\n255\n" + std::string(64, '\0')},
  };
  // A progressive JPEG keeps the coefficients of the whole announced picture while it reads.
  const std::string small = dir.file("small.jpg");
  test::WriteJpeg(small, test::Quadrants(64, 64), test::JpegKind::Progressive);
  std::string progressive = test::ReadFile(small);
  const size_t sof = progressive.find("\xff\xc2");
  ASSERT_NE(sof, std::string::npos);
  progressive.replace(sof + 5, 4, std::string("\x40\x00\x40\x00", 4));
  bombs.push_back({"progressive.jpg", progressive});
  for (const auto& [name, bytes] : bombs) dir.write(name, bytes);
  for (const auto& [name, bytes] : bombs) {
    for (int side : {0, 64}) {
      SCOPED_TRACE(name + (side ? " reduced" : " full size"));
      const ChildDecode r = DecodeInChild(dir.file(name), side);
      ASSERT_TRUE(r.ran);
      EXPECT_EQ(r.status, DecodeStatus::Corrupt);
      // The announced pictures are 805 MB and more as RGB.
      EXPECT_LT(r.grew_kib, 100 * 1024);
    }
  }
}

TEST(LargePictures, ASparseFileBehindASmallWebpIsNotRead) {
  test::TempDir dir("sparse");
  const std::string path = dir.file("sparse.webp");
  test::WriteWebp(path, test::Quadrants(64, 48));
  // Six gigabytes of holes after the picture's RIFF container: no disk space, all of it readable.
  ASSERT_EQ(truncate(path.c_str(), int64_t{6} << 30), 0);
  const ChildDecode r = DecodeInChild(path, 0);
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_LT(r.grew_kib, 100 * 1024);
}

// A picture libheif could only decode whole beyond the memory share (as a 50-megapixel 10-bit
// camera file takes 600 MB) is shown by its thumbnail, with the size its header declares.
TEST(LargePictures, AHeifTooLargeToDecodeWholeShowsItsThumbnail) {
  test::TempDir dir("heif");
  const std::string path = dir.file("big.heic");
  test::WriteHeif(path, test::Quadrants(64, 64), 32);
  std::string bytes = test::ReadFile(path);
  // The primary image's spatial extent (ispe) made to say 16000 x 16000.
  const std::string small = Be32(64) + Be32(64);
  size_t at = bytes.find("ispe");
  while (at != std::string::npos && bytes.compare(at + 8, 8, small) != 0)
    at = bytes.find("ispe", at + 4);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 8, 8, Be32(16000) + Be32(16000));
  dir.write("big.heic", bytes);
  Bitmap out;
  const DecodeResult r = DecoderForPath(path)->Decode(path, Request(16), out);
  ASSERT_EQ(r.status, DecodeStatus::Ok);
  EXPECT_EQ(r.full_width, 16000);
  EXPECT_EQ(r.full_height, 16000);
  EXPECT_LE(out.width(), 32);
  EXPECT_TRUE(test::ShowsQuadrants(out, 40));
}

// --- real large pictures ---------------------------------------------------------------------

// The test's quadrant picture at any size, one row at a time.
void QuadrantRow(int y, int w, int h, std::vector<uint8_t>& row) {
  row.resize(size_t{3} * w);
  for (int x = 0; x < w; ++x) {
    const RGB c = y < h / 2 ? (x < w / 2 ? test::kTopLeft : test::kTopRight)
                            : (x < w / 2 ? test::kBottomLeft : test::kBottomRight);
    row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
  }
}

void WriteLargePng(const std::string& path, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row;
  for (int y = 0; y < h; ++y) {
    QuadrantRow(y, w, h, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// One strip for the whole picture: too large to read whole, so it is read a scanline at a time.
void WriteLargeTiff(const std::string& path, int w, int h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  std::vector<uint8_t> row;
  for (int y = 0; y < h; ++y) {
    QuadrantRow(y, w, h, row);
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
}

TEST(LargePictures, SixteenAndTwelveThousandSquarePicturesAreReadReducedAndGrouped) {
  test::TempDir dir("large");
  const std::string png = dir.file("a16k.png"), tiff = dir.file("b12k.tif");
  const std::string small = dir.file("c.jpg");
  WriteLargePng(png, 16384, 16384);
  WriteLargeTiff(tiff, 12000, 12000);
  test::WriteJpeg(small, test::Quadrants(400, 400));
  for (const auto& [path, side] : {std::pair{png, 16384}, {tiff, 12000}}) {
    SCOPED_TRACE(path);
    Bitmap out;
    const DecodeResult r = DecoderForPath(path)->Decode(path, Request(128), out);
    ASSERT_EQ(r.status, DecodeStatus::Ok);
    EXPECT_EQ(r.full_width, side);
    EXPECT_EQ(r.full_height, side);
    EXPECT_GE(out.width(), 128);
    EXPECT_LE(int64_t{out.width()} * out.height(), kReducedPixels);
    EXPECT_TRUE(test::ShowsQuadrants(out, 2));
  }
  // A scan takes the three for one picture.
  TScanOptions options;
  options.Compare = TCompareOptions::FromSimilarity(90);
  TFindFile finder;
  finder.SetFilters(test::PictureMasks());
  TDVezere engine;
  engine.FFolders = {{dir.path().string() + "/", 0}};
  TDVezereThread thread(engine, options, finder);
  thread.Execute();
  EXPECT_EQ(test::GroupNames(engine),
            (std::set<std::set<std::string>>{{"a16k.png", "b12k.tif", "c.jpg"}}));
  ASSERT_EQ(engine.FImages.size(), 3u);
  for (const auto& image : engine.FImages)
    if (image->FName != "c.jpg") {
      EXPECT_GE(image->FWidth, 12000);
    }
}

}  // namespace
}  // namespace sorvelin::imaging

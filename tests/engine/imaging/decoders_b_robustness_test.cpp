// Damaged input against the RAW, JPEG XR, DICOM, ImageMagick and EMF decoders: files that once
// crashed other readers, read in place, and deterministic mutations of good files. Each decode
// must end with Ok and a picture, or a failure and no picture; never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decoders_b_test_util.h"
#include "engine/imaging/decoders_b.h"
#include "support/temp_dir.h"

namespace sorvelin::imaging {
namespace {

namespace fs = std::filesystem;
using test_b::Quote;
using test_b::Shell;

bool IsMine(const ImageDecoder* d) {
  return d == &RawImageDecoder() || d == &JxrImageDecoder() || d == &DicomImageDecoder() ||
         d == &MagickImageDecoder() || d == &EmfImageDecoder();
}

void ExpectSane(const ImageDecoder& decoder, const std::string& path, DecodeWhat what) {
  DecodeRequest req;
  req.what = what;
  req.min_width = req.min_height = 64;
  Bitmap out;
  DecodeResult r = decoder.Decode(path, req, out);
  if (r.status == DecodeStatus::Ok && what != DecodeWhat::RawIdentify) {
    EXPECT_FALSE(out.empty()) << path;
  } else if (r.status != DecodeStatus::Ok) {
    EXPECT_TRUE(out.empty()) << path;
  }
}

std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Exiv2's crash collection and gdk-pixbuf's broken images, each through the decoder of its
// extension; LibRaw also reads every one of them, since it looks at content, not names.
TEST(DecodersBRobustness, KnownCrashFilesEndCleanly) {
  std::vector<fs::path> files =
      FilesUnder(test_b::SharedFixtures() / "collections/exiv2-test-data");
  for (const char* sub : {"fail", "randomly-modified"}) {
    auto more = FilesUnder(fs::path("/usr/libexec/installed-tests/gdk-pixbuf/test-images") / sub);
    files.insert(files.end(), more.begin(), more.end());
  }
  if (files.empty()) GTEST_SKIP() << "no crash collections present";
  int mine = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    const ImageDecoder* d = DecoderForPath(f.string());
    if (d && IsMine(d)) {
      ++mine;
      ExpectSane(*d, f.string(), DecodeWhat::Image);
    }
    ExpectSane(RawImageDecoder(), f.string(), DecodeWhat::RawIdentify);
    ExpectSane(RawImageDecoder(), f.string(), DecodeWhat::Thumbnail);
  }
  EXPECT_GT(mine, 0);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Good files of each family with bytes overwritten, cut short or both, from a fixed seed. Some of
// these crash jxrlib or make GDCM loop; the helper process turns both into a corrupt file.
TEST(DecodersBRobustness, MutatedFilesEndCleanly) {
  if (!test_b::HaveTool("convert")) GTEST_SKIP() << "imagemagick missing";
  test::TempDir dir("mutate");
  std::vector<std::string> seeds;
  auto make = [&](const std::string& name, const std::string& spec) {
    std::string path = dir.file(name);
    if (Shell("convert -size 40x30 plasma:fractal -seed 7 " + spec + Quote(path)))
      seeds.push_back(path);
  };
  make("s.tga", "-compress RLE TGA:");
  make("s.bmp", "-compress RLE -colors 16 BMP3:");
  make("s.pcx", "PCX:");
  make("s.psd", "PSD:");
  make("s.ico", "-define icon:auto-resize=16,32 ICO:");
  make("s.ppm", "PPM:");
  if (test_b::HaveTool("JxrEncApp")) {
    std::string bmp = dir.file("j.bmp"), jxr = dir.file("s.jxr");
    if (Shell("convert -size 64x48 plasma:fractal -seed 7 -type TrueColor " + Quote(bmp)) &&
        Shell("JxrEncApp -q 0.8 -i " + Quote(bmp) + " -o " + Quote(jxr)))
      seeds.push_back(jxr);
  }
  const fs::path pydicom = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
  for (const char* name : {"MR_small.dcm", "SC_rgb_rle.dcm", "JPEG2000.dcm"})
    if (fs::exists(pydicom / name)) seeds.push_back((pydicom / name).string());

  std::mt19937 rng(20240611);
  for (const auto& seed : seeds) {
    const std::string good = ReadAll(seed);
    const std::string ext = fs::path(seed).extension().string();
    const ImageDecoder* d = DecoderForPath(seed);
    ASSERT_NE(d, nullptr) << seed;
    for (int round = 0; round < 8; ++round) {
      std::string bytes = good;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips && !bytes.empty(); ++i)
        bytes[rng() % std::min<size_t>(bytes.size(), 512 + rng() % bytes.size())] =
            static_cast<char>(rng());
      if (round % 3 == 2) bytes.resize(rng() % bytes.size());
      std::string path = dir.write("m" + std::to_string(round) + ext, bytes);
      SCOPED_TRACE(seed + " round " + std::to_string(round));
      ExpectSane(*d, path, DecodeWhat::Image);
    }
  }
  EXPECT_GE(seeds.size(), 6u);
}

}  // namespace
}  // namespace sorvelin::imaging

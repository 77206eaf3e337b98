// The loading task on real files: sizes, the signatures and hashes of each requested variant taken
// from one square sample, the error lists, the cache stores, the marks, and the commit discipline.
#include "engine/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/log.h"
#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/gradient_hash.h"
#include "engine/imaging/image_ops.h"
#include "engine/scan_flags.h"
#include "engine/signature.h"
#include "engine/signature_cache.h"
#include "imaging/decoder_fixtures.h"
#include "support/temp_dir.h"
#include "synthetic_images.h"

namespace sorvelin {
namespace {

using namespace imaging;

// The side of the square sample. Both the loader and this test's reference signatures use it.
constexpr int kS = 64;

// This is the test's own reference sample: the whole picture scaled to kS x kS, ignoring its
// aspect ratio.
Bitmap Sample(const Bitmap& picture, TResampleFilter filter = rfLanczos3) {
  Bitmap s;
  Resample(picture, s, kS, kS, filter);
  return s;
}

// The check sits inside the helper, so a build that fails is reported where the expected value is
// made.
TSignature SignatureOf(const Bitmap& sample) {
  TSignature sig(kS);
  EXPECT_TRUE(sig.Build(sample));
  return sig;
}

// Reduces the sample to 9 x 9 with no filtering and then to grey before hashing, the same steps
// used for each expected hash here.
TGradientHash HashOf(const Bitmap& sample) {
  Bitmap h;
  Resample(sample, h, 9, 9, rfNone);
  ConvertToGray(h);
  return ComputeGradientHash(h);
}

// Bit-exact comparison of cells and sums, not a similarity. A null first argument gives false
// instead of crashing.
bool SameCells(const TSignature* a, const TSignature& b) {
  return a && a->FCells == b.FCells && a->FSum == b.FSum && a->FSumSq == b.FSumSq;
}

// AbortRequested is a shared flag. This guard clears it when the test ends, even after a failed
// assertion, so later tests are not stopped.
struct AbortGuard {
  ~AbortGuard() { AbortRequested = false; }
};

class LoaderTest : public ::testing::Test {
 protected:
  test::TempDir dir{"loader"};
  TDVezere engine;
  // The load context points at the fixture's engine. That engine collects the counters, error
  // lists and folders that the tests inspect.
  TLoadContext context{&engine};

  std::string Png(const std::string& name, const Bitmap& picture) {
    const std::string path = dir.file(name);
    test::WritePng(path, picture);
    return path;
  }

  // Runs one load task on the current thread and returns the record. With no context given it uses
  // the fixture's context.
  std::unique_ptr<TDImage> Load(const std::string& path, uint16_t mask,
                                const TLoadContext* with = nullptr) {
    auto image = TDImage::Create(path, 0, 0, kS);
    TTaskContext task;
    // The task takes ownership of the resampler. The record stays owned by the returned pointer.
    LoadImageTask(std::make_unique<TResampler>(image.get(), kS, mask, with ? *with : context),
                  task);
    return image;
  }
};

// Every requested variant is built from the one unrotated, unmirrored S x S sample; the others
// stay absent; hashes go with the variants built.
TEST_F(LoaderTest, VariantsComeFromTheOneSample) {
  const Bitmap picture = test::MakePicture(240, 160);
  const std::string path = Png("p.png", picture);
  // The file lies under the second folder entry, which is why FRootIndex is expected to be 1
  // further down.
  engine.FFolders = {{"/elsewhere/", kFolderSelfScanDisabled},
                     {dir.path().string() + "/", kFolderSelfScanDisabled}};

  // Each expected variant is derived from this one sample, except the auto-crop slot, which is
  // sampled from a cropped copy of the picture.
  const Bitmap sample = Sample(picture);
  std::array<Bitmap, kVariantSlots> expected;
  expected[svNormal] = sample;
  // Slots 1 to 3 hold the sample turned by one, two and three quarter turns.
  for (int k = 1; k <= 3; ++k) RotateQuarterTurns(sample, expected[k], k);
  Copy(sample, expected[svFlipH]);
  MirrorLeftRight(expected[svFlipH]);
  Copy(sample, expected[svFlipV]);
  MirrorTopBottom(expected[svFlipV]);
  Bitmap cut;
  Copy(picture, cut);
  // AutoCrop is given the colour of the top-left pixel. The auto-crop reference is then a fresh
  // sample of the cut picture, not a transform of the main sample.
  AutoCrop(cut, picture.pixel(0, 0), 35);
  expected[svAutoCrop] = Sample(cut);

  // The main variant is built under every mask, even 0x001. The mask decides only the others,
  // through VariantMask.
  for (uint16_t mask : {0x13F, 0x009, 0x031, 0x001}) {
    SCOPED_TRACE(mask);
    // The counter is reset for each mask so that each single load must add exactly one.
    engine.FProcessed = 0;
    auto image = Load(path, mask);
    EXPECT_EQ(image->FWidth, 240);
    EXPECT_EQ(image->FHeight, 160);
    EXPECT_EQ(engine.FProcessed, 1);
    EXPECT_EQ(image->FCheckState, 1);
    EXPECT_EQ(image->FRootIndex, 1);
    for (TSignatureVariant v : kVariants) {
      SCOPED_TRACE(v);
      const bool wanted = v == svNormal || (mask & VariantMask(v));
      if (!wanted) {
        EXPECT_EQ(image->Signature(v), nullptr);
        EXPECT_FALSE(image->FGradientHash[v].Present());
        continue;
      }
      // The loader's sample need not equal this test's to the last bit (the decoder may
      // reduce first); its variants are exactly its own sample turned or mirrored.
      EXPECT_GT(image->Signature(v)->Correlation(SignatureOf(expected[v])), 0.995f);
      EXPECT_GT(GradientSimilarity(image->FGradientHash[v], HashOf(expected[v])), 0.9f);
      if (v != svNormal && v != svAutoCrop) {
        const TSignature& normal = *image->FSignature;
        const int n = normal.FSide;
        // Cells are stored row by row: cell (r, c) is at index r * n + c.
        auto at = [&](int r, int c) { return normal.FCells[static_cast<size_t>(r * n + c)]; };
        for (int r = 0; r < n; ++r)
          for (int c = 0; c < n; ++c) {
            // This is where each rotated or mirrored cell should come from in the main grid. For
            // sv90 with n = 4, cell (0, 0) takes the main cell (3, 0), so the bottom-left moves to
            // the top-left: a clockwise quarter turn. The last branch handles the top-bottom
            // mirror.
            const uint16_t want = v == sv90      ? at(n - 1 - c, r)
                                  : v == sv180   ? at(n - 1 - r, n - 1 - c)
                                  : v == sv270   ? at(c, n - 1 - r)
                                  : v == svFlipH ? at(r, n - 1 - c)
                                                 : at(n - 1 - r, c);
            // Equality must be exact: the variants are the main cells rearranged, not resampled.
            // ASSERT stops at the first wrong cell instead of reporting up to n * n failures.
            ASSERT_EQ(image->Signature(v)->FCells[static_cast<size_t>(r * n + c)], want);
          }
      }
    }
  }
  // A successful load adds nothing to the corrupt list.
  EXPECT_TRUE(engine.FCorruptImages.empty());
}

// A JPEG is decoded reduced (and from its EXIF thumbnail with quick loading); the record still
// gets the file's full size.
TEST_F(LoaderTest, ReducedAndThumbnailDecodesKeepTheFullSize) {
  const Bitmap picture = test::MakePicture(800, 600);
  const Bitmap other = test::MakePicture(160, 120, 3);
  const std::string path = dir.file("photo.jpg"), thumb = dir.file("thumb.jpg");
  test::WriteJpeg(path, picture);
  test::WriteJpeg(thumb, other);
  // The photo's EXIF thumbnail is a different picture, so the test can tell which one the
  // signature came from.
  test::AddExifThumbnail(path, thumb);

  auto full = Load(path, 0x001);
  EXPECT_EQ(full->FWidth, 800);
  EXPECT_EQ(full->FHeight, 600);
  // The threshold is lower than for PNG, since the JPEG is lossy and decoded reduced.
  EXPECT_GT(full->FSignature->Correlation(SignatureOf(Sample(picture))), 0.95f);

  // A copy of the fixture's context in which only quick loading differs.
  TLoadContext quick = context;
  quick.quick_load = true;
  auto fast = Load(path, 0x001, &quick);
  EXPECT_EQ(fast->FWidth, 800);
  EXPECT_EQ(fast->FHeight, 600);
  // The signature matches the thumbnail's picture, while the size still comes from the main image.
  EXPECT_GT(fast->FSignature->Correlation(SignatureOf(Sample(other))), 0.95f);
  // The low correlation with the full decode shows the thumbnail was really used.
  EXPECT_LT(fast->FSignature->Correlation(*full->FSignature), 0.9f);
}

TEST_F(LoaderTest, AutoCropFindsThePictureInsideItsBorder) {
  const Bitmap picture = test::MakePicture(200, 150);
  // A black margin of 40 pixels on each side: 40 + 200 + 40 = 280 wide and 40 + 150 + 40 = 230
  // high.
  Bitmap bordered(280, 230);
  bordered.Fill({0, 0, 0});
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) bordered.set_pixel(40 + x, 40 + y, picture.pixel(x, y));

  // A reference record loaded from the unbordered picture.
  auto original = Load(Png("o.png", picture), 0x001);
  auto image = TDImage::Create(Png("b.png", bordered), 0, 0, kS);
  // A hash already there (from the cache) is replaced for this variant alone.
  image->FGradientHash[svAutoCrop] = {1, 1};
  TTaskContext task;
  // Under mask 0x101 the cropped variant is built, as the assertion below requires.
  LoadImageTask(std::make_unique<TResampler>(image.get(), kS, 0x101, context), task);

  ASSERT_NE(image->FSignatureAC, nullptr);
  EXPECT_GT(image->FSignatureAC->Correlation(*original->FSignature), 0.99f);
  // The plain signature still includes the black margin, so it must stay clearly unlike the
  // original.
  EXPECT_LT(image->FSignature->Correlation(*original->FSignature), 0.9f);
  // The cut-out's own hash, not the one that was there.
  EXPECT_GT(GradientSimilarity(image->FGradientHash[svAutoCrop], original->FGradientHash[svNormal]),
            0.9f);
}

// The one hash the cache served is kept; the hash of the variant asked for is computed.
TEST_F(LoaderTest, CacheServedHashIsKept) {
  const Bitmap picture = test::MakePicture(120, 90);
  auto image = TDImage::Create(Png("p.png", picture), 0, 0, kS);
  const TGradientHash served{0x1234, 0x5678};
  // A hash for the main variant is set before loading, as if a cache had served it.
  image->FGradientHash[svNormal] = served;
  TTaskContext task;
  // The assertions below show that mask 0x010 requests the left-right mirror alone.
  LoadImageTask(std::make_unique<TResampler>(image.get(), kS, 0x010, context), task);

  Bitmap mirrored = Sample(picture);
  MirrorLeftRight(mirrored);
  EXPECT_EQ(image->FGradientHash[svNormal], served);
  EXPECT_GT(GradientSimilarity(image->FGradientHash[svFlipH], HashOf(mirrored)), 0.9f);
  EXPECT_NE(image->FGradientHash[svFlipH], served);
  EXPECT_GT(image->FSignature->Correlation(SignatureOf(Sample(picture))), 0.995f);
  EXPECT_GT(image->FSignatureFH->Correlation(SignatureOf(mirrored)), 0.995f);
  // Variants that were not requested stay unset.
  EXPECT_EQ(image->FSignature90, nullptr);
}

TEST_F(LoaderTest, AutoSkewStraightensBeforeTakingTheSample) {
  TLoadContext skew = context;
  skew.auto_skew = true;
  const Bitmap upright = test::MakeDocument(400, 300);
  auto straight = Load(Png("upright.png", upright), 0x001, &skew);
  // Nothing to straighten: the sample is still the smooth one.
  EXPECT_TRUE(SameCells(straight->FSignature.get(), SignatureOf(Sample(upright, rfLanczos3))));

  Bitmap tilted;
  // Turning by 4 degrees with a white fill enlarges the canvas, which is why the width is checked
  // against the tilted bitmap.
  Rotate(upright, tilted, 4.0, {255, 255, 255});
  const std::string path = Png("tilted.png", tilted);
  auto fixed = Load(path, 0x001, &skew);
  auto plain = Load(path, 0x001);
  // The recorded size is the file's, not that of the straightened picture.
  EXPECT_EQ(fixed->FWidth, tilted.width());
  // The test checks only that straightening brings the sample closer to the upright one than no
  // straightening does, not a fixed threshold.
  EXPECT_GT(fixed->FSignature->Correlation(*straight->FSignature),
            plain->FSignature->Correlation(*straight->FSignature));
}

TEST_F(LoaderTest, UndecodableFilesAreListedAsCorrupt) {
  std::string jpeg;
  {
    const std::string p = dir.file("whole.jpg");
    test::WriteJpeg(p, test::MakePicture(64, 64));
    // The bytes of a valid JPEG, kept so that a truncated copy can be made below.
    jpeg = test::ReadFile(p);
  }
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.jpg", ""},
      {"text.jpg", "this is not a picture\n"},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 3)},
      {"text.png", "\x89PNG but no more"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = dir.write(name, bytes);
    auto image = Load(path, 0x13F);
    // Each bad file must be listed right after its own load, with its path and its record.
    ASSERT_FALSE(engine.FCorruptImages.empty());
    EXPECT_EQ(engine.FCorruptImages.back(), path);
    EXPECT_EQ(engine.FCorruptRecords.back(), image.get());
    // A failed decode leaves the size at zero, no group, no extra variants, and a root index of
    // -1.
    EXPECT_EQ(image->FWidth, 0);
    EXPECT_EQ(image->FGroup, nullptr);
    EXPECT_EQ(image->FSignature90, nullptr);
    EXPECT_EQ(image->FRootIndex, -1);
  }
  EXPECT_EQ(engine.FCorruptImages.size(), files.size());
  EXPECT_EQ(engine.FCorruptRecords.size(), files.size());
  // Corrupt files still count as processed, unlike the unreadable ones in the next test.
  EXPECT_EQ(engine.FProcessed, static_cast<int32_t>(files.size()));
  EXPECT_TRUE(engine.FAccessDenied.empty());
}

// Tests run as root, so a directory stands in for a file nobody may read.
TEST_F(LoaderTest, UnreadableFilesAreAccessDeniedAndNotLoaded) {
  std::filesystem::create_directory(dir.file("folder.jpg"));
  for (const char* name : {"folder.jpg", "missing.jpg"}) {
    SCOPED_TRACE(name);
    auto image = TDImage::Create(dir.file(name), 0, 0, kS);
    // Readability is checked when the resampler is built. The denial is recorded and FImage stays
    // null before any task runs.
    auto resampler = std::make_unique<TResampler>(image.get(), kS, 0x001, context);
    EXPECT_EQ(resampler->FImage, nullptr);
    ASSERT_FALSE(engine.FAccessDenied.empty());
    EXPECT_EQ(engine.FAccessDenied.back(), dir.file(name));
    TTaskContext task;
    // A task whose resampler has no image loads nothing.
    LoadImageTask(std::move(resampler), task);
    EXPECT_EQ(image->FWidth, 0);
  }
  EXPECT_EQ(engine.FAccessDenied.size(), 2u);
  // Neither unreadable path counts as processed or as corrupt.
  EXPECT_EQ(engine.FProcessed, 0);
  EXPECT_TRUE(engine.FCorruptImages.empty());

  // A readable file longer than one block passes the check.
  EXPECT_TRUE(FileIsReadable(dir.write("big.bin", std::string(3 * TResampler::kReadBlock, 'x'))));
}

// The bytes this process has read through read() so far.
uint64_t BytesRead() {
  // Reads the "key: value" pairs of this process's Linux I/O statistics, and returns 0 if rchar is
  // not found.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST_F(LoaderTest, TheReadabilityCheckReadsOneBlockOfAHugeSparseFile) {
  const std::string path = dir.write("sparse.png", "\x89PNG\r\n\x1a\n");
  // Resizing leaves a hole, so the 8 GB exist only as a length.
  std::filesystem::resize_file(path, uint64_t{8} << 30);  // 8 GB of hole: no disk space
  const uint64_t before = BytesRead();
  EXPECT_TRUE(FileIsReadable(path));
  // One block, and what reading this count itself costs.
  EXPECT_LE(BytesRead() - before, uint64_t{2 * TResampler::kReadBlock});
}

// A small DNG: a 256 x 192 Bayer raw, bright left half and dark right half, and optionally a
// 160 x 120 RGB preview whose rows outside [top, bottom] are black and whose content is white on
// the left and grey on the right.
std::string MakeDng(bool preview, int top = 15, int bottom = 104) {
  // Builds a little-endian TIFF file in memory. The 8-byte header's IFD offset is a placeholder
  // that is filled in once the first directory's position is known.
  constexpr int kRawW = 256, kRawH = 192, kThumbW = 160, kThumbH = 120;
  std::string f = std::string("II*\0\0\0\0\0", 8);
  auto put16 = [](std::string& b, uint32_t v) { b += char(v & 0xff), b += char(v >> 8 & 0xff); };
  auto put32 = [&](std::string& b, uint32_t v) { put16(b, v & 0xffff), put16(b, v >> 16); };
  // The preview's pixels come right after the header, three equal bytes per pixel, so each one is
  // grey, white or black.
  const uint32_t thumb_at = uint32_t(f.size());
  for (int y = 0; y < kThumbH; ++y)
    for (int x = 0; x < kThumbW; ++x) {
      // A row is black outside [top, bottom]. With the defaults 15 and 104 that leaves 90 content
      // rows.
      const char v = y < top || y > bottom ? 0 : char(x < kThumbW / 2 ? 255 : 100);
      f += {v, v, v};
    }
  // The raw follows as 16-bit little-endian samples: 50000 on the left half and 3000 on the right.
  const uint32_t raw_at = uint32_t(f.size());
  for (int y = 0; y < kRawH; ++y)
    for (int x = 0; x < kRawW; ++x) put16(f, x < kRawW / 2 ? 50000 : 3000);

  struct Tag {
    uint16_t tag, type;
    uint32_t count;
    std::string data;
  };
  // A tag of 16-bit values, written with type 3.
  auto shorts = [&](uint16_t tag, std::vector<uint32_t> v) {
    Tag t{tag, 3, uint32_t(v.size()), {}};
    for (auto x : v) put16(t.data, x);
    return t;
  };
  auto longs = [&](uint16_t tag, uint32_t v) {
    Tag t{tag, 4, 1, {}};
    put32(t.data, v);
    return t;
  };
  auto text = [](uint16_t tag, std::string s) {
    return Tag{tag, 2, uint32_t(s.size() + 1), s + '\0'};
  };
  auto bytes = [](uint16_t tag, std::string s) { return Tag{tag, 1, uint32_t(s.size()), s}; };
  // Each number becomes a fraction over 10000, written as two 32-bit words.
  auto ratios = [&](uint16_t tag, uint16_t type, std::vector<int32_t> nums) {
    Tag t{tag, type, uint32_t(nums.size()), {}};
    for (auto n : nums) put32(t.data, uint32_t(n)), put32(t.data, 10000);
    return t;
  };
  // Writes one directory at an even offset: a 2-byte count, 12 bytes per tag and a 4-byte zero
  // next-directory offset. Values of up to 4 bytes are placed inline, larger ones in a tail after
  // the directory. Tags are sorted by number first.
  auto ifd = [&](std::vector<Tag> tags) {
    std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    if (f.size() % 2) f += '\0';
    const uint32_t at = uint32_t(f.size());
    // For 14 tags the tail starts 2 + 168 + 4 = 174 bytes after the directory's start.
    uint32_t extra = at + 2 + 12 * uint32_t(tags.size()) + 4;
    std::string head, tail;
    put16(head, uint32_t(tags.size()));
    for (auto& t : tags) {
      put16(head, t.tag), put16(head, t.type), put32(head, t.count);
      if (t.data.size() <= 4) {
        head += t.data + std::string(4 - t.data.size(), '\0');
      } else {
        put32(head, extra + uint32_t(tail.size()));
        // Each tail value is padded to an even length, so the next offset stays even.
        tail += t.data + std::string(t.data.size() % 2, '\0');
      }
    }
    put32(head, 0);
    f += head + tail;
    return at;
  };
  // The raw's directory is written first, so its offset can be placed in the main directory.
  const uint32_t raw_ifd =
      ifd({longs(254, 0), longs(256, kRawW), longs(257, kRawH), shorts(258, {16}), shorts(259, {1}),
           shorts(262, {32803}), longs(273, raw_at), shorts(277, {1}), longs(278, kRawH),
           longs(279, kRawW * kRawH * 2), shorts(284, {1}), shorts(33421, {2, 2}),
           bytes(33422, std::string("\0\1\1\2", 4)), longs(50717, 65535)});
  std::vector<Tag> main = {
      text(271, "Sorvelin"),
      text(272, "Loader DNG"),
      shorts(274, {1}),
      longs(330, raw_ifd),
      bytes(50706, std::string("\1\4\0\0", 4)),
      text(50708, "Sorvelin Loader DNG"),
      ratios(50721, 10, {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570}),
      ratios(50728, 5, {10000, 10000, 10000}),
      shorts(50778, {21}),
      longs(254, 1),
      shorts(259, {1}),
      shorts(277, {preview ? 3u : 1u})};
  // With a preview, the main directory itself points at the 160 x 120 RGB pixels.
  if (preview) {
    for (auto t : {longs(256, kThumbW), longs(257, kThumbH), shorts(258, {8, 8, 8}),
                   shorts(262, {2}), longs(273, thumb_at), longs(278, kThumbH),
                   longs(279, kThumbW * kThumbH * 3), shorts(284, {1})})
      main.push_back(t);
  } else {
    // IFD 0 without pixels: the file carries no preview.
    for (auto t : {longs(256, 1), longs(257, 1), shorts(258, {8}), shorts(262, {1})})
      main.push_back(t);
  }
  const uint32_t first = ifd(main);
  // Patches header bytes 4 to 7 with the main directory's offset, low byte first.
  for (int i = 0; i < 4; ++i) f[4 + i] = char(first >> (8 * i) & 0xff);
  return f;
}

Bitmap HalvesPicture(int w, int h, RGB left, RGB right) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.set_pixel(x, y, x < w / 2 ? left : right);
  return b;
}

// Quick loading of a RAW file: the size from the identify pass, the picture from the EXIF
// thumbnail without its black bands, or from a full decode when the file has no preview.
TEST_F(LoaderTest, QuickRawLoadUsesTheThumbnailAndTheIdentifiedSize) {
  TLoadContext quick = context;
  quick.quick_load = true;
  const RGB white{255, 255, 255}, grey{100, 100, 100}, black{0, 0, 0};
  // The expected picture for top = 5. Rows 0 to 4 and 105 to 119 are black, as MakeDng produces
  // for y < 5 and y > 104.
  Bitmap edge = HalvesPicture(160, 120, white, grey);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 160; ++x) edge.set_pixel(x, y, black);
  for (int y = 105; y < 120; ++y)
    for (int x = 0; x < 160; ++x) edge.set_pixel(x, y, black);

  auto banded = Load(dir.write("banded.dng", MakeDng(true)), 0x001, &quick);
  auto edged = Load(dir.write("edge.dng", MakeDng(true, 5)), 0x001, &quick);
  auto bare = Load(dir.write("bare.dng", MakeDng(false)), 0x001, &quick);
  for (const TDImage* image : {banded.get(), edged.get(), bare.get()}) {
    SCOPED_TRACE(image->FName);
    // The size is the raw's 256 x 192, not the preview's 160 x 120.
    EXPECT_EQ(image->FWidth, 256);
    EXPECT_EQ(image->FHeight, 192);
  }
  EXPECT_GT(
      banded->FSignature->Correlation(SignatureOf(Sample(HalvesPicture(160, 90, white, grey)))),
      0.995f);
  // A band of five rows stays.
  EXPECT_GT(edged->FSignature->Correlation(SignatureOf(Sample(edge))), 0.995f);
  EXPECT_LT(edged->FSignature->Correlation(*banded->FSignature), 0.99f);
  // The full decode shows the raw's bright left and dark right.
  const Bitmap raw_like = HalvesPicture(128, 96, white, black);
  // Only a 4:3 picture split bright and dark is expected, with a looser threshold, since the Bayer
  // data goes through a full raw decode.
  EXPECT_GT(bare->FSignature->Correlation(SignatureOf(Sample(raw_like))), 0.95f);
  EXPECT_TRUE(engine.FCorruptImages.empty());
}

// A cache that records each store's variant and sample size.
class RecordingCache : public ISignatureCache {
 public:
  std::mutex& Lock() override { return lock_; }
  void Store(const TDImage& image, int variant, int sample_size) override {
    stores.push_back(variant);
    sizes.push_back(sample_size);
    // The record is complete when it is stored.
    filled = filled && image.FWidth > 0 && image.Signature(variant) != nullptr;
  }
  std::vector<int> stores, sizes;
  bool filled = true;

 private:
  std::mutex lock_;
};

// Variant 0, then every variant present on the record (built now or served earlier), in code
// order; a stop request still stores but skips the marks.
TEST_F(LoaderTest, CacheStoresPresentVariantsAndAbortSkipsTheMarks) {
  const Bitmap picture = test::MakePicture(120, 90);
  const std::string path = Png("p.png", picture);
  // A single folder entry, so a record that gets marked has root index 0.
  engine.FFolders = {{dir.path().string() + "/", kFolderSelfScanDisabled}};
  // Declared outside the loop, so the flag is cleared after both runs, and also if an assertion
  // returns early.
  AbortGuard guard;
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort);
    AbortRequested = abort;
    RecordingCache cache;
    TLoadContext with_cache = context;
    with_cache.cache = &cache;
    auto image = TDImage::Create(path, 0, 0, kS);
    // An empty signature in the top-bottom mirror slot stands for a cache hit. It must be stored
    // again because it is present on the record.
    image->FSignatureFV = std::make_unique<TSignature>(kS);  // served by the cache
    TTaskContext task;
    LoadImageTask(std::make_unique<TResampler>(image.get(), kS, 0x10B, with_cache), task);

    // Variant 0 comes first, then the present variants in ascending order. The same list with and
    // without a stop request shows that stopping does not skip stores.
    EXPECT_EQ(cache.stores, (std::vector<int>{0, 1, 3, 5, 8}));
    EXPECT_EQ(cache.sizes, std::vector<int>(5, kS));
    EXPECT_TRUE(cache.filled);
    EXPECT_EQ(image->FWidth, 120);
    // A stop request leaves the marks unset: check state 0 and root index -1.
    EXPECT_EQ(image->FCheckState, abort ? 0 : 1);
    EXPECT_EQ(image->FRootIndex, abort ? -1 : 0);
  }
}

// Once the pool has given up on a task, nothing of it reaches the scan's data.
TEST_F(LoaderTest, AbandonedTaskWritesNothing) {
  RecordingCache cache;
  TLoadContext with_cache = context;
  with_cache.cache = &cache;
  for (const std::string& path :
       {Png("p.png", test::MakePicture(80, 60)), dir.write("bad.jpg", "nope")}) {
    auto image = TDImage::Create(path, 0, 0, kS);
    TTaskContext task;
    // The task is abandoned before it runs, so neither a good file nor a corrupt one may leave any
    // trace.
    task.Abandon();
    LoadImageTask(std::make_unique<TResampler>(image.get(), kS, 0x13F, with_cache), task);
    EXPECT_EQ(image->FWidth, 0);
    EXPECT_FALSE(image->FGradientHash[0].Present());
    EXPECT_EQ(image->FSignature90, nullptr);
  }
  EXPECT_EQ(engine.FProcessed, 0);
  EXPECT_TRUE(engine.FCorruptImages.empty());
  EXPECT_TRUE(cache.stores.empty());
}

TEST_F(LoaderTest, PoolLoadsManyImagesAndLogsEachStep) {
  const std::string log_path = dir.file("log.txt");
  std::vector<std::unique_ptr<TDImage>> images;
  {
    // The log writes to the file only while this block is open. The file is read after the block
    // closes.
    ScopedProgramLog log(true, log_path);
    for (int i = 0; i < 6; ++i)
      images.push_back(
          TDImage::Create(Png("p" + std::to_string(i) + ".png", test::MakePicture(90, 70, i))));
    // Index 6 is corrupt and index 7 is a directory. The log checks below rely on these positions.
    images.push_back(TDImage::Create(dir.write("bad.jpg", "nope")));
    std::filesystem::create_directory(dir.file("dir.jpg"));
    images.push_back(TDImage::Create(dir.file("dir.jpg")));
    // The checks after the block rely on the pool having finished every submitted task by the time
    // it is destroyed at the block's end.
    TThreadPool pool(3, 0);
    for (auto& image : images)
      pool.Submit(MakeLoadImageTask(std::make_unique<TResampler>(image.get(), kS, 0x13F, context)));
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(images[i]->FWidth, 90);
    EXPECT_NE(images[i]->FSignatureAC, nullptr);
  }
  // Six pictures plus the corrupt file. The unreadable directory is not counted.
  EXPECT_EQ(engine.FProcessed, 7);
  std::ifstream in(log_path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  // The log quotes each path in full.
  const std::string p0 = '"' + images[0]->FullName() + '"';
  EXPECT_NE(log.find("Loading " + p0), std::string::npos) << log;
  EXPECT_NE(log.find("Loaded " + p0), std::string::npos);
  EXPECT_NE(log.find("*** ERROR Loading (Corrupt image) *** \"" + images[6]->FullName() + '"'),
            std::string::npos);
  EXPECT_NE(log.find("*** ERROR Loading (Access denied) *** \"" + images[7]->FullName() + '"'),
            std::string::npos);
}

}  // namespace
}  // namespace sorvelin

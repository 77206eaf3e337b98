/*
 * Checks the brightness signature: a sample of side s is cut into 4 x 4 blocks whose channel sums
 * become an s/4 x s/4 grid of cells, kept with their sum and sum of squares for the correlation.
 * The tests go from precision levels to grid and record sizes, then to building cells from a
 * sample and scoring pairs against a direct Pearson computation. They end with writing and reading
 * the binary record, where damaged input must be refused without touching the signature.
 */
#include "engine/signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/imaging/image_ops.h"
#include "synthetic_images.h"

namespace sorvelin {
namespace {

using imaging::Bitmap;

// The grid is sized from the sample's width; a refused Build is reported as a failure without
// stopping the test, and the signature is still returned.
TSignature Built(const Bitmap& sample) {
  TSignature s(sample.width());
  EXPECT_TRUE(s.Build(sample));
  return s;
}

// The coefficient straight from its definition, for comparison.
double ReferenceCorrelation(const TSignature& a, const TSignature& b) {
  const int n = a.FCount;
  double ma = 0, mb = 0;
  for (int k = 0; k < n; ++k) ma += a.FCells[k], mb += b.FCells[k];
  ma /= n, mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (int k = 0; k < n; ++k) {
    const double da = a.FCells[k] - ma, db = b.FCells[k] - mb;
    sab += da * db, saa += da * da, sbb += db * db;
  }
  // Pearson's r: mean-centred cross products over the root of both variances. A flat signature
  // makes saa or sbb zero and the result undefined, so it is only called here on signatures that
  // vary.
  return sab / std::sqrt(saa * sbb);
}

TEST(SignatureTest, PrecisionLevelsGiveGridAndRecordSizes) {
  struct Case {
    int level, sample, side, count;
    size_t record;
  };
  // A record is a 4-byte count, 2 bytes per cell, a 4-byte float sum and an 8-byte double sum of
  // squares: 16 + 2 × count, e.g. 16 + 2 × 144 = 304 at level 0. Levels 7 and -1 lie outside 0..3
  // and fall back to the 64 sample.
  const Case cases[] = {{0, 48, 12, 144, 304},    {1, 64, 16, 256, 528}, {2, 96, 24, 576, 1168},
                        {3, 128, 32, 1024, 2064}, {7, 64, 16, 256, 528}, {-1, 64, 16, 256, 528}};
  for (const Case& c : cases) {
    const int s = SampleSizeForPrecision(c.level);
    EXPECT_EQ(s, c.sample) << c.level;
    TSignature sig(s);
    EXPECT_EQ(sig.FSide, c.side);
    EXPECT_EQ(sig.FCount, c.count);
    EXPECT_EQ(sig.FCount % 8, 0);
    EXPECT_EQ(sig.RecordSize(), c.record);
    std::vector<uint8_t> out;
    sig.SaveToStream(&out);
    EXPECT_EQ(out.size(), c.record);
  }
}

TEST(SignatureTest, CurrentSampleSizeIsTheDefaultForNewSignatures) {
  // The default is process-wide, so this test sets it back to 64 at its end for the tests that
  // follow.
  EXPECT_EQ(CurrentSampleSize(), 64);
  SetCurrentSampleSize(96);
  EXPECT_EQ(TSignature().FSide, 24);
  SetCurrentSampleSize(50);  // not a sample size: ignored
  EXPECT_EQ(CurrentSampleSize(), 96);
  SetCurrentSampleSize(64);
  EXPECT_EQ(TSignature().FCount, 256);
}

TEST(SignatureTest, BuildSumsFourByFourBlocksTopRowFirst) {
  Bitmap sample(48, 48);
  sample.Fill({0, 0, 0});
  // One bright pixel in the top-left block, a full white block at block row 2, column 5, and a
  // pixel of the last block.
  sample.set_pixel(3, 0, {10, 20, 30});
  for (int y = 8; y < 12; ++y)
    for (int x = 20; x < 24; ++x) sample.set_pixel(x, y, {255, 255, 255});
  sample.set_pixel(47, 47, {1, 2, 3});
  TSignature s = Built(sample);
  // A cell holds all three channels summed over its 4 x 4 block: 10 + 20 + 30 = 60 for the lone
  // pixel at (3, 0), and 16 × 765 = 12240 for a white block. The index is block row × 12 + block
  // column, so x 20..23, y 8..11 lands at 2 × 12 + 5.
  EXPECT_EQ(s.FCells[0], 60);
  EXPECT_EQ(s.FCells[2 * 12 + 5], TSignature::kMaxCell);
  EXPECT_EQ(s.FCells[143], 6);
  EXPECT_EQ(std::count(s.FCells.begin(), s.FCells.end(), 0), 141);
  // FSum totals the cells, FSumSq their squares, and FSqTerm is FSum² / count, the mean's share of
  // the sum of squares.
  EXPECT_EQ(s.FSum, 60.0f + 12240 + 6);
  EXPECT_EQ(s.FSumSq, 3600.0 + 12240.0 * 12240 + 36);
  EXPECT_DOUBLE_EQ(s.FSqTerm, double(s.FSum) * s.FSum / 144);

  // A sample of the wrong size is refused and changes nothing.
  Bitmap wrong(64, 48);
  wrong.Fill({9, 9, 9});
  EXPECT_FALSE(s.Build(wrong));
  EXPECT_EQ(s.FCells[0], 60);
}

TEST(SignatureTest, LargestSumsAreExact) {
  Bitmap white(128, 128);
  white.Fill({255, 255, 255});
  TSignature s = Built(white);
  // 1024 cells × 12240 = 12533760, below 2^24, so a float holds it exactly; the sum of squares,
  // about 1.5 × 10^11, is exact in a double.
  EXPECT_EQ(s.FSum, 12533760.0f);
  EXPECT_EQ(s.FSumSq, 1024.0 * 12240 * 12240);
  // With equal cells FSum² / count equals the sum of squares, so the variance term is zero.
  EXPECT_EQ(s.FSumSq, s.FSqTerm);  // flat
}

TEST(SignatureTest, CorrelationCases) {
  const Bitmap picture = test::MakePicture(64, 64);
  const TSignature a = Built(picture);

  Bitmap grey(64, 64), negative = picture, other = test::MakePicture(64, 64, 5);
  grey.Fill({128, 128, 128});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      auto p = picture.pixel(x, y);
      // Each negative block sums to 12240 minus the original block, a line of slope -1, so its
      // cells correlate at about -1.
      negative.set_pixel(x, y, {uint8_t(255 - p.r), uint8_t(255 - p.g), uint8_t(255 - p.b)});
    }
  const TSignature flat = Built(grey), neg = Built(negative), b = Built(other);

  EXPECT_EQ(a.Correlation(a), 1.0f);
  EXPECT_EQ(a.Correlation(Built(picture)), 1.0f);  // an exact copy
  EXPECT_EQ(flat.FSumSq, flat.FSqTerm);
  // A flat side against a varying one scores 0, whichever side is flat.
  EXPECT_EQ(a.Correlation(flat), 0.0f);
  EXPECT_EQ(flat.Correlation(a), 0.0f);
  EXPECT_EQ(flat.Correlation(Built(grey)), 1.0f);  // identical cells, even when flat
  EXPECT_LT(a.Correlation(neg), -0.99f);
  EXPECT_NEAR(a.Correlation(b), ReferenceCorrelation(a, b), 1e-6);
  EXPECT_LT(a.Correlation(b), 0.95f);
  // A signature of another grid size is no match.
  EXPECT_EQ(a.Correlation(TSignature(48)), 0.0f);
}

// Equal sums of squares are not a match: a mirrored copy, or any rearrangement of the same
// blocks, has the same sums but is a different picture.
TEST(SignatureTest, RearrangedCellsAreScoredNotAssumedEqual) {
  Bitmap picture = test::MakePicture(64, 64);
  const TSignature a = Built(picture);
  imaging::MirrorLeftRight(picture);
  // 64 is a multiple of 4, so mirroring moves whole blocks and only reorders the cells, which
  // keeps FSumSq.
  const TSignature mirrored = Built(picture);
  ASSERT_EQ(mirrored.FSumSq, a.FSumSq);
  ASSERT_NE(mirrored.FCells, a.FCells);
  EXPECT_LT(a.Correlation(mirrored), 0.9f);
  EXPECT_NEAR(a.Correlation(mirrored), ReferenceCorrelation(a, mirrored), 1e-6);

  TSignature shuffled = a;
  std::mt19937 rng(3);
  // A fixed seed gives the same shuffle, and so the same score against the bound, on each run.
  std::shuffle(shuffled.FCells.begin(), shuffled.FCells.end(), rng);
  ASSERT_EQ(shuffled.FSumSq, a.FSumSq);
  EXPECT_LT(std::abs(a.Correlation(shuffled)), 0.5f);
}

TEST(SignatureTest, CorrelationMatchesDefinitionAtEveryLevel) {
  std::mt19937 rng(5);
  for (int s : {48, 64, 96, 128}) {
    for (int round = 0; round < 10; ++round) {
      TSignature a(s), b(s);
      Bitmap pa(s, s), pb(s, s);
      std::uniform_int_distribution<int> byte(0, 255);
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < 3 * s; ++x) {
          // Rows are written as raw bytes, three per pixel, so a row takes 3 × s bytes.
          pa.row(y)[x] = static_cast<uint8_t>(byte(rng));
          // b shares part of a's picture, so the values spread over the whole range.
          pb.row(y)[x] = round % 2 ? pa.row(y)[x] / 2 + byte(rng) / 2 : byte(rng);
        }
      ASSERT_TRUE(a.Build(pa));
      ASSERT_TRUE(b.Build(pb));
      const float r = a.Correlation(b);
      EXPECT_NEAR(r, ReferenceCorrelation(a, b), 1e-6) << s;
      // The score must be symmetric to the last bit, not just within the tolerance.
      EXPECT_EQ(r, b.Correlation(a));
    }
  }
}

TEST(SignatureTest, RecordLayoutAndRoundTrip) {
  for (int s : {48, 64, 96, 128}) {
    const TSignature a = Built(test::MakePicture(s, s, s));
    std::vector<uint8_t> stream = {0xAB};  // appends after what is there
    a.SaveToStream(&stream);
    ASSERT_EQ(stream.size(), 1 + a.RecordSize());
    const uint8_t* rec = stream.data() + 1;
    int32_t count;
    // The layout: a 32-bit count, each cell as a little-endian 16-bit value, then the float sum
    // and the double sum of squares.
    std::memcpy(&count, rec, 4);
    EXPECT_EQ(count, a.FCount);
    EXPECT_EQ(rec[4] | rec[5] << 8, a.FCells[0]);
    const size_t tail = 4 + 2 * size_t(a.FCount);
    EXPECT_EQ(rec[tail - 2] | rec[tail - 1] << 8, a.FCells.back());
    float sum;
    double sum_sq;
    std::memcpy(&sum, rec + tail, 4);
    std::memcpy(&sum_sq, rec + tail + 4, 8);
    EXPECT_EQ(sum, a.FSum);
    EXPECT_EQ(sum_sq, a.FSumSq);

    TSignature b(s);
    size_t used = 0;
    // Ten spare bytes follow the record; used reports only the record's own length.
    ASSERT_TRUE(b.LoadFromStream(rec, a.RecordSize() + 10, &used));
    EXPECT_EQ(used, a.RecordSize());
    EXPECT_EQ(b.FCells, a.FCells);
    EXPECT_EQ(b.FSum, a.FSum);
    EXPECT_EQ(b.FSumSq, a.FSumSq);
    // FSqTerm isn't in the record, so Load derives it from the loaded sums.
    EXPECT_EQ(b.FSqTerm, a.FSqTerm);
    EXPECT_EQ(a.Correlation(b), 1.0f);
  }
  TSignature none(64);
  none.SaveToStream(nullptr);  // no stream: nothing happens
  // A null source is refused even when a full record's length is given.
  EXPECT_FALSE(none.LoadFromStream(nullptr, 528));
}

TEST(SignatureTest, DamagedRecordsAreRejectedAndLeaveTheSignatureAlone) {
  const TSignature a = Built(test::MakePicture(64, 64));
  std::vector<uint8_t> good;
  a.SaveToStream(&good);
  const TSignature before = Built(test::MakePicture(64, 64, 9));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"short", {good.begin(), good.end() - 1}});
  cases.push_back({"count of another level", good});
  // 0x0240 little-endian is 576, the 96 sample's count, while the rest of the record is sized for
  // 256 cells.
  cases.back().bytes[0] = 0x40, cases.back().bytes[1] = 0x02;  // 576
  cases.push_back({"cell above the largest", good});
  // 0xFFFF is above kMaxCell (12240), a value no block can sum to.
  cases.back().bytes[4] = 0xFF, cases.back().bytes[5] = 0xFF;
  cases.push_back({"sum not of its cells", good});
  // Offset 4 + 512 is the float sum's first byte, right after 256 two-byte cells; 4 more is the
  // first byte of the double.
  cases.back().bytes[4 + 512] ^= 0x01;
  cases.push_back({"sum of squares not of its cells", good});
  cases.back().bytes[4 + 512 + 4] ^= 0x01;
  // A 64-cell grid's record read as a 48-sample signature: its count (256) is not 144.
  for (const Case& c : cases) {
    // Each case starts from a copy of a different built signature, so equal cells and sum
    // afterwards show that the refused load wrote nothing, not even partway.
    TSignature b = before;
    EXPECT_FALSE(b.LoadFromStream(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(b.FCells, before.FCells) << c.what;
    EXPECT_EQ(b.FSum, before.FSum) << c.what;
  }
  TSignature small(48);
  EXPECT_FALSE(small.LoadFromStream(good.data(), good.size()));
}

}  // namespace
}  // namespace sorvelin

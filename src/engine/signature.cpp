/*
 * Builds, compares and serializes the grid signatures declared in signature.h. Build sums each 4 x
 * 4 pixel block of a square RGB sample into one cell and passes the integer totals to SetSums.
 * SetSums caches the float sum, the double sum of squares and sum squared over count, so
 * Correlation reads those values instead of walking the cells again. SaveToStream and
 * LoadFromStream share one fixed little-endian record, and loading recomputes the sums from the
 * cells before it accepts one. The process-wide default sample size lives in a single relaxed
 * atomic.
 */
#include "engine/signature.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/simd.h"

namespace sorvelin {

namespace {

// Relaxed ordering is enough because nothing else is ordered against this int.
// SetCurrentSampleSize only stores accepted sizes, so a reader sees 64 or one of the four valid
// values.
std::atomic<int> g_sample_size{64};

bool IsSampleSize(int s) {
  return s == 48 || s == 64 || s == 96 || s == 128;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t GetU64(const uint8_t* p) {
  return uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32;
}

}  // namespace

int SampleSizeForPrecision(int precision_level) {
  switch (precision_level) {
    case 0:
      return 48;
    case 2:
      return 96;
    case 3:
      return 128;
    default:
      return 64;
  }
}

int CurrentSampleSize() {
  return g_sample_size.load(std::memory_order_relaxed);
}

void SetCurrentSampleSize(int sample_size) {
  if (IsSampleSize(sample_size)) g_sample_size.store(sample_size, std::memory_order_relaxed);
}

TSignature::TSignature(int sample_size) {
  if (!IsSampleSize(sample_size)) sample_size = 64;
  // Example: a 64 sample gives FSide 16 and FCount 256, so RecordSize() is 4 + 512 + 12 = 528.
  FSide = sample_size / 4;
  FCount = FSide * FSide;
  FCells.assign(static_cast<size_t>(FCount), 0);
}

void TSignature::SetSums(uint64_t sum, uint64_t sum_sq) {
  // Both are below 2^53 (and the sum below 2^24), so the conversions are exact: the same values
  // a cell-by-cell accumulation in floating point gives.
  FSum = static_cast<float>(sum);
  FSumSq = static_cast<double>(sum_sq);
  FSqTerm = static_cast<double>(FSum) * static_cast<double>(FSum) / FCount;
}

bool TSignature::Build(const imaging::Bitmap& sample) {
  const int s = SampleSize();
  if (sample.width() != s || sample.height() != s) return false;
  uint64_t sum = 0, sum_sq = 0;
  for (int i = 0; i < FSide; ++i) {
    uint16_t* out = FCells.data() + static_cast<size_t>(i) * FSide;
    // Each row of cells is cleared first because the four pixel rows, dy 0 to 3, add into it one
    // after another.
    std::fill(out, out + FSide, 0);
    for (int dy = 0; dy < 4; ++dy) {
      const uint8_t* p = sample.row(4 * i + dy);
      // p advances 12 bytes, four RGB pixels, per cell. One pixel row adds at most 12 * 255, and
      // four rows add 12240, which is kMaxCell and fits a uint16.
      for (int j = 0; j < FSide; ++j, p += 12) {
        out[j] += static_cast<uint16_t>(p[0] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6] + p[7] +
                                        p[8] + p[9] + p[10] + p[11]);
      }
    }
    // The row's cells go into the 64-bit totals only after all four pixel rows are added. At size
    // 128, 1024 cells of at most 12240 keep sum below 2^24, as SetSums needs.
    for (int j = 0; j < FSide; ++j) {
      sum += out[j];
      sum_sq += uint64_t{out[j]} * out[j];
    }
  }
  SetSums(sum, sum_sq);
  return true;
}

float CorrelateCells(const uint16_t* a, float sum_a, double spread_a, const uint16_t* b,
                     float sum_b, double spread_b, int count) {
  // Only identical cells are a certain match. Equal sums of squares alone are not: any
  // rearrangement of the same blocks (a mirrored copy, or an unrelated picture) has them too.
  if (std::memcmp(a, b, static_cast<size_t>(count) * sizeof(uint16_t)) == 0) return 1.0f;
  const double dot = static_cast<double>(simd::DotProductU16(a, b, static_cast<size_t>(count)));
  // This is count times the covariance, and each spread is count times a variance, so the counts
  // cancel in r.
  const double numerator = dot - static_cast<double>(sum_a) * static_cast<double>(sum_b) / count;
  const double product = spread_a * spread_b;
  // The negated test makes a zero product, a negative one from rounding, or a NaN all return 0
  // before the division.
  if (!(product > 0)) return 0.0f;  // a flat grid has no variance
  const double r = numerator / std::sqrt(product);
  // Rounding in the float sums can push r slightly past 1 or -1, and the clamp keeps the
  // documented range.
  return static_cast<float>(std::clamp(r, -1.0, 1.0));
}

float TSignature::Correlation(const TSignature& other) const {
  // Grids of different sample sizes cannot be compared cell by cell.
  if (FCount != other.FCount) return 0.0f;
  return CorrelateCells(FCells.data(), FSum, FSumSq - FSqTerm, other.FCells.data(), other.FSum,
                        other.FSumSq - other.FSqTerm, FCount);
}

void TSignature::SaveToStream(std::vector<uint8_t>* stream) const {
  if (!stream) return;
  std::vector<uint8_t>& out = *stream;
  out.reserve(out.size() + RecordSize());
  // The order matches LoadFromStream: count, then each cell low byte first, then the raw bits of
  // FSum, then FSumSq low word first.
  PutU32(out, static_cast<uint32_t>(FCount));
  for (uint16_t v : FCells) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  PutU32(out, std::bit_cast<uint32_t>(FSum));
  const uint64_t sq = std::bit_cast<uint64_t>(FSumSq);
  PutU32(out, static_cast<uint32_t>(sq));
  PutU32(out, static_cast<uint32_t>(sq >> 32));
}

bool TSignature::LoadFromStream(const uint8_t* data, size_t size, size_t* consumed) {
  if (!data || size < 4) return false;
  const int32_t count = static_cast<int32_t>(GetU32(data));
  // The count must equal this signature's own, so a record is read only into a signature of the
  // same sample size.
  if (count != FCount || size < RecordSize()) return false;
  const uint8_t* cells = data + 4;
  uint64_t sum = 0, sum_sq = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t v = cells[2 * k] | uint32_t{cells[2 * k + 1]} << 8;
    // Every cell is checked and summed before any is copied, so a rejected record leaves FCells
    // and the sums untouched.
    if (v > kMaxCell) return false;
    sum += v;
    sum_sq += uint64_t{v} * v;
  }
  const uint8_t* tail = cells + 2 * static_cast<size_t>(count);
  const float stored_sum = std::bit_cast<float>(GetU32(tail));
  const double stored_sum_sq = std::bit_cast<double>(GetU64(tail + 4));
  // A damaged record whose sums do not belong to its cells would give correlations outside the
  // coefficient's range; such a record is as unusable as a short one.
  if (stored_sum != static_cast<float>(sum) || stored_sum_sq != static_cast<double>(sum_sq))
    return false;
  for (int k = 0; k < count; ++k)
    FCells[k] = static_cast<uint16_t>(cells[2 * k] | cells[2 * k + 1] << 8);
  SetSums(sum, sum_sq);
  if (consumed) *consumed = RecordSize();
  return true;
}

}  // namespace sorvelin

#pragma once
// The visual signature of one image variant: an N x N grid of block brightness sums taken from a
// square S x S sample (N = S / 4), with the sums that turn a dot product into a correlation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/imaging/bitmap.h"

namespace sorvelin {

// Sample edge length for a precision level: 0 -> 48, 2 -> 96, 3 -> 128, anything else -> 64.
int SampleSizeForPrecision(int precision_level);

// The sample size new signatures get when none is named. One value for the whole process, set
// when the settings are read (and before a scan starts); 64 until set. A value that is not one of
// 48, 64, 96, 128 is ignored.
int CurrentSampleSize();
void SetCurrentSampleSize(int sample_size);

// The correlation of two grids of count cells, given each grid's sum and its sum of squares minus
// sum * sum / count. TSignature::Correlation and the comparer's packed table both use it.
float CorrelateCells(const uint16_t* a, float sum_a, double spread_a, const uint16_t* b,
                     float sum_b, double spread_b, int count);

class TSignature {
 public:
  // Largest value of one cell: 16 pixels of three bytes at 255.
  static constexpr int kMaxCell = 16 * 3 * 255;

  // An unbuilt signature for the sample size (cells zero until built or loaded). A sample size
  // that is not one of 48, 64, 96, 128 counts as 64.
  explicit TSignature(int sample_size = CurrentSampleSize());

  int SampleSize() const { return FSide * 4; }

  // Fills the cells from an RGB sample of exactly SampleSize() x SampleSize() pixels; cell (i, j)
  // sums R + G + B over the 4 x 4 block at rows 4i.., columns 4j... False, and the signature left
  // as it was, for a bitmap of any other size.
  bool Build(const imaging::Bitmap& sample);

  // Pearson correlation of the two cell arrays, in [-1, 1]. 1 when the cells are identical, 0 when
  // either grid is flat or the cell counts differ.
  float Correlation(const TSignature& other) const;

  // The stored record: count (int32), the cells (uint16 each), FSum (float), FSumSq (double), all
  // little-endian. RecordSize(256) is 528.
  static size_t RecordSize(int count) { return 4 + 2 * static_cast<size_t>(count) + 4 + 8; }
  size_t RecordSize() const { return RecordSize(FCount); }

  // Appends the record to stream; nothing when stream is null.
  void SaveToStream(std::vector<uint8_t>* stream) const;
  // Reads a record from the start of data. A record of another cell count, with a cell above
  // kMaxCell, with sums that disagree with its cells, or cut short, is rejected: false, and the
  // signature is left as it was. consumed (when given) gets the record's length on success.
  bool LoadFromStream(const uint8_t* data, size_t size, size_t* consumed = nullptr);

  int32_t FSide;
  int32_t FCount;
  std::vector<uint16_t> FCells;  // row-major, FCount entries
  float FSum = 0;
  double FSumSq = 0;
  double FSqTerm = 0;  // FSum * FSum / FCount

 private:
  void SetSums(uint64_t sum, uint64_t sum_sq);
};

}  // namespace sorvelin

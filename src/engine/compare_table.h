#pragma once
// The packed table of a comparing phase: what the comparison reads of every record, the pair
// decision with its bound and second look, and the candidate index.
#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "engine/compare_options.h"
#include "engine/dvezere.h"

namespace sorvelin {

// The pair decision: tries the enabled variant pairs of a and b in order and stops at the first
// whose correlation reaches the threshold and passes the second look (TCompareTable); returns
// whether one did, with its correlation in similarity. Two framed records (both with a cut-out that
// differs from the whole picture) are compared by what lies inside their frames: a frame shared by
// two different pictures would otherwise decide the correlation of their whole pictures.
bool MatchVariants(const TDImage& a, const TDImage& b, const TCompareOptions& options,
                   float& similarity);

// A read-only copy of what the comparing phase reads of every record of one list, in list order:
// the cells and sums of the variants the options use, a bound for each, and the skip marks. The
// records lie far apart in memory; packed, a candidate costs a few cache lines instead of several
// records' worth. Built once per comparing phase, after loading has ended; the decisions are
// exactly those of MatchVariants.
//
// The second look: a correlation that reaches the threshold stands only when the two pictures
// also agree in what a smooth layout cannot imitate. Smooth pictures (a sky, an even texture, a
// gradient wallpaper) correlate at 90 % and more with other smooth pictures of the same light
// fall-off, and with a part of themselves stretched to the whole; their copies agree in aspect
// ratio (a frame moves it a little) and in the detail left once the overall tilt is taken away.
// A pair whose grids are equal, or correlate as 1.0, needs no second look.
//
// The bound: a correlation is the dot product of the two grids' mean-centred unit vectors.
// Split each vector into its part in a few low-frequency cosine patterns and the rest; the dot
// product is at most the parts' dot product plus the product of the rests' lengths. A variant
// pair whose bound is below the threshold cannot match and is not correlated, which skips most
// pairs of unrelated pictures at a fraction of a correlation's cost and never loses a match.
class TCompareTable {
 public:
  TCompareTable(const TImageList& list, const TCompareOptions& options);
  TCompareTable(const std::vector<const TDImage*>& records, const TCompareOptions& options);

  // MatchVariants for the records at positions i and j of the list.
  bool Match(size_t i, size_t j, float& similarity) const;

  size_t Size() const { return rows_.size(); }
  bool Usable(size_t i) const { return rows_[i].usable; }
  // The self-scan skip: both below folder entries with self-scan disabled, and the same entry.
  bool SameSelfScanRoot(size_t i, size_t j) const {
    return rows_[i].check == 1 && rows_[j].check == 1 && rows_[i].root == rows_[j].root;
  }
  // Two records of one file (listed twice, or a hard link) are never each other's duplicate.
  bool SameFile(size_t i, size_t j) const {
    return rows_[i].inode != 0 && rows_[i].inode == rows_[j].inode &&
           rows_[i].device == rows_[j].device;
  }
  // The group hint: set once the record has joined a group in this phase (or before it).
  bool Grouped(size_t i) const { return grouped_[i].load(std::memory_order_relaxed) != 0; }
  void MarkGrouped(size_t i) const { grouped_[i].store(1, std::memory_order_relaxed); }

  // How many variant pairs were correlated and how many the bound ruled out, over every Match so
  // far (counted only when counting is on; for benchmarks).
  void CountPairs(bool on) { counting_ = on; }
  // Off: every variant pair is correlated (the decisions do not change; for tests and
  // benchmarks that show so).
  void UseBound(bool on) { bound_ = on; }
  // Off: a correlation that reaches the threshold decides alone, without the second look (for
  // tests and benchmarks that show what the look changes).
  void UseSecondLook(bool on) { second_look_ = on; }
  uint64_t Correlated() const { return correlated_.load(); }
  uint64_t Skipped() const { return skipped_.load(); }

  // The candidate index over the first `rows` rows (the candidates of the phase's tasks). Two
  // grids correlate as the dot product of their mean-centred unit vectors, so a variant pair can
  // reach the threshold only when the vectors lie within sqrt(2 (1 - t)) of each other, and then
  // so do their leading cosine coefficients together with the lengths of what those leave. Each
  // slot a variant pair's candidate side uses gets a flat grid over its leading coefficients; a
  // query walks the grid cells within that distance of each of A's sides (turned back as the pair
  // turns the candidate's) and keeps the records whose bound (Match's, with a little more slack
  // for the rounding) can reach the threshold. What it yields is a superset of the records Match
  // could accept, so decisions do not change.
  //
  // Built on a sample of queries first: where the collection leaves the bound nothing to rule
  // out (smooth pictures that all lie close together), walking the index costs more than it
  // saves, and no index is kept (returns false; the tasks then walk every candidate).
  bool BuildIndex(size_t rows);
  // A kind with fewer rows than this is scanned whole: walking its cells costs more. Settable
  // (before BuildIndex) so that tests of a few hundred records walk the cells too.
  static constexpr size_t kSmallKind = 2048;
  void ScanWholeKindsBelow(size_t rows) { small_kind_ = rows; }
  bool Indexed() const { return !index_.empty(); }
  // The rows at `from` and after (below the indexed rows) that may match row i, in ascending order.
  void Candidates(size_t i, size_t from, std::vector<uint32_t>& out) const;
  // The share of pairs the sample of BuildIndex kept (1 before it ran).
  double SampledShare() const { return sampled_share_; }
  // Pairs the index yielded, over every Candidates call (counted only when counting is on).
  uint64_t Offered() const { return offered_.load(); }

  // The row of a record, -1 when the table does not hold it.
  int64_t RowOf(const TDImage* image) const;

  // Number of low-frequency patterns of the bound, the first kCoarse of which (frequencies up to
  // 2) give a cheaper first bound. Stored per slot, laid out for 8-wide arithmetic: the first
  // kCoarse coefficients, the length of what they leave, two zeros; the other coefficients, the
  // length of what all of them leave, zeros up to kStride.
  static constexpr int kPatterns = 20;
  static constexpr int kCoarse = 5;
  static constexpr int kStride = 32;

  // The second look's limits. The logarithms of the aspect ratios (width / height, each side as
  // its variant pair turns it) may differ by this much: framed and straightened copies stay
  // within 0.12 (a frame draws the ratio towards 1, the straightening crop away from it), a 60 %
  // window of a scene (0.51) or a picture turned the other way lies beyond it.
  static constexpr float kAspectTolerance = 0.30f;
  // The detail is what each grid holds beyond its mean and its tilt (the two lowest cosine
  // patterns); its correlation must reach this. Measured copies (re-encoded, resized, turned,
  // framed, straightened) keep 0.54 and more; smooth look-alikes of one shape that pass a 90 %
  // threshold stay below 0.40.
  static constexpr float kDetailAgreement = 0.50f;
  // Detail fainter than this (the product of the two parts' lengths in unit vectors, about 2 %
  // of either grid's variance) is mostly the noise of a copy and is not asked to agree.
  static constexpr float kDetailFloor = 0.02f;
  // Two whole pictures that are both mostly canvas (a phone's screenshot, a small picture on a
  // large page: at least this share of cells within kCanvasCell of the value their four corner
  // cells share) correlate through the canvas whatever it holds; they must also correlate to the
  // threshold over the cells off both canvases. A cell sums 16 pixels of three channels: 20 a
  // channel on average.
  static constexpr float kCanvasShare = 0.40f;
  static constexpr int kCanvasCell = 16 * 3 * 20;

 private:
  // One side of a variant pair: a slot, and the quarter turn or mirror applied to its grid
  // (only the cut-out's grid is turned here; the other variants have grids of their own).
  struct Side {
    int slot;
    int op;  // 0 as stored, 1..3 quarter turns clockwise, 4 left-right, 5 top-bottom
  };
  struct Row {
    bool usable = false;  // width and height known
    bool framed = false;  // holds a cut-out that differs from the whole picture
    bool plain = false;   // holds a cut-out that is the whole picture
    float aspect = 0;     // log(width / height)
    // Framed: the range of the cut-out's log(width / height), as far as the whole picture's grid
    // shows its frame.
    float cut_low = 0, cut_high = 0;
    uint8_t check = 0;
    uint16_t present = 0;  // bit per slot
    int32_t root = -1;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  void Build(const std::vector<const TDImage*>& records);
  size_t Slot(size_t i, int slot) const { return i * slots_ + static_cast<size_t>(slot); }
  const uint16_t* Cells(size_t i, int slot) const {
    return &cells_[Slot(i, slot) * static_cast<size_t>(count_)];
  }
  const float* Projection(size_t i, int slot) const {
    return &projections_[Slot(i, slot) * kStride];
  }

  TCompareOptions options_;
  int side_ = 0;   // grid side
  int count_ = 0;  // cells of one grid
  size_t slots_ = 0;
  std::array<int, kVariantSlots> slot_of_code_{};  // -1: not used by the options
  struct Pair {
    Side x, y;
    // An earlier pair of the list that correlates exactly as this one (a cut-out turned one way
    // against the other's is the other's turned back against it), -1 if none: when that pair was
    // tried, this one is not. Indexed by whether record A's, and record B's (bit 1), cut-out is
    // its whole picture (no frame was found): then the cut-out's pairs are the picture's.
    std::array<int8_t, 4> same_as{-1, -1, -1, -1};
    bool turned = false;  // one side is turned a quarter against the other
  };
  // The second look for a variant pair whose correlation d reached the threshold; pa and pb are
  // the two sides' projections, ca and cb their cells, as the pair meets them.
  bool Confirmed(size_t i, size_t j, const Pair& pair, const float* pa, const float* pb,
                 const uint16_t* ca, const uint16_t* cb, float d) const;
  // False when both grids are mostly canvas and what lies off their canvases does not correlate
  // to t.
  bool OnCanvasAlike(const uint16_t* ca, const uint16_t* cb, float t) const;
  void NoteEquivalentPairs(std::vector<Pair>& pairs) const;
  void NoteTurns(std::vector<Pair>& pairs) const;

  std::vector<Pair> pairs_;         // tried in this order
  std::vector<Pair> framed_pairs_;  // the same when both records are framed
  // When both records hold every slot, the pairs left once the equivalent ones are dropped, by
  // list (0 pairs_, 1 framed_pairs_) and by the two records' plain marks.
  std::array<std::array<std::vector<uint8_t>, 4>, 2> distinct_;
  uint16_t all_slots_ = 0;
  std::array<int, kVariantSlots> code_of_slot_{};
  std::vector<Row> rows_;
  std::vector<uint16_t> cells_;
  std::vector<float> sums_;
  std::vector<double> spreads_;
  std::vector<float> projections_;  // kStride floats per slot
  mutable std::unique_ptr<std::atomic<uint8_t>[]> grouped_;
  bool counting_ = false;
  bool bound_ = true;
  bool second_look_ = true;
  mutable std::atomic<uint64_t> correlated_{0};
  mutable std::atomic<uint64_t> skipped_{0};

  // One kind of candidate side: a flat grid of the rows holding the slot, by the leading
  // coefficients of the slot's grid as stored (a pair that turns it asks with A's side turned
  // back). cells holds the start of each cell in ids (one more entry than there are cells).
  // coarse holds, in the same order as ids, the floats of the bound's first test for each row
  // (the leading coefficients and the length they leave), fine those its second test adds: a
  // query reads the rows of a cell in one stretch, never the table at random.
  struct IndexKind {
    Side y;
    bool framed_only;  // only the rows whose cut-out differs from their whole picture
    std::vector<uint32_t> cells;
    std::vector<uint32_t> ids;
    std::vector<float> coarse;
    std::vector<float> fine;
  };
  // A query: A's slot x, under operation op, against candidate kind `kind`.
  struct IndexQuery {
    int x_slot;
    size_t kind;
    int op;
  };
  static constexpr int kIndexDims = 4;
  int CellOf(float v) const;
  // Where a side's floats lie in the grid: its first kIndexDims - 1 coefficients and the length
  // of the rest of its unit vector.
  static void IndexKey(const float* p, float* key);
  std::vector<IndexKind> index_;
  std::vector<IndexQuery> queries_;
  std::vector<IndexQuery> plain_queries_;  // for a record whose cut-out is its whole picture
  bool derived_ = false;
  bool DerivedVariants() const;
  // The operation t such that the pair correlates as its two base grids with the candidate's
  // turned by t; -1 when no operation does.
  int RelativeOp(const Pair& pair) const;
  size_t index_rows_ = 0;
  int grid_side_ = 0;    // cells along each dimension
  float cell_ = 0;       // a cell's width
  float radius_sq_ = 0;  // squared distance beyond which the bound rules a pair out
  double sampled_share_ = 1;
  size_t small_kind_ = kSmallKind;
  mutable std::atomic<uint64_t> offered_{0};
  std::vector<std::pair<const TDImage*, uint32_t>> row_of_;  // sorted by record
};

}  // namespace sorvelin

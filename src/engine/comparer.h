#pragma once
// The visual comparison of one image A against its candidates: the similarity of a pair is the
// correlation of their signatures over the variant pairs the settings enable, with a bound that
// rules out, at a fraction of a correlation's cost, pairs that cannot reach the threshold.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/dvezere.h"
#include "engine/thread_pool.h"

namespace sorvelin {

class TSettings;

// What a comparison reads from the settings, taken once per scan.
struct TCompareOptions {
  // Similarity / 100 computed in double precision and kept as a float.
  float Threshold = 0.95f;
  bool Rotate90 = true;
  bool Rotate180 = true;
  bool Rotate270 = true;
  bool FlipHorizontal = false;
  bool FlipVertical = false;
  bool AutoCrop = true;

  static TCompareOptions FromSimilarity(float similarity_percent);
  static TCompareOptions From(const TSettings& settings);
};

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
  // the two sides' projections as the pair meets them.
  bool Confirmed(size_t i, size_t j, const Pair& pair, const float* pa, const float* pb,
                 float d) const;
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
};

// The matches of one comparing phase, kept until its tasks have ended and then joined through
// AddMatch in task order and, within a task, in candidate order: the groups are those one worker
// taking the tasks one by one would make, whichever task finished first. (Joined as they were
// found, a set of copies could be split over two groups when two tasks met it at once.)
class TMatchLog {
 public:
  void Add(int32_t order, int32_t candidate, float similarity, TDImage* a, TDImage* b,
           bool exclusive);
  // Joins every logged match in order and empties the log. founder_match: see AddMatch.
  void Replay(TDVezere& engine, const TDVezere::TFounderMatch& founder_match = nullptr);
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    int32_t order;
    int32_t candidate;
    float similarity;
    bool exclusive;
    TDImage* a;
    TDImage* b;
  };
  std::mutex lock_;
  std::vector<Entry> entries_;
};

// The founder test of the visual method for AddMatch: the pair decision of options.
TDVezere::TFounderMatch VisualFounderMatch(const TCompareOptions& options);

// One comparison task: image A against the candidates after FIndex in FList (every image of the
// list when FIndex is -1).
class TComparer {
 public:
  // table: a packed table whose first rows are list, in its order, or null to read the records
  // themselves; table_row: A's row in it (A need not be in list: a table can hold more rows
  // after the list's). log: where the matches go, under the task's order (its place in the
  // phase); null to join them at once.
  TComparer(TDImage* image_a, int32_t index, const TImageList* list, bool exclusive,
            TDVezere* engine, const TCompareOptions& options, const TCompareTable* table = nullptr,
            TMatchLog* log = nullptr, int32_t order = 0, int32_t table_row = -1)
      : FIndex(index),
        FList(list),
        FImageA(image_a),
        FExclusive(exclusive),
        engine_(engine),
        options_(options),
        table_(table),
        log_(log),
        order_(order),
        table_row_(table_row >= 0 ? table_row : index) {}

  int32_t FIndex;
  const TImageList* FList;
  TDImage* FImageA;
  TDImage* FImageB = nullptr;
  bool FExclusive;

  TDVezere* engine() const { return engine_; }
  const TCompareOptions& options() const { return options_; }
  const TCompareTable* table() const { return table_; }
  TMatchLog* log() const { return log_; }
  int32_t order() const { return order_; }
  int32_t table_row() const { return table_row_; }

 private:
  TDVezere* engine_;
  TCompareOptions options_;
  const TCompareTable* table_;
  TMatchLog* log_;
  int32_t order_;
  int32_t table_row_;
};

// The worker-pool procedure: hands every matching candidate, in list order, to the match log or,
// without one, to the engine's AddMatch. Every write goes through the task context, so an
// abandoned task changes nothing.
void CompareImageTask(std::unique_ptr<TComparer> comparer, TTaskContext& context);

}  // namespace sorvelin

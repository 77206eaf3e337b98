#pragma once
// The visual comparison of one image A against its candidates: the similarity of a pair is the
// correlation of their signatures over the variant pairs the settings enable, with the gradient
// hash as a cheap pre-filter at high thresholds.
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
  // The gradient-hash pre-filter runs when the threshold is not below 0.9.
  bool Prefilter = true;
  bool Rotate90 = true;
  bool Rotate180 = true;
  bool Rotate270 = true;
  bool FlipHorizontal = false;
  bool FlipVertical = false;
  bool AutoCrop = true;

  static TCompareOptions FromSimilarity(float similarity_percent);
  static TCompareOptions From(const TSettings& settings);
};

// Tries the enabled variant pairs of a and b in order and stops at the first whose correlation
// reaches the threshold; returns whether one did, with its correlation in similarity.
bool MatchVariants(const TDImage& a, const TDImage& b, const TCompareOptions& options,
                   float& similarity);

// A read-only copy of what the comparing phase reads of every record of one list, in list order:
// the hashes, cells and sums of the variants the options use, and the skip marks. The records lie
// far apart in memory; packed, a candidate costs a few cache lines instead of several records'
// worth. Built once per comparing phase, after loading has ended; the decisions are exactly those
// of MatchVariants.
class TCompareTable {
 public:
  TCompareTable(const TImageList& list, const TCompareOptions& options);

  // MatchVariants for the records at positions i and j of the list.
  bool Match(size_t i, size_t j, float& similarity) const;

  bool Usable(size_t i) const { return rows_[i].usable; }
  // The self-scan skip: both below folder entries with self-scan disabled, and the same entry.
  bool SameSelfScanRoot(size_t i, size_t j) const {
    return rows_[i].check == 1 && rows_[j].check == 1 && rows_[i].root == rows_[j].root;
  }
  // The group hint: set once the record has joined a group in this phase (or before it).
  bool Grouped(size_t i) const { return grouped_[i].load(std::memory_order_relaxed) != 0; }
  void MarkGrouped(size_t i) const { grouped_[i].store(1, std::memory_order_relaxed); }

 private:
  struct Row {
    bool usable = false;  // width and height known
    uint8_t check = 0;
    uint16_t present = 0;  // bit per slot
    int32_t root = -1;
  };
  size_t Slot(size_t i, int slot) const { return i * slots_ + static_cast<size_t>(slot); }

  TCompareOptions options_;
  int count_ = 0;  // cells of one grid
  size_t slots_ = 0;
  std::array<int, kVariantSlots> slot_of_code_{};  // -1: not used by the options
  std::vector<std::pair<int, int>> pairs_;         // variant pairs in the order they are tried
  std::vector<Row> rows_;
  std::vector<TGradientHash> hashes_;
  std::vector<uint16_t> cells_;
  std::vector<float> sums_;
  std::vector<double> spreads_;
  mutable std::unique_ptr<std::atomic<uint8_t>[]> grouped_;
};

// The matches of one comparing phase, kept until its tasks have ended and then joined through
// AddMatch in task order and, within a task, in candidate order: the groups are those one worker
// taking the tasks one by one would make, whichever task finished first. (Joined as they were
// found, a set of copies could be split over two groups when two tasks met it at once.)
class TMatchLog {
 public:
  void Add(int32_t order, int32_t candidate, float similarity, TDImage* a, TDImage* b,
           bool exclusive);
  // Joins every logged match in order and empties the log.
  void Replay(TDVezere& engine);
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

// One comparison task: image A against the candidates after FIndex in FList (every image of the
// list when FIndex is -1).
class TComparer {
 public:
  // table: the packed table of list, or null to read the records themselves. log: where the
  // matches go, under the task's order (its place in the phase); null to join them at once.
  TComparer(TDImage* image_a, int32_t index, const TImageList* list, bool exclusive,
            TDVezere* engine, const TCompareOptions& options, const TCompareTable* table = nullptr,
            TMatchLog* log = nullptr, int32_t order = 0)
      : FIndex(index),
        FList(list),
        FImageA(image_a),
        FExclusive(exclusive),
        engine_(engine),
        options_(options),
        table_(table),
        log_(log),
        order_(order) {}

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

 private:
  TDVezere* engine_;
  TCompareOptions options_;
  const TCompareTable* table_;
  TMatchLog* log_;
  int32_t order_;
};

// The worker-pool procedure: hands every matching candidate, in list order, to the match log or,
// without one, to the engine's AddMatch. Every write goes through the task context, so an
// abandoned task changes nothing.
void CompareImageTask(std::unique_ptr<TComparer> comparer, TTaskContext& context);

}  // namespace sorvelin

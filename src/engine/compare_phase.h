#pragma once
// The comparing phase: the window that joins the rows in order, the founder test, and the
// tasks that compare a record A against its candidates.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/compare_table.h"
#include "engine/dvezere.h"
#include "engine/thread_pool.h"

namespace sorvelin {

// The rows of one comparing phase (a row: record A against its candidates, one task) are worked
// out ahead by the workers and joined through AddMatch strictly in row order and, within a row,
// in candidate order: the groups are those one worker taking the rows one by one would make,
// whichever row finished first. Only a bounded window of rows is held at once, so memory does not
// grow with the number of matching pairs (a folder of thousands of copies of one picture).
//
// Joining happens in the thread that finished the row which is next in order, one thread at a
// time and outside the window's lock. The table's grouped marks are set as rows are joined, so
// they tell exactly what the joined rows grouped: a row worked out ahead may skip a pair whose
// two records are marked (AddMatch would change nothing, since groups only grow), never one that
// a row still to be joined could group.
class TMatchWindow {
 public:
  struct Match {
    int32_t a_row;      // table row of A
    int32_t candidate;  // table row of B
    float similarity;
    TDImage* a;
    TDImage* b;
  };
  // table: the phase's table (its grouped marks are kept, its rows answer the founder test);
  // capacity: rows held at most.
  TMatchWindow(TDVezere& engine, const TCompareTable& table, const TCompareOptions& options,
               size_t capacity);
  TMatchWindow(const TMatchWindow&) = delete;
  TMatchWindow& operator=(const TMatchWindow&) = delete;

  // The submitting thread, before the task of row number `order` (0, 1, 2... in submission
  // order): waits until that row has a place in the window. False when the scan was asked to
  // stop meanwhile.
  bool Reserve(int32_t order);
  // A task: row `order` (one record A, or a block of them taken in order) found these matches,
  // in order, to be joined exclusive or not. Joins every finished row that is next in order.
  void Finish(int32_t order, bool exclusive, std::vector<Match> matches);
  // After the pool has ended: rows that never finished (an abandoned task) are passed over, and
  // the ones after them joined. Returns how many rows were passed over.
  size_t Close();

  size_t Capacity() const { return slots_.size(); }
  // The most rows held at once so far, and the most matches held at once (for tests).
  size_t PeakRows() const { return peak_rows_; }
  size_t PeakMatches() const { return peak_matches_; }

 private:
  struct Slot {
    int32_t order = -1;  // the row held, -1 none
    bool done = false;
    bool exclusive = true;
    std::vector<Match> matches;
  };
  void JoinReady(std::unique_lock<std::mutex>& lock);
  void Join(const Slot& row);

  TDVezere& engine_;
  const TCompareTable& table_;
  TDVezere::TFounderMatch founder_;
  std::mutex lock_;
  std::condition_variable advanced_;
  std::vector<Slot> slots_;
  int32_t next_ = 0;  // the next row to join
  bool joining_ = false;
  size_t held_matches_ = 0;
  size_t peak_rows_ = 0;
  size_t peak_matches_ = 0;
};

// The founder test of the visual method for AddMatch: the pair decision of options.
TDVezere::TFounderMatch VisualFounderMatch(const TCompareOptions& options);
// The same answered from a table that holds both records (as the records themselves would),
// without building their projections again; records not in it are decided by MatchVariants.
TDVezere::TFounderMatch VisualFounderMatch(const TCompareTable& table,
                                           const TCompareOptions& options);

// Rows a comparing phase holds per worker of its pool: enough that a worker rarely waits for a
// slow row to be joined, few enough that the rows' matches stay small.
inline constexpr size_t kWindowRowsPerWorker = 4;

// One comparison task: image A against the candidates after FIndex in FList (every image of the
// list when FIndex is -1).
class TComparer {
 public:
  // table: a packed table whose first rows are list, in its order, or null to read the records
  // themselves; table_row: A's row in it (A need not be in list: a table can hold more rows
  // after the list's). window: where the matches go, as row number order of the phase; null to
  // join them at once.
  TComparer(TDImage* image_a, int32_t index, const TImageList* list, bool exclusive,
            TDVezere* engine, const TCompareOptions& options, const TCompareTable* table = nullptr,
            TMatchWindow* window = nullptr, int32_t order = 0, int32_t table_row = -1)
      : FIndex(index),
        FList(list),
        FImageA(image_a),
        FExclusive(exclusive),
        engine_(engine),
        options_(options),
        table_(table),
        window_(window),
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
  TMatchWindow* window() const { return window_; }
  int32_t order() const { return order_; }
  int32_t table_row() const { return table_row_; }

 private:
  TDVezere* engine_;
  TCompareOptions options_;
  const TCompareTable* table_;
  TMatchWindow* window_;
  int32_t order_;
  int32_t table_row_;
};

// The worker-pool procedure: hands every matching candidate, in list order, to the window or,
// without one, to the engine's AddMatch. With a table that holds a candidate index, only the
// candidates the index yields are examined (the others cannot match). Every write goes through the
// task context, so an abandoned task changes nothing.
void CompareImageTask(std::unique_ptr<TComparer> comparer, TTaskContext& context);
// Several comparers in one task, one after the other: with an index a record's candidates are
// few, and one task per record would spend more on handing tasks and rows over than on them. The
// comparers share one row of the window (the first one's order) and are given in row order.
void CompareImageBlockTask(std::vector<std::unique_ptr<TComparer>> block, TTaskContext& context);
// Records a comparing phase puts in one task: a block with the index, one without.
inline size_t CompareBlockSize(const TCompareTable& table) {
  return table.Indexed() ? 8 : 1;
}

// Hands a comparing phase's comparers to the pool in blocks, each block one row of the window,
// in the order they are added.
class TCompareSubmitter {
 public:
  TCompareSubmitter(TThreadPool& pool, TMatchWindow& window, size_t block)
      : pool_(pool), window_(window), block_size_(std::max<size_t>(block, 1)) {}
  // The window row the next comparer belongs to: give it to the comparer as its order.
  int32_t Order() const { return order_; }
  // False when the scan was asked to stop (the comparer is dropped). Flush after the last one,
  // before the pool ends.
  bool Add(std::unique_ptr<TComparer> comparer) {
    block_.push_back(std::move(comparer));
    return block_.size() < block_size_ || Flush();
  }
  bool Flush() {
    if (block_.empty()) return true;
    std::vector<std::unique_ptr<TComparer>> block;
    block.swap(block_);
    if (!window_.Reserve(order_)) return false;
    ++order_;
    pool_.Submit([b = std::move(block)](TTaskContext& context) mutable {
      CompareImageBlockTask(std::move(b), context);
    });
    return true;
  }

 private:
  TThreadPool& pool_;
  TMatchWindow& window_;
  size_t block_size_;
  int32_t order_ = 0;
  std::vector<std::unique_ptr<TComparer>> block_;
};

}  // namespace sorvelin

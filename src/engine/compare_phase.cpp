#include "engine/compare_phase.h"

#include <algorithm>
#include <chrono>

#include "engine/scan_flags.h"

namespace sorvelin {

TCompareOptions TCompareOptions::FromSimilarity(float similarity_percent) {
  TCompareOptions o;
  o.Threshold = static_cast<float>(static_cast<double>(similarity_percent) / 100.0);
  return o;
}

TDVezere::TFounderMatch VisualFounderMatch(const TCompareOptions& options) {
  return [options](const TDImage& founder, const TDImage& x, float& s) {
    return MatchVariants(founder, x, options, s);
  };
}

TDVezere::TFounderMatch VisualFounderMatch(const TCompareTable& table,
                                           const TCompareOptions& options) {
  return [&table, options](const TDImage& founder, const TDImage& x, float& s) {
    const int64_t f = table.RowOf(&founder), r = table.RowOf(&x);
    if (f < 0 || r < 0) return MatchVariants(founder, x, options, s);
    return table.Match(static_cast<size_t>(f), static_cast<size_t>(r), s);
  };
}

// --- The ordered window ---------------------------------------------------------------------

TMatchWindow::TMatchWindow(TDVezere& engine, const TCompareTable& table,
                           const TCompareOptions& options, size_t capacity)
    : engine_(engine),
      table_(table),
      founder_(VisualFounderMatch(table, options)),
      slots_(std::max<size_t>(capacity, 1)) {}

bool TMatchWindow::Reserve(int32_t order) {
  std::unique_lock<std::mutex> lock(lock_);
  const auto capacity = static_cast<int32_t>(slots_.size());
  auto stuck_since = std::chrono::steady_clock::now();
  int32_t seen = next_;
  while (order - next_ >= capacity) {
    if (AbortRequested.load(std::memory_order_relaxed)) return false;
    advanced_.wait_for(lock, std::chrono::milliseconds(50));
    if (next_ != seen) {
      seen = next_;
      stuck_since = std::chrono::steady_clock::now();
    } else if (!joining_ && std::chrono::steady_clock::now() - stuck_since > 3 * kHungTaskLimit) {
      // The row's task was abandoned by the pool and will never finish: pass it over rather
      // than stop the phase.
      Slot& slot = slots_[static_cast<size_t>(next_) % slots_.size()];
      if (slot.order != next_ || !slot.done) {
        slot.order = next_;
        slot.done = true;
        slot.matches.clear();
      }
      JoinReady(lock);
    }
  }
  Slot& slot = slots_[static_cast<size_t>(order) % slots_.size()];
  slot.order = order;
  slot.done = false;
  slot.matches.clear();
  peak_rows_ = std::max(peak_rows_, static_cast<size_t>(order - next_ + 1));
  return true;
}

void TMatchWindow::Finish(int32_t order, bool exclusive, std::vector<Match> matches) {
  std::unique_lock<std::mutex> lock(lock_);
  Slot& slot = slots_[static_cast<size_t>(order) % slots_.size()];
  if (slot.order != order || slot.done) return;  // passed over meanwhile
  slot.done = true;
  slot.exclusive = exclusive;
  held_matches_ += matches.size();
  peak_matches_ = std::max(peak_matches_, held_matches_);
  slot.matches = std::move(matches);
  JoinReady(lock);
}

void TMatchWindow::JoinReady(std::unique_lock<std::mutex>& lock) {
  if (joining_) return;  // the thread joining now takes this row too
  joining_ = true;
  for (;;) {
    Slot& slot = slots_[static_cast<size_t>(next_) % slots_.size()];
    if (slot.order != next_ || !slot.done) break;
    Slot row;
    row.order = slot.order;
    row.exclusive = slot.exclusive;
    row.matches.swap(slot.matches);
    lock.unlock();
    Join(row);
    lock.lock();
    held_matches_ -= row.matches.size();
    slot.order = -1;
    ++next_;
    advanced_.notify_all();
  }
  joining_ = false;
}

void TMatchWindow::Join(const Slot& row) {
  for (const Match& m : row.matches) {
    const auto ia = static_cast<size_t>(m.a_row), ib = static_cast<size_t>(m.candidate);
    if (table_.Grouped(ia) && table_.Grouped(ib)) continue;  // AddMatch would change nothing
    engine_.AddMatch(m.similarity, m.a, m.b, row.exclusive, founder_);
    if (m.a->FGroup) table_.MarkGrouped(ia);
    if (m.b->FGroup) table_.MarkGrouped(ib);
  }
}

size_t TMatchWindow::Close() {
  std::unique_lock<std::mutex> lock(lock_);
  size_t passed = 0;
  JoinReady(lock);
  // Rows are reserved in order, so the rows still held follow the next one: a held row that is
  // not finished belongs to a task that never ran to its end.
  for (;;) {
    Slot& slot = slots_[static_cast<size_t>(next_) % slots_.size()];
    if (slot.order != next_) break;
    slot.done = true;
    slot.matches.clear();
    ++passed;
    JoinReady(lock);
  }
  return passed;
}

namespace {

// Record A of the comparer against its candidates. With a row, the matches are appended to it;
// without, they are joined at once. False when the task has been abandoned (stop).
bool CompareRow(TComparer& c, TTaskContext& context, std::vector<TMatchWindow::Match>* row) {
  TDImage* a = c.FImageA;
  const TImageList& list = *c.FList;
  // A table is read through A's row in it; without one, the records are read.
  const TCompareTable* table = c.table_row() >= 0 ? c.table() : nullptr;
  const size_t first = static_cast<size_t>(c.FIndex + 1);
  const size_t ia = static_cast<size_t>(c.table_row());
  // With an index, only its candidates; otherwise every position from the first.
  thread_local std::vector<uint32_t> candidates;
  const bool indexed = table && table->Indexed();
  if (indexed) table->Candidates(ia, first, candidates);
  const size_t count = indexed ? candidates.size() : list.size() - std::min(first, list.size());
  for (size_t k = 0; k < count; ++k) {
    const size_t i = indexed ? candidates[k] : first + k;
    // Telling the watchdog every few candidates is enough and keeps the loop cheap.
    if (k % 64 == 0 && !context.Proceed()) return false;
    float d = 0;
    bool matched;
    if (table) {
      // The grouped marks: set only by joins already made (at once, or by the window in row
      // order), and groups only grow, so two marked records stay a pair that changes nothing.
      if (table->Grouped(ia) && table->Grouped(i)) continue;
      if (!table->Usable(i)) continue;
      if (list[i].get() == a || table->SameFile(ia, i)) continue;
      if (table->SameSelfScanRoot(ia, i)) continue;
      matched = table->Match(ia, i, d);
    } else {
      TDImage* b = list[i].get();
      if (!row && a->FGroup && b->FGroup) continue;
      if (b->FWidth == 0 || b->FHeight == 0) continue;
      if (b == a || SameFile(*a, *b)) continue;
      if (a->FCheckState == 1 && b->FCheckState == 1 && a->FRootIndex == b->FRootIndex) continue;
      matched = MatchVariants(*a, *b, c.options(), d);
    }
    if (!matched) continue;
    TDImage* b = list[i].get();
    c.FImageB = b;
    if (row) {
      row->push_back({c.table_row(), static_cast<int32_t>(i), d, a, b});
      continue;
    }
    context.Commit([&] {
      c.engine()->AddMatch(
          d, a, b, c.FExclusive,
          table ? VisualFounderMatch(*table, c.options()) : VisualFounderMatch(c.options()));
      if (table) {
        if (a->FGroup) table->MarkGrouped(ia);
        if (b->FGroup) table->MarkGrouped(i);
      }
    });
  }
  if (c.engine()->FSampleSearch)
    context.Commit([&] { c.engine()->FProcessed.fetch_add(1, std::memory_order_relaxed); });
  return true;
}

}  // namespace

void CompareImageTask(std::unique_ptr<TComparer> comparer, TTaskContext& context) {
  std::vector<std::unique_ptr<TComparer>> block;
  block.push_back(std::move(comparer));
  CompareImageBlockTask(std::move(block), context);
}

void CompareImageBlockTask(std::vector<std::unique_ptr<TComparer>> block, TTaskContext& context) {
  if (block.empty()) return;
  TMatchWindow* window = block.front()->window();
  std::vector<TMatchWindow::Match> row;
  // The window's row is finished on every path the task controls, so later rows can join.
  if (!AbortRequested.load(std::memory_order_relaxed))
    for (const auto& comparer : block)
      if (!CompareRow(*comparer, context, window ? &row : nullptr)) return;
  if (window) {
    const TComparer& c = *block.front();
    context.Commit([&] { window->Finish(c.order(), c.FExclusive, std::move(row)); });
  }
}

}  // namespace sorvelin

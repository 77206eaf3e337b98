#include "engine/comparer.h"

#include <algorithm>

#include "config/settings.h"
#include "engine/gradient_hash.h"
#include "engine/scan_flags.h"

namespace sorvelin {

TCompareOptions TCompareOptions::FromSimilarity(float similarity_percent) {
  TCompareOptions o;
  o.Threshold = static_cast<float>(static_cast<double>(similarity_percent) / 100.0);
  // 90.0 % is 0.89999998 in single precision, so the pre-filter is off at exactly 90.0.
  o.Prefilter = static_cast<double>(o.Threshold) >= 0.9;
  return o;
}

TCompareOptions TCompareOptions::From(const TSettings& settings) {
  TCompareOptions o = FromSimilarity(settings.Similarity);
  o.Rotate90 = settings.Rotate90;
  o.Rotate180 = settings.Rotate180;
  o.Rotate270 = settings.Rotate270;
  o.FlipHorizontal = settings.FlipHorizontal;
  o.FlipVertical = settings.FlipVertical;
  o.AutoCrop = settings.AutoCrop;
  return o;
}

namespace {

// The variant pairs the options enable, in the order they are tried. Rotations are tried both
// ways (a quarter turn either way is found with one setting); a mirror is its own inverse, so
// one direction is enough.
std::vector<std::pair<int, int>> VariantPairs(const TCompareOptions& o) {
  std::vector<std::pair<int, int>> pairs{{svNormal, svNormal}};
  auto both = [&](int code) {
    pairs.emplace_back(svNormal, code);
    pairs.emplace_back(code, svNormal);
  };
  if (o.Rotate90) both(sv90);
  if (o.Rotate180) both(sv180);
  if (o.Rotate270) both(sv270);
  if (o.FlipHorizontal) pairs.emplace_back(svNormal, svFlipH);
  if (o.FlipVertical) pairs.emplace_back(svNormal, svFlipV);
  if (o.AutoCrop) both(svAutoCrop);
  return pairs;
}

}  // namespace

bool MatchVariants(const TDImage& a, const TDImage& b, const TCompareOptions& o,
                   float& similarity) {
  float d = 0;
  bool matched = false;
  for (const auto& [x, y] : VariantPairs(o)) {
    const TSignature* sa = a.Signature(x);
    const TSignature* sb = b.Signature(y);
    if (!sa || !sb) continue;
    if (o.Prefilter && !(GradientSimilarity(a, b, x, y) > 0.7f)) continue;
    d = sa->Correlation(*sb);
    if (static_cast<double>(d) >= static_cast<double>(o.Threshold)) {
      matched = true;
      break;
    }
  }
  similarity = d;
  return matched;
}

TCompareTable::TCompareTable(const TImageList& list, const TCompareOptions& options)
    : options_(options), pairs_(VariantPairs(options)) {
  slot_of_code_.fill(-1);
  for (const auto& [x, y] : pairs_) {
    for (int code : {x, y})
      if (slot_of_code_[static_cast<size_t>(code)] < 0)
        slot_of_code_[static_cast<size_t>(code)] = static_cast<int>(slots_++);
  }
  const size_t n = list.size();
  for (const auto& image : list)
    if (image->FSignature) count_ = std::max(count_, image->FSignature->FCount);
  rows_.resize(n);
  hashes_.resize(n * slots_);
  cells_.resize(n * slots_ * static_cast<size_t>(count_));
  sums_.resize(n * slots_);
  spreads_.resize(n * slots_);
  grouped_ = std::make_unique<std::atomic<uint8_t>[]>(n);
  for (size_t i = 0; i < n; ++i) {
    const TDImage& image = *list[i];
    Row& row = rows_[i];
    row.usable = image.FWidth != 0 && image.FHeight != 0;
    row.check = image.FCheckState;
    row.root = image.FRootIndex;
    grouped_[i].store(image.FGroup ? 1 : 0, std::memory_order_relaxed);
    for (int code = 0; code < kVariantSlots; ++code) {
      const int slot = slot_of_code_[static_cast<size_t>(code)];
      if (slot < 0) continue;
      hashes_[Slot(i, slot)] = image.FGradientHash[static_cast<size_t>(code)];
      const TSignature* sig = image.Signature(code);
      if (!sig || sig->FCount != count_) continue;  // a grid of another size never matches
      row.present = static_cast<uint16_t>(row.present | (1u << slot));
      std::copy(sig->FCells.begin(), sig->FCells.end(),
                cells_.begin() + static_cast<std::ptrdiff_t>(Slot(i, slot) * count_));
      sums_[Slot(i, slot)] = sig->FSum;
      spreads_[Slot(i, slot)] = sig->FSumSq - sig->FSqTerm;
    }
  }
}

bool TCompareTable::Match(size_t i, size_t j, float& similarity) const {
  float d = 0;
  bool matched = false;
  const uint16_t present_i = rows_[i].present, present_j = rows_[j].present;
  for (const auto& [x, y] : pairs_) {
    const int sx = slot_of_code_[static_cast<size_t>(x)];
    const int sy = slot_of_code_[static_cast<size_t>(y)];
    if (!(present_i >> sx & 1u) || !(present_j >> sy & 1u)) continue;
    const size_t a = Slot(i, sx), b = Slot(j, sy);
    if (options_.Prefilter && !(GradientSimilarity(hashes_[a], hashes_[b]) > 0.7f)) continue;
    d = CorrelateCells(&cells_[a * static_cast<size_t>(count_)], sums_[a], spreads_[a],
                       &cells_[b * static_cast<size_t>(count_)], sums_[b], spreads_[b], count_);
    if (static_cast<double>(d) >= static_cast<double>(options_.Threshold)) {
      matched = true;
      break;
    }
  }
  similarity = d;
  return matched;
}

void TMatchLog::Add(int32_t order, int32_t candidate, float similarity, TDImage* a, TDImage* b,
                    bool exclusive) {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back({order, candidate, similarity, exclusive, a, b});
}

void TMatchLog::Replay(TDVezere& engine) {
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> guard(lock_);
    entries.swap(entries_);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return x.order != y.order ? x.order < y.order : x.candidate < y.candidate;
  });
  for (const Entry& e : entries) engine.AddMatch(e.similarity, e.a, e.b, e.exclusive);
}

void CompareImageTask(std::unique_ptr<TComparer> comparer, TTaskContext& context) {
  if (AbortRequested.load(std::memory_order_relaxed)) return;
  TComparer& c = *comparer;
  TDImage* a = c.FImageA;
  const TImageList& list = *c.FList;
  const TCompareTable* table = c.table();
  TMatchLog* log = c.log();
  // Joined at once, a pair of two grouped records can be skipped: AddMatch would change nothing.
  // With a log the groups form after the phase, and whether a candidate is grouped by then
  // cannot be told here (a later task may have grouped it), so every pair is compared.
  const bool prune = log == nullptr;
  const size_t first = static_cast<size_t>(c.FIndex + 1);
  for (size_t i = first; i < list.size(); ++i) {
    // Telling the watchdog every few candidates is enough and keeps the loop cheap.
    if ((i - first) % 64 == 0 && !context.Proceed()) return;
    float d = 0;
    bool matched;
    if (table) {
      const size_t ia = static_cast<size_t>(c.FIndex);
      if (prune) {
        // The group test is a hint only; AddMatch settles it under the engine's lock. Position
        // -1 (every record a candidate) has no row for A, so A's own record answers for it.
        const bool a_grouped = c.FIndex >= 0 ? table->Grouped(ia) : a->FGroup != nullptr;
        if (a_grouped && table->Grouped(i)) continue;
      }
      if (!table->Usable(i)) continue;
      if (list[i].get() == a) continue;
      if (c.FIndex >= 0 && table->SameSelfScanRoot(ia, i)) continue;
      if (c.FIndex >= 0) {
        matched = table->Match(ia, i, d);
      } else {
        matched = MatchVariants(*a, *list[i], c.options(), d);
      }
    } else {
      TDImage* b = list[i].get();
      if (prune && a->FGroup && b->FGroup) continue;
      if (b->FWidth == 0 || b->FHeight == 0) continue;
      if (b == a) continue;
      if (a->FCheckState == 1 && b->FCheckState == 1 && a->FRootIndex == b->FRootIndex) continue;
      matched = MatchVariants(*a, *b, c.options(), d);
    }
    if (!matched) continue;
    TDImage* b = list[i].get();
    c.FImageB = b;
    context.Commit([&] {
      if (log) {
        log->Add(c.order(), static_cast<int32_t>(i), d, a, b, c.FExclusive);
        return;
      }
      c.engine()->AddMatch(d, a, b, c.FExclusive);
      if (table) {
        if (c.FIndex >= 0) table->MarkGrouped(static_cast<size_t>(c.FIndex));
        if (c.FExclusive) table->MarkGrouped(i);
      }
    });
  }
  if (c.engine()->FSampleSearch)
    context.Commit([&] { c.engine()->FProcessed.fetch_add(1, std::memory_order_relaxed); });
}

}  // namespace sorvelin

// The candidate index of the packed table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/compare_table.h"
#include "engine/compare_table_internal.h"

namespace sorvelin {

using namespace compare_internal;

namespace {

// At most this many cells along each of the index's dimensions.
constexpr int kMaxGridSide = 24;
// Above this share of pairs kept on the sample, walking the index would cost about as much as
// it saves: every pair it keeps is still decided, and a query's first test reads the floats of
// a large part of the rows. Smooth synthetic pictures keep 9 % at 85 % and ran three times as
// fast with the index (10,000 records: 3.7 to 4.0 s against 12.1 to 12.7 s of CPU); copies of
// one picture keep every pair and are left to the plain walk.
constexpr double kIndexMaxShare = 0.25;
// Query rows sampled to decide whether the index pays.
constexpr size_t kIndexSample = 48;

// How much the bound of a pair taken through the base grids may differ from Match's by rounding.
constexpr float kDerivedSlack = 5e-5f;

// The floats of a side the index's first test reads (kIndexCoarse coefficients and the length
// they leave), and the ones its second test adds (the other coefficients and the length all of
// them leave).
constexpr int kCoarseLanes = 12;
constexpr int kFineLanes = 12;
constexpr int kIndexCoarse = kCoarseLanes - 1;
static_assert(kPatterns - kIndexCoarse + 1 <= kFineLanes);

// A side's floats as the index keeps them. Its first test reads eleven coefficients where
// Match's reads five: it rules out far more rows before their second floats are read, which on
// a large collection are not in the cache (real photos, 20,000 records: 10 % to 30 % less CPU
// than five; fifteen ran no faster).
void IndexFloats(const float* p, float* out) {
  double rest = double{p[kRest]} * p[kRest];
  for (int k = kIndexCoarse; k < kPatterns; ++k) rest += double{p[Lane(k)]} * p[Lane(k)];
  for (int k = 0; k < kIndexCoarse; ++k) out[k] = p[Lane(k)];
  out[kIndexCoarse] = static_cast<float>(std::sqrt(rest));
  float* fine = out + kCoarseLanes;
  std::fill(fine, fine + kFineLanes, 0.0f);
  for (int k = kIndexCoarse; k < kPatterns; ++k) fine[k - kIndexCoarse] = p[Lane(k)];
  fine[kPatterns - kIndexCoarse] = p[kRest];
}

// Per thread: which rows a query has already kept (the generation of the query that kept them).
struct QueryMarks {
  std::vector<uint32_t> kept;
  uint32_t generation = 0;
  uint32_t Next(size_t rows) {
    if (kept.size() < rows) kept.resize(rows, 0);
    if (++generation == 0) {
      std::fill(kept.begin(), kept.end(), 0);
      generation = 1;
    }
    return generation;
  }
};

}  // namespace

bool TCompareTable::BuildIndex(size_t rows) {
  index_.clear();
  queries_.clear();
  sampled_share_ = 1;
  rows = std::min(rows, rows_.size());
  index_rows_ = rows;
  if (rows == 0 || slots_ == 0) return false;
  // Every distinct kind of candidate side, and every distinct (A's slot, kind, turn) the pairs
  // use. A pair that turns the candidate's side is asked with A's side turned back instead (the
  // two correlate alike: a turn or mirror only moves cells), so a kind holds each row once, as
  // stored, and the index is a few kinds of rows instead of one per turn.
  auto kind_of = [&](const Side& y, bool framed_only) {
    for (size_t k = 0; k < index_.size(); ++k)
      if (index_[k].y.slot == y.slot && index_[k].framed_only == framed_only) return k;
    index_.push_back({{y.slot, kOpNone}, framed_only, {}, {}, {}, {}});
    return index_.size() - 1;
  };
  auto query = [&](int x_slot, size_t k, int y_op) {
    const int op = InverseOp(y_op);
    if (std::none_of(queries_.begin(), queries_.end(), [&](const IndexQuery& q) {
          return q.x_slot == x_slot && q.kind == k && q.op == op;
        }))
      queries_.push_back({x_slot, k, op});
  };
  const int normal = slot_of_code_[svNormal], cut_out = slot_of_code_[svAutoCrop];
  // Where every record's turned and mirrored grids are its whole picture's grid turned and
  // mirrored (as the loader builds them), a variant pair correlates as the two base grids (whole
  // picture or cut-out) with one of them turned by what the pair turns the one against the
  // other: far fewer kinds to walk. Records whose cut-out is the whole picture are found under
  // the whole picture.
  derived_ = normal >= 0 && DerivedVariants();
  if (derived_) {
    for (const auto* list : {&pairs_, &framed_pairs_})
      for (const Pair& pair : *list) {
        const int x_base = pair.x.slot == cut_out ? cut_out : normal;
        const int y_base = pair.y.slot == cut_out ? cut_out : normal;
        const int t = RelativeOp(pair);
        if (t < 0) {
          derived_ = false;
          break;
        }
        query(x_base, kind_of({normal, t}, false), t);
        if (y_base == cut_out) query(x_base, kind_of({cut_out, t}, true), t);
      }
  }
  if (!derived_) {
    index_.clear();
    queries_.clear();
    for (const auto* list : {&pairs_, &framed_pairs_})
      for (const Pair& pair : *list) query(pair.x.slot, kind_of(pair.y, false), pair.y.op);
  }
  // A record whose cut-out is its whole picture asks with the whole picture's floats (the same).
  plain_queries_.clear();
  for (const IndexQuery& q : queries_) {
    const int x = derived_ && q.x_slot == cut_out ? normal : q.x_slot;
    if (std::none_of(plain_queries_.begin(), plain_queries_.end(), [&](const IndexQuery& e) {
          return e.x_slot == x && e.kind == q.kind && e.op == q.op;
        }))
      plain_queries_.push_back({x, q.kind, q.op});
  }
  // Match rules a variant pair out when its bound falls below the cut. With unit vectors u and
  // v split into coefficients p, q and rests of lengths a, b, the bound p.q + a b is 1 - |w|^2 / 2
  // for w = (p - q, a - b); so the bound reaches the cut only within this distance, and so
  // do the leading coefficients. The float rounding of the stored values stays far below the
  // extra 1e-4.
  const float cut = options_.Threshold - kBoundSlack;
  radius_sq_ = 2.0f * (1.0f - cut) + 1e-4f;
  const float radius = std::sqrt(radius_sq_);
  // Cells as wide as the radius: a query reaches at most three along each dimension. Narrower
  // cells hug the ball more closely but are many and small, and walking them cost more than the
  // first test of the rows they leave out (real photos, 20,000 records: half the radius ran 1.3 to
  // 1.8 times slower, one and a half radii about as fast as one).
  cell_ = std::max(radius, 2.0f / kMaxGridSide);
  grid_side_ = std::min(kMaxGridSide, static_cast<int>(2.0f / cell_) + 1);
  size_t cells = 1;
  for (int d = 0; d < kIndexDims; ++d) cells *= static_cast<size_t>(grid_side_);
  std::vector<uint32_t> cell_of(rows);
  alignas(16) float operated[kStride];
  for (IndexKind& kind : index_) {
    kind.cells.assign(cells + 1, 0);
    for (size_t j = 0; j < rows; ++j) {
      cell_of[j] = UINT32_MAX;
      if (!rows_[j].usable || !(rows_[j].present >> kind.y.slot & 1u)) continue;
      if (kind.framed_only && !rows_[j].framed) continue;
      const float* p = Projection(j, kind.y.slot);
      if (kind.y.op != kOpNone) {
        ApplyOp(kind.y.op, p, operated);
        p = operated;
      }
      float key[kIndexDims];
      IndexKey(p, key);
      uint32_t c = 0;
      for (int d = 0; d < kIndexDims; ++d)
        c = c * static_cast<uint32_t>(grid_side_) + static_cast<uint32_t>(CellOf(key[d]));
      cell_of[j] = c;
      ++kind.cells[c + 1];
    }
    for (size_t c = 0; c < cells; ++c) kind.cells[c + 1] += kind.cells[c];
    kind.ids.resize(kind.cells[cells]);
    kind.coarse.resize(kind.ids.size() * kCoarseLanes);
    kind.fine.resize(kind.ids.size() * kFineLanes);
    std::vector<uint32_t> fill(kind.cells.begin(), kind.cells.end() - 1);
    for (size_t j = 0; j < rows; ++j) {  // in row order, so each cell lists its rows ascending
      if (cell_of[j] == UINT32_MAX) continue;
      const uint32_t at = fill[cell_of[j]]++;
      kind.ids[at] = static_cast<uint32_t>(j);
      const float* p = Projection(j, kind.y.slot);
      if (kind.y.op != kOpNone) {
        ApplyOp(kind.y.op, p, operated);
        p = operated;
      }
      float floats[kCoarseLanes + kFineLanes];
      IndexFloats(p, floats);
      std::copy(floats, floats + kCoarseLanes,
                kind.coarse.begin() + static_cast<std::ptrdiff_t>(at) * kCoarseLanes);
      std::copy(floats + kCoarseLanes, floats + kCoarseLanes + kFineLanes,
                kind.fine.begin() + static_cast<std::ptrdiff_t>(at) * kFineLanes);
    }
  }
  // The sample: rows spread over the whole table, each against every indexed row.
  const size_t sample = std::min(kIndexSample, rows_.size());
  if (sample == 0) return true;
  std::vector<uint32_t> out;
  double kept = 0;
  for (size_t s = 0; s < sample; ++s) {
    const size_t i = s * rows_.size() / sample;
    Candidates(i, 0, out);
    kept += static_cast<double>(out.size());
  }
  offered_ = 0;
  sampled_share_ = kept / (static_cast<double>(sample) * static_cast<double>(rows));
  if (sampled_share_ > kIndexMaxShare) {
    index_.clear();
    index_.shrink_to_fit();
    return false;
  }
  return true;
}

void TCompareTable::IndexKey(const float* p, float* key) {
  // The first coefficients, then the length of what they leave (shifted into the grid's span):
  // two unit vectors are at least as far apart as those lengths differ.
  float energy = 0;
  for (int d = 0; d + 1 < kIndexDims; ++d) {
    key[d] = p[d];
    energy += p[d] * p[d];
  }
  key[kIndexDims - 1] = std::sqrt(std::max(0.0f, 1.0f - energy)) - 1.0f;
}

bool TCompareTable::DerivedVariants() const {
  const int normal = slot_of_code_[svNormal];
  std::vector<uint16_t> turned(static_cast<size_t>(count_));
  for (size_t j = 0; j < rows_.size(); ++j) {
    const uint16_t present = rows_[j].present;
    if (!(present >> normal & 1u)) {
      if (present != 0) return false;
      continue;
    }
    for (int code : {sv90, sv180, sv270, svFlipH, svFlipV}) {
      const int s = slot_of_code_[static_cast<size_t>(code)];
      if (s < 0 || !(present >> s & 1u)) continue;
      ApplyOp(OpOfCode(code), side_, Cells(j, normal), turned.data());
      if (std::memcmp(turned.data(), Cells(j, s), turned.size() * sizeof(uint16_t)) != 0)
        return false;
    }
  }
  return true;
}

int TCompareTable::RelativeOp(const Pair& pair) const {
  // Tried on two small grids of distinct values: the operation t for which the pair's two sides
  // meet cell for cell as the base grids do with the candidate's turned by t.
  constexpr int n = 4, count = n * n;
  uint16_t gx[count], gy[count], x[count], y[count], tmp[count], ty[count];
  for (int k = 0; k < count; ++k) {
    gx[k] = static_cast<uint16_t>(k);
    gy[k] = static_cast<uint16_t>((k * 7 + 3) % count);
  }
  auto side = [&](const Side& s, const uint16_t* base, uint16_t* out) {
    const int code = code_of_slot_[static_cast<size_t>(s.slot)];
    ApplyOp(code == svAutoCrop ? kOpNone : OpOfCode(code), n, base, tmp);
    ApplyOp(s.op, n, tmp, out);
  };
  side(pair.x, gx, x);
  side(pair.y, gy, y);
  // Cell k of the pair meets x[k] with y[k]: the base grids meet the same way when the
  // candidate's, turned by t, holds y's value wherever gx holds x's.
  for (int t = 0; t < kOps; ++t) {
    ApplyOp(t, n, gy, ty);
    bool same = true;
    for (int k = 0; k < count && same; ++k) same = ty[x[k]] == y[k];
    if (same) return t;
  }
  return -1;
}

int TCompareTable::CellOf(float v) const {
  const int c = static_cast<int>(std::floor((v + 1.0f) / cell_));
  return std::clamp(c, 0, grid_side_ - 1);
}

void TCompareTable::Candidates(size_t i, size_t from, std::vector<uint32_t>& out) const {
  out.clear();
  thread_local QueryMarks marks;
  const uint32_t generation = marks.Next(index_rows_);
  uint32_t* kept = marks.kept.data();
  // Turned against the other side rather than taken from the turned slot, or A's side turned
  // instead of the candidate's, the products are summed in another order than Match's: a little
  // more slack.
  const float cut = options_.Threshold - kBoundSlack - kDerivedSlack;
  const int last = grid_side_ - 1;
  const uint16_t present = rows_[i].present;
  // The span of cells along one dimension a query at v can reach, and the squared distance from
  // v to cell c (the outer cells reach to infinity).
  auto gap = [&](float v, int c) {
    const float lo = static_cast<float>(c) * cell_ - 1.0f, hi = lo + cell_;
    const float below = c == 0 ? 0.0f : lo - v, above = c == last ? 0.0f : v - hi;
    const float g = std::max({0.0f, below, above});
    return g * g;
  };
  const float radius = std::sqrt(radius_sq_);
  for (const IndexQuery& q : rows_[i].plain ? plain_queries_ : queries_) {
    if (!(present >> q.x_slot & 1u)) continue;
    const IndexKind& kind = index_[q.kind];
    const float* pa = Projection(i, q.x_slot);
    alignas(16) float turned[kStride];
    if (q.op != kOpNone) {
      ApplyOp(q.op, pa, turned);
      pa = turned;
    }
    float key[kIndexDims];
    IndexKey(pa, key);
    int lo[kIndexDims], hi[kIndexDims];
    for (int d = 0; d < kIndexDims; ++d) {
      lo[d] = CellOf(key[d] - radius);
      hi[d] = CellOf(key[d] + radius);
    }
    // The rows of entries [first, last) of the kind that lie after `from` and whose bound can
    // reach the cut, on the floats kept in entry order: a cell's floats are read in one stretch,
    // not looked up in the table row by row.
    const uint32_t* ids = kind.ids.data();
    float qa[kCoarseLanes + kFineLanes];
    IndexFloats(pa, qa);
    v4sf a[kCoarseLanes / 4], f[kFineLanes / 4];
    for (int k = 0; k < kCoarseLanes / 4; ++k) a[k] = Load4(qa + 4 * k);
    for (int k = 0; k < kFineLanes / 4; ++k) f[k] = Load4(qa + kCoarseLanes + 4 * k);
    const float a_rest = qa[kIndexCoarse];
    const float* const coarse_base = kind.coarse.data();
    const float* const fine_base = kind.fine.data();
    const auto first_row = static_cast<uint32_t>(from), self = static_cast<uint32_t>(i);
    // Entry e, whose first test gave `bound`, through the second.
    auto take = [&, coarse_base, fine_base, first_row, self, generation, kept, ids](uint32_t e,
                                                                                    float bound) {
      const uint32_t j = ids[e];
      if (j < first_row || kept[j] == generation || j == self) return;
      const float* fine = fine_base + static_cast<size_t>(e) * kFineLanes;
      const v4sf rest = Products<kFineLanes>(f, fine);
      const float b_rest = coarse_base[static_cast<size_t>(e) * kCoarseLanes + kIndexCoarse];
      if (bound - a_rest * b_rest + Sum4(rest) < cut) return;
      kept[j] = generation;
      out.push_back(j);
    };
    // The first test four entries at a time: few pass it, so one branch decides for four.
    const v4sf cuts = {cut, cut, cut, cut};
    auto scan = [&, coarse_base, cuts](uint32_t first, uint32_t last) {
      const float* c = coarse_base + static_cast<size_t>(first) * kCoarseLanes;
      uint32_t e = first;
      for (; e + 4 <= last; e += 4, c += 4 * kCoarseLanes) {
        const v4sf bounds =
            Sum4x4(Products<kCoarseLanes>(a, c), Products<kCoarseLanes>(a, c + kCoarseLanes),
                   Products<kCoarseLanes>(a, c + 2 * kCoarseLanes),
                   Products<kCoarseLanes>(a, c + 3 * kCoarseLanes));
        const v4si pass = bounds >= cuts;
        if (!AnyOf(pass)) continue;
        for (uint32_t k = 0; k < 4; ++k)
          if (pass[k]) take(e + k, bounds[k]);
      }
      for (; e < last; ++e, c += kCoarseLanes) {
        const float bound = Sum4(Products<kCoarseLanes>(a, c));
        if (bound >= cut) take(e, bound);
      }
    };
    // Each cell lists its rows ascending: those before `from` are passed over at once.
    auto scan_cells = [&](uint32_t c_first, uint32_t c_last) {
      for (uint32_t c = c_first; c < c_last; ++c) {
        const uint32_t* end = ids + kind.cells[c + 1];
        const uint32_t* start = ids + kind.cells[c];
        if (start == end || end[-1] < first_row) continue;
        if (end - start > 16)
          start = std::lower_bound(start, end, first_row);
        else
          while (*start < first_row) ++start;
        scan(static_cast<uint32_t>(start - ids), static_cast<uint32_t>(end - ids));
      }
    };
    // A kind of few rows (the framed ones) is scanned whole.
    if (kind.ids.size() < small_kind_) {
      scan(0, static_cast<uint32_t>(kind.ids.size()));
      continue;
    }
    const auto side = static_cast<uint32_t>(grid_side_);
    for (int c0 = lo[0]; c0 <= hi[0]; ++c0) {
      const float g0 = gap(key[0], c0);
      if (g0 > radius_sq_) continue;
      for (int c1 = lo[1]; c1 <= hi[1]; ++c1) {
        const float g1 = g0 + gap(key[1], c1);
        if (g1 > radius_sq_) continue;
        for (int c2 = lo[2]; c2 <= hi[2]; ++c2) {
          const float g2 = g1 + gap(key[2], c2);
          if (g2 > radius_sq_) continue;
          // Along the last dimension the cells within reach are one run of entries.
          const float reach = std::sqrt(radius_sq_ - g2);
          const uint32_t base =
              ((static_cast<uint32_t>(c0) * side + static_cast<uint32_t>(c1)) * side +
               static_cast<uint32_t>(c2)) *
              side;
          const auto c3_lo = static_cast<uint32_t>(CellOf(key[3] - reach));
          const auto c3_hi = static_cast<uint32_t>(CellOf(key[3] + reach));
          scan_cells(base + c3_lo, base + c3_hi + 1);
        }
      }
    }
  }
  std::sort(out.begin(), out.end());
  if (counting_) offered_.fetch_add(out.size(), std::memory_order_relaxed);
}

}  // namespace sorvelin

#include "engine/compare_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

#include "engine/compare_table_internal.h"

namespace sorvelin {

using namespace compare_internal;

namespace {

// The cell of grid g (side n) that lands at (r, c) after the operation.
int SourceCell(int op, int n, int r, int c) {
  switch (op) {
    case 1:
      return (n - 1 - c) * n + r;
    case 2:
      return (n - 1 - r) * n + (n - 1 - c);
    case 3:
      return c * n + (n - 1 - r);
    case kOpFlipH:
      return r * n + (n - 1 - c);
    case kOpFlipV:
      return (n - 1 - r) * n + c;
    default:
      return r * n + c;
  }
}

struct TPatterns {
  std::array<std::pair<int, int>, kPatterns> uv{};
  // For each grid operation: coefficient k of the operated grid is sign[k] * coefficient from[k].
  std::array<std::array<uint8_t, kPatterns>, kOps> from{};
  std::array<std::array<float, kPatterns>, kOps> sign{};

  TPatterns() {
    int k = 0;
    for (int d = 1; d <= 5; ++d)
      for (int u = 0; u <= d; ++u) uv[static_cast<size_t>(k++)] = {u, d - u};
    auto index = [&](int u, int v) {
      for (int i = 0; i < kPatterns; ++i)
        if (uv[static_cast<size_t>(i)] == std::pair{u, v}) return i;
      return 0;
    };
    for (int op = 0; op < kOps; ++op)
      for (int i = 0; i < kPatterns; ++i) {
        const auto [u, v] = uv[static_cast<size_t>(i)];
        // Mirroring the columns turns the sign of odd column frequencies, mirroring the rows
        // that of odd row frequencies; a quarter turn also swaps the two frequencies.
        int f = i;
        bool negative = false;
        switch (op) {
          case 1:
            f = index(v, u), negative = v & 1;
            break;
          case 2:
            negative = (u + v) & 1;
            break;
          case 3:
            f = index(v, u), negative = u & 1;
            break;
          case kOpFlipH:
            negative = v & 1;
            break;
          case kOpFlipV:
            negative = u & 1;
            break;
          default:
            break;
        }
        from[static_cast<size_t>(op)][static_cast<size_t>(i)] = static_cast<uint8_t>(f);
        sign[static_cast<size_t>(op)][static_cast<size_t>(i)] = negative ? -1.0f : 1.0f;
      }
  }
};
const TPatterns& Patterns() {
  static const TPatterns patterns;
  return patterns;
}

// Writes the grid's coefficients on the patterns (of its mean-centred unit vector) and the
// lengths of what all of them and the first kCoarse leave: kStride floats. A flat grid has no
// unit vector: no coefficients and rests of length 1, which bound nothing away.
void Project(const uint16_t* cells, int n, float* out) {
  const int count = n * n;
  double sum = 0, sum_sq = 0;
  for (int i = 0; i < count; ++i) {
    const double v = cells[i];
    sum += v, sum_sq += v * v;
  }
  const double mean = sum / count;
  const double spread = sum_sq - sum * sum / count;
  std::fill(out, out + kStride, 0.0f);
  if (!(spread > 0)) {
    out[kRest] = out[kCoarseRest] = 1.0f;
    return;
  }
  const double scale = 1.0 / std::sqrt(spread);
  // Orthonormal cosine basis: phi_f(x) = a_f cos(pi (2x + 1) f / 2n), f up to 5, per grid side.
  thread_local int side = 0;
  thread_local std::vector<double> phi;
  if (side != n) {
    phi.resize(static_cast<size_t>(6 * n));
    for (int f = 0; f <= 5; ++f)
      for (int x = 0; x < n; ++x)
        phi[static_cast<size_t>(f * n + x)] =
            (f == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n)) *
            std::cos(std::numbers::pi * (2 * x + 1) * f / (2.0 * n));
    side = n;
  }
  auto at = [&](int f, int x) { return phi[static_cast<size_t>(f * n + x)]; };
  // Rows first: each row's column frequencies 0..5, then the row frequencies.
  thread_local std::vector<double> rows;
  rows.assign(static_cast<size_t>(n) * 6, 0.0);
  for (int r = 0; r < n; ++r)
    for (int v = 0; v <= 5; ++v) {
      double acc = 0;
      for (int c = 0; c < n; ++c) acc += (cells[r * n + c] - mean) * at(v, c);
      rows[static_cast<size_t>(r * 6 + v)] = acc * scale;
    }
  double energy = 0, coarse = 0;
  const TPatterns& p = Patterns();
  for (int k = 0; k < kPatterns; ++k) {
    const auto [u, v] = p.uv[static_cast<size_t>(k)];
    double acc = 0;
    for (int r = 0; r < n; ++r) acc += rows[static_cast<size_t>(r * 6 + v)] * at(u, r);
    out[Lane(k)] = static_cast<float>(acc);
    energy += acc * acc;
    if (k + 1 == kCoarse) coarse = energy;
  }
  out[kRest] = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - energy)));
  out[kCoarseRest] = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - coarse)));
}

// Whether the correlation of a's grid with b's grid can reach the cut: first by the few coarse
// patterns, then by all of them. Any set of patterns bounds the correlation.
bool MayReach(const float* a, const float* b, float cut) {
  // The coarse rest's product is one of the first eight lanes.
  const float coarse = Sum4(Load4(a) * Load4(b) + Load4(a + 4) * Load4(b + 4));
  if (coarse < cut) return false;
  const v4sf fine = (Load4(a + 8) * Load4(b + 8) + Load4(a + 12) * Load4(b + 12)) +
                    (Load4(a + 16) * Load4(b + 16) + Load4(a + 20) * Load4(b + 20));
  return coarse - a[kCoarseRest] * b[kCoarseRest] + Sum4(fine) >= cut;
}

}  // namespace

namespace compare_internal {

// The grid operation that makes a variant from the whole picture's grid.
int OpOfCode(int code) {
  switch (code) {
    case sv90:
      return 1;
    case sv180:
      return 2;
    case sv270:
      return 3;
    case svFlipH:
      return kOpFlipH;
    case svFlipV:
      return kOpFlipV;
    default:
      return kOpNone;
  }
}

void ApplyOp(int op, int n, const uint16_t* in, uint16_t* out) {
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) out[r * n + c] = in[SourceCell(op, n, r, c)];
}

// b's stored floats as they would be for its grid under the operation.
void ApplyOp(int op, const float* b, float* out) {
  const TPatterns& p = Patterns();
  std::memcpy(out, b, sizeof(float) * kStride);
  for (int k = 0; k < kPatterns; ++k)
    out[Lane(k)] = p.sign[static_cast<size_t>(op)][static_cast<size_t>(k)] *
                   b[Lane(p.from[static_cast<size_t>(op)][static_cast<size_t>(k)])];
}

}  // namespace compare_internal

namespace {

// Marks the cells of a grid (side n) that hold its canvas, the value all four corner cells share
// within kCanvasCell: 1 in mask. Returns how many there are, 0 when the corners differ.
int CanvasCells(const uint16_t* cells, int n, std::vector<uint8_t>& mask) {
  constexpr int tolerance = TCompareTable::kCanvasCell;
  const int count = n * n;
  const int corner = cells[0];
  mask.assign(static_cast<size_t>(count), 0);
  for (int k : {n - 1, count - n, count - 1})
    if (std::abs(cells[k] - corner) > tolerance) return 0;
  int canvas = 0;
  for (int k = 0; k < count; ++k)
    if (std::abs(cells[k] - corner) <= tolerance) mask[static_cast<size_t>(k)] = 1, ++canvas;
  return canvas;
}

// The range of aspect ratios (logarithms, as offsets from the whole picture's) a cut-out may
// have, from the frame its whole picture's grid shows: the rows and columns at either end most of
// whose cells are canvas. A cell at the frame's edge may hold some of either, so the picture
// spans up to two cells fewer along each axis than the cells off the frame. No frame seen: the
// whole picture's shape.
std::pair<float, float> CutOutShape(const uint16_t* cells, int n) {
  std::vector<uint8_t> canvas;
  if (CanvasCells(cells, n, canvas) == 0) return {0.0f, 0.0f};
  auto mostly = [](int k, int of) { return 4 * k >= 3 * of; };
  auto canvas_row = [&](int r) {
    int k = 0;
    for (int c = 0; c < n; ++c) k += canvas[static_cast<size_t>(r * n + c)];
    return mostly(k, n);
  };
  int top = 0, bottom = n;
  while (top < n && canvas_row(top)) ++top;
  if (top == n) return {0.0f, 0.0f};
  while (canvas_row(bottom - 1)) --bottom;
  auto canvas_column = [&](int c) {
    int k = 0;
    for (int r = top; r < bottom; ++r) k += canvas[static_cast<size_t>(r * n + c)];
    return mostly(k, bottom - top);
  };
  int left = 0, right = n;
  while (left < n && canvas_column(left)) ++left;
  if (left == n) return {0.0f, 0.0f};
  while (canvas_column(right - 1)) --right;
  const int rows = bottom - top, columns = right - left;
  if (rows == n && columns == n) return {0.0f, 0.0f};
  const double fewest_rows = std::max(1, rows - 2), fewest_columns = std::max(1, columns - 2);
  return {static_cast<float>(std::log(fewest_columns / rows)),
          static_cast<float>(std::log(columns / fewest_rows))};
}

}  // namespace

TCompareTable::TCompareTable(const TImageList& list, const TCompareOptions& options)
    : options_(options) {
  std::vector<const TDImage*> records;
  records.reserve(list.size());
  for (const auto& image : list) records.push_back(image.get());
  Build(records);
}

TCompareTable::TCompareTable(const std::vector<const TDImage*>& records,
                             const TCompareOptions& options)
    : options_(options) {
  Build(records);
}

void TCompareTable::Build(const std::vector<const TDImage*>& records) {
  const TCompareOptions& o = options_;
  slot_of_code_.fill(-1);
  auto slot = [&](int code) {
    int& s = slot_of_code_[static_cast<size_t>(code)];
    if (s < 0) s = static_cast<int>(slots_++);
    return s;
  };
  auto add = [&](int x, int y) { pairs_.push_back({{slot(x), kOpNone}, {slot(y), kOpNone}}); };
  // The variant pairs in the order they are tried. Rotations are tried both ways (a quarter turn
  // either way is found with one setting); a mirror is its own inverse, so one direction is
  // enough.
  add(svNormal, svNormal);
  auto both = [&](int code) {
    add(svNormal, code);
    add(code, svNormal);
  };
  if (o.Rotate90) both(sv90);
  if (o.Rotate180) both(sv180);
  if (o.Rotate270) both(sv270);
  if (o.FlipHorizontal) add(svNormal, svFlipH);
  if (o.FlipVertical) add(svNormal, svFlipV);
  if (o.AutoCrop) {
    both(svAutoCrop);
    // A framed copy may also be turned or mirrored: the other record's whole picture meets the
    // cut-out turned as the settings ask, and the cut-out meets the other's turned variants.
    const int ac = slot(svAutoCrop), normal = slot(svNormal);
    std::vector<std::pair<int, int>> ops;  // grid operation, the variant it makes
    auto op = [&](int k, int code) {
      if (std::find_if(ops.begin(), ops.end(), [k](auto e) { return e.first == k; }) == ops.end())
        ops.emplace_back(k, code);
    };
    if (o.Rotate90) op(1, sv90), op(3, sv270);
    if (o.Rotate180) op(2, sv180);
    if (o.Rotate270) op(3, sv270), op(1, sv90);
    if (o.FlipHorizontal) op(kOpFlipH, svFlipH);
    if (o.FlipVertical) op(kOpFlipV, svFlipV);
    std::vector<Pair> turned;
    // The variant exists only when the settings build it.
    auto built = [&](int code) {
      return !(code == sv90 && !o.Rotate90) && !(code == sv270 && !o.Rotate270);
    };
    for (const auto& [k, code] : ops) {
      // The whole picture against the cut-out turned by k is the whole picture turned back
      // against the cut-out: a stored variant, where there is one, saves turning the cut-out.
      const int back = code == sv90 ? sv270 : code == sv270 ? sv90 : code;
      if (built(back)) turned.push_back({{slot(back), kOpNone}, {ac, kOpNone}});
      turned.push_back({{normal, kOpNone}, {ac, k}});
      if (built(code)) turned.push_back({{ac, kOpNone}, {slot(code), kOpNone}});
    }
    pairs_.insert(pairs_.end(), turned.begin(), turned.end());
    // Two framed records: the cut-outs meet each other, turned and mirrored as the settings ask
    // (a cut-out of A turned one way equals B's when B's turned the other way does), and each
    // cut-out meets the other's whole picture (a frame that is only part of a picture, such as
    // a sky cut away, leaves the other record's frame to be found there). The whole pictures do
    // not meet: the frames would decide.
    framed_pairs_.push_back({{ac, kOpNone}, {ac, kOpNone}});
    for (const auto& [k, code] : ops) framed_pairs_.push_back({{ac, kOpNone}, {ac, k}});
    framed_pairs_.push_back({{normal, kOpNone}, {ac, kOpNone}});
    framed_pairs_.push_back({{ac, kOpNone}, {normal, kOpNone}});
    framed_pairs_.insert(framed_pairs_.end(), turned.begin(), turned.end());
  }

  for (int code = 0; code < kVariantSlots; ++code)
    if (slot_of_code_[static_cast<size_t>(code)] >= 0)
      code_of_slot_[static_cast<size_t>(slot_of_code_[static_cast<size_t>(code)])] = code;
  NoteEquivalentPairs(pairs_);
  NoteEquivalentPairs(framed_pairs_);
  NoteTurns(pairs_);
  NoteTurns(framed_pairs_);
  all_slots_ = static_cast<uint16_t>((1u << slots_) - 1);
  for (int plain = 0; plain < 4; ++plain)
    for (int list = 0; list < 2; ++list) {
      const std::vector<Pair>& from = list ? framed_pairs_ : pairs_;
      for (size_t k = 0; k < from.size(); ++k)
        if (from[k].same_as[static_cast<size_t>(plain)] < 0)
          distinct_[static_cast<size_t>(list)][static_cast<size_t>(plain)].push_back(
              static_cast<uint8_t>(k));
    }

  const size_t n = records.size();
  for (const TDImage* image : records)
    if (image->FSignature) count_ = std::max(count_, image->FSignature->FCount);
  side_ = static_cast<int>(std::lround(std::sqrt(count_)));
  rows_.resize(n);
  cells_.resize(n * slots_ * static_cast<size_t>(count_));
  sums_.resize(n * slots_);
  spreads_.resize(n * slots_);
  projections_.resize(n * slots_ * kStride);
  grouped_ = std::make_unique<std::atomic<uint8_t>[]>(n);
  row_of_.clear();
  row_of_.reserve(n);
  for (size_t i = 0; i < n; ++i) row_of_.emplace_back(records[i], static_cast<uint32_t>(i));
  std::sort(row_of_.begin(), row_of_.end());
  const int ac_slot = slot_of_code_[svAutoCrop], normal_slot = slot_of_code_[svNormal];
  for (size_t i = 0; i < n; ++i) {
    const TDImage& image = *records[i];
    Row& row = rows_[i];
    row.usable = image.FWidth != 0 && image.FHeight != 0;
    if (row.usable)
      row.aspect =
          static_cast<float>(std::log(std::abs(static_cast<double>(image.FWidth) / image.FHeight)));
    row.check = image.FCheckState;
    row.root = image.FRootIndex;
    row.device = image.FDevice;
    row.inode = image.FInode;
    grouped_[i].store(image.FGroup ? 1 : 0, std::memory_order_relaxed);
    for (int code = 0; code < kVariantSlots; ++code) {
      const int s = slot_of_code_[static_cast<size_t>(code)];
      if (s < 0) continue;
      const TSignature* sig = image.Signature(code);
      if (!sig || sig->FCount != count_) continue;  // a grid of another size never matches
      row.present = static_cast<uint16_t>(row.present | (1u << s));
      std::copy(sig->FCells.begin(), sig->FCells.end(),
                cells_.begin() + static_cast<std::ptrdiff_t>(Slot(i, s) * count_));
      sums_[Slot(i, s)] = sig->FSum;
      spreads_[Slot(i, s)] = sig->FSumSq - sig->FSqTerm;
      Project(sig->FCells.data(), side_, &projections_[Slot(i, s) * kStride]);
    }
    if (ac_slot >= 0 && (row.present >> ac_slot & 1u) && (row.present >> normal_slot & 1u)) {
      row.framed = std::memcmp(Cells(i, ac_slot), Cells(i, normal_slot),
                               static_cast<size_t>(count_) * sizeof(uint16_t)) != 0;
      if (row.framed) {
        const auto [low, high] = CutOutShape(Cells(i, normal_slot), side_);
        row.cut_low = row.aspect + low;
        row.cut_high = row.aspect + high;
      }
      // Equal cells give equal sums, so the cut-out correlates exactly as the picture.
      row.plain = !row.framed;
    }
  }
}

void TCompareTable::NoteEquivalentPairs(std::vector<Pair>& pairs) const {
  // Each side is its record's whole picture or cut-out under a cell permutation (the variant's
  // own turn, then the pair's); two pairs correlate alike when they join the same two grids
  // under the same relative permutation.
  constexpr int n = 4;
  auto perm = [](int op) {
    std::vector<int> p(n * n);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) p[static_cast<size_t>(r * n + c)] = SourceCell(op, n, r, c);
    return p;
  };
  // The side as a permutation of its base grid: the variant's turn, then the pair's.
  auto side = [&](const Side& s) {
    const int code = code_of_slot_[static_cast<size_t>(s.slot)];
    const std::vector<int> first = perm(OpOfCode(code)), then = perm(s.op);
    std::vector<int> p(n * n);
    for (size_t i = 0; i < p.size(); ++i) p[i] = first[static_cast<size_t>(then[i])];
    return std::pair{code == svAutoCrop, p};
  };
  // A side whose cut-out is the whole picture counts as the whole picture.
  auto key = [&](const Pair& pair, int plain) {
    auto [ac_x, px] = side(pair.x);
    auto [ac_y, py] = side(pair.y);
    if (plain & 1) ac_x = false;
    if (plain & 2) ac_y = false;
    std::vector<int> inverse_x(px.size()), relative(px.size());
    for (size_t i = 0; i < px.size(); ++i)
      inverse_x[static_cast<size_t>(px[i])] = static_cast<int>(i);
    for (size_t j = 0; j < px.size(); ++j) relative[j] = py[static_cast<size_t>(inverse_x[j])];
    return std::tuple{ac_x, ac_y, relative};
  };
  for (size_t k = 0; k < pairs.size(); ++k)
    for (int plain = 0; plain < 4; ++plain) {
      const auto own = key(pairs[k], plain);
      for (size_t e = 0; e < k; ++e)
        if (key(pairs[e], plain) == own) {
          pairs[k].same_as[static_cast<size_t>(plain)] = static_cast<int8_t>(e);
          break;
        }
    }
}

void TCompareTable::NoteTurns(std::vector<Pair>& pairs) const {
  auto quarter = [this](const Side& s) {
    const int code = code_of_slot_[static_cast<size_t>(s.slot)];
    return (code == sv90 || code == sv270) != (s.op == 1 || s.op == 3);
  };
  for (Pair& pair : pairs) pair.turned = quarter(pair.x) != quarter(pair.y);
}

bool TCompareTable::OnCanvasAlike(const uint16_t* ca, const uint16_t* cb, float t) const {
  thread_local std::vector<uint8_t> canvas_a, canvas_b;
  const int least = static_cast<int>(kCanvasShare * static_cast<float>(count_));
  if (CanvasCells(ca, side_, canvas_a) < least || CanvasCells(cb, side_, canvas_b) < least)
    return true;
  // The correlation over the cells off both canvases: the pictures alone (over the cells where
  // one picture reaches further, the other's canvas would agree with any picture's edge).
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int n = 0;
  for (int k = 0; k < count_; ++k) {
    if (canvas_a[static_cast<size_t>(k)] || canvas_b[static_cast<size_t>(k)]) continue;
    const double a = ca[k], b = cb[k];
    sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, ++n;
  }
  if (n < 2) return true;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (!(va > 0) || !(vb > 0)) return true;
  return (sab - sa * sb / n) / std::sqrt(va * vb) >= static_cast<double>(t);
}

bool TCompareTable::Confirmed(size_t i, size_t j, const Pair& pair, const float* pa,
                              const float* pb, const uint16_t* ca, const uint16_t* cb,
                              float d) const {
  if (!second_look_ || d == 1.0f) return true;
  // A cut-out has a shape of its own (a photo inside a phone's screen is wider than the screen):
  // the range its whole picture's grid allows.
  const int cut_out = slot_of_code_[svAutoCrop];
  const bool cut_a = rows_[i].framed && pair.x.slot == cut_out;
  const bool cut_b = rows_[j].framed && pair.y.slot == cut_out;
  const float low_a = cut_a ? rows_[i].cut_low : rows_[i].aspect;
  const float high_a = cut_a ? rows_[i].cut_high : rows_[i].aspect;
  float low_b = cut_b ? rows_[j].cut_low : rows_[j].aspect;
  float high_b = cut_b ? rows_[j].cut_high : rows_[j].aspect;
  if (pair.turned) std::tie(low_b, high_b) = std::pair{-high_b, -low_b};
  if (low_b - high_a > kAspectTolerance || low_a - high_b > kAspectTolerance) return false;
  if (!cut_a && !cut_b && !OnCanvasAlike(ca, cb, options_.Threshold)) return false;
  // The first two patterns are the tilts (frequency 1 across the rows and down the columns);
  // what the unit vectors hold beyond them is their detail.
  const double tilt = double{pa[0]} * pb[0] + double{pa[1]} * pb[1];
  const double rest_a = 1.0 - double{pa[0]} * pa[0] - double{pa[1]} * pa[1];
  const double rest_b = 1.0 - double{pb[0]} * pb[0] - double{pb[1]} * pb[1];
  const double rest = std::sqrt(std::max(0.0, rest_a) * std::max(0.0, rest_b));
  if (rest < kDetailFloor) return true;
  return static_cast<double>(d) - tilt >= kDetailAgreement * rest;
}

bool TCompareTable::Match(size_t i, size_t j, float& similarity) const {
  float d = 0;
  bool matched = false;
  const uint16_t present_i = rows_[i].present, present_j = rows_[j].present;
  const bool framed = rows_[i].framed && rows_[j].framed;
  const auto& pairs = framed ? framed_pairs_ : pairs_;
  const size_t plain = (rows_[i].plain ? 1u : 0u) | (rows_[j].plain ? 2u : 0u);
  const float t = options_.Threshold;
  uint64_t correlated = 0, skipped = 0;
  thread_local std::vector<uint16_t> turned;
  // With every slot on both sides, an equivalent pair is always tried before its copies, so the
  // distinct ones are the whole work; otherwise the list is walked with what each record holds.
  const bool complete = present_i == all_slots_ && present_j == all_slots_;
  const std::vector<uint8_t>& distinct = distinct_[framed ? 1 : 0][plain];
  const size_t steps = complete ? distinct.size() : pairs.size();
  uint64_t tried = 0;  // bit per pair of the list (never more than 26)
  for (size_t step = 0; step < steps; ++step) {
    const size_t k = complete ? distinct[step] : step;
    const Side& x = pairs[k].x;
    const Side& y = pairs[k].y;
    if (!complete) {
      if (!(present_i >> x.slot & 1u) || !(present_j >> y.slot & 1u)) continue;
      const int same_as = pairs[k].same_as[plain];
      if (same_as >= 0 && (tried >> same_as & 1u)) continue;
      tried |= uint64_t{1} << k;
    }
    const size_t a = Slot(i, x.slot), b = Slot(j, y.slot);
    const float* pa = Projection(i, x.slot);
    const float* pb = Projection(j, y.slot);
    alignas(16) float operated[kStride];
    if (y.op != kOpNone) {
      ApplyOp(y.op, pb, operated);
      pb = operated;
    }
    if (bound_ && !MayReach(pa, pb, t - kBoundSlack)) {
      ++skipped;
      continue;
    }
    ++correlated;
    const uint16_t* cb = Cells(j, y.slot);
    if (y.op != kOpNone) {
      turned.resize(static_cast<size_t>(count_));
      ApplyOp(y.op, side_, cb, turned.data());
      cb = turned.data();
    }
    const uint16_t* ca = Cells(i, x.slot);
    d = CorrelateCells(ca, sums_[a], spreads_[a], cb, sums_[b], spreads_[b], count_);
    if (static_cast<double>(d) >= static_cast<double>(t) &&
        Confirmed(i, j, pairs[k], pa, pb, ca, cb, d)) {
      matched = true;
      break;
    }
  }
  if (counting_) {
    correlated_.fetch_add(correlated, std::memory_order_relaxed);
    skipped_.fetch_add(skipped, std::memory_order_relaxed);
  }
  similarity = d;
  return matched;
}

bool MatchVariants(const TDImage& a, const TDImage& b, const TCompareOptions& options,
                   float& similarity) {
  const TCompareTable table(std::vector<const TDImage*>{&a, &b}, options);
  return table.Match(0, 1, similarity);
}

int64_t TCompareTable::RowOf(const TDImage* image) const {
  const auto it = std::lower_bound(row_of_.begin(), row_of_.end(),
                                   std::pair<const TDImage*, uint32_t>{image, 0});
  return it != row_of_.end() && it->first == image ? int64_t{it->second} : -1;
}

}  // namespace sorvelin

#include "engine/comparer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

#include "config/settings.h"
#include "engine/scan_flags.h"

namespace sorvelin {

TCompareOptions TCompareOptions::FromSimilarity(float similarity_percent) {
  TCompareOptions o;
  o.Threshold = static_cast<float>(static_cast<double>(similarity_percent) / 100.0);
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

// Grid operations: 0 none, 1..3 quarter turns clockwise (as the loader turns its sample), 4
// left-right mirror, 5 top-bottom mirror. The sample is square and every cell is a whole block
// of it, so turning or mirroring the grid equals building it from the turned sample.
constexpr int kOpNone = 0, kOpFlipH = 4, kOpFlipV = 5;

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

// The low-frequency cosine patterns of the bound: (u, v) with 0 < u + v <= 5, row frequency u and
// column frequency v, lowest frequencies first. Each frequency band is closed under swapping u
// and v, so a turned or mirrored grid's coefficients are a signed permutation of the grid's own,
// within the same band.
constexpr int kPatterns = TCompareTable::kPatterns, kCoarse = TCompareTable::kCoarse;
constexpr int kStride = TCompareTable::kStride;
// Where coefficient k and the two rests are stored in a slot's kStride floats.
constexpr int Lane(int k) {
  return k < kCoarse ? k : k + 3;
}
constexpr int kCoarseRest = kCoarse, kRest = Lane(kPatterns);
constexpr int kOps = 6;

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

// The projections and their products are rounded to floats: a pair is ruled out only when its
// bound lies this far below the threshold, which no rounding comes near.
constexpr float kBoundSlack = 1e-4f;

// Four floats at once (every x86-64 processor has the registers for it).
typedef float v4sf __attribute__((vector_size(16)));
inline v4sf Load4(const float* p) {
  v4sf v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline float Sum4(v4sf v) {
  return (v[0] + v[1]) + (v[2] + v[3]);
}
typedef int32_t v4si __attribute__((vector_size(16)));
// The lane-wise products of n floats, summed four lanes apart.
template <int n>
inline v4sf Products(const v4sf* a, const float* b) {
  v4sf sum = a[0] * Load4(b);
  for (int k = 1; k < n / 4; ++k) sum += a[k] * Load4(b + 4 * k);
  return sum;
}
// The sums of four vectors' lanes, one a lane.
inline v4sf Sum4x4(v4sf p0, v4sf p1, v4sf p2, v4sf p3) {
  const v4sf s01 =
      __builtin_shufflevector(p0, p1, 0, 4, 1, 5) + __builtin_shufflevector(p0, p1, 2, 6, 3, 7);
  const v4sf s23 =
      __builtin_shufflevector(p2, p3, 0, 4, 1, 5) + __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
  return __builtin_shufflevector(s01, s23, 0, 1, 4, 5) +
         __builtin_shufflevector(s01, s23, 2, 3, 6, 7);
}
inline bool AnyOf(v4si mask) {
  uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  return (half[0] | half[1]) != 0;
}

// The operation that undoes op.
constexpr int InverseOp(int op) {
  return op == 1 ? 3 : op == 3 ? 1 : op;
}

// b's stored floats as they would be for its grid under the operation.
void ApplyOp(int op, const float* b, float* out) {
  const TPatterns& p = Patterns();
  std::memcpy(out, b, sizeof(float) * kStride);
  for (int k = 0; k < kPatterns; ++k)
    out[Lane(k)] = p.sign[static_cast<size_t>(op)][static_cast<size_t>(k)] *
                   b[Lane(p.from[static_cast<size_t>(op)][static_cast<size_t>(k)])];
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

int64_t TCompareTable::RowOf(const TDImage* image) const {
  const auto it = std::lower_bound(row_of_.begin(), row_of_.end(),
                                   std::pair<const TDImage*, uint32_t>{image, 0});
  return it != row_of_.end() && it->first == image ? int64_t{it->second} : -1;
}

// --- The candidate index --------------------------------------------------------------------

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

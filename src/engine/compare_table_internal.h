#pragma once
// What the packed table's two source files share: the grid operations, the layout of the
// stored projections and the four-float arithmetic of the bound. Nothing else includes it.
#include <cstdint>
#include <cstring>

#include "engine/compare_table.h"

namespace sorvelin::compare_internal {

// Grid operations: 0 none, 1..3 quarter turns clockwise (as the loader turns its sample), 4
// left-right mirror, 5 top-bottom mirror. The sample is square and every cell is a whole block
// of it, so turning or mirroring the grid equals building it from the turned sample.
constexpr int kOpNone = 0, kOpFlipH = 4, kOpFlipV = 5;

// The grid operation that makes a variant from the whole picture's grid.
int OpOfCode(int code);
// Grid g (side n) under the operation.
void ApplyOp(int op, int n, const uint16_t* in, uint16_t* out);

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
void ApplyOp(int op, const float* b, float* out);

}  // namespace sorvelin::compare_internal

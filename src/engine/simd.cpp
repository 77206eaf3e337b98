/*
 * Computes a 16-bit dot product and a two-word bit count, in scalar code and in x86 vector or
 * POPCNT versions, and reports which processor features are present. ChosenPaths picks one version
 * of each from those reports once, at its first call, and the public entry points call through the
 * stored function pointers. On other processors the feature queries return false and the vector
 * entry points forward to the scalar code, so the scalar paths are chosen.
 */
#include "engine/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#define SORVELIN_X86 1
#include <immintrin.h>
#endif

namespace sorvelin::simd {

// Each product is widened to 64 bits first: promoted to int, 65535 * 65535 would overflow.
uint64_t DotProductU16Scalar(const uint16_t* a, const uint16_t* b, size_t n) {
  uint64_t sum = 0;
  for (size_t k = 0; k < n; ++k) sum += static_cast<uint64_t>(a[k]) * b[k];
  return sum;
}

// Each step adds neighbouring fields: for a byte 0xFF the steps give 0xAA (four pairs of 2), 0x44
// (two nibbles of 4), then 0x08.
uint32_t PopCount128Scalar(uint64_t a, uint64_t b) {
  // Pairwise sums, then a multiply folds the eight byte counts into the top byte.
  auto count = [](uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<uint32_t>((x * 0x0101010101010101ULL) >> 56);
  };
  return count(a) + count(b);
}

#ifdef SORVELIN_X86

// __builtin_cpu_supports asks the running processor, not the build flags, so a generic build can
// still take the faster paths.
bool CpuHasSse2() {
  return __builtin_cpu_supports("sse2");
}
bool CpuHasAvx2() {
  return __builtin_cpu_supports("avx2");
}
bool CpuHasPopcnt() {
  return __builtin_cpu_supports("popcnt");
}

// _mm_madd_epi16 multiplies signed 16-bit lanes and adds neighbouring pairs into 32-bit lanes.
// With inputs at most 12240 a pair sum is below 3.0e8, so four steps (1.2e9) still fit a signed
// 32-bit lane before the partial sums are widened to 64 bits.
__attribute__((target("sse2"))) uint64_t DotProductU16Sse2(const uint16_t* a, const uint16_t* b,
                                                           size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc64 = _mm_setzero_si128();
  size_t k = 0;
  while (k + 8 <= n) {
    // acc32 starts again at zero for each block of at most four steps (32 elements), which keeps
    // the 32-bit lanes inside the bound described above.
    __m128i acc32 = _mm_setzero_si128();
    for (int step = 0; step < 4 && k + 8 <= n; ++step, k += 8) {
      __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
      __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
      acc32 = _mm_add_epi32(acc32, _mm_madd_epi16(va, vb));
    }
    // Unpacking with zero zero-extends the four 32-bit sums into 64-bit lanes; the sums are never
    // negative, so no sign is lost.
    acc64 = _mm_add_epi64(acc64, _mm_unpacklo_epi32(acc32, zero));
    acc64 = _mm_add_epi64(acc64, _mm_unpackhi_epi32(acc32, zero));
  }
  // _mm_store_si128 needs 16-byte alignment.
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc64);
  // k stops at the last multiple of 8 not above n: for n = 21, two steps cover 16 elements and the
  // scalar code adds the other 5.
  return lanes[0] + lanes[1] + DotProductU16Scalar(a + k, b + k, n - k);
}

__attribute__((target("avx2"))) uint64_t DotProductU16Avx2(const uint16_t* a, const uint16_t* b,
                                                           size_t n) {
  __m256i acc64 = _mm256_setzero_si256();
  size_t k = 0;
  while (k + 16 <= n) {
    __m256i acc32 = _mm256_setzero_si256();
    // Same scheme with 16 elements per step, so a block covers at most 64 elements.
    for (int step = 0; step < 4 && k + 16 <= n; ++step, k += 16) {
      __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
      __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
      acc32 = _mm256_add_epi32(acc32, _mm256_madd_epi16(va, vb));
    }
    // The low and high 128-bit halves are zero-extended separately, four 32-bit sums each.
    acc64 = _mm256_add_epi64(acc64, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(acc32)));
    acc64 = _mm256_add_epi64(acc64, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(acc32, 1)));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc64);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + DotProductU16Scalar(a + k, b + k, n - k);
}

// The target attribute allows POPCNT in this function only, so it runs only after CpuHasPopcnt has
// confirmed support.
__attribute__((target("popcnt"))) uint32_t PopCount128Hw(uint64_t a, uint64_t b) {
  // With the target attribute the builtin becomes the POPCNT instruction.
  return static_cast<uint32_t>(__builtin_popcountll(a) + __builtin_popcountll(b));
}

#else  // not x86: the scalar code is the only path.

bool CpuHasSse2() {
  return false;
}
bool CpuHasAvx2() {
  return false;
}
bool CpuHasPopcnt() {
  return false;
}
uint64_t DotProductU16Sse2(const uint16_t* a, const uint16_t* b, size_t n) {
  return DotProductU16Scalar(a, b, n);
}
uint64_t DotProductU16Avx2(const uint16_t* a, const uint16_t* b, size_t n) {
  return DotProductU16Scalar(a, b, n);
}
uint32_t PopCount128Hw(uint64_t a, uint64_t b) {
  return PopCount128Scalar(a, b);
}

#endif

namespace {

using DotFn = uint64_t (*)(const uint16_t*, const uint16_t*, size_t);
using PopFn = uint32_t (*)(uint64_t, uint64_t);

struct Paths {
  // Scalar defaults stay whenever a feature check fails.
  DotFn dot = DotProductU16Scalar;
  const char* dot_name = "scalar";
  PopFn pop = PopCount128Scalar;
  const char* pop_name = "scalar";
};

const Paths& ChosenPaths() {
  // A function-local static is initialised once, even with concurrent first calls; AVX2 is
  // preferred over SSE2.
  static const Paths paths = [] {
    Paths p;
    if (CpuHasAvx2()) {
      p.dot = DotProductU16Avx2;
      p.dot_name = "avx2";
    } else if (CpuHasSse2()) {
      p.dot = DotProductU16Sse2;
      p.dot_name = "sse2";
    }
    if (CpuHasPopcnt()) {
      p.pop = PopCount128Hw;
      p.pop_name = "popcnt";
    }
    return p;
  }();
  return paths;
}

}  // namespace

uint64_t DotProductU16(const uint16_t* a, const uint16_t* b, size_t n) {
  return ChosenPaths().dot(a, b, n);
}
uint32_t PopCount128(uint64_t a, uint64_t b) {
  return ChosenPaths().pop(a, b);
}
const char* DotProductPathName() {
  return ChosenPaths().dot_name;
}
const char* PopCountPathName() {
  return ChosenPaths().pop_name;
}

}  // namespace sorvelin::simd

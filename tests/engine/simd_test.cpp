// Every processor-specific path must give the scalar code's exact results.
#include "engine/simd.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace sorvelin::simd {
namespace {

TEST(SimdTest, DotProductPathsEqualScalarAtEveryGridSize) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cell(0, 12240);
  struct Path {
    const char* name;
    bool available;
    uint64_t (*fn)(const uint16_t*, const uint16_t*, size_t);
  };
  const Path paths[] = {{"sse2", CpuHasSse2(), DotProductU16Sse2},
                        {"avx2", CpuHasAvx2(), DotProductU16Avx2},
                        {"dispatched", true, DotProductU16}};
  // The four grid sizes, plus counts that leave a ragged tail for the vector loops.
  for (size_t n : {144u, 256u, 576u, 1024u, 8u, 24u, 1000u, 7u, 0u}) {
    std::vector<uint16_t> a(n), b(n);
    for (int round = 0; round < 20; ++round) {
      for (size_t k = 0; k < n; ++k) {
        // The first rounds hold the largest cells, where a 32-bit partial sum would overflow
        // if the paths widened too late.
        a[k] = static_cast<uint16_t>(round < 2 ? 12240 : cell(rng));
        b[k] = static_cast<uint16_t>(round < 1 ? 12240 : cell(rng));
      }
      const uint64_t expected = DotProductU16Scalar(a.data(), b.data(), n);
      if (round == 0) {
        ASSERT_EQ(expected, uint64_t{12240} * 12240 * n);
      }
      for (const Path& p : paths) {
        if (!p.available) continue;
        EXPECT_EQ(p.fn(a.data(), b.data(), n), expected) << p.name << " n=" << n;
      }
    }
  }
  if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor; its path was not run";
}

TEST(SimdTest, PopCountPathsEqualScalar) {
  std::mt19937_64 rng(11);
  const uint64_t fixed[][2] = {{0, 0}, {~0ULL, ~0ULL}, {1, 1ULL << 63}, {0xFFULL << 56, 0}};
  for (auto& f : fixed) {
    EXPECT_EQ(PopCount128(f[0], f[1]), PopCount128Scalar(f[0], f[1]));
    if (CpuHasPopcnt()) {
      EXPECT_EQ(PopCount128Hw(f[0], f[1]), PopCount128Scalar(f[0], f[1]));
    }
  }
  EXPECT_EQ(PopCount128Scalar(~0ULL, ~0ULL), 128u);
  EXPECT_EQ(PopCount128Scalar(0x8000000000000001ULL, 0x7), 5u);
  for (int i = 0; i < 10000; ++i) {
    const uint64_t a = rng(), b = rng() & rng();
    EXPECT_EQ(PopCount128(a, b), PopCount128Scalar(a, b));
    if (CpuHasPopcnt()) {
      ASSERT_EQ(PopCount128Hw(a, b), PopCount128Scalar(a, b));
    }
  }
  if (!CpuHasPopcnt()) GTEST_SKIP() << "no POPCNT on this processor; its path was not run";
}

}  // namespace
}  // namespace sorvelin::simd

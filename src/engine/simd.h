#pragma once
// Kernels of the comparison phase with processor-specific paths. The path is chosen once, at the
// first call, from what the running processor reports; the baseline build stays generic x86-64.
// Every path returns exactly what the scalar code returns.
#include <cstddef>
#include <cstdint>

namespace sorvelin::simd {

// Sum of a[k] * b[k]. Values must be at most 32767 (signature cells are at most 12240); n is any
// count, the vector paths finish a ragged tail in scalar code. The sum is exact.
uint64_t DotProductU16(const uint16_t* a, const uint16_t* b, size_t n);

// Number of set bits in a plus those in b.
uint32_t PopCount128(uint64_t a, uint64_t b);

// The individual paths, for tests and benchmarks. A path the processor lacks must not be called.
uint64_t DotProductU16Scalar(const uint16_t* a, const uint16_t* b, size_t n);
uint64_t DotProductU16Sse2(const uint16_t* a, const uint16_t* b, size_t n);
uint64_t DotProductU16Avx2(const uint16_t* a, const uint16_t* b, size_t n);
uint32_t PopCount128Scalar(uint64_t a, uint64_t b);
uint32_t PopCount128Hw(uint64_t a, uint64_t b);

bool CpuHasSse2();
bool CpuHasAvx2();
bool CpuHasPopcnt();

// The names of the paths in use ("scalar", "sse2", "avx2"; "scalar", "popcnt"), for the log.
const char* DotProductPathName();
const char* PopCountPathName();

}  // namespace sorvelin::simd

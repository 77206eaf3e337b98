// The comparison phase's inner loop: one signature correlated with 10,000 others, at every grid
// size, through each dot-product path; the scalar path is the baseline of the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/gradient_hash.h"
#include "engine/signature.h"
#include "engine/simd.h"

namespace {

using namespace sorvelin;

// Each set holds one more signature than this: index 0 is the probe and 1..kSignatures are the
// partners.
constexpr int kSignatures = 10000;

// The fixed seed gives every run the same signatures. The one bitmap is refilled across its whole
// stride, padding included, before each Build.
std::vector<TSignature> RandomSignatures(int sample_size, int count) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<TSignature> out;
  out.reserve(count);
  imaging::Bitmap sample(sample_size, sample_size);
  for (int i = 0; i < count; ++i) {
    for (int y = 0; y < sample_size; ++y)
      for (size_t x = 0; x < sample.stride(); ++x)
        sample.row(y)[x] = static_cast<uint8_t>(byte(rng));
    out.emplace_back(sample_size);
    out.back().Build(sample);
  }
  return out;
}

const std::vector<TSignature>& Signatures(int sample_size) {
  static std::vector<TSignature> cache[4];
  // 48, 64 and 96 map to slots 0, 1 and 2; any other size, such as 128, maps to slot 3. A slot is
  // filled on its first request, so building stays outside the timed loops.
  const int slot = sample_size == 48 ? 0 : sample_size == 64 ? 1 : sample_size == 96 ? 2 : 3;
  if (cache[slot].empty()) cache[slot] = RandomSignatures(sample_size, kSignatures + 1);
  return cache[slot];
}

// Correlation as the comparer calls it (the dispatched path).
void BM_Correlation(benchmark::State& state) {
  const auto& sigs = Signatures(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    float best = -1;
    for (int i = 1; i <= kSignatures; ++i) best = std::max(best, sigs[0].Correlation(sigs[i]));
    // DoNotOptimize on the result keeps the compiler from dropping the 10,000 correlations as
    // unused.
    benchmark::DoNotOptimize(best);
  }
  // Items count comparisons, 10,000 per iteration, so the rate reads as correlations per second.
  state.SetItemsProcessed(state.iterations() * kSignatures);
  state.SetLabel(simd::DotProductPathName());
}
BENCHMARK(BM_Correlation)->Arg(48)->Arg(64)->Arg(96)->Arg(128);

// The dot product is a template argument, so each path is its own instantiation and is called
// directly.
template <uint64_t (*Dot)(const uint16_t*, const uint16_t*, size_t)>
void BM_DotProduct(benchmark::State& state) {
  const auto& sigs = Signatures(static_cast<int>(state.range(0)));
  // The probe's cell count is used for every partner; all of them were built at the same sample
  // size.
  const size_t n = sigs[0].FCells.size();
  for (auto _ : state) {
    uint64_t total = 0;
    for (int i = 1; i <= kSignatures; ++i)
      total += Dot(sigs[0].FCells.data(), sigs[i].FCells.data(), n);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kSignatures);
}
BENCHMARK(BM_DotProduct<simd::DotProductU16Scalar>)
    ->Name("BM_DotProduct/scalar")
    ->Arg(64)
    ->Arg(128);

// Vector paths are registered only when the CPU reports them, and before Initialize, so benchmark
// filters can see them.
void RegisterVectorPaths() {
  if (simd::CpuHasSse2())
    benchmark::RegisterBenchmark("BM_DotProduct/sse2", BM_DotProduct<simd::DotProductU16Sse2>)
        ->Arg(64)
        ->Arg(128);
  if (simd::CpuHasAvx2())
    benchmark::RegisterBenchmark("BM_DotProduct/avx2", BM_DotProduct<simd::DotProductU16Avx2>)
        ->Arg(64)
        ->Arg(128);
}

void BM_GradientSimilarity(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::vector<TGradientHash> hashes(kSignatures + 1);
  // The first word is forced odd and the second has its top 8 bits cleared; seed 7 repeats the
  // hashes each run.
  for (auto& h : hashes) h = {rng() | 1, rng() >> 8};
  for (auto _ : state) {
    float sum = 0;
    for (int i = 1; i <= kSignatures; ++i) sum += GradientSimilarity(hashes[0], hashes[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSignatures);
  state.SetLabel(simd::PopCountPathName());
}
BENCHMARK(BM_GradientSimilarity);

}  // namespace

int main(int argc, char** argv) {
  RegisterVectorPaths();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

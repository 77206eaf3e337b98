// The comparing phase of a visual scan over 10,000 loaded records with the default variants
// (normal, three quarter turns, auto-crop) at precision level 1: one CompareImageTask per record
// over the rest of the list, submitted to a worker pool of 2 x logical processors the way the
// scan thread does it, timed from the pool's creation to its end. Targets: 2 s at Similarity 95,
// 10 s at 85.
//
// The records come from synthetic photos (scan_corpus.h) with 5 % of them in clusters of copies,
// so groups form as in a real collection. Beside the phase, single-threaded figures explain where
// its time goes: the cost of one MatchVariants call per pair, and how many pre-filter tests and
// correlations a pair costs on this collection.
//
// SORVELIN_BENCH_PRIORITY sets the workers' Priority setting (default 3, normal: the scan's own
// default, 2, runs the workers at nice +5, which on a shared machine measures the neighbours).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "engine/comparer.h"
#include "engine/dvezere.h"
#include "engine/gradient_hash.h"
#include "engine/simd.h"
#include "engine/thread_pool.h"
#include "scan_corpus.h"

namespace {

using namespace sorvelin;

constexpr int kSampleSize = 64;  // precision level 1
constexpr double kDuplicateShare = 0.05;
constexpr uint64_t kSeed = 20240611;

// CPU seconds of the whole process (every thread) so far.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

int WorkerPriority() {
  const char* given = std::getenv("SORVELIN_BENCH_PRIORITY");
  return given ? std::atoi(given) : 3;
}

// The records of one collection, loaded, in an engine as the scan leaves them after phase 1.
struct Collection {
  TDVezere engine;
  int copies = 0;
};

Collection& CollectionOf(int n) {
  static std::map<int, std::unique_ptr<Collection>> made;
  auto& slot = made[n];
  if (!slot) {
    slot = std::make_unique<Collection>();
    slot->copies = bench::AddLoadedRecords(slot->engine, n, kDuplicateShare, kSeed, kSampleSize);
  }
  return *slot;
}

// Args: similarity in percent, number of records.
void BM_ComparingPhase(benchmark::State& state) {
  const float similarity = static_cast<float>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  Collection& c = CollectionOf(n);
  const TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
  const int priority = WorkerPriority();
  double total = 0, cpu = 0;
  for (auto _ : state) {
    bench::ForgetGroups(c.engine);
    const double cpu0 = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    bench::RunComparingPhase(c.engine, options, priority);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    cpu += ProcessCpuSeconds() - cpu0;
    state.SetIterationTime(took.count());
    total += took.count();
  }
  size_t grouped = 0;
  for (const auto& g : c.engine.FGroups) grouped += g->Count();
  const double pairs = double(n) * (n - 1) / 2;
  const double seconds = total / static_cast<double>(state.iterations());
  const double target = similarity >= 95 ? 2.0 : 10.0;
  state.counters["pairs"] = pairs;
  state.counters["ns_per_pair"] = seconds * 1e9 / pairs;
  // CPU time of every thread over the phase: on a machine shared with other work the wall time
  // grows with the neighbours' load, the CPU time much less so.
  const double cpu_seconds = cpu / static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu_seconds;
  state.counters["cpu_ns_per_pair"] = cpu_seconds * 1e9 / pairs;
  state.counters["groups"] = static_cast<double>(c.engine.FGroups.size());
  state.counters["grouped"] = static_cast<double>(grouped);
  state.counters["copies"] = c.copies;
  state.counters["target_s"] = target;
  state.counters["within_target"] = seconds <= target ? 1 : 0;
  state.counters["workers"] = 2 * LogicalProcessorCount();
  state.SetLabel(std::string("dot ") + simd::DotProductPathName() + ", popcount " +
                 simd::PopCountPathName());
}
BENCHMARK(BM_ComparingPhase)
    ->ArgNames({"similarity", "images"})
    ->Args({95, 10000})
    ->Args({85, 10000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One thread, one MatchVariants call per pair of the first 200 records against all later ones:
// the cost of a pair without the loop, the pool or the groups.
void BM_MatchVariantsPerPair(benchmark::State& state) {
  const float similarity = static_cast<float>(state.range(0));
  Collection& c = CollectionOf(10000);
  const TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
  const auto& images = c.engine.FImages;
  const size_t rows = 200;
  size_t pairs = 0;
  for (auto _ : state) {
    int matched = 0;
    for (size_t i = 0; i < rows; ++i) {
      for (size_t j = i + 1; j < images.size(); ++j) {
        float d = 0;
        matched += MatchVariants(*images[i], *images[j], options, d) ? 1 : 0;
      }
    }
    pairs += rows * images.size() - rows * (rows + 1) / 2;
    benchmark::DoNotOptimize(matched);
  }
  state.counters["pairs_per_s"] =
      benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchVariantsPerPair)
    ->ArgName("similarity")
    ->Arg(95)
    ->Arg(85)
    ->Unit(benchmark::kMillisecond);

// The same loop over the list as CompareImageTask (progress mark per candidate, group and size
// tests) without the matching: what the task costs on top of MatchVariants.
void BM_CandidateLoopOnly(benchmark::State& state) {
  Collection& c = CollectionOf(10000);
  const auto& images = c.engine.FImages;
  const size_t rows = 200;
  size_t pairs = 0;
  TTaskContext context;
  for (auto _ : state) {
    int kept = 0;
    for (size_t i = 0; i < rows; ++i) {
      const TDImage* a = images[i].get();
      for (size_t j = i + 1; j < images.size(); ++j) {
        if (!context.Proceed()) break;
        const TDImage* b = images[j].get();
        if (a->FGroup && b->FGroup) continue;
        if (b->FWidth == 0 || b->FHeight == 0) continue;
        if (b == a) continue;
        if (a->FCheckState == 1 && b->FCheckState == 1 && a->FRootIndex == b->FRootIndex) continue;
        ++kept;
      }
    }
    pairs += rows * images.size() - rows * (rows + 1) / 2;
    benchmark::DoNotOptimize(kept);
  }
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CandidateLoopOnly)->Unit(benchmark::kMillisecond);

// What a pair costs on this collection, counted (not timed) over the first 500 records against
// all later ones, following MatchVariants' order of attempts: pre-filter tests and correlations
// per pair at 95 and 85, and how many unrelated normal-normal pairs correlate at 0.85 or more (the
// collection's realism: real photo libraries have a small share of such look-alikes).
void BM_PairStatistics(benchmark::State& state) {
  Collection& c = CollectionOf(10000);
  const auto& images = c.engine.FImages;
  const size_t rows = 500;
  struct Count {
    double pairs = 0, prefilter = 0, correlations = 0, matched = 0;
  } at95, at85;
  double r85 = 0, r95 = 0, normal_pairs = 0;
  auto walk = [&](const TDImage& a, const TDImage& b, const TCompareOptions& o, Count& n) {
    n.pairs += 1;
    auto attempt = [&](int x, int y) {
      const TSignature* sa = a.Signature(x);
      const TSignature* sb = b.Signature(y);
      if (!sa || !sb) return false;
      if (o.Prefilter) {
        n.prefilter += 1;
        if (!(GradientSimilarity(a, b, x, y) > 0.7f)) return false;
      }
      n.correlations += 1;
      return static_cast<double>(sa->Correlation(*sb)) >= static_cast<double>(o.Threshold);
    };
    const bool m =
        attempt(svNormal, svNormal) || attempt(svNormal, sv90) || attempt(sv90, svNormal) ||
        attempt(svNormal, sv180) || attempt(sv180, svNormal) || attempt(svNormal, sv270) ||
        attempt(sv270, svNormal) || attempt(svNormal, svAutoCrop) || attempt(svAutoCrop, svNormal);
    n.matched += m ? 1 : 0;
  };
  const TCompareOptions o95 = TCompareOptions::FromSimilarity(95);
  const TCompareOptions o85 = TCompareOptions::FromSimilarity(85);
  for (auto _ : state) {
    for (size_t i = 0; i < rows; ++i) {
      for (size_t j = i + 1; j < images.size(); ++j) {
        const TDImage& a = *images[i];
        const TDImage& b = *images[j];
        walk(a, b, o95, at95);
        walk(a, b, o85, at85);
        const float r = a.FSignature->Correlation(*b.FSignature);
        normal_pairs += 1;
        r85 += r >= 0.85f ? 1 : 0;
        r95 += r >= 0.95f ? 1 : 0;
      }
    }
  }
  state.counters["prefilter_per_pair_95"] = at95.prefilter / at95.pairs;
  state.counters["corr_per_pair_95"] = at95.correlations / at95.pairs;
  state.counters["corr_per_pair_85"] = at85.correlations / at85.pairs;
  state.counters["match_ppm_95"] = 1e6 * at95.matched / at95.pairs;
  state.counters["match_ppm_85"] = 1e6 * at85.matched / at85.pairs;
  state.counters["normal_r85_ppm"] = 1e6 * r85 / normal_pairs;
  state.counters["normal_r95_ppm"] = 1e6 * r95 / normal_pairs;
}
BENCHMARK(BM_PairStatistics)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

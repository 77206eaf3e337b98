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
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/comparer.h"
#include "engine/dvezere.h"
#include "engine/gradient_hash.h"
#include "engine/simd.h"
#include "engine/thread_pool.h"
#include "photo_corpus.h"
#include "scan_corpus.h"

namespace {

using namespace sorvelin;

constexpr int kSampleSize = 64;  // precision level 1
constexpr double kDuplicateShare = 0.05;
constexpr uint64_t kSeed = 20240611;

// The gradient-hash pre-filter the comparer used before its exact bound (on from 90.1 %): the
// exploratory loops below still model it, to show what it saved and what it lost.
bool OldHashPrefilter(const TCompareOptions& o) {
  return static_cast<double>(o.Threshold) >= 0.9;
}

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

// Args: similarity in percent, number of records, the bound on (1) or off (0).
void BM_ComparingPhase(benchmark::State& state) {
  const float similarity = static_cast<float>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const bool bound = state.range(2) != 0;
  Collection& c = CollectionOf(n);
  const TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
  const int priority = WorkerPriority();
  double total = 0, cpu = 0;
  for (auto _ : state) {
    bench::ForgetGroups(c.engine);
    const double cpu0 = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    bench::RunComparingPhase(c.engine, options, priority, bound);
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
    ->ArgNames({"similarity", "images", "bound"})
    ->Args({95, 10000, 1})
    ->Args({90, 10000, 1})
    ->Args({85, 10000, 1})
    ->Args({95, 10000, 0})
    ->Args({90, 10000, 0})
    ->Args({85, 10000, 0})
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

// --- What a different layout would give ---------------------------------------------------------
// The records keep each signature and its cells in separate heap blocks and the hashes at the end
// of a 464-byte record, so every candidate costs cache misses all over the heap. The layout below
// packs, per record in list order, the five variants' hashes (80 bytes), cells, sums and a coarse
// summary into arrays the candidate loop walks in order. The decisions are MatchVariants' own:
// every benchmark here counts the pairs on which it disagrees with MatchVariants (must be 0).

// The variants of the default settings in MatchVariants' order of attempts (index into kPacked).
constexpr TSignatureVariant kPacked[5] = {svNormal, sv90, sv180, sv270, svAutoCrop};
constexpr int kAttempts[9][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {2, 0},
                                 {0, 3}, {3, 0}, {0, 4}, {4, 0}};
constexpr int kCells = 256;  // 16 x 16 at precision level 1

struct PackedTable {
  size_t n = 0;
  int coarse = 0;                     // coarse values per variant
  std::vector<TGradientHash> hashes;  // n x 5
  std::vector<uint16_t> cells;        // n x 5 x 256
  std::vector<float> sum;             // n x 5: FSum
  std::vector<double> var;            // n x 5: FSumSq - FSqTerm
  // n x 5 x coarse: the centred block sums of block x block cells, scaled so that their dot
  // product is the correlation's share carried by the blocks; resid: what is left (see Bound).
  std::vector<float> unit;
  std::vector<float> resid;  // n x 5
};

// The block means are an orthogonal projection P of the centred cells, so for centred x and y
// x.y = Px.Py + (x-Px).(y-Px) <= Px.Py + |x-Px| |y-Py| (Cauchy-Schwarz): divided by |x| |y| that
// bounds the correlation from above with numbers kept per variant.
PackedTable Pack(const TImageList& images, int block) {
  PackedTable t;
  t.n = images.size();
  const int side = 16 / block;
  t.coarse = side * side;
  t.hashes.resize(t.n * 5);
  t.cells.resize(t.n * 5 * kCells);
  t.sum.resize(t.n * 5);
  t.var.resize(t.n * 5);
  t.unit.resize(t.n * 5 * static_cast<size_t>(t.coarse));
  t.resid.resize(t.n * 5);
  for (size_t i = 0; i < t.n; ++i) {
    for (int v = 0; v < 5; ++v) {
      const size_t k = i * 5 + static_cast<size_t>(v);
      const TSignature& sig = *images[i]->Signature(kPacked[v]);
      t.hashes[k] = images[i]->FGradientHash[kPacked[v]];
      std::copy(sig.FCells.begin(), sig.FCells.end(), t.cells.begin() + k * kCells);
      t.sum[k] = sig.FSum;
      t.var[k] = sig.FSumSq - sig.FSqTerm;
      const double mean = static_cast<double>(sig.FSum) / kCells;
      const double norm = t.var[k] > 0 ? std::sqrt(t.var[k]) : 1.0;
      double kept = 0;
      for (int by = 0; by < side; ++by) {
        for (int bx = 0; bx < side; ++bx) {
          double s = 0;
          for (int y = 0; y < block; ++y)
            for (int x = 0; x < block; ++x)
              s += sig.FCells[static_cast<size_t>((by * block + y) * 16 + bx * block + x)];
          // Each cell of the block carries the block's centred mean c: |P x|^2 takes block^2 c^2.
          const double c = (s / (block * block) - mean) * block / norm;
          t.unit[k * static_cast<size_t>(t.coarse) + static_cast<size_t>(by * side + bx)] =
              static_cast<float>(c);
          kept += c * c;
        }
      }
      t.resid[k] = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - kept)));
    }
  }
  return t;
}

// TSignature::Correlation on packed cells, operation for operation.
float PackedCorrelation(const PackedTable& t, size_t ka, size_t kb) {
  const uint16_t* a = &t.cells[ka * kCells];
  const uint16_t* b = &t.cells[kb * kCells];
  if (std::memcmp(a, b, kCells * sizeof(uint16_t)) == 0) return 1.0f;
  const double dot = static_cast<double>(simd::DotProductU16(a, b, kCells));
  const double numerator =
      dot - static_cast<double>(t.sum[ka]) * static_cast<double>(t.sum[kb]) / kCells;
  const double product = t.var[ka] * t.var[kb];
  if (!(product > 0)) return 0.0f;
  return static_cast<float>(std::clamp(numerator / std::sqrt(product), -1.0, 1.0));
}

struct PassCounts {
  double bounded = 0, pruned = 0;
};

// One pass of the first `rows` records against all later ones; returns the matches. Inlined into
// each caller so that the popcount compiles to what the caller's target allows.
[[gnu::always_inline]] inline int PackedPass(const PackedTable& t, const TCompareOptions& o,
                                             int block, size_t rows, PassCounts& counts) {
  const double threshold = static_cast<double>(o.Threshold);
  // Rounding of the float bound is far below this margin, so no pair at or above the threshold
  // is ever pruned.
  const float bound_cut = static_cast<float>(threshold - 1e-4);
  int matched = 0;
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = i + 1; j < t.n; ++j) {
      for (const auto& at : kAttempts) {
        const size_t ka = i * 5 + static_cast<size_t>(at[0]);
        const size_t kb = j * 5 + static_cast<size_t>(at[1]);
        if (OldHashPrefilter(o)) {
          const TGradientHash& ha = t.hashes[ka];
          const TGradientHash& hb = t.hashes[kb];
          const int d = std::popcount(ha.h ^ hb.h) + std::popcount(ha.v ^ hb.v);
          if (!(1.0f - static_cast<float>(d) / 128.0f > 0.7f)) continue;
        }
        if (block > 0) {
          const float* ua = &t.unit[ka * static_cast<size_t>(t.coarse)];
          const float* ub = &t.unit[kb * static_cast<size_t>(t.coarse)];
          float bound = t.resid[ka] * t.resid[kb];
          for (int q = 0; q < t.coarse; ++q) bound += ua[q] * ub[q];
          counts.bounded += 1;
          if (bound < bound_cut) {
            counts.pruned += 1;
            continue;
          }
        }
        if (static_cast<double>(PackedCorrelation(t, ka, kb)) >= threshold) {
          ++matched;
          break;
        }
      }
    }
  }
  return matched;
}

int PackedPassBaseline(const PackedTable& t, const TCompareOptions& o, int block, size_t rows,
                       PassCounts& counts) {
  return PackedPass(t, o, block, rows, counts);
}

// The same with the processor's population-count instruction (the baseline x86-64 target has
// none, so std::popcount is a dozen instructions there).
__attribute__((target("popcnt"))) int PackedPassPopcnt(const PackedTable& t,
                                                       const TCompareOptions& o, int block,
                                                       size_t rows, PassCounts& counts) {
  return PackedPass(t, o, block, rows, counts);
}

// Args: similarity, block edge of the coarse summary (0: no bound), 1 to use the population-count
// instruction. One thread, the first 200 records against all later ones, as
// BM_MatchVariantsPerPair.
void BM_PackedPerPair(benchmark::State& state) {
  const float similarity = static_cast<float>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  const bool popcnt = state.range(2) != 0;
  if (popcnt && !simd::CpuHasPopcnt()) {
    state.SkipWithError("no population-count instruction");
    return;
  }
  Collection& c = CollectionOf(10000);
  const auto& images = c.engine.FImages;
  const PackedTable t = Pack(images, block > 0 ? block : 4);
  const TCompareOptions o = TCompareOptions::FromSimilarity(similarity);
  const double threshold = static_cast<double>(o.Threshold);
  const float bound_cut = static_cast<float>(threshold - 1e-4);
  const size_t rows = 200;
  size_t pairs = 0;
  PassCounts counts;
  for (auto _ : state) {
    const int matched = popcnt ? PackedPassPopcnt(t, o, block, rows, counts)
                               : PackedPassBaseline(t, o, block, rows, counts);
    pairs += rows * t.n - rows * (rows + 1) / 2;
    benchmark::DoNotOptimize(matched);
  }
  // The decisions, checked against MatchVariants outside the timing.
  int disagree = 0;
  for (size_t i = 0; i < 20; ++i) {
    for (size_t j = i + 1; j < t.n; ++j) {
      float d = 0;
      const bool want = MatchVariants(*images[i], *images[j], o, d);
      bool got = false;
      for (const auto& at : kAttempts) {
        const size_t ka = i * 5 + static_cast<size_t>(at[0]);
        const size_t kb = j * 5 + static_cast<size_t>(at[1]);
        if (OldHashPrefilter(o) && !(GradientSimilarity(t.hashes[ka], t.hashes[kb]) > 0.7f))
          continue;
        if (block > 0) {
          float bound = t.resid[ka] * t.resid[kb];
          for (int q = 0; q < t.coarse; ++q)
            bound += t.unit[ka * static_cast<size_t>(t.coarse) + static_cast<size_t>(q)] *
                     t.unit[kb * static_cast<size_t>(t.coarse) + static_cast<size_t>(q)];
          if (bound < bound_cut) continue;
        }
        if (static_cast<double>(PackedCorrelation(t, ka, kb)) >= threshold) {
          got = true;
          break;
        }
      }
      disagree += want != got ? 1 : 0;
    }
  }
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["disagreements"] = disagree;
  if (block > 0)
    state.counters["pruned_share"] = counts.bounded > 0 ? counts.pruned / counts.bounded : 0;
}
BENCHMARK(BM_PackedPerPair)
    ->ArgNames({"similarity", "block", "popcnt"})
    ->Args({95, 0, 0})
    ->Args({95, 0, 1})
    ->Args({85, 0, 0})
    ->Args({85, 4, 0})
    ->Args({85, 2, 0})
    ->Unit(benchmark::kMillisecond);

// The whole phase over the packed table, as CompareImageTask would run it: the same pool, one
// task per record, the same AddMatch commits; the candidate loop reads only the table (a byte
// per record stands for the group test), marks progress every 64 candidates and uses the
// population-count instruction. What the proposal would give the scan.
struct PackedPhase {
  const PackedTable* table;
  const TCompareOptions* options;
  TDVezere* engine;
  std::unique_ptr<std::atomic<uint8_t>[]> grouped;
};

[[gnu::always_inline]] inline void PackedCompareTask(const PackedPhase& p, size_t i,
                                                     TTaskContext& context) {
  const PackedTable& t = *p.table;
  const TCompareOptions& o = *p.options;
  const double threshold = static_cast<double>(o.Threshold);
  TDImage* a = p.engine->FImages[i].get();
  for (size_t j = i + 1; j < t.n; ++j) {
    if ((j & 63) == 0 && !context.Proceed()) return;
    if (p.grouped[i].load(std::memory_order_relaxed) &&
        p.grouped[j].load(std::memory_order_relaxed))
      continue;
    for (const auto& at : kAttempts) {
      const size_t ka = i * 5 + static_cast<size_t>(at[0]);
      const size_t kb = j * 5 + static_cast<size_t>(at[1]);
      if (OldHashPrefilter(o)) {
        const TGradientHash& ha = t.hashes[ka];
        const TGradientHash& hb = t.hashes[kb];
        const int d = std::popcount(ha.h ^ hb.h) + std::popcount(ha.v ^ hb.v);
        if (!(1.0f - static_cast<float>(d) / 128.0f > 0.7f)) continue;
      }
      const float d = PackedCorrelation(t, ka, kb);
      if (static_cast<double>(d) >= threshold) {
        TDImage* b = p.engine->FImages[j].get();
        context.Commit([&] {
          p.engine->AddMatch(d, a, b, true);
          // With exclusive matches both records are in a group afterwards.
          p.grouped[i].store(1, std::memory_order_relaxed);
          p.grouped[j].store(1, std::memory_order_relaxed);
        });
        break;
      }
    }
  }
}

void PackedCompareTaskBaseline(const PackedPhase& p, size_t i, TTaskContext& context) {
  PackedCompareTask(p, i, context);
}
__attribute__((target("popcnt"))) void PackedCompareTaskPopcnt(const PackedPhase& p, size_t i,
                                                               TTaskContext& context) {
  PackedCompareTask(p, i, context);
}

void BM_PackedComparingPhase(benchmark::State& state) {
  const float similarity = static_cast<float>(state.range(0));
  Collection& c = CollectionOf(10000);
  TDVezere& e = c.engine;
  const PackedTable t = Pack(e.FImages, 4);
  const TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
  const bool popcnt = simd::CpuHasPopcnt();
  const int priority = WorkerPriority();
  double total = 0, cpu = 0;
  for (auto _ : state) {
    bench::ForgetGroups(e);
    PackedPhase p{&t, &options, &e, std::make_unique<std::atomic<uint8_t>[]>(t.n)};
    const double cpu0 = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
      TThreadPool pool(2 * LogicalProcessorCount(), priority);
      for (size_t i = 0; i + 1 < t.n; ++i) {
        pool.Submit([&p, i, popcnt](TTaskContext& context) {
          if (popcnt)
            PackedCompareTaskPopcnt(p, i, context);
          else
            PackedCompareTaskBaseline(p, i, context);
        });
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    cpu += ProcessCpuSeconds() - cpu0;
    state.SetIterationTime(took.count());
    total += took.count();
  }
  size_t grouped = 0;
  for (const auto& g : e.FGroups) grouped += g->Count();
  const double pairs = double(t.n) * (t.n - 1) / 2;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu / iterations;
  state.counters["cpu_ns_per_pair"] = cpu / iterations * 1e9 / pairs;
  state.counters["ns_per_pair"] = total / iterations * 1e9 / pairs;
  state.counters["groups"] = static_cast<double>(e.FGroups.size());
  state.counters["grouped"] = static_cast<double>(grouped);
  state.counters["table_bytes_per_image"] =
      static_cast<double>(t.hashes.size() * sizeof(TGradientHash) +
                          t.cells.size() * sizeof(uint16_t) + t.sum.size() * sizeof(float) +
                          t.var.size() * sizeof(double)) /
      static_cast<double>(t.n);
}
BENCHMARK(BM_PackedComparingPhase)
    ->ArgName("similarity")
    ->Arg(95)
    ->Arg(85)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
      if (OldHashPrefilter(o)) {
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

// --- Large collections ------------------------------------------------------------------------
// The comparing phase over 10,000 to 100,000 records, synthetic (scan_corpus.h) and real photo
// windows (photo_corpus.h, kept under SORVELIN_BENCH_DATA, default the working folder), with the
// candidate index (index 1) and with the all-pairs walk (index 0), side by side. Reported: CPU of
// every thread, wall time, the heap's peak above what the records and the table hold (sampled
// every 5 ms), the process's peak resident set, and the share of pairs decided (handed to the
// pair decision; the all-pairs walk decides every pair). At the end a table with the growth
// exponent fitted over the sizes and what 1,000,000 records would take.

double HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

double PeakResidentMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::string DataFolder() {
  const char* given = std::getenv("SORVELIN_BENCH_DATA");
  return given ? given : ".";
}

// The one collection kept loaded (source 0 synthetic, 1 real photos, 2 copies of one picture).
struct LargeCollection {
  int source = -1, n = 0;
  TDVezere engine;
  double records_bytes = 0;
};
LargeCollection& LargeCollectionOf(int source, int n) {
  static std::unique_ptr<LargeCollection> kept;
  if (kept && kept->source == source && kept->n == n) return *kept;
  kept.reset();
  malloc_trim(0);
  const double before = HeapInUse();
  kept = std::make_unique<LargeCollection>();
  kept->source = source;
  kept->n = n;
  if (source == 0) {
    bench::AddLoadedRecords(kept->engine, n, kDuplicateShare, kSeed, kSampleSize);
  } else if (source == 1) {
    if (bench::AddPhotoRecords(kept->engine, n, kSeed, kSampleSize, DataFolder()) < 0)
      kept->engine.FImages.clear();
  } else {
    // Copies of one picture: every record the same loaded photo window.
    TDVezere one;
    bench::AddPhotoRecords(one, 1, kSeed, kSampleSize, DataFolder());
    if (one.FImages.empty()) bench::AddLoadedRecords(one, 1, 0, kSeed, kSampleSize);
    const TDImage& original = *one.FImages[0];
    for (int i = 0; i < n; ++i) {
      TDirEntry entry;
      entry.Name = bench::PhotoName(i);
      entry.Size = 3'000'000;
      auto image = TDImage::CreateFromEntry(bench::PhotoFolder(i), entry, kSampleSize);
      image->FWidth = original.FWidth;
      image->FHeight = original.FHeight;
      for (int code = 0; code < kVariantSlots; ++code)
        if (original.Signature(code))
          *image->SignatureSlot(code) = std::make_unique<TSignature>(*original.Signature(code));
      kept->engine.FImages.push_back(std::move(image));
    }
  }
  kept->records_bytes = HeapInUse() - before;
  return *kept;
}

struct LargeResult {
  int source, n, similarity, index;
  double cpu, wall, peak_above_records_mb, table_mb, records_mb, rss_mb, decided, groups;
};
std::vector<LargeResult>& LargeResults() {
  static std::vector<LargeResult> results;
  return results;
}

// Args: source (0 synthetic, 1 real, 2 copies), records, similarity, index (1) or all-pairs (0).
void BM_LargeCollection(benchmark::State& state) {
  const int source = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int similarity = static_cast<int>(state.range(2));
  const bool index = state.range(3) != 0;
  LargeCollection& c = LargeCollectionOf(source, n);
  if (c.engine.FImages.empty()) {
    state.SkipWithError("no photographs installed (scripts/install-deps.sh --bench)");
    return;
  }
  const TCompareOptions options = TCompareOptions::FromSimilarity(static_cast<float>(similarity));
  bench::PhaseFigures f;
  double cpu = 0, wall = 0, peak = 0, table_bytes = 0, table_cpu = 0, index_cpu = 0;
  for (auto _ : state) {
    bench::ForgetGroups(c.engine);
    malloc_trim(0);
    const double base = HeapInUse();
    // The table alone, measured apart: the phase builds its own.
    {
      const double cpu0 = ProcessCpuSeconds();
      TCompareTable table(c.engine.FImages, options);
      table_cpu = ProcessCpuSeconds() - cpu0;
      table_bytes = HeapInUse() - base;
      if (index) {
        const double cpu1 = ProcessCpuSeconds();
        table.BuildIndex(c.engine.FImages.size());
        index_cpu = ProcessCpuSeconds() - cpu1;
      }
    }
    std::atomic<bool> done{false};
    std::atomic<double> high{0};
    std::thread sampler([&] {
      while (!done.load()) {
        const double now = HeapInUse() - base;
        if (now > high.load()) high = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const double cpu0 = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    f = bench::RunComparingPhase(c.engine, options, WorkerPriority(), true, index);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    cpu = ProcessCpuSeconds() - cpu0;
    done = true;
    sampler.join();
    wall = took.count();
    peak = high.load();
    state.SetIterationTime(wall);
  }
  const double pairs = double(n) * (n - 1) / 2;
  const double decided = f.indexed ? static_cast<double>(f.offered) / pairs : 1.0;
  LargeResult r{source,
                n,
                similarity,
                index ? 1 : 0,
                cpu,
                wall,
                std::max(0.0, peak - table_bytes) / 1048576.0,
                table_bytes / 1048576.0,
                c.records_bytes / 1048576.0,
                PeakResidentMB(),
                decided,
                static_cast<double>(c.engine.FGroups.size())};
  LargeResults().push_back(r);
  state.counters["cpu_s"] = cpu;
  state.counters["wall_s"] = wall;
  state.counters["table_cpu_s"] = table_cpu;
  state.counters["index_build_cpu_s"] = index_cpu;
  state.counters["records_MB"] = r.records_mb;
  state.counters["table_MB"] = r.table_mb;
  state.counters["peak_above_table_MB"] = r.peak_above_records_mb;
  state.counters["rss_MB"] = r.rss_mb;
  state.counters["decided_share"] = decided;
  state.counters["sampled_share"] = f.sampled_share;
  state.counters["indexed"] = f.indexed ? 1 : 0;
  state.counters["groups"] = r.groups;
  state.counters["window_peak_matches"] = static_cast<double>(f.peak_matches);
}
void LargeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"source", "images", "similarity", "index"});
  // Copies of one picture.
  b->Args({2, 6000, 95, 1});
  b->Args({2, 6000, 95, 0});
  for (int source : {1, 0}) {
    for (int n : {10000, 20000})
      for (int similarity : {95, 90, 85})
        for (int index : {1, 0}) b->Args({source, n, similarity, index});
    for (int similarity : {95, 90, 85}) b->Args({source, 50000, similarity, 1});
    for (int similarity : {95, 90}) b->Args({source, 100000, similarity, 1});
  }
}
BENCHMARK(BM_LargeCollection)
    ->Apply(LargeArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The growth exponent of CPU over the sizes (least squares on the logarithms) and CPU at
// 1,000,000 records extrapolated from the largest size measured.
void PrintGrowth() {
  const auto& results = LargeResults();
  if (results.empty()) return;
  std::printf("\nsource      sim  walk      fit-exp  cpu@max-n      n-max   cpu@1M(extrap)\n");
  for (int source : {0, 1})
    for (int similarity : {95, 90, 85})
      for (int index : {1, 0}) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int m = 0;
        const LargeResult* largest = nullptr;
        for (const auto& r : results) {
          if (r.source != source || r.similarity != similarity || r.index != index) continue;
          const double x = std::log(r.n), y = std::log(std::max(r.cpu, 1e-6));
          sx += x, sy += y, sxx += x * x, sxy += x * y, ++m;
          if (!largest || r.n > largest->n) largest = &r;
        }
        if (m < 2) continue;
        const double k = (m * sxy - sx * sy) / (m * sxx - sx * sx);
        const double at_1m = largest->cpu * std::pow(1e6 / largest->n, k);
        std::printf("%-10s %4d  %-8s  %6.2f  %9.2f s  %8d  %10.0f s\n",
                    source ? "real" : "synthetic", similarity, index ? "index" : "all-pairs", k,
                    largest->cpu, largest->n, at_1m);
      }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintGrowth();
  return 0;
}

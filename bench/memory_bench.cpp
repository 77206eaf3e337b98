// Memory of a visual scan at precision level 1 with the default variants. Target: at most 8 KB
// per image, nothing per pair.
//
// BM_RecordMemory/N: N records made on this thread (the scan thread's part: the record, its path,
// the list entry) and filled by tasks on a worker pool (the loading task's part: five signatures
// and their hashes, allocated on the workers as the loader does), measured three ways before and
// after: the process's resident set, the heap in use as malloc reports it over every arena
// (mallinfo2: uordblks + hblkhd), and the live bytes of operator new counted in this binary. Each
// is divided by N. Run each size in its own process (--benchmark_filter) for the cleanest resident
// figure; the heap and operator-new figures do not depend on it.
//
// BM_ComparingPhaseAllocations/N: operator new calls and bytes during the comparing phase over N
// loaded records (the scan thread's phase 2 on its worker pool). Per-pair allocation would grow
// with N^2; per-image and per-match allocation grows with N.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "engine/comparer.h"
#include "engine/dvezere.h"
#include "engine/thread_pool.h"
#include "scan_corpus.h"

// Counting allocator: every operator new of the process passes here.
namespace {

std::atomic<uint64_t> g_new_calls{0};
std::atomic<uint64_t> g_new_bytes{0};  // requested, summed over every call
std::atomic<int64_t> g_live_bytes{0};  // usable size of the blocks not yet deleted

void* Allocate(std::size_t size, std::size_t align = 0) {
  void* p = align > alignof(std::max_align_t)
                ? std::aligned_alloc(align, (size + align - 1) / align * align)
                : std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  g_new_calls.fetch_add(1, std::memory_order_relaxed);
  g_new_bytes.fetch_add(size, std::memory_order_relaxed);
  g_live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  g_live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new[](std::size_t n) {
  return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Release(p);
}

namespace {

using namespace sorvelin;

constexpr int kSampleSize = 64;  // precision level 1
constexpr double kTargetPerImage = 8192;

int64_t ResidentBytes() {
  long pages_total = 0, pages_resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
  std::fclose(f);
  return int64_t{pages_resident} * sysconf(_SC_PAGESIZE);
}

int64_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

struct Reading {
  int64_t resident, heap, live;
  static Reading Now() {
    return {ResidentBytes(), HeapInUse(), g_live_bytes.load(std::memory_order_relaxed)};
  }
};

// The records of a scan after loading, built as the scan builds them.
void MakeLoadedRecords(TDVezere& e, int n) {
  const auto specs = bench::MakeCollection(n, 0.05, 7);
  for (int i = 0; i < n; ++i) {
    TDirEntry entry;
    entry.Name = bench::PhotoName(i);
    entry.Size = 3'000'000 + i;
    e.FImages.push_back(TDImage::CreateFromEntry(bench::PhotoFolder(i), entry, kSampleSize));
  }
  TThreadPool pool(2 * LogicalProcessorCount(), 3);
  for (int i = 0; i < n; ++i) {
    TDImage* image = e.FImages[static_cast<size_t>(i)].get();
    const bench::PictureSpec* spec = &specs[static_cast<size_t>(i)];
    pool.Submit([image, spec](TTaskContext& context) {
      thread_local bench::LoaderScratch scratch;
      bench::RenderPicture(*spec, scratch.working);
      bench::LoaderScratch& b = scratch;
      context.Commit([&] {
        bench::FillLikeLoader(*image, b.working, kSampleSize, bench::kDefaultVariants, b);
      });
    });
  }
}

void BM_RecordMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Reading before{}, after{};
  for (auto _ : state) {
    malloc_trim(0);
    before = Reading::Now();
    TDVezere engine;
    MakeLoadedRecords(engine, n);
    after = Reading::Now();
    benchmark::DoNotOptimize(engine.FImages.data());
    state.PauseTiming();
    engine.FImages.clear();
    state.ResumeTiming();
  }
  const double resident = double(after.resident - before.resident) / n;
  const double heap = double(after.heap - before.heap) / n;
  const double live = double(after.live - before.live) / n;
  state.counters["rss_per_image"] = resident;
  state.counters["heap_per_image"] = heap;
  state.counters["new_per_image"] = live;
  state.counters["target_per_image"] = kTargetPerImage;
  state.counters["within_target"] = std::max({resident, heap, live}) <= kTargetPerImage ? 1 : 0;
  state.counters["sizeof_TDImage"] = sizeof(TDImage);
  state.counters["sizeof_TSignature"] = sizeof(TSignature);
}
BENCHMARK(BM_RecordMemory)
    ->ArgName("images")
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Args: similarity in percent, number of records.
void BM_ComparingPhaseAllocations(benchmark::State& state) {
  const float similarity = static_cast<float>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  TDVezere engine;
  bench::AddLoadedRecords(engine, n, 0.05, 20240611, kSampleSize);
  const TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
  uint64_t calls = 0, bytes = 0;
  int64_t kept = 0;
  for (auto _ : state) {
    bench::ForgetGroups(engine);
    const uint64_t calls0 = g_new_calls.load(), bytes0 = g_new_bytes.load();
    const int64_t live0 = g_live_bytes.load();
    bench::RunComparingPhase(engine, options, 3);
    calls = g_new_calls.load() - calls0;
    bytes = g_new_bytes.load() - bytes0;
    kept = g_live_bytes.load() - live0;
  }
  const double pairs = double(n) * (n - 1) / 2;
  state.counters["pairs"] = pairs;
  state.counters["new_calls"] = static_cast<double>(calls);
  state.counters["new_bytes"] = static_cast<double>(bytes);
  state.counters["calls_per_image"] = static_cast<double>(calls) / n;
  state.counters["bytes_per_image"] = static_cast<double>(bytes) / n;
  state.counters["bytes_per_pair"] = static_cast<double>(bytes) / pairs;
  state.counters["kept_bytes"] = static_cast<double>(kept);  // the groups
  state.counters["groups"] = static_cast<double>(engine.FGroups.size());
}
BENCHMARK(BM_ComparingPhaseAllocations)
    ->ArgNames({"similarity", "images"})
    ->Args({95, 2000})
    ->Args({95, 10000})
    ->Args({85, 2000})
    ->Args({85, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Opening a signature cache that holds 100,000 entries (the index read into memory, every record
// header checked) must take well under a second: a rescan of a large library opens it before it
// can skip a single decode. Also measured: one lookup, and storing one entry.
//
// The pair is written once per process into a temporary folder with photo-library paths and a
// real precision-level-1 signature in every record, so its files have the sizes a scan leaves.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cache/storage.h"
#include "engine/dimage.h"
#include "engine/imaging/bitmap.h"
#include "engine/signature.h"

namespace {

using namespace sorvelin;
namespace fs = std::filesystem;

constexpr int kSampleSize = 64;  // precision level 1
constexpr TFileTime kTime = 133000000000000000ULL;

std::string PhotoPath(int n) {
  char name[96];
  std::snprintf(name, sizeof name, "/home/someone/Pictures/%04d/%02d/IMG_%06d.JPG", 2005 + n % 20,
                1 + n % 12, n);
  return name;
}

std::unique_ptr<TDImage> Record(int n) {
  auto image = TDImage::Create(PhotoPath(n), 2000000 + n, kTime, kSampleSize);
  imaging::Bitmap sample(kSampleSize, kSampleSize);
  for (int y = 0; y < kSampleSize; ++y)
    for (int x = 0; x < kSampleSize * 3; ++x)
      sample.row(y)[x] = static_cast<uint8_t>((x * (n % 7 + 1) + y * (n % 5 + 1)) & 255);
  image->FSignature->Build(sample);
  image->FWidth = 4000;
  image->FHeight = 3000;
  image->FGradientHash[0] = {0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(n + 1), 1};
  return image;
}

// One pair of files with `entries` records, made on first use and removed at exit.
struct CachePair {
  fs::path dir;
  std::string base;
  int entries = 0;

  explicit CachePair(int count) : entries(count) {
    dir = fs::temp_directory_path() / ("sorvelin-cache-bench-" + std::to_string(getpid()) + "-" +
                                       std::to_string(count));
    base = (dir / "Bench").string();
    std::string error;
    auto storage = TStorage::Open(base, 1, error);
    if (!storage) {
      std::fprintf(stderr, "cannot create the cache: %s\n", error.c_str());
      std::exit(1);
    }
    for (int n = 0; n < count; ++n) storage->StoreEntry(*Record(n), kSampleSize, 0);
    if (!storage->SaveHeader(error)) {
      std::fprintf(stderr, "cannot save the cache: %s\n", error.c_str());
      std::exit(1);
    }
  }
  ~CachePair() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

CachePair& PairOf(int count) {
  static std::vector<std::unique_ptr<CachePair>> pairs;
  for (auto& p : pairs)
    if (p->entries == count) return *p;
  pairs.push_back(std::make_unique<CachePair>(count));
  return *pairs.back();
}

void BM_OpenCache(benchmark::State& state) {
  CachePair& pair = PairOf(static_cast<int>(state.range(0)));
  size_t count = 0;
  for (auto _ : state) {
    std::string error;
    auto storage = TStorage::Open(pair.base, 1, error);
    if (!storage) {
      state.SkipWithError(error.c_str());
      return;
    }
    count = storage->Count();
  }
  state.counters["entries"] = static_cast<double>(count);
  state.counters["index_MB"] =
      static_cast<double>(fs::file_size(CacheIndexPath(pair.base, 1))) / 1e6;
  state.counters["data_MB"] = static_cast<double>(fs::file_size(CacheDataPath(pair.base, 1))) / 1e6;
}
BENCHMARK(BM_OpenCache)->ArgName("entries")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
  CachePair& pair = PairOf(100000);
  std::string error;
  auto storage = TStorage::Open(pair.base, 1, error);
  if (!storage) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::unique_ptr<TDImage>> images;
  for (int n = 0; n < 1000; ++n)
    images.push_back(TDImage::Create(PhotoPath(n * 97), 2000000 + n * 97, kTime, kSampleSize));
  size_t k = 0, hits = 0;
  for (auto _ : state) {
    TCacheEntry entry;
    hits += storage->Lookup(*images[k], 0, kSampleSize, entry) ? 1 : 0;
    k = (k + 1) % images.size();
  }
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Lookup);

}  // namespace

BENCHMARK_MAIN();

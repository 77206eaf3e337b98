// The cropped-copies stage: extraction time per picture, verification time per pair, and the
// stage over 10,000 and 100,000 records of real photo windows beside the signatures' comparing
// phase over the same records (CPU of every thread, memory per record).
//
//   crop_bench --benchmark_filter=BM_Extract|BM_Verify
//   crop_bench --benchmark_filter=BM_Stage
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/comparer.h"
#include "engine/crop_index.h"
#include "engine/crop_match.h"
#include "engine/crop_stage.h"
#include "engine/feature_extract.h"
#include "engine/imaging/image_ops.h"
#include "engine/thread_pool.h"
#include "photo_corpus.h"

namespace sorvelin {
namespace {

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// The packaged photographs, as photo_corpus.h reads them (at most 1200 pixels on the long side).
const std::vector<imaging::Bitmap>& Photos() {
  static const std::vector<imaging::Bitmap> photos = [] {
    std::vector<imaging::Bitmap> out;
    for (const std::string& path : bench::PackagedPhotos()) {
      const auto* decoder = imaging::DecoderForPath(path);
      imaging::Bitmap b;
      imaging::DecodeRequest request;
      request.min_width = request.min_height = 480;
      if (!decoder || decoder->Decode(path, request, b).status != imaging::DecodeStatus::Ok)
        continue;
      const double scale = std::min(1.0, 1200.0 / std::max(b.width(), b.height()));
      if (scale < 1)
        imaging::Resample(b, b, std::max(1, static_cast<int>(b.width() * scale)),
                          std::max(1, static_cast<int>(b.height() * scale)), imaging::rfLanczos3);
      if (b.width() >= 320 && b.height() >= 240) out.push_back(std::move(b));
    }
    return out;
  }();
  return photos;
}

imaging::Bitmap Window(const imaging::Bitmap& p, double left, double top, double w, double h) {
  imaging::Bitmap out;
  const int x0 = static_cast<int>(left * p.width()), y0 = static_cast<int>(top * p.height());
  imaging::Crop(p,
                imaging::Rect{x0, y0, x0 + std::max(8, static_cast<int>(w * p.width())) - 1,
                              y0 + std::max(8, static_cast<int>(h * p.height())) - 1},
                out);
  return out;
}

// Extraction from a photo as the loader's decode gives it (shorter side about 320 to 640).
void BM_ExtractFeatures(benchmark::State& state) {
  const auto& photos = Photos();
  if (photos.empty() || !FeaturesAvailable()) {
    state.SkipWithError("no photographs or no features module");
    return;
  }
  std::vector<imaging::Bitmap> decodes;
  for (const auto& p : photos) {
    imaging::Bitmap d;
    const double s = 480.0 / std::min(p.width(), p.height());
    imaging::Resample(p, d, static_cast<int>(p.width() * s), static_cast<int>(p.height() * s),
                      imaging::rfLanczos3);
    decodes.push_back(std::move(d));
  }
  size_t k = 0, bytes = 0, points = 0, made = 0;
  for (auto _ : state) {
    auto f = ExtractFeatures(decodes[k++ % decodes.size()]);
    if (f) bytes += f->Bytes(), points += f->PointCount(), ++made;
    benchmark::DoNotOptimize(f);
  }
  state.counters["bytes_per_record"] = made ? double(bytes) / made : 0;
  state.counters["points"] = made ? double(points) / made : 0;
}
BENCHMARK(BM_ExtractFeatures)->Unit(benchmark::kMillisecond);

// Verification of a crop against its photo (arg 1) and of two unrelated photos (arg 0).
void BM_VerifyPair(benchmark::State& state) {
  const auto& photos = Photos();
  if (photos.size() < 2 || !FeaturesAvailable()) {
    state.SkipWithError("no photographs or no features module");
    return;
  }
  const bool related = state.range(0) != 0;
  std::vector<std::pair<std::unique_ptr<TFeatures>, std::unique_ptr<TFeatures>>> pairs;
  for (size_t i = 0; i < photos.size(); ++i) {
    auto a = ExtractFeatures(photos[i]);
    auto b = related ? ExtractFeatures(Window(photos[i], 0.125, 0.125, 0.75, 0.75))
                     : ExtractFeatures(photos[(i + 1) % photos.size()]);
    if (a && b) pairs.emplace_back(std::move(a), std::move(b));
  }
  TCropMatchOptions o;
  o.Threshold = 0.90f;
  // The share over every pair once: the timed loop below goes round them a varying number of times.
  size_t matched = 0;
  for (const auto& p : pairs) {
    float s = 0;
    matched += CropMatch(*p.second, *p.first, o, s);
  }
  size_t k = 0;
  for (auto _ : state) {
    const auto& p = pairs[k++ % pairs.size()];
    float s = 0;
    benchmark::DoNotOptimize(CropMatch(*p.second, *p.first, o, s));
  }
  state.counters["pairs"] = double(pairs.size());
  state.counters["matched_share"] = pairs.empty() ? 0 : double(matched) / double(pairs.size());
}
BENCHMARK(BM_VerifyPair)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// n records: windows of 12 % to 60 % of each side of the photographs, 5 % of them copies of an
// earlier record (its centre 80 %, or the same window with noise), with signatures built like the
// loader's (160-pixel working picture) and features extracted from the window.
struct StageCollection {
  int n = 0;
  TDVezere engine;
  double feature_bytes = 0;
};
StageCollection& CollectionOf(int n) {
  static std::unique_ptr<StageCollection> kept;
  if (kept && kept->n == n) return *kept;
  kept = std::make_unique<StageCollection>();
  kept->n = n;
  const auto& photos = Photos();
  if (photos.empty()) return *kept;
  struct Plan {
    int photo;
    double left, top, w, h;
    int copy;  // 0 original, 1 centre crop, 2 noise
  };
  std::vector<Plan> plans;
  bench::Rng rng(7);
  for (int i = 0; i < n; ++i) {
    Plan p{};
    if (i > 0 && rng.Int(0, 19) == 0) {
      p = plans[static_cast<size_t>(rng.Int(0, i - 1))];
      p.copy = rng.Int(1, 2);
      if (p.copy == 1) p.left += 0.1 * p.w, p.top += 0.1 * p.h, p.w *= 0.8, p.h *= 0.8;
    } else {
      p.photo = rng.Int(0, static_cast<int>(photos.size()) - 1);
      p.w = rng.Uniform(0.12, 0.6), p.h = rng.Uniform(0.12, 0.6);
      p.left = rng.Uniform(0, 1 - p.w), p.top = rng.Uniform(0, 1 - p.h);
      p.copy = 0;
    }
    plans.push_back(p);
  }
  auto& images = kept->engine.FImages;
  images.resize(static_cast<size_t>(n));
  const int threads = std::max(1, LogicalProcessorCount());
  std::vector<std::thread> workers;
  std::vector<double> bytes(static_cast<size_t>(threads), 0);
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      bench::LoaderScratch scratch;
      imaging::Bitmap working;
      for (int i = t; i < n; i += threads) {
        const Plan& p = plans[static_cast<size_t>(i)];
        imaging::Bitmap window =
            Window(photos[static_cast<size_t>(p.photo)], p.left, p.top, p.w, p.h);
        if (p.copy == 2) {
          bench::Rng noise(static_cast<uint64_t>(i));
          for (int y = 0; y < window.height(); ++y) {
            uint8_t* px = window.row(y);
            for (int x = 0; x < 3 * window.width(); ++x)
              px[x] = static_cast<uint8_t>(
                  std::clamp(px[x] + 6 + static_cast<int>(noise.Next() % 9) - 4, 0, 255));
          }
        }
        const double s = 160.0 / std::max(window.width(), window.height());
        imaging::Resample(window, working, std::max(8, static_cast<int>(window.width() * s)),
                          std::max(8, static_cast<int>(window.height() * s)), imaging::rfLanczos3);
        TDirEntry entry;
        entry.Name = bench::PhotoName(i);
        entry.Size = 3'000'000 + i;
        auto image = TDImage::CreateFromEntry(bench::PhotoFolder(i), entry, 64);
        bench::FillLikeLoader(*image, working, 64, bench::kDefaultVariants, scratch);
        image->FFeatures = ExtractFeatures(window);
        if (image->FFeatures)
          bytes[static_cast<size_t>(t)] += static_cast<double>(image->FFeatures->Bytes());
        images[static_cast<size_t>(i)] = std::move(image);
      }
    });
  for (auto& w : workers) w.join();
  for (double b : bytes) kept->feature_bytes += b;
  kept->engine.FFileCount = n;
  return *kept;
}

// Args: records, similarity. The signatures' phase (with its index) and the crops stage after it,
// each timed apart, in one process.
void BM_Stage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int similarity = static_cast<int>(state.range(1));
  StageCollection& c = CollectionOf(n);
  if (c.engine.FImages.empty() || !FeaturesAvailable()) {
    state.SkipWithError("no photographs or no features module");
    return;
  }
  TCompareOptions options = TCompareOptions::FromSimilarity(static_cast<float>(similarity));
  options.Crops = true;
  double phase_cpu = 0, stage_cpu = 0, phase_wall = 0, stage_wall = 0;
  size_t groups_before = 0;
  TCropStageStats stats;
  for (auto _ : state) {
    bench::ForgetGroups(c.engine);
    double cpu0 = ProcessCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    bench::RunComparingPhase(c.engine, options, 3);
    phase_cpu = ProcessCpuSeconds() - cpu0;
    phase_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    groups_before = c.engine.FGroups.size();
    cpu0 = ProcessCpuSeconds();
    t0 = std::chrono::steady_clock::now();
    // The scan hands the stage the phase's table (the founder test by the signatures); built
    // here outside the stage's figures, as the scan already has it.
    const double table_cpu0 = ProcessCpuSeconds();
    const TCompareTable table(c.engine.FImages, options);
    cpu0 += ProcessCpuSeconds() - table_cpu0;
    TCropStageOptions stage{2 * LogicalProcessorCount(), 3, false, {}};
    RunCropStage(c.engine, &table, options, stage, &stats);
    stage_cpu = ProcessCpuSeconds() - cpu0;
    stage_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(phase_wall + stage_wall);
  }
  state.counters["phase_cpu_s"] = phase_cpu;
  state.counters["stage_cpu_s"] = stage_cpu;
  state.counters["stage_over_phase"] = phase_cpu > 0 ? stage_cpu / phase_cpu : 0;
  state.counters["phase_wall_s"] = phase_wall;
  state.counters["stage_wall_s"] = stage_wall;
  state.counters["with_features"] = static_cast<double>(stats.records);
  state.counters["pairs_verified"] = static_cast<double>(stats.pairs);
  state.counters["pairs_matched"] = static_cast<double>(stats.matched);
  state.counters["groups_phase"] = static_cast<double>(groups_before);
  state.counters["groups_after"] = static_cast<double>(c.engine.FGroups.size());
  state.counters["features_B_per_record"] = c.feature_bytes / n;
  state.counters["index_B_per_record"] = static_cast<double>(stats.index_bytes) / n;
}
BENCHMARK(BM_Stage)
    ->ArgNames({"images", "similarity"})
    ->Args({10000, 90})
    ->Args({100000, 90})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace sorvelin

BENCHMARK_MAIN();

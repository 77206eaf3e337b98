#pragma once
// Synthetic photo collections for the scan benchmarks, and the scan thread's comparing phase to
// run over them. A picture is a smooth random field (a
// vertical light gradient plus a few low-frequency sinusoids, tinted per channel, with pixel
// noise), rendered at the size a 1/8 JPEG decode gives for a small screen picture, and turned into
// signatures and gradient hashes step by step the way the loading task does it (auto-crop from
// the decoded picture, one point-sampled square sample, quarter turns of that sample, 9 x 9 grey
// hashes). A share of the collection is copies of other pictures (new noise, a brightness shift, a
// different decode size, a quarter turn, a frame), so that the comparing phase forms groups.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/comparer.h"
#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/gradient_hash.h"
#include "engine/imaging/bitmap.h"
#include "engine/imaging/image_ops.h"
#include "engine/signature.h"
#include "engine/thread_pool.h"

namespace sorvelin::bench {

// The variants the default settings ask for: normal, the three quarter turns, auto-crop.
inline constexpr uint16_t kDefaultVariants = 0x001 | 0x002 | 0x004 | 0x008 | 0x100;
// The loader's colour distance for the auto-crop.
inline constexpr int kCropTolerance = 35;

// A small, fast generator (SplitMix64): the corpus must be the same on every run.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
  }
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % uint64_t(hi - lo + 1)); }

 private:
  uint64_t state_;
};

// What makes one picture: every copy of it shares the recipe.
struct FieldRecipe {
  static constexpr int kWaves = 5;
  double fx[kWaves], fy[kWaves], px[kWaves], py[kWaves], amp[kWaves];
  double gradient;  // brightness change from the top row to the bottom row
  double base[3];   // mean colour
  double gain[3];   // how strongly each channel follows the field
  bool portrait;

  static FieldRecipe Random(Rng& rng) {
    FieldRecipe r{};
    for (int k = 0; k < kWaves; ++k) {
      // Cycles across the picture: mostly broad shapes, a few finer ones, amplitude falling with
      // frequency as in photographs.
      r.fx[k] = rng.Uniform(0.2, 4.0);
      r.fy[k] = rng.Uniform(0.2, 4.0);
      r.px[k] = rng.Uniform(0, 2 * std::numbers::pi);
      r.py[k] = rng.Uniform(0, 2 * std::numbers::pi);
      r.amp[k] = rng.Uniform(20, 70) / std::sqrt(1.0 + r.fx[k] * r.fx[k] + r.fy[k] * r.fy[k]);
    }
    r.gradient = rng.Uniform(-60, 60);
    for (int c = 0; c < 3; ++c) {
      r.base[c] = rng.Uniform(60, 190);
      r.gain[c] = rng.Uniform(0.6, 1.3);
    }
    r.portrait = rng.Int(0, 3) == 0;
    return r;
  }
};

// How a copy differs from its original.
enum class CopyKind { kOriginal, kReencoded, kResized, kTurned, kFramed };

struct PictureSpec {
  FieldRecipe recipe;
  CopyKind kind = CopyKind::kOriginal;
  uint64_t noise_seed = 0;
};

// Renders the picture as the reduced decode would give it.
inline void RenderPicture(const PictureSpec& spec, imaging::Bitmap& out) {
  const FieldRecipe& r = spec.recipe;
  int w = r.portrait ? 120 : 160;
  int h = r.portrait ? 160 : 120;
  if (spec.kind == CopyKind::kResized) {
    // The same photo saved smaller: a 1/8 decode of it has fewer pixels.
    w = w * 3 / 4;
    h = h * 3 / 4;
  }
  const double shift = spec.kind == CopyKind::kReencoded ? 6.0 : 0.0;
  // The frame is a border of one colour around the (smaller) picture.
  const int border = spec.kind == CopyKind::kFramed ? 12 : 0;
  out.Resize(w, h);
  const int iw = w - 2 * border, ih = h - 2 * border;
  std::vector<double> xs(static_cast<size_t>(FieldRecipe::kWaves) * iw);
  std::vector<double> ys(static_cast<size_t>(FieldRecipe::kWaves) * ih);
  for (int k = 0; k < FieldRecipe::kWaves; ++k) {
    for (int x = 0; x < iw; ++x)
      xs[k * iw + x] = std::sin(2 * std::numbers::pi * r.fx[k] * (x + 0.5) / iw + r.px[k]);
    for (int y = 0; y < ih; ++y)
      ys[k * ih + y] =
          r.amp[k] * std::sin(2 * std::numbers::pi * r.fy[k] * (y + 0.5) / ih + r.py[k]);
  }
  Rng noise(spec.noise_seed);
  out.Fill(imaging::RGB{250, 250, 250});
  for (int y = 0; y < ih; ++y) {
    uint8_t* p = out.row(y + border) + 3 * border;
    const double g = r.gradient * ((y + 0.5) / ih - 0.5);
    for (int x = 0; x < iw; ++x, p += 3) {
      double f = g;
      for (int k = 0; k < FieldRecipe::kWaves; ++k) f += xs[k * iw + x] * ys[k * ih + y];
      const uint64_t bits = noise.Next();
      for (int c = 0; c < 3; ++c) {
        const double n = static_cast<double>((bits >> (16 * c)) & 15) - 7.5;  // +-8, like JPEG
        const double v = r.base[c] + shift + r.gain[c] * f + n;
        p[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  if (spec.kind == CopyKind::kTurned) imaging::RotateQuarterTurns(out, 1);
}

// The bitmaps one thread reuses from picture to picture, as the loader's workers do.
struct LoaderScratch {
  imaging::Bitmap working, scratch, sample, variant, hash;
};

// Fills the record's dimensions, signatures and hashes from a decoded picture, the way the loading
// task does: each signature a fresh heap object of the given sample size.
inline void FillLikeLoader(TDImage& image, const imaging::Bitmap& working, int s, uint16_t variants,
                           LoaderScratch& b) {
  using namespace imaging;
  auto hash = [&](int code, const Bitmap& s_by_s) {
    Resample(s_by_s, b.hash, 9, 9, rfNone);
    ConvertToGray(b.hash);
    image.FGradientHash[code] = ComputeGradientHash(b.hash);
  };
  auto build = [&](int code, const Bitmap& s_by_s) {
    auto sig = std::make_unique<TSignature>(s);
    if (!sig->Build(s_by_s)) return;
    *image.SignatureSlot(code) = std::move(sig);
    hash(code, s_by_s);
  };
  if (variants & VariantMask(svAutoCrop)) {
    Rect r;
    const Bitmap* picture = &working;
    if (DetectContentRect(working, working.pixel(0, 0), kCropTolerance, r) &&
        (r.width() != working.width() || r.height() != working.height())) {
      Crop(working, r, b.scratch);
      picture = &b.scratch;
    }
    Resample(*picture, b.variant, s, s, rfNone);
    build(svAutoCrop, b.variant);
  }
  Resample(working, b.sample, s, s, rfNone);
  build(svNormal, b.sample);
  static constexpr TSignatureVariant kTurns[] = {sv90, sv180, sv270};
  for (int k = 1; k <= 3; ++k) {
    if (!(variants & VariantMask(kTurns[k - 1]))) continue;
    RotateQuarterTurns(b.sample, b.variant, k);
    build(kTurns[k - 1], b.variant);
  }
  // A 12-megapixel photo, as the records of a real scan carry.
  image.FWidth = working.width() > working.height() ? 4000 : 3000;
  image.FHeight = working.width() > working.height() ? 3000 : 4000;
}

// The pictures of a collection of n, in scan order: about dup_share of them belong to clusters of
// two to four copies of one picture, the rest are unrelated. Copies are spread over the list.
inline std::vector<PictureSpec> MakeCollection(int n, double dup_share, uint64_t seed) {
  Rng rng(seed);
  std::vector<PictureSpec> specs;
  specs.reserve(static_cast<size_t>(n));
  const int in_clusters = static_cast<int>(n * dup_share);
  static constexpr CopyKind kCopies[] = {CopyKind::kReencoded, CopyKind::kResized,
                                         CopyKind::kTurned, CopyKind::kFramed};
  while (static_cast<int>(specs.size()) < in_clusters) {
    const FieldRecipe recipe = FieldRecipe::Random(rng);
    const int members = std::min(rng.Int(2, 4), in_clusters - static_cast<int>(specs.size()));
    specs.push_back({recipe, CopyKind::kOriginal, rng.Next()});
    for (int m = 1; m < members; ++m) specs.push_back({recipe, kCopies[rng.Int(0, 3)], rng.Next()});
  }
  while (static_cast<int>(specs.size()) < n)
    specs.push_back({FieldRecipe::Random(rng), CopyKind::kOriginal, rng.Next()});
  // Fisher-Yates with the same generator: the copies land anywhere in the list.
  for (size_t i = specs.size(); i > 1; --i) std::swap(specs[i - 1], specs[rng.Next() % i]);
  return specs;
}

// A path as a photo library has them: a few hundred pictures per dated folder.
inline std::string PhotoFolder(int index) {
  const int folder = index / 250;
  return "/home/anna/Pictures/" + std::to_string(2008 + folder % 16) + "/" +
         std::to_string(2008 + folder % 16) + "-" + std::to_string(1 + folder % 12) +
         " Holiday at the lake " + std::to_string(folder) + "/";
}
inline std::string PhotoName(int index) {
  return "IMG_20190712_" + std::to_string(100000 + index) + ".jpg";
}

// Phase 2 of the scan thread: the packed comparison table (with its candidate index unless
// index is off: then every task walks every later record, the all-pairs loop), then one
// comparison task per record over the rest of the list, on a pool of 2 x logical processors that
// is the phase's barrier, joined in row order through the window. The scan's pause point between
// submissions (one uncontended lock) is left out.
// bound: the comparer's exact bound on (as in a scan), or off (every variant pair correlated).
// Returns the table for its counters when keep is given.
struct PhaseFigures {
  bool indexed = false;
  double sampled_share = 1;
  uint64_t offered = 0, correlated = 0, skipped = 0;
  size_t peak_rows = 0, peak_matches = 0, window = 0;
};
inline PhaseFigures RunComparingPhase(TDVezere& e, const TCompareOptions& options, int priority,
                                      bool bound = true, bool index = true) {
  const int32_t n = static_cast<int32_t>(e.FImages.size());
  e.FFileCount = n;
  e.FProcessed = n;
  e.FPhase = 2;
  TCompareTable table(e.FImages, options);
  table.UseBound(bound);
  table.CountPairs(true);
  PhaseFigures f;
  if (bound && index) f.indexed = table.BuildIndex(e.FImages.size());
  f.sampled_share = table.SampledShare();
  const int workers = 2 * LogicalProcessorCount();
  TMatchWindow window(e, table, options, kWindowRowsPerWorker * static_cast<size_t>(workers));
  auto pool = std::make_unique<TThreadPool>(workers, priority);
  TCompareSubmitter submitter(*pool, window, CompareBlockSize(table));
  for (int32_t i = 0; i + 1 < n; ++i) {
    e.FProcessed += 1;
    TDImage* a = e.FImages[static_cast<size_t>(i)].get();
    if (a->FWidth != 0 && a->FHeight != 0)
      submitter.Add(std::make_unique<TComparer>(a, i, &e.FImages, true, &e, options, &table,
                                                &window, submitter.Order()));
  }
  submitter.Flush();
  pool.reset();
  window.Close();
  f.offered = table.Offered();
  f.correlated = table.Correlated();
  f.skipped = table.Skipped();
  f.peak_rows = window.PeakRows();
  f.peak_matches = window.PeakMatches();
  f.window = window.Capacity();
  return f;
}

// Takes every record out of its group, so the phase can run again on the same records.
inline void ForgetGroups(TDVezere& e) {
  e.FGroups.clear();
  for (auto& image : e.FImages) {
    image->FGroup = nullptr;
    image->FSimilarity = 0;
  }
}

// Adds n loaded records of the collection (seeded) to the engine, built on the calling thread.
inline int AddLoadedRecords(TDVezere& e, int n, double dup_share, uint64_t seed, int sample_size) {
  const auto specs = MakeCollection(n, dup_share, seed);
  LoaderScratch scratch;
  int copies = 0;
  for (int i = 0; i < n; ++i) {
    TDirEntry entry;
    entry.Name = PhotoName(i);
    entry.Size = 3'000'000 + i;
    auto image = TDImage::CreateFromEntry(PhotoFolder(i), entry, sample_size);
    RenderPicture(specs[i], scratch.working);
    FillLikeLoader(*image, scratch.working, sample_size, kDefaultVariants, scratch);
    if (specs[i].kind != CopyKind::kOriginal) ++copies;
    e.FImages.push_back(std::move(image));
  }
  e.FFileCount = static_cast<int32_t>(e.FImages.size());
  return copies;
}

}  // namespace sorvelin::bench

// The comparing phase over real photographs: the candidate index yields every pair the pair
// decision accepts, and the rows joined in order through the window give the groups of one worker
// walking the list, whatever the index and the number of workers.
#include <gtest/gtest.h>

#include <random>

#include "engine/comparer.h"
#include "engine/gradient_hash.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/image_ops.h"
#include "engine/scan_flags.h"
#include "engine/thread_pool.h"
#include "variant_record.h"

namespace sorvelin {
namespace {

using imaging::Bitmap;

// Two photographs of a Debian package (golang-github-disintegration-imaging-dev).
const char* const kPhotos[] = {
    "/usr/share/gocode/src/github.com/disintegration/imaging/testdata/branches.jpg",
    "/usr/share/gocode/src/github.com/disintegration/imaging/testdata/flowers.png",
};

using test::Record;

// Windows of the two photographs (each a picture of its own), and after every few a copy of the
// last one: turned, mirrored, framed or brighter. Copies of one picture land apart in the list.
TImageList PhotoRecords(int count) {
  std::vector<Bitmap> photos;
  for (const char* path : kPhotos) {
    photos.emplace_back();
    const auto* decoder = imaging::DecoderForPath(path);
    if (!decoder || decoder->Decode(path, {}, photos.back()).status != imaging::DecodeStatus::Ok)
      return {};
  }
  std::mt19937 rng(11);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  TImageList list;
  std::vector<Bitmap> samples;
  std::vector<imaging::Rect> windows;  // by record, for the windows of photographs
  Bitmap window, sample;
  for (int k = 0; k < count; ++k) {
    const std::string name = "r" + std::to_string(k);
    if (k % 4 == 3 && !samples.empty()) {
      const Bitmap& of = samples[static_cast<size_t>(rng() % samples.size())];
      Bitmap copy;
      switch (k / 4 % 4) {
        case 0:
          imaging::RotateQuarterTurns(of, copy, 1 + k % 3);
          list.push_back(Record(name, copy));
          break;
        case 1:
          imaging::Copy(of, copy);
          imaging::MirrorLeftRight(copy);
          list.push_back(Record(name, copy));
          break;
        case 2: {
          Bitmap framed(64, 64), inner;
          framed.Fill({255, 255, 255});
          imaging::Resample(of, inner, 52, 52, imaging::rfLanczos3);
          for (int y = 0; y < 52; ++y)
            for (int x = 0; x < 52; ++x) framed.set_pixel(x + 6, y + 6, inner.pixel(x, y));
          list.push_back(Record(name, framed, &of));
          break;
        }
        default:
          imaging::Copy(of, copy);
          for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
              auto p = copy.pixel(x, y);
              auto up = [](uint8_t v) { return static_cast<uint8_t>(std::min(255, v + 20)); };
              copy.set_pixel(x, y, {up(p.r), up(p.g), up(p.b)});
            }
          list.push_back(Record(name, copy));
      }
      windows.resize(static_cast<size_t>(k) + 1);
      continue;
    }
    const Bitmap& photo = photos[static_cast<size_t>(k % 2)];
    imaging::Rect r;
    if (k % 4 == 2) {
      // A window moved a little from one taken before on the same photograph: such neighbours
      // correlate at every level, many close to the thresholds.
      r = windows[static_cast<size_t>(k - 2)];
      const int dx = static_cast<int>(uniform(-0.12, 0.12) * r.width());
      const int dy = static_cast<int>(uniform(-0.12, 0.12) * r.height());
      r.left = std::clamp(r.left + dx, 0, photo.width() - r.width());
      r.top = std::clamp(r.top + dy, 0, photo.height() - r.height());
      r.right = r.left + windows[static_cast<size_t>(k - 2)].width() - 1;
      r.bottom = r.top + windows[static_cast<size_t>(k - 2)].height() - 1;
    } else {
      const double share = uniform(0.15, 0.7);
      r.left = static_cast<int>(uniform(0, 1 - share) * photo.width());
      r.top = static_cast<int>(uniform(0, 1 - share) * photo.height());
      r.right = r.left + static_cast<int>(share * photo.width()) - 1;
      r.bottom = r.top + static_cast<int>(share * photo.height()) - 1;
    }
    windows.resize(static_cast<size_t>(k) + 1);
    windows[static_cast<size_t>(k)] = r;
    imaging::Crop(photo, r, window);
    imaging::Resample(window, sample, 64, 64, imaging::rfLanczos3);
    samples.push_back(sample);
    list.push_back(Record(name, sample));
  }
  return list;
}

// The groups as ordered lists of names with similarities.
std::vector<std::vector<std::pair<std::string, float>>> Groups(const TDVezere& engine) {
  std::vector<std::vector<std::pair<std::string, float>>> groups;
  for (const auto& group : engine.FGroups) {
    groups.emplace_back();
    for (const TDImage* image : *group)
      groups.back().emplace_back(image->FName, image->FSimilarity);
  }
  return groups;
}

void Forget(TDVezere& engine) {
  engine.FGroups.clear();
  for (auto& image : engine.FImages) {
    image->FGroup = nullptr;
    image->FSimilarity = 0;
  }
}

struct PhaseRun {
  bool indexed = false;
  size_t window = 0, peak_rows = 0, peak_matches = 0;
  uint64_t correlated = 0;
};

// The scan's comparing phase: one task per record over the later ones, joined through the window.
PhaseRun RunPhase(TDVezere& engine, const TCompareOptions& options, bool index, int workers) {
  Forget(engine);
  TCompareTable table(engine.FImages, options);
  table.CountPairs(true);
  PhaseRun run;
  if (index) run.indexed = table.BuildIndex(engine.FImages.size());
  TMatchWindow window(engine, table, options, kWindowRowsPerWorker * static_cast<size_t>(workers));
  {
    TThreadPool pool(workers, 3);
    TCompareSubmitter submitter(pool, window, CompareBlockSize(table));
    const auto n = static_cast<int32_t>(engine.FImages.size());
    for (int32_t i = 0; i + 1 < n; ++i)
      EXPECT_TRUE(submitter.Add(std::make_unique<TComparer>(
          engine.FImages[static_cast<size_t>(i)].get(), i, &engine.FImages, true, &engine, options,
          &table, &window, submitter.Order())));
    EXPECT_TRUE(submitter.Flush());
  }
  EXPECT_EQ(window.Close(), 0u);
  run.window = window.Capacity();
  run.peak_rows = window.PeakRows();
  run.peak_matches = window.PeakMatches();
  run.correlated = table.Correlated();
  return run;
}

class PhotoPhase : public ::testing::Test {
 protected:
  void SetUp() override {
    AbortRequested = false;
    list_ = PhotoRecords(360);
    if (list_.empty()) GTEST_SKIP() << "the photographs of the package are not installed";
  }
  TImageList list_;
};

TEST_F(PhotoPhase, TheIndexYieldsEveryPairThePairDecisionAccepts) {
  const size_t n = list_.size();
  // Each threshold with the small kinds scanned whole (as a collection this size is) and with
  // the cells of every kind walked (as a large collection's are); last, with one record whose
  // quarter-turned grid is not its picture's turned (the index then keeps a kind per variant).
  struct Case {
    float similarity;
    bool whole, derived;
  };
  for (const auto& [similarity, whole, derived] : std::vector<Case>{{95.0f, true, true},
                                                                    {90.0f, true, true},
                                                                    {85.0f, true, true},
                                                                    {95.0f, false, true},
                                                                    {85.0f, false, true},
                                                                    {90.0f, false, false}}) {
    if (!derived)
      *list_[7]->SignatureSlot(sv90) = std::make_unique<TSignature>(*list_[7]->Signature(sv180));
    TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
    options.FlipHorizontal = true;
    TCompareTable indexed(list_, options), every_pair(list_, options);
    every_pair.CountPairs(true);
    if (!whole) indexed.ScanWholeKindsBelow(0);
    ASSERT_TRUE(indexed.BuildIndex(n)) << similarity << ": " << indexed.SampledShare();
    size_t offered = 0, matches = 0;
    std::vector<uint32_t> later, all;
    for (size_t i = 0; i < n; ++i) {
      indexed.Candidates(i, i + 1, later);
      indexed.Candidates(i, 0, all);
      offered += later.size();
      ASSERT_TRUE(std::is_sorted(later.begin(), later.end()));
      // Pair by pair: what the index path accepts is what the walk over every record accepts.
      std::vector<std::pair<size_t, float>> by_index, by_walk;
      for (uint32_t j : later) {
        ASSERT_GT(j, i);
        float d;
        if (indexed.Match(i, j, d)) by_index.emplace_back(j, d);
      }
      for (size_t j = i + 1; j < n; ++j) {
        float d;
        const uint64_t correlated = every_pair.Correlated();
        if (every_pair.Match(i, j, d)) by_walk.emplace_back(j, d);
        // Stronger: a pair the index leaves out has no variant pair whose bound reaches the
        // threshold, matching or not.
        if (every_pair.Correlated() != correlated) {
          ASSERT_TRUE(std::binary_search(later.begin(), later.end(), static_cast<uint32_t>(j)))
              << similarity << ": " << i << " " << j;
        }
      }
      ASSERT_EQ(by_index, by_walk) << similarity << ", row " << i;
      matches += by_walk.size();
      // Every record, for the tasks that take the whole list (a search by samples).
      for (size_t j = 0; j < n; ++j) {
        float d;
        if (j != i && every_pair.Match(i, j, d)) {
          ASSERT_TRUE(std::binary_search(all.begin(), all.end(), static_cast<uint32_t>(j)))
              << similarity << ": " << i << " " << j;
        }
      }
    }
    // The copies are there, and the index rules out most pairs of these photographs.
    EXPECT_GT(matches, n / 4) << similarity;
    EXPECT_LT(static_cast<double>(offered), 0.25 * static_cast<double>(n * (n - 1) / 2))
        << similarity;
  }
}

TEST_F(PhotoPhase, GroupsAreThoseOfOneWorkerWalkingTheList) {
  TDVezere engine;
  engine.FImages = std::move(list_);
  for (float similarity : {95.0f, 90.0f, 85.0f}) {
    TCompareOptions options = TCompareOptions::FromSimilarity(similarity);
    options.FlipHorizontal = true;
    // One worker, every pair in list order, joined at once.
    Forget(engine);
    TCompareTable table(engine.FImages, options);
    TTaskContext context;
    for (size_t i = 0; i + 1 < engine.FImages.size(); ++i)
      CompareImageTask(std::make_unique<TComparer>(engine.FImages[i].get(), static_cast<int32_t>(i),
                                                   &engine.FImages, true, &engine, options, &table),
                       context);
    const auto expected = Groups(engine);
    ASSERT_GT(expected.size(), 10u) << similarity;
    for (bool index : {true, false}) {
      for (int workers : {1, 4}) {
        const PhaseRun run = RunPhase(engine, options, index, workers);
        EXPECT_EQ(run.indexed, index);
        EXPECT_EQ(Groups(engine), expected)
            << similarity << " index " << index << ", workers " << workers;
        EXPECT_LE(run.peak_rows, run.window);
      }
    }
  }
}

// Thousands of copies of one picture: once the first row has grouped them, the pairs among them
// are not correlated again, and the window never holds more than its rows' matches.
TEST(ComparingPhase, ThousandsOfCopiesStayWithinTheWindow) {
  AbortRequested = false;
  std::mt19937 rng(5);
  Bitmap sample(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto v = static_cast<uint8_t>(rng() % 256);
      sample.set_pixel(x, y, {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(x * 4)});
    }
  const auto original = Record("copy", sample);
  TDVezere engine;
  constexpr size_t kCopies = 6000;
  for (size_t k = 0; k < kCopies; ++k) {
    auto image = TDImage::Create("/p/copy" + std::to_string(k) + ".jpg", 1, 1, 64);
    image->FWidth = image->FHeight = 64;
    for (int code : {0, 1, 2, 3, 4, 8})
      *image->SignatureSlot(code) = std::make_unique<TSignature>(*original->Signature(code));
    image->FGradientHash = original->FGradientHash;
    engine.FImages.push_back(std::move(image));
  }
  const TCompareOptions options = TCompareOptions::FromSimilarity(95);
  for (bool index : {true, false}) {
    const PhaseRun run = RunPhase(engine, options, index, 4);
    ASSERT_EQ(engine.FGroups.size(), 1u);
    EXPECT_EQ(engine.FGroups[0]->Count(), kCopies);
    // Rows worked out before the first was joined hold at most a row's matches each; the pairs
    // number 18 million.
    EXPECT_LE(run.peak_rows, run.window);
    EXPECT_LE(run.peak_matches, run.window * kCopies);
    EXPECT_LT(run.correlated, (run.window + 2) * kCopies) << index;
  }
}

}  // namespace
}  // namespace sorvelin

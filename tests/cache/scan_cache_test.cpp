// Visual scans through the signature cache: a second scan decodes nothing, a touched file is the
// only one decoded again and keeps its record offset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cache/storage.h"
#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "engine/scan_thread.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

using test::Convert;
using test::GroupNames;

namespace fs = std::filesystem;

class CachedScan : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.Compare = TCompareOptions::FromSimilarity(90);
    finder_.SetFilters(test::PictureMasks());
    fs::create_directories(dir_.file("img"));
    ASSERT_TRUE(Convert("-seed 7 -size 120x80 plasma:fractal " + dir_.file("img/a.jpg")));
    ASSERT_TRUE(Convert(dir_.file("img/a.jpg") + " " + dir_.file("img/b.png")));
    ASSERT_TRUE(Convert("-seed 3 -size 120x80 plasma:fractal " + dir_.file("img/c.jpg")));
  }

  // Runs a scan and returns how many files were decoded (loading tasks log "Loading").
  int Scan(std::string* error = nullptr, std::vector<std::string>* repairs = nullptr) {
    TDVezere engine;
    engine.FFolders = {{dir_.file("img") + "/", 0}};
    engine.FSampleSearch = !samples_.empty();
    engine.FSampleFiles = samples_;
    TDVezereThread thread(engine, options_, finder_);
    thread.FCacheName = "Default";
    thread.OpenCache = MakeCacheOpener(cache_folder_);
    thread.OnError = [&](const std::string& m) {
      if (error) *error = m;
    };
    // Records served whole by the cache never reach a loading task: count those.
    int decoded = 0;
    thread.OpenCache = [&, inner = MakeCacheOpener(cache_folder_)](const std::string& name,
                                                                   int size, std::string& e) {
      auto cache = inner(name, size, e);
      return cache ? std::unique_ptr<ISignatureCache>(
                         new Counting(std::move(cache), decoded, features_asked_))
                   : nullptr;
    };
    thread.Execute();
    groups_ = GroupNames(engine);
    if (repairs) *repairs = engine.FCacheRepairs;
    return decoded;
  }

  // Counts the variant-0 stores, one per decoded image.
  class Counting : public ISignatureCache {
   public:
    Counting(std::unique_ptr<ISignatureCache> inner, int& stores, int& features_asked)
        : inner_(std::move(inner)), stores_(stores), features_asked_(features_asked) {}
    std::mutex& Lock() override { return inner_->Lock(); }
    void Store(const TDImage& image, int variant, int sample_size) override {
      if (variant == 0) ++stores_;
      inner_->Store(image, variant, sample_size);
    }
    bool Lookup(const TDImage& i, int v, int s, TCacheEntry& e) override {
      return inner_->Lookup(i, v, s, e);
    }
    bool LoadSignature(TDImage& i, int v, int s) override { return inner_->LoadSignature(i, v, s); }
    void StoreFeatures(const TDImage& i, int s) override { inner_->StoreFeatures(i, s); }
    bool LoadFeatures(TDImage& i, int s) override {
      ++features_asked_;
      return inner_->LoadFeatures(i, s);
    }
    bool Flush(std::string& error) override { return inner_->Flush(error); }
    std::vector<std::string> TakeRepairs() override { return inner_->TakeRepairs(); }

   private:
    std::unique_ptr<ISignatureCache> inner_;
    int& stores_;
    int& features_asked_;
  };

  test::TempDir dir_{"scancache"};
  TScanOptions options_;
  std::string cache_folder_ = dir_.file("cache") + "/";
  TFindFile finder_;
  std::set<std::set<std::string>> groups_;
  std::vector<std::string> samples_;  // a search by samples when not empty
  int features_asked_ = 0;            // features asked of the cache
};

TEST_F(CachedScan, SecondScanDecodesNothingAndTouchedFileOnlyIsRewritten) {
  EXPECT_EQ(Scan(), 3);
  const auto first = groups_;
  ASSERT_EQ(first, (std::set<std::set<std::string>>{{"a.jpg", "b.png"}}));
  const std::string idx = dir_.file("cache/Default_1.idx");
  const std::string dat = dir_.file("cache/Default_1.dat");
  const auto dat_size = fs::file_size(dat);
  // Variants 0, 90, 180, 270 and auto-crop of three files.
  EXPECT_EQ(dat_size, 4u + 3u * 5u * 568u);

  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(groups_, first);

  int64_t offset_before = 0;
  {
    std::string error;
    auto s = TStorage::Open(dir_.file("cache/Default"), 1, error);
    ASSERT_TRUE(s) << error;
    offset_before = s->Find(dir_.file("img/c.jpg"), 64, 0)->FOffset;
  }
  struct utimbuf times {
    1000000000, 1000000000
  };
  ASSERT_EQ(::utime(dir_.file("img/c.jpg").c_str(), &times), 0);
  EXPECT_EQ(Scan(), 1);
  EXPECT_EQ(groups_, first);
  EXPECT_EQ(fs::file_size(dat), dat_size);
  std::string error;
  auto s = TStorage::Open(dir_.file("cache/Default"), 1, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->Find(dir_.file("img/c.jpg"), 64, 0)->FOffset, offset_before);
}

// An index entry pointing near 2^63 used to stop every scan until the cache was deleted: now the
// entry is dropped, its image decoded again, and the scan says what it repaired.
TEST_F(CachedScan, ADamagedEntryIsRepairedAndReported) {
  EXPECT_EQ(Scan(), 3);
  {
    // The first index entry's record offset, after its key length and key.
    std::fstream idx(dir_.file("cache/Default_1.idx"),
                     std::ios::in | std::ios::out | std::ios::binary);
    char length[4];
    idx.seekg(8);
    idx.read(length, 4);
    idx.seekp(8 + 4 + static_cast<unsigned char>(length[0]));
    idx.write("\x9c\xfe\xff\xff\xff\xff\xff\x7f", 8);  // 4 + k x 568, just below 2^63
  }
  std::vector<std::string> repairs;
  EXPECT_EQ(Scan(nullptr, &repairs), 1);
  EXPECT_EQ(groups_, (std::set<std::set<std::string>>{{"a.jpg", "b.png"}}));
  ASSERT_EQ(repairs.size(), 1u);
  EXPECT_NE(repairs[0].find("without a sound record"), std::string::npos) << repairs[0];
  EXPECT_EQ(Scan(nullptr, &repairs), 0);
  EXPECT_TRUE(repairs.empty());
}

// The search by samples takes "Cropped copies" from its options as it takes the other variants:
// only with it on is every picture's features asked of the cache.
TEST_F(CachedScan, SampleSearchAsksForFeaturesOnlyWithCroppedCopies) {
  samples_ = {dir_.file("img/a.jpg")};
  for (const bool crops : {false, true}) {
    SCOPED_TRACE(crops);
    options_.Compare.Crops = crops;
    options_.Load.Variants = crops ? uint16_t(options_.Load.Variants | kFeaturesRequest)
                                   : uint16_t(options_.Load.Variants & ~kFeaturesRequest);
    features_asked_ = 0;
    Scan();
    EXPECT_EQ(groups_, (std::set<std::set<std::string>>{{"a.jpg", "b.png"}}));
    EXPECT_EQ(features_asked_, crops ? 3 : 0);
  }
}

TEST_F(CachedScan, CacheHeldByAnotherOpenerStopsTheScanWithItsError) {
  std::string error;
  auto held = TStorage::Open(dir_.file("cache/Default"), 1, error);
  ASSERT_TRUE(held) << error;
  std::string scan_error;
  EXPECT_EQ(Scan(&scan_error), 0);
  EXPECT_NE(scan_error.find("in use by another program"), std::string::npos) << scan_error;
  EXPECT_TRUE(groups_.empty());
}

}  // namespace
}  // namespace sorvelin

// Visual scans through the signature cache: a second scan decodes nothing, a touched file is the
// only one decoded again and keeps its record offset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "cache/storage.h"
#include "config/settings.h"
#include "engine/codec_probe.h"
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
    InstallEmbeddedCodecProbe();
    settings_.FindMode = 0;
    settings_.Similarity = 90;
    settings_.CacheName = "Default";
    settings_.CacheFolder = dir_.file("cache") + "/";
    std::vector<std::string> masks;
    settings_.FillFileMasks(masks);
    finder_.SetFilters(masks);
    fs::create_directories(dir_.file("img"));
    ASSERT_TRUE(Convert("-size 120x80 plasma:fractal -seed 7 " + dir_.file("img/a.jpg")));
    ASSERT_TRUE(Convert(dir_.file("img/a.jpg") + " " + dir_.file("img/b.png")));
    ASSERT_TRUE(Convert("-size 120x80 plasma:fractal -seed 3 " + dir_.file("img/c.jpg")));
  }

  // Runs a scan and returns how many files were decoded (loading tasks log "Loading").
  int Scan(std::string* error = nullptr) {
    TDVezere engine;
    engine.FFolders = {{dir_.file("img") + "/", 0}};
    TDVezereThread thread(engine, settings_, finder_);
    thread.FCacheName = settings_.CacheName;
    thread.OpenCache = MakeCacheOpener(settings_.CacheFolder);
    thread.OnError = [&](const std::string& m) {
      if (error) *error = m;
    };
    // Records served whole by the cache never reach a loading task: count those.
    int decoded = 0;
    thread.OpenCache = [&, inner = MakeCacheOpener(settings_.CacheFolder)](
                           const std::string& name, int size, std::string& e) {
      auto cache = inner(name, size, e);
      return cache ? std::unique_ptr<ISignatureCache>(new Counting(std::move(cache), decoded))
                   : nullptr;
    };
    thread.Execute();
    groups_ = GroupNames(engine);
    return decoded;
  }

  // Counts the variant-0 stores, one per decoded image.
  class Counting : public ISignatureCache {
   public:
    Counting(std::unique_ptr<ISignatureCache> inner, int& stores)
        : inner_(std::move(inner)), stores_(stores) {}
    std::mutex& Lock() override { return inner_->Lock(); }
    void Store(const TDImage& image, int variant, int sample_size) override {
      if (variant == 0) ++stores_;
      inner_->Store(image, variant, sample_size);
    }
    bool Lookup(const TDImage& i, int v, int s, TCacheEntry& e) override {
      return inner_->Lookup(i, v, s, e);
    }
    bool LoadSignature(TDImage& i, int v, int s) override { return inner_->LoadSignature(i, v, s); }
    bool Flush(std::string& error) override { return inner_->Flush(error); }

   private:
    std::unique_ptr<ISignatureCache> inner_;
    int& stores_;
  };

  test::TempDir dir_{"scancache"};
  TSettings settings_;
  TFindFile finder_;
  std::set<std::set<std::string>> groups_;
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

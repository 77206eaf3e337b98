// The signature cache files: sizes, round trips, rewrites in place, interrupted runs, damaged
// pairs and a second opener.
#include "cache/storage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/features.h"
#include "engine/signature.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

// A record with a built variant-0 signature (a gradient picture shifted by seed).
std::unique_ptr<TDImage> Record(const std::string& path, int64_t size, TFileTime time, int seed) {
  auto image = TDImage::Create(path, size, time, 64);
  imaging::Bitmap sample(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64 * 3; ++x) sample.row(y)[x] = static_cast<uint8_t>((x + y * seed) & 255);
  EXPECT_TRUE(image->FSignature->Build(sample));
  image->FWidth = 100 + seed;
  image->FHeight = 50 + seed;
  image->FGradientHash[0] = {0x1234u + static_cast<uint64_t>(seed), 7};
  return image;
}

int64_t SizeOf(const std::string& path) {
  return static_cast<int64_t>(fs::file_size(path));
}

// Hand-made features: points spread by seed, descriptors of seed's bytes, a small thumbnail.
std::unique_ptr<TFeatures> Features(int points, int seed) {
  auto f = std::make_unique<TFeatures>();
  f->Width = 200;
  f->Height = 150;
  for (int k = 0; k < points; ++k) {
    f->Points.push_back(static_cast<uint16_t>((10 + 7 * k + seed) * TFeatures::kPointScale));
    f->Points.push_back(static_cast<uint16_t>((5 + 3 * k) * TFeatures::kPointScale));
  }
  f->Descriptors.assign(static_cast<size_t>(points) * TFeatures::kDescriptorBytes,
                        static_cast<uint8_t>(seed));
  f->ThumbWidth = 4;
  f->ThumbHeight = 3;
  f->Thumb.assign(12, static_cast<uint8_t>(100 + seed));
  return f;
}

size_t StoredLength(const TFeatures& f) {
  std::vector<uint8_t> bytes;
  f.SaveToStream(&bytes);
  return bytes.size();
}

void ExpectSameFeatures(const TFeatures* got, const TFeatures& want) {
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Width, want.Width);
  EXPECT_EQ(got->Height, want.Height);
  EXPECT_EQ(got->Points, want.Points);
  EXPECT_EQ(got->Descriptors, want.Descriptors);
  EXPECT_EQ(got->Thumb, want.Thumb);
}

int32_t HeaderVersion(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[4] = {};
  in.read(reinterpret_cast<char*>(h), 4);
  return static_cast<int32_t>(h[0] | h[1] << 8 | h[2] << 16 | uint32_t{h[3]} << 24);
}

void Patch(const std::string& path, int64_t at, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class Storage : public ::testing::Test {
 protected:
  std::unique_ptr<TStorage> Open() {
    std::string error;
    auto s = TStorage::Open(base_, 1, error);
    EXPECT_TRUE(s) << error;
    return s;
  }
  test::TempDir dir_{"cache"};
  std::string base_ = dir_.file("sub/Default");
  std::string idx_ = base_ + "_1.idx";
  std::string dat_ = base_ + "_1.dat";
};

TEST_F(Storage, NewPairHoldsHeadersAndRecordsOfTheStatedSizes) {
  auto a = Record("/p/a.jpg", 1000, 130000000000000000ULL, 1);
  auto b = Record("/p/b.jpg", 2000, 130000000000000000ULL, 2);
  {
    auto s = Open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->RecordSize(), 568);
    EXPECT_TRUE(s->StoreEntry(*a, 64, 0));
    EXPECT_TRUE(s->StoreEntry(*b, 64, 0));
    std::string error;
    EXPECT_TRUE(s->SaveHeader(error));
  }
  EXPECT_EQ(SizeOf(dat_), 4 + 2 * 568);
  const int64_t key_a = 2 * static_cast<int64_t>(std::string("/p/a.jpg_64").size());
  EXPECT_EQ(SizeOf(idx_), 8 + 2 * (4 + key_a + 8));
  std::ifstream in(idx_, std::ios::binary);
  unsigned char h[8];
  in.read(reinterpret_cast<char*>(h), 8);
  EXPECT_EQ(h[0], 4);
  EXPECT_EQ(h[4], 2);

  auto s = Open();
  ASSERT_EQ(s->Count(), 2u);
  const THashImage* e = s->Find("/p/b.jpg", 64, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->FOffset, 4 + 568);
  EXPECT_EQ(e->FSigOffset, 4 + 568 + 40);
  EXPECT_EQ(e->FFileSize, 2000);
  EXPECT_EQ(e->FWidth, 102);
  EXPECT_EQ(e->FHash.h, 0x1236u);
  EXPECT_EQ(s->Find("/p/b.jpg", 64, 7), e);  // a code that is no variant reads as 0
  EXPECT_FALSE(s->Find("/P/b.jpg", 64, 0));  // keys are exact

  auto copy = TDImage::Create("/p/b.jpg", 2000, 130000000000000000ULL, 64);
  TCacheEntry entry;
  ASSERT_TRUE(s->Lookup(*copy, 0, 64, entry));
  EXPECT_EQ(entry.Height, 52);
  ASSERT_TRUE(s->LoadSignature(*copy, 0, 64));
  EXPECT_EQ(copy->FSignature->FCells, b->FSignature->FCells);
  // Another size or time is stale.
  copy->FFileSize = 2001;
  EXPECT_FALSE(s->Lookup(*copy, 0, 64, entry));

  // A hash whose left-to-right word is 0 is a hash (rows that only darken to the right); only
  // one with both words 0 was never computed.
  for (const auto& [hash, served] :
       {std::pair{TGradientHash{0, 5}, true}, std::pair{TGradientHash{0, 0}, false}}) {
    auto smooth = Record("/p/smooth.jpg", 3000, 130000000000000000ULL, 3);
    smooth->FGradientHash[0] = hash;
    ASSERT_TRUE(s->StoreEntry(*smooth, 64, 0));
    EXPECT_EQ(s->Lookup(*smooth, 0, 64, entry), served) << hash.v;
  }
}

TEST_F(Storage, ChangedFileIsRewrittenInPlaceAndNewVariantsAppended) {
  auto a = Record("/p/a.jpg", 1000, 130000000000000000ULL, 1);
  auto b = Record("/p/b.jpg", 2000, 130000000000000000ULL, 2);
  {
    auto s = Open();
    s->StoreEntry(*a, 64, 0);
    s->StoreEntry(*b, 64, 0);
  }  // closing saves the header too
  const int64_t idx_size = SizeOf(idx_);
  {
    auto s = Open();
    a->FModified += 10000000;  // one second later
    a->FGradientHash[0].h = 99;
    EXPECT_TRUE(s->StoreEntry(*a, 64, 0));
    EXPECT_EQ(s->Find("/p/a.jpg", 64, 0)->FOffset, 4);
    // A new variant key appends.
    a->FSignature180 = std::make_unique<TSignature>(*a->FSignature);
    a->FGradientHash[2] = {5, 6};
    EXPECT_TRUE(s->StoreEntry(*a, 64, 2));
    EXPECT_EQ(s->Find("/p/a.jpg", 64, 2)->FOffset, 4 + 2 * 568);
  }
  EXPECT_EQ(SizeOf(dat_), 4 + 3 * 568);
  EXPECT_GT(SizeOf(idx_), idx_size);
  auto s = Open();
  EXPECT_EQ(s->Count(), 3u);
  EXPECT_EQ(s->Find("/p/a.jpg", 64, 0)->FHash.h, 99u);
  EXPECT_EQ(s->Find("/p/a.jpg", 64, 2)->FHash.h, 5u);
  EXPECT_EQ(s->Find("/p/b.jpg", 64, 0)->FHash.h, 0x1236u);
}

// A run killed before it wrote the count: the entries after the old count are still read.
TEST_F(Storage, EntriesBeyondTheHeaderCountAreRead) {
  auto a = Record("/p/a.jpg", 1000, 130000000000000000ULL, 1);
  auto b = Record("/p/b.jpg", 2000, 130000000000000000ULL, 2);
  {
    auto s = Open();
    s->StoreEntry(*a, 64, 0);
  }
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    auto s = TStorage::Open(base_, 1, error);
    if (s) s->StoreEntry(*b, 64, 0);
    _exit(0);  // no destructor, no header
  }
  int status = 0;
  waitpid(child, &status, 0);
  auto s = Open();
  EXPECT_EQ(s->Count(), 2u);
  EXPECT_TRUE(s->Find("/p/b.jpg", 64, 0));
}

TEST_F(Storage, SecondOpenerGetsAClearError) {
  auto s = Open();
  std::string error;
  EXPECT_FALSE(TStorage::Open(base_, 1, error));
  EXPECT_NE(error.find("in use by another program"), std::string::npos) << error;
  s.reset();
  EXPECT_TRUE(TStorage::Open(base_, 1, error)) << error;
}

// Damage of every kind: the store opens, serves no wrong record and still takes new ones.
TEST_F(Storage, DamagedPairsNeverCrashAndStayUsable) {
  auto a = Record("/p/a.jpg", 1000, 130000000000000000ULL, 1);
  auto b = Record("/p/b.jpg", 2000, 130000000000000000ULL, 2);
  auto build = [&] {
    fs::remove_all(dir_.path() / "sub");
    auto s = Open();
    s->StoreEntry(*a, 64, 0);
    s->StoreEntry(*b, 64, 0);
  };
  auto patch = [](const std::string& path, int64_t at, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&, const std::string&)> damage;
    bool recreated;  // set aside and made anew
    size_t entries;  // entries left (when not recreated)
    size_t repairs;  // lines reported
    size_t copies;   // damaged files kept
  };
  const std::vector<Case> cases = {
      {"index cut in its second entry",
       [](const std::string& idx, const std::string&) {
         fs::resize_file(idx, fs::file_size(idx) - 5);
       },
       false, 1, 1, 1},
      {"lying count",
       [&](const std::string& idx, const std::string&) { patch(idx, 4, "\xff\xff\xff\x7f"); },
       false, 2, 0, 0},
      {"key length beyond the file",
       [&](const std::string& idx, const std::string&) {
         patch(idx, 8, std::string("\x00\x00\x00\x70", 4));
       },
       false, 0, 1, 1},
      {"negative key length",
       [&](const std::string& idx, const std::string&) { patch(idx, 8, "\xfe\xff\xff\xff"); },
       false, 0, 1, 1},
      // The first entry is 4 + 22 bytes of "/p/a.jpg_64" in; its record offset follows. This
      // one lies where a record could (4 + k x 568), but offset + 568 passes 2^63.
      {"record offset near 2^63",
       [&](const std::string& idx, const std::string&) {
         patch(idx, 8 + 4 + 22, std::string("\x9c\xfe\xff\xff\xff\xff\xff\x7f", 8));
       },
       false, 1, 1, 0},
      {"record offset at the end of the data file",
       [&](const std::string& idx, const std::string& dat) {
         const uint64_t end = fs::file_size(dat);
         std::string offset(8, '\0');
         for (int i = 0; i < 8; ++i) offset[i] = static_cast<char>(end >> (8 * i));
         patch(idx, 8 + 4 + 22, offset);
       },
       false, 1, 1, 0},
      {"data file cut short",
       [](const std::string&, const std::string& dat) { fs::resize_file(dat, 4 + 568 + 100); },
       false, 1, 2, 0},
      {"record of another cell count",
       [&](const std::string&, const std::string& dat) {
         patch(dat, 4 + 40, std::string("\x10\x00\x00\x00", 4));
       },
       false, 1, 1, 0},
      {"index version 3",
       [&](const std::string& idx, const std::string&) {
         patch(idx, 0, std::string("\x03\0\0\0", 4));
       },
       true, 0, 2, 2},
      {"data version garbage",
       [&](const std::string&, const std::string& dat) { patch(dat, 0, "abcd"); }, true, 0, 2, 2},
      {"data file missing", [](const std::string&, const std::string& dat) { fs::remove(dat); },
       true, 0, 1, 1},
      {"index is garbage",
       [](const std::string& idx, const std::string&) {
         std::ofstream(idx, std::ios::binary | std::ios::trunc) << "garbage";
       },
       true, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    c.damage(idx_, dat_);
    std::string error;
    auto s = TStorage::Open(base_, 1, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->Count(), c.entries);
    EXPECT_EQ(s->Repairs().size(), c.repairs);
    // Every file set aside or copied before a cut is on disk under the name its line gives.
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "sub")) {
      const std::string name = entry.path().string();
      if (name.find(".damaged-") == std::string::npos) continue;
      ++copies;
      EXPECT_TRUE(std::any_of(
          s->Repairs().begin(), s->Repairs().end(),
          [&](const std::string& line) { return line.find(name) != std::string::npos; }))
          << name;
    }
    EXPECT_EQ(copies, c.copies);
    // The first record either survived intact or its key is gone; never a wrong signature.
    auto copy = TDImage::Create("/p/a.jpg", 1000, 130000000000000000ULL, 64);
    TCacheEntry entry;
    if (s->Lookup(*copy, 0, 64, entry)) {
      ASSERT_TRUE(s->LoadSignature(*copy, 0, 64));
      EXPECT_EQ(copy->FSignature->FCells, a->FSignature->FCells);
    }
    // Still takes records, and they read back after a reopen.
    auto c2 = Record("/p/c.jpg", 3000, 130000000000000000ULL, 3);
    EXPECT_TRUE(s->StoreEntry(*c2, 64, 0));
    s.reset();
    s = TStorage::Open(base_, 1, error);
    ASSERT_TRUE(s) << error;
    auto again = TDImage::Create("/p/c.jpg", 3000, 130000000000000000ULL, 64);
    ASSERT_TRUE(s->Lookup(*again, 0, 64, entry));
    ASSERT_TRUE(s->LoadSignature(*again, 0, 64));
    EXPECT_EQ(again->FSignature->FCells, c2->FSignature->FCells);
    s.reset();
  }
}

// Each repair keeps its damaged copy under a name of its own, and hands its lines to the scan.
TEST_F(Storage, EveryDamagedCopyIsKeptAndReported) {
  for (int round = 0; round < 3; ++round) {
    {
      auto s = Open();
      s->StoreEntry(*Record("/p/a.jpg", 1000, 130000000000000000ULL, 1), 64, 0);
    }
    std::ofstream(idx_, std::ios::binary | std::ios::trunc) << "damaged " << round;
    auto s = Open();
    std::vector<std::string> lines = s->TakeRepairs();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(s->TakeRepairs().empty());  // handed over once
  }
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "sub")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("Default_1.idx.damaged-")) {
      std::ifstream in(entry.path());
      kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    }
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"damaged 0", "damaged 1", "damaged 2"}));
}

// File names are bytes: two names that differ only in bytes that are not UTF-8 keep two records,
// also after a reopen, and a UTF-8 name keeps the key it always had.
TEST_F(Storage, NamesThatAreNotUtf8KeepTheirOwnKeys) {
  EXPECT_EQ(CacheKey("/p/caf\xC3\xA9.jpg", 64, 2), u"/p/caf\u00e9.jpg_64_180");
  const std::string e9 = "/p/caf\xE9.jpg", e8 = "/p/caf\xE8.jpg";
  EXPECT_NE(CacheKey(e9, 64, 0), CacheKey(e8, 64, 0));
  {
    auto s = Open();
    ASSERT_TRUE(s->StoreEntry(*Record(e9, 1000, 130000000000000000ULL, 1), 64, 0));
    ASSERT_TRUE(s->StoreEntry(*Record(e8, 1000, 130000000000000000ULL, 2), 64, 0));
  }
  auto s = Open();
  EXPECT_EQ(s->Count(), 2u);
  for (const auto& [name, seed] : {std::pair{e9, 1}, std::pair{e8, 2}}) {
    auto image = TDImage::Create(name, 1000, 130000000000000000ULL, 64);
    TCacheEntry entry;
    ASSERT_TRUE(s->Lookup(*image, 0, 64, entry));
    ASSERT_TRUE(s->LoadSignature(*image, 0, 64));
    EXPECT_EQ(image->FSignature->FCells, Record(name, 1000, 0, seed)->FSignature->FCells);
  }
}

TEST_F(Storage, OpensAHundredThousandEntries) {
  {
    auto s = Open();
    auto image = Record("/photos/some/folder/img_000000.jpg", 1000, 130000000000000000ULL, 1);
    for (int i = 0; i < 100000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "img_%06d.jpg", i);
      image->Rename(std::string("/photos/some/folder/") + name);
      ASSERT_TRUE(s->StoreEntry(*image, 64, 0));
    }
  }
  const auto start = std::chrono::steady_clock::now();
  auto s = Open();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_EQ(s->Count(), 100000u);
  EXPECT_EQ(SizeOf(dat_), 4 + 100000 * 568);
  // Reported, not asserted.
  std::printf("[ figure ] opening 100000 entries: %lld ms\n", static_cast<long long>(ms));
}

// Lets no file of this process grow past limit bytes while it lives, as a full disk would (the
// write fails with EFBIG instead of ending the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(int64_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = static_cast<rlim_t>(limit);
    ::setrlimit(RLIMIT_FSIZE, &lower);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_signal_)(int) = SIG_DFL;
};

// A store that cannot be written is counted and told with its file and reason, and what it
// left is never served.
TEST_F(Storage, StoresThatCannotBeWrittenAreCountedAndTold) {
  auto a = Record("/p/a.jpg", 1000, 130000000000000000ULL, 1);
  auto b = Record("/p/b.jpg", 2000, 130000000000000000ULL, 2);
  auto c = Record("/p/c.jpg", 3000, 130000000000000000ULL, 3);
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->StoreEntry(*a, 64, 0));
  EXPECT_EQ(s->WriteFailures().Count, 0);
  {
    const FileSizeLimit full(SizeOf(dat_));
    EXPECT_FALSE(s->StoreEntry(*b, 64, 0));  // a new record
    a->FFileSize = 1001;
    EXPECT_TRUE(s->StoreEntry(*a, 64, 0));   // rewritten in place: no growth
    EXPECT_FALSE(s->StoreEntry(*c, 64, 0));  // another new one
  }
  const TCacheWriteFailures failed = s->WriteFailures();
  EXPECT_EQ(failed.Count, 2);
  EXPECT_EQ(failed.First, dat_ + ": " + std::strerror(EFBIG));
  TCacheEntry entry;
  EXPECT_FALSE(s->Lookup(*b, 0, 64, entry));
  EXPECT_TRUE(s->Lookup(*a, 0, 64, entry));
  // Once there is room again, stores succeed; the count keeps what was lost.
  EXPECT_TRUE(s->StoreEntry(*b, 64, 0));
  EXPECT_EQ(s->WriteFailures().Count, 2);
}

class FeaturesStore : public Storage {
 protected:
  void SetUp() override {
    a_->FFeatures = Features(3, 1);
    b_->FFeatures = Features(5, 2);
  }
  // a and b with signatures, a with features (the first record of the features file).
  void Build(bool with_b_features = false) {
    fs::remove_all(dir_.path() / "sub");
    auto s = Open();
    ASSERT_TRUE(s->StoreEntry(*a_, 64, 0));
    ASSERT_TRUE(s->StoreEntry(*b_, 64, 0));
    ASSERT_TRUE(s->StoreFeaturesEntry(*a_, 64));
    if (with_b_features) {
      ASSERT_TRUE(s->StoreFeaturesEntry(*b_, 64));
    }
  }
  // A record of the file as the scan finds it: name, size and time, nothing loaded.
  static std::unique_ptr<TDImage> Found(const TDImage& image) {
    return TDImage::Create(image.FullName(), image.FFileSize, image.FModified, 64);
  }
  // Whether the signature of image is still served whole.
  static void ExpectSignatureServed(TStorage& s, const TDImage& image) {
    auto copy = Found(image);
    TCacheEntry entry;
    ASSERT_TRUE(s.Lookup(*copy, 0, 64, entry));
    ASSERT_TRUE(s.LoadSignature(*copy, 0, 64));
    EXPECT_EQ(copy->FSignature->FCells, image.FSignature->FCells);
  }

  std::unique_ptr<TDImage> a_ = Record("/p/a.jpg", 1000, 130000000000000000ULL, 1);
  std::unique_ptr<TDImage> b_ = Record("/p/b.jpg", 2000, 130000000000000000ULL, 2);
  std::string ftr_ = base_ + "_1.ftr";
};

TEST_F(FeaturesStore, StoredBesideTheSignaturesAndServedAfterAReopenWithoutDecoding) {
  Build();
  const int64_t a_length = static_cast<int64_t>(StoredLength(*a_->FFeatures));
  EXPECT_EQ(SizeOf(ftr_), 4 + kFeaturesRecordHeader + a_length);
  EXPECT_EQ(HeaderVersion(ftr_), kCacheVersion);
  EXPECT_EQ(HeaderVersion(idx_), kCacheVersion);
  EXPECT_EQ(HeaderVersion(dat_), kCacheVersion);

  auto s = Open();
  EXPECT_EQ(s->Count(), 2u);  // the features key is no signature entry
  EXPECT_EQ(s->FeaturesCount(), 1u);
  EXPECT_TRUE(s->Repairs().empty());
  ASSERT_TRUE(s->FindFeatures("/p/a.jpg", 64));
  EXPECT_EQ(s->FindFeatures("/p/a.jpg", 64)->FOffset, 4);
  EXPECT_FALSE(s->FindFeatures("/p/a.jpg", 48));

  // The scan's side: the signature and the features of a are served, nothing is left to build;
  // b has no features, so the loader is asked for them alone.
  TDVezere engine;
  const uint16_t enabled = VariantMask(svNormal) | kFeaturesRequest;
  auto a = Found(*a_);
  EXPECT_EQ(ServeFromCache(*s, engine, *a, 64, enabled), 0);
  ExpectSameFeatures(a->FFeatures.get(), *a_->FFeatures);
  EXPECT_EQ(a->FSignature->FCells, a_->FSignature->FCells);
  auto b = Found(*b_);
  EXPECT_EQ(ServeFromCache(*s, engine, *b, 64, enabled), kFeaturesRequest);
  EXPECT_FALSE(b->FFeatures);
  // Without the request the features are not read.
  auto plain = Found(*a_);
  EXPECT_EQ(ServeFromCache(*s, engine, *plain, 64, VariantMask(svNormal)), 0);
  EXPECT_FALSE(plain->FFeatures);

  // Features of another size or time of the file are stale.
  for (auto [size, time] : {std::pair{a_->FFileSize + 1, a_->FModified},
                            std::pair{a_->FFileSize, a_->FModified + 10000000}}) {
    auto changed = TDImage::Create("/p/a.jpg", size, time, 64);
    EXPECT_FALSE(s->LoadFeatures(*changed, 64));
    EXPECT_FALSE(changed->FFeatures);
    EXPECT_EQ(ServeFromCache(*s, engine, *changed, 64, enabled),
              VariantMask(svNormal) | kFeaturesRequest);
  }
}

// A changed picture's features take its old record when they have its length, else a new one;
// the newest are served after a reopen, and bytes an interrupted append left are cut off.
TEST_F(FeaturesStore, RewrittenInPlaceOrAppendedAndUnfinishedAppendsCutOff) {
  Build(true);
  const int64_t size = SizeOf(ftr_);
  {
    auto s = Open();
    a_->FModified += 10000000;
    a_->FFeatures = Features(3, 7);  // same length
    ASSERT_TRUE(s->StoreFeaturesEntry(*a_, 64));
    EXPECT_EQ(SizeOf(ftr_), size);
    EXPECT_EQ(s->FindFeatures("/p/a.jpg", 64)->FOffset, 4);
    b_->FFeatures = Features(9, 8);  // longer
    ASSERT_TRUE(s->StoreFeaturesEntry(*b_, 64));
    EXPECT_EQ(s->FindFeatures("/p/b.jpg", 64)->FOffset, size);
  }
  const int64_t grown = SizeOf(ftr_);
  EXPECT_EQ(grown,
            size + kFeaturesRecordHeader + static_cast<int64_t>(StoredLength(*b_->FFeatures)));
  std::ofstream(ftr_, std::ios::binary | std::ios::app) << "half a record";

  auto s = Open();
  EXPECT_EQ(SizeOf(ftr_), grown);
  ASSERT_EQ(s->Repairs().size(), 1u);
  EXPECT_NE(s->Repairs()[0].find(ftr_), std::string::npos) << s->Repairs()[0];
  for (const TDImage* image : {a_.get(), b_.get()}) {
    auto found = Found(*image);
    ASSERT_TRUE(s->LoadFeatures(*found, 64)) << image->FullName();
    ExpectSameFeatures(found->FFeatures.get(), *image->FFeatures);
  }
}

// A pair of the format without features opens as it is: its signatures serve, its features are
// asked for, and only the first features stored mark it as of this format.
TEST_F(FeaturesStore, APairOfVersionFourOpensAsItIsAndTakesFeaturesLater) {
  {
    auto s = Open();
    ASSERT_TRUE(s->StoreEntry(*a_, 64, 0));
    ASSERT_TRUE(s->StoreEntry(*b_, 64, 0));
  }
  const std::string four("\x04\0\0\0", 4);
  Patch(idx_, 0, four);
  Patch(dat_, 0, four);
  {
    auto s = Open();
    EXPECT_EQ(s->Count(), 2u);
    EXPECT_TRUE(s->Repairs().empty());
    ExpectSignatureServed(*s, *a_);
    TDVezere engine;
    auto a = Found(*a_);
    EXPECT_EQ(ServeFromCache(*s, engine, *a, 64, VariantMask(svNormal) | kFeaturesRequest),
              kFeaturesRequest);
  }
  // Opened and saved without features, it stays what it was; no features file is made.
  EXPECT_EQ(HeaderVersion(idx_), 4);
  EXPECT_EQ(HeaderVersion(dat_), 4);
  EXPECT_FALSE(fs::exists(ftr_));
  {
    auto s = Open();
    ASSERT_TRUE(s->StoreFeaturesEntry(*a_, 64));
    // Marked before the entry is in the index, not only at the end of the scan.
    EXPECT_EQ(HeaderVersion(idx_), kCacheVersion);
    EXPECT_EQ(HeaderVersion(dat_), kCacheVersion);
  }
  auto s = Open();
  EXPECT_EQ(s->Count(), 2u);
  ExpectSignatureServed(*s, *b_);
  auto a = Found(*a_);
  ASSERT_TRUE(s->LoadFeatures(*a, 64));
  ExpectSameFeatures(a->FFeatures.get(), *a_->FFeatures);
}

// Damage to the features file never costs the signatures, never serves wrong features, and the
// store still takes features afterwards.
TEST_F(FeaturesStore, DamagedFeaturesAreSetAsideOrDroppedWhileTheSignaturesServe) {
  const int64_t a_end =
      4 + kFeaturesRecordHeader + static_cast<int64_t>(StoredLength(*a_->FFeatures));
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    bool a_served;   // a's features still load
    bool b_served;   // b's features (the last record) still load
    size_t repairs;  // lines reported
    size_t copies;   // damaged files kept
  };
  const std::vector<Case> cases = {
      {"version garbage", [](const std::string& f) { Patch(f, 0, "abcd"); }, false, false, 1, 1},
      {"cut inside its header", [](const std::string& f) { fs::resize_file(f, 2); }, false, false,
       1, 1},
      {"a byte of the features flipped",
       [](const std::string& f) { Patch(f, 4 + kFeaturesRecordHeader + 3, "\x5a"); }, false, true,
       0, 0},
      // b's record is the last one: its header is read when the store opens.
      {"the last record's header damaged",
       [&](const std::string& f) { Patch(f, a_end + 8, "\x01\x02"); }, true, false, 1, 0},
      {"the last record cut short",
       [](const std::string& f) { fs::resize_file(f, fs::file_size(f) - 10); }, true, false, 1, 0},
      {"removed", [](const std::string& f) { fs::remove(f); }, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(true);
    c.damage(ftr_);
    std::string error;
    auto s = TStorage::Open(base_, 1, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->Repairs().size(), c.repairs);
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "sub"))
      copies += entry.path().string().find(".damaged-") != std::string::npos;
    EXPECT_EQ(copies, c.copies);
    ExpectSignatureServed(*s, *a_);
    ExpectSignatureServed(*s, *b_);
    auto a = Found(*a_);
    EXPECT_EQ(s->LoadFeatures(*a, 64), c.a_served);
    if (c.a_served) ExpectSameFeatures(a->FFeatures.get(), *a_->FFeatures);
    auto b = Found(*b_);
    EXPECT_EQ(s->LoadFeatures(*b, 64), c.b_served);
    EXPECT_EQ(b->FFeatures != nullptr, c.b_served);

    // b's features are stored again and read back after a reopen; a's old index entry, which
    // may now point at b's record in a file made anew, never serves b's features as a's.
    ASSERT_TRUE(s->StoreFeaturesEntry(*b_, 64));
    s.reset();
    s = TStorage::Open(base_, 1, error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(s->Repairs().empty());
    b = Found(*b_);
    ASSERT_TRUE(s->LoadFeatures(*b, 64));
    ExpectSameFeatures(b->FFeatures.get(), *b_->FFeatures);
    a = Found(*a_);
    EXPECT_EQ(s->LoadFeatures(*a, 64), c.a_served);
    s.reset();
  }
}

// Features that cannot be written are counted with the stores of signatures, and leave no entry.
TEST_F(FeaturesStore, FeaturesThatCannotBeWrittenAreCountedAndLeaveNoEntry) {
  auto s = Open();
  ASSERT_TRUE(s->StoreEntry(*a_, 64, 0));
  ASSERT_TRUE(s->StoreFeaturesEntry(*a_, 64));
  {
    const FileSizeLimit full(SizeOf(ftr_));
    EXPECT_FALSE(s->StoreFeaturesEntry(*b_, 64));
  }
  EXPECT_EQ(s->WriteFailures().Count, 1);
  EXPECT_EQ(s->WriteFailures().First, ftr_ + ": " + std::strerror(EFBIG));
  EXPECT_FALSE(s->FindFeatures("/p/b.jpg", 64));
  s.reset();
  s = Open();
  EXPECT_EQ(s->FeaturesCount(), 1u);
  EXPECT_TRUE(s->Repairs().empty());
}

TEST(CacheWritable, ExplainsWhyTheIndexCannotBeCreated) {
  test::TempDir dir("cw");
  std::string message;
  EXPECT_TRUE(CheckCacheWritable(dir.file("new/folder") + "/", "Default", 1, message));
  EXPECT_TRUE(fs::exists(dir.file("new/folder/Default_1.idx")));
  fs::create_directories(dir.file("ro"));
  fs::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  EXPECT_FALSE(CheckCacheWritable(dir.file("ro") + "/", "Default", 1, message));
  EXPECT_EQ(message.rfind("Cannot create cache: \r\n" + dir.file("ro") + "/Default_1.idx\r\n", 0),
            0u)
      << message;
  EXPECT_NE(message.find("\r\n\r\nError : 0x0D - "), std::string::npos) << message;
  fs::permissions(dir.file("ro"), fs::perms::owner_all);
}

}  // namespace
}  // namespace sorvelin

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

// Hash functions and the chunked content test of the identical-files method, on real files.
#include "engine/content_hash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/crc32c.h"
#include "engine/dimage.h"
#include "engine/mem_pools.h"
#include "engine/murmur_hash.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Straightforward MurmurHash3_x86_32 written apart from the production one: bytes gathered one at
// a time into blocks.
uint32_t ReferenceMurmur(const std::string& data, uint32_t seed) {
  auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
  uint32_t h = seed;
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    uint32_t k = 0;
    for (int b = 3; b >= 0; --b) k = (k << 8) | static_cast<uint8_t>(data[i + b]);
    k = rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u;
    h = rotl(h ^ k, 13) * 5 + 0xe6546b64u;
  }
  if (i < data.size()) {
    uint32_t k = 0;
    for (size_t b = data.size(); b-- > i;) k = (k << 8) | static_cast<uint8_t>(data[b]);
    h ^= rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u;
  }
  h ^= static_cast<uint32_t>(data.size());
  h = (h ^ (h >> 16)) * 0x85ebca6bu;
  h = (h ^ (h >> 13)) * 0xc2b2ae35u;
  return h ^ (h >> 16);
}

// Bit by bit, the defining form of the reflected CRC.
uint32_t ReferenceCrc(uint32_t previous, const std::string& data) {
  uint32_t c = ~previous;
  for (unsigned char byte : data) {
    c ^= byte;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
  }
  return ~c;
}

TEST(MurmurHash3, PublishedVectorsAndTails) {
  struct Case {
    std::string data;
    uint32_t seed, expected;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7u},
      {"", 0xffffffffu, 0x81F16F39u},
      {std::string(4, '\0'), 0, 0x2362F9DEu},
      {"a", 0x9747b28cu, 0x7FA09EA6u},
      {"aa", 0x9747b28cu, 0x5D211726u},
      {"aaa", 0x9747b28cu, 0x283E0130u},
      {"aaaa", 0x9747b28cu, 0x5A97808Au},
      {"Hello, world!", 1234, 0xFAF6CDB3u},
      {"The quick brown fox jumps over the lazy dog", 0x9747b28cu, 0x2FA826CDu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MurmurHash3(c.data.data(), c.data.size(), c.seed), c.expected)
        << '"' << c.data << '"';
  // The chunk seed, every tail length, against the independent form.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 32768u, 32769u}) {
    const std::string data = RandomBytes(n, static_cast<uint32_t>(n));
    EXPECT_EQ(MurmurHash3(data.data(), n, kChunkSeed), ReferenceMurmur(data, kChunkSeed)) << n;
  }
}

TEST(Crc32C, CheckValueContinuationAndBothPathsAgree) {
  EXPECT_EQ(Crc32C(0, "123456789", 9), 0xE3069283u);
  EXPECT_EQ(Crc32C(32768, nullptr, 0), 32768u);
  const std::string data = RandomBytes(100000, 7);
  const uint32_t whole = Crc32C(kChunkSeed, data.data(), data.size());
  EXPECT_EQ(whole, ReferenceCrc(kChunkSeed, data));
  EXPECT_EQ(
      Crc32C(Crc32C(kChunkSeed, data.data(), 32768), data.data() + 32768, data.size() - 32768),
      whole);

  // Unaligned starts and odd lengths on both paths.
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    const size_t start = rng() % 16, length = rng() % 5000;
    const uint32_t previous = rng();
    const char* p = data.data() + start;
    const uint32_t table = crc32c_detail::Crc32CTable(previous, p, length);
    EXPECT_EQ(table, ReferenceCrc(previous, std::string(p, length)));
    if (crc32c_detail::HasHardwareCrc()) {
      EXPECT_EQ(crc32c_detail::Crc32CHardware(previous, p, length), table);
    }
    EXPECT_EQ(Crc32C(previous, p, length), table);
  }
  if (!crc32c_detail::HasHardwareCrc()) GTEST_SKIP() << "no SSE4.2 here: hardware path untested";
}

TEST(ChunkSpan, Layout) {
  struct Case {
    int64_t size;
    size_t k;
    bool exists;
    int64_t offset, length;
  };
  const Case cases[] = {
      {0, 0, false, 0, 0},
      {1, 0, true, 0, 1},
      {32768, 0, true, 0, 32768},
      {32768, 1, false, 0, 0},
      {32769, 1, true, 32768, 1},
      {2097152, 1, true, 32768, 1048576},
      {2097152, 2, true, 1081344, 1015808},
      {2097152, 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t offset = -1, length = -1;
    ASSERT_EQ(ChunkSpan(c.size, c.k, offset, length), c.exists) << c.size << " chunk " << c.k;
    if (!c.exists) continue;
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
  }
}

class ContentHash : public ::testing::Test {
 protected:
  std::unique_ptr<TDImage> Record(const std::string& name, const std::string& bytes) {
    return TDImage::Create(dir_.write(name, bytes), static_cast<int64_t>(bytes.size()));
  }
  test::TempDir dir_{"hash"};
  TByteArrayPool pool_{1, 1048576};
};

TEST_F(ContentHash, ChunksHoldMurmurAndRunningCrc) {
  const std::string bytes = RandomBytes(2097152, 1);
  auto image = Record("big.bin", bytes);
  EXPECT_TRUE(ChunkHash(*image, pool_, 2));  // fills chunks 0 and 1 on the way
  EXPECT_FALSE(ChunkHash(*image, pool_, 3));
  ASSERT_EQ(image->FChunkMurmur.size(), 3u);
  ASSERT_EQ(image->FChunkCrc.size(), 3u);
  EXPECT_EQ(image->FChunkMurmur[0], ReferenceMurmur(bytes.substr(0, 32768), kChunkSeed));
  EXPECT_EQ(image->FChunkMurmur[2], ReferenceMurmur(bytes.substr(1081344), kChunkSeed));
  EXPECT_EQ(image->FChunkCrc[0], ReferenceCrc(kChunkSeed, bytes.substr(0, 32768)));
  EXPECT_EQ(image->FChunkCrc[2], ReferenceCrc(kChunkSeed, bytes));
  EXPECT_EQ(pool_.Acquire() != nullptr, true) << "the buffer went back to the pool";
}

TEST_F(ContentHash, IsIdenticalCases) {
  struct Case {
    const char* what;
    std::string a, b;
    bool identical;
    size_t chunks_read;  // of the first file
  };
  const std::string c32k = RandomBytes(32768, 2), c32k1 = RandomBytes(32769, 3);
  const std::string big = RandomBytes(2 * 1048576 + 5, 4);
  auto last_changed = [](std::string s) {
    s.back() ^= 1;
    return s;
  };
  auto first_changed = [](std::string s) {
    s.front() ^= 1;
    return s;
  };
  const Case cases[] = {
      {"empty files", "", "", true, 0},
      {"32768 equal", c32k, c32k, true, 1},
      {"32768 last byte", c32k, last_changed(c32k), false, 1},
      {"32769 equal", c32k1, c32k1, true, 2},
      {"32769 last byte", c32k1, last_changed(c32k1), false, 2},
      {"big last byte", big, last_changed(big), false, 3},
      {"big first byte", big, first_changed(big), false, 1},
      {"same prefix, other size", c32k, c32k1, false, 0},
  };
  TByteArrayPool two{2, 1048576};
  for (const Case& c : cases) {
    auto a = Record("a", c.a), b = Record("b", c.b);
    EXPECT_EQ(IsIdentical(*a, *b, pool_), c.identical) << c.what;
    EXPECT_EQ(a->FChunkMurmur.size(), c.chunks_read) << c.what;
    // The pair-only comparison gives the same answer, with chunk 0 hashed (as the scan's
    // preprocessing leaves it) or not, and with one buffer only (it falls back to the hashes).
    auto fresh_a = Record("a", c.a), fresh_b = Record("b", c.b);
    EXPECT_EQ(SameBytes(*fresh_a, *fresh_b, two), c.identical) << c.what;
    EXPECT_EQ(SameBytes(*a, *b, two), c.identical) << c.what;
    EXPECT_EQ(SameBytes(*fresh_a, *fresh_b, pool_), c.identical) << c.what;
  }
}

// A chunk that exists but cannot be read is a failure, never evidence of identity.
TEST_F(ContentHash, UnreadableChunkIsNotIdentity) {
  const std::string bytes = RandomBytes(40000, 5);
  auto a = Record("a", bytes), b = Record("b", bytes);
  // The second file shrank after it was listed: its chunk 1 reads short.
  std::filesystem::resize_file(b->FullName(), 32768);
  EXPECT_FALSE(IsIdentical(*a, *b, pool_));
  EXPECT_EQ(b->FChunkMurmur.size(), 1u) << "the short chunk stores nothing";
  EXPECT_EQ(ChunkHashStatus(*b, pool_, 1), TChunkStatus::Failed);
  // Both shrank alike: still not identical, though every readable chunk agrees.
  std::filesystem::resize_file(a->FullName(), 32768);
  a->FChunkMurmur.clear();
  a->FChunkCrc.clear();
  EXPECT_FALSE(IsIdentical(*a, *b, pool_));
  TByteArrayPool two{2, 1048576};
  EXPECT_FALSE(SameBytes(*a, *b, two));
  // A file gone altogether.
  auto c = Record("c", bytes), d = Record("d", bytes);
  std::filesystem::remove(d->FullName());
  EXPECT_FALSE(SameBytes(*c, *d, two));
  EXPECT_FALSE(IsIdentical(*c, *d, pool_));
  EXPECT_FALSE(ChunkHash(*d, pool_, 0));
  EXPECT_TRUE(d->FChunkMurmur.empty());
  EXPECT_EQ(d->FChunkMurmur.size(), d->FChunkCrc.size());
}

TEST_F(ContentHash, NoFreeBufferReadsNothing) {
  auto a = Record("a", RandomBytes(100, 6));
  std::vector<uint8_t*> held;
  while (uint8_t* buffer = pool_.Acquire()) held.push_back(buffer);
  EXPECT_EQ(ChunkHashStatus(*a, pool_, 0), TChunkStatus::Failed);
  EXPECT_TRUE(a->FChunkMurmur.empty());
  for (uint8_t* buffer : held) pool_.Release(buffer);
  EXPECT_TRUE(ChunkHash(*a, pool_, 0));
}

using Sets = std::vector<std::vector<size_t>>;

// Sorting by content: every case a list of one size, the sets of byte-identical files expected,
// and which records could not be read.
TEST_F(ContentHash, SorterFindsExactlyTheByteIdenticalSets) {
  const std::string big = RandomBytes(3 * 1048576 + 5, 7);  // several blocks side by side
  const std::string page = RandomBytes(4096, 8), small = RandomBytes(1000, 9);
  static_assert(kFirstBlockSize == 4096, "the cases place their differences around it");
  auto at = [](std::string s, size_t offset) {
    s[offset] ^= 1;
    return s;
  };
  struct Case {
    const char* what;
    std::vector<std::string> files;
    Sets sets;
  };
  const Case cases[] = {
      {"copies among files differing in the first byte, at the first block's end, just past "
       "it, in the middle and in the last byte",
       {big, at(big, 0), big, at(big, 4095), at(big, 4096), at(big, big.size() / 2),
        at(big, big.size() - 1), big},
       {{0, 2, 7}}},
      {"two contents interleaved, each set in list order",
       {big, at(big, 2000000), big, at(big, 2000000)},
       {{0, 2}, {1, 3}}},
      {"files of one block: the first block decides",
       {page, at(page, 4095), page, at(page, 4095)},
       {{0, 2}, {1, 3}}},
      {"small files", {small, at(small, 999), small}, {{0, 2}}},
      {"a pair that differs only after the first block", {big, at(big, 1000000)}, {}},
      {"nothing equal", {small, at(small, 0), at(small, 1)}, {}},
      {"empty files", {"", "", ""}, {{0, 1, 2}}},
  };
  // With no room for first blocks, they are hashed and equal ones compared from the start.
  TContentSorter sorter, hashing_heads(0);
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<TDImage>> records;
    std::vector<TDImage*> list;
    for (size_t i = 0; i < c.files.size(); ++i) {
      records.push_back(Record("f" + std::to_string(i), c.files[i]));
      list.push_back(records.back().get());
    }
    for (TContentSorter* s : {&sorter, &hashing_heads}) {
      const TContentSorter::TSorted sorted = s->Sort(list);
      EXPECT_EQ(sorted.sets, c.sets) << c.what << (s == &sorter ? "" : ", heads hashed");
      EXPECT_TRUE(sorted.unreadable.empty()) << c.what;
    }
  }
}

TEST_F(ContentHash, SorterOfManyFilesOfOneSizeAndHead) {
  // More files than are read side by side: they are compared a pair at a time, with the same
  // verdicts. Two contents alike in their first block, alternating, and one file apart.
  const std::string x = RandomBytes(9000, 10);
  std::string y = x;
  y[8000] ^= 1;
  std::string z = x;
  z[8999] ^= 1;
  std::vector<std::unique_ptr<TDImage>> records;
  std::vector<TDImage*> list;
  Sets expected(2);
  for (size_t i = 0; i < 81; ++i) {
    records.push_back(Record("m" + std::to_string(i), i == 80 ? z : i % 2 ? y : x));
    list.push_back(records.back().get());
    if (i < 80) expected[i % 2].push_back(i);
  }
  TContentSorter sorter;
  EXPECT_EQ(sorter.Sort(list).sets, expected);
}

TEST_F(ContentHash, SorterPassesOverFilesThatCannotBeRead) {
  const std::string bytes = RandomBytes(200000, 11);
  auto a = Record("a", bytes), b = Record("b", bytes), c = Record("c", bytes),
       d = Record("d", bytes), e = Record("e", bytes);
  // Gone: its first block cannot be read. Shrunk after the listing, within its first block:
  // the same. Shrunk beyond its first block: it reads short later, and is equal to nothing,
  // although every byte it still holds agrees.
  std::filesystem::remove(b->FullName());
  std::filesystem::resize_file(c->FullName(), 100);
  std::filesystem::resize_file(d->FullName(), 100000);
  TContentSorter sorter;
  const TContentSorter::TSorted sorted = sorter.Sort({a.get(), b.get(), c.get(), d.get(), e.get()});
  EXPECT_EQ(sorted.sets, (Sets{{0, 4}}));
  EXPECT_EQ(sorted.unreadable, (std::vector<size_t>{1, 2}));
  // A pair alone in its size takes the pair-at-a-time road: a short read is no match there.
  EXPECT_TRUE(sorter.Sort({a.get(), d.get()}).sets.empty());
}

}  // namespace
}  // namespace sorvelin

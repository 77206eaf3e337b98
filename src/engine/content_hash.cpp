#include "engine/content_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "engine/crc32c.h"
#include "engine/dimage.h"
#include "engine/mem_pools.h"
#include "engine/murmur_hash.h"

namespace sorvelin {

namespace {

// Reads exactly length bytes at offset; false on an error or when the file ends first.
bool ReadWhole(int fd, uint8_t* buffer, int64_t offset, int64_t length) {
  int64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer + done, static_cast<size_t>(length - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += n;
  }
  return true;
}

class Buffer {
 public:
  explicit Buffer(TByteArrayPool& pool) : pool_(pool), data_(pool.Acquire()) {}
  ~Buffer() {
    if (data_) pool_.Release(data_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() const { return data_; }

 private:
  TByteArrayPool& pool_;
  uint8_t* data_;
};

class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool ChunkSpan(int64_t file_size, size_t k, int64_t& offset, int64_t& length) {
  if (k == 0) {
    offset = 0;
  } else {
    // Beyond any real file size long before the product could overflow.
    if (k > static_cast<size_t>(INT64_MAX / kChunkSize)) return false;
    offset = kFirstChunkSize + static_cast<int64_t>(k - 1) * kChunkSize;
  }
  if (offset >= file_size) return false;
  const int64_t full = k == 0 ? kFirstChunkSize : kChunkSize;
  length = file_size - offset < full ? file_size - offset : full;
  return true;
}

TChunkStatus ChunkHashStatus(TDImage& image, TByteArrayPool& pool, size_t k) {
  if (image.FFileSize <= 0) return TChunkStatus::Present;
  int64_t offset = 0, length = 0;
  if (!ChunkSpan(image.FFileSize, k, offset, length)) return TChunkStatus::BeyondEnd;
  if (image.FChunkMurmur.size() > k) return TChunkStatus::Present;
  if (pool.BufferSize() < static_cast<size_t>(kChunkSize)) return TChunkStatus::Failed;
  File file(image.FullName());
  if (file.fd() < 0) return TChunkStatus::Failed;
  Buffer buffer(pool);
  if (!buffer.data()) return TChunkStatus::Failed;
  // Chunks are stored in order; any missing before k are read first.
  for (size_t c = image.FChunkMurmur.size(); c <= k; ++c) {
    if (!ChunkSpan(image.FFileSize, c, offset, length)) return TChunkStatus::Failed;
    if (!ReadWhole(file.fd(), buffer.data(), offset, length)) return TChunkStatus::Failed;
    const size_t n = static_cast<size_t>(length);
    const uint32_t previous = image.FChunkCrc.empty() ? kChunkSeed : image.FChunkCrc.back();
    image.FChunkMurmur.push_back(MurmurHash3(buffer.data(), n, kChunkSeed));
    image.FChunkCrc.push_back(Crc32C(previous, buffer.data(), n));
  }
  return TChunkStatus::Present;
}

bool ChunkHash(TDImage& image, TByteArrayPool& pool, size_t k) {
  return ChunkHashStatus(image, pool, k) == TChunkStatus::Present;
}

bool IsIdentical(TDImage& a, TDImage& b, TByteArrayPool& pool) {
  if (a.FFileSize != b.FFileSize) return false;
  if (a.FFileSize <= 0) return true;
  for (size_t k = 0;; ++k) {
    const TChunkStatus sa = ChunkHashStatus(a, pool, k);
    if (sa == TChunkStatus::BeyondEnd) return true;  // every chunk compared equal
    if (sa == TChunkStatus::Failed) return false;
    if (ChunkHashStatus(b, pool, k) != TChunkStatus::Present) return false;
    if (a.FChunkMurmur[k] != b.FChunkMurmur[k] || a.FChunkCrc[k] != b.FChunkCrc[k]) return false;
  }
}

bool SameBytes(TDImage& a, TDImage& b, TByteArrayPool& pool) {
  if (a.FFileSize != b.FFileSize) return false;
  if (a.FFileSize <= 0) return true;
  if (!a.FChunkMurmur.empty() && !b.FChunkMurmur.empty() &&
      (a.FChunkMurmur[0] != b.FChunkMurmur[0] || a.FChunkCrc[0] != b.FChunkCrc[0]))
    return false;
  {
    File fa(a.FullName()), fb(b.FullName());
    if (fa.fd() < 0 || fb.fd() < 0) return false;
    Buffer ba(pool), bb(pool);
    if (ba.data() && bb.data()) {
      const int64_t block = static_cast<int64_t>(pool.BufferSize());
      for (int64_t offset = 0; offset < a.FFileSize; offset += block) {
        const int64_t length = std::min(block, a.FFileSize - offset);
        if (!ReadWhole(fa.fd(), ba.data(), offset, length) ||
            !ReadWhole(fb.fd(), bb.data(), offset, length) ||
            std::memcmp(ba.data(), bb.data(), static_cast<size_t>(length)) != 0)
          return false;
      }
      return true;
    }
  }
  // Two buffers are not free: the hashes need one at a time.
  return IsIdentical(a, b, pool);
}

uint8_t* TContentSorter::Scratch(size_t bytes) {
  if (bytes > scratch_size_) {
    scratch_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    scratch_size_ = bytes;
  }
  return scratch_.get();
}

namespace {

// Splits the members by the length bytes each holds (bytes[k] for members[k]): members with
// equal bytes stay together, in their order; parts in the order of their first members.
std::vector<std::vector<size_t>> SplitByBytes(const std::vector<size_t>& members,
                                              const std::vector<const uint8_t*>& bytes,
                                              size_t length) {
  std::vector<size_t> order(members.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Sorted by their bytes, equal ones in their order: a comparison stops at the first byte
  // that differs, and many files of one size cost n log n of them, not n squared.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return std::memcmp(bytes[x], bytes[y], length) < 0; });
  std::vector<std::vector<size_t>> parts;
  for (size_t k = 0; k < order.size();) {
    size_t end = k + 1;
    while (end < order.size() && std::memcmp(bytes[order[k]], bytes[order[end]], length) == 0)
      ++end;
    parts.emplace_back();
    for (size_t j = k; j < end; ++j) parts.back().push_back(members[order[j]]);
    k = end;
  }
  std::sort(parts.begin(), parts.end());
  return parts;
}

// Bytes of buffer space for one set read side by side, and the block bounds.
constexpr size_t kSideBySideBudget = 2u << 20;
constexpr size_t kMinBlock = 16u << 10;
constexpr size_t kMaxBlock = 128u << 10;
// More files than this read side by side are read a pair at a time instead (few descriptors).
constexpr size_t kMaxOpenTogether = 64;

// Whether the two files hold the same bytes from offset to the end, read side by side.
bool SameRest(const std::string& a, const std::string& b, int64_t offset, int64_t size,
              uint8_t* buffer, size_t block) {
  File fa(a), fb(b);
  if (fa.fd() < 0 || fb.fd() < 0) return false;
  for (; offset < size; offset += static_cast<int64_t>(block)) {
    const int64_t length = std::min(static_cast<int64_t>(block), size - offset);
    if (!ReadWhole(fa.fd(), buffer, offset, length) ||
        !ReadWhole(fb.fd(), buffer + block, offset, length) ||
        std::memcmp(buffer, buffer + block, static_cast<size_t>(length)) != 0)
      return false;
  }
  return true;
}

}  // namespace

// Too many files to hold open at once: block by block, each file is opened in turn and its
// block's hashes decide where it goes; every set so found is then read again against its first
// member, so that only equal bytes make a set.
std::vector<std::vector<size_t>> TContentSorter::ManyAlike(const std::vector<TDImage*>& records,
                                                           const std::vector<size_t>& candidate,
                                                           int64_t offset, int64_t size) {
  uint8_t* buffer = Scratch(2 * kMaxBlock);
  std::vector<std::vector<size_t>> live{candidate};
  for (int64_t at = offset; at < size && !live.empty(); at += static_cast<int64_t>(kMaxBlock)) {
    const int64_t length = std::min(static_cast<int64_t>(kMaxBlock), size - at);
    const size_t n = static_cast<size_t>(length);
    std::vector<std::vector<size_t>> next;
    for (const std::vector<size_t>& set : live) {
      std::vector<std::pair<uint64_t, size_t>> keyed;
      for (size_t i : set) {
        File file(records[i]->FullName());
        if (file.fd() < 0 || !ReadWhole(file.fd(), buffer, at, length)) continue;
        keyed.emplace_back(
            uint64_t{MurmurHash3(buffer, n, kChunkSeed)} << 32 | Crc32C(kChunkSeed, buffer, n), i);
      }
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (size_t k = 0; k < keyed.size();) {
        size_t end = k + 1;
        while (end < keyed.size() && keyed[end].first == keyed[k].first) ++end;
        if (end - k > 1) {
          next.emplace_back();
          for (size_t j = k; j < end; ++j) next.back().push_back(keyed[j].second);
        }
        k = end;
      }
    }
    live = std::move(next);
  }
  std::vector<std::vector<size_t>> out;
  for (const std::vector<size_t>& set : live) {
    std::vector<size_t> equal{set.front()};
    const std::string first = records[set.front()]->FullName();
    for (size_t k = 1; k < set.size(); ++k)
      if (SameRest(first, records[set[k]]->FullName(), offset, size, buffer, kMaxBlock))
        equal.push_back(set[k]);
    if (equal.size() > 1) out.push_back(std::move(equal));
  }
  return out;
}

TContentSorter::TSorted TContentSorter::Sort(const std::vector<TDImage*>& records) {
  TSorted out;
  const size_t n = records.size();
  if (n == 0) return out;
  const int64_t size = records.front()->FFileSize;
  if (size <= 0) {
    if (n > 1) {
      out.sets.emplace_back(n);
      for (size_t i = 0; i < n; ++i) out.sets.back()[i] = i;
    }
    return out;
  }

  // 1. The first block of every record: kept and compared byte for byte, or, for more records
  // than the budget holds, hashed, so that the rest is compared from the first byte.
  const size_t first = static_cast<size_t>(std::min(size, kFirstBlockSize));
  const bool keep_heads = n * first <= head_budget_;
  uint8_t* heads = Scratch(keep_heads ? n * first : first);
  std::vector<size_t> readable;
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < n; ++i) {
    File file(records[i]->FullName());
    uint8_t* head = keep_heads ? heads + i * first : heads;
    if (file.fd() < 0 || !ReadWhole(file.fd(), head, 0, static_cast<int64_t>(first))) {
      out.unreadable.push_back(i);
      continue;
    }
    readable.push_back(i);
    if (!keep_heads)
      keys.push_back(uint64_t{MurmurHash3(head, first, kChunkSeed)} << 32 |
                     Crc32C(kChunkSeed, head, first));
  }
  std::vector<std::vector<size_t>> candidates;
  if (keep_heads) {
    std::vector<const uint8_t*> heads_of(readable.size());
    for (size_t k = 0; k < readable.size(); ++k) heads_of[k] = heads + readable[k] * first;
    for (auto& part : SplitByBytes(readable, heads_of, first))
      if (part.size() > 1) candidates.push_back(std::move(part));
    if (size <= static_cast<int64_t>(first)) {
      out.sets = std::move(candidates);
      return out;
    }
  } else {
    std::vector<size_t> order(readable.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return keys[x] < keys[y]; });
    for (size_t k = 0; k < order.size();) {
      size_t end = k + 1;
      while (end < order.size() && keys[order[end]] == keys[order[k]]) ++end;
      if (end - k > 1) {
        candidates.emplace_back();
        for (size_t j = k; j < end; ++j) candidates.back().push_back(readable[order[j]]);
      }
      k = end;
    }
    std::sort(candidates.begin(), candidates.end());
  }
  const int64_t rest = keep_heads ? static_cast<int64_t>(first) : 0;

  // 2. The rest, only where first blocks agree.
  for (std::vector<size_t>& candidate : candidates) {
    const size_t m = candidate.size();
    if (m == 2) {
      if (SameRest(records[candidate[0]]->FullName(), records[candidate[1]]->FullName(), rest, size,
                   Scratch(2 * kMaxBlock), kMaxBlock))
        out.sets.push_back(std::move(candidate));
      continue;
    }
    if (m > kMaxOpenTogether) {
      for (auto& set : ManyAlike(records, candidate, rest, size))
        out.sets.push_back(std::move(set));
      continue;
    }
    // Every member open at once, read block by block; a set splits where its bytes part, and
    // a member alone is read no further.
    const size_t block = std::clamp(kSideBySideBudget / m, kMinBlock, kMaxBlock);
    uint8_t* buffer = Scratch(m * block);
    std::vector<std::unique_ptr<File>> files(m);
    std::vector<size_t> slot_of(n);
    std::vector<size_t> open;
    for (size_t k = 0; k < m; ++k) {
      files[k] = std::make_unique<File>(records[candidate[k]]->FullName());
      slot_of[candidate[k]] = k;
      if (files[k]->fd() >= 0) open.push_back(candidate[k]);
    }
    std::vector<std::vector<size_t>> live{open};
    std::vector<const uint8_t*> bytes;
    for (int64_t offset = rest; offset < size && !live.empty();
         offset += static_cast<int64_t>(block)) {
      const int64_t length = std::min(static_cast<int64_t>(block), size - offset);
      std::vector<std::vector<size_t>> next;
      for (const std::vector<size_t>& set : live) {
        std::vector<size_t> read;
        for (size_t i : set) {
          const size_t k = slot_of[i];
          if (ReadWhole(files[k]->fd(), buffer + k * block, offset, length)) read.push_back(i);
        }
        bytes.resize(read.size());
        for (size_t r = 0; r < read.size(); ++r) bytes[r] = buffer + slot_of[read[r]] * block;
        for (auto& part : SplitByBytes(read, bytes, static_cast<size_t>(length)))
          if (part.size() > 1) next.push_back(std::move(part));
      }
      live = std::move(next);
    }
    std::sort(live.begin(), live.end());
    for (auto& set : live) out.sets.push_back(std::move(set));
  }
  std::sort(out.sets.begin(), out.sets.end());
  return out;
}

}  // namespace sorvelin

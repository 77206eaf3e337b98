#include "engine/content_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

}  // namespace sorvelin

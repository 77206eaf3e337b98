#pragma once
// Telling files of equal content. A scan with the identical-files method sorts the files of each
// size by their bytes (TContentSorter, at the end). The chunk hashes are the pair test of records
// met one pair at a time, and chunk 0 is the equal-size method's readability check: chunk 0 is
// the first 32 KiB, every later chunk 1 MiB; per chunk the record keeps a MurmurHash3 and a
// CRC-32C that runs on from the previous chunk. Hashes are computed lazily and kept in the
// record, so a file compared with many others is read once, and two files that differ early cost
// one small read each.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorvelin {

class TDImage;
class TByteArrayPool;

inline constexpr int64_t kFirstChunkSize = 32768;
inline constexpr int64_t kChunkSize = 1048576;
// Seed of every chunk's MurmurHash3 and the value the first chunk's CRC continues from.
inline constexpr uint32_t kChunkSeed = 32768;

// Where chunk k of a file of file_size bytes lies; false when it does not exist (its first byte
// is at or beyond the end).
bool ChunkSpan(int64_t file_size, size_t k, int64_t& offset, int64_t& length);

enum class TChunkStatus {
  Present,    // the chunk's hashes are in the record (or the file is empty: nothing to hash)
  BeyondEnd,  // the file has no such chunk
  Failed,     // the chunk exists but could not be read whole (open or read error, file shrank,
              // no free buffer); nothing was stored
};

// Makes sure the hashes of chunks 0 to k are in the record, reading what is missing.
TChunkStatus ChunkHashStatus(TDImage& image, TByteArrayPool& pool, size_t k);

// True when chunk k's hashes are present (or the file is empty); false beyond the end and on any
// failure.
bool ChunkHash(TDImage& image, TByteArrayPool& pool, size_t k);

// Whether the two files have equal size and equal hashes for every chunk. A chunk that exists but
// cannot be read makes the pair not identical: only the end of the files ends the comparison
// with true.
bool IsIdentical(TDImage& a, TDImage& b, TByteArrayPool& pool);

// The same question for a pair that meets no other file (the only two of their size): their
// chunk-0 hashes (taken when they are present), then their bytes side by side, without hashing
// the rest; the hashes would be read once and compared once, so hashing them is wasted work.
// A byte that cannot be read makes the pair not identical, like a chunk that cannot be read.
bool SameBytes(TDImage& a, TDImage& b, TByteArrayPool& pool);

// The identical-files method's test, exact and reading each file at most once: the records of
// one size are split by their first kFirstBlockSize bytes, and only records whose first blocks
// agree are read further, block by block side by side, each set splitting wherever its members'
// bytes part. Equal content is told by the bytes themselves, never by a hash.
inline constexpr int64_t kFirstBlockSize = 4096;

class TContentSorter {
 public:
  // First blocks of more records than head_budget bytes hold are not kept for comparing: each
  // is hashed, and records whose hashes agree are then compared whole, from their first byte.
  explicit TContentSorter(size_t head_budget = size_t{64} << 20) : head_budget_(head_budget) {}

  struct TSorted {
    // Positions in the given list, two or more per set, in list order; the sets in the order of
    // their first members.
    std::vector<std::vector<size_t>> sets;
    // Records whose first block could not be read (open or read error, the file shrank).
    std::vector<size_t> unreadable;
  };

  // The records must share one FFileSize; files of size 0 are one set without a read. A record
  // that cannot be read beyond its first block belongs to no set.
  TSorted Sort(const std::vector<TDImage*>& records);

 private:
  uint8_t* Scratch(size_t bytes);
  std::vector<std::vector<size_t>> ManyAlike(const std::vector<TDImage*>& records,
                                             const std::vector<size_t>& candidate, int64_t offset,
                                             int64_t size);

  size_t head_budget_;
  std::unique_ptr<uint8_t[]> scratch_;  // reused: a fresh large buffer costs its page faults
  size_t scratch_size_ = 0;
};

}  // namespace sorvelin

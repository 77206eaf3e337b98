#pragma once
// The signature cache store: one pair of files per cache name and precision level, an index
// (".idx", the keys) and a data file (".dat", the records), so that a later scan of unchanged files
// skips decoding. Little-endian throughout.
//
//   index: version (int32, 4), entry count (int32), then entries in the order they were added:
//          key length in bytes (int32), the key (UTF-16LE), record offset in the data file (int64)
//   data:  version (int32, 4), then records: file size (int64), last-write time (uint64), width,
//          height (int32), gradient hash words (uint64 x 2), the signature record
//
// Key: full path + "_" + sample size + variant suffix ("", "_90", ..., "_AC"), in UTF-16 with the
// bytes of a name that are not UTF-8 as lone surrogates (PathToUtf16).
// The pair is locked (flock, exclusive) for as long as it is open: a second program that opens
// it gets a clear error instead of writing records into the same offsets.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/file_times.h"
#include "engine/gradient_hash.h"
#include "engine/signature_cache.h"

namespace sorvelin {

class TDImage;
class TSettings;

inline constexpr int32_t kCacheVersion = 4;
// Bytes of a record before its signature record.
inline constexpr int64_t kCacheRecordHeader = 40;

struct THashImage {
  int64_t FOffset = 0;     // of the record in the data file
  int64_t FSigOffset = 0;  // FOffset + 40; 0 when the record could not be read
  int64_t FFileSize = 0;
  TFileTime FFileTime = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TGradientHash FHash;
};

// The precision level (0..3) whose sample size this is; 1 for a size that is none of them.
int PrecisionLevelForSampleSize(int sample_size);
// "<base>_<level>.idx" and ".dat".
std::string CacheIndexPath(const std::string& base, int level);
std::string CacheDataPath(const std::string& base, int level);
// The base of a named cache in the cache folder (which ends with the delimiter), and of the
// command line's "-db" path (its folder + its file name without extension).
std::string CacheBaseForName(const std::string& cache_folder, const std::string& name);
std::string CacheBaseForDbPath(const std::string& db_path);
// Key of one variant in the cache (UTF-16).
std::u16string CacheKey(const std::string& full_path, int sample_size, int variant);

class TStorage final : public ISignatureCache {
 public:
  // Opens the pair at base for the precision level, creating it (and its folder) when missing. A
  // pair that cannot be used (wrong version, data file missing or cut short) is moved aside to
  // "<file>.damaged-<local time>" (with "-2", "-3"... when that name is taken: an earlier damaged
  // copy is never replaced) and made anew. Every such repair, and every smaller one (a damaged end
  // of the index cut off after keeping a copy, an unfinished record cut off), is a line of
  // Repairs() and of the log. Null, with the reason in error, when the files cannot be opened or
  // created, another program holds them, or a damaged file cannot be moved aside.
  static std::unique_ptr<TStorage> Open(const std::string& base, int level, std::string& error);
  ~TStorage() override;
  TStorage(const TStorage&) = delete;
  TStorage& operator=(const TStorage&) = delete;

  const std::string& IndexPath() const { return index_path_; }
  const std::string& DataPath() const { return data_path_; }
  // What opening had to repair, one line each; empty normally.
  const std::vector<std::string>& Repairs() const { return repairs_; }
  size_t Count() const { return map_.size(); }
  // Size of one record of this pair.
  int64_t RecordSize() const { return record_size_; }

  // The entry of the key, or null. Codes that name no variant count as 0.
  const THashImage* Find(const std::string& full_path, int sample_size, int variant) const;
  // Writes the image's data for the variant: rewrites the key's record in place or appends a new
  // record and index entry. False, without throwing, on any error.
  bool StoreEntry(const TDImage& image, int sample_size, int variant);
  // Writes the index count and both versions. False with the message to show.
  bool SaveHeader(std::string& error);

  // ISignatureCache
  std::mutex& Lock() override { return lock_; }
  void Store(const TDImage& image, int variant, int sample_size) override {
    StoreEntry(image, sample_size, variant);
  }
  bool Lookup(const TDImage& image, int variant, int sample_size, TCacheEntry& entry) override;
  bool LoadSignature(TDImage& image, int variant, int sample_size) override;
  bool Flush(std::string& error) override { return SaveHeader(error); }
  std::vector<std::string> TakeRepairs() override { return std::move(repairs_); }
  TCacheWriteFailures WriteFailures() const override { return write_failures_; }

 private:
  TStorage() = default;
  void LoadIndex();
  void LoadRecordHeaders();
  void Repaired(std::string line);
  // Counts a store that could not be written; the first one is told with the file and errno.
  void WriteFailed(const std::string& path, int error);

  int data_fd_ = -1;
  int index_fd_ = -1;
  int32_t data_version_ = kCacheVersion;
  int32_t index_version_ = kCacheVersion;
  std::string index_path_;
  std::string data_path_;
  std::unordered_map<std::u16string, THashImage> map_;

  std::mutex lock_;
  std::vector<std::string> repairs_;
  TCacheWriteFailures write_failures_;
  int sample_size_ = 64;
  int64_t record_size_ = 0;
  int64_t data_size_ = 0;   // where the next record goes
  int64_t index_size_ = 0;  // where the next index entry goes
  int32_t index_entries_ = 0;
  bool saved_ = true;
};

// A cache opener for named caches in cache_folder (with its trailing delimiter).
TCacheOpener MakeCacheOpener(std::string cache_folder);

// Whether the named cache's index file can be opened for writing (created, with its folder, when
// missing). False with the full message to show in the error box.
bool CheckCacheWritable(const std::string& cache_folder, const std::string& name, int level,
                        std::string& message);

}  // namespace sorvelin

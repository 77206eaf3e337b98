#pragma once
// The signature cache store: per cache name and precision level an index (".idx", the keys), a
// data file (".dat", the signature records) and a features file (".ftr", the pictures' local
// features), so that a later scan of unchanged files skips decoding. Little-endian throughout.
//
//   index: version (int32), entry count (int32), then entries in the order they were added:
//          key length in bytes (int32), the key (UTF-16LE), record offset (int64) in the data
//          file, or in the features file for a features key
//   data:  version (int32), then records of one size: file size (int64), last-write time
//          (uint64), width, height (int32), gradient hash words (uint64 x 2), the signature record
//   features: version (int32, 5), then records of any length at the offsets the index names:
//          file size (int64), last-write time (uint64), CRC-32C of the key's UTF-16LE bytes
//          (uint32), length N of the features record (uint32), CRC-32C of these 24 bytes
//          (uint32), then the N bytes of the features record (TFeatures' stored form, with its
//          own check sum). A changed picture's features are rewritten in place when they have
//          the same length, else appended under a new index entry of the same key (the later
//          entry wins).
//
// Key: full path + "_" + sample size + variant suffix ("", "_90", ..., "_AC"), in UTF-16 with the
// bytes of a name that are not UTF-8 as lone surrogates (PathToUtf16); a features key is the
// variant-0 key + "_FT". Version 4 is the format without features: a pair is made as version 4,
// read as it is, and marked version 5 (both headers) before its first features key is written,
// since a reader of version 4 would take that key's offset for one in the data file. The
// features file is made with the first features stored.
// The files are locked (flock, exclusive) for as long as they are open: a second program that
// opens them gets a clear error instead of writing records into the same offsets.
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

// The format this program writes, and the older one it still reads (no features).
inline constexpr int32_t kCacheVersion = 5;
inline constexpr int32_t kCacheVersionWithoutFeatures = 4;
// Bytes of a record before its signature record.
inline constexpr int64_t kCacheRecordHeader = 40;
// Bytes of a features record before the features themselves.
inline constexpr int64_t kFeaturesRecordHeader = 28;

struct THashImage {
  int64_t FOffset = 0;     // of the record in the data file
  int64_t FSigOffset = 0;  // FOffset + 40; 0 when the record could not be read
  int64_t FFileSize = 0;
  TFileTime FFileTime = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TGradientHash FHash;
};

// Where a picture's features lie in the features file.
struct TFeaturesEntry {
  int64_t FOffset = 0;   // of the record
  uint32_t FLength = 0;  // of its features record; 0 while its header was not read
};

// The precision level (0..3) whose sample size this is; 1 for a size that is none of them.
int PrecisionLevelForSampleSize(int sample_size);
// "<base>_<level>.idx" and ".dat".
std::string CacheIndexPath(const std::string& base, int level);
std::string CacheDataPath(const std::string& base, int level);
// "<base>_<level>.ftr".
std::string CacheFeaturesPath(const std::string& base, int level);
// The base of a named cache in the cache folder (which ends with the delimiter), and of the
// command line's "-db" path (its folder + its file name without extension).
std::string CacheBaseForName(const std::string& cache_folder, const std::string& name);
std::string CacheBaseForDbPath(const std::string& db_path);
// Key of one variant in the cache (UTF-16).
std::u16string CacheKey(const std::string& full_path, int sample_size, int variant);
// Key of an image's features (the variant-0 key + "_FT").
std::u16string CacheFeaturesKey(const std::string& full_path, int sample_size);

class TStorage final : public ISignatureCache {
 public:
  // Opens the pair at base for the precision level, creating it (and its folder) when missing. A
  // pair that cannot be used (wrong version, data file missing or cut short) is moved aside to
  // "<file>.damaged-<local time>" (with "-2", "-3"... when that name is taken: an earlier damaged
  // copy is never replaced) and made anew. Every such repair, and every smaller one (a damaged end
  // of the index cut off after keeping a copy, an unfinished record cut off), is a line of
  // Repairs() and of the log. Null, with the reason in error, when the files cannot be opened or
  // created, another program holds them, or a damaged file cannot be moved aside.
  // The features file is checked the same way when it is there (a damaged one is set aside and
  // the signatures still serve); it is made when the first features are stored.
  static std::unique_ptr<TStorage> Open(const std::string& base, int level, std::string& error);
  ~TStorage() override;
  TStorage(const TStorage&) = delete;
  TStorage& operator=(const TStorage&) = delete;

  const std::string& IndexPath() const { return index_path_; }
  const std::string& DataPath() const { return data_path_; }
  const std::string& FeaturesPath() const { return features_path_; }
  // What opening had to repair, one line each; empty normally.
  const std::vector<std::string>& Repairs() const { return repairs_; }
  size_t Count() const { return map_.size(); }
  // Pictures with features entries.
  size_t FeaturesCount() const { return features_.size(); }
  // Size of one record of this pair.
  int64_t RecordSize() const { return record_size_; }

  // The entry of the key, or null. Codes that name no variant count as 0.
  const THashImage* Find(const std::string& full_path, int sample_size, int variant) const;
  // Writes the image's data for the variant: rewrites the key's record in place or appends a new
  // record and index entry. False, without throwing, on any error.
  bool StoreEntry(const TDImage& image, int sample_size, int variant);
  // The features entry of the image, or null.
  const TFeaturesEntry* FindFeatures(const std::string& full_path, int sample_size) const;
  // Writes the image's FFeatures with its file size and time: in place when the key's record
  // has the same length, else appended with a new index entry. False, without throwing, on any
  // error (counted in WriteFailures) or when the image has no features.
  bool StoreFeaturesEntry(const TDImage& image, int sample_size);
  // Writes the index count and both versions. False with the message to show.
  bool SaveHeader(std::string& error);

  // ISignatureCache
  std::mutex& Lock() override { return lock_; }
  void Store(const TDImage& image, int variant, int sample_size) override {
    StoreEntry(image, sample_size, variant);
  }
  bool Lookup(const TDImage& image, int variant, int sample_size, TCacheEntry& entry) override;
  bool LoadSignature(TDImage& image, int variant, int sample_size) override;
  void StoreFeatures(const TDImage& image, int sample_size) override {
    StoreFeaturesEntry(image, sample_size);
  }
  // Only a record of the image's file size and time, of its key, whole and with sound check
  // sums is loaded.
  bool LoadFeatures(TDImage& image, int sample_size) override;
  bool Flush(std::string& error) override { return SaveHeader(error); }
  std::vector<std::string> TakeRepairs() override { return std::move(repairs_); }
  TCacheWriteFailures WriteFailures() const override { return write_failures_; }

 private:
  TStorage() = default;
  void LoadIndex();
  void LoadRecordHeaders();
  void OpenFeaturesFile();
  bool CreateFeaturesFile();
  // Reads a features record's header; false when it is not one of key (or cut short).
  bool ReadFeaturesHeader(const std::u16string& key, int64_t offset, int64_t& file_size,
                          TFileTime& time, uint32_t& length) const;
  // Appends an index entry; false (taken back) when it could not be written.
  bool AppendIndexEntry(const std::u16string& key, int64_t offset);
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
  std::string features_path_;
  int features_fd_ = -1;
  std::unordered_map<std::u16string, TFeaturesEntry> features_;
  int64_t features_size_ = 0;       // where the next features record goes
  bool features_unusable_ = false;  // the file could not be opened or made this time
  int features_errno_ = 0;          // why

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

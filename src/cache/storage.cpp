#include "cache/storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "app/log.h"
#include "app/text_utils.h"
#include "cache/storage_io.h"
#include "engine/crc32c.h"
#include "engine/dimage.h"
#include "engine/features.h"
#include "engine/signature.h"

namespace sorvelin {

namespace storage_io {

// Longest key accepted from an index: a path of 32767 UTF-16 units plus its suffix. Anything
// longer is damage, and must not make the loader allocate what the length claims.
constexpr int32_t kMaxKeyBytes = 2 * 32800;
// Block size of the buffered reads while opening.
constexpr size_t kReadBlock = 1 << 20;
// The features key's suffix after the variant-0 key.
constexpr std::u16string_view kFeaturesSuffix = u"_FT";

void PutLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

bool WriteAll(int fd, const void* data, size_t size, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // nothing written and no error: no room left
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size, int64_t offset) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

int64_t FileSizeOfFd(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

int64_t SizeOfPath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string ErrnoText(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// Opens path for reading and writing (creating it when asked) and locks it against every other
// opener. -1 with the reason in error.
int OpenLocked(const std::string& path, bool create, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) {
    error = ErrnoText(path, errno);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    error = e == EWOULDBLOCK ? "The signature cache " + path + " is in use by another program."
                             : ErrnoText(path, e);
    return -1;
  }
  return fd;
}

int32_t ReadVersion(int fd) {
  uint8_t b[4];
  if (!ReadAll(fd, b, 4, 0)) return -1;
  return static_cast<int32_t>(GetLE(b, 4));
}

// Sequential reader over a file descriptor for the index walk.
class BlockReader {
 public:
  BlockReader(int fd, int64_t offset, int64_t end) : fd_(fd), pos_(offset), end_(end) {}
  int64_t Position() const { return pos_; }
  int64_t Left() const { return end_ - pos_; }
  // Copies n bytes at the current position; false when the file ends first.
  bool Read(void* out, size_t n) {
    if (static_cast<int64_t>(n) > Left()) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (pos_ < buf_start_ || pos_ >= buf_start_ + static_cast<int64_t>(buf_.size())) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kReadBlock, end_ - pos_));
        buf_.resize(want);
        if (!ReadAll(fd_, buf_.data(), want, pos_)) return false;
        buf_start_ = pos_;
      }
      const size_t at = static_cast<size_t>(pos_ - buf_start_);
      const size_t take = std::min(n, buf_.size() - at);
      std::memcpy(p, buf_.data() + at, take);
      p += take;
      n -= take;
      pos_ += static_cast<int64_t>(take);
    }
    return true;
  }

 private:
  int fd_;
  int64_t pos_;
  int64_t end_;
  int64_t buf_start_ = 0;
  std::vector<uint8_t> buf_;
};

// "<path>.damaged-<local time>", then "-2", "-3"... for the n-th try within the same second.
std::string DamagedName(const std::string& path, const std::string& stamp, int n) {
  return path + ".damaged-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
}

std::string LocalStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return stamp;
}

// Moves path to a damaged-copy name no earlier copy holds; the name, or empty when it cannot be
// moved. The rename never replaces an existing file.
std::string MoveAside(const std::string& path) {
  const std::string stamp = LocalStamp();
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = DamagedName(path, stamp, n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return aside;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return {};
    // A file system without the no-replace rename.
    if (Exists(aside)) continue;
    return std::rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
  }
  return {};
}

// Copies path to a damaged-copy name no earlier copy holds; the name, or empty on failure.
std::string CopyAside(const std::string& path) {
  const std::string stamp = LocalStamp();
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = DamagedName(path, stamp, n);
    std::error_code ec;
    // copy_options::none fails on an existing target instead of replacing it.
    if (std::filesystem::copy_file(path, aside, std::filesystem::copy_options::none, ec))
      return aside;
    if (ec != std::errc::file_exists) {
      ::unlink(aside.c_str());
      return {};
    }
  }
  return {};
}

// Sets a damaged file aside; false when it is there and could not be moved (then it must not be
// made anew over it). An empty file holds nothing worth keeping (the writability check leaves one
// behind).
bool SetAside(const std::string& path, std::vector<std::pair<std::string, std::string>>& kept) {
  const int64_t size = SizeOfPath(path);
  if (size < 0) return true;
  if (size == 0) return ::unlink(path.c_str()) == 0;
  std::string aside = MoveAside(path);
  if (aside.empty()) return false;
  kept.emplace_back(path, std::move(aside));
  return true;
}

bool WriteHeaders(int index_fd, int data_fd, int32_t version, int32_t count) {
  uint8_t h[8];
  PutLE(h, static_cast<uint32_t>(version), 4);
  PutLE(h + 4, static_cast<uint32_t>(count), 4);
  return WriteAll(index_fd, h, 8, 0) && WriteAll(data_fd, h, 4, 0);
}

bool KnownVersion(int32_t version) {
  return version == kCacheVersion || version == kCacheVersionWithoutFeatures;
}

bool IsFeaturesKey(const std::u16string& key) {
  return key.size() > kFeaturesSuffix.size() &&
         std::u16string_view(key).substr(key.size() - kFeaturesSuffix.size()) == kFeaturesSuffix;
}

uint32_t KeyCrc(const std::u16string& key) {
  std::vector<uint8_t> bytes(key.size() * 2);
  for (size_t i = 0; i < key.size(); ++i) PutLE(bytes.data() + 2 * i, key[i], 2);
  return Crc32C(0, bytes.data(), bytes.size());
}

}  // namespace storage_io

using namespace storage_io;

int PrecisionLevelForSampleSize(int sample_size) {
  switch (sample_size) {
    case 48:
      return 0;
    case 96:
      return 2;
    case 128:
      return 3;
    default:
      return 1;
  }
}

std::string CacheIndexPath(const std::string& base, int level) {
  return base + "_" + std::to_string(level) + ".idx";
}

std::string CacheDataPath(const std::string& base, int level) {
  return base + "_" + std::to_string(level) + ".dat";
}

std::string CacheFeaturesPath(const std::string& base, int level) {
  return base + "_" + std::to_string(level) + ".ftr";
}

std::string CacheBaseForName(const std::string& cache_folder, const std::string& name) {
  std::string folder = cache_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

std::string CacheBaseForDbPath(const std::string& db_path) {
  const std::filesystem::path p(db_path);
  const std::filesystem::path folder = p.parent_path();
  const std::string stem = p.stem().string();
  return folder.empty() ? stem : (folder / stem).string();
}

std::u16string CacheKey(const std::string& full_path, int sample_size, int variant) {
  const char* suffix = VariantKeySuffix(variant);
  if (!suffix) suffix = "";
  // Lossless: two names that differ only in bytes that are not UTF-8 keep two keys.
  return PathToUtf16(full_path + "_" + std::to_string(sample_size) + suffix);
}

std::u16string CacheFeaturesKey(const std::string& full_path, int sample_size) {
  return CacheKey(full_path, sample_size, svNormal) + std::u16string(kFeaturesSuffix);
}

std::unique_ptr<TStorage> TStorage::Open(const std::string& base, int level, std::string& error) {
  std::unique_ptr<TStorage> s(new TStorage());
  s->index_path_ = CacheIndexPath(base, level);
  s->data_path_ = CacheDataPath(base, level);
  s->features_path_ = CacheFeaturesPath(base, level);
  s->sample_size_ = SampleSizeForPrecision(level);
  const int side = s->sample_size_ / 4;
  s->record_size_ = kCacheRecordHeader + static_cast<int64_t>(TSignature::RecordSize(side * side));

  bool create = !(Exists(s->index_path_) && Exists(s->data_path_));
  if (!create) {
    s->index_fd_ = OpenLocked(s->index_path_, false, error);
    if (s->index_fd_ < 0) return nullptr;
    s->data_fd_ = OpenLocked(s->data_path_, false, error);
    if (s->data_fd_ < 0) return nullptr;
    s->index_version_ = ReadVersion(s->index_fd_);
    s->data_version_ = ReadVersion(s->data_fd_);
    // Records of this format never go into files of another: such a pair is made anew.
    if (!KnownVersion(s->index_version_) || !KnownVersion(s->data_version_) ||
        FileSizeOfFd(s->index_fd_) < 8) {
      create = true;
    }
  }
  if (create) {
    std::vector<std::pair<std::string, std::string>> kept;
    // The features of a pair made anew belong to no entry any more.
    if (Exists(s->index_path_) || Exists(s->data_path_) || Exists(s->features_path_)) {
      for (const std::string* path : {&s->index_path_, &s->data_path_, &s->features_path_}) {
        if (SetAside(*path, kept)) continue;
        // Making the pair anew would destroy the only copy of what it held.
        error = "The signature cache file " + *path +
                " is damaged and could not be moved aside: " + std::strerror(errno);
        for (const auto& [from, to] : kept) std::rename(to.c_str(), from.c_str());
        return nullptr;
      }
    }
    if (s->index_fd_ >= 0) ::close(s->index_fd_);
    if (s->data_fd_ >= 0) ::close(s->data_fd_);
    s->index_fd_ = s->data_fd_ = -1;
    std::error_code ec;
    const auto folder = std::filesystem::path(s->data_path_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    s->index_fd_ = OpenLocked(s->index_path_, true, error);
    if (s->index_fd_ < 0) return nullptr;
    s->data_fd_ = OpenLocked(s->data_path_, true, error);
    if (s->data_fd_ < 0) return nullptr;
    if (::ftruncate(s->index_fd_, 0) != 0 || ::ftruncate(s->data_fd_, 0) != 0 ||
        !WriteHeaders(s->index_fd_, s->data_fd_, kCacheVersionWithoutFeatures, 0)) {
      error = ErrnoText(s->index_path_, errno);
      return nullptr;
    }
    // Until it holds features a pair stays readable by the programs that know no features.
    s->index_version_ = s->data_version_ = kCacheVersionWithoutFeatures;
    s->index_size_ = 8;
    s->data_size_ = 4;
    for (const auto& [from, to] : kept)
      s->Repaired("The signature cache file " + from + " was damaged; it was kept as " + to +
                  " and the cache was made anew.");
    return s;
  }
  // Both headers carry the pair's version; a pair that went half way to version 5 is version 5.
  s->index_version_ = s->data_version_ = std::max(s->index_version_, s->data_version_);
  s->LoadIndex();
  s->LoadRecordHeaders();
  s->OpenFeaturesFile();
  return s;
}

void TStorage::Repaired(std::string line) {
  LogLine(line);
  repairs_.push_back(std::move(line));
}

TStorage::~TStorage() {
  if (!saved_) {
    std::string ignored;
    SaveHeader(ignored);
  }
  if (index_fd_ >= 0) ::close(index_fd_);
  if (data_fd_ >= 0) ::close(data_fd_);
  if (features_fd_ >= 0) ::close(features_fd_);
}

// Reads every entry up to the end of the file, also those an interrupted run appended after the
// count it last wrote. A damaged tail ends the walk; it is cut off so that new entries appended
// after it stay readable.
void TStorage::LoadIndex() {
  const int64_t end = FileSizeOfFd(index_fd_);
  BlockReader in(index_fd_, 8, end);
  std::u16string key;
  int64_t good_end = 8;
  while (in.Left() > 0) {
    uint8_t b[8];
    if (!in.Read(b, 4)) break;
    const int32_t length = static_cast<int32_t>(GetLE(b, 4));
    if (length < 0 || length > kMaxKeyBytes || (length & 1) || length + 8 > in.Left()) break;
    key.resize(static_cast<size_t>(length / 2));
    std::vector<uint8_t> raw(static_cast<size_t>(length));
    if (length > 0 && !in.Read(raw.data(), raw.size())) break;
    for (size_t i = 0; i < key.size(); ++i)
      key[i] = static_cast<char16_t>(GetLE(raw.data() + 2 * i, 2));
    if (!in.Read(b, 8)) break;
    const int64_t offset = static_cast<int64_t>(GetLE(b, 8));
    good_end = in.Position();
    ++index_entries_;
    if (length == 0) continue;
    // A later entry of the same key is the newer one.
    if (IsFeaturesKey(key)) {
      features_[key] = TFeaturesEntry{offset, 0};
      continue;
    }
    THashImage entry;
    entry.FOffset = offset;
    map_[key] = entry;
  }
  index_size_ = good_end;
  if (good_end == end) return;
  // The entries after the damage are lost to this cache (their images are decoded again), but
  // the file as it was is kept for whoever wants to look at it.
  const std::string copy = CopyAside(index_path_);
  if (copy.empty() || ::ftruncate(index_fd_, good_end) != 0) {
    index_size_ = end;
    Repaired("The signature cache file " + index_path_ + " is damaged at byte " +
             std::to_string(good_end) + " and could not be repaired; images listed after it " +
             "are decoded again.");
    return;
  }
  saved_ = false;
  Repaired("The signature cache file " + index_path_ + " was damaged at byte " +
           std::to_string(good_end) + "; it was kept as " + copy +
           " and the entries from there on were dropped.");
}

// Reads the header of every record in file order. An entry whose record is not where records can
// lie (cut short, beyond the end, between two records, claimed by an earlier key, of another cell
// count) is dropped, so that its key gets a fresh record instead of overwriting another one's.
void TStorage::LoadRecordHeaders() {
  int64_t end = FileSizeOfFd(data_fd_);
  // Bytes after the last whole record (an interrupted append) are cut off, so new records start
  // where records can lie.
  const int64_t whole = end < 4 ? 4 : 4 + (end - 4) / record_size_ * record_size_;
  if (whole != end && ::ftruncate(data_fd_, whole) == 0) {
    Repaired("The signature cache file " + data_path_ + " ended in an unfinished record; its " +
             std::to_string(end - whole) + " bytes were cut off.");
    end = whole;
  }
  data_size_ = end;

  std::vector<std::pair<int64_t, THashImage*>> order;
  order.reserve(map_.size());
  for (auto& [key, entry] : map_) order.emplace_back(entry.FOffset, &entry);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<uint8_t> block;
  int64_t block_start = 0;
  int64_t previous = -1;
  std::unordered_set<const THashImage*> bad;
  const int expected_cells = (sample_size_ / 4) * (sample_size_ / 4);
  for (auto& [offset, entry] : order) {
    // Compared without forming offset + size: an offset from a damaged index may be near 2^63.
    if (offset < 4 || offset > end - record_size_ || (offset - 4) % record_size_ != 0 ||
        offset == previous) {
      bad.insert(entry);
      continue;
    }
    previous = offset;
    const int64_t need = kCacheRecordHeader + 4;
    if (offset < block_start || offset + need > block_start + static_cast<int64_t>(block.size())) {
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(kReadBlock, need), end - offset));
      block.resize(want);
      if (!ReadAll(data_fd_, block.data(), want, offset)) {
        block.clear();
        bad.insert(entry);
        continue;
      }
      block_start = offset;
    }
    const uint8_t* r = block.data() + (offset - block_start);
    if (static_cast<int32_t>(GetLE(r + 40, 4)) != expected_cells) {
      bad.insert(entry);
      continue;
    }
    entry->FFileSize = static_cast<int64_t>(GetLE(r, 8));
    entry->FFileTime = GetLE(r + 8, 8);
    entry->FWidth = static_cast<int32_t>(GetLE(r + 16, 4));
    entry->FHeight = static_cast<int32_t>(GetLE(r + 20, 4));
    entry->FHash.h = GetLE(r + 24, 8);
    entry->FHash.v = GetLE(r + 32, 8);
    entry->FSigOffset = offset + kCacheRecordHeader;
  }
  if (bad.empty()) return;
  for (auto it = map_.begin(); it != map_.end();)
    it = bad.count(&it->second) ? map_.erase(it) : std::next(it);
  Repaired("The signature cache file " + index_path_ + " holds " + std::to_string(bad.size()) +
           (bad.size() == 1 ? " entry" : " entries") +
           " without a sound record; those images are decoded again.");
}

const THashImage* TStorage::Find(const std::string& full_path, int sample_size, int variant) const {
  if (!VariantKeySuffix(variant)) variant = svNormal;
  const auto it = map_.find(CacheKey(full_path, sample_size, variant));
  return it == map_.end() ? nullptr : &it->second;
}

bool TStorage::StoreEntry(const TDImage& image, int sample_size, int variant) {
  try {
    if (!VariantKeySuffix(variant)) variant = svNormal;
    const TSignature* sig = image.Signature(variant);
    if (!sig || static_cast<int64_t>(sig->RecordSize()) + kCacheRecordHeader != record_size_)
      return false;
    THashImage values;
    values.FFileSize = image.FFileSize;
    values.FFileTime = image.FModified;
    values.FWidth = image.FWidth;
    values.FHeight = image.FHeight;
    values.FHash = image.FGradientHash[static_cast<size_t>(variant)];

    std::vector<uint8_t> record(static_cast<size_t>(kCacheRecordHeader));
    PutLE(record.data(), static_cast<uint64_t>(values.FFileSize), 8);
    PutLE(record.data() + 8, values.FFileTime, 8);
    PutLE(record.data() + 16, static_cast<uint32_t>(values.FWidth), 4);
    PutLE(record.data() + 20, static_cast<uint32_t>(values.FHeight), 4);
    PutLE(record.data() + 24, values.FHash.h, 8);
    PutLE(record.data() + 32, values.FHash.v, 8);
    sig->SaveToStream(&record);
    if (static_cast<int64_t>(record.size()) != record_size_) return false;

    const std::u16string key = CacheKey(image.FullName(), sample_size, variant);
    saved_ = false;
    if (auto it = map_.find(key); it != map_.end()) {
      THashImage& entry = it->second;
      if (!WriteAll(data_fd_, record.data(), record.size(), entry.FOffset)) {
        WriteFailed(data_path_, errno);
        // What the record holds now is unknown: never serve it.
        entry.FSigOffset = 0;
        entry.FHash = {};
        return false;
      }
      values.FOffset = entry.FOffset;
      values.FSigOffset = entry.FOffset + kCacheRecordHeader;
      entry = values;
      return true;
    }
    const int64_t offset = data_size_;
    if (!WriteAll(data_fd_, record.data(), record.size(), offset)) {
      WriteFailed(data_path_, errno);
      if (::ftruncate(data_fd_, offset) != 0) data_size_ = FileSizeOfFd(data_fd_);
      return false;
    }
    data_size_ = offset + record_size_;

    if (!AppendIndexEntry(key, offset)) return false;
    values.FOffset = offset;
    values.FSigOffset = offset + kCacheRecordHeader;
    map_.emplace(key, values);
    return true;
  } catch (...) {
    WriteFailed(data_path_, ENOMEM);
    return false;
  }
}

bool TStorage::AppendIndexEntry(const std::u16string& key, int64_t offset) {
  const size_t key_bytes = key.size() * 2;
  std::vector<uint8_t> item(4 + key_bytes + 8);
  PutLE(item.data(), static_cast<uint32_t>(key_bytes), 4);
  for (size_t i = 0; i < key.size(); ++i) PutLE(item.data() + 4 + 2 * i, key[i], 2);
  PutLE(item.data() + 4 + key_bytes, static_cast<uint64_t>(offset), 8);
  if (!WriteAll(index_fd_, item.data(), item.size(), index_size_)) {
    WriteFailed(index_path_, errno);
    // An index entry cut short would hide every later one: take it back.
    if (::ftruncate(index_fd_, index_size_) != 0) index_size_ = FileSizeOfFd(index_fd_);
    return false;
  }
  index_size_ += static_cast<int64_t>(item.size());
  ++index_entries_;
  return true;
}

void TStorage::WriteFailed(const std::string& path, int error) {
  if (write_failures_.Count++ == 0) {
    write_failures_.First = ErrnoText(path, error);
    LogLine("The signature cache could not be written: " + write_failures_.First);
  }
}

bool TStorage::SaveHeader(std::string& error) {
  // The count is that of the entries in the file (duplicates and dropped ones included), so that
  // a reader that trusts it still reaches the newest entry of every key.
  if (!WriteHeaders(index_fd_, data_fd_, index_version_, index_entries_)) {
    error = "Error while saving cache file in folder: " +
            std::filesystem::path(data_path_).parent_path().string() + "/";
    return false;
  }
  saved_ = true;
  return true;
}

bool TStorage::Lookup(const TDImage& image, int variant, int sample_size, TCacheEntry& entry) {
  const THashImage* e = Find(image.FullName(), sample_size, variant);
  if (!e || e->FSigOffset == 0 || e->FFileSize != image.FFileSize ||
      CompareFileTimes(e->FFileTime, image.FModified) != 0 || !e->FHash.Present())
    return false;
  entry.Width = e->FWidth;
  entry.Height = e->FHeight;
  entry.Hash = e->FHash;
  return true;
}

bool TStorage::LoadSignature(TDImage& image, int variant, int sample_size) {
  try {
    const THashImage* e = Find(image.FullName(), sample_size, variant);
    if (!e || e->FSigOffset == 0) return false;
    auto* slot = image.SignatureSlot(VariantKeySuffix(variant) ? variant : svNormal);
    if (!slot || !*slot) return false;
    std::vector<uint8_t> record(static_cast<size_t>(record_size_ - kCacheRecordHeader));
    if (!ReadAll(data_fd_, record.data(), record.size(), e->FSigOffset)) return false;
    return (*slot)->LoadFromStream(record.data(), record.size());
  } catch (...) {
    return false;
  }
}

TCacheOpener MakeCacheOpener(std::string cache_folder) {
  return
      [folder = std::move(cache_folder)](const std::string& name, int sample_size,
                                         std::string& error) -> std::unique_ptr<ISignatureCache> {
        // A name is one file name in the cache folder, never a way out of it.
        if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
          error = "The cache name \"" + name + "\" is not a valid file name.";
          return nullptr;
        }
        return TStorage::Open(CacheBaseForName(folder, name),
                              PrecisionLevelForSampleSize(sample_size), error);
      };
}

bool CheckCacheWritable(const std::string& cache_folder, const std::string& name, int level,
                        std::string& message) {
  const std::string path = CacheIndexPath(CacheBaseForName(cache_folder, name), level);
  // A first run has no cache folder yet; the store would make it, so the check does too.
  std::error_code ec;
  const auto folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  const int e = errno;
  char code[16];
  std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(e));
  message = "Cannot create cache: \r\n" + path + "\r\n" +
            "Please go to Options and set a valid path and make sure that the user account used "
            "to start KVELT has sufficient privileges to write in it." +
            "\r\n" +
            "Note that a local Administrator account may not necessarily have sufficient "
            "privileges to access a network location or a path on external drive created on "
            "another machine or by other user." +
            "\r\n" +
            "This means that running KVELT as Administrator does not imply that it will have "
            "access to all locations." +
            "\r\n\r\nError : 0x" + code + " - " + std::strerror(e);
  return false;
}

}  // namespace sorvelin

// The signature cache's third file: the local features of each picture (".ftr").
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
#include "cache/storage.h"
#include "cache/storage_io.h"
#include "engine/crc32c.h"
#include "engine/dimage.h"
#include "engine/features.h"
#include "engine/signature.h"

namespace sorvelin {

using namespace storage_io;

// A features file that is there is checked like the pair: another version or a header cut
// short sets it aside (the signatures still serve; the features are extracted again), entries
// that point outside it are dropped, and bytes after the last record an entry names (an append
// whose index entry was never written) are cut off.
void TStorage::OpenFeaturesFile() {
  if (!Exists(features_path_)) {
    features_.clear();
    return;
  }
  std::string error;
  features_fd_ = OpenLocked(features_path_, false, error);
  if (features_fd_ < 0) {
    features_errno_ = errno;
    features_unusable_ = true;
    features_.clear();
    LogLine("The signature cache file could not be opened: " + error);
    return;
  }
  int64_t end = FileSizeOfFd(features_fd_);
  if (ReadVersion(features_fd_) != kCacheVersion || end < 4) {
    ::close(features_fd_);
    features_fd_ = -1;
    features_.clear();
    std::vector<std::pair<std::string, std::string>> kept;
    if (!SetAside(features_path_, kept)) {
      features_errno_ = errno;
      features_unusable_ = true;
      Repaired("The signature cache file " + features_path_ +
               " is damaged and could not be moved aside; local features are not kept.");
      return;
    }
    for (const auto& [from, to] : kept)
      Repaired("The signature cache file " + from + " was damaged; it was kept as " + to +
               " and the pictures' local features are extracted again.");
    return;
  }

  std::vector<std::pair<int64_t, const std::u16string*>> order;
  for (auto it = features_.begin(); it != features_.end();) {
    // Compared without forming offset + size: an offset from a damaged index may be near 2^63.
    if (it->second.FOffset < 4 || it->second.FOffset > end - kFeaturesRecordHeader) {
      it = features_.erase(it);
      continue;
    }
    order.emplace_back(it->second.FOffset, &it->first);
    ++it;
  }
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  // The last record an entry names ends the file. One read normally: the last entry's.
  int64_t last_end = 4;
  std::vector<std::u16string> bad;
  for (const auto& [offset, key] : order) {
    int64_t size = 0;
    TFileTime time = 0;
    uint32_t length = 0;
    if (ReadFeaturesHeader(*key, offset, size, time, length) &&
        length <= end - offset - kFeaturesRecordHeader) {
      last_end = offset + kFeaturesRecordHeader + length;
      features_[*key].FLength = length;
      break;
    }
    bad.push_back(*key);
  }
  for (const auto& key : bad) features_.erase(key);
  if (end > last_end && ::ftruncate(features_fd_, last_end) == 0) {
    Repaired("The signature cache file " + features_path_ + " ended in " +
             std::to_string(end - last_end) + " bytes no entry names; they were cut off.");
    end = last_end;
  }
  features_size_ = end;
}

bool TStorage::CreateFeaturesFile() {
  std::string error;
  features_fd_ = OpenLocked(features_path_, true, error);
  if (features_fd_ < 0) {
    // Told once as a write failure; later stores are counted without trying again.
    features_errno_ = errno;
    features_unusable_ = true;
    return false;
  }
  uint8_t h[4];
  PutLE(h, static_cast<uint32_t>(kCacheVersion), 4);
  if (::ftruncate(features_fd_, 0) != 0 || !WriteAll(features_fd_, h, 4, 0)) {
    const int e = errno;
    ::close(features_fd_);
    features_fd_ = -1;
    ::unlink(features_path_.c_str());
    errno = e;
    return false;
  }
  features_size_ = 4;
  return true;
}

bool TStorage::ReadFeaturesHeader(const std::u16string& key, int64_t offset, int64_t& file_size,
                                  TFileTime& time, uint32_t& length) const {
  uint8_t h[kFeaturesRecordHeader];
  if (features_fd_ < 0 || !ReadAll(features_fd_, h, sizeof h, offset)) return false;
  if (static_cast<uint32_t>(GetLE(h + 24, 4)) != Crc32C(0, h, 24) ||
      static_cast<uint32_t>(GetLE(h + 16, 4)) != KeyCrc(key))
    return false;
  file_size = static_cast<int64_t>(GetLE(h, 8));
  time = GetLE(h + 8, 8);
  length = static_cast<uint32_t>(GetLE(h + 20, 4));
  return length <= kMaxFeaturesBytes;
}

const TFeaturesEntry* TStorage::FindFeatures(const std::string& full_path, int sample_size) const {
  const auto it = features_.find(CacheFeaturesKey(full_path, sample_size));
  return it == features_.end() ? nullptr : &it->second;
}

bool TStorage::StoreFeaturesEntry(const TDImage& image, int sample_size) {
  if (!image.FFeatures) return false;
  try {
    if (features_unusable_) {
      WriteFailed(features_path_, features_errno_);
      return false;
    }
    if (features_fd_ < 0 && !CreateFeaturesFile()) {
      WriteFailed(features_path_, errno);
      return false;
    }
    const std::u16string key = CacheFeaturesKey(image.FullName(), sample_size);
    std::vector<uint8_t> record(static_cast<size_t>(kFeaturesRecordHeader));
    image.FFeatures->SaveToStream(&record);
    const size_t length = record.size() - static_cast<size_t>(kFeaturesRecordHeader);
    if (length > kMaxFeaturesBytes) return false;
    PutLE(record.data(), static_cast<uint64_t>(image.FFileSize), 8);
    PutLE(record.data() + 8, image.FModified, 8);
    PutLE(record.data() + 16, KeyCrc(key), 4);
    PutLE(record.data() + 20, length, 4);
    PutLE(record.data() + 24, Crc32C(0, record.data(), 24), 4);
    saved_ = false;

    if (auto it = features_.find(key); it != features_.end()) {
      TFeaturesEntry& entry = it->second;
      if (entry.FLength == 0) {
        int64_t size = 0;
        TFileTime time = 0;
        uint32_t old_length = 0;
        if (ReadFeaturesHeader(key, entry.FOffset, size, time, old_length))
          entry.FLength = old_length;
      }
      if (entry.FLength == length) {
        if (!WriteAll(features_fd_, record.data(), record.size(), entry.FOffset)) {
          WriteFailed(features_path_, errno);
          // What the record holds now is unknown; its check sums tell the next reader.
          return false;
        }
        return true;
      }
    }

    // Readers of the older format would take a features entry for a data record: the pair says
    // it is of this format before it holds one.
    if (index_version_ != kCacheVersion) {
      if (!WriteHeaders(index_fd_, data_fd_, kCacheVersion, index_entries_)) {
        WriteFailed(index_path_, errno);
        return false;
      }
      index_version_ = data_version_ = kCacheVersion;
    }
    const int64_t offset = features_size_;
    if (!WriteAll(features_fd_, record.data(), record.size(), offset)) {
      WriteFailed(features_path_, errno);
      if (::ftruncate(features_fd_, offset) != 0) features_size_ = FileSizeOfFd(features_fd_);
      return false;
    }
    if (!AppendIndexEntry(key, offset)) {
      // A record no entry names would only be cut off by the next opening.
      if (::ftruncate(features_fd_, offset) != 0) features_size_ = FileSizeOfFd(features_fd_);
      return false;
    }
    features_size_ = offset + static_cast<int64_t>(record.size());
    features_[key] = TFeaturesEntry{offset, static_cast<uint32_t>(length)};
    return true;
  } catch (...) {
    WriteFailed(features_path_, ENOMEM);
    return false;
  }
}

bool TStorage::LoadFeatures(TDImage& image, int sample_size) {
  try {
    const std::u16string key = CacheFeaturesKey(image.FullName(), sample_size);
    const auto it = features_.find(key);
    if (it == features_.end()) return false;
    int64_t size = 0;
    TFileTime time = 0;
    uint32_t length = 0;
    const int64_t offset = it->second.FOffset;
    if (!ReadFeaturesHeader(key, offset, size, time, length) || size != image.FFileSize ||
        CompareFileTimes(time, image.FModified) != 0 ||
        length > features_size_ - offset - kFeaturesRecordHeader)
      return false;
    std::vector<uint8_t> bytes(length);
    if (!ReadAll(features_fd_, bytes.data(), bytes.size(), offset + kFeaturesRecordHeader))
      return false;
    auto features = std::make_unique<TFeatures>();
    size_t consumed = 0;
    if (!features->LoadFromStream(bytes.data(), bytes.size(), &consumed) || consumed != length)
      return false;
    it->second.FLength = length;
    image.FFeatures = std::move(features);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace sorvelin

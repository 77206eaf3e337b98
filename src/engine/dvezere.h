#pragma once
// The engine object: one result set (the folders to scan, every image record, the duplicate
// groups) and the progress counters the window reads while a scan runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/dimage.h"

namespace sorvelin {

// Flag bits of a folder-list entry.
inline constexpr uint32_t kFolderExcludedFromAutoCheck = 1u << 0;
inline constexpr uint32_t kFolderSelfScanDisabled = 1u << 1;

struct TFolderEntry {
  std::string Path;  // ends with the path delimiter
  uint32_t Flags = 0;
};

// Orders paths by the platform's file-name rule (exact on Linux), for sets of paths.
struct PathLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using TImageList = std::vector<std::unique_ptr<TDImage>>;

// Sort modes of SortGroups: the results grid's columns.
enum TSortMode : int {
  smFileName = 1,
  smFolder = 2,
  smDimensions = 3,
  smFileSize = 4,
  smDateTime = 5,
  smSimilarity = 6,
  smGroup = 7,
};

// The method a result set was made with and the values that shaped it. The results are shown and
// exported by it, whatever the method list shows by now; a project keeps it.
struct TResultMethod {
  uint8_t FindMode = 0;      // 0 visual, 1 identical files, 2 file size, 3 EXIF date, 4 EXIF tag
  float Similarity = 95;     // percent: the visual and the EXIF-tag methods
  int32_t Duration = 0;      // seconds: the EXIF-date method
  int32_t EXIFTagIndex = 0;  // the EXIF-tag method's tag number
  bool operator==(const TResultMethod&) const = default;
};

struct TTotals {
  int64_t CheckedSize = 0;
  int32_t CheckedCount = 0;
  int64_t TotalSize = 0;
  int32_t MemberCount = 0;
};

class TDVezere {
 public:
  TDVezere() = default;
  TDVezere(const TDVezere&) = delete;
  TDVezere& operator=(const TDVezere&) = delete;

  // Command-line search inputs.
  std::string FSourceListFile;
  std::string FTargetListFile;
  std::string FOutputFile;

  // Serialises every change of group membership.
  std::mutex FLock;

  // Progress, read by the window without a lock: -1 idle, 0 listing files, 1 preprocessing,
  // 2 comparing, 3 preparing results, 4 finished.
  std::atomic<int32_t> FPhase{-1};
  std::atomic<int32_t> FProcessed{0};
  std::atomic<int32_t> FFileCount{0};
  // Images the current scan sent to the decoder (those the signature cache could not serve).
  std::atomic<int32_t> FDecodeCount{0};
  // Image files the current scan took in (walk, catalog, samples) before any was dropped as
  // corrupt, unreadable or without what the method compares; set when the listing ends.
  std::atomic<int32_t> FFilesConsidered{0};

  TDGroupList FGroups;
  TImageList FImages;
  // How the groups were made.
  TResultMethod FMethod;
  std::vector<TFolderEntry> FFolders;
  bool FSortDescending = false;
  std::vector<std::string> FSampleFiles;
  std::set<std::string, PathLess> FCatalogFiles;
  bool FSampleSearch = false;
  // Set by "-p"; reserved, read by nothing yet.
  bool FPSwitch = false;
  bool FLightroomScan = false;
  // Identical-files and file-size methods: the images of each size, keyed by the size in decimal.
  std::unordered_map<std::string, std::vector<TDImage*>> FSizeIndex;

  // Files a scan could not decode or could not read, guarded by FErrorLock.
  std::mutex FErrorLock;
  std::vector<std::string> FCorruptImages;
  std::vector<std::string> FAccessDenied;
  // Records a loading task found undecodable. The scan takes them out of FImages once the loading
  // pool has ended, so the scan thread's walk over FImages never skips or repeats a record.
  std::vector<TDImage*> FCorruptRecords;
  // What the scan did on its own that the user should hear of, one line each: damaged cache
  // files repaired (and where the damaged copy was kept), and paths collapsed because they name
  // a file or a folder already listed. Filled by the scan, read after it.
  std::vector<std::string> FCacheRepairs;
  std::vector<std::string> FCollapsed;
  // Signature cache stores that could not be written in the last scan (a full disk, no
  // rights), with the first failure in words: those images are decoded again next time.
  int32_t FCacheWriteFailures = 0;
  std::string FCacheWriteError;
  // The user's line about those failures; empty when there were none.
  std::string CacheWriteFailureText() const;

  // "New Project": empties the inputs and the result set.
  void Clear();
  // Empties the result set a scan builds (records, groups, size index, error lists).
  void ClearResults();

  // Whether a record matches a group's first record, and with what similarity: the pair
  // decision of the method, asked again when a record would join a group through another member.
  using TFounderMatch = std::function<bool(const TDImage& founder, const TDImage& x, float& s)>;

  // Records that a and b match with similarity s. Thread-safe. With founder_match, a record
  // joins a group only when it also matches the group's first record, and then carries its
  // similarity to that record: so a group never chains from one picture to another through
  // members that each resemble the next. Without it, every match joins (methods whose match is
  // an equivalence, such as equal content).
  void AddMatch(float s, TDImage* a, TDImage* b, bool exclusive,
                const TFounderMatch& founder_match = nullptr);

  void AddToSizeIndex(TDImage* image);
  // Takes the image out of its size list and out of FImages (freeing it); FFileCount -= 1.
  // Only before the comparing phase, when no group exists.
  void RemoveImage(TDImage* image);
  // The same for every image the predicate selects, in one pass.
  template <class Pred>
  size_t RemoveImagesIf(Pred pred);

  void SortGroups(int mode, bool descending);
  TTotals GetTotals() const;
  bool HasUserChecked() const;
  int32_t DuplicateCount() const;

  // Whether an entry of FFolders with the flag bit set is a prefix of the folder.
  bool InFlaggedFolder(const std::string& folder, int bit) const;
  // The index of the first FFolders entry that is a prefix of the path's folder, -1 when none.
  int32_t RootIndexOf(const std::string& path) const;

 private:
  void TakeOutOfSizeIndex(TDImage* image);
};

template <class Pred>
size_t TDVezere::RemoveImagesIf(Pred pred) {
  size_t kept = 0, removed = 0;
  for (size_t i = 0; i < FImages.size(); ++i) {
    if (pred(*FImages[i])) {
      TakeOutOfSizeIndex(FImages[i].get());
      FImages[i].reset();
      ++removed;
    } else {
      if (kept != i) FImages[kept] = std::move(FImages[i]);
      ++kept;
    }
  }
  FImages.resize(kept);
  FFileCount -= static_cast<int32_t>(removed);
  return removed;
}

}  // namespace sorvelin

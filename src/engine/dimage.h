#pragma once
// The record kept for every image file of a scan, and the duplicate group that lists such records.
// Groups, the results grid, the project writer and the preview all refer to the same records.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_times.h"
#include "engine/features.h"
#include "engine/gradient_hash.h"
#include "engine/signature.h"

namespace sorvelin {

// The orientations an image can carry a signature for. The codes index the signature and
// gradient-hash slots, give the loader's request mask (1 << code) and the cache key suffixes;
// 6 and 7 are never used but keep their place.
enum TSignatureVariant : int {
  svNormal = 0,
  sv90 = 1,
  sv180 = 2,
  sv270 = 3,
  svFlipH = 4,
  svFlipV = 5,
  svAutoCrop = 8,
};
inline constexpr int kVariantSlots = 9;
inline constexpr uint16_t VariantMask(TSignatureVariant v) {
  return uint16_t(1u << v);
}
// The variants that exist, in the order they are stored.
inline constexpr std::array<TSignatureVariant, 7> kVariants = {svNormal, sv90,    sv180,     sv270,
                                                               svFlipH,  svFlipV, svAutoCrop};
// "", "_90", "_180", "_270", "_FH", "_FV", "_AC"; nullptr for a code that is no variant.
const char* VariantKeySuffix(int code);

// The 40 lower-case RAW extensions (with their dots), and the test against them (exact case: the
// caller lower-cases first, as FExt already is).
const std::array<std::string_view, 40>& RawExtensions();
bool IsRawExtension(std::string_view lower_ext);

// One directory-listing entry as the folder walk reports it.
struct TDirEntry {
  std::string Name;  // file name, no folder
  int64_t Size = 0;
  TFileTime LastWrite = 0;
  TFileTime Creation = 0;
  TFileTime LastAccess = 0;
  // The file's identity (st_dev, st_ino); 0 when not known.
  uint64_t Device = 0;
  uint64_t Inode = 0;
  // The modification time in nanoseconds since 1970, exact; 0 when not known.
  int64_t ModifyNs = 0;
};

class TDGroup;

class TDImage {
 public:
  // From a full path. A modified time of 0 or a size of 0 (or below) is read from the file when
  // it exists, else stays 0. FSignature is an empty signature of sample_size.
  explicit TDImage(const std::string& full_path, int64_t file_size = 0, TFileTime modified = 0,
                   int sample_size = CurrentSampleSize());
  // From a directory entry of folder (the delimiter is added when missing); the entry's size and
  // three times are taken as they are.
  TDImage(const std::string& folder, const TDirEntry& entry, int sample_size = CurrentSampleSize());

  static std::unique_ptr<TDImage> Create(const std::string& full_path, int64_t file_size = 0,
                                         TFileTime modified = 0,
                                         int sample_size = CurrentSampleSize()) {
    return std::make_unique<TDImage>(full_path, file_size, modified, sample_size);
  }
  static std::unique_ptr<TDImage> CreateFromEntry(const std::string& folder, const TDirEntry& entry,
                                                  int sample_size = CurrentSampleSize()) {
    return std::make_unique<TDImage>(folder, entry, sample_size);
  }

  TDImage(const TDImage&) = delete;
  TDImage& operator=(const TDImage&) = delete;

  std::string FullName() const { return FFolder + FName; }
  // Takes name, folder, extension and lengths from the new path; FIsRaw stays as it was.
  void Rename(const std::string& new_full_path);

  // The slot for a variant code; nullptr for 6, 7 and codes out of range.
  std::unique_ptr<TSignature>* SignatureSlot(int code);
  const TSignature* Signature(int code) const;

  int64_t FFileSize = 0;
  TFileTime FModified = 0;
  TFileTime FCreated = 0;
  TFileTime FAccessed = 0;
  int16_t FNameLength = 0;    // characters (code points) of FName, wrapped to 16 bits
  int16_t FFolderLength = 0;  // characters of FFolder, wrapped to 16 bits
  uint8_t FCheckState = 0;
  float FSimilarity = 0;
  TDGroup* FGroup = nullptr;  // not owned
  bool FIsRaw = false;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<uint32_t> FChunkMurmur;
  std::vector<uint32_t> FChunkCrc;
  std::unique_ptr<TSignature> FSignature;  // always present
  std::unique_ptr<TSignature> FSignature90;
  std::unique_ptr<TSignature> FSignature180;
  std::unique_ptr<TSignature> FSignature270;
  std::unique_ptr<TSignature> FSignatureFH;
  std::unique_ptr<TSignature> FSignatureFV;
  std::unique_ptr<TSignature> FSignatureAC;
  int32_t FRootIndex = -1;
  std::string FName;
  std::string FExt;     // lower case, with its dot; empty when the name has none
  std::string FFolder;  // ends with the delimiter (empty only for a bare relative name)
  std::string FTagValue;
  uint8_t FIsSample = 0;
  uint8_t FExcludedByRule = 0;
  uint8_t FInProtectedFolder = 0;
  std::array<TGradientHash, kVariantSlots> FGradientHash{};
  // The file's identity (st_dev, st_ino), 0 when not known: two records of one file (a path
  // listed twice, a hard link) are never each other's duplicate.
  uint64_t FDevice = 0;
  uint64_t FInode = 0;
  // The file's modification time as the scan saw it (nanoseconds since 1970), 0 when not known.
  // FModified may be replaced by the date a picture was taken; this stays the file's own, so
  // that acting on the file can tell whether it changed since the scan.
  int64_t FModifyNs = 0;
  // Local features for finding this picture inside another (or another inside it); null until
  // built or read from the cache, and when the scan does not look for cropped copies.
  std::unique_ptr<TFeatures> FFeatures;

 private:
  void SetNames(std::string folder, std::string name);
};

// One duplicate group: an ordered list of records it does not own, and its 1-based number.
class TDGroup {
 public:
  void Add(TDImage* image) { FItems.push_back(image); }
  size_t Count() const { return FItems.size(); }
  TDImage* operator[](size_t i) const { return FItems[i]; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  std::vector<TDImage*> FItems;
  uint32_t FNumber = 0;  // 0 until appended to a group list
};

// Whether two records name the same file (both identities known and equal).
inline bool SameFile(const TDImage& a, const TDImage& b) {
  return a.FInode != 0 && a.FInode == b.FInode && a.FDevice == b.FDevice;
}

using TDGroupList = std::vector<std::unique_ptr<TDGroup>>;

// Appends group to groups and numbers it with the list's new count (the first group is 1).
TDGroup& AppendGroup(TDGroupList& groups, std::unique_ptr<TDGroup> group);

}  // namespace sorvelin

/*
 * Builds the per-file scan records. Each constructor splits a path into a folder, which keeps its
 * trailing '/', and a name. SetNames then derives the lower-case extension and the code-point
 * lengths, and the RAW flag is set from that extension. The path constructor also reads the file's
 * identity and exact modification time with stat, and fills a missing size or time from the file.
 * The remaining functions map variant codes to cache-key suffixes and signature slots, and number
 * groups as they are appended.
 */
#include "engine/dimage.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/file_times.h"

namespace sorvelin {

namespace {

constexpr char kDelimiter = '/';

constexpr std::array<std::string_view, 40> kRawExtensions = {
    ".crw", ".cr2", ".cr3", ".nef", ".nrw", ".raw", ".pef", ".raf", ".x3f", ".bay",
    ".orf", ".srf", ".sr2", ".srw", ".mrw", ".dcr", ".dcs", ".dc2", ".dng", ".erf",
    ".mef", ".arw", ".rw2", ".rw1", ".rwl", ".kdc", ".k25", ".3fr", ".cam", ".mos",
    ".ari", ".iiq", ".fff", ".cap", ".eip", ".drf", ".ptx", ".pxn", ".mdc", ".obm"};

// Characters of a UTF-8 text: every byte that does not continue a sequence starts one.
int16_t CharLength16(const std::string& s) {
  // A byte of the form 10xxxxxx continues a sequence and every other byte starts one, so the
  // two-byte é counts once.
  const auto n = std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  // Cut to 16 bits: 40000 characters wrap to a negative int16_t.
  return static_cast<int16_t>(static_cast<uint16_t>(n));
}

std::string LowerExt(const std::string& name) {
  // Only the text after the last dot is taken, so photo.tar.GZ gives .gz and a name with no dot
  // gives an empty extension; only ASCII letters are lowered.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

}  // namespace

const char* VariantKeySuffix(int code) {
  switch (code) {
    case svNormal:
      return "";
    case sv90:
      return "_90";
    case sv180:
      return "_180";
    case sv270:
      return "_270";
    case svFlipH:
      return "_FH";
    case svFlipV:
      return "_FV";
    case svAutoCrop:
      return "_AC";
    // Codes 6, 7 and anything out of range have no suffix.
    default:
      return nullptr;
  }
}

const std::array<std::string_view, 40>& RawExtensions() {
  return kRawExtensions;
}

bool IsRawExtension(std::string_view lower_ext) {
  // An exact comparison, so the caller passes a lower-case extension with its dot.
  return std::find(kRawExtensions.begin(), kRawExtensions.end(), lower_ext) != kRawExtensions.end();
}

TDImage::TDImage(const std::string& full_path, int64_t file_size, TFileTime modified,
                 int sample_size)
    : FSignature(std::make_unique<TSignature>(sample_size)) {
  // Splits at the last '/': /p/x.jpg gives folder /p/ and name x.jpg, and a path without one is
  // all name.
  const size_t cut = full_path.rfind(kDelimiter);
  if (cut == std::string::npos)
    SetNames({}, full_path);
  else
    SetNames(full_path.substr(0, cut + 1), full_path.substr(cut + 1));
  FIsRaw = IsRawExtension(FExt);
  FModified = modified;
  // A negative size is stored as 0 and then read from the file below.
  FFileSize = file_size > 0 ? file_size : 0;
  struct stat st {};
  // When stat fails, device, inode and exact time stay 0, so SameFile never pairs this record.
  if (::stat(full_path.c_str(), &st) == 0) {
    FDevice = static_cast<uint64_t>(st.st_dev);
    FInode = static_cast<uint64_t>(st.st_ino);
    FModifyNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  // Both values were given, so the file is not asked again.
  if (modified != 0 && file_size > 0) return;
  // Only an existing file is asked: the time service answers "now" for a missing one.
  std::error_code error;
  if (!std::filesystem::exists(full_path, error)) return;
  if (modified == 0) FModified = FileTimeOf(full_path, ftLastWrite);
  if (file_size <= 0) FFileSize = static_cast<int64_t>(FileSizeOf(full_path));
}

TDImage::TDImage(const std::string& folder, const TDirEntry& entry, int sample_size)
    : FFileSize(entry.Size),
      FModified(entry.LastWrite),
      FCreated(entry.Creation),
      FAccessed(entry.LastAccess),
      FSignature(std::make_unique<TSignature>(sample_size)),
      FDevice(entry.Device),
      FInode(entry.Inode),
      FModifyNs(entry.ModifyNs) {
  std::string f = folder;
  // Only a non-empty folder lacking the delimiter gets one; an empty folder stays empty.
  if (!f.empty() && f.back() != kDelimiter) f += kDelimiter;
  SetNames(std::move(f), entry.Name);
  // Set after SetNames, which is what fills FExt.
  FIsRaw = IsRawExtension(FExt);
}

void TDImage::SetNames(std::string folder, std::string name) {
  FFolder = std::move(folder);
  FName = std::move(name);
  FExt = LowerExt(FName);
  FNameLength = CharLength16(FName);
  FFolderLength = CharLength16(FFolder);
}

// The same split as the path constructor; FIsRaw and the file identity are left unchanged.
void TDImage::Rename(const std::string& new_full_path) {
  const size_t cut = new_full_path.rfind(kDelimiter);
  if (cut == std::string::npos)
    SetNames({}, new_full_path);
  else
    SetNames(new_full_path.substr(0, cut + 1), new_full_path.substr(cut + 1));
}

std::unique_ptr<TSignature>* TDImage::SignatureSlot(int code) {
  switch (code) {
    case svNormal:
      return &FSignature;
    case sv90:
      return &FSignature90;
    case sv180:
      return &FSignature180;
    case sv270:
      return &FSignature270;
    case svFlipH:
      return &FSignatureFH;
    case svFlipV:
      return &FSignatureFV;
    case svAutoCrop:
      return &FSignatureAC;
    default:
      return nullptr;
  }
}

const TSignature* TDImage::Signature(int code) const {
  // Reuses the non-const lookup, which only returns a slot's address; nothing is changed through
  // it.
  auto* slot = const_cast<TDImage*>(this)->SignatureSlot(code);
  return slot ? slot->get() : nullptr;
}

TDGroup& AppendGroup(TDGroupList& groups, std::unique_ptr<TDGroup> group) {
  groups.push_back(std::move(group));
  // Numbered after the push, so the first group gets 1 and each number is the group's index plus
  // one.
  groups.back()->FNumber = static_cast<uint32_t>(groups.size());
  return *groups.back();
}

}  // namespace sorvelin

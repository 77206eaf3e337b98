#include "engine/filter.h"

#include <cmath>
#include <filesystem>

#include "app/bar_list.h"
#include "app/file_times.h"
#include "app/paths.h"
#include "app/registry.h"
#include "engine/dimage.h"

namespace sorvelin {

namespace {

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Small enumerations are bytes in memory; a stored value outside a byte is garbage.
uint8_t ReadByte(const char* name, uint8_t def) {
  const int32_t v = ReadInt(TFilter::kSection, name, def);
  return v >= 0 && v <= 255 ? static_cast<uint8_t>(v) : def;
}

TDateTime ReadDate(const char* name, const char* legacy, TDateTime now) {
  const TDateTime v = ReadDateTimeMigrating(TFilter::kSection, name, legacy, now);
  return std::isfinite(v) ? v : now;
}

// Size units of the two size rules. An unknown unit from a damaged store counts in bytes.
int64_t UnitBytes(uint8_t type) {
  return type == 1 ? 1024 : type == 2 ? 1048576 : 1;
}

// 1601-01-01, the earliest instant a file time names: a file without that time (a file system
// that records no birth time) counts as older than any date.
constexpr TDateTime kEarliestFileDate = -109205.0;

// The entry's time the date rules read, in local time. Types beyond the three the dialog offers
// come only from a damaged store; they read the last write, the one time every file system keeps.
TDateTime EntryDate(const TDirEntry& entry, uint8_t type) {
  const TFileTime t = type == ftCreation     ? entry.Creation
                      : type == ftLastAccess ? entry.LastAccess
                                             : entry.LastWrite;
  return t == 0 ? kEarliestFileDate : FileTimeToDateTime(t);
}

// Day counts before 1899-12-30 do not order by value; their instants do.
bool Earlier(TDateTime a, TDateTime b) {
  return LinearDays(a) < LinearDays(b);
}

// The extension from the last dot, with the dot; empty when the name has no dot.
std::string LowerExt(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : barlist::Lower(name.substr(dot));
}

std::string BaseName(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

TFilter::TFilter()
    : FiltOlderFilesDate64(NowDateTime()), FiltNewerFilesDate64(FiltOlderFilesDate64) {}

void TFilter::SetExcludeExt(const std::string& text) {
  exclude_ext_ = text;
  exclude_ext_list_ = barlist::Split(text);
}

void TFilter::SetExcludeFileNameWords(const std::string& text) {
  file_name_words_ = text;
  file_name_words_list_ = barlist::Split(text);
}

void TFilter::SetExcludeFolderNameWords(const std::string& text) {
  folder_name_words_ = text;
  folder_name_words_list_ = barlist::Split(text);
}

bool TFilter::Matches(const std::string& folder, const TDirEntry& entry) const {
  const bool all_rules = FilterMode == 1;
  int active = 0, yes = 0;
  // In "exclude" mode the first yes decides; in "include only" mode every active rule is asked.
  auto rule = [&](bool is_active, auto&& says_yes) {
    if (!is_active) return false;
    ++active;
    if (!says_yes()) return false;
    ++yes;
    return !all_rules;
  };

  const bool folder_rule = !FiltFolders.empty() || FiltDoNotMarkFolderNames;
  if (rule(folder_rule, [&] {
        for (const auto& f : FiltFolders)
          // An entry without its delimiter would let "/photos" catch "/photos2/".
          if (!f.empty() && PathStartsWith(folder, IncludeTrailingPathDelimiter(f))) return true;
        return FiltDoNotMarkFolderNames && barlist::HasWord(folder, folder_name_words_list_);
      }))
    return true;

  if (rule(!exclude_ext_list_.empty(),
           [&] { return barlist::Contains(exclude_ext_list_, "*" + LowerExt(entry.Name)); }))
    return true;

  if (rule(FiltDoNotMarkFileNames,
           [&] { return barlist::HasWord(BaseName(entry.Name), file_name_words_list_); }))
    return true;

  // Without a positive limit the small-size rule never says yes; the large-size rule keeps a
  // limit of 0 and then catches every non-empty file.
  if (rule(FiltDoNotMarkSmallerFileSize, [&] {
        return FiltSmallerFileSize > 0 &&
               entry.Size < int64_t{FiltSmallerFileSize} * UnitBytes(FiltSmallerFileSizeType);
      }))
    return true;

  if (rule(FiltDoNotMarkBiggerFileSize, [&] {
        return entry.Size > int64_t{FiltBiggerFileSize} * UnitBytes(FiltBiggerFileSizeType);
      }))
    return true;

  if (rule(FiltDoNotMarkOlderFiles,
           [&] { return Earlier(EntryDate(entry, FilterDateOlderType), FiltOlderFilesDate64); }))
    return true;

  if (rule(FiltDoNotMarkNewerFiles,
           [&] { return Earlier(FiltNewerFilesDate64, EntryDate(entry, FilterDateNewerType)); }))
    return true;

  return all_rules && yes == active;
}

void TFilter::Load() {
  RegistryBatch batch;
  const TDateTime now = NowDateTime();
  const char* s = kSection;

  FiltFolders.clear();
  for (auto& folder : ReadStringList(kFoldersSection))
    if (IsFolder(folder)) FiltFolders.push_back(std::move(folder));

  FilterMode = ReadByte("FilterMode", 0);
  EnableFilter = ReadBool(s, "EnableFilter", false);
  SetExcludeExt(barlist::Trim(ReadString(s, "FiltExcludeExt", "")));
  FiltDoNotMarkSmallerFileSize = ReadBool(s, "FiltDoNotMarkSmallerFileSize", false);
  FiltSmallerFileSize = ReadInt(s, "FiltSmallerFileSize", 0);
  FiltSmallerFileSizeType = ReadByte("FiltSmallerFileSizeType", 0);
  FiltDoNotMarkBiggerFileSize = ReadBool(s, "FiltDoNotMarkBiggerFileSize", false);
  FiltBiggerFileSize = ReadInt(s, "FiltBiggerFileSize", 0);
  FiltBiggerFileSizeType = ReadByte("FiltBiggerFileSizeType", 0);
  FiltDoNotMarkOlderFiles = ReadBool(s, "FiltDoNotMarkOlderFiles", false);
  FiltOlderFilesDate64 = ReadDate("FiltOlderFilesDate64", "FiltOlderFilesDate", now);
  FiltDoNotMarkNewerFiles = ReadBool(s, "FiltDoNotMarkNewerFiles", false);
  FiltNewerFilesDate64 = ReadDate("FiltNewerFilesDate64", "FiltNewerFilesDate", now);
  FiltDoNotMarkFileNames = ReadBool(s, "FiltDoNotMarkFileNames", false);
  FiltDoNotMarkFolderNames = ReadBool(s, "FiltDoNotMarkFolderNames", false);
  SetExcludeFileNameWords(barlist::Trim(ReadString(s, "FiltExcludeFileNameWords", "")));
  SetExcludeFolderNameWords(barlist::Trim(ReadString(s, "FiltExcludeFolderNameWords", "")));
  FilterDateOlderType = ReadByte("FilterDateOlderType", 0);
  FilterDateNewerType = ReadByte("FilterDateNewerType", 0);
}

void TFilter::Save() const {
  RegistryBatch batch;
  const char* s = kSection;
  WriteStringList(kFoldersSection, FiltFolders);
  WriteInt(s, "FilterMode", FilterMode);
  WriteBool(s, "EnableFilter", EnableFilter);
  WriteString(s, "FiltExcludeExt", exclude_ext_);
  WriteBool(s, "FiltDoNotMarkSmallerFileSize", FiltDoNotMarkSmallerFileSize);
  WriteInt(s, "FiltSmallerFileSize", FiltSmallerFileSize);
  WriteInt(s, "FiltSmallerFileSizeType", FiltSmallerFileSizeType);
  WriteBool(s, "FiltDoNotMarkBiggerFileSize", FiltDoNotMarkBiggerFileSize);
  WriteInt(s, "FiltBiggerFileSize", FiltBiggerFileSize);
  WriteInt(s, "FiltBiggerFileSizeType", FiltBiggerFileSizeType);
  WriteBool(s, "FiltDoNotMarkOlderFiles", FiltDoNotMarkOlderFiles);
  WriteDateTime(s, "FiltOlderFilesDate64", FiltOlderFilesDate64);
  WriteBool(s, "FiltDoNotMarkNewerFiles", FiltDoNotMarkNewerFiles);
  WriteDateTime(s, "FiltNewerFilesDate64", FiltNewerFilesDate64);
  WriteBool(s, "FiltDoNotMarkFileNames", FiltDoNotMarkFileNames);
  WriteBool(s, "FiltDoNotMarkFolderNames", FiltDoNotMarkFolderNames);
  WriteString(s, "FiltExcludeFileNameWords", file_name_words_);
  WriteString(s, "FiltExcludeFolderNameWords", folder_name_words_);
  WriteInt(s, "FilterDateOlderType", FilterDateOlderType);
  WriteInt(s, "FilterDateNewerType", FilterDateNewerType);
}

}  // namespace sorvelin

#include "engine/filter.h"

#include <cmath>
#include <filesystem>

#include "app/bar_list.h"
#include "app/registry.h"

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

#pragma once
// The scan filter: rules that exclude files from a scan (or admit only the files they match).
// Owned by the settings object, which loads and saves it with the other settings; the filter
// dialog edits it in place. Fields carry the names of their keys in the "Settings" section.
#include <cstdint>
#include <string>
#include <vector>

#include "app/datetime.h"

namespace sorvelin {

struct TDirEntry;

class TFilter {
 public:
  static constexpr const char* kSection = "Settings";
  static constexpr const char* kFoldersSection = "FiltFolders";

  TFilter();

  bool EnableFilter = false;
  // 0 "Exclude matches", 1 "Include only matches".
  uint8_t FilterMode = 0;
  // Folders with a trailing separator; kept in the "FiltFolders" section.
  std::vector<std::string> FiltFolders;
  bool FiltDoNotMarkFileNames = false;
  bool FiltDoNotMarkFolderNames = false;
  bool FiltDoNotMarkSmallerFileSize = false;
  int32_t FiltSmallerFileSize = 0;
  uint8_t FiltSmallerFileSizeType = 0;  // 0 bytes, 1 KBytes, 2 MBytes
  bool FiltDoNotMarkBiggerFileSize = false;
  int32_t FiltBiggerFileSize = 0;
  uint8_t FiltBiggerFileSizeType = 0;
  bool FiltDoNotMarkOlderFiles = false;
  TDateTime FiltOlderFilesDate64 = 0;
  uint8_t FilterDateOlderType = 0;  // 0 creation, 1 last write, 2 last access
  bool FiltDoNotMarkNewerFiles = false;
  TDateTime FiltNewerFilesDate64 = 0;
  uint8_t FilterDateNewerType = 0;

  // The "|" texts are the stored form; each setter stores its text and re-splits its list.
  const std::string& FiltExcludeExt() const { return exclude_ext_; }
  const std::vector<std::string>& FiltExcludeExtList() const { return exclude_ext_list_; }
  void SetExcludeExt(const std::string& text);
  const std::string& FiltExcludeFileNameWords() const { return file_name_words_; }
  const std::vector<std::string>& FiltExcludeFileNameWordsList() const {
    return file_name_words_list_;
  }
  void SetExcludeFileNameWords(const std::string& text);
  const std::string& FiltExcludeFolderNameWords() const { return folder_name_words_; }
  const std::vector<std::string>& FiltExcludeFolderNameWordsList() const {
    return folder_name_words_list_;
  }
  void SetExcludeFolderNameWords(const std::string& text);

  // Whether the entry of folder (given with its trailing delimiter) matches the rules. With
  // FilterMode 1 the entry must satisfy every active rule (true when none is active); with any
  // other mode one rule saying yes is enough. The folder list and the folder-name words make one
  // rule: either of them may say yes for it.
  bool Matches(const std::string& folder, const TDirEntry& entry) const;

  // Reads every key; missing, mistyped or unreadable values give the defaults, the dates the
  // moment of loading. Folders that no longer exist are dropped.
  void Load();
  // Writes every key; the dates only under their names ending in 64.
  void Save() const;

 private:
  std::string exclude_ext_;
  std::vector<std::string> exclude_ext_list_;
  std::string file_name_words_;
  std::vector<std::string> file_name_words_list_;
  std::string folder_name_words_;
  std::vector<std::string> folder_name_words_list_;
};

}  // namespace sorvelin

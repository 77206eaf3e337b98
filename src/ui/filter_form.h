#pragma once
// "Filter Files And Folders": the dialog's state over the scan filter. It is filled from the
// filter when made, and written back (and stored) by Accept.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/datetime.h"

namespace sorvelin {
class TSettings;
}

namespace sorvelin::ui {

class IDialogs;

class TFilterForm {
 public:
  static constexpr const char* kCaption = "Filter Files And Folders";

  struct Extension {
    std::string Mask;  // "*.ext"
    bool Checked = false;
    bool operator==(const Extension&) const = default;
  };

  TFilterForm(TSettings& settings, IDialogs& dialogs);

  // " Match Folders ".
  std::vector<std::string> Folders;
  std::set<size_t> SelectedFolders;
  bool DoNotMarkFolderNames = false;
  std::string FolderNameWords;
  // " Match Files Extensions ": the program's file types, the checked ones filtered.
  std::vector<Extension> Extensions;
  std::string ExtEdit;
  bool DoNotMarkSmallerFileSize = false;
  int32_t SmallerFileSize = 0;
  int SmallerFileSizeType = 0;  // "Bytes", "KBytes", "MBytes"
  bool DoNotMarkBiggerFileSize = false;
  int32_t BiggerFileSize = 0;
  int BiggerFileSizeType = 0;
  bool DoNotMarkOlderFiles = false;
  TDateTime OlderFilesDateTime = 0;
  bool DoNotMarkNewerFiles = false;
  TDateTime NewerFilesDateTime = 0;
  bool DoNotMarkFileNames = false;
  std::string FileNameWords;
  int FilterMode = 0;  // 0 "Exclude matches", 1 "Include only matches"

  // Each check box enables its own fields.
  bool SmallerFieldsEnabled() const { return DoNotMarkSmallerFileSize; }
  bool BiggerFieldsEnabled() const { return DoNotMarkBiggerFileSize; }
  bool OlderFieldEnabled() const { return DoNotMarkOlderFiles; }
  bool NewerFieldEnabled() const { return DoNotMarkNewerFiles; }
  bool FileNameWordsEnabled() const { return DoNotMarkFileNames; }
  bool FolderNameWordsEnabled() const { return DoNotMarkFolderNames; }

  // The extension "Add": the trimmed edit text joins the list, checked, when it is at least 3
  // characters long, starts with "*." and is not listed yet. Whether it was added.
  bool AddExtension();
  void RemoveExtension(size_t index);
  // Delete in the extension list: the selected extensions go.
  void RemoveExtensions(const std::set<size_t>& rows);
  // The folder "Add": the multi-folder picker; chosen folders not listed yet are appended.
  void AddFolder();
  void RemoveFolders();
  // "Reset": every rule off and empty, "Exclude matches".
  void Reset();
  // "OK": the values go into the filter and the filter's stored values.
  void Accept();

 private:
  TSettings& settings_;
  IDialogs& dialogs_;
};

}  // namespace sorvelin::ui

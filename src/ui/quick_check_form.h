#pragma once
// "Quick Check/Uncheck": the quick-check criteria (folders, extensions, size, dates, words in
// the name) and the commands that check, uncheck or select the files that meet them, or act on
// every file regardless. The boxes, numbers, units and dates are written into the settings as
// soon as they change; the folder list, the extension list and the words are committed (and the
// settings stored) by the three "Items that match" commands and by closing.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/datetime.h"
#include "ui/mask_list.h"

namespace sorvelin {
class TSettings;
}

namespace sorvelin::ui {

class IDialogs;
class ICheckCommands;

class TQuickCheckForm {
 public:
  static constexpr const char* kCaption = "Quick Check/Uncheck";
  static constexpr int32_t kMaxSize = 2147483647;

  // Filled from the settings: the stored folders, the stored masks (all ticked), the words.
  TQuickCheckForm(TSettings& settings, IDialogs& dialogs, ICheckCommands& commands);

  const TSettings& Settings() const { return settings_; }

  // " Files in the following folders ", each with a trailing delimiter.
  std::vector<std::string> Folders;
  std::set<size_t> SelectedFolders;
  // "Add": the multi-folder picker, starting at LastFolder when that folder exists, else at the
  // first selected entry; every chosen folder not listed yet is appended, and the last one
  // becomes LastFolder.
  void AddFolders();
  // "Remove" or Delete: every selected entry goes; the entry now at the position of the topmost
  // removed one (the last, when that position is past the end) becomes the selection.
  void RemoveFolders();

  // " Files with extensions ".
  std::vector<TCheckedMask> Extensions;
  std::string ExtEdit;
  bool AddExtension();
  // Delete in the list: the focused entry goes.
  void RemoveExtension(size_t index);

  // " Files ", each change stored at once. Sizes are kept within 0..kMaxSize, units within 0..2.
  void SetSmaller(bool on);
  void SetSmallerSize(int64_t size);
  void SetSmallerUnit(int unit);
  void SetBigger(bool on);
  void SetBiggerSize(int64_t size);
  void SetBiggerUnit(int unit);
  void SetOlder(bool on);
  void SetOlderDate(TDateTime date);
  void SetNewer(bool on);
  void SetNewerDate(TDateTime date);
  void SetFileNames(bool on);
  // The words field, taken (trimmed) by the commit.
  std::string Words;

  bool SmallerFieldsEnabled() const;
  bool BiggerFieldsEnabled() const;
  bool OlderFieldEnabled() const;
  bool NewerFieldEnabled() const;
  bool WordsEnabled() const;

  // " Regardless of the above options ".
  void CheckAll();
  void CheckAllExceptFirstInGroup();
  void UncheckAll();
  // " Items that match the above criteria ": each commits first, then acts on the files that
  // match the criteria as the settings now hold them.
  void CheckMatching();
  void UncheckMatching();
  void SelectMatching();

  // The lists and the words into the settings, then the settings stored. "Close" and Esc run it.
  void Commit();

 private:
  TSettings& settings_;
  IDialogs& dialogs_;
  ICheckCommands& commands_;
};

}  // namespace sorvelin::ui

#pragma once
// "Quick Check/Uncheck": the quick-check criteria (folders, extensions, size, dates, words in
// the name) and the commands that check, uncheck or select the files that meet them, or act on
// every file regardless. The boxes, numbers, units and dates are written into the settings as
// soon as they change; the folder list, the extension list and the words are committed (and the
// settings stored) by the three "Items that match" commands and by closing.
#include <set>
#include <string>
#include <vector>

#include "ui/dialog_lists.h"
#include "ui/rule_fields.h"

namespace sorvelin {
class TSettings;
}

namespace sorvelin::ui {

class IDialogs;
class ICheckCommands;

class TQuickCheckForm {
 public:
  static constexpr const char* kCaption = "Quick Check/Uncheck";

  // Filled from the settings: the stored folders, the stored masks (all ticked), the words.
  TQuickCheckForm(TSettings& settings, IDialogs& dialogs, ICheckCommands& commands);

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

  // " Files ": the size, date and "File names containing" boxes.
  TRuleFields<int32_t> Rules;
  // The words field, taken (trimmed) by the commit.
  std::string Words;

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

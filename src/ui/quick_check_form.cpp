/*
 * Holds the dialog's editable folder list, extension list and words, filled from the settings, and
 * passes each command on to the check commands object. The three matching commands commit first
 * and then hand over the criteria read back from the settings; the commands that act regardless of
 * the criteria commit nothing.
 */
#include "ui/quick_check_form.h"

#include "app/bar_list.h"
#include "config/settings.h"
#include "ui/check_commands.h"
#include "ui/dialogs.h"

namespace sorvelin::ui {

// Rules holds pointers into the settings, so box edits land there at once, while the lists and
// words are copies that reach the settings only through Commit.
TQuickCheckForm::TQuickCheckForm(TSettings& s, IDialogs& dialogs, ICheckCommands& commands)
    : Folders(s.QuickCheckFolders),
      Extensions(CheckedMasks(s.QuickCheckExtList())),
      Rules({&s.QuickCheckSmallerFiles, &s.QuickCheckSmallerFileSize,
             &s.QuickCheckSmallerFileSizeType, &s.QuickCheckBiggerFiles,
             &s.QuickCheckBiggerFileSize, &s.QuickCheckBiggerFileSizeType, &s.QuickCheckOlderFiles,
             &s.QuickCheckOlderFilesDate64, &s.QuickCheckNewerFiles, &s.QuickCheckNewerFilesDate64,
             &s.QuickCheckFileNamesBool}),
      Words(s.QuickCheckFileNameWords()),
      settings_(s),
      dialogs_(dialogs),
      commands_(commands) {}

void TQuickCheckForm::AddFolders() {
  AddPickedFolders(dialogs_, settings_.LastFolder, Folders, SelectedFolders);
}

void TQuickCheckForm::RemoveFolders() {
  RemoveSelectedFolders(Folders, SelectedFolders);
}

bool TQuickCheckForm::AddExtension() {
  return AddMask(Extensions, ExtEdit);
}

void TQuickCheckForm::RemoveExtension(size_t index) {
  // An index past the end is ignored.
  if (index < Extensions.size())
    Extensions.erase(Extensions.begin() + static_cast<std::ptrdiff_t>(index));
}

void TQuickCheckForm::CheckAll() {
  commands_.CheckAll();
}
void TQuickCheckForm::CheckAllExceptFirstInGroup() {
  commands_.CheckAllExceptFirstInGroup();
}
void TQuickCheckForm::UncheckAll() {
  commands_.UncheckAll();
}

void TQuickCheckForm::CheckMatching() {
  Commit();
  commands_.CheckMatching(settings_.QuickCheckCriteria());
}
void TQuickCheckForm::UncheckMatching() {
  Commit();
  commands_.UncheckMatching(settings_.QuickCheckCriteria());
}
void TQuickCheckForm::SelectMatching() {
  Commit();
  commands_.SelectMatching(settings_.QuickCheckCriteria());
}

void TQuickCheckForm::Commit() {
  // Only the ticked masks reach the setting.
  settings_.SetQuickCheckExt(JoinTicked(Extensions));
  settings_.SetQuickCheckFileNameWords(barlist::Trim(Words));
  settings_.QuickCheckFolders = Folders;
  settings_.Save();
}

}  // namespace sorvelin::ui

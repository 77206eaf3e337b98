/*
 * Reports whether any do-not-mark rule is in force and backs the exclude dialog. The constructor
 * hands the rule fields the addresses of the settings' own members and copies out the extension
 * masks and the words. AddExtension grows the mask list, and Accept writes the ticked masks and
 * trimmed words back before saving.
 */
#include "ui/exclude_form.h"

#include "app/bar_list.h"
#include "config/settings.h"

namespace sorvelin::ui {

bool ExcludeIsOn(const TSettings& s) {
  // The words count only while their box is ticked, but a non-empty extension list counts on its
  // own; e.g. words "tmp" with DoNotMarkFileNames off and no other rule gives false.
  return !s.ExcludeExt().empty() || (s.DoNotMarkFileNames && !s.ExcludeFileNameWords().empty()) ||
         s.DoNotMarkSmallerFileSize || s.DoNotMarkBiggerFileSize || s.DoNotMarkOlderFiles ||
         s.DoNotMarkNewerFiles;
}

// Rules and settings_ keep pointers and a reference into s, so the settings must outlive the form.
TExcludeForm::TExcludeForm(TSettings& s)
    : Extensions(CheckedMasks(s.ExcludeExtList())),
      Rules({&s.DoNotMarkSmallerFileSize, &s.SmallerFileSize, &s.SmallerFileSizeType,
             &s.DoNotMarkBiggerFileSize, &s.BiggerFileSize, &s.BiggerFileSizeType,
             &s.DoNotMarkOlderFiles, &s.OlderFilesDate64, &s.DoNotMarkNewerFiles,
             &s.NewerFilesDate64, &s.DoNotMarkFileNames}),
      Words(s.ExcludeFileNameWords()),
      settings_(s) {}

bool TExcludeForm::AddExtension() {
  return AddMask(Extensions, ExtEdit);
}

bool TExcludeForm::MatchFullPath() const {
  return settings_.DoNotMarkFolders;
}

void TExcludeForm::SetMatchFullPath(bool on) {
  settings_.DoNotMarkFolders = on;
}

void TExcludeForm::Accept() {
  settings_.SetExcludeExt(JoinTicked(Extensions));
  settings_.SetExcludeFileNameWords(barlist::Trim(Words));
  settings_.Save();
}

}  // namespace sorvelin::ui

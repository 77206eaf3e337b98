#include "ui/quick_check_form.h"

#include <algorithm>

#include "app/bar_list.h"
#include "app/paths.h"
#include "config/settings.h"
#include "ui/check_commands.h"
#include "ui/dialogs.h"
#include "ui/folder_list.h"

namespace sorvelin::ui {

namespace {

int32_t ClampSize(int64_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(size, 0, TQuickCheckForm::kMaxSize));
}

uint8_t ClampUnit(int unit) {
  return static_cast<uint8_t>(std::clamp(unit, 0, 2));
}

}  // namespace

TQuickCheckForm::TQuickCheckForm(TSettings& settings, IDialogs& dialogs, ICheckCommands& commands)
    : Folders(settings.QuickCheckFolders),
      Extensions(CheckedMasks(settings.QuickCheckExtList())),
      Words(settings.QuickCheckFileNameWords()),
      settings_(settings),
      dialogs_(dialogs),
      commands_(commands) {}

void TQuickCheckForm::AddFolders() {
  std::string start;
  if (!SelectedFolders.empty() && *SelectedFolders.begin() < Folders.size())
    start = Folders[*SelectedFolders.begin()];
  if (FolderExists(settings_.LastFolder)) start = settings_.LastFolder;
  const std::vector<std::string> chosen = dialogs_.BrowseForFolders(start);
  if (chosen.empty()) return;
  for (const auto& folder : chosen) {
    const std::string path = IncludeTrailingPathDelimiter(folder);
    if (std::none_of(Folders.begin(), Folders.end(),
                     [&](const std::string& f) { return SamePath(f, path); }))
      Folders.push_back(path);
  }
  settings_.LastFolder = IncludeTrailingPathDelimiter(chosen.back());
}

void TQuickCheckForm::RemoveFolders() {
  if (SelectedFolders.empty()) return;
  const size_t top = *SelectedFolders.begin();
  for (auto it = SelectedFolders.rbegin(); it != SelectedFolders.rend(); ++it)
    if (*it < Folders.size()) Folders.erase(Folders.begin() + static_cast<std::ptrdiff_t>(*it));
  SelectedFolders.clear();
  if (!Folders.empty()) SelectedFolders.insert(std::min(top, Folders.size() - 1));
}

bool TQuickCheckForm::AddExtension() {
  return AddMask(Extensions, ExtEdit);
}

void TQuickCheckForm::RemoveExtension(size_t index) {
  if (index < Extensions.size())
    Extensions.erase(Extensions.begin() + static_cast<std::ptrdiff_t>(index));
}

void TQuickCheckForm::SetSmaller(bool on) {
  settings_.QuickCheckSmallerFiles = on;
}
void TQuickCheckForm::SetSmallerSize(int64_t size) {
  settings_.QuickCheckSmallerFileSize = ClampSize(size);
}
void TQuickCheckForm::SetSmallerUnit(int unit) {
  settings_.QuickCheckSmallerFileSizeType = ClampUnit(unit);
}
void TQuickCheckForm::SetBigger(bool on) {
  settings_.QuickCheckBiggerFiles = on;
}
void TQuickCheckForm::SetBiggerSize(int64_t size) {
  settings_.QuickCheckBiggerFileSize = ClampSize(size);
}
void TQuickCheckForm::SetBiggerUnit(int unit) {
  settings_.QuickCheckBiggerFileSizeType = ClampUnit(unit);
}
void TQuickCheckForm::SetOlder(bool on) {
  settings_.QuickCheckOlderFiles = on;
}
void TQuickCheckForm::SetOlderDate(TDateTime date) {
  settings_.QuickCheckOlderFilesDate64 = date;
}
void TQuickCheckForm::SetNewer(bool on) {
  settings_.QuickCheckNewerFiles = on;
}
void TQuickCheckForm::SetNewerDate(TDateTime date) {
  settings_.QuickCheckNewerFilesDate64 = date;
}
void TQuickCheckForm::SetFileNames(bool on) {
  settings_.QuickCheckFileNamesBool = on;
}

bool TQuickCheckForm::SmallerFieldsEnabled() const {
  return settings_.QuickCheckSmallerFiles;
}
bool TQuickCheckForm::BiggerFieldsEnabled() const {
  return settings_.QuickCheckBiggerFiles;
}
bool TQuickCheckForm::OlderFieldEnabled() const {
  return settings_.QuickCheckOlderFiles;
}
bool TQuickCheckForm::NewerFieldEnabled() const {
  return settings_.QuickCheckNewerFiles;
}
bool TQuickCheckForm::WordsEnabled() const {
  return settings_.QuickCheckFileNamesBool;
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
  settings_.SetQuickCheckExt(JoinTicked(Extensions));
  settings_.SetQuickCheckFileNameWords(barlist::Trim(Words));
  settings_.QuickCheckFolders = Folders;
  settings_.Save();
}

}  // namespace sorvelin::ui

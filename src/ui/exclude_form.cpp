#include "ui/exclude_form.h"

#include <algorithm>

#include "app/bar_list.h"
#include "config/settings.h"

namespace sorvelin::ui {

namespace {

int64_t ClampSize(int64_t size) {
  return std::clamp<int64_t>(size, 0, TExcludeForm::kMaxSize);
}

uint8_t ClampUnit(int unit) {
  return static_cast<uint8_t>(std::clamp(unit, 0, 2));
}

}  // namespace

bool ExcludeIsOn(const TSettings& s) {
  return !s.ExcludeExt().empty() || (s.DoNotMarkFileNames && !s.ExcludeFileNameWords().empty()) ||
         s.DoNotMarkSmallerFileSize || s.DoNotMarkBiggerFileSize || s.DoNotMarkOlderFiles ||
         s.DoNotMarkNewerFiles;
}

TExcludeForm::TExcludeForm(TSettings& settings)
    : Extensions(CheckedMasks(settings.ExcludeExtList())),
      Words(settings.ExcludeFileNameWords()),
      settings_(settings) {}

bool TExcludeForm::AddExtension() {
  return AddMask(Extensions, ExtEdit);
}

void TExcludeForm::SetSmaller(bool on) {
  settings_.DoNotMarkSmallerFileSize = on;
}
void TExcludeForm::SetSmallerSize(int64_t size) {
  settings_.SmallerFileSize = ClampSize(size);
}
void TExcludeForm::SetSmallerUnit(int unit) {
  settings_.SmallerFileSizeType = ClampUnit(unit);
}
void TExcludeForm::SetBigger(bool on) {
  settings_.DoNotMarkBiggerFileSize = on;
}
void TExcludeForm::SetBiggerSize(int64_t size) {
  settings_.BiggerFileSize = ClampSize(size);
}
void TExcludeForm::SetBiggerUnit(int unit) {
  settings_.BiggerFileSizeType = ClampUnit(unit);
}
void TExcludeForm::SetOlder(bool on) {
  settings_.DoNotMarkOlderFiles = on;
}
void TExcludeForm::SetOlderDate(TDateTime date) {
  settings_.OlderFilesDate64 = date;
}
void TExcludeForm::SetNewer(bool on) {
  settings_.DoNotMarkNewerFiles = on;
}
void TExcludeForm::SetNewerDate(TDateTime date) {
  settings_.NewerFilesDate64 = date;
}
void TExcludeForm::SetFileNames(bool on) {
  settings_.DoNotMarkFileNames = on;
}
void TExcludeForm::SetMatchFullPath(bool on) {
  settings_.DoNotMarkFolders = on;
}

bool TExcludeForm::SmallerFieldsEnabled() const {
  return settings_.DoNotMarkSmallerFileSize;
}
bool TExcludeForm::BiggerFieldsEnabled() const {
  return settings_.DoNotMarkBiggerFileSize;
}
bool TExcludeForm::OlderFieldEnabled() const {
  return settings_.DoNotMarkOlderFiles;
}
bool TExcludeForm::NewerFieldEnabled() const {
  return settings_.DoNotMarkNewerFiles;
}
bool TExcludeForm::WordsEnabled() const {
  return settings_.DoNotMarkFileNames;
}

void TExcludeForm::Accept() {
  settings_.SetExcludeExt(JoinTicked(Extensions));
  settings_.SetExcludeFileNameWords(barlist::Trim(Words));
  settings_.Save();
}

}  // namespace sorvelin::ui

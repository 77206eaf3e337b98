/*
 * Keeps an editable copy of the scan filter. The constructor copies each filter field and builds
 * the extension rows from the program's file masks, unticked, then ticks or appends the filter's
 * excluded extensions. The edit methods and Reset change only this copy. The folder commands go
 * through shared helpers that use the settings' LastFolder. Accept writes every field back and
 * saves the filter, so nothing reaches it before then.
 */
#include "ui/filter_form.h"

#include <algorithm>

#include "app/datetime.h"
#include "app/known_folders.h"
#include "app/paths.h"
#include "app/text_utils.h"
#include "config/settings.h"
#include "ui/dialog_lists.h"
#include "ui/dialogs.h"
#include "ui/folder_list.h"

namespace sorvelin::ui {

namespace {

// Strips only spaces and tabs, e.g. "  *.jpg\t" gives "*.jpg"; an all-blank string gives "".
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// {"*.a", "*.b"} gives "*.a|*.b"; an empty vector gives "".
std::string JoinBar(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : "|") + item;
  return out;
}

// Duplicates are judged with SameText, not by exact byte equality.
bool ListsExtension(const std::vector<TFilterForm::Extension>& list, const std::string& mask) {
  return std::any_of(list.begin(), list.end(),
                     [&](const TFilterForm::Extension& e) { return SameText(e.Mask, mask); });
}

}  // namespace

TFilterForm::TFilterForm(TSettings& settings, IDialogs& dialogs)
    : settings_(settings), dialogs_(dialogs) {
  const TFilter& f = settings.Filter;
  Folders = f.FiltFolders;
  DoNotMarkFolderNames = f.FiltDoNotMarkFolderNames;
  FolderNameWords = f.FiltExcludeFolderNameWords();
  std::vector<std::string> masks;
  settings.FillFileMasks(masks);
  // Only masks of the form "*.x" with at least 3 characters become rows, each once, all unticked.
  for (const auto& mask : masks)
    if (mask.size() >= 3 && mask.rfind("*.", 0) == 0 && !ListsExtension(Extensions, mask))
      Extensions.push_back({mask, false});
  // A stored extension ticks its existing row, or is appended ticked when the program's masks lack
  // it, so every stored extension shows in the list.
  for (const auto& mask : f.FiltExcludeExtList()) {
    auto it = std::find_if(Extensions.begin(), Extensions.end(),
                           [&](const Extension& e) { return SameText(e.Mask, mask); });
    if (it == Extensions.end())
      Extensions.push_back({mask, true});
    else
      it->Checked = true;
  }
  DoNotMarkSmallerFileSize = f.FiltDoNotMarkSmallerFileSize;
  SmallerFileSize = f.FiltSmallerFileSize;
  SmallerFileSizeType = f.FiltSmallerFileSizeType;
  DoNotMarkBiggerFileSize = f.FiltDoNotMarkBiggerFileSize;
  BiggerFileSize = f.FiltBiggerFileSize;
  BiggerFileSizeType = f.FiltBiggerFileSizeType;
  DoNotMarkOlderFiles = f.FiltDoNotMarkOlderFiles;
  OlderFilesDateTime = f.FiltOlderFilesDate64;
  DoNotMarkNewerFiles = f.FiltDoNotMarkNewerFiles;
  NewerFilesDateTime = f.FiltNewerFilesDate64;
  DoNotMarkFileNames = f.FiltDoNotMarkFileNames;
  FileNameWords = f.FiltExcludeFileNameWords();
  FilterMode = f.FilterMode;
}

bool TFilterForm::AddExtension() {
  // " *.png " is added as "*.png"; "*." (2 characters), "png" (no "*." prefix) and an already
  // listed mask are refused with false.
  const std::string mask = Trim(ExtEdit);
  if (mask.size() < 3 || mask.rfind("*.", 0) != 0 || ListsExtension(Extensions, mask)) return false;
  Extensions.push_back({mask, true});
  return true;
}

void TFilterForm::RemoveExtension(size_t index) {
  // An out-of-range index is ignored.
  if (index < Extensions.size()) Extensions.erase(Extensions.begin() + index);
}

void TFilterForm::RemoveExtensions(const std::set<size_t>& rows) {
  // From the last, so that the indexes still to go stay valid.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) RemoveExtension(*it);
}

void TFilterForm::AddFolder() {
  AddPickedFolders(dialogs_, settings_.LastFolder, Folders, SelectedFolders);
}

void TFilterForm::RemoveFolders() {
  RemoveSelectedFolders(Folders, SelectedFolders);
}

void TFilterForm::Reset() {
  Folders.clear();
  SelectedFolders.clear();
  DoNotMarkFolderNames = false;
  FolderNameWords.clear();
  // Extension rows stay in the list but lose their ticks.
  for (auto& e : Extensions) e.Checked = false;
  ExtEdit.clear();
  DoNotMarkSmallerFileSize = DoNotMarkBiggerFileSize = false;
  SmallerFileSize = BiggerFileSize = 0;
  SmallerFileSizeType = BiggerFileSizeType = 0;
  DoNotMarkOlderFiles = DoNotMarkNewerFiles = false;
  // Both dates become the current time rather than 0.
  OlderFilesDateTime = NewerFilesDateTime = NowDateTime();
  DoNotMarkFileNames = false;
  FileNameWords.clear();
  FilterMode = 0;
}

void TFilterForm::Accept() {
  TFilter& f = settings_.Filter;
  f.FiltFolders = Folders;
  f.FiltDoNotMarkFolderNames = DoNotMarkFolderNames;
  f.SetExcludeFolderNameWords(FolderNameWords);
  std::vector<std::string> checked;
  // Only ticked masks are stored, in list order, joined by bars.
  for (const auto& e : Extensions)
    if (e.Checked) checked.push_back(e.Mask);
  f.SetExcludeExt(JoinBar(checked));
  f.FiltDoNotMarkSmallerFileSize = DoNotMarkSmallerFileSize;
  f.FiltSmallerFileSize = SmallerFileSize;
  // The unit and mode are narrowed to a byte; the listed values 0 to 2 fit.
  f.FiltSmallerFileSizeType = static_cast<uint8_t>(SmallerFileSizeType);
  f.FiltDoNotMarkBiggerFileSize = DoNotMarkBiggerFileSize;
  f.FiltBiggerFileSize = BiggerFileSize;
  f.FiltBiggerFileSizeType = static_cast<uint8_t>(BiggerFileSizeType);
  f.FiltDoNotMarkOlderFiles = DoNotMarkOlderFiles;
  f.FiltOlderFilesDate64 = OlderFilesDateTime;
  f.FiltDoNotMarkNewerFiles = DoNotMarkNewerFiles;
  f.FiltNewerFilesDate64 = NewerFilesDateTime;
  f.FiltDoNotMarkFileNames = DoNotMarkFileNames;
  f.SetExcludeFileNameWords(FileNameWords);
  f.FilterMode = static_cast<uint8_t>(FilterMode);
  f.Save();
}

}  // namespace sorvelin::ui

/*
 * Edits the engine's folder list in place, with no copy. Picker and drop paths get a trailing
 * delimiter and are appended only when not listed. Removal deletes the selected rows and moves the
 * selection, and the flag commands set or clear bit 0 or 1 of a row's Flags. Selected holds row
 * indexes kept by the caller; indexes past the end are skipped.
 */
#include "ui/folder_list.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/known_folders.h"
#include "app/paths.h"
#include "config/settings.h"
#include "ui/dialogs.h"

namespace sorvelin::ui {

bool FolderExists(const std::string& path) {
  struct stat st {};
  // An empty path is refused before stat; stat follows links, so a link to a folder counts.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TFolderList::TFolderList(TDVezere& engine, TSettings& settings, IDialogs& dialogs)
    : engine_(engine), settings_(settings), dialogs_(dialogs) {}

bool TFolderList::Lists(const std::string& folder) const {
  return std::any_of(engine_.FFolders.begin(), engine_.FFolders.end(),
                     [&](const TFolderEntry& e) { return SamePath(e.Path, folder); });
}

bool TFolderList::Append(const std::string& folder) {
  // The delimiter is added before the lookup, so "/a" and "/a/" are one entry; new rows start with
  // Flags 0.
  const std::string path = IncludeTrailingPathDelimiter(folder);
  if (Lists(path)) return false;
  engine_.FFolders.push_back({path, 0});
  return true;
}

void TFolderList::AddFolders() {
  std::string start = engine_.FFolders.empty() ? std::string() : engine_.FFolders.back().Path;
  // LastFolder wins over the last listed folder whenever it is an existing folder.
  if (FolderExists(settings_.LastFolder)) start = settings_.LastFolder;
  const std::vector<std::string> chosen = dialogs_.BrowseForFolders(start);
  if (chosen.empty()) return;
  for (const std::string& folder : chosen) Append(folder);
  // LastFolder follows the last chosen folder even when that folder was already listed.
  settings_.LastFolder = IncludeTrailingPathDelimiter(chosen.back());
}

void TFolderList::DropFolders(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!FolderExists(path)) continue;  // files are ignored
    Append(path);
  }
}

void TFolderList::RemoveFolders() {
  if (Selected.empty()) return;
  // The set is ordered, so this is the smallest index; erasing from the largest down keeps the
  // smaller indexes valid.
  const size_t top = *Selected.begin();
  for (auto it = Selected.rbegin(); it != Selected.rend(); ++it)
    if (*it < engine_.FFolders.size()) engine_.FFolders.erase(engine_.FFolders.begin() + *it);
  Selected.clear();
  if (engine_.FFolders.empty()) return;
  // E.g. with 5 rows and {1,3} removed, 3 rows remain and row 1 is selected; with {3,4} removed,
  // min(3,2) selects row 2.
  Selected.insert(std::min(top, engine_.FFolders.size() - 1));
}

void TFolderList::SetRowFlag(size_t row, int bit, bool value) {
  // Only bits 0 and 1 exist; any other bit or row past the end is ignored.
  if (row >= engine_.FFolders.size() || (bit != 0 && bit != 1)) return;
  uint32_t& flags = engine_.FFolders[row].Flags;
  if (value)
    flags |= 1u << bit;
  else
    flags &= ~(1u << bit);
}

void TFolderList::SetFolderFlag(int bit, bool value) {
  for (size_t row : Selected) SetRowFlag(row, bit, value);
}

void TFolderList::HeaderClick(int column) {
  if (column != 0 && column != 1) return;
  std::vector<size_t> rows;
  if (Selected.empty()) {
    for (size_t i = 0; i < engine_.FFolders.size(); ++i) rows.push_back(i);
  } else {
    for (size_t row : Selected)
      if (row < engine_.FFolders.size()) rows.push_back(row);
  }
  if (rows.empty()) return;
  const bool first = RowFlag(rows.front(), column);
  const bool same = std::all_of(rows.begin(), rows.end(),
                                [&](size_t row) { return RowFlag(row, column) == first; });
  // All clear gives set, all set gives clear, and a mix gives set; e.g. rows with bit 0 of 1,0,1
  // all end with 1.
  const bool value = same ? !first : true;
  for (size_t row : rows) SetRowFlag(row, column, value);
}

}  // namespace sorvelin::ui

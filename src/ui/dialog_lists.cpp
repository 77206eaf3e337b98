/*
 * Holds the list editing the exclude, quick-check and filter dialogs share, as free functions over
 * vectors their forms own. Mask lists make a round trip: CheckedMasks turns a stored list into
 * ticked entries, AddMask grows it, and JoinTicked writes back only the ticked entries through
 * barlist::Join. Folder lists are edited together with a set of selected indices, and the last
 * picked folder stays in the caller's string between calls.
 */
#include "ui/dialog_lists.h"

#include <algorithm>

#include "app/bar_list.h"
#include "app/known_folders.h"
#include "app/paths.h"
#include "app/text_utils.h"
#include "ui/dialogs.h"
#include "ui/folder_list.h"

namespace sorvelin::ui {

std::vector<TCheckedMask> CheckedMasks(const std::vector<std::string>& masks) {
  std::vector<TCheckedMask> list;
  list.reserve(masks.size());
  for (const auto& mask : masks) list.push_back({mask, true});
  return list;
}

bool AddMask(std::vector<TCheckedMask>& list, const std::string& text) {
  const std::string mask = barlist::Trim(text);
  // "*." is two characters, so at least one more must follow; rfind at position 0 is a prefix
  // test. "*." is refused and "*.x" accepted.
  if (mask.size() < 3 || mask.rfind("*.", 0) != 0) return false;
  if (std::any_of(list.begin(), list.end(),
                  [&](const TCheckedMask& e) { return SameText(e.Mask, mask); }))
    return false;
  list.push_back({mask, true});
  return true;
}

std::string JoinTicked(const std::vector<TCheckedMask>& list) {
  std::vector<std::string> ticked;
  for (const auto& e : list)
    if (e.Checked) ticked.push_back(e.Mask);
  return barlist::Join(ticked);
}

void AddPickedFolders(IDialogs& dialogs, std::string& last_folder,
                      std::vector<std::string>& folders, const std::set<size_t>& selected) {
  std::string start;
  // A selection index past the end is ignored. An existing last_folder is checked afterwards, so
  // it overrides the selection.
  if (!selected.empty() && *selected.begin() < folders.size()) start = folders[*selected.begin()];
  if (FolderExists(last_folder)) start = last_folder;
  const std::vector<std::string> chosen = dialogs.BrowseForFolders(start);
  // A cancelled picker leaves both the list and last_folder unchanged.
  if (chosen.empty()) return;
  for (const auto& folder : chosen) {
    const std::string path = IncludeTrailingPathDelimiter(folder);
    if (std::none_of(folders.begin(), folders.end(),
                     [&](const std::string& f) { return SamePath(f, path); }))
      folders.push_back(path);
  }
  // last_folder follows the last chosen folder even when that folder was already listed.
  last_folder = IncludeTrailingPathDelimiter(chosen.back());
}

void RemoveSelectedFolders(std::vector<std::string>& folders, std::set<size_t>& selected) {
  if (selected.empty()) return;
  const size_t top = *selected.begin();
  // Erasing from the highest index down keeps the lower indices pointing at their entries. With
  // five folders and {1, 3} selected, index 3 goes first, then index 1.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (*it < folders.size()) folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(*it));
  selected.clear();
  // With top 1 and three folders left, index 1 is selected. With one folder left, min(1, 0)
  // selects index 0.
  if (!folders.empty()) selected.insert(std::min(top, folders.size() - 1));
}

}  // namespace sorvelin::ui

#pragma once
// The lists of the exclude, quick-check and filter dialogs: check lists of extension masks (every
// entry "*.ext" with its tick; unticked entries are dropped when the list is stored) and folder
// lists with their selection.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace sorvelin::ui {

class IDialogs;

struct TCheckedMask {
  std::string Mask;
  bool Checked = true;
  bool operator==(const TCheckedMask&) const = default;
};

// The stored list, every entry ticked.
std::vector<TCheckedMask> CheckedMasks(const std::vector<std::string>& masks);
// "Add": appends the trimmed text, ticked, when it has at least 3 characters, begins with "*."
// and is not listed yet ignoring case. Whether it was added.
bool AddMask(std::vector<TCheckedMask>& list, const std::string& text);
// The ticked masks joined by "|" in list order: the stored form.
std::string JoinTicked(const std::vector<TCheckedMask>& list);

// A folder list's "Add": the multi-folder picker, starting at last_folder when that folder
// exists, else at the first selected entry; every chosen folder not listed yet (by the file
// system's path rule) is appended with its trailing delimiter, and the last one chosen becomes
// last_folder.
void AddPickedFolders(IDialogs& dialogs, std::string& last_folder,
                      std::vector<std::string>& folders, const std::set<size_t>& selected);
// A folder list's "Remove": every selected entry goes; the entry now at the position of the
// topmost removed one (the last, when that position is past the end) becomes the selection.
void RemoveSelectedFolders(std::vector<std::string>& folders, std::set<size_t>& selected);

}  // namespace sorvelin::ui

#pragma once
// The "Folders to Scan" list: a view of the engine's folder list with its two flag bits per folder
// (excluded from auto-check, self-scan disabled), the row selection, and its commands.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/dvezere.h"

namespace sorvelin {
class TSettings;
}

namespace sorvelin::ui {

class IDialogs;

inline constexpr const char* kFolderColumnCaption = " Folder (Drag&Drop Folders Here)";
inline constexpr const char* kFolderColumnHint = "List of folders to be scanned.";
inline constexpr const char* kExcludeColumnHint =
    "Exclude from \"Auto-check\"\rItems in this folder will not be marked\rwhen \"Auto-check\" "
    "feature is used.";
inline constexpr const char* kSelfScanColumnHint =
    "Disable \"Self-scan\"\rDo not compare the items inside this folder with each other.\rCompare "
    "them only with those in other folders.";

class TFolderList {
 public:
  TFolderList(TDVezere& engine, TSettings& settings, IDialogs& dialogs);

  size_t RowCount() const { return engine_.FFolders.size(); }
  const TFolderEntry& Row(size_t row) const { return engine_.FFolders.at(row); }
  bool RowFlag(size_t row, int bit) const { return (Row(row).Flags >> bit) & 1u; }

  // The selected rows; the grid keeps it in step with its own selection.
  std::set<size_t> Selected;

  // Add Folder: the multi-folder picker, starting at the last listed folder (or LastFolder when
  // that folder exists); each chosen folder not listed yet is appended without flags.
  void AddFolders();
  // Paths dropped from the file manager: existing folders not listed yet are appended.
  void DropFolders(const std::vector<std::string>& paths);
  // Removes the selected rows; the row now at the topmost removed position (or the one above it,
  // at the end) becomes the selection.
  void RemoveFolders();
  // The context menu's four flag commands, on the selected rows.
  void SetFolderFlag(int bit, bool value);
  // A check box edit in column 0 or 1 of one row.
  void SetRowFlag(size_t row, int bit, bool value);
  // A click on the header of column 0 or 1: the selected rows (all rows when none is) get the
  // opposite of their common state, or the flag set when their states differ.
  void HeaderClick(int column);
  bool ContextMenuEnabled() const { return !Selected.empty(); }

  // Whether the list holds the folder (with its trailing delimiter).
  bool Lists(const std::string& folder) const;

 private:
  bool Append(const std::string& folder);

  TDVezere& engine_;
  TSettings& settings_;
  IDialogs& dialogs_;
};

// Whether the path names an existing folder.
bool FolderExists(const std::string& path);

}  // namespace sorvelin::ui

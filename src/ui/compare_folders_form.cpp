/*
 * Runs the Compare Folders dialog's logic over public fields the dialog edits: Source, Targets and
 * SelectedTargets. BrowseSource and the target list commands change only those fields. Accept
 * checks them and rewrites engine_.FFolders only after every check passes, so a refusal leaves the
 * engine's list as it was. FolderWithin is the nesting test used both when adding targets and when
 * accepting. Errors go through the injected IDialogs to owner_, which SetOwner can change once the
 * dialog shows.
 */
#include "ui/compare_folders_form.h"

#include <algorithm>

#include "app/known_folders.h"
#include "app/paths.h"
#include "engine/dvezere.h"
#include "ui/folder_list.h"

namespace sorvelin::ui {
namespace {

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

bool FolderWithin(const std::string& folder, const std::string& other) {
  // A delimiter goes on both sides first, so "/a/bc/" does not start with "/a/b/", while a folder
  // equal to the other one still counts as within it.
  return PathStartsWith(IncludeTrailingPathDelimiter(folder), IncludeTrailingPathDelimiter(other));
}

TCompareFoldersForm::TCompareFoldersForm(TDVezere& engine, IDialogs& dialogs, WindowRef owner)
    : engine_(engine), dialogs_(dialogs), owner_(owner) {}

void TCompareFoldersForm::Error(const std::string& text) {
  dialogs_.ShowError(text, owner_);
}

void TCompareFoldersForm::BrowseSource() {
  const std::string folder = dialogs_.BrowseForFolder(kSelectSourceTitle, 0, "");
  // A cancelled browse returns an empty string, and the typed source is kept.
  if (!folder.empty()) Source = folder;
}

void TCompareFoldersForm::AddTargets() {
  // The picker is not opened at all until the source exists.
  if (!FolderExists(Source)) return Error(kInvalidSourceText);
  for (const std::string& chosen : dialogs_.BrowseForFolders("")) {
    const std::string folder = IncludeTrailingPathDelimiter(chosen);
    // Only folders inside the source are dropped here. A target that contains the source is still
    // accepted, and Accept refuses it later.
    if (FolderWithin(folder, Source)) continue;
    // Duplicates are caught by exact text, after the delimiter has been added.
    if (std::find(Targets.begin(), Targets.end(), folder) == Targets.end())
      Targets.push_back(folder);
  }
}

void TCompareFoldersForm::RemoveTargets() {
  if (SelectedTargets.empty()) return;
  std::vector<std::string> kept;
  // SelectedTargets holds indices into Targets. Rebuilding the list keeps the order of the
  // remaining entries, and indices past the end match nothing.
  for (size_t i = 0; i < Targets.size(); ++i)
    if (!SelectedTargets.count(i)) kept.push_back(Targets[i]);
  Targets = std::move(kept);
  // The old indices no longer point at the same entries, so the selection is dropped.
  SelectedTargets.clear();
}

void TCompareFoldersForm::ClearTargets() {
  Targets.clear();
  SelectedTargets.clear();
}

bool TCompareFoldersForm::Accept() {
  const std::string source = Trim(Source);
  // Emptiness is checked before existence, so a blank source gets kSelectFoldersText rather than
  // kSourceMissingText.
  if (source.empty() || Targets.empty()) {
    Error(kSelectFoldersText);
    return false;
  }
  if (!FolderExists(source)) {
    Error(kSourceMissingText);
    return false;
  }
  // The first target that fails stops the checks. A missing target's message names it.
  for (const std::string& target : Targets) {
    if (!FolderExists(target)) {
      Error("Target folder " + target + " doesn't exist.");
      return false;
    }
    if (FolderWithin(source, target) || FolderWithin(target, source)) {
      Error(kNestedFoldersText);
      return false;
    }
  }
  // Reached only when every check has passed. The engine's previous folder list is discarded
  // completely.
  std::vector<TFolderEntry>& folders = engine_.FFolders;
  folders.clear();
  // The source always comes first and carries both flags.
  folders.push_back({IncludeTrailingPathDelimiter(source),
                     kFolderExcludedFromAutoCheck | kFolderSelfScanDisabled});
  for (const std::string& target : Targets) {
    const std::string path = IncludeTrailingPathDelimiter(target);
    // A target is skipped when SamePath matches it with the source or an earlier target, so each
    // path enters the engine's list once.
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const TFolderEntry& e) { return SamePath(e.Path, path); }))
      continue;
    folders.push_back({path, 0});
  }
  return true;
}

}  // namespace sorvelin::ui

#pragma once
// "Compare Folders": one source folder and the target folders it is compared with. OK rewrites
// the main window's folder list so that the source carries both folder flags (never marked, never
// compared within itself) and the targets none; every refusal leaves the folder list alone.
#include <set>
#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace sorvelin {
class TDVezere;
}

namespace sorvelin::ui {

inline constexpr const char* kSelectSourceTitle = "Select source folder";
inline constexpr const char* kInvalidSourceText = "Select valid source folder first.";
inline constexpr const char* kSelectFoldersText = "Please select source and target folders.";
inline constexpr const char* kSourceMissingText = "Source folder doesn't exist.";
inline constexpr const char* kNestedFoldersText =
    "Source and target folders cannot be subfolders of each other.";

class TCompareFoldersForm {
 public:
  static constexpr const char* kCaption = "Compare Folders";

  TCompareFoldersForm(TDVezere& engine, IDialogs& dialogs, WindowRef owner = nullptr);

  // The source folder edit, as typed.
  std::string Source;
  // The target list, each with a trailing delimiter, and its selection.
  std::vector<std::string> Targets;
  std::set<size_t> SelectedTargets;

  // "Browse...": the folder browser; a chosen folder replaces the source.
  void BrowseSource();
  // "Add...": the multi-folder picker, once the source exists; folders in the source (or the
  // source itself) and folders listed already are left out.
  void AddTargets();
  // "Remove": the selected targets go.
  void RemoveTargets();
  // "Clear List".
  void ClearTargets();
  // "OK": the checks, then the engine's folder list rewritten; false (after the error) keeps the
  // dialog open.
  bool Accept();

  // The window the errors belong to (the dialog, once it shows).
  void SetOwner(WindowRef owner) { owner_ = owner; }

 private:
  void Error(const std::string& text);

  TDVezere& engine_;
  IDialogs& dialogs_;
  WindowRef owner_;
};

// Whether the folder lies in the other or is it; both are compared as whole names with a trailing
// delimiter, letter case aside.
bool FolderWithin(const std::string& folder, const std::string& other);

}  // namespace sorvelin::ui

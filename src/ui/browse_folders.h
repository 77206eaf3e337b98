#pragma once
// The decisions of the multi-folder picker ("Browse For Folders"): which roots it offers, which
// root shows a folder, what "Go To" and "OK" do. The dialog only shows the tree and forwards.
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace sorvelin::ui {

inline constexpr const char* kBrowseCaption = "Browse For Folders";
inline constexpr const char* kBrowseLabel = "Check multiple folders or select one folder to add";
inline constexpr const char* kBrowsePlacementName = "BrowseForm";
inline constexpr const char* kFolderMissingText = "Folder doesn't exist!";
inline constexpr const char* kNothingChosenText =
    "Please check or select at least one folder that you want to add.";

struct TBrowseRoot {
  std::string Caption;
  std::string Path;  // without a trailing delimiter, except "/"
  bool operator==(const TBrowseRoot&) const = default;
};

// The picker's roots: the home folder, the file system root, then each mounted volume (as the
// system lists them) that is neither of those and not listed yet.
std::vector<TBrowseRoot> BrowseRoots(const std::string& home,
                                     const std::vector<TBrowseRoot>& volumes);

// The root that shows the folder: the deepest root the folder lies in (or is); -1 for none.
int RootOf(const std::string& folder, const std::vector<TBrowseRoot>& roots);

class TBrowseForFolders {
 public:
  TBrowseForFolders(IDialogs& dialogs, WindowRef owner) : dialogs_(dialogs), owner_(owner) {}

  // "Go To" or Enter in the edit: the folder to expand and select, or nothing (an empty text;
  // a missing folder, after its error).
  std::optional<std::string> GoTo(const std::string& text);
  // Whether "OK" takes input: a folder is checked or a selected node has a path.
  static bool OkEnabled(const std::vector<std::string>& checked, const std::string& selected);
  // "OK": the checked folders, else the selected one, sorted, without duplicates, each with a
  // trailing "/"; nothing (after the error) when there is neither and the picker stays open.
  std::optional<std::vector<std::string>> Accept(const std::vector<std::string>& checked,
                                                 const std::string& selected);

 private:
  IDialogs& dialogs_;
  WindowRef owner_;
};

}  // namespace sorvelin::ui

/*
 * Works out the multi-folder picker's choices without touching any widget. BrowseRoots builds the
 * root list, RootOf finds the root that holds a folder, and TBrowseForFolders turns the edit's
 * text and the tree's checks into results. Both root functions compare paths after
 * WithoutDelimiter has stripped trailing slashes, so "/a/b/" and "/a/b" count as one root. GoTo
 * and Accept report refusals through the injected IDialogs to owner_ and return nullopt, so the
 * dialog stays as it is.
 */
#include "ui/browse_folders.h"

#include <algorithm>

#include "app/known_folders.h"
#include "ui/folder_list.h"

namespace sorvelin::ui {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // The length runs from the first to the last non-blank character inclusive. For "  /x " first is
  // 2 and last is 3, so the length is 2 and the result is "/x".
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "/a/b/" and "/a/b" name the same folder; "/" stays.
std::string WithoutDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::vector<TBrowseRoot> BrowseRoots(const std::string& home,
                                     const std::vector<TBrowseRoot>& volumes) {
  std::vector<TBrowseRoot> roots;
  // Roots are told apart by exact path text after stripping, so a later entry that names an
  // earlier one is skipped.
  const auto listed = [&](const std::string& path) {
    return std::any_of(roots.begin(), roots.end(), [&](const auto& r) { return r.Path == path; });
  };
  if (!home.empty()) roots.push_back({"Home", WithoutDelimiter(home)});
  // The file system root is skipped only when home is itself "/".
  if (!listed("/")) roots.push_back({"/", "/"});
  for (const TBrowseRoot& volume : volumes) {
    const std::string path = WithoutDelimiter(volume.Path);
    // A volume that strips to nothing is skipped, as is one already listed. With home "/home/u/"
    // and a volume "/home/u", only the Home entry remains.
    if (path.empty() || listed(path)) continue;
    roots.push_back({volume.Caption.empty() ? path : volume.Caption, path});
  }
  return roots;
}

int RootOf(const std::string& folder, const std::vector<TBrowseRoot>& roots) {
  const std::string path = WithoutDelimiter(folder);
  int best = -1;
  size_t best_length = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    const std::string& root = roots[i].Path;
    // Under "/" every absolute path counts. Any other root needs an exact match or a match
    // followed by "/", so "/media/disk2" does not lie in "/media/disk".
    const bool inside =
        root == "/" ? path.starts_with("/") : path == root || path.starts_with(root + "/");
    // The longest matching root wins, and on a tie the earlier one is kept. With roots Home
    // "/home/u" and "/", the folder "/home/u/pics" matches both; index 0 keeps length 7, since 1 >
    // 7 fails.
    if (inside && (best < 0 || root.size() > best_length)) {
      best = static_cast<int>(i);
      best_length = root.size();
    }
  }
  // Stays -1 for an empty or relative folder, because nothing it could match starts with "/".
  return best;
}

std::optional<std::string> TBrowseForFolders::GoTo(const std::string& text) {
  // The text is trimmed before the existence check, and the folder comes back stripped, in the
  // same form the roots use.
  const std::string folder = Trim(text);
  if (folder.empty()) return std::nullopt;
  if (!FolderExists(folder)) {
    dialogs_.ShowError(kFolderMissingText, owner_);
    return std::nullopt;
  }
  return WithoutDelimiter(folder);
}

bool TBrowseForFolders::OkEnabled(const std::vector<std::string>& checked,
                                  const std::string& selected) {
  return !checked.empty() || !selected.empty();
}

std::optional<std::vector<std::string>> TBrowseForFolders::Accept(
    const std::vector<std::string>& checked, const std::string& selected) {
  // The selected node counts only when nothing is checked.
  std::vector<std::string> chosen = checked;
  if (chosen.empty() && !selected.empty()) chosen.push_back(selected);
  if (chosen.empty()) {
    dialogs_.ShowError(kNothingChosenText, owner_);
    return std::nullopt;
  }
  // Delimiters are added before sorting, so "/a" and "/a/" become equal and std::unique, which
  // needs sorted input, removes the copy.
  for (std::string& path : chosen) path = IncludeTrailingPathDelimiter(path);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

}  // namespace sorvelin::ui

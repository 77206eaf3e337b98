// The project commands (new, open, save, save as), the recent list, and the records of an
// opened project whose files are gone.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/paths.h"
#include "app/registry.h"
#include "ui/main_controller.h"
#include "ui/main_controller_helpers.h"

namespace sorvelin::ui {

namespace {

namespace fs = std::filesystem;

// The recent list's values live in the root key itself.
constexpr const char* kRecentValues = "";

std::string RecentValueName(int slot) {
  return "MRU" + std::to_string(slot);
}

// Every slot is written, a free one as an empty text, so that no older entry lingers.
void WriteRecentSlots(const std::vector<std::string>& list) {
  RegistryBatch batch;
  for (int slot = 1; slot <= kRecentCount; ++slot)
    WriteString(kRecentValues, RecentValueName(slot),
                static_cast<size_t>(slot) <= list.size() ? list[slot - 1] : std::string());
}

}  // namespace

namespace controller_helpers {

// The recent list as stored; the list section of earlier versions is taken over once (when no
// slot has been written yet) and then emptied.
std::vector<std::string> ReadRecent() {
  std::vector<std::string> list;
  bool slots_written = false;
  for (int slot = 1; slot <= kRecentCount; ++slot) {
    slots_written |= ValueType(kRecentValues, RecentValueName(slot)) != RegValueType::None;
    std::string path = ReadString(kRecentValues, RecentValueName(slot), "");
    if (!path.empty()) list.push_back(std::move(path));
  }
  std::vector<std::string> old = ReadStringList(kOldRecentSection);
  if (!old.empty()) {
    if (!slots_written) {
      list = std::move(old);
      if (list.size() > static_cast<size_t>(kRecentCount)) list.resize(kRecentCount);
      WriteRecentSlots(list);
    }
    ClearSection(kOldRecentSection);
  }
  return list;
}

}  // namespace controller_helpers

using namespace controller_helpers;

void TMainController::AddRecent(std::string path) {
  recent_.erase(std::remove_if(recent_.begin(), recent_.end(),
                               [&](const std::string& p) { return SamePath(p, path); }),
                recent_.end());
  recent_.insert(recent_.begin(), std::move(path));
  if (recent_.size() > static_cast<size_t>(kRecentCount)) recent_.resize(kRecentCount);
  WriteRecent();
}

void TMainController::WriteRecent() const {
  WriteRecentSlots(recent_);
}

bool TMainController::AskToKeepChanges() {
  if (!results_unsaved_ || results_->RowCount() == 0) return true;
  switch (deps_.dialogs.AskSaveChanges("Do you want to save the changes to " + project_->FileName +
                                       "?")) {
    case IDialogs::SaveChoice::Save:
      return SaveProject();
    case IDialogs::SaveChoice::Discard:
      return true;
    case IDialogs::SaveChoice::Cancel:
      return false;
  }
  return false;
}

void TMainController::NewProject() {
  if (thread_ || !AskToKeepChanges()) return;
  results_->Clear();
  missing_.clear();
  folders_.Selected.clear();
  engine_.Clear();
  project_ = std::make_unique<TProject>();
  project_->CacheName = settings_->CacheName;
  results_unsaved_ = false;
  status_.clear();
  UpdateCaption(true);
  SelectCache(cache_index_);
  SetScanControls(true);
  folders_.AddFolders();
  Changed();
}

bool TMainController::SaveProject() {
  if (project_->IsUntitled()) return SaveAsProject();
  std::string error;
  if (!project_->Save(engine_, error)) {
    ShowError(error);
    return false;
  }
  results_unsaved_ = false;
  UpdateCaption(false);
  return true;
}

std::string TMainController::DialogFolder() const {
  if (!project_->IsUntitled()) {
    const fs::path folder = fs::path(project_->FileName).parent_path();
    if (folder.is_absolute()) return folder.string();
  }
  return fs::path(AutoSavePath()).parent_path().string();
}

bool TMainController::SaveAsProject() {
  std::string name = (fs::path(DialogFolder()) / fs::path(project_->FileName).filename()).string();
  if (!deps_.dialogs.PromptForSaveFile(name, kProjectFilter, "kvelt")) return false;
  std::string error;
  if (!project_->SaveAs(name, engine_, error)) {
    ShowError(error);
    Changed();
    return false;
  }
  AddRecent(name);
  results_unsaved_ = false;
  UpdateCaption(false);
  return true;
}

bool TMainController::OpenProject() {
  if (thread_) return false;
  std::string name;
  const std::string folder = DialogFolder();
  if (!deps_.dialogs.PromptForFile(name, deps_.window, kOpenProjectFilter, "", folder, nullptr) ||
      name.empty())
    return false;
  return OpenProjectFile(name);
}

bool TMainController::OpenProjectFile(std::string path) {
  if (thread_) return false;
  // The file is read apart from the current results: a damaged one changes nothing.
  TProjectContent content;
  std::string error;
  if (!ReadProjectFile(path, content, error)) {
    ShowError(error);
    return false;
  }
  if (!AskToKeepChanges()) return false;

  results_->Clear();
  results_->ForgetSelection();
  missing_.clear();
  folders_.Selected.clear();
  const std::string cache_name = content.CacheName;
  ApplyProjectContent(std::move(content), engine_);
  project_ = std::make_unique<TProject>();
  project_->FileName = path;
  project_->CacheName = cache_name;
  AddRecent(path);

  // The project's cache becomes the cache list's choice, listed even when its files are gone
  // (a scan would make it anew).
  if (cache_name.empty()) {
    SelectCache(0);
  } else {
    auto at = std::find(cache_list_.begin() + 2, cache_list_.end(), cache_name);
    if (at == cache_list_.end()) at = cache_list_.insert(cache_list_.end(), cache_name);
    SelectCache(static_cast<int>(at - cache_list_.begin()));
  }

  // Shown as the end of a scan shows its results, without the summary and the after-scan steps.
  FindMissingFiles();
  results_caption_ = "Duplicates";
  // The project's own marks are the user's work: no rule runs over them.
  results_->FillKeepingMarks(engine_);
  bottom_tab_ = "Multi Preview";
  SetScanControls(true);
  if (results_->RowCount() > 0) results_->SelectRow(0);
  status_ = ProjectLoadedText();
  results_unsaved_ = false;
  UpdateCaption(false);
  return true;
}

std::string TMainController::ProjectLoadedText() const {
  std::string text = kProjectLoadedText +
                     Format("%ld duplicate groups, ", static_cast<long>(engine_.FGroups.size())) +
                     Format("%ld files.", static_cast<long>(engine_.FImages.size()));
  if (missing_.size() == 1)
    text += " 1 file no longer exists.";
  else if (missing_.size() > 1)
    text += Format(" %ld files no longer exist.", static_cast<long>(missing_.size()));
  return text;
}

void TMainController::ResultsRemoved() {
  // Records that left the results are no longer counted as missing.
  std::unordered_set<const TDImage*> present;
  for (const auto& image : engine_.FImages) present.insert(image.get());
  std::erase_if(missing_, [&](const TDImage* image) { return !present.count(image); });
  // The status line speaks of results that are no longer there.
  if (results_->RowCount() == 0)
    status_.clear();
  else if (status_.rfind(kProjectLoadedText, 0) == 0)
    status_ = ProjectLoadedText();
  Changed();
}

void TMainController::FindMissingFiles() {
  missing_.clear();
  for (const auto& image : engine_.FImages) {
    std::error_code ec;
    if (!fs::exists(image->FullName(), ec)) missing_.insert(image.get());
  }
}

bool TMainController::Reopen(size_t index) {
  if (thread_ || index >= recent_.size()) return false;
  const std::string path = recent_[index];
  if (!IsFile(path)) {
    ShowError("File " + path + " doesn't exist!");
    return false;
  }
  return OpenProjectFile(path);
}

void TMainController::LoadLastProject() {
  if (!settings_->LoadLastProject || recent_.empty() || thread_) return;
  // A project moved or deleted since the last run is simply not opened; it stays in the list.
  if (!IsFile(recent_.front())) return;
  OpenProjectFile(recent_.front());
}

}  // namespace sorvelin::ui

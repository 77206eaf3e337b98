/*
 * Drives the main window's state: which commands take input and what they say, the scan panel's
 * method, spinner and tag choice, the cache list, the scan thread's lifetime, opening and saving
 * projects, the recent list kept in the registry, and exporting results on a thread of its own. A
 * scan goes StartScan, then progress_timer_ ticks into Poll, which calls UpdateProgress until the
 * thread's end callback sets thread_ended_, after which Poll calls ScanFinished. Pausing and
 * stopping share thread_, pause_pending_, paused_, thread_ended_ and AbortRequested with Poll, and
 * each change ends in Changed, which tells the window to redraw.
 */
#include "ui/main_controller.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/app_info.h"
#include "app/known_folders.h"
#include "app/paths.h"
#include "app/registry.h"
#include "cache/storage.h"
#include "config/lightroom.h"
#include "engine/auto_check.h"
#include "engine/exif.h"
#include "engine/scan_flags.h"
#include "ui/exclude_form.h"
#include "ui/filter_form.h"
#include "ui/image_search_form.h"
#include "ui/options_form.h"
#include "ui/quick_check_form.h"
#include "ui/select_catalog_form.h"
#include "ui/shut_form.h"

namespace sorvelin::ui {

namespace {

namespace fs = std::filesystem;

// The tick interval given to both timers: the scan's progress poll and the export poll.
constexpr uint32_t kProgressInterval = 100;
// The recent list's values live in the root key itself.
constexpr const char* kRecentValues = "";

// Slots are numbered from 1, so slot 1 is stored under the value name "MRU1".
std::string RecentValueName(int slot) {
  return "MRU" + std::to_string(slot);
}

// Every slot is written, a free one as an empty text, so that no older entry lingers.
void WriteRecentSlots(const std::vector<std::string>& list) {
  // The batch lives for the whole loop. For example, a list of two paths fills slots 1 and 2 and
  // writes an empty text to every later slot up to kRecentCount.
  RegistryBatch batch;
  for (int slot = 1; slot <= kRecentCount; ++slot)
    WriteString(kRecentValues, RecentValueName(slot),
                static_cast<size_t>(slot) <= list.size() ? list[slot - 1] : std::string());
}

// The recent list as stored; the list section of earlier versions is taken over once (when no
// slot has been written yet) and then emptied.
std::vector<std::string> ReadRecent() {
  std::vector<std::string> list;
  bool slots_written = false;
  for (int slot = 1; slot <= kRecentCount; ++slot) {
    // A slot counts as written even when it holds an empty text, so a list emptied earlier still
    // blocks importing the old section.
    slots_written |= ValueType(kRecentValues, RecentValueName(slot)) != RegValueType::None;
    std::string path = ReadString(kRecentValues, RecentValueName(slot), "");
    // Empty slots are skipped, so gaps close up: slots "a", "", "b" give the list {a, b}.
    if (!path.empty()) list.push_back(std::move(path));
  }
  std::vector<std::string> old = ReadStringList(kOldRecentSection);
  if (!old.empty()) {
    // The old list is taken over only when no slot exists at all, and it is cut to kRecentCount
    // entries before being written to the slots.
    if (!slots_written) {
      list = std::move(old);
      if (list.size() > static_cast<size_t>(kRecentCount)) list.resize(kRecentCount);
      WriteRecentSlots(list);
    }
    // The old section is emptied whether or not it was imported, so after this it is read at most
    // once.
    ClearSection(kOldRecentSection);
  }
  return list;
}

// Only spaces and tabs are stripped, from both ends: "  a b\t" gives "a b", and an all-blank text
// gives an empty one.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw; a path that cannot be examined counts as not a file.
  return fs::is_regular_file(path, ec);
}

// The pattern takes exactly one long through %ld; the result is cut to the 159 characters the
// buffer holds.
std::string Format(const char* pattern, long value) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

}  // namespace

// The row count is the sum of every group's size: groups of 3 and 2 give 5 rows. The selection
// goes back to -1, meaning no row.
void TCountingResultsView::Fill(const TDVezere& engine) {
  rows_ = 0;
  for (const auto& group : engine.FGroups) rows_ += static_cast<int>(group->Count());
  selected_ = -1;
}

// folders_ is given *settings_, so settings_ must already exist; both timers call back into this
// object on each tick and are started later, by StartScan and Export.
TMainController::TMainController(TMainControllerDeps deps)
    : deps_(std::move(deps)),
      settings_(std::make_unique<TSettings>()),
      folders_(engine_, *settings_, deps_.dialogs),
      progress_timer_(
          kProgressInterval, [this](TSimpleTimer&) { Poll(); }, deps_.timer_host),
      export_timer_(
          kProgressInterval, [this](TSimpleTimer&) { PollExport(); }, deps_.timer_host) {
  // Captions are indexed by TCommand value, so their order must match the enum's.
  static const char* const kCaptions[] = {
      "New Project",   "Open Project",  "Save Project", "Save As",        "Compare Folders...",
      "Options...",    "Start Scan",    "Stop Scan",    "Pause",          "Add Folder",
      "Remove Folder", "Filter is OFF", "Image Search", "Scan Lightroom", "Autocheck",
      "Quick Check",   "Export...",     "Exit",         "Perform"};
  // Adding a command without a caption, or a caption without a command, stops the build here.
  static_assert(std::size(kCaptions) == static_cast<size_t>(TCommand::kCount));
  // Every command starts enabled; the loop below then turns off those that need a running scan or
  // results.
  for (size_t i = 0; i < commands_.size(); ++i) {
    commands_[i].Caption = kCaptions[i];
    SetCommand(static_cast<TCommand>(i), true);
  }
  for (TCommand c : {TCommand::StopScan, TCommand::Pause, TCommand::Autocheck, TCommand::QuickCheck,
                     TCommand::Perform, TCommand::Export})
    SetCommand(c, false);
  SetCaptionOf(TCommand::Filter, FilterOn() ? "Filter is ON" : "Filter is OFF");

  tray_hint_ = AppTitle;
  app_title_ = AppTitle;
  perform_ =
      std::make_unique<TPerformCommand>(*this, deps_.performer_factory, deps_.perform_planner);
  // project_ must exist before FillCacheList, which may write the project's cache name.
  project_ = std::make_unique<TProject>();
  project_->CacheName = settings_->CacheName;
  // Reading the list here also takes over the old section once, as ReadRecent describes.
  recent_ = ReadRecent();
  FillCacheList();
  UpdateCaption(true);
  // Tag names are not filled yet at this point, so method 4 finds no matching tag entry here.
  ApplyMethod(false);
  UpdateLowBound();
  FillTagNames();
  // FillTagNames resets tag_index_ to 0, so for method 4 the method is applied again to find the
  // stored tag in the now-filled list.
  if (settings_->FindMode == 4) ApplyMethod(false);
}

TMainController::~TMainController() {
  // The timer stops first so that no Poll runs while the threads are torn down.
  progress_timer_.Stop();
  // The cancel flag is what the HTML exporter's progress callback reads; join then waits for the
  // thread to return.
  if (export_thread_.joinable()) {
    export_cancel_ = true;
    export_thread_.join();
  }
  if (thread_) {
    // Ends the scan without its end-of-scan handling: the window is going away.
    AbortRequested = true;
    // Terminate, then Resume, so that a paused thread can reach its end; WaitFor blocks until it
    // has.
    thread_->Terminate();
    thread_->Resume();
    thread_->WaitFor();
    thread_.reset();
    AbortRequested = false;
  }
}

void TMainController::SetResultsView(IResultsView* view) {
  // A null view falls back to own_results_, so results_ is never null afterwards.
  results_ = view ? view : &own_results_;
  // A view that also implements ICheckCommands becomes the source for Quick Check; any other view
  // leaves check_commands_ as it was.
  if (auto* commands = dynamic_cast<ICheckCommands*>(results_)) SetCheckCommands(commands);
}

void TMainController::SetCheckCommands(ICheckCommands* commands) {
  check_commands_ = commands;
  // Quick Check needs all three: controls enabled, at least one row, and a set of check commands.
  SetCommand(TCommand::QuickCheck,
             controls_enabled_ && results_->RowCount() > 0 && check_commands_ != nullptr);
  Changed();
}

void TMainController::Changed() {
  // Every state change ends here; without a handler the change is simply not shown.
  if (OnChanged) OnChanged();
}

void TMainController::ShowError(const std::string& text) {
  deps_.dialogs.ShowError(text, deps_.window);
}

void TMainController::SetCommand(TCommand c, bool enabled) {
  commands_[static_cast<size_t>(c)].Enabled = enabled;
}

void TMainController::SetCaptionOf(TCommand c, const std::string& caption) {
  commands_[static_cast<size_t>(c)].Caption = caption;
}

void TMainController::UpdateCaption(bool modified) {
  // For a project file "a.kvelt" the caption reads the title, then " - [a.kvelt]", then " *" while
  // there are unsaved changes.
  caption_ = AppTitle + " - [" + project_->FileName + "]" + (modified ? " *" : "");
  app_title_ = caption_;
  project_->Modified = modified;
  Changed();
}

void TMainController::ResultsChanged() {
  // Marks the results unsaved, so AskToKeepChanges will ask before they are replaced.
  results_unsaved_ = true;
  UpdateCaption(true);
}

// Scan panel

void TMainController::ApplyMethod(bool from_user) {
  const int method = settings_->FindMode;
  // Method 3 works in whole seconds from 0 to 60; every other method uses a similarity from 50 to
  // 100 in steps of 0.1.
  if (method == 3) {
    spin_ = {0, 60, 1, static_cast<double>(settings_->Duration), 0, true};
    sim_label_ = "Difference:";
    per_label_ = "second(s)";
    date_column_caption_ = kExifDateCaption;
  } else {
    spin_ = {50, 100, 0.1, std::clamp<double>(settings_->Similarity, 50, 100), 1, true};
    sim_label_ = "Similarity:";
    per_label_ = "% (or above)";
    date_column_caption_ = "Date/Time";
  }
  // A stored duration of 90 shows as 60 here, while the setting keeps 90 until the user changes
  // the value.
  spin_.Value = std::clamp(spin_.Value, spin_.Min, spin_.Max);
  results_->SetDateColumnCaption(date_column_caption_);
  // Picks the tag list entry whose tag matches the stored one; with no match, tag_index_ keeps its
  // previous value.
  if (method == 4) {
    for (size_t i = 0; i < tag_names_.size(); ++i)
      if (tag_names_[i].Tag == settings_->EXIFTagIndex) tag_index_ = static_cast<int>(i);
  }
  // The spinner takes input only for methods 0, 3 and 4, and never while a scan runs.
  spin_.Enabled = controls_enabled_ && (method == 0 || method == 3 || method == 4);
  // Only a switch made by the user to method 1 resets an autocheck rule outside 0 and 6 to 9 to 6;
  // applying the method at startup leaves the stored rule alone.
  if (from_user && method == 1) {
    const int rule = settings_->AutoCheckType;
    if (rule != 0 && rule != 6 && rule != 7 && rule != 8 && rule != 9) settings_->AutoCheckType = 6;
  }
}

void TMainController::SetMethod(int index) {
  // Indexes outside 0..4 are ignored, not clamped.
  if (index < 0 || index > 4) return;
  settings_->FindMode = static_cast<uint8_t>(index);
  ApplyMethod(true);
  Changed();
}

void TMainController::SetSimilarityValue(double value) {
  const int method = settings_->FindMode;
  // Clamped to the current method's range. Method 3 truncates, so 12.7 is stored as 12 seconds;
  // for methods 1 and 2 only the shown value changes.
  value = std::clamp(value, spin_.Min, spin_.Max);
  if (method == 0 || method == 4) {
    settings_->Similarity = static_cast<float>(value);
  } else if (method == 3) {
    settings_->Duration = static_cast<int32_t>(value);
  }
  spin_.Value = value;
  Changed();
}

void TMainController::SetTagIndex(int index) {
  // The index must lie in 0..71 and also inside the filled list, which holds only tags that have a
  // name.
  if (index < 0 || index > 71 || index >= static_cast<int>(tag_names_.size())) return;
  tag_index_ = index;
  settings_->EXIFTagIndex = tag_names_[index].Tag;
  Changed();
}

void TMainController::SetAfterScan(int index) {
  if (index < 0 || index > 6) return;
  settings_->AfterScan = static_cast<uint8_t>(index);
  Changed();
}

void TMainController::UpdateLowBound() {
  // Similarity 95.5 gives 96.5, so the low bound becomes 96 after truncation; 99.5 gives 100.5,
  // and the previous bound stays unchanged.
  if (settings_->Similarity + 1 < 100) {
    low_bound_ = static_cast<int>(settings_->Similarity + 1);
    results_->SetSimilarityLowBound(low_bound_);
  }
}

void TMainController::FillTagNames() {
  tag_names_.clear();
  // Tags 0 to 71 are tried; those without a name are left out of the list.
  for (int tag = 0; tag < 72; ++tag) {
    std::string name = ExifTagName(tag);
    if (!name.empty()) tag_names_.push_back({std::move(name), tag});
  }
  // Sorted by name; the stable sort keeps tag order among equal names.
  std::stable_sort(tag_names_.begin(), tag_names_.end(),
                   [](const TagEntry& a, const TagEntry& b) { return a.Name < b.Name; });
  tag_index_ = 0;
}

void TMainController::FillCacheList() {
  const std::string folder = settings_->CacheFolder;
  std::error_code ec;
  // The folder is created if needed; a failure here only shows up later as no entries found.
  if (!folder.empty()) fs::create_directories(folder, ec);
  std::vector<std::string> idx_files;
  // With no folder set the current directory is listed; any iteration error ends the listing
  // quietly.
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() == ".idx") idx_files.push_back(path.string());
  }
  // Sorting the .idx paths first makes the cache names appear in alphabetical order.
  std::sort(idx_files.begin(), idx_files.end());

  // Index 0 and index 1 are fixed entries: 0 means no cache, and choosing 1 makes StartScan ask
  // for a new cache name.
  cache_list_ = {kNoCacheEntry, kNewCacheEntry};
  if (settings_->CacheName.empty()) cache_index_ = 0;
  for (const std::string& idx : idx_files) {
    // An index file counts only together with the .dat file of the same base name.
    if (!IsFile(idx.substr(0, idx.size() - 4) + ".dat")) continue;
    const std::string stem = fs::path(idx).stem().string();
    // The stem must end in "_" and one digit 0 to 3: "Photos_2.idx" lists "Photos", and the same
    // name at several levels is listed once.
    if (stem.size() < 2 || stem[stem.size() - 2] != '_') continue;
    const char level = stem.back();
    if (level < '0' || level > '3') continue;
    const std::string name = stem.substr(0, stem.size() - 2);
    if (std::find(cache_list_.begin(), cache_list_.end(), name) == cache_list_.end())
      cache_list_.push_back(name);
  }
  // The default cache name is always offered, even when no files exist for it.
  if (std::find(cache_list_.begin(), cache_list_.end(), kDefaultCacheName) == cache_list_.end())
    cache_list_.push_back(kDefaultCacheName);
  if (!settings_->CacheName.empty()) {
    // The search starts at index 2, past the fixed entries; a stored name not found falls back to
    // the default, which is always listed by now.
    const auto at = std::find(cache_list_.begin() + 2, cache_list_.end(), settings_->CacheName);
    const std::string chosen = at == cache_list_.end() ? kDefaultCacheName : *at;
    cache_index_ = static_cast<int>(std::find(cache_list_.begin() + 2, cache_list_.end(), chosen) -
                                    cache_list_.begin());
    project_->CacheName = chosen;
  }
  std::vector<std::string> masks;
  // The finder searches subfolders and takes its file masks from the settings.
  settings_->FillFileMasks(masks);
  finder_.Recurse = true;
  finder_.SetFilters(masks);
  Changed();
}

void TMainController::SelectCache(int index) {
  if (index < 0 || index >= static_cast<int>(cache_list_.size())) return;
  cache_index_ = index;
  // Both fixed entries clear the cache name, in the project and in the settings alike.
  if (index <= 1) {
    project_->CacheName.clear();
    settings_->CacheName.clear();
  } else {
    project_->CacheName = cache_list_[index];
    settings_->CacheName = cache_list_[index];
  }
  Changed();
}

void TMainController::DeleteCache() {
  // Only real cache names, from index 2 onward, can be deleted.
  if (cache_index_ < 2 || cache_index_ >= static_cast<int>(cache_list_.size())) return;
  const std::string name = cache_list_[cache_index_];
  if (!deps_.dialogs.Confirm("Do you want to delete cache " + name + "?", deps_.window)) return;
  const std::string base = CacheBaseForName(settings_->CacheFolder, name);
  std::error_code ec;
  // Only the files of the current precision level are removed, and failures are ignored through
  // ec; files of other levels stay on disk.
  fs::remove(CacheIndexPath(base, settings_->PrecisionLevel), ec);
  fs::remove(CacheDataPath(base, settings_->PrecisionLevel), ec);
  fs::remove(CacheFeaturesPath(base, settings_->PrecisionLevel), ec);
  cache_list_.erase(cache_list_.begin() + cache_index_);
  // Only the two fixed entries left means the choice falls back to index 1; otherwise the last
  // listed cache becomes the choice.
  if (cache_list_.size() < 3) {
    cache_index_ = 1;
    project_->CacheName.clear();
  } else {
    cache_index_ = static_cast<int>(cache_list_.size()) - 1;
    project_->CacheName = cache_list_.back();
  }
  Changed();
}

bool TMainController::CheckCacheFolder(const std::string& path) {
  // The check uses the trimmed path, while the error message shows the path as given.
  const std::string folder = Trim(path);
  std::error_code ec;
  if (!folder.empty()) {
    if (fs::is_directory(folder, ec)) return true;
    ec.clear();
    fs::create_directories(folder, ec);
    // An existing directory passes at once; otherwise the folder is created and checked again.
    if (!ec && fs::is_directory(folder, ec)) return true;
  }
  // An empty path, or a failure that set no error code, is reported as ENOENT.
  const int code = ec ? ec.value() : ENOENT;
  char hex[16];
  // The code is shown in hex with at least two digits: 5 gives "05", 255 gives "FF".
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(code));
  ShowError(
      "Cannot create cache folder: " + path + "\r\n" +
      "Please go to Options and set a valid path and make sure that the user account used to "
      "start KVELT has sufficient privileges to write in it." +
      "\r\n" +
      "Note that a local Administrator account may not necessarily have sufficient privileges to "
      "access a network location or a path on external drive created on another machine or by "
      "other user." +
      "\r\n" +
      "This means that running KVELT as Administrator does not imply that it will have access to "
      "all locations." +
      "\r\n" + "\r\n" + "Error : 0x" + hex + " - " + std::strerror(code));
  return false;
}

// Scan control

void TMainController::SetScanControls(bool enabled) {
  controls_enabled_ = enabled;
  // The row count is taken once, before the commands are changed.
  const bool rows = results_->RowCount() > 0;
  for (TCommand c : {TCommand::StartScan, TCommand::Filter, TCommand::ImageSearch,
                     TCommand::ScanLightroom, TCommand::CompareFolders, TCommand::AddFolder,
                     TCommand::RemoveFolder, TCommand::OpenProject, TCommand::SaveProject,
                     TCommand::SaveAsProject, TCommand::NewProject, TCommand::Options})
    SetCommand(c, enabled);
  // Autocheck, Quick Check and Export have nothing to work on without results.
  for (TCommand c :
       {TCommand::Perform, TCommand::Autocheck, TCommand::QuickCheck, TCommand::Export})
    SetCommand(c, enabled && rows);
  // Quick Check stays off without check commands, whatever the rows say.
  if (!check_commands_) SetCommand(TCommand::QuickCheck, false);
  // Stop and Pause are the opposite of every other control: they take input only while a scan
  // runs.
  SetCommand(TCommand::StopScan, !enabled);
  SetCommand(TCommand::Pause, !enabled);
  // Enabled again, the method decides which of its controls take input.
  if (enabled)
    ApplyMethod(false);
  else
    spin_.Enabled = false;
}

void TMainController::StartScan(ScanOrigin origin) {
  // Only one scan at a time; a second call while one runs does nothing.
  if (thread_) return;
  TDVezere& e = engine_;
  TSettings& s = *settings_;
  // A refused start leaves everything as it was; the search by samples sets its flag before
  // calling, so it goes with the refusal.
  auto refuse = [&] {
    e.FSampleSearch = false;
    Changed();
  };
  // 1.
  e.FLightroomScan = origin == ScanOrigin::Lightroom;
  // 2.
  if (origin != ScanOrigin::Lightroom && e.FFolders.empty()) {
    ShowError(kNoFoldersText);
    return refuse();
  }
  // 3.
  if (results_->RowCount() > 0 && !deps_.dialogs.Confirm(kClearResultsText, deps_.window))
    return refuse();
  // 4.
  UpdateLowBound();
  const bool visual = s.FindMode == 0;
  // 5.
  if (visual && cache_index_ >= 1 && !CheckCacheFolder(s.CacheFolder)) return refuse();
  // 6.
  if (visual && cache_index_ == 1) {
    const int level = s.PrecisionLevel;
    auto files_of = [&](const std::string& name) {
      const std::string base = CacheBaseForName(s.CacheFolder, name);
      return std::pair{CacheIndexPath(base, level), CacheDataPath(base, level)};
    };
    auto select = [&](const std::string& name) {
      auto at = std::find(cache_list_.begin() + 2, cache_list_.end(), name);
      if (at == cache_list_.end()) at = cache_list_.insert(cache_list_.end(), name);
      cache_index_ = static_cast<int>(at - cache_list_.begin());
      project_->CacheName = name;
    };
    if (!project_->CacheName.empty()) {
      const std::string name = project_->CacheName;
      const auto [idx, dat] = files_of(name);
      // A named cache with a missing file is dropped from the list, and the choice goes back to no
      // cache.
      if (!IsFile(idx) || !IsFile(dat)) {
        ShowError("Cache file " + name + " doesn't exist!");
        auto at = std::find(cache_list_.begin() + 2, cache_list_.end(), name);
        if (at != cache_list_.end()) cache_list_.erase(at);
        cache_index_ = 0;
        project_->CacheName.clear();
        return refuse();
      }
    } else {
      std::string name;
      // Cancelling the name prompt refuses the start.
      if (!deps_.dialogs.InputQuery("Enter Cache Name", "Cache Name", name)) return refuse();
      if (Trim(name).empty()) {
        ShowError(kEmptyCacheNameText);
        return refuse();
      }
      // Characters that cannot appear in file names are rejected, so the name can be used as part
      // of the cache file names.
      if (name.find_first_of("/\\:*?\"<>|") != std::string::npos) {
        ShowError(
            "Cache name cannot contain any of the following characters: \n\r / \\ : * ? \" < > "
            "| ");
        return refuse();
      }
      const auto [idx, dat] = files_of(name);
      // Either file existing counts as an existing cache; overwriting deletes both files before
      // the scan writes new ones.
      if (IsFile(idx) || IsFile(dat)) {
        if (!deps_.dialogs.Confirm(
                "Cache file " + name + " already exists!" + "\r\n" + "Do you want to overwrite it?",
                deps_.window))
          return refuse();
        std::error_code ec;
        fs::remove(idx, ec);
        fs::remove(dat, ec);
      }
      // The new name is added to the list, or found there, and becomes both the choice and the
      // project's cache name.
      select(name);
    }
  }
  // 7.
  results_caption_ = "Duplicates";
  // 8.
  if (!s.CheckAfterScanAction(false, deps_.power, [this](const std::string& t) { ShowError(t); }))
    return refuse();
  // 9.
  results_->ForgetSelection();
  // The settings take the project's cache name, so the choice is stored with them.
  s.CacheName = project_->CacheName;
  // 10.
  if (visual && !s.CacheName.empty()) {
    std::string message;
    // The message filled in by the check is shown as it stands.
    if (!CheckCacheWritable(s.CacheFolder, s.CacheName, s.PrecisionLevel, message)) {
      ShowError(message);
      return refuse();
    }
  }
  // 11.
  busy_cursor_ = true;
  // A snapshot of the method, so that later export labels rows by the method that made them, as
  // Export notes.
  engine_.FMethod = {.FindMode = s.FindMode,
                     .Similarity = s.Similarity,
                     .Duration = s.Duration,
                     .EXIFTagIndex = s.EXIFTagIndex};
  SetCommand(TCommand::StartScan, false);
  SetScanControls(false);
  results_->Clear();
  missing_.clear();
  // The bar is reset to position 0 without a marquee, and keeps its previous maximum.
  bar_ = {false, 0, bar_.Maximum};
  tray_animating_ = true;
  paused_ = pause_pending_ = false;
  thread_ended_ = false;
  {
    // Cleared under the lock that the thread's error callback also takes.
    std::lock_guard<std::mutex> guard(scan_errors_lock_);
    scan_errors_.clear();
  }
  // The end callback runs on the scan thread and only sets thread_ended_; Poll, on the timer, does
  // the end-of-scan work. A scan that is not visual gets no cache name.
  thread_ =
      deps_.scan_factory(TScanRequest{engine_, s, finder_, visual ? s.CacheName : std::string(),
                                      [this] {
                                        thread_ended_ = true;
                                        if (OnScanThreadEnded) OnScanThreadEnded();
                                      },
                                      [this](const std::string& text) {
                                        std::lock_guard<std::mutex> guard(scan_errors_lock_);
                                        scan_errors_.push_back(text);
                                      }});
  // The thread starts first, then the timer, so the first tick already has a thread to poll.
  thread_->Start();
  progress_timer_.Start();
  SetCommand(TCommand::Pause, true);
  SetCaptionOf(TCommand::Pause, "Pause");
  start_buttons_stop_ = true;
  SetCommand(TCommand::StopScan, true);
  Changed();
}

void TMainController::UpdateProgress() {
  const int n = engine_.FFileCount;
  const int p = engine_.FProcessed;
  const int phase = engine_.FPhase;
  // Once aborted, the phase texts stop changing, but the percentage below still updates from the
  // bar.
  if (!AbortRequested) {
    switch (phase) {
      case 0:
        status_ = "Building files list... (" + std::to_string(n) + " files)";
        bar_.Marquee = true;
        break;
      case 1:
        bar_.Marquee = false;
        // The bar counts two steps per file: with n = 50 and p = 30 the maximum is 100, the
        // position 30, and the text reads "Preprocessing files...(30%)".
        bar_.Maximum = 2 * n;
        bar_.Position = std::clamp(p, 0, std::max(bar_.Maximum, 0));
        if (n > 0)
          status_ = Format("Preprocessing files...(%ld%%)",
                           std::lround(bar_.Position * 100.0 / bar_.Maximum));
        break;
      case 2:
        bar_.Maximum = 2 * n;
        bar_.Position = std::clamp(p, 0, std::max(bar_.Maximum, 0));
        if (n > 0)
          status_ = Format("Comparing files... (%ld%%)", std::lround(p * 100.0 / (2.0 * n)));
        break;
      case 3:
        caption_ = "(100% done) - " + AppTitle;
        tray_hint_.clear();
        bar_.Marquee = true;
        bar_.Position = 0;
        status_ = "Preparing results... Please wait...";
        break;
      case 4:
        tray_hint_ = "100% done";
        caption_ = "(100% done) - " + AppTitle;
        app_title_ = caption_;
        bar_ = {false, 0, 100};
        break;
      default:
        bar_.Position = 0;
        bar_.Marquee = false;
        break;
    }
  }
  // The tray hint and window caption show the percentage only while a determinate bar is shown, in
  // phases 1 and 2.
  if (!bar_.Marquee && bar_.Maximum > 0 && (phase == 1 || phase == 2)) {
    const long q = std::max(0L, std::lround(bar_.Position * 100.0 / bar_.Maximum));
    tray_hint_ = Format("%ld%% done", q);
    caption_ = Format("(%ld%% done) - ", q) + AppTitle + " - Press ESC to abort";
    app_title_ = caption_;
  }
  Changed();
}

void TMainController::PauseResume() {
  // Ignored while a pause is already on its way or the scan has ended.
  if (!thread_ || pause_pending_ || thread_ended_) return;
  if (!paused_) {
    // The scan holds at its next pause point; Poll sees it standing there. Nothing here waits.
    SetCommand(TCommand::Pause, false);
    // The timer stops and Poll runs once, to catch a thread that is already held.
    progress_timer_.Stop();
    pause_pending_ = true;
    thread_->Pause();
    Poll();
    if (pause_pending_) {
      // The pending pause needs ticks to be noticed.
      progress_timer_.Start();
    }
  } else {
    // Resume restarts the thread and the timer together, and the button reads "Pause" again.
    thread_->Resume();
    paused_ = false;
    progress_timer_.Start();
    SetCaptionOf(TCommand::Pause, "Pause");
    SetCommand(TCommand::Pause, true);
    tray_animating_ = true;
    busy_cursor_ = true;
  }
  Changed();
}

void TMainController::CancelPendingPause() {
  // Does nothing unless a pause was pending or in effect; otherwise it clears both flags and
  // resumes the thread so it is not left held.
  if (!pause_pending_ && !paused_) return;
  pause_pending_ = false;
  paused_ = false;
  if (thread_) thread_->Resume();
}

void TMainController::Poll() {
  if (!thread_) return;
  // The end is checked first, so a thread that ended while a pause was pending finishes instead of
  // waiting for Held forever.
  if (thread_ended_) {
    thread_->WaitFor();
    // A scan that ended while a pause was pending finishes as any other.
    CancelPendingPause();
    ScanFinished();
    return;
  }
  if (pause_pending_) {
    // While the pause is pending, each tick only checks whether the thread has reached its hold
    // point.
    if (!thread_->Held()) return;
    pause_pending_ = false;
    paused_ = true;
    progress_timer_.Stop();
    SetCaptionOf(TCommand::Pause, "Resume");
    SetCommand(TCommand::Pause, true);
    tray_animating_ = false;
    busy_cursor_ = false;
    Changed();
    return;
  }
  // No progress updates while paused.
  if (paused_) return;
  UpdateProgress();
}

void TMainController::StopScan() {
  // A stop already on its way is not asked about again.
  if (!thread_ || AbortRequested) return;
  if (!deps_.dialogs.Confirm(kStopText, deps_.window)) return;
  if (!thread_ || thread_ended_) return;  // the scan ended while the question was open
  SetCommand(TCommand::StopScan, false);
  SetCommand(TCommand::Pause, false);
  AbortRequested = true;
  // A paused or pausing thread is resumed, so that it can see AbortRequested and end.
  if (paused_ || pause_pending_) {
    pause_pending_ = paused_ = false;
    thread_->Resume();
  }
  // Ticks bring the end of the scan in.
  progress_timer_.Start();
  status_ = "Aborted by user...";
  Changed();
}

// For "/opt/x/bin/prog" the page looked for is "/opt/x/share/sorvelin/help/index.html", with ".."
// resolved by weakly_canonical; an empty text means no page was found.
std::string FindHelpFile(const std::string& program_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path page =
      fs::path(program_path).parent_path() / ".." / "share" / "sorvelin" / "help" / "index.html";
  if (!fs::is_regular_file(page, ec)) return {};
  return fs::weakly_canonical(page, ec).string();
}

std::string AboutText() {
  return ProductName + "\nVersion " + AppVersion +
         "\n\nFinds duplicate and visually similar images.\n\nThis program is free software: "
         "you can redistribute it and/or modify it under the terms of the GNU General Public "
         "License, version 3 or (at your option) any later version (GPL-3.0-or-later).";
}

void TMainController::ShowHelp() {
  std::string page = deps_.help_file;
  // With no help file given, the path is worked out from the running program's location, which
  // /proc/self/exe gives on Linux.
  if (page.empty()) {
    std::error_code exe_error;
    page = FindHelpFile(std::filesystem::read_symlink("/proc/self/exe", exe_error).string());
  }
  std::error_code ec;
  if (!page.empty() && std::filesystem::is_regular_file(page, ec) &&
      deps_.dialogs.OpenDocument(page))
    return;
  // The home web page is the fallback whenever no local page exists or it fails to open.
  deps_.dialogs.OpenWebPage(WebPage::Home);
}

void TMainController::ShowAbout() {
  deps_.dialogs.ShowAbout(AboutText());
}

TMainController::TMinimizeResult TMainController::Minimized(bool tray_available) const {
  // An empty result means the window is not hidden, because there is no tray or the option is off.
  if (!tray_available || !settings_->MinimizeToTray) return {};
  return {.HideToTray = true,
          .BalloonTitle = ProductName,
          .BalloonText =
              ProductName + " is still running\nClick on its icon in the system tray to restore."};
}

void TMainController::KeyPreview(TKey key, TKeyModifiers modifiers) {
  // Escape anywhere stops the scan, after the usual question.
  if (key == TKey::Escape) {
    StopScan();
    return;
  }
  if (key == TKey::Other || modifiers.Shift || modifiers.Ctrl || modifiers.Alt) return;
  if (bottom_tab_ != kPreviewTab) return;
  // Only plain keys on the preview tab get here: Q toggles shrink, W toggles stretch, and any
  // other key toggles smooth resizing.
  bool& option = key == TKey::Q   ? settings_->AutoShrink
                 : key == TKey::W ? settings_->AutoStretch
                                  : settings_->SmoothResize;
  option = !option;
  Changed();
}

bool TMainController::StopForClose() {
  // With no scan running, closing can go ahead at once; declining the stop question refuses the
  // close.
  if (!thread_) return true;
  if (!deps_.dialogs.Confirm(kStopText, deps_.window)) return false;
  progress_timer_.Stop();
  AbortRequested = true;
  // Resume comes before Terminate so that a paused thread can end; WaitFor then blocks, and
  // ScanFinished is skipped, so no results or summary are shown.
  thread_->Resume();
  thread_->Terminate();
  thread_->WaitFor();
  thread_.reset();
  pause_pending_ = paused_ = false;
  status_ = "Aborted by user...";
  bar_.Position = 0;
  SetScanControls(true);
  start_buttons_stop_ = false;
  AbortRequested = false;
  Changed();
  return true;
}

std::string TMainController::SummaryText() const {
  std::vector<std::string> lines = {
      "Scan finished.", "",
      Format("%ld duplicate groups found.", static_cast<long>(engine_.FGroups.size())),
      Format("%ld duplicate files found.", static_cast<long>(engine_.DuplicateCount())), ""};
  std::vector<std::string> corrupt, denied;
  {
    // The error lists are copied under the engine's error lock and formatted outside it.
    std::lock_guard<std::mutex> guard(const_cast<std::mutex&>(engine_.FErrorLock));
    corrupt = engine_.FCorruptImages;
    denied = engine_.FAccessDenied;
  }
  if (!corrupt.empty()) {
    lines.push_back("");
    lines.push_back("*** ERROR: Corrupt image files:");
    for (const auto& name : corrupt) lines.push_back(name);
    lines.push_back("");
  }
  if (!denied.empty()) {
    // The denied block gets a blank line before it only when no corrupt block already ended with
    // one.
    if (corrupt.empty()) lines.push_back("");
    lines.push_back("*** ERROR: Cannot read file (Access denied):");
    for (const auto& name : denied) lines.push_back(name);
    lines.push_back("");
  }
  lines.push_back("");
  lines.push_back("");
  std::string text;
  // Lines are joined with CRLF, with none after the last.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

std::string TMainController::AutoSavePath() const {
  // An injected documents folder takes precedence over the system's one.
  const std::string folder =
      deps_.documents_folder.empty() ? SpecialFolder(kFolderDocuments) : deps_.documents_folder;
  return IncludeTrailingPathDelimiter(folder) + kAutoSaveProjectName;
}

void TMainController::ScanFinished() {
  TSettings& s = *settings_;
  // 1.
  progress_timer_.Stop();
  SetCaptionOf(TCommand::Filter, FilterOn() ? "Filter is ON" : "Filter is OFF");
  SetCommand(TCommand::Pause, false);
  SetCaptionOf(TCommand::Pause, "Pause");
  paused_ = pause_pending_ = false;
  bar_.Marquee = false;
  bar_.Position = 0;
  // Read before AbortRequested is cleared at the end of this method.
  const bool aborted = AbortRequested;
  // 2.
  if (!aborted) {
    // The first update uses the phase the thread left; setting phase 4 then shows 100%.
    UpdateProgress();
    results_->Fill(engine_);
    engine_.FPhase = 4;
    UpdateProgress();
  }
  // 3.
  progress_timer_.Stop();
  if (OnShowFromTray) OnShowFromTray();
  // 4.
  deps_.dialogs.FlashUntilActive(deps_.window);
  std::vector<std::string> errors;
  {
    std::lock_guard<std::mutex> guard(scan_errors_lock_);
    // Errors are swapped out under the lock, so the error boxes open without holding it.
    errors.swap(scan_errors_);
  }
  for (const auto& text : errors) ShowError(text);
  // 5.
  bool countdown_ok = false;
  if (!aborted) {
    results_unsaved_ = results_->RowCount() > 0;
    if (results_->RowCount() > 0) {
      results_->SelectRow(0);
      // The reminder stays on until the user ticks its "don't show" box, which makes the dialog
      // return true.
      if (engine_.FLightroomScan && s.ShowLightroomWarningMsg)
        s.ShowLightroomWarningMsg = !deps_.dialogs.WarningWithDontShow(kLightroomReminderText);
    }
    status_ = "Scan finished.";
    bottom_tab_ = "Multi Preview";
    // Shown before any box opens on top of the window.
    Changed();
    bool saved = true;
    // Any after-scan action other than 0 saves the project to the auto-save path first.
    if (s.AfterScan != 0) {
      std::string error;
      // A documents folder that does not exist yet is made, as any program saving there would.
      std::error_code ec;
      fs::create_directories(fs::path(AutoSavePath()).parent_path(), ec);
      saved = project_->SaveAs(AutoSavePath(), engine_, error);
      if (saved) {
        AddRecent(project_->FileName);
        results_unsaved_ = false;
      } else {
        ShowError(error);
      }
    }
    // Closing the program, logging off or powering off would lose results that could not be
    // saved; stand-by and hibernate keep them in memory.
    const bool ends_session = s.AfterScan == 2 || s.AfterScan == 3 || s.AfterScan == 6;
    // Values 2 to 6 get a countdown, except that a failed save skips it for the session-ending
    // ones: AfterScan 3 with a failed save shows the summary instead.
    if (s.AfterScan >= 2 && s.AfterScan <= 6 && (saved || !ends_session)) {
      TShutForm form(
          s, deps_.power, [this] { settings_->Save(); },
          [this](const std::string& text) { ShowError(text); });
      countdown_ok = deps_.dialogs.RunCountdown(form);
    } else {
      deps_.dialogs.ShowScanSummary(SummaryText());
    }
  } else {
    status_ = "Aborted by user.";
  }
  // What the user would otherwise learn only from a slow next scan.
  if (engine_.FCacheWriteFailures > 0) status_ += " " + engine_.CacheWriteFailureText();
  // 7.
  UpdateCaption(true);
  tray_hint_ = ProductName;
  app_title_ = AppTitle;
  engine_.FSampleSearch = false;
  finder_.Aborted = false;
  tray_animating_ = false;
  // The thread is released before the controls come back, so checks of thread_ see no scan.
  thread_.reset();
  SetScanControls(true);
  busy_cursor_ = false;
  if (results_->RowCount() > 0) results_->SelectRow(0);
  start_buttons_stop_ = false;
  AbortRequested = false;
  Changed();
  // Only a completed countdown for action 2 asks to close; after_scan_close_ then lets CanClose
  // skip the save question.
  if (countdown_ok && s.AfterScan == 2) {
    after_scan_close_ = true;
    if (OnCloseRequest) OnCloseRequest();
  }
}

// Frame commands

void TMainController::AddRecent(std::string path) {
  // Any entry naming the same file, by SamePath, is removed first, so adding b to {a, b, c} gives
  // {b, a, c}.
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
  // Nothing to lose when the results are saved or empty.
  if (!results_unsaved_ || results_->RowCount() == 0) return true;
  switch (deps_.dialogs.AskSaveChanges("Do you want to save the changes to " + project_->FileName +
                                       "?")) {
    case IDialogs::SaveChoice::Save:
      // Saving may still prompt for a name; cancelling that prompt returns false and keeps the
      // window.
      return SaveProject();
    case IDialogs::SaveChoice::Discard:
      return true;
    case IDialogs::SaveChoice::Cancel:
      return false;
  }
  return false;
}

void TMainController::NewProject() {
  // Not during a scan, and not if the user cancels the save question.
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
  // Re-applies the current cache choice to the new project, overriding the name copied from the
  // settings above.
  SelectCache(cache_index_);
  SetScanControls(true);
  // A new project starts by asking for folders.
  folders_.AddFolders();
  Changed();
}

bool TMainController::SaveProject() {
  // An untitled project always goes through Save As.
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
  // The project's own folder is used only when it is absolute; otherwise the documents folder is.
  if (!project_->IsUntitled()) {
    const fs::path folder = fs::path(project_->FileName).parent_path();
    if (folder.is_absolute()) return folder.string();
  }
  return fs::path(AutoSavePath()).parent_path().string();
}

bool TMainController::SaveAsProject() {
  // The proposed name is the project's file name placed in DialogFolder's folder.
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

void TMainController::ToggleFilter() {
  // Turning the filter off needs no dialog; turning it on opens the filter dialog.
  TFilter& f = settings_->Filter;
  f.EnableFilter = !f.EnableFilter;
  if (f.EnableFilter) {
    // The button shows the filter on while its dialog is open; Cancel turns it off again.
    SetCaptionOf(TCommand::Filter, "Filter is ON");
    Changed();
    TFilterForm form(*settings_, deps_.dialogs);
    if (deps_.dialogs.EditFilter(form))
      form.Accept();
    else
      f.EnableFilter = false;
  }
  SetCaptionOf(TCommand::Filter, f.EnableFilter ? "Filter is ON" : "Filter is OFF");
  Changed();
}

void TMainController::ScanLightroom() {
  // The chosen catalog is prepared into the engine before the scan starts; a failure shows the
  // error and starts nothing.
  if (thread_) return;
  TSelectCatalogForm form(*settings_, deps_.dialogs);
  if (!deps_.dialogs.SelectCatalog(form)) return;
  std::string error;
  if (!PrepareLightroomScan(form.CatalogFileName, engine_, error)) {
    ShowError(error);
    return;
  }
  StartScan(ScanOrigin::Lightroom);
}

bool TMainController::CanClose() {
  // Once Close has run, nothing more is asked.
  if (closed_) return true;
  // A running scan lets the stop question decide; the remaining checks are skipped in that case.
  if (thread_) return StopForClose();
  // Busy previews refuse the close.
  if (PreviewsIdle && !PreviewsIdle()) return false;
  // A close asked for by the after-scan countdown skips the save question.
  if (!after_scan_close_ && !AskToKeepChanges()) return false;
  return true;
}

void TMainController::Close() {
  if (closed_) return;
  // Set first, so a second call returns at once.
  closed_ = true;
  progress_timer_.Stop();
  if (StopPreviews) StopPreviews();
  // The export is cancelled and joined before the settings are saved.
  if (export_thread_.joinable()) {
    export_cancel_ = true;
    export_thread_.join();
    export_timer_.Stop();
  }
  settings_->Save();
}

}  // namespace sorvelin::ui

namespace sorvelin::ui {

// Opening projects

bool TMainController::OpenProject() {
  if (thread_) return false;
  std::string name;
  const std::string folder = DialogFolder();
  // Cancelling the dialog, or an empty name, opens nothing.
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
  // Reading comes first, so a damaged file fails before the user is asked about unsaved changes.
  if (!ReadProjectFile(path, content, error)) {
    ShowError(error);
    return false;
  }
  if (!AskToKeepChanges()) return false;

  results_->Clear();
  results_->ForgetSelection();
  missing_.clear();
  folders_.Selected.clear();
  // Copied before content is moved into the engine.
  const std::string cache_name = content.CacheName;
  ApplyProjectContent(std::move(content), engine_);
  project_ = std::make_unique<TProject>();
  project_->FileName = path;
  project_->CacheName = cache_name;
  // Every opened project moves to the front of the recent list.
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
  // UpdateCaption(false) marks the freshly loaded project as unmodified.
  UpdateCaption(false);
  return true;
}

std::string TMainController::ProjectLoadedText() const {
  // Three groups, ten files and two missing give the loaded text followed by "3 duplicate groups,
  // 10 files. 2 files no longer exist."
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
  // missing_ holds raw pointers to engine images; keeping only those still in FImages means
  // removed images are no longer counted.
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
    // An error from exists counts the file as missing.
    if (!fs::exists(image->FullName(), ec)) missing_.insert(image.get());
  }
}

bool TMainController::Reopen(size_t index) {
  // Out-of-range indexes and a running scan are ignored.
  if (thread_ || index >= recent_.size()) return false;
  const std::string path = recent_[index];
  // A missing file is reported and stays in the recent list.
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

// The results workspace's rule list and dialogs

std::string TMainController::AutoCheckHint() const {
  const int index = settings_->AutoCheckType;
  // A stored index past the rule list gives no hint.
  return index < kAutoCheckRuleCount ? kAutoCheckRuleTexts[index] : "";
}

void TMainController::SetAutoCheckType(int index) {
  if (index < 0 || index >= kAutoCheckRuleCount) return;
  const uint8_t previous = settings_->AutoCheckType;
  settings_->AutoCheckType = static_cast<uint8_t>(index);
  // The rule is set first and restored when refused; Changed runs before the error box so the list
  // shows the restored rule while it is open.
  if (settings_->FindMode == 1 && (index == acSmallerSizes || index == acLargerSizes)) {
    // Identical files have equal sizes: a size rule would keep an arbitrary one.
    settings_->AutoCheckType = previous;
    Changed();
    ShowError(kAutoCheckNotApplicableText);
    return;
  }
  Changed();
}

bool TMainController::ExcludeOn() const {
  return ExcludeIsOn(*settings_);
}

std::string TMainController::ExcludeButtonCaption() const {
  return ExcludeCaption(*settings_);
}

void TMainController::EditExclude() {
  TExcludeForm form(*settings_);
  if (deps_.dialogs.EditExclude(form)) form.Accept();
  Changed();
}

void TMainController::ImageSearch() {
  if (thread_) return;
  // Close always runs, so the engine's sample list is updated even when the dialog is cancelled.
  TSearchForm form(engine_, deps_.dialogs);
  form.AdjustOrientation = settings_->AdjustOrientation;
  form.Open();
  const bool ok = deps_.dialogs.SearchImages(form);
  form.Close();
  Changed();
  if (!ok) return;
  // Set just before StartScan, which clears it again if it refuses.
  engine_.FSampleSearch = true;
  StartScan(ScanOrigin::ImageSearch);
}

void TMainController::CompareFolders() {
  // The folder list is rewritten by the dialog: never under a running scan.
  if (thread_) return;
  // The form is created once and kept, so its state carries over to the next call.
  if (!compare_form_) compare_form_ = std::make_unique<TCompareFoldersForm>(engine_, deps_.dialogs);
  if (!deps_.dialogs.CompareFolders(*compare_form_)) return;
  folders_.Selected.clear();
  Changed();
  StartScan(ScanOrigin::CompareFolders);
}

void TMainController::QuickCheck() {
  if (thread_ || !check_commands_) return;
  // Not during a scan, and not without check commands.
  TQuickCheckForm form(*settings_, deps_.dialogs, *check_commands_);
  deps_.dialogs.QuickCheck(form);
  // However the dialog closed, its lists and words are kept.
  form.Commit();
  Changed();
}

void TMainController::Options() {
  if (thread_) return;
  // The host callbacks let the options dialog check a cache folder, refill the cache list and
  // apply column visibility through this controller.
  TOptionsHost host;
  host.check_cache_folder = [this](const std::string& path) { return CheckCacheFolder(path); };
  host.fill_cache_list = [this] { FillCacheList(); };
  host.apply_columns = [this] { results_->ApplyColumnVisibility(); };
  TOptionsForm form(*settings_, deps_.dialogs, std::move(host));
  deps_.dialogs.EditOptions(form);
  Changed();
}

}  // namespace sorvelin::ui

namespace sorvelin::ui {

// Export

namespace {

// Only the text is lowered, so end must be given in lower case: "Report.HTM" matches ".htm".
bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
      return false;
  return true;
}

}  // namespace

void TMainController::Export() {
  // One export at a time, never during a scan, and never with no results.
  if (export_thread_.joinable() || thread_ || results_->RowCount() == 0) return;
  // The proposed name is the project's stem with ".csv", in DialogFolder's folder.
  std::string name =
      (fs::path(DialogFolder()) / (fs::path(project_->FileName).stem().string() + ".csv")).string();
  if (!deps_.dialogs.PromptForSaveFile(name, kExportFilter, "csv")) return;
  // The rows say what the method that made them found, not what the method list shows now.
  std::vector<TExportRow> rows = results_->ExportRows(engine_.FMethod.FindMode);
  // Files ending in .html or .htm are written as HTML, and anything else as CSV; the CSV call has
  // no progress callback, so its count stays at 0 and it cannot be cancelled.
  const bool html = EndsWithIgnoringCase(name, ".html") || EndsWithIgnoringCase(name, ".htm");
  // The counters are reset before the thread starts, so PollExport never sees a previous export's
  // values.
  export_total_ = static_cast<int>(rows.size());
  export_path_ = name;
  export_progress_ = 0;
  export_done_ = false;
  export_cancel_ = false;
  export_ok_ = false;
  export_error_.clear();
  status_ = "Exporting...";
  // The thread owns its copy of the rows; what it reports is read after export_done_.
  export_thread_ = std::thread([this, rows = std::move(rows), html, name] {
    std::string error;
    // The HTML progress callback both reports progress and returns false once export_cancel_ is
    // set.
    const bool ok = html ? ExportHtml(rows, name, error,
                                      [this](int done, int) {
                                        export_progress_ = done;
                                        return !export_cancel_;
                                      })
                         : ExportCsv(rows, name, error);
    export_ok_ = ok;
    export_error_ = error;
    export_done_ = true;
  });
  export_timer_.Start();
  Changed();
}

void TMainController::Perform() {
  // Not during a scan, and not without results.
  if (thread_ || results_->RowCount() == 0) return;
  perform_->Run();
  // The list may have emptied.
  SetScanControls(true);
  Changed();
}

void TMainController::PollExport() {
  // No export thread means nothing to poll, so the timer stops.
  if (!export_thread_.joinable()) {
    export_timer_.Stop();
    return;
  }
  // Until the thread sets export_done_, each tick only shows how many rows are done out of the
  // total.
  if (!export_done_) {
    status_ =
        "Exporting... " + std::to_string(export_progress_) + " of " + std::to_string(export_total_);
    Changed();
    return;
  }
  EndExport();
}

void TMainController::EndExport() {
  // Joining first makes the thread's results final before they are read.
  export_thread_.join();
  export_timer_.Stop();
  if (export_ok_) {
    status_ = "Exported " + std::to_string(export_total_) + " files to " + export_path_ + ".";
  } else {
    // A failed export clears the status; an error box opens only when the exporter gave a message.
    status_.clear();
    if (!export_error_.empty()) ShowError(export_error_);
  }
  Changed();
}

}  // namespace sorvelin::ui

// The scan panel: the method, the similarity box, the EXIF tag list, the after-scan choice and
// the cache list.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cache/storage.h"
#include "engine/exif.h"
#include "ui/main_controller.h"
#include "ui/main_controller_helpers.h"

namespace sorvelin::ui {

namespace {

namespace fs = std::filesystem;

}  // namespace

using namespace controller_helpers;

// Sets up the value box for the chosen method. Method 3 edits Duration on a 0 to 60 range in steps
// of 1. Every other method edits Similarity on a 50 to 100 range in steps of 0.1. from_user is
// true only when SetMethod calls it.
void TMainController::ApplyMethod(bool from_user) {
  const int method = settings_->FindMode;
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
  // Duration is not clamped where it is read above, so a stored 90 shows here as 60.
  spin_.Value = std::clamp(spin_.Value, spin_.Min, spin_.Max);
  results_->SetDateColumnCaption(date_column_caption_);
  // For method 4, tag_index_ is pointed at the stored tag's position in the name-sorted list. If
  // the tag is not listed, the previous index stays.
  if (method == 4) {
    for (size_t i = 0; i < tag_names_.size(); ++i)
      if (tag_names_[i].Tag == settings_->EXIFTagIndex) tag_index_ = static_cast<int>(i);
  }
  // The box takes input only for methods 0, 3 and 4, and only while no scan has the controls
  // turned off.
  spin_.Enabled = controls_enabled_ && (method == 0 || method == 3 || method == 4);
  // Only a user switch to method 1 does this: an auto-check rule outside 0, 6, 7, 8 and 9 is
  // replaced by 6. Loading a project or finishing a scan leaves the rule as it is.
  if (from_user && method == 1) {
    const int rule = settings_->AutoCheckType;
    if (rule != 0 && rule != 6 && rule != 7 && rule != 8 && rule != 9) settings_->AutoCheckType = 6;
  }
}

void TMainController::SetMethod(int index) {
  if (index < 0 || index > 4) return;
  settings_->FindMode = static_cast<uint8_t>(index);
  ApplyMethod(true);
  Changed();
}

// The value is clamped to the current box range. It is stored as Similarity for methods 0 and 4,
// or as a truncated Duration for method 3 (12.7 becomes 12). For methods 1 and 2 only the box
// changes.
void TMainController::SetSimilarityValue(double value) {
  const int method = settings_->FindMode;
  value = std::clamp(value, spin_.Min, spin_.Max);
  if (method == 0 || method == 4) {
    settings_->Similarity = static_cast<float>(value);
  } else if (method == 3) {
    settings_->Duration = static_cast<int32_t>(value);
  }
  spin_.Value = value;
  Changed();
}

// index is a position in the sorted name list; what is stored in the settings is that entry's tag
// number.
void TMainController::SetTagIndex(int index) {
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

// The low bound is Similarity plus 1, truncated: 92.5 gives 93. At 99 or above the sum is not
// below 100, so the previous bound stays in force.
void TMainController::UpdateLowBound() {
  if (settings_->Similarity + 1 < 100) {
    low_bound_ = static_cast<int>(settings_->Similarity + 1);
    results_->SetSimilarityLowBound(low_bound_);
  }
}

// Only tags 0 to 71 that have a name are listed. They are sorted by name, and the stable sort
// keeps tag order for equal names. tag_index_ restarts at 0 until ApplyMethod looks up the stored
// tag again.
void TMainController::FillTagNames() {
  tag_names_.clear();
  for (int tag = 0; tag < 72; ++tag) {
    std::string name = ExifTagName(tag);
    if (!name.empty()) tag_names_.push_back({std::move(name), tag});
  }
  std::stable_sort(tag_names_.begin(), tag_names_.end(),
                   [](const TagEntry& a, const TagEntry& b) { return a.Name < b.Name; });
  tag_index_ = 0;
}

// A cache is listed only when both its .idx and its .dat exist and the file stem ends in "_" and a
// level from 0 to 3. The listed name drops those two characters, so "photos_2.idx" with
// "photos_2.dat" lists "photos", once for all its levels. An empty folder setting means the
// current directory, and a directory error ends the listing early without a message.
void TMainController::FillCacheList() {
  const std::string folder = settings_->CacheFolder;
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  std::vector<std::string> idx_files;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() == ".idx") idx_files.push_back(path.string());
  }
  std::sort(idx_files.begin(), idx_files.end());

  cache_list_ = {kNoCacheEntry, kNewCacheEntry};
  if (settings_->CacheName.empty()) cache_index_ = 0;
  for (const std::string& idx : idx_files) {
    if (!IsFile(idx.substr(0, idx.size() - 4) + ".dat")) continue;
    const std::string stem = fs::path(idx).stem().string();
    if (stem.size() < 2 || stem[stem.size() - 2] != '_') continue;
    const char level = stem.back();
    if (level < '0' || level > '3') continue;
    const std::string name = stem.substr(0, stem.size() - 2);
    if (std::find(cache_list_.begin(), cache_list_.end(), name) == cache_list_.end())
      cache_list_.push_back(name);
  }
  if (std::find(cache_list_.begin(), cache_list_.end(), kDefaultCacheName) == cache_list_.end())
    cache_list_.push_back(kDefaultCacheName);
  // A saved name that was not found falls back to the default name, which is always in the list.
  // The second search then finds its index.
  if (!settings_->CacheName.empty()) {
    const auto at = std::find(cache_list_.begin() + 2, cache_list_.end(), settings_->CacheName);
    const std::string chosen = at == cache_list_.end() ? kDefaultCacheName : *at;
    cache_index_ = static_cast<int>(std::find(cache_list_.begin() + 2, cache_list_.end(), chosen) -
                                    cache_list_.begin());
    project_->CacheName = chosen;
  }
  // The scan's file finder is also set up here, from the settings' file masks, recursing into
  // subfolders.
  std::vector<std::string> masks;
  settings_->FillFileMasks(masks);
  finder_.Recurse = true;
  finder_.SetFilters(masks);
  Changed();
}

void TMainController::SelectCache(int index) {
  if (index < 0 || index >= static_cast<int>(cache_list_.size())) return;
  cache_index_ = index;
  // Entries 0 and 1 mean no named cache, so both the project and the settings forget the name.
  if (index <= 1) {
    project_->CacheName.clear();
    settings_->CacheName.clear();
  } else {
    project_->CacheName = cache_list_[index];
    settings_->CacheName = cache_list_[index];
  }
  Changed();
}

// Only real caches (index 2 and up) can be deleted. Only the files for the current precision level
// are removed, so another level's files stay on disk, and removal errors are ignored.
void TMainController::DeleteCache() {
  if (cache_index_ < 2 || cache_index_ >= static_cast<int>(cache_list_.size())) return;
  const std::string name = cache_list_[cache_index_];
  if (!deps_.dialogs.Confirm("Do you want to delete cache " + name + "?", deps_.window)) return;
  const std::string base = CacheBaseForName(settings_->CacheFolder, name);
  std::error_code ec;
  fs::remove(CacheIndexPath(base, settings_->PrecisionLevel), ec);
  fs::remove(CacheDataPath(base, settings_->PrecisionLevel), ec);
  fs::remove(CacheFeaturesPath(base, settings_->PrecisionLevel), ec);
  cache_list_.erase(cache_list_.begin() + cache_index_);
  // If only the two fixed entries remain, the choice moves to entry 1; otherwise it moves to the
  // last listed cache.
  if (cache_list_.size() < 3) {
    cache_index_ = 1;
    project_->CacheName.clear();
  } else {
    cache_index_ = static_cast<int>(cache_list_.size()) - 1;
    project_->CacheName = cache_list_.back();
  }
  Changed();
}

// The path is trimmed; an existing folder passes, and a missing one is created. On failure the
// error code is shown in hex with its system text, for example 13 prints as "0D". An empty path,
// or a failure that left no code, is reported as ENOENT.
bool TMainController::CheckCacheFolder(const std::string& path) {
  const std::string folder = Trim(path);
  std::error_code ec;
  if (!folder.empty()) {
    if (fs::is_directory(folder, ec)) return true;
    ec.clear();
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return true;
  }
  const int code = ec ? ec.value() : ENOENT;
  char hex[16];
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

}  // namespace sorvelin::ui

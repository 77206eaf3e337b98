/*
 * Manages the list of sample images for a search. Open copies the engine's FSampleFiles that are
 * still regular files. Adding from the picker or a drop skips duplicates and unreadable files.
 * Removal and clearing change only the private list, and Close writes the files that still exist
 * back to the engine. OnSampleAdded fires after each appended sample, and buttons_enabled_ is
 * false while a batch is added.
 */
#include "ui/image_search_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/paths.h"
#include "engine/dvezere.h"

namespace sorvelin::ui {

// Bars separate pairs of caption and patterns, and semicolons separate the patterns within a pair;
// the last pair matches any file.
const char* const kSampleFilter =
    "All Supported Formats|*.jpg;*.jpeg;*.jpe;*.jif;*.jfif;*.gif;*.pcx;*.bmp;*.dib;*.rle;*.png;"
    "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.jp2;*.j2k;*.jpc;*.j2c;*.psd;*.crw;*.cr2;*.nef;*.raw;"
    "*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2;*.dng;*.erf;*.mef;*.arw;*.webp;*.heic;"
    "*.heif"
    "|Web Images|*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.webp"
    "|JPEG Images|*.jpg;*.jpeg;*.jpe;*.jif;*.jfif"
    "|GIF Images|*.gif"
    "|Portable Network Graphics|*.png"
    "|JPEG2000|*.jp2;*.j2k;*.jpc;*.j2c"
    "|TIFF Images|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"
    "|Windows Bitmap|*.bmp;*.dib;*.rle"
    "|PaintBrush|*.pcx"
    "|Camera RAW images|*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;"
    "*.sr2;*.dng;*.erf;*.mef;*.arw"
    "|Adobe Photoshop Files|*.psd"
    "|WebP Files|*.webp"
    "|HEIC Files|*.heic;*.heif"
    "|All Files (*.*)|*";

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  // Missing paths and folders give false; stat follows links.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Readable(const std::string& path) {
  // Needs both a regular file and read permission.
  return IsRegularFile(path) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

TSearchForm::TSearchForm(TDVezere& engine, IDialogs& dialogs, WindowRef owner)
    : engine_(engine), dialogs_(dialogs), owner_(owner) {}

TPreviewRequest TSearchForm::ThumbnailRequest(size_t index) const {
  TPreviewRequest request;
  // An index past the end gives a default request.
  if (index >= samples_.size()) return request;
  request.path = samples_[index];
  // A square thumbnail of kSampleThumbSize on each side, loaded quickly, turned according to
  // AdjustOrientation.
  request.width = kSampleThumbSize;
  request.height = kSampleThumbSize;
  request.quick_load = true;
  request.adjust_orientation = AdjustOrientation;
  return request;
}

void TSearchForm::Open() {
  buttons_enabled_ = false;
  samples_.clear();
  Selected.clear();
  for (const std::string& path : engine_.FSampleFiles) {
    // Open checks only that each file still exists; readability is tested for newly added files
    // alone.
    if (!IsRegularFile(path)) continue;
    samples_.push_back(path);
    if (OnSampleAdded) OnSampleAdded();
  }
  buttons_enabled_ = true;
}

void TSearchForm::AddFiles(const std::vector<std::string>& paths) {
  buttons_enabled_ = false;
  for (const std::string& path : paths) {
    // samples_ grows inside the loop, so a path given twice in one batch is added once.
    if (std::any_of(samples_.begin(), samples_.end(),
                    [&](const std::string& s) { return SamePath(s, path); }))
      continue;
    // An unreadable file would only show the unknown-format icon and fail the scan later.
    if (!Readable(path)) continue;
    samples_.push_back(path);
    if (OnSampleAdded) OnSampleAdded();
  }
  buttons_enabled_ = true;
}

void TSearchForm::AddImages() {
  std::string file_name;
  std::vector<std::string> files;
  if (!dialogs_.PromptForFile(file_name, owner_, kSampleFilter, "", "", &files)) return;
  // When the picker fills only the single name and no list, that name is the one file added.
  if (files.empty() && !file_name.empty()) files.push_back(file_name);
  AddFiles(files);
}

void TSearchForm::Drop(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths)
    if (IsRegularFile(path)) files.push_back(path);
  AddFiles(files);
}

void TSearchForm::RemoveSelected() {
  status_.clear();
  std::vector<std::string> kept;
  // Unselected samples keep their order; the selection is cleared because its indexes no longer
  // fit.
  for (size_t i = 0; i < samples_.size(); ++i)
    if (!Selected.count(i)) kept.push_back(samples_[i]);
  samples_ = std::move(kept);
  Selected.clear();
}

void TSearchForm::ClearList() {
  status_.clear();
  samples_.clear();
  Selected.clear();
}

void TSearchForm::SelectSample(size_t index) {
  // An out-of-range index leaves the status as it was.
  if (index < samples_.size()) status_ = samples_[index];
}

bool TSearchForm::StartSearch() {
  // Only checks that there is at least one sample; the caller starts the search on true.
  if (!samples_.empty()) return true;
  dialogs_.ShowError(kNoSamplesText, owner_);
  return false;
}

void TSearchForm::ShowTutorial() {
  dialogs_.OpenWebPage(WebPage::SearchTutorial);
}

void TSearchForm::Close() {
  std::vector<std::string> kept;
  // Samples deleted since they were added are left out, and the engine's list is replaced as a
  // whole.
  for (const std::string& path : samples_)
    if (IsRegularFile(path)) kept.push_back(path);
  engine_.FSampleFiles = std::move(kept);
}

}  // namespace sorvelin::ui

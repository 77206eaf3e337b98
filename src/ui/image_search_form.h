#pragma once
// "Search For Images": the sample images of a search by samples. The form takes the engine's
// sample list when the dialog opens and gives it back, without the files that went missing,
// whenever it closes; "Start Search" closes it with OK only when there is a sample to look for.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "ui/preview_panel.h"

namespace sorvelin {
class TDVezere;
}

namespace sorvelin::ui {

inline constexpr const char* kSearchHintText =
    "     Hint: Add the folders that will be searched in the folders list inside the main window";
inline constexpr const char* kNoSamplesText =
    "Please add some sample images you want to search for.";
// The strip's thumbnails: their box, and how many are kept in memory.
inline constexpr int kSampleThumbSize = 130;
inline constexpr size_t kMaxSampleThumbnails = 50;
// "All Supported Formats" first, then one entry per family, then every file.
extern const char* const kSampleFilter;

class TSearchForm {
 public:
  static constexpr const char* kCaption = "Search For Images";

  TSearchForm(TDVezere& engine, IDialogs& dialogs, WindowRef owner = nullptr);

  // The strip, in order: the samples' full paths.
  const std::vector<std::string>& Samples() const { return samples_; }
  // The selected thumbnails; the strip keeps it in step with its own selection.
  std::set<size_t> Selected;
  // The one-line status bar.
  const std::string& Status() const { return status_; }
  // The buttons take input (off while the strip is being filled or emptied).
  bool ButtonsEnabled() const { return buttons_enabled_; }

  // Thumbnails are turned upright by their orientation tag ("Automatically adjust preview images
  // orientation"); they come from the thumbnails embedded in the files where there are any.
  bool AdjustOrientation = true;
  // What the strip asks its thumbnail loader for the sample.
  TPreviewRequest ThumbnailRequest(size_t index) const;

  // Run after each added thumbnail, so that the window can show it and handle pending events.
  std::function<void()> OnSampleAdded;

  // The dialog shows: the strip gets every sample of the engine's list whose file exists.
  void Open();
  // Adds each path not in the strip yet (by the file system's rule for paths) whose file can be
  // read.
  void AddFiles(const std::vector<std::string>& paths);
  // "Add Image   ": the open dialog for images, several at once.
  void AddImages();
  // Items dropped on the strip: the existing files among them.
  void Drop(const std::vector<std::string>& paths);
  // "Remove Image" and Delete: the selected thumbnails go.
  void RemoveSelected();
  // "Clear List".
  void ClearList();
  // A thumbnail was selected: the status bar shows its path.
  void SelectSample(size_t index);
  // "Start Search": whether the dialog closes with OK; with no samples, the error.
  bool StartSearch();
  // "Usage Tutorial".
  void ShowTutorial();
  // Any close: the engine's sample list becomes the strip's existing files, in order.
  void Close();

  // The window the errors belong to (the dialog, once it shows).
  void SetOwner(WindowRef owner) { owner_ = owner; }

 private:
  TDVezere& engine_;
  IDialogs& dialogs_;
  WindowRef owner_;
  std::vector<std::string> samples_;
  std::string status_;
  bool buttons_enabled_ = true;
};

}  // namespace sorvelin::ui

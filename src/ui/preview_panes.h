#pragma once
// The "Preview" tab's two panels ("First in Group" on the left, "Selected in Group" on the
// right) over the results grid: which record each shows after a pause in the selection, their
// labels and hints, their loaders, and the "Image Information" rows of the right panel's picture.
// The widgets draw from the getters; each panel's loader tells the window when to Poll().
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/exif.h"
#include "ui/preview_panel.h"
#include "ui/simple_timer.h"

namespace sorvelin {
class TDImage;
}

namespace sorvelin::ui {

class TResultsGrid;

inline constexpr uint32_t kUpdatePreviewsMs = 150;
inline constexpr const char* kFirstInGroupCaption = "First in Group";
inline constexpr const char* kSelectedInGroupCaption = "Selected in Group";
inline constexpr const char* kPanelHint = "Click to preview";
inline constexpr const char* kSwapPanelHint =
    "Click to preview (Alt-click another image in the results to preview it here)";

// A path made to fit a label: leading folders give way to ".../" one at a time; the file name is
// never cut. fits says whether a text is narrow enough.
std::string ShortenPath(const std::string& path,
                        const std::function<bool(const std::string&)>& fits);

// The "Image Information" list's Copy: one line per row given, "name:" padded to 35 characters
// then the value, joined by CR LF.
std::string ExifCopyText(const std::vector<TExifRow>& rows);

class TPreviewPanes {
 public:
  enum Side { Left = 0, Right = 1 };

  // decoders: one per panel (none: the project's decoders).
  TPreviewPanes(TResultsGrid& grid, ITimerHost* timer_host,
                std::array<std::unique_ptr<IPreviewDecoder>, 2> decoders = {});
  ~TPreviewPanes();
  TPreviewPanes(const TPreviewPanes&) = delete;
  TPreviewPanes& operator=(const TPreviewPanes&) = delete;

  // Read when the timer fires: whether Alt is held (the panels swap roles).
  std::function<bool()> AltHeld;
  // The thumbnail strip is to show the image's group.
  std::function<void(TDImage*)> ShowGroupInStrip;
  // A panel or the information rows changed.
  std::function<void()> OnChanged;
  // From a loader's thread: the window is to call Poll(side) on its own thread.
  std::function<void(Side)> OnResultReady;

  // Every change of the grid's selected cell restarts the pause.
  void SelectionChanged() { update_timer_.Start(); }
  TSimpleTimer& UpdateTimer() { return update_timer_; }
  // The timer's handler.
  void UpdatePreviews();

  // The size each panel decodes to, and the loading options.
  void SetPanelSize(Side side, int width, int height);
  bool QuickLoad = false;
  bool AdjustOrientation = true;

  // Collects a panel's result; false when there was none to show.
  bool Poll(Side side);
  // The records are going: both panels forget theirs and empty.
  void ForgetRecords();
  // Stops both loaders (the window is closing).
  void StopLoaders();
  bool LoadersIdle() const;

  struct TPanel {
    TDImage* Tag = nullptr;
    std::string Path;  // the label's path, shortened by the widget to its width
    std::string Hint;
    bool HasPicture = false;
    imaging::Bitmap Picture;
  };
  const TPanel& Panel(Side side) const { return panels_[side]; }
  const std::vector<TExifRow>& ExifRows() const { return exif_rows_; }
  // The strip's selection fills the list too.
  void SetExifRows(std::vector<TExifRow> rows);

 private:
  void Load(Side side, TDImage* image);
  void Changed() {
    if (OnChanged) OnChanged();
  }

  TResultsGrid& grid_;
  TSimpleTimer update_timer_;
  std::array<TPanel, 2> panels_;
  std::array<int, 4> sizes_ = {0, 0, 0, 0};
  std::array<std::unique_ptr<TPreviewLoader>, 2> loaders_;
  std::vector<TExifRow> exif_rows_;
};

}  // namespace sorvelin::ui

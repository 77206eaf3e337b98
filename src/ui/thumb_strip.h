#pragma once
// The "Multi Preview" tab's thumbnail strip without a widget: the images of the selected row's
// group, their check boxes (read from and written to the records through the results grid, so
// both sides always agree), the selection, and thumbnails made on a thread of their own, asked
// for when they come into view and kept for the last kMaxThumbnails asked.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/exif.h"
#include "ui/preview_panel.h"

namespace sorvelin {
class TDImage;
class TDGroup;
}  // namespace sorvelin

namespace sorvelin::ui {

class TResultsGrid;

inline constexpr int kThumbWidth = 150;
inline constexpr int kThumbHeight = 130;
inline constexpr size_t kMaxThumbnails = 200;

class TThumbStrip {
 public:
  // decoder: none means the project's decoders.
  explicit TThumbStrip(TResultsGrid& grid, std::unique_ptr<IPreviewDecoder> decoder = nullptr);
  ~TThumbStrip();
  TThumbStrip(const TThumbStrip&) = delete;
  TThumbStrip& operator=(const TThumbStrip&) = delete;

  // Selects a grid row for the strip (the window does it without restarting the preview pause).
  std::function<void(int row)> SelectGridRow;
  // The strip's items or selection changed: redraw.
  std::function<void()> OnChanged;
  // The "Image Information" rows of the selected thumbnail.
  std::function<void(std::vector<TExifRow>)> OnExifRows;
  // A double click: the preview window opens on the record.
  std::function<void(TDImage*)> OpenPreview;
  // From the thumbnail thread: the window is to call Poll() on its own thread.
  std::function<void()> OnThumbnailReady;
  // Reads a file's "Image Information" rows (default: the EXIF reader).
  std::function<std::vector<TExifRow>(const std::string& path)> ReadExif;

  bool QuickLoad = false;
  bool AdjustOrientation = true;

  // Fills the strip with the image's group unless it already shows it, then selects the image.
  void ShowGroupInStrip(TDImage* image);
  // The records are going.
  void Clear();

  int Count() const { return static_cast<int>(items_.size()); }
  const TDGroup* Group() const { return group_; }
  TDImage* Record(int index) const { return items_[index]; }
  std::string Text(int index) const;
  bool Checked(int index) const;
  int Selected() const { return selected_; }

  // Events from the widget.
  void Select(int index);
  void SetChecked(int index, bool checked);
  // Space: the selected thumbnail's box flips.
  void ToggleSelected();
  void DoubleClick(int index);

  // The thumbnails: those in view are asked for; a thumbnail not made yet is null.
  void Want(int first, int last);
  const imaging::Bitmap* Thumbnail(int index) const;
  // Collects the thumbnails made since; true when there were any.
  bool Poll();
  bool LoaderIdle() const;

 private:
  struct Job {
    uint64_t fill;
    int index;
    TPreviewRequest request;
  };
  void Run();
  int RowOf(const TDImage* image) const;
  void Changed() {
    if (OnChanged) OnChanged();
  }

  TResultsGrid& grid_;
  TDGroup* group_ = nullptr;
  std::vector<TDImage*> items_;
  int selected_ = -1;
  // index -> thumbnail, and the order they were asked for (oldest first) for the limit.
  std::map<int, imaging::Bitmap> thumbs_;
  std::list<int> age_;
  std::vector<uint8_t> asked_;

  std::unique_ptr<IPreviewDecoder> decoder_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::pair<Job, imaging::Bitmap>> done_;
  uint64_t fill_ = 0;  // raised by every refill: older jobs and results are stale
  bool busy_ = false;
  bool terminate_ = false;
  std::thread thread_;
};

}  // namespace sorvelin::ui

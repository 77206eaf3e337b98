#pragma once
// The full preview window without a widget: the record shown and its row in the results grid,
// Previous/Next, "Mark for deletion", the view options, the zoom steps and the window's keys.
// The widget loads the picture it is told to and reports the zoom the view ends up at.
#include <array>
#include <functional>
#include <string>

#include "ui/dialogs.h"

namespace sorvelin {
class TDImage;
class TSettings;
}  // namespace sorvelin

namespace sorvelin::ui {

class TResultsGrid;

// Zoom in percent.
inline constexpr std::array<int, 8> kZoomSteps = {5, 10, 25, 33, 50, 66, 75, 100};
double ZoomIn(double zoom);
double ZoomOut(double zoom);
// "Zoom Factor: 66%".
std::string ZoomLabel(double zoom);

inline constexpr const char* kFileNotFound = "File not found!";
inline constexpr const char* kRemoveFileQuestion =
    "Do you want to remove the selected file from the list (no files will be deleted)?";
inline constexpr const char* kDeleteFileQuestion =
    "Do you want to delete the selected file from disk?";
inline constexpr const char* kMarkForDeletionCaption = "Mark for deletion";

enum class TPreviewKey {
  Other,
  Enter,
  PageDown,
  Right,
  PageUp,
  Left,
  Escape,
  Space,
  C,
  Q,
  W,
  E,
  PadPlus,
  PadMinus,
  PadDivide,
  PadMultiply,
  Delete
};

class TPreviewWindow {
 public:
  TPreviewWindow(TResultsGrid& grid, TSettings& settings, IDialogs& dialogs);

  // The widget's side.
  std::function<void(const std::string& path)> LoadPicture;  // empty path: empty the view
  std::function<void()> FitPicture;                          // keypad *: fit into the view
  std::function<void()> CloseWindow;
  std::function<void()> OnChanged;
  WindowRef Owner = nullptr;

  // Opens on a record (the preview window's current image).
  void Open(TDImage* image);
  void ShowCurrent();
  void Previous();
  void Next();
  void SetMark(bool checked);
  void SetAutoShrink(bool on);
  void SetAutoStretch(bool on);
  void SetSmoothResize(bool on);
  // Whether the key was used.
  bool Key(TPreviewKey key, bool shift, bool ctrl, bool alt);
  // The view's zoom after a fit, a resize or a mouse zoom.
  void SetZoom(double zoom);

  TDImage* Current() const { return current_; }
  int CurrentRow() const { return row_; }
  const std::string& Caption() const { return caption_; }
  bool Mark() const { return mark_; }
  bool PreviousEnabled() const { return previous_enabled_; }
  bool NextEnabled() const { return next_enabled_; }
  double Zoom() const { return zoom_; }
  std::string ZoomText() const { return ZoomLabel(zoom_); }
  bool AutoShrink() const;
  bool AutoStretch() const;
  bool SmoothResize() const;
  // Pictures are turned upright by their orientation tag ("Automatically adjust preview images
  // orientation").
  bool AdjustOrientation() const;

 private:
  void ToRow(int row);
  void RemoveShown();
  // Shift+Delete: the shown file from disk, through the grid's deleter (without one the key
  // does nothing).
  void DeleteShown();
  // Whether the grid still shows the record at the row shown.
  bool ShowsGridRow() const;
  // After a removal: the grid's current row becomes the one shown.
  void FollowGrid();
  void Changed() {
    if (OnChanged) OnChanged();
  }

  TResultsGrid& grid_;
  TSettings& settings_;
  IDialogs& dialogs_;
  TDImage* current_ = nullptr;
  int row_ = -1;
  std::string caption_ = "Preview";
  bool mark_ = false;
  bool previous_enabled_ = false;
  bool next_enabled_ = false;
  double zoom_ = 100;
};

}  // namespace sorvelin::ui

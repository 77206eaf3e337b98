/*
 * Drives the full preview from one record and the grid row it sits on, leaving drawing to the
 * widget through LoadPicture, FitPicture, CloseWindow and OnChanged. Open, ToRow and FollowGrid
 * set the record and then call ShowCurrent, which checks the file, fills the caption and mark,
 * asks for the picture and rereads the grid's current row to enable Previous and Next. The view
 * options live in the settings, and turning both auto options off puts the zoom back at 100.
 */
#include "ui/preview_window.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "config/settings.h"
#include "engine/dimage.h"
#include "ui/results_grid.h"

namespace sorvelin::ui {

namespace {
// The step's position when the zoom's integer part is one of the steps, else -1.
int StepOf(double zoom) {
  const int whole = static_cast<int>(std::trunc(zoom));
  const auto at = std::find(kZoomSteps.begin(), kZoomSteps.end(), whole);
  return at == kZoomSteps.end() ? -1 : static_cast<int>(at - kZoomSteps.begin());
}
}  // namespace

// Below 100 the zoom climbs the step table, so 33.4 and 40 both give 50; from 100 it rises by 100
// a press, 1900 giving 2000, and at 2000 or more it stays put.
double ZoomIn(double zoom) {
  if (zoom < 100) {
    const int step = StepOf(zoom);
    if (step >= 0 && step + 1 < static_cast<int>(kZoomSteps.size())) return kZoomSteps[step + 1];
    for (int s : kZoomSteps)
      if (s > zoom) return s;
    return 100;
  }
  if (zoom < 2000) return zoom + 100;
  return zoom;
}

// At or under 100 the zoom steps down the table (100 gives 75, 40 gives 33) and never goes below
// 5, as nothing in the table lies under it; above 100 it drops by 100, so 150 gives 50.
double ZoomOut(double zoom) {
  if (zoom <= 100) {
    const int step = StepOf(zoom);
    if (step > 0) return kZoomSteps[step - 1];
    double below = 5;
    for (int s : kZoomSteps)
      if (s < zoom) below = s;
    return below;
  }
  return zoom - 100;
}

std::string ZoomLabel(double zoom) {
  return "Zoom Factor: " + std::to_string(static_cast<int>(std::trunc(zoom))) + "%";
}

TPreviewWindow::TPreviewWindow(TResultsGrid& grid, TSettings& settings, IDialogs& dialogs)
    : grid_(grid), settings_(settings), dialogs_(dialogs) {}

bool TPreviewWindow::AutoShrink() const {
  return settings_.AutoShrinkLarge;
}
bool TPreviewWindow::AutoStretch() const {
  return settings_.AutoStretchLarge;
}
bool TPreviewWindow::SmoothResize() const {
  return settings_.SmoothResizeLarge;
}
bool TPreviewWindow::AdjustOrientation() const {
  return settings_.AdjustOrientation;
}

void TPreviewWindow::Open(TDImage* image) {
  current_ = image;
  ShowCurrent();
}

// A missing file shows the error and closes the window, returning before the row, zoom and buttons
// are touched; with no record the view is emptied while the caption and mark keep their last
// values.
void TPreviewWindow::ShowCurrent() {
  if (current_) {
    const std::string path = current_->FullName();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      dialogs_.ShowError(kFileNotFound, Owner);
      if (CloseWindow) CloseWindow();
      return;
    }
    caption_ = path + " - " + std::to_string(current_->FFileSize) + " bytes";
    mark_ = current_->FCheckState != 0;
    if (LoadPicture) LoadPicture(path);
  } else if (LoadPicture) {
    LoadPicture({});
  }
  // The row comes from the grid, not from the record, so the buttons follow what the grid now
  // selects; row -1 turns both off, and with 10 rows row 9 turns Next off.
  row_ = grid_.CurrentRow();
  // With an auto option on, the zoom is left for the widget to report through SetZoom after it
  // fits the picture.
  if (!AutoShrink() && !AutoStretch()) zoom_ = 100;
  previous_enabled_ = row_ > 0;
  next_enabled_ = row_ >= 0 && row_ < grid_.RowCount() - 1;
  Changed();
}

void TPreviewWindow::ToRow(int row) {
  // Both buttons go off first, so if ShowCurrent stops at a missing file they stay off.
  previous_enabled_ = next_enabled_ = false;
  row_ = row;
  grid_.SelectRow(row);
  current_ = grid_.Image(row);
  ShowCurrent();
}

void TPreviewWindow::Previous() {
  if (previous_enabled_ && row_ > 0) ToRow(row_ - 1);
}

void TPreviewWindow::Next() {
  if (next_enabled_ && row_ + 1 < grid_.RowCount()) ToRow(row_ + 1);
}

void TPreviewWindow::SetMark(bool checked) {
  mark_ = checked;
  // Without a record only the box changes, and no change is reported.
  if (!current_) return;
  // Through the grid's row when it still shows the record, so that its mark and the status follow.
  if (row_ >= 0 && row_ < grid_.RowCount() && grid_.Image(row_) == current_)
    grid_.SetRowChecked(row_, checked);
  else
    current_->FCheckState = checked ? 2 : 0;
  Changed();
}

void TPreviewWindow::SetAutoShrink(bool on) {
  settings_.AutoShrinkLarge = on;
  if (!AutoShrink() && !AutoStretch()) zoom_ = 100;
  Changed();
}

void TPreviewWindow::SetAutoStretch(bool on) {
  settings_.AutoStretchLarge = on;
  if (!AutoShrink() && !AutoStretch()) zoom_ = 100;
  Changed();
}

void TPreviewWindow::SetSmoothResize(bool on) {
  settings_.SmoothResizeLarge = on;
  Changed();
}

void TPreviewWindow::SetZoom(double zoom) {
  zoom_ = zoom;
  Changed();
}

bool TPreviewWindow::ShowsGridRow() const {
  return current_ && row_ >= 0 && row_ < grid_.RowCount() && grid_.Image(row_) == current_;
}

void TPreviewWindow::FollowGrid() {
  row_ = grid_.CurrentRow();
  current_ = row_ >= 0 && row_ < grid_.RowCount() ? grid_.Image(row_) : nullptr;
  ShowCurrent();
}

void TPreviewWindow::RemoveShown() {
  if (!ShowsGridRow()) return;
  // The question names the file, and only the record shown leaves the list, whatever else is
  // selected in the grid.
  if (!dialogs_.Confirm(std::string(kRemoveFileQuestion) + "\r\n\r\n" + current_->FullName(),
                        Owner))
    return;
  // The shown row becomes the grid's selection before the removal; 0 asks for removal from the
  // list, where DeleteShown passes 1 after its disk question.
  grid_.SelectRow(row_);
  grid_.RemoveSelectedFromList(0);
  // The window takes up whatever row the grid is on afterwards, and empties when there is none.
  FollowGrid();
}

void TPreviewWindow::DeleteShown() {
  if (!grid_.DeleteFiles || !ShowsGridRow()) return;
  // As with the list removal: the file shown, named in the question, and nothing else selected.
  if (!dialogs_.Confirm(std::string(kDeleteFileQuestion) + "\r\n\r\n" + current_->FullName(),
                        Owner))
    return;
  grid_.SelectRow(row_);
  grid_.RemoveSelectedFromList(1);
  FollowGrid();
}

// Returns false only for Other and for Q, W or E with a modifier held; any other key, even Delete
// with Ctrl or Alt, which does nothing, counts as used and reports a change, except Escape, which
// returns before the report.
bool TPreviewWindow::Key(TPreviewKey key, bool shift, bool ctrl, bool alt) {
  const bool plain = !shift && !ctrl && !alt;
  switch (key) {
    case TPreviewKey::Enter:
    case TPreviewKey::PageDown:
    case TPreviewKey::Right:
      Next();
      break;
    case TPreviewKey::PageUp:
    case TPreviewKey::Left:
      Previous();
      break;
    case TPreviewKey::Escape:
      if (CloseWindow) CloseWindow();
      return true;
    case TPreviewKey::Space:
    case TPreviewKey::C:
      SetMark(!mark_);
      break;
    case TPreviewKey::Q:
    case TPreviewKey::W:
    case TPreviewKey::E:
      if (!plain) return false;
      if (key == TPreviewKey::Q) SetAutoShrink(!AutoShrink());
      if (key == TPreviewKey::W) SetAutoStretch(!AutoStretch());
      if (key == TPreviewKey::E) SetSmoothResize(!SmoothResize());
      break;
    case TPreviewKey::PadPlus:
      zoom_ = ZoomIn(zoom_);
      break;
    case TPreviewKey::PadMinus:
      zoom_ = ZoomOut(zoom_);
      break;
    case TPreviewKey::PadDivide:
      zoom_ = 100;
      break;
    case TPreviewKey::PadMultiply:
      if (FitPicture) FitPicture();
      break;
    case TPreviewKey::Delete:
      if (plain)
        RemoveShown();
      else if (shift && !ctrl && !alt)
        DeleteShown();
      break;
    case TPreviewKey::Other:
      return false;
  }
  Changed();
  return true;
}

}  // namespace sorvelin::ui

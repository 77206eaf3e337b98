/*
 * Tracks a press on the preview picture and tells a drag, which scrolls the view by each move,
 * from a click, which zooms; a one-shot timer started by Shown switches dragging on.
 */
#include "ui/picture_drag.h"

#include <cstdlib>

namespace sorvelin::ui {

TPictureDrag::TPictureDrag(ITimerHost* host)
    : timer_(
          kEnableDelayMs, [this](TSimpleTimer&) { enabled_ = true; }, host) {
  timer_.OneShot = true;
}

void TPictureDrag::Shown() {
  enabled_ = false;
  timer_.Start();
}

void TPictureDrag::Closed() {
  timer_.Stop();
  enabled_ = false;
  pressed_ = dragging_ = false;
}

void TPictureDrag::Press(Button button, int x, int y) {
  pressed_ = true;
  dragging_ = false;
  button_ = button;
  start_x_ = last_x_ = x;
  start_y_ = last_y_ = y;
}

bool TPictureDrag::Move(int x, int y, int& scroll_dx, int& scroll_dy) {
  if (!pressed_ || !enabled_) return false;
  // With kThreshold 4, a press at (100,100) moved to (104,103) stays a click; at (105,100) it
  // becomes a drag and scroll_dx is 100 - 105 = -5.
  if (!dragging_ && std::abs(x - start_x_) <= kThreshold && std::abs(y - start_y_) <= kThreshold)
    return false;
  dragging_ = true;
  // The picture follows the mouse: the view scrolls the other way.
  scroll_dx = last_x_ - x;
  scroll_dy = last_y_ - y;
  last_x_ = x;
  last_y_ = y;
  return true;
}

TPictureDrag::Click TPictureDrag::Release(Button button) {
  // Releasing the other button does not end the press.
  if (!pressed_ || button != button_) return Click::None;
  const bool was_drag = dragging_;
  pressed_ = dragging_ = false;
  if (was_drag) return Click::None;
  return button == Button::Left ? Click::ZoomIn : Click::ZoomOut;
}

}  // namespace sorvelin::ui

#pragma once
// Dragging the picture of the preview window, and telling a drag from a zoom click. Dragging is
// switched on a moment after the window shows, so the click that opened the window does not start
// a drag, and off again when it closes. A press that moves less than a few pixels before it is
// released is a click: the left button zooms in, the right one zooms out.
#include "ui/simple_timer.h"

namespace sorvelin::ui {

class TPictureDrag {
 public:
  enum class Button { Left, Right };
  enum class Click { None, ZoomIn, ZoomOut };

  static constexpr uint32_t kEnableDelayMs = 200;
  // How far a press may move and still count as a click.
  static constexpr int kThreshold = 4;

  explicit TPictureDrag(ITimerHost* host = nullptr);

  void Shown();
  void Closed();
  bool Enabled() const { return enabled_; }
  TSimpleTimer& EnableTimer() { return timer_; }

  void Press(Button button, int x, int y);
  // While a button is held: true with the amount to scroll the view by, once the press has become
  // a drag (never before dragging is enabled).
  bool Move(int x, int y, int& scroll_dx, int& scroll_dy);
  Click Release(Button button);
  bool Dragging() const { return dragging_; }

 private:
  TSimpleTimer timer_;
  bool enabled_ = false;
  bool pressed_ = false;
  bool dragging_ = false;
  Button button_ = Button::Left;
  int start_x_ = 0, start_y_ = 0, last_x_ = 0, last_y_ = 0;
};

}  // namespace sorvelin::ui

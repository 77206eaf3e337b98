#pragma once
// The progress shown on the program's taskbar or dock button: the launcher-entry signal that
// docks and Plasma read. Elsewhere nothing listens and nothing is shown.
#include <QString>

namespace sorvelin::gui {

class TaskbarProgress {
 public:
  // desktop_id: the program's desktop entry ("pictwin.desktop").
  explicit TaskbarProgress(QString desktop_id);
  // fraction 0..1; marquee: busy without a known share (shown as no progress).
  void Show(double fraction, bool marquee);
  void Hide();

 private:
  void Send(double fraction, bool visible);
  QString app_uri_;
  bool visible_ = false;
  double last_ = -1;
};

}  // namespace sorvelin::gui

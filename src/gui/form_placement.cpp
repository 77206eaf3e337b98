/*
 * Connects QWidget windows to the plain placement logic. Geometry is converted to ui::Rect and
 * stored or loaded under the widget's objectName, and ui::DecideRestoredPlacement makes the
 * restore decision. Restore then checks the result against every screen and falls back to centring
 * on the primary one.
 */
#include "gui/form_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <vector>

namespace sorvelin::gui {

// Bounds are the client geometry on both sides: before a window is first shown its frame is not
// known yet, so frame bounds would make the window grow by its frame at every start.

void SaveWindowPlacement(QWidget* form, const std::string& section) {
  const std::string name = form->objectName().toStdString();
  // Without an objectName there is no key to store the record under.
  if (name.empty()) return;
  ui::StorePlacementRecord(section, name,
                           ui::MakePlacementRecord(ToRect(form->geometry()), form->isMaximized()));
}

void RestoreWindowPlacement(QWidget* form, const std::string& section) {
  const std::string name = form->objectName().toStdString();
  if (name.empty()) return;
  QScreen* primary = QGuiApplication::primaryScreen();
  // With no primary screen there is no virtual desktop to check against, so the form keeps its
  // geometry.
  if (!primary) return;
  const ui::RestoredPlacement placement =
      ui::DecideRestoredPlacement(ui::LoadPlacementRecord(section, name), name,
                                  ToRect(primary->virtualGeometry()), ToRect(form->geometry()));
  if (placement.maximised) {
    form->setWindowState(form->windowState() | Qt::WindowMaximized);
    // A maximised form leaves its normal geometry untouched and skips the monitor check.
    return;
  }
  // Geometry is set only when it differs, which avoids a needless move and resize.
  if (placement.bounds != ToRect(form->geometry())) form->setGeometry(ToQRect(placement.bounds));

  std::vector<ui::Rect> monitors;
  for (const QScreen* screen : QGuiApplication::screens())
    monitors.push_back(ToRect(screen->geometry()));
  if (!ui::LiesOnAnyMonitor(placement.bounds, monitors)) CenterOnPrimaryMonitor(form);
}

void CenterOnPrimaryMonitor(QWidget* form) {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  const QRect frame = form->frameGeometry();
  // The frame's extra size is taken off again because resize sets the client size; for example, a
  // 1000x700 frame around a 980x670 client gives 20 and 30.
  const int frame_width = frame.width() - form->width();
  const int frame_height = frame.height() - form->height();
  const ui::Rect placed = ui::CenterInWorkArea(ToRect(frame), ToRect(primary->availableGeometry()));
  form->resize(placed.width() - frame_width, placed.height() - frame_height);
  form->move(placed.left, placed.top);
}

}  // namespace sorvelin::gui

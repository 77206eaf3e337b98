#include "gui/main_form.h"

#include <QCloseEvent>
#include <QShowEvent>

#include "app/app_info.h"
#include "gui/form_placement.h"

namespace sorvelin::gui {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle(QString::fromStdString(AppTitle + " - [untitled.kvelt] *"));
  resize(1024, 700);
}

void TMainForm::showEvent(QShowEvent* event) {
  // Restored while the window is being shown but before it reaches the screen, so it never
  // appears at its default place first. Later shows (from the tray, after minimising) keep
  // wherever the user left it.
  if (!placement_restored_ && !event->spontaneous()) {
    placement_restored_ = true;
    RestoreWindowPlacement(this, kPlacementSection);
  }
  QMainWindow::showEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) SaveWindowPlacement(this, kPlacementSection);
}

}  // namespace sorvelin::gui

#include "gui/main_form.h"

#include "app/app_info.h"

namespace sorvelin::gui {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle(QString::fromStdString(AppTitle + " - [untitled.kvelt] *"));
  resize(1024, 700);
}

}  // namespace sorvelin::gui

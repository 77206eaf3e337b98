#pragma once
#include <QMainWindow>

namespace sorvelin::gui {

// The main window. A plain frame for now: it carries the program title and the project's name.
class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
};

}  // namespace sorvelin::gui

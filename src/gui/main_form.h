#pragma once
#include <QMainWindow>

namespace sorvelin::gui {

// The main window. A plain frame for now: it carries the program title and the project's name,
// and keeps its placement in the settings store between runs.
class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);

  // The store section of the window's placement.
  static constexpr const char* kPlacementSection = "MainForm";

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool placement_restored_ = false;
};

}  // namespace sorvelin::gui

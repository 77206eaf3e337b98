#pragma once
// "Search For Images" over its controller: the strip shows one thumbnail per sample and takes
// dropped files, the buttons run the form's commands, "Start Search" closes with OK when the form
// lets it.
#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace sorvelin::ui {
class TSearchForm;
}

namespace sorvelin::gui {

class TSearchDialog : public QDialog {
  Q_OBJECT
 public:
  TSearchDialog(ui::TSearchForm& form, QWidget* parent);
  QListWidget* Strip() const { return strip_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowSamples();
  void SetButtonsEnabled(bool enabled);
  void TakeSelection();

  ui::TSearchForm& form_;
  QListWidget* strip_;
  QLabel* status_;
  std::vector<QPushButton*> buttons_;
  bool opened_ = false;
};

}  // namespace sorvelin::gui

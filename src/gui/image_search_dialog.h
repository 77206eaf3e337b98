#pragma once
// "Search For Images" over its controller: the strip shows one thumbnail per sample and takes
// dropped files, the buttons run the form's commands, "Start Search" closes with OK when the form
// lets it.
#include <QDialog>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace sorvelin::ui {
class TSearchForm;
class TThumbnailLoader;
}  // namespace sorvelin::ui

namespace sorvelin::gui {

class TSearchDialog : public QDialog {
  Q_OBJECT
 public:
  TSearchDialog(ui::TSearchForm& form, QWidget* parent);
  ~TSearchDialog() override;
  QListWidget* Strip() const { return strip_; }
  // The thumbnails are made off the window's thread, for the samples in view.
  ui::TThumbnailLoader& Thumbnails() { return *thumbs_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowSamples();
  void SetButtonsEnabled(bool enabled);
  void TakeSelection();
  // Asks for the thumbnails of the samples in view.
  void WantVisible();
  // Collects the thumbnails made and shows each item's: its picture when kept, else the icon
  // for loading (or for an unknown format).
  void PollThumbnails();
  void ShowIcons();

  ui::TSearchForm& form_;
  QListWidget* strip_ = nullptr;
  QLabel* status_;
  std::vector<QPushButton*> buttons_;
  bool opened_ = false;
  std::unique_ptr<ui::TThumbnailLoader> thumbs_;
};

}  // namespace sorvelin::gui

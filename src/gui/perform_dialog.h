#pragma once
// The dialogs of "Perform": the "Confirm" dialog with its scrollable text, and the "Deleting..."
// progress dialog, whose timer takes in the run's progress and closes it once the run allows.
#include <QDialog>
#include <string>

#include "ui/perform_form.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace sorvelin::gui {

// "Confirm": a read-only text that scrolls, then "Yes" and "No" (Esc and the close button answer
// No).
class TConfirmTextDialog : public QDialog {
  Q_OBJECT
 public:
  TConfirmTextDialog(const std::string& text, QWidget* parent);
  QPlainTextEdit* Text() const { return text_; }

 private:
  QPlainTextEdit* text_ = nullptr;
};

class TPerformDialog : public QDialog {
  Q_OBJECT
 public:
  TPerformDialog(ui::TPerformForm& form, QWidget* parent);

  QLabel* Status() const { return status_; }
  QListWidget* Messages() const { return messages_; }
  QPushButton* SaveLogButton() const { return save_log_; }
  QPushButton* StopButton() const { return stop_; }
  // Takes in the run's progress and shows it; closes the dialog when the run allows.
  void Refresh();
  // Esc and the close button do what "Stop" / "Close" does.
  void reject() override;

 private:
  ui::TPerformForm& form_;
  QLabel* status_ = nullptr;
  QListWidget* messages_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* save_log_ = nullptr;
  QPushButton* stop_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace sorvelin::gui

#pragma once
// "Options" over its controller: every control writes its field of the form as it changes; "OK"
// closes the dialog only when the form accepts, and otherwise shows the tab and the field the
// refusal names. Cancel and Esc close it without touching the settings.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QTabWidget;

namespace sorvelin::ui {
class TOptionsForm;
}

namespace sorvelin::gui {

class TOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  TOptionsDialog(ui::TOptionsForm& form, QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildGeneral();
  QWidget* BuildFileTypes();
  QWidget* BuildColumns();
  void ShowFileTypes();
  void ItemChanged(QListWidgetItem* item);
  void Ok();

  ui::TOptionsForm& form_;
  QTabWidget* tabs_ = nullptr;
  QLineEdit* cache_edit_ = nullptr;
  QComboBox* precision_ = nullptr;
  QListWidget* types_ = nullptr;
  QPlainTextEdit* extensions_ = nullptr;
  bool filling_ = false;
};

}  // namespace sorvelin::gui

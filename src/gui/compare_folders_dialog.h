#pragma once
// "Compare Folders" over its controller: the source edit and the target list follow the form,
// the buttons run its commands, and "OK" closes only once the form has accepted.
#include <QDialog>

class QLineEdit;
class QListWidget;

namespace sorvelin::ui {
class TCompareFoldersForm;
}

namespace sorvelin::gui {

class TCompareFoldersDialog : public QDialog {
  Q_OBJECT
 public:
  TCompareFoldersDialog(ui::TCompareFoldersForm& form, QWidget* parent);

 private:
  void ShowTargets();
  void TakeSelection();

  ui::TCompareFoldersForm& form_;
  QLineEdit* source_;
  QListWidget* targets_;
};

}  // namespace sorvelin::gui

#pragma once
// "Quick Check/Uncheck" over its controller: the lists and the words follow the widgets, every
// change of a box, number, unit or date reaches the controller at once, and the buttons run its
// commands. "Close" and Esc close it; the caller commits.
#include <QDialog>

#include "gui/rule_fields.h"

namespace sorvelin::ui {
class TQuickCheckForm;
}

namespace sorvelin::gui {

class TQuickCheckDialog : public QDialog {
  Q_OBJECT
 public:
  TQuickCheckDialog(ui::TQuickCheckForm& form, QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowFolders();
  void TakeFolderSelection();
  void AddExtension();

  ui::TQuickCheckForm& form_;
  QListWidget* folders_;
  QListWidget* exts_;
  QLineEdit* ext_edit_;
  TRuleRows rows_;
};

}  // namespace sorvelin::gui

#pragma once
// "Exclude Files From Auto Check" over its controller: every change of a box, number, unit or
// date goes to the controller at once; OK accepts, Cancel and Esc reject (the caller decides what
// each means).
#include <QDialog>

#include "gui/rule_fields.h"

namespace sorvelin::ui {
class TExcludeForm;
}

namespace sorvelin::gui {

class TExcludeDialog : public QDialog {
  Q_OBJECT
 public:
  TExcludeDialog(ui::TExcludeForm& form, QWidget* parent);

 private:
  void AddExtension();
  void UpdateEnabled();

  ui::TExcludeForm& form_;
  QListWidget* exts_;
  QLineEdit* ext_edit_;
  TRuleRows rows_;
  QCheckBox* full_path_;
};

}  // namespace sorvelin::gui

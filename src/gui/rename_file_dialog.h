#pragma once
// The "Rename File" dialog over its controller: OK renames the file and closes only when that
// worked; otherwise the reason shows under the fields and the dialog stays open.
#include <QDialog>

#include "ui/rename_form.h"

class QLabel;
class QLineEdit;

namespace sorvelin::gui {

class TRenameFileDialog : public QDialog {
  Q_OBJECT
 public:
  TRenameFileDialog(ui::TRenameForm& form, QWidget* parent = nullptr);

  QLineEdit* NewName() const { return new_name_; }
  QLineEdit* NewExtension() const { return new_ext_; }
  QLabel* ErrorLabel() const { return error_; }

 private:
  void Ok();

  ui::TRenameForm& form_;
  QLineEdit* new_name_ = nullptr;
  QLineEdit* new_ext_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace sorvelin::gui

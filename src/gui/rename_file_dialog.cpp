/*
 * Builds the rename dialog from the form's old and new names and extensions, with the old values
 * in read-only fields beside the editable ones. On OK it writes both edited values back into the
 * form and then asks the form to accept. A successful Accept closes the dialog; otherwise the
 * form's error text appears in red under the fields.
 */
#include "gui/rename_file_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvelin::gui {

namespace {

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

// Turns "\r\n" pairs into single newlines, so a controller message "a\r\nb" reaches the
// word-wrapped label as "a\nb".
QString ToDisplayText(const std::string& text) {
  return ToQ(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

TRenameFileDialog::TRenameFileDialog(ui::TRenameForm& form, QWidget* parent)
    : QDialog(parent), form_(form) {
  setObjectName("RenameFileForm");
  setWindowTitle("Rename File");
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  auto* old_name = new QLineEdit(ToQ(form.OldName()), this);
  old_name->setReadOnly(true);
  new_name_ = new QLineEdit(ToQ(form.NewName), this);
  new_name_->setObjectName("NewFileName");
  auto* old_ext = new QLineEdit(ToQ(form.OldExtension()), this);
  old_ext->setReadOnly(true);
  new_ext_ = new QLineEdit(ToQ(form.NewExtension), this);
  new_ext_->setObjectName("NewExtension");
  fields->addRow("Old File Name:", old_name);
  fields->addRow("New File Name:", new_name_);
  fields->addRow("Old Extension:", old_ext);
  fields->addRow("New Extension:", new_ext_);
  layout->addLayout(fields);
  error_ = new QLabel(this);
  error_->setObjectName("RenameError");
  error_->setWordWrap(true);
  error_->setStyleSheet("QLabel { color: #b00000; }");
  error_->hide();
  layout->addWidget(error_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &TRenameFileDialog::Ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(420);
  // Focus goes to the new name with all its text selected, so typing replaces it whole.
  new_name_->setFocus();
  new_name_->selectAll();
}

void TRenameFileDialog::Ok() {
  // Both fields are written into the form before Accept runs, because Accept reads the form's
  // NewName and NewExtension.
  form_.NewName = new_name_->text().toStdString();
  form_.NewExtension = new_ext_->text().toStdString();
  if (form_.Accept()) {
    accept();
    return;
  }
  // Each failed attempt replaces the label's text and shows it; nothing here hides it again.
  error_->setText(ToDisplayText(form_.Error()));
  error_->show();
}

}  // namespace sorvelin::gui

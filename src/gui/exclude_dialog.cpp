/*
 * Builds the exclusion dialog, with an extension list, an edit and an Add button on the left and
 * the rule rows on the right, all bound to a TExcludeForm. Every change is pushed to the form as
 * it happens, so OK and Cancel only end the dialog through accept or reject. After a rule edit,
 * UpdateEnabled recomputes which rule controls and whether the full-path box may be used.
 */
#include "gui/exclude_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "ui/exclude_form.h"

namespace sorvelin::gui {

TExcludeDialog::TExcludeDialog(ui::TExcludeForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), form_(form) {
  setObjectName("ExcludeForm");
  setWindowTitle(ui::TExcludeForm::kCaption);
  auto* layout = new QGridLayout(this);
  // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* ext_box = new QGroupBox(" Do not auto mark file extensions ", this);
  auto* el = new QGridLayout(ext_box);
  exts_ = new QListWidget(ext_box);
  exts_->setObjectName("ExtCheckListBox");
  exts_->setMinimumSize(180, 200);
  el->addWidget(exts_, 0, 0, 1, 2);
  el->addWidget(new QLabel("Extension (in format *.ext): ", ext_box), 1, 0, 1, 2);
  ext_edit_ = new QLineEdit(ext_box);
  ext_edit_->setObjectName("ExtEdit");
  el->addWidget(ext_edit_, 2, 0);
  auto* add = new QPushButton("Add", ext_box);
  add->setAutoDefault(false);
  el->addWidget(add, 2, 1);
  layout->addWidget(ext_box, 0, 0);

  auto* rules = new QGroupBox(" Do not auto mark files with: ", this);
  auto* rl = new QGridLayout(rules);
  // The returned rows are kept so that UpdateEnabled can enable or disable them later.
  rows_ = AddRuleRows(rl, rules,
                      "File size smaller than:", "File size bigger than:", "Files older than:",
                      "Files newer than:", "File names containing (separate the words with | )");
  full_path_ = new QCheckBox("Match full path", rules);
  rl->addWidget(full_path_, 6, 0, 1, 3);
  rl->addWidget(new QLabel("Note: File names support wildcards, e.g. DSC???? or DSC*", rules), 7, 0,
                1, 3);
  rl->setRowStretch(8, 1);
  layout->addWidget(rules, 0, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  // Enter in the extension field adds the mask rather than closing the dialog.
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 1, 0, 1, 2);

  // Every control shows its setting; each change reaches the settings at once.
  ShowMasks(exts_, form_.Extensions);
  // UpdateEnabled is passed as the callback, so rule edits can change which controls are
  // available.
  BindRules(this, rows_, form_.Rules, form_.Words, [this] { UpdateEnabled(); });
  // The box is set before its toggled signal is connected, so the initial value is not written
  // back to the form.
  full_path_->setChecked(form_.MatchFullPath());
  connect(full_path_, &QCheckBox::toggled, this, [this](bool on) { form_.SetMatchFullPath(on); });
  // Called once here so the controls start in the state the loaded settings call for.
  UpdateEnabled();
  // Any item change, such as a tick, copies the list back into form_.Extensions.
  connect(exts_, &QListWidget::itemChanged, this, [this] { TakeTicks(exts_, form_.Extensions); });
  connect(add, &QPushButton::clicked, this, &TExcludeDialog::AddExtension);
  // Add and Enter in the edit both reach AddExtension; because no button is auto-default, Enter
  // does not also close the dialog.
  connect(ext_edit_, &QLineEdit::returnPressed, this, &TExcludeDialog::AddExtension);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The edit text goes into the form first; the list is redrawn only when form_.AddExtension returns
// true, and otherwise it is left as it is.
void TExcludeDialog::AddExtension() {
  form_.ExtEdit = ext_edit_->text().toStdString();
  if (form_.AddExtension()) ShowMasks(exts_, form_.Extensions);
}

// Keeps the rule rows and the full-path box in step with the form's current rules.
void TExcludeDialog::UpdateEnabled() {
  EnableRules(rows_, form_.Rules);
  full_path_->setEnabled(form_.MatchFullPathEnabled());
}

}  // namespace sorvelin::gui

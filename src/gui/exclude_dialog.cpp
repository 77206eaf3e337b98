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

#include "config/settings.h"
#include "ui/exclude_form.h"

namespace sorvelin::gui {

TExcludeDialog::TExcludeDialog(ui::TExcludeForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), form_(form) {
  setObjectName("ExcludeForm");
  setWindowTitle(ui::TExcludeForm::kCaption);
  auto* layout = new QGridLayout(this);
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
  const ui::TExcludeForm& f = form_;
  const TSettings& s = f.Settings();
  smaller_ = AddSizeRow(rl, 0, "File size smaller than:", rules);
  bigger_ = AddSizeRow(rl, 1, "File size bigger than:", rules);
  older_ = AddDateRow(rl, 2, "Files older than:", rules);
  newer_ = AddDateRow(rl, 3, "Files newer than:", rules);
  file_names_ = new QCheckBox("File names containing (separate the words with | )", rules);
  rl->addWidget(file_names_, 4, 0, 1, 3);
  words_ = new QLineEdit(rules);
  words_->setObjectName("FileNameWords");
  rl->addWidget(words_, 5, 0, 1, 3);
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

  // Every control shows its setting.
  ShowMasks(exts_, form_.Extensions);
  smaller_.box->setChecked(s.DoNotMarkSmallerFileSize);
  smaller_.size->setValue(static_cast<int>(s.SmallerFileSize));
  smaller_.unit->setCurrentIndex(s.SmallerFileSizeType);
  bigger_.box->setChecked(s.DoNotMarkBiggerFileSize);
  bigger_.size->setValue(static_cast<int>(s.BiggerFileSize));
  bigger_.unit->setCurrentIndex(s.BiggerFileSizeType);
  older_.box->setChecked(s.DoNotMarkOlderFiles);
  older_.date->setDate(DayToQDate(s.OlderFilesDate64));
  newer_.box->setChecked(s.DoNotMarkNewerFiles);
  newer_.date->setDate(DayToQDate(s.NewerFilesDate64));
  file_names_->setChecked(s.DoNotMarkFileNames);
  words_->setText(QString::fromStdString(form_.Words));
  full_path_->setChecked(s.DoNotMarkFolders);
  UpdateEnabled();

  // Each change reaches the settings at once.
  auto on_box = [this](QCheckBox* box, void (ui::TExcludeForm::*set)(bool)) {
    connect(box, &QCheckBox::toggled, this, [this, set](bool on) {
      (form_.*set)(on);
      UpdateEnabled();
    });
  };
  on_box(smaller_.box, &ui::TExcludeForm::SetSmaller);
  on_box(bigger_.box, &ui::TExcludeForm::SetBigger);
  on_box(older_.box, &ui::TExcludeForm::SetOlder);
  on_box(newer_.box, &ui::TExcludeForm::SetNewer);
  on_box(file_names_, &ui::TExcludeForm::SetFileNames);
  on_box(full_path_, &ui::TExcludeForm::SetMatchFullPath);
  connect(smaller_.size, &QSpinBox::valueChanged, this, [this](int v) { form_.SetSmallerSize(v); });
  connect(bigger_.size, &QSpinBox::valueChanged, this, [this](int v) { form_.SetBiggerSize(v); });
  connect(smaller_.unit, &QComboBox::currentIndexChanged, this,
          [this](int i) { form_.SetSmallerUnit(i); });
  connect(bigger_.unit, &QComboBox::currentIndexChanged, this,
          [this](int i) { form_.SetBiggerUnit(i); });
  connect(older_.date, &QDateEdit::dateChanged, this,
          [this](const QDate& d) { form_.SetOlderDate(QDateToDay(d)); });
  connect(newer_.date, &QDateEdit::dateChanged, this,
          [this](const QDate& d) { form_.SetNewerDate(QDateToDay(d)); });
  connect(words_, &QLineEdit::textChanged, this,
          [this](const QString& text) { form_.Words = text.toStdString(); });
  connect(exts_, &QListWidget::itemChanged, this, [this] { TakeTicks(exts_, form_.Extensions); });
  connect(add, &QPushButton::clicked, this, &TExcludeDialog::AddExtension);
  connect(ext_edit_, &QLineEdit::returnPressed, this, &TExcludeDialog::AddExtension);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TExcludeDialog::AddExtension() {
  form_.ExtEdit = ext_edit_->text().toStdString();
  if (form_.AddExtension()) ShowMasks(exts_, form_.Extensions);
}

void TExcludeDialog::UpdateEnabled() {
  smaller_.size->setEnabled(form_.SmallerFieldsEnabled());
  smaller_.unit->setEnabled(form_.SmallerFieldsEnabled());
  bigger_.size->setEnabled(form_.BiggerFieldsEnabled());
  bigger_.unit->setEnabled(form_.BiggerFieldsEnabled());
  older_.date->setEnabled(form_.OlderFieldEnabled());
  newer_.date->setEnabled(form_.NewerFieldEnabled());
  words_->setEnabled(form_.WordsEnabled());
  full_path_->setEnabled(form_.MatchFullPathEnabled());
}

}  // namespace sorvelin::gui

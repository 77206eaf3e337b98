#include "gui/quick_check_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "config/settings.h"
#include "ui/quick_check_form.h"

namespace sorvelin::gui {

namespace {

QPushButton* Button(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  // Enter in the extension field adds the mask rather than pressing a button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TQuickCheckDialog::TQuickCheckDialog(ui::TQuickCheckForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), form_(form) {
  setObjectName("QuickCheckForm");
  setWindowTitle(ui::TQuickCheckForm::kCaption);
  auto* layout = new QGridLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* folder_box = new QGroupBox(" Files in the following folders ", this);
  auto* fl = new QGridLayout(folder_box);
  folders_ = new QListWidget(folder_box);
  folders_->setObjectName("FoldersListBox");
  folders_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  folders_->setMinimumSize(300, 150);
  folders_->installEventFilter(this);
  fl->addWidget(folders_, 0, 0, 1, 3);
  auto* add_folder = Button("Add", folder_box);
  auto* remove_folder = Button("Remove", folder_box);
  fl->addWidget(add_folder, 1, 0);
  fl->addWidget(remove_folder, 1, 1);
  fl->setColumnStretch(2, 1);
  layout->addWidget(folder_box, 0, 0);

  auto* ext_box = new QGroupBox(" Files with extensions ", this);
  auto* el = new QGridLayout(ext_box);
  exts_ = new QListWidget(ext_box);
  exts_->setObjectName("ExtCheckListBox");
  exts_->setMinimumSize(180, 150);
  exts_->installEventFilter(this);
  el->addWidget(exts_, 0, 0, 1, 2);
  el->addWidget(new QLabel("Extension (in format *.ext): ", ext_box), 1, 0, 1, 2);
  ext_edit_ = new QLineEdit(ext_box);
  ext_edit_->setObjectName("ExtEdit");
  el->addWidget(ext_edit_, 2, 0);
  auto* add_ext = Button("Add", ext_box);
  el->addWidget(add_ext, 2, 1);
  layout->addWidget(ext_box, 0, 1);

  auto* files_box = new QGroupBox(" Files ", this);
  auto* rl = new QGridLayout(files_box);
  smaller_ = AddSizeRow(rl, 0, "Size smaller than:", files_box);
  bigger_ = AddSizeRow(rl, 1, "Size bigger than:", files_box);
  older_ = AddDateRow(rl, 2, "Created before:", files_box);
  newer_ = AddDateRow(rl, 3, "Created after:", files_box);
  file_names_ = new QCheckBox("File names containing (separate with | )", files_box);
  rl->addWidget(file_names_, 4, 0, 1, 3);
  words_ = new QLineEdit(files_box);
  words_->setObjectName("FileNameWords");
  rl->addWidget(words_, 5, 0, 1, 3);
  rl->addWidget(
      new QLabel("Supports wildcards, e.g. DSC???? or DSC*\nUse | as file names separator",
                 files_box),
      6, 0, 1, 3);
  layout->addWidget(files_box, 1, 0);

  auto* commands = new QWidget(this);
  auto* cl = new QVBoxLayout(commands);
  cl->setContentsMargins(0, 0, 0, 0);
  auto* regardless = new QGroupBox(" Regardless of the above options ", commands);
  auto* gl = new QVBoxLayout(regardless);
  auto* check_all = Button("Check All", regardless);
  auto* except_first = Button("Check All Except First in Group", regardless);
  auto* uncheck_all = Button("Uncheck All", regardless);
  gl->addWidget(check_all);
  gl->addWidget(except_first);
  gl->addWidget(uncheck_all);
  cl->addWidget(regardless);
  auto* matching = new QGroupBox(" Items that match the above criteria ", commands);
  auto* ml = new QHBoxLayout(matching);
  auto* check = Button("Check", matching);
  auto* uncheck = Button("Uncheck", matching);
  auto* select = Button("Select", matching);
  ml->addWidget(check);
  ml->addWidget(uncheck);
  ml->addWidget(select);
  cl->addWidget(matching);
  cl->addStretch(1);
  layout->addWidget(commands, 1, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  auto* close = Button("Close", this);
  bottom->addWidget(close);
  layout->addLayout(bottom, 2, 0, 1, 2);

  // Every control shows its setting.
  const TSettings& s = form_.Settings();
  ShowFolders();
  ShowMasks(exts_, form_.Extensions);
  smaller_.box->setChecked(s.QuickCheckSmallerFiles);
  smaller_.size->setValue(s.QuickCheckSmallerFileSize);
  smaller_.unit->setCurrentIndex(s.QuickCheckSmallerFileSizeType);
  bigger_.box->setChecked(s.QuickCheckBiggerFiles);
  bigger_.size->setValue(s.QuickCheckBiggerFileSize);
  bigger_.unit->setCurrentIndex(s.QuickCheckBiggerFileSizeType);
  older_.box->setChecked(s.QuickCheckOlderFiles);
  older_.date->setDate(DayToQDate(s.QuickCheckOlderFilesDate64));
  newer_.box->setChecked(s.QuickCheckNewerFiles);
  newer_.date->setDate(DayToQDate(s.QuickCheckNewerFilesDate64));
  file_names_->setChecked(s.QuickCheckFileNamesBool);
  words_->setText(QString::fromStdString(form_.Words));
  UpdateEnabled();

  auto on_box = [this](QCheckBox* box, void (ui::TQuickCheckForm::*set)(bool)) {
    connect(box, &QCheckBox::toggled, this, [this, set](bool on) {
      (form_.*set)(on);
      UpdateEnabled();
    });
  };
  on_box(smaller_.box, &ui::TQuickCheckForm::SetSmaller);
  on_box(bigger_.box, &ui::TQuickCheckForm::SetBigger);
  on_box(older_.box, &ui::TQuickCheckForm::SetOlder);
  on_box(newer_.box, &ui::TQuickCheckForm::SetNewer);
  on_box(file_names_, &ui::TQuickCheckForm::SetFileNames);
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
  connect(folders_, &QListWidget::itemSelectionChanged, this,
          &TQuickCheckDialog::TakeFolderSelection);

  connect(add_folder, &QPushButton::clicked, this, [this] {
    form_.AddFolders();
    ShowFolders();
  });
  connect(remove_folder, &QPushButton::clicked, this, [this] {
    form_.RemoveFolders();
    ShowFolders();
  });
  connect(add_ext, &QPushButton::clicked, this, &TQuickCheckDialog::AddExtension);
  connect(ext_edit_, &QLineEdit::returnPressed, this, &TQuickCheckDialog::AddExtension);
  connect(check_all, &QPushButton::clicked, this, [this] { form_.CheckAll(); });
  connect(except_first, &QPushButton::clicked, this,
          [this] { form_.CheckAllExceptFirstInGroup(); });
  connect(uncheck_all, &QPushButton::clicked, this, [this] { form_.UncheckAll(); });
  connect(check, &QPushButton::clicked, this, [this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    form_.CheckMatching();
    QApplication::restoreOverrideCursor();
  });
  connect(uncheck, &QPushButton::clicked, this, [this] { form_.UncheckMatching(); });
  connect(select, &QPushButton::clicked, this, [this] { form_.SelectMatching(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

bool TQuickCheckDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete)
    return QDialog::eventFilter(watched, event);
  if (watched == folders_) {
    form_.RemoveFolders();
    ShowFolders();
    return true;
  }
  if (watched == exts_ && exts_->currentRow() >= 0) {
    form_.RemoveExtension(static_cast<size_t>(exts_->currentRow()));
    ShowMasks(exts_, form_.Extensions);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TQuickCheckDialog::ShowFolders() {
  const QSignalBlocker blocker(folders_);
  folders_->clear();
  for (const auto& folder : form_.Folders) {
    auto* item = new QListWidgetItem(QString::fromStdString(folder), folders_);
    // Long paths are cut by the list; the hint shows them whole.
    item->setToolTip(item->text());
  }
  for (size_t row : form_.SelectedFolders)
    if (auto* item = folders_->item(static_cast<int>(row))) {
      item->setSelected(true);
      folders_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
}

void TQuickCheckDialog::TakeFolderSelection() {
  form_.SelectedFolders.clear();
  for (int row = 0; row < folders_->count(); ++row)
    if (folders_->item(row)->isSelected()) form_.SelectedFolders.insert(static_cast<size_t>(row));
}

void TQuickCheckDialog::AddExtension() {
  form_.ExtEdit = ext_edit_->text().toStdString();
  if (form_.AddExtension()) ShowMasks(exts_, form_.Extensions);
}

void TQuickCheckDialog::UpdateEnabled() {
  smaller_.size->setEnabled(form_.SmallerFieldsEnabled());
  smaller_.unit->setEnabled(form_.SmallerFieldsEnabled());
  bigger_.size->setEnabled(form_.BiggerFieldsEnabled());
  bigger_.unit->setEnabled(form_.BiggerFieldsEnabled());
  older_.date->setEnabled(form_.OlderFieldEnabled());
  newer_.date->setEnabled(form_.NewerFieldEnabled());
  words_->setEnabled(form_.WordsEnabled());
}

}  // namespace sorvelin::gui

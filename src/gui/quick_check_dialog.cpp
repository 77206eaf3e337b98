/*
 * Qt dialog for TQuickCheckForm: it builds group boxes for folders, extension masks, file rules
 * and the check commands, and binds each control to the form's fields so that every change reaches
 * the form at once. After each form call that changes a list, the list is rebuilt from the form.
 * An event filter lets the Delete key remove items, and the command buttons call the form
 * directly. Close accepts the dialog.
 */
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
  // The event filter lets Delete remove the selected folders.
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
  // The event filter lets Delete remove the current extension.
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
  // rows_ keeps the returned rule controls so that EnableRules can enable or disable them later.
  rows_ = AddRuleRows(rl, files_box, "Size smaller than:", "Size bigger than:", "Created before:",
                      "Created after:", "File names containing (separate with | )");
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

  // Every control shows its setting; each change reaches the settings at once.
  ShowFolders();
  ShowMasks(exts_, form_.Extensions);
  // BindRules is given a callback that re-runs EnableRules after each rule change; the call below
  // sets the starting state.
  BindRules(this, rows_, form_.Rules, form_.Words, [this] { EnableRules(rows_, form_.Rules); });
  EnableRules(rows_, form_.Rules);
  // Ticking or unticking a mask copies all ticks back into form_.Extensions.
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
    // CheckMatching can take a while on a large result set, so a wait cursor shows until it
    // returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    form_.CheckMatching();
    QApplication::restoreOverrideCursor();
  });
  connect(uncheck, &QPushButton::clicked, this, [this] { form_.UncheckMatching(); });
  connect(select, &QPushButton::clicked, this, [this] { form_.SelectMatching(); });
  // Close simply accepts, and the caller ignores the result.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

bool TQuickCheckDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only Delete key presses are handled here; every other event goes to the base filter.
  if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete)
    return QDialog::eventFilter(watched, event);
  if (watched == folders_) {
    form_.RemoveFolders();
    ShowFolders();
    return true;
  }
  // currentRow is -1 when no extension is current, and Delete then falls through to the base
  // filter.
  if (watched == exts_ && exts_->currentRow() >= 0) {
    form_.RemoveExtension(static_cast<size_t>(exts_->currentRow()));
    ShowMasks(exts_, form_.Extensions);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TQuickCheckDialog::ShowFolders() {
  // Without the blocker, clear() would emit itemSelectionChanged, and TakeFolderSelection would
  // empty form_.SelectedFolders before the loop below reads it.
  const QSignalBlocker blocker(folders_);
  folders_->clear();
  for (const auto& folder : form_.Folders) {
    auto* item = new QListWidgetItem(QString::fromStdString(folder), folders_);
    // Long paths are cut by the list; the hint shows them whole.
    item->setToolTip(item->text());
  }
  // A stored row beyond the rebuilt list gives a null item and is skipped.
  for (size_t row : form_.SelectedFolders)
    if (auto* item = folders_->item(static_cast<int>(row))) {
      item->setSelected(true);
      // NoUpdate moves the current item without changing the selection, so only the rows stored in
      // the form stay selected.
      folders_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
}

// The set is rebuilt from scratch on each change. Row numbers match form_.Folders because
// ShowFolders adds the folders in that order.
void TQuickCheckDialog::TakeFolderSelection() {
  form_.SelectedFolders.clear();
  for (int row = 0; row < folders_->count(); ++row)
    if (folders_->item(row)->isSelected()) form_.SelectedFolders.insert(static_cast<size_t>(row));
}

void TQuickCheckDialog::AddExtension() {
  // The text is copied into form_.ExtEdit first, because the form's AddExtension works from that
  // field. The list is redrawn only when the form reports that a mask was added.
  form_.ExtEdit = ext_edit_->text().toStdString();
  if (form_.AddExtension()) ShowMasks(exts_, form_.Extensions);
}

}  // namespace sorvelin::gui

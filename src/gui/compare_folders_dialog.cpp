/*
 * Builds a fixed-size dialog whose controls mirror a TCompareFoldersForm. The source edit writes
 * straight into form_.Source. Each list button calls a form command and then rebuilds the target
 * list from form_.Targets through ShowTargets. Remove first copies the widget's selected rows into
 * form_.SelectedTargets, so the form acts on row indices. OK closes the dialog only when
 * form_.Accept() returns true, while Cancel rejects without asking the form.
 */
#include "gui/compare_folders_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "gui/qt_dialogs.h"
#include "ui/compare_folders_form.h"

namespace sorvelin::gui {

TCompareFoldersDialog::TCompareFoldersDialog(ui::TCompareFoldersForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      form_(form) {
  setObjectName("CompareFoldersForm");
  setWindowTitle(ui::TCompareFoldersForm::kCaption);
  setFixedSize(569, 336);
  // The form gets this window as its owner before any of its commands can run.
  form_.SetOwner(ToWindowRef(this));
  auto* layout = new QGridLayout(this);

  layout->addWidget(new QLabel("Source folder:", this), 0, 0, 1, 2);
  source_ = new QLineEdit(QString::fromStdString(form_.Source), this);
  source_->setObjectName("SourceEdit");
  layout->addWidget(source_, 1, 0);
  auto* browse = new QPushButton("Browse...", this);
  layout->addWidget(browse, 1, 1);

  layout->addWidget(new QLabel("Target folder(s):", this), 2, 0, 1, 2);
  targets_ = new QListWidget(this);
  targets_->setObjectName("TargetList");
  targets_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(targets_, 3, 0, 4, 1);
  auto* add = new QPushButton("Add...", this);
  auto* remove = new QPushButton("Remove", this);
  auto* clear = new QPushButton("Clear List", this);
  layout->addWidget(add, 3, 1);
  layout->addWidget(remove, 4, 1);
  layout->addWidget(clear, 5, 1);
  layout->setRowStretch(6, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 7, 0, 1, 2);
  // Only OK is the default button, so Enter anywhere in the dialog presses OK rather than
  // whichever button has focus.
  for (QPushButton* b : {browse, add, remove, clear, cancel}) b->setAutoDefault(false);
  ok->setDefault(true);

  // textEdited fires only on user edits, so the setText after Browse does not write the same value
  // back into the form.
  connect(source_, &QLineEdit::textEdited, this,
          [this](const QString& text) { form_.Source = text.toStdString(); });
  connect(browse, &QPushButton::clicked, this, [this] {
    form_.BrowseSource();
    source_->setText(QString::fromStdString(form_.Source));
  });
  connect(add, &QPushButton::clicked, this, [this] {
    form_.AddTargets();
    ShowTargets();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    // Rows are copied into form_.SelectedTargets before the form removes anything, while the
    // widget's indices still match the form's list.
    TakeSelection();
    form_.RemoveTargets();
    ShowTargets();
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    form_.ClearTargets();
    ShowTargets();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    if (form_.Accept()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  ShowTargets();
}

// Row numbers equal positions in form_.Targets because ShowTargets adds the targets in order; for
// example, rows 0 and 2 selected give the set {0, 2}.
void TCompareFoldersDialog::TakeSelection() {
  form_.SelectedTargets.clear();
  for (int i = 0; i < targets_->count(); ++i)
    if (targets_->item(i)->isSelected()) form_.SelectedTargets.insert(static_cast<size_t>(i));
}

// Rebuilds the whole list rather than patching it, so any selection in the widget is lost after
// each command.
void TCompareFoldersDialog::ShowTargets() {
  targets_->clear();
  for (const std::string& target : form_.Targets) targets_->addItem(QString::fromStdString(target));
}

}  // namespace sorvelin::gui

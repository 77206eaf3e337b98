/*
 * Builds the Qt dialogs used around a scan, each a thin view over a ui controller object that it
 * holds by reference. The widgets copy their values into the controller, call its methods, and
 * then show what it returns or holds. TShutFormDialog advances its controller once a second and
 * closes when the controller reports Ok. TBrowseForFoldersForm pairs a list of roots with a folder
 * tree built on TCheckableFolderModel, and leaves OK enablement and the final folder list to
 * ui::TBrowseForFolders. TFilterFormDialog keeps its widgets and the TFilterForm fields in step:
 * Store runs before each controller action and Load runs after it, and dates cross between them as
 * whole day counts.
 */
#include "gui/scan_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QSpinBox>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/datetime.h"
#include "app/known_folders.h"
#include "gui/form_placement.h"
#include "gui/qt_dialogs.h"
#include "ui/dialogs.h"
#include "ui/filter_form.h"
#include "ui/select_catalog_form.h"
#include "ui/shut_form.h"

namespace sorvelin::gui {

namespace {

// Converts the text and folds CRLF pairs to a single LF, so "a\r\nb" is shown as two lines "a" and
// "b".
QString ToQ(const std::string& text) {
  return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Day counts since 1899-12-30 and calendar dates.
QDate ToQDate(TDateTime value) {
  // The cast truncates toward zero, so any time of day is dropped: 2.75 becomes day 2, which is
  // 1900-01-01.
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(value));
}
// The inverse of ToQDate gives whole days only, so 1900-01-01 gives 2.0. QDate::daysTo yields 0
// when the date is invalid, which maps back to 1899-12-30.
TDateTime FromQDate(const QDate& date) {
  return static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(date));
}

}  // namespace

// TResultForm

TResultForm::TResultForm(const std::string& text, QWidget* parent) : QDialog(parent) {
  setObjectName("ResultForm");
  setWindowTitle("Scan Finished");
  setMinimumSize(400, 100);
  auto* layout = new QVBoxLayout(this);
  auto* memo = new QPlainTextEdit(ToQ(text), this);
  memo->setObjectName("ResultMemo");
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(memo);
  auto* ok = new QPushButton("OK", this);
  // As the default button, OK is pressed by Return as well as by a click.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // The starting size is larger than the 400x100 minimum set above.
  resize(460, 300);
}

// TShutFormDialog

TShutFormDialog::TShutFormDialog(ui::TShutForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), form_(form) {
  // The flags above leave a title bar with no close button, so Cancel or Escape (both reach
  // reject) is the only way out before the countdown ends.
  setObjectName("ShutForm");
  setWindowTitle(ui::TShutForm::kCaption);
  auto* layout = new QVBoxLayout(this);
  // With a fixed size constraint the dialog follows the layout's size hint, so it grows or shrinks
  // as the message text changes.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  label_ = new QLabel(ToQ(form.Message()), this);
  label_->setObjectName("ShutLabel");
  layout->addWidget(label_);
  auto* cancel = new QPushButton("Cancel", this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  timer_ = new QTimer(this);
  // One-second interval; each timeout lets the controller count down once.
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &TShutFormDialog::Tick);
  timer_->start();
}

// The order matters: the controller advances first, the label then shows its new message, the
// timer stops once the controller no longer runs, and only a result of Ok closes the dialog as
// accepted.
void TShutFormDialog::Tick() {
  form_.Tick();
  label_->setText(ToQ(form_.Message()));
  if (!form_.TimerRunning()) timer_->stop();
  if (form_.result() == ui::TShutForm::Result::Ok) accept();
}

// The timer stops first so that no Tick can reach the controller after it has been cancelled.
void TShutFormDialog::reject() {
  timer_->stop();
  form_.Cancel();
  QDialog::reject();
}

// TCheckableFolderModel

TCheckableFolderModel::TCheckableFolderModel(QObject* parent) : QFileSystemModel(parent) {
  // Only directories are listed, hidden ones included and "." and ".." left out, so files never
  // show in the tree.
  setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  // The model watches from the filesystem root; the tree picks the visible subtree itself through
  // ShowRoot.
  setRootPath(QDir::rootPath());
}

Qt::ItemFlags TCheckableFolderModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QFileSystemModel::flags(index);
  // Only the name column carries a check box.
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TCheckableFolderModel::data(const QModelIndex& index, int role) const {
  // The check state is looked up by path in checked_ and not stored on the index, so it survives
  // the model rebuilding or lazily loading rows.
  if (role == Qt::CheckStateRole && index.column() == 0)
    return checked_.contains(filePath(index)) ? Qt::Checked : Qt::Unchecked;
  return QFileSystemModel::data(index, role);
}

bool TCheckableFolderModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Roles other than the check state, and columns other than the first, are left to
  // QFileSystemModel.
  if (role != Qt::CheckStateRole || index.column() != 0)
    return QFileSystemModel::setData(index, value, role);
  const QString path = filePath(index);
  // Any value other than Qt::Checked, PartiallyChecked included, clears the path.
  if (value.toInt() == Qt::Checked)
    checked_.insert(path);
  else
    checked_.remove(path);
  // The emitted signal repaints the box and also drives the dialog's UpdateOk through its
  // dataChanged connection.
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

void TCheckableFolderModel::Toggle(const QModelIndex& index) {
  const bool on = checked_.contains(filePath(index));
  // The path is the same for every column of a row, so any column can be double-clicked. The write
  // goes to column 0 because setData ignores the check role elsewhere.
  setData(index.siblingAtColumn(0), on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QStringList TCheckableFolderModel::Checked() const {
  // QSet has no defined order, so the list is sorted to give callers a stable one; it cannot hold
  // duplicates.
  QStringList list(checked_.begin(), checked_.end());
  list.sort();
  return list;
}

// TBrowseForFoldersForm

TBrowseForFoldersForm::TBrowseForFoldersForm(const std::string& start_folder, ui::IDialogs& dialogs,
                                             QWidget* parent)
    : QDialog(parent), picker_(dialogs, ToWindowRef(this)) {
  // One name serves as both the object name and the key for restoring and saving the window
  // placement.
  setObjectName(ui::kBrowsePlacementName);
  setWindowTitle(ui::kBrowseCaption);
  setMinimumSize(280, 150);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(ui::kBrowseLabel, this));
  model_ = new TCheckableFolderModel(this);

  std::vector<ui::TBrowseRoot> volumes;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Volumes that are invalid or not ready are left out of the roots.
    if (!volume.isValid() || !volume.isReady()) continue;
    QString caption = volume.displayName();
    // A volume without a display name is shown by its root path.
    if (caption.isEmpty() || caption == volume.rootPath()) caption = volume.rootPath();
    volumes.push_back({caption.toStdString(), volume.rootPath().toStdString()});
  }
  // The order and content of the root list are decided by ui::BrowseRoots, given the home path and
  // the volumes found above.
  roots_ = ui::BrowseRoots(QDir::homePath().toStdString(), volumes);
  auto* split = new QHBoxLayout;
  roots_list_ = new QListWidget(this);
  roots_list_->setObjectName("FolderRoots");
  roots_list_->setMaximumWidth(130);
  for (size_t i = 0; i < roots_.size(); ++i) {
    // Icons are picked by position only: row 0 gets the home icon, row 1 the hard-disk one, and
    // every later row a removable-media one. The style pixmaps are the fallback when the theme
    // lacks an icon.
    const char* theme = i == 0 ? "user-home" : i == 1 ? "drive-harddisk" : "drive-removable-media";
    const QStyle::StandardPixmap fallback =
        i == 0 ? QStyle::SP_DirHomeIcon : QStyle::SP_DriveHDIcon;
    auto* item = new QListWidgetItem(QIcon::fromTheme(theme, style()->standardIcon(fallback)),
                                     QString::fromStdString(roots_[i].Caption), roots_list_);
    // The tooltip shows the full path behind each caption.
    item->setToolTip(QString::fromStdString(roots_[i].Path));
  }
  split->addWidget(roots_list_);
  tree_ = new QTreeView(this);
  tree_->setObjectName("FolderTree");
  tree_->setModel(model_);
  // Size, type and date columns are hidden, leaving only names.
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A double-click toggles the check box (see the connection below) instead of expanding the node.
  tree_->setExpandsOnDoubleClick(false);
  split->addWidget(tree_, 1);
  layout->addLayout(split, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Folder:", this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("FolderEdit");
  row->addWidget(edit_, 1);
  auto* go = new QPushButton("Go To", this);
  // With autoDefault off on every button, Return in the folder edit triggers only GoTo and does
  // not also press OK.
  go->setAutoDefault(false);
  row->addWidget(go);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = new QPushButton("OK", this);
  ok_->setAutoDefault(false);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setAutoDefault(false);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  buttons->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(go, &QPushButton::clicked, this, &TBrowseForFoldersForm::GoTo);
  connect(edit_, &QLineEdit::returnPressed, this, &TBrowseForFoldersForm::GoTo);
  // Choosing a root re-roots the tree on that root's path.
  connect(roots_list_, &QListWidget::currentRowChanged, this, &TBrowseForFoldersForm::ShowRoot);
  connect(tree_, &QTreeView::doubleClicked, model_, &TCheckableFolderModel::Toggle);
  // Moving the current item copies its path into the edit and re-evaluates OK, since the selected
  // folder counts when nothing is checked.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) edit_->setText(model_->filePath(current));
            UpdateOk();
          });
  // Checking or unchecking any folder re-evaluates OK.
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { UpdateOk(); });
  // The model lists folders as it reads them: the start folder comes into view once its
  // parents are read.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
    if (tree_->currentIndex().isValid()) tree_->scrollTo(tree_->currentIndex());
  });

  resize(520, 480);
  // Placement is restored after the default resize, so saved geometry wins over 520x480.
  RestoreWindowPlacement(this, ui::kBrowsePlacementName);
  QString start = QString::fromStdString(start_folder);
  // A missing or non-folder start falls back to home; the path is then made absolute and cleaned,
  // so "/home/u/Pictures/" becomes "/home/u/Pictures".
  if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
  Select(QDir::cleanPath(QFileInfo(start).absoluteFilePath()));
  // OK is set explicitly here, because Select changes nothing when the start folder has no model
  // index.
  UpdateOk();
}

void TBrowseForFoldersForm::ShowRoot(int row) {
  // Out-of-range rows, such as -1 when the list has no current row, are ignored.
  if (row < 0 || row >= static_cast<int>(roots_.size())) return;
  tree_->setRootIndex(model_->index(QString::fromStdString(roots_[row].Path)));
}

void TBrowseForFoldersForm::Select(const QString& path) {
  // RootOf returns a negative value when no root holds the path. Switching the row re-roots the
  // tree through ShowRoot before the index lookup.
  const int root = ui::RootOf(path.toStdString(), roots_);
  if (root >= 0 && root != roots_list_->currentRow()) roots_list_->setCurrentRow(root);
  const QModelIndex index = model_->index(path);
  // If the model cannot give an index for the path, the current selection is left as it was.
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->expand(index);
  tree_->scrollTo(index);
}

QString TBrowseForFoldersForm::SelectedPath() const {
  const QModelIndex current = tree_->currentIndex();
  // Empty when nothing is current, which the controller sees as no selection.
  return current.isValid() ? model_->filePath(current) : QString();
}

void TBrowseForFoldersForm::UpdateOk() {
  std::vector<std::string> checked;
  for (const QString& path : model_->Checked()) checked.push_back(path.toStdString());
  // The controller decides from both the checked paths and the current folder.
  ok_->setEnabled(ui::TBrowseForFolders::OkEnabled(checked, SelectedPath().toStdString()));
}

void TBrowseForFoldersForm::GoTo() {
  // The controller validates the typed text; an empty optional leaves the tree as it is, otherwise
  // the folder is normalised the same way as the start folder.
  if (const auto folder = picker_.GoTo(edit_->text().toStdString()))
    Select(QDir::cleanPath(QFileInfo(QString::fromStdString(*folder)).absoluteFilePath()));
}

void TBrowseForFoldersForm::accept() {
  std::vector<std::string> checked;
  for (const QString& path : model_->Checked()) checked.push_back(path.toStdString());
  const auto chosen = picker_.Accept(checked, SelectedPath().toStdString());
  // When the controller refuses, the dialog stays open and result_ keeps its previous value.
  if (!chosen) return;
  result_ = *chosen;
  QDialog::accept();
}

void TBrowseForFoldersForm::done(int result) {
  // Accept, Cancel and Escape all end in done, so the placement is saved on every close.
  SaveWindowPlacement(this, ui::kBrowsePlacementName);
  QDialog::done(result);
}

// TFilterFormDialog

struct TFilterFormDialog::Widgets {
  // Plain pointers into the widget tree: the widgets belong to their Qt parents, and w_ frees only
  // this struct.
  QListWidget* folders;
  // Its checked state is read and written as form_.DoNotMarkFolderNames; the other check boxes map
  // to their own DoNotMark fields the same way.
  QCheckBox* folder_names;
  QLineEdit* folder_words;
  QListWidget* exts;
  QLineEdit* ext_edit;
  QCheckBox* smaller;
  QSpinBox* smaller_size;
  QComboBox* smaller_type;
  QCheckBox* bigger;
  QSpinBox* bigger_size;
  QComboBox* bigger_type;
  QCheckBox* older;
  QDateEdit* older_date;
  QCheckBox* newer;
  QDateEdit* newer_date;
  QCheckBox* file_names;
  QLineEdit* file_words;
  // Include maps to FilterMode 1 and exclude to 0.
  QRadioButton* exclude;
  QRadioButton* include;
};

TFilterFormDialog::TFilterFormDialog(ui::TFilterForm& form, QWidget* parent)
    : QDialog(parent), form_(form), w_(new Widgets) {
  setObjectName("FilterForm");
  setWindowTitle(ui::TFilterForm::kCaption);
  auto* layout = new QGridLayout(this);

  auto* folders_box = new QGroupBox(" Match Folders ", this);
  auto* fl = new QGridLayout(folders_box);
  w_->folders = new QListWidget(folders_box);
  w_->folders->setObjectName("FoldersListBox");
  w_->folders->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fl->addWidget(w_->folders, 0, 0, 1, 2);
  auto* add_folder = new QPushButton("Add", folders_box);
  auto* remove_folder = new QPushButton("Remove", folders_box);
  fl->addWidget(add_folder, 1, 0);
  fl->addWidget(remove_folder, 1, 1);
  w_->folder_names = new QCheckBox("Names containing (separate with | )", folders_box);
  w_->folder_words = new QLineEdit(folders_box);
  fl->addWidget(w_->folder_names, 2, 0, 1, 2);
  fl->addWidget(w_->folder_words, 3, 0, 1, 2);
  fl->addWidget(new QLabel("Supports wildcards, e.g. DSC???? or DSC*", folders_box), 4, 0, 1, 2);
  // The folders box spans both grid rows on the left; the extensions box and the rules box are
  // stacked on the right.
  layout->addWidget(folders_box, 0, 0, 2, 1);

  auto* ext_box = new QGroupBox(" Match Files Extensions ", this);
  auto* el = new QGridLayout(ext_box);
  w_->exts = new QListWidget(ext_box);
  w_->exts->setObjectName("ExtCheckListBox");
  el->addWidget(w_->exts, 0, 0, 1, 3);
  el->addWidget(new QLabel("Extension (in format *.ext): ", ext_box), 1, 0);
  w_->ext_edit = new QLineEdit(ext_box);
  w_->ext_edit->setObjectName("ExtEdit");
  el->addWidget(w_->ext_edit, 1, 1);
  auto* add_ext = new QPushButton("Add", ext_box);
  el->addWidget(add_ext, 1, 2);
  layout->addWidget(ext_box, 0, 1);

  auto* rules = new QGroupBox(this);
  auto* rl = new QGridLayout(rules);
  // Combo index 0 is Bytes, 1 KBytes and 2 MBytes; the index itself is stored as the size type.
  auto units = [rules] {
    auto* box = new QComboBox(rules);
    box->addItems({"Bytes", "KBytes", "MBytes"});
    return box;
  };
  w_->smaller = new QCheckBox("File size smaller than:", rules);
  w_->smaller_size = new QSpinBox(rules);
  // The upper bound is the largest int, the most a QSpinBox can hold.
  w_->smaller_size->setRange(0, 2147483647);
  w_->smaller_type = units();
  w_->bigger = new QCheckBox("File size bigger than:", rules);
  w_->bigger_size = new QSpinBox(rules);
  w_->bigger_size->setRange(0, 2147483647);
  w_->bigger_type = units();
  w_->older = new QCheckBox("Files older than:", rules);
  w_->older_date = new QDateEdit(rules);
  w_->older_date->setCalendarPopup(true);
  w_->newer = new QCheckBox("Files newer than:", rules);
  w_->newer_date = new QDateEdit(rules);
  w_->newer_date->setCalendarPopup(true);
  w_->file_names = new QCheckBox("File names (without extension)", rules);
  w_->file_words = new QLineEdit(rules);
  rl->addWidget(w_->smaller, 0, 0);
  rl->addWidget(w_->smaller_size, 0, 1);
  rl->addWidget(w_->smaller_type, 0, 2);
  rl->addWidget(w_->bigger, 1, 0);
  rl->addWidget(w_->bigger_size, 1, 1);
  rl->addWidget(w_->bigger_type, 1, 2);
  rl->addWidget(w_->older, 2, 0);
  rl->addWidget(w_->older_date, 2, 1, 1, 2);
  rl->addWidget(w_->newer, 3, 0);
  rl->addWidget(w_->newer_date, 3, 1, 1, 2);
  rl->addWidget(w_->file_names, 4, 0);
  rl->addWidget(w_->file_words, 4, 1, 1, 2);
  rl->addWidget(new QLabel("Supports wildcards, e.g. DSC???? or DSC*", rules), 5, 1, 1, 2);
  rl->addWidget(new QLabel("Use | as file names separator", rules), 6, 1, 1, 2);
  layout->addWidget(rules, 1, 1);

  auto* bottom = new QHBoxLayout;
  w_->exclude = new QRadioButton("Exclude matches", this);
  // Both radios have the dialog as parent, so Qt makes them exclusive with each other.
  w_->include = new QRadioButton("Include only matches", this);
  bottom->addWidget(w_->exclude);
  bottom->addWidget(w_->include);
  bottom->addStretch(1);
  auto* reset = new QPushButton("Reset", this);
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  bottom->addWidget(reset);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  layout->addLayout(bottom, 2, 0, 1, 2);

  // Each check box enables its own fields; the rule lives in the form.
  auto sync_enabled = [this] {
    // Store runs first so the controller's enable rules see the check box just toggled.
    Store();
    w_->smaller_size->setEnabled(form_.SmallerFieldsEnabled());
    w_->smaller_type->setEnabled(form_.SmallerFieldsEnabled());
    w_->bigger_size->setEnabled(form_.BiggerFieldsEnabled());
    w_->bigger_type->setEnabled(form_.BiggerFieldsEnabled());
    w_->older_date->setEnabled(form_.OlderFieldEnabled());
    w_->newer_date->setEnabled(form_.NewerFieldEnabled());
    w_->file_words->setEnabled(form_.FileNameWordsEnabled());
    w_->folder_words->setEnabled(form_.FolderNameWordsEnabled());
  };
  for (QCheckBox* box :
       {w_->smaller, w_->bigger, w_->older, w_->newer, w_->file_names, w_->folder_names})
    connect(box, &QCheckBox::toggled, this, sync_enabled);
  connect(add_ext, &QPushButton::clicked, this, &TFilterFormDialog::AddExtension);
  // Return in the extension edit is taken before the dialog sees it, so that no button (the
  // folder "Add" would be the first in line) is pressed with it.
  w_->ext_edit->installEventFilter(this);
  // The lists are filtered too, so Delete in either list can remove entries.
  w_->exts->installEventFilter(this);
  w_->folders->installEventFilter(this);
  connect(add_folder, &QPushButton::clicked, this, [this] {
    // Store runs before the controller acts so pending edits are not lost when Load rewrites every
    // widget.
    Store();
    form_.AddFolder();
    Load();
  });
  connect(remove_folder, &QPushButton::clicked, this, [this] {
    Store();
    form_.RemoveFolders();
    Load();
  });
  connect(reset, &QPushButton::clicked, this, [this] {
    // Reset does not Store, so any edits not yet stored are dropped in favour of the controller's
    // reset values.
    form_.Reset();
    Load();
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // No button takes Return on its own: the dialog would make the first one (the folder "Add")
  // its default when shown.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setDefault(false);
    button->setAutoDefault(false);
  }
  // Load blocks the toggled signals, so the enabled states are set by calling sync_enabled
  // directly.
  Load();
  sync_enabled();
}

// Defined here, where Widgets is complete, because unique_ptr needs the full type to delete it.
TFilterFormDialog::~TFilterFormDialog() = default;

// The controller receives the whole form and then the edit text; the widgets are reloaded only
// when it accepts the extension.
void TFilterFormDialog::AddExtension() {
  Store();
  form_.ExtEdit = w_->ext_edit->text().toStdString();
  if (form_.AddExtension()) Load();
}

bool TFilterFormDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Keypad Enter counts as plain because only the keypad modifier is masked off; Shift+Return does
  // not count.
  const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (watched == w_->ext_edit && plain &&
      (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    AddExtension();
    return true;
  }
  if (key->key() == Qt::Key_Delete && plain) {
    if (watched == w_->exts) {
      Store();
      std::set<size_t> rows;
      // Selected rows are gathered in a std::set, which keeps them ascending and unique for the
      // controller.
      for (int row = 0; row < w_->exts->count(); ++row)
        if (w_->exts->item(row)->isSelected()) rows.insert(static_cast<size_t>(row));
      // With nothing selected the key is still consumed, and nothing changes.
      if (rows.empty()) return true;
      form_.RemoveExtensions(rows);
      Load();
      // The entry now at the topmost removed position keeps the keyboard on the list.
      const int at = std::min(static_cast<int>(*rows.begin()), w_->exts->count() - 1);
      // Removing rows {2,3} from five leaves three, so at = min(2, 2) = 2; removing row 4 of five
      // gives min(4, 3) = 3. An emptied list gives -1, and no row is set.
      if (at >= 0) w_->exts->setCurrentRow(at);
      return true;
    }
    if (watched == w_->folders) {
      Store();
      // Store has just filled SelectedFolders, which tells the controller which folders to remove.
      form_.RemoveFolders();
      Load();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Copies every controller field into the widgets, rebuilding both lists. FilterMode 1 selects
// include and any other value selects exclude.
void TFilterFormDialog::Load() {
  // The blockers keep toggled from running sync_enabled, whose Store would write half-loaded
  // widgets back into the controller.
  const QSignalBlocker blockers[] = {
      QSignalBlocker(w_->smaller),    QSignalBlocker(w_->bigger),
      QSignalBlocker(w_->older),      QSignalBlocker(w_->newer),
      QSignalBlocker(w_->file_names), QSignalBlocker(w_->folder_names)};
  w_->folders->clear();
  for (const auto& folder : form_.Folders) {
    w_->folders->addItem(QString::fromStdString(folder));
    // Long paths are cut by the list; the hint shows them whole.
    w_->folders->item(w_->folders->count() - 1)->setToolTip(QString::fromStdString(folder));
  }
  for (size_t row : form_.SelectedFolders)
    if (auto* item = w_->folders->item(static_cast<int>(row))) item->setSelected(true);
  w_->folder_names->setChecked(form_.DoNotMarkFolderNames);
  w_->folder_words->setText(QString::fromStdString(form_.FolderNameWords));
  w_->exts->clear();
  for (const auto& ext : form_.Extensions) {
    auto* item = new QListWidgetItem(QString::fromStdString(ext.Mask), w_->exts);
    // Extension items are made checkable so their check state mirrors each entry's Checked flag.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ext.Checked ? Qt::Checked : Qt::Unchecked);
  }
  w_->ext_edit->setText(QString::fromStdString(form_.ExtEdit));
  w_->smaller->setChecked(form_.DoNotMarkSmallerFileSize);
  w_->smaller_size->setValue(form_.SmallerFileSize);
  w_->smaller_type->setCurrentIndex(form_.SmallerFileSizeType);
  w_->bigger->setChecked(form_.DoNotMarkBiggerFileSize);
  w_->bigger_size->setValue(form_.BiggerFileSize);
  w_->bigger_type->setCurrentIndex(form_.BiggerFileSizeType);
  w_->older->setChecked(form_.DoNotMarkOlderFiles);
  w_->older_date->setDate(ToQDate(form_.OlderFilesDateTime));
  w_->newer->setChecked(form_.DoNotMarkNewerFiles);
  w_->newer_date->setDate(ToQDate(form_.NewerFilesDateTime));
  w_->file_names->setChecked(form_.DoNotMarkFileNames);
  w_->file_words->setText(QString::fromStdString(form_.FileNameWords));
  (form_.FilterMode == 1 ? w_->include : w_->exclude)->setChecked(true);
}

void TFilterFormDialog::Store() {
  // SelectedFolders is rebuilt from scratch on every Store.
  form_.SelectedFolders.clear();
  for (int row = 0; row < w_->folders->count(); ++row)
    if (w_->folders->item(row)->isSelected()) form_.SelectedFolders.insert(row);
  form_.DoNotMarkFolderNames = w_->folder_names->isChecked();
  form_.FolderNameWords = w_->folder_words->text().toStdString();
  // Only rows present in both the list and Extensions are copied, so a length mismatch never
  // indexes past either.
  for (int row = 0; row < w_->exts->count() && row < static_cast<int>(form_.Extensions.size());
       ++row)
    form_.Extensions[row].Checked = w_->exts->item(row)->checkState() == Qt::Checked;
  form_.DoNotMarkSmallerFileSize = w_->smaller->isChecked();
  form_.SmallerFileSize = w_->smaller_size->value();
  form_.SmallerFileSizeType = w_->smaller_type->currentIndex();
  form_.DoNotMarkBiggerFileSize = w_->bigger->isChecked();
  form_.BiggerFileSize = w_->bigger_size->value();
  form_.BiggerFileSizeType = w_->bigger_type->currentIndex();
  form_.DoNotMarkOlderFiles = w_->older->isChecked();
  // The dates go back as whole days, so any time of day the controller held is lost.
  form_.OlderFilesDateTime = FromQDate(w_->older_date->date());
  form_.DoNotMarkNewerFiles = w_->newer->isChecked();
  form_.NewerFilesDateTime = FromQDate(w_->newer_date->date());
  form_.DoNotMarkFileNames = w_->file_names->isChecked();
  form_.FileNameWords = w_->file_words->text().toStdString();
  form_.FilterMode = w_->include->isChecked() ? 1 : 0;
}

void TFilterFormDialog::accept() {
  // Reject does not Store, but form_ still holds whatever earlier Store calls wrote.
  Store();
  QDialog::accept();
}

// TSelectCatalogDialog

TSelectCatalogDialog::TSelectCatalogDialog(ui::TSelectCatalogForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      form_(form) {
  setObjectName("SelectCatalogForm");
  setWindowTitle(ui::TSelectCatalogForm::kCaption);
  auto* layout = new QGridLayout(this);
  // A fixed border: nothing for the window manager to maximise.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(new QLabel(ui::TSelectCatalogForm::kLabel, this), 0, 0, 1, 2);
  // The edit starts with the controller's current catalog name.
  edit_ = new QLineEdit(QString::fromStdString(form.CatalogFileName), this);
  edit_->setObjectName("CatalogFileName");
  edit_->setMinimumWidth(449);
  layout->addWidget(edit_, 1, 0);
  auto* browse = new QPushButton("Browse...", this);
  layout->addWidget(browse, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* scan = new QPushButton("Scan", this);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addWidget(scan);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 2, 0, 1, 2);
  connect(browse, &QPushButton::clicked, this, [this] {
    // The typed name goes to the controller before browsing, and the name it ends with is shown
    // afterwards.
    form_.CatalogFileName = edit_->text().toStdString();
    form_.BrowseSourceClick();
    edit_->setText(QString::fromStdString(form_.CatalogFileName));
  });
  connect(scan, &QPushButton::clicked, this, [this] {
    form_.CatalogFileName = edit_->text().toStdString();
    // The dialog closes only when the controller's ScanButtonClick returns true; otherwise it
    // stays open with the typed name.
    if (form_.ScanButtonClick()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace sorvelin::gui

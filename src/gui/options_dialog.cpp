/*
 * Shows a TOptionsForm as a fixed-size, three-tab dialog and edits the form in place. Each widget
 * reads its field when it is built and writes it back on every change, through Bound and BoundList
 * or through lambdas. The file-type list is refilled from form_.Types by ShowFileTypes under the
 * filling_ guard, so its own itemChanged signals do not reach the form. OK calls form_.Accept. If
 * that fails, the dialog stays open, redisplays the types and moves to the tab and field the form
 * asks for.
 */
#include "gui/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/qt_dialogs.h"
#include "ui/options_form.h"

namespace sorvelin::gui {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A check box that shows the field and writes it as it changes.
QCheckBox* Bound(QWidget* parent, const char* caption, bool& field, const char* name = nullptr) {
  auto* box = new QCheckBox(caption, parent);
  if (name) box->setObjectName(name);
  box->setChecked(field);
  // The lambda captures field by reference, so the field must outlive the check box; here the
  // fields are members of the form the dialog edits.
  QObject::connect(box, &QCheckBox::toggled, parent, [&field](bool on) { field = on; });
  return box;
}

// Like Bound, but for an int that holds a combo index. field should be a valid index into items,
// and it is set before the connect so the initial selection is not written back.
QComboBox* BoundList(QWidget* parent, const char* name, std::initializer_list<const char*> items,
                     int& field) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  for (const char* item : items) list->addItem(item);
  list->setCurrentIndex(field);
  QObject::connect(list, &QComboBox::currentIndexChanged, parent,
                   [&field](int index) { field = index; });
  return list;
}

}  // namespace

// The window flags ask for a title bar without the usual extra buttons, and the fixed-size hint
// stops resizing on Windows.
TOptionsDialog::TOptionsDialog(ui::TOptionsForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      form_(form) {
  setObjectName("OptionsForm");
  setWindowTitle(ui::TOptionsForm::kCaption);
  // form_ is given a reference to this window as its Owner.
  form_.Owner = ToWindowRef(this);
  auto* layout = new QVBoxLayout(this);
  // The dialog keeps one size; it is at least the classic one and grows only as far as the
  // platform's fonts need.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("PageControl");
  tabs_->addTab(BuildGeneral(), "General");
  tabs_->addTab(BuildFileTypes(), "File Types");
  tabs_->addTab(BuildColumns(), "Columns");
  // The last-used tab is restored before currentChanged is connected; after that, every tab switch
  // is stored back into form_.CurrentTab.
  tabs_->setCurrentIndex(form_.CurrentTab);
  tabs_->setMinimumSize(396, 420);
  connect(tabs_, &QTabWidget::currentChanged, this,
          [this](int index) { form_.CurrentTab = index; });
  layout->addWidget(tabs_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // OK goes through Ok rather than accept, because the form may refuse and keep the dialog open.
  connect(ok, &QPushButton::clicked, this, &TOptionsDialog::Ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* TOptionsDialog::BuildGeneral() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);

  auto* program = new QGroupBox(" Program ", page);
  auto* pl = new QGridLayout(program);
  pl->addWidget(new QLabel("Process priority: ", program), 0, 0);
  pl->addWidget(
      BoundList(program, "PriorityComboBox",
                {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest"}, form_.Priority),
      0, 1);
  int row = 1;
  // Each tuple holds a caption, a pointer to the bool field and an object name; the boxes fill
  // rows 1 and down, below the priority row.
  for (auto [caption, field, name] :
       {std::tuple{"Minimize to system tray", &form_.MinimizeToTray, "MinimizeToTray"},
        std::tuple{"Load last project on program startup", &form_.LoadLastProject,
                   "LoadLastProject"},
        std::tuple{"Show user checked files in different color", &form_.ShowUserCheckedColor,
                   "ShowUserCheckedColor"},
        std::tuple{"Show user checked files in bold font", &form_.ShowUserCheckedBold,
                   "ShowUserCheckedBold"},
        std::tuple{"Enable logging", &form_.EnableLog, "EnableLog"},
        std::tuple{"Quick load images", &form_.QuickLoad, "QuickLoad"},
        std::tuple{"Remove from list groups containing single file after delete/move",
                   &form_.RemoveSingleFileGroups, "RemoveSingleFileGroups"},
        std::tuple{"Show warning if all files in a group are marked upon delete/move",
                   &form_.DelWholeGroupWarning, "DelWholeGroupWarning"},
        std::tuple{"Automatically adjust preview images orientation", &form_.AdjustOrientation,
                   "AdjustOrientation"}})
    pl->addWidget(Bound(program, caption, *field, name), row++, 0, 1, 3);

  pl->addWidget(new QLabel("Cache files folder:", program), row++, 0, 1, 3);
  cache_edit_ = new QLineEdit(Q(form_.CacheFolder), program);
  cache_edit_->setObjectName("CacheFolder");
  QAction* browse = cache_edit_->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                           QLineEdit::TrailingPosition);
  browse->setObjectName("CacheFolderBrowse");
  connect(cache_edit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { form_.CacheFolder = text.toStdString(); });
  // setText does not emit textEdited, so after the browse the edit is reloaded from
  // form_.CacheFolder without writing the field a second time.
  connect(browse, &QAction::triggered, this, [this] {
    form_.BrowseCacheFolder();
    cache_edit_->setText(Q(form_.CacheFolder));
  });
  auto* default_button = new QPushButton("Default", program);
  default_button->setObjectName("DefaultCacheFolder");
  // Without autoDefault the button does not become the default when it gets focus, so Enter keeps
  // reaching OK.
  default_button->setAutoDefault(false);
  connect(default_button, &QPushButton::clicked, this, [this] {
    form_.DefaultCacheFolder();
    cache_edit_->setText(Q(form_.CacheFolder));
  });
  pl->addWidget(cache_edit_, row, 0, 1, 2);
  pl->addWidget(default_button, row++, 2);

  pl->addWidget(
      Bound(program, "Move/delete sidecar files together with images (separate exts with |  )",
            form_.EnableSidecars, "EnableSidecars"),
      row++, 0, 1, 3);
  auto* sidecars = new QLineEdit(Q(form_.SidecarExts), program);
  sidecars->setObjectName("SidecarExts");
  sidecars->setPlaceholderText("Extensions separated by |, for example xmp|exf");
  connect(sidecars, &QLineEdit::textEdited, this,
          [this](const QString& text) { form_.SidecarExts = text.toStdString(); });
  pl->addWidget(sidecars, row++, 0, 1, 3);
  pl->setColumnStretch(1, 1);
  v->addWidget(program);

  auto* advanced = new QGroupBox(" Advanced Compare ", page);
  auto* al = new QGridLayout(advanced);
  al->addWidget(Bound(advanced, "Rotated 90°", form_.Rotate90, "Rotate90"), 0, 0);
  al->addWidget(Bound(advanced, "Rotated 180°", form_.Rotate180, "Rotate180"), 1, 0);
  al->addWidget(Bound(advanced, "Rotated 270°", form_.Rotate270, "Rotate270"), 2, 0);
  al->addWidget(Bound(advanced, "Flipped horizontally", form_.FlipHorizontal, "FlipHorizontal"), 0,
                1);
  al->addWidget(Bound(advanced, "Flipped vertically", form_.FlipVertical, "FlipVertical"), 1, 1);
  auto* crops = Bound(advanced, "Cropped copies", form_.Crops, "Crops");
  crops->setToolTip("Also finds crops, straightened crops and screenshots of a picture");
  al->addWidget(crops, 2, 1);
  auto* skew = Bound(advanced, "Auto skew detection on documents", form_.AutoSkew, "AutoSkew");
  skew->setToolTip("Recomennded only for scanned documents");
  al->addWidget(skew, 3, 0, 1, 2);
  al->addWidget(Bound(advanced, "Detect images with solid borders", form_.AutoCrop, "AutoCrop"), 4,
                0, 1, 2);
  auto* precision_row = new QHBoxLayout;
  precision_row->addWidget(new QLabel("Precision level:", advanced));
  precision_ = BoundList(advanced, "PrecisionLevel", {"Low", "Normal", "High", "Ultra"},
                         form_.PrecisionLevel);
  // The dialog filters the combo's events so it can show the precision hint when the mouse enters
  // it (see eventFilter).
  precision_->installEventFilter(this);
  precision_row->addWidget(precision_);
  precision_row->addStretch(1);
  al->addLayout(precision_row, 5, 0, 1, 2);
  // The boxes keep their own widths; the room left over stays at the right.
  al->setColumnStretch(2, 1);
  v->addWidget(advanced);
  v->addStretch(1);
  return page;
}

// Builds the file-type page: a checkable two-column list of kFileTypeCount types, Select All and
// Deselect All buttons, and a read-only box listing the extensions the form reports.
QWidget* TOptionsDialog::BuildFileTypes() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* search = new QGroupBox(" Search for file types ", page);
  auto* sl = new QGridLayout(search);
  types_ = new QListWidget(search);
  types_->setObjectName("FileTypesList");
  // Two columns: the items run down and wrap into the next column.
  types_->setFlow(QListView::TopToBottom);
  types_->setWrapping(true);
  types_->setResizeMode(QListView::Adjust);
  for (int i = 0; i < static_cast<int>(kFileTypeCount); ++i) {
    auto* item = new QListWidgetItem(Q(ui::TOptionsForm::ItemText(i)), types_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  }
  // Eleven rows high, so the items wrap into a second column, and wide enough for both.
  const QFontMetrics metrics(types_->font());
  int widest = 0;
  for (int i = 0; i < types_->count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(types_->item(i)->text()));
  // Each grid cell is as wide as the longest text plus the check indicator plus 16; for example,
  // with text of 120 pixels and an indicator of 13, the cell is 149 pixels wide.
  widest += types_->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 16;
  const int row_height = std::max(metrics.height() + 2, types_->sizeHintForRow(0));
  types_->setGridSize(QSize(widest, row_height));
  types_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  types_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list is exactly two cells wide and eleven rows high, plus frames and 4 pixels of slack;
  // for example, with 149×20 cells and a 1-pixel frame it is 304×226. Items after the eleventh run
  // into the second column.
  types_->setFixedSize(2 * widest + 2 * types_->frameWidth() + 4,
                       11 * row_height + 2 * types_->frameWidth() + 4);
  ShowFileTypes();
  connect(types_, &QListWidget::itemChanged, this, &TOptionsDialog::ItemChanged);
  // A click passes the row to the form and then refreshes the extensions box, because a click can
  // change them without a check-state change.
  connect(types_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    form_.ClickFileType(types_->row(item));
    extensions_->setPlainText(Q(form_.SupportedExtensions()));
  });
  sl->addWidget(types_, 0, 0, 1, 3);
  auto* all = new QPushButton("Select All", search);
  auto* none = new QPushButton("Deselect All", search);
  all->setAutoDefault(false);
  none->setAutoDefault(false);
  connect(all, &QPushButton::clicked, this, [this] {
    form_.SelectAll();
    ShowFileTypes();
  });
  connect(none, &QPushButton::clicked, this, [this] {
    form_.DeselectAll();
    ShowFileTypes();
  });
  sl->addWidget(all, 1, 0);
  sl->addWidget(none, 1, 1);
  sl->setColumnStretch(2, 1);
  sl->setRowStretch(2, 1);
  v->addWidget(search, 1);

  auto* supported = new QGroupBox(" Supported extensions ", page);
  auto* el = new QVBoxLayout(supported);
  extensions_ = new QPlainTextEdit(supported);
  extensions_->setObjectName("SupportedExtensions");
  extensions_->setReadOnly(true);
  // The box is four text lines high, plus 12 pixels for frame and margins.
  extensions_->setFixedHeight(extensions_->fontMetrics().lineSpacing() * 4 + 12);
  el->addWidget(extensions_);
  v->addWidget(supported);
  return page;
}

// Builds the column page: two groups of kOptionColumnCount check boxes, bound to VisibleColumns[k]
// and AutoSizeColumns[k] and named Visible1, AutoSize1 and so on, plus the group-order option.
QWidget* TOptionsDialog::BuildColumns() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* h = new QHBoxLayout;
  for (auto [caption, fields, prefix] :
       {std::tuple{" Visible Columns ", &form_.VisibleColumns, "Visible"},
        std::tuple{" Auto Size Columns ", &form_.AutoSizeColumns, "AutoSize"}}) {
    auto* group = new QGroupBox(caption, page);
    auto* gl = new QVBoxLayout(group);
    for (int k = 0; k < ui::kOptionColumnCount; ++k) {
      auto* box = Bound(group, ui::kOptionColumnCaptions[k], (*fields)[k]);
      box->setObjectName(QString(prefix) + QString::number(k + 1));
      gl->addWidget(box);
    }
    gl->addStretch(1);
    h->addWidget(group);
  }
  v->addLayout(h);
  v->addWidget(Bound(page, "Preserve group integrity on sort", form_.PreserveGroupOrder,
                     "PreserveGroupOrder"));
  v->addStretch(1);
  return page;
}

void TOptionsDialog::ShowFileTypes() {
  // filling_ stays set while check states are written, so the itemChanged signals this sends are
  // ignored by ItemChanged.
  filling_ = true;
  for (int i = 0; i < types_->count(); ++i)
    types_->item(i)->setCheckState(form_.Types.test(static_cast<size_t>(i)) ? Qt::Checked
                                                                            : Qt::Unchecked);
  filling_ = false;
}

void TOptionsDialog::ItemChanged(QListWidgetItem* item) {
  if (filling_) return;
  // The list row is used as the file-type index, because rows are added in type order.
  const int row = types_->row(item);
  form_.CheckFileType(row, item->checkState() == Qt::Checked);
  extensions_->setPlainText(Q(form_.SupportedExtensions()));
  // A format that does not decode here came unticked again.
  ShowFileTypes();
}

bool TOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  // On mouse enter, the hint is shown just below the combo for kPrecisionHintMs, with CR+LF line
  // breaks turned into LF. The event is still passed to QDialog, so this filter never consumes it.
  if (watched == precision_ && event->type() == QEvent::Enter) {
    QString hint = ui::kPrecisionHintText;
    hint.replace("\r\n", "\n");
    QToolTip::showText(precision_->mapToGlobal(QPoint(0, precision_->height())), hint, precision_,
                       QRect(), ui::kPrecisionHintMs);
  }
  return QDialog::eventFilter(watched, event);
}

void TOptionsDialog::Ok() {
  if (form_.Accept()) {
    accept();
    return;
  }
  // Accept failed, and it may have changed Types, CurrentTab and FocusRequest. The list is
  // refreshed, the requested tab is shown, and the cache folder field is focused and selected if
  // the form asks for it.
  ShowFileTypes();
  tabs_->setCurrentIndex(form_.CurrentTab);
  if (form_.FocusRequest == ui::TOptionsForm::Focus::CacheFolder) {
    cache_edit_->setFocus();
    cache_edit_->selectAll();
  }
}

}  // namespace sorvelin::gui

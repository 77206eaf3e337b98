/*
 * Puts the results grid controller on screen as a table: the model answers the view's data queries
 * from the controller's row and cell methods, two delegates paint column 1 (number, icon, name)
 * and column 6 (similarity bar), and the view forwards header clicks, keys, double clicks and menu
 * commands to the controller. The controller calls back through the IGridView methods to reset the
 * model, repaint, push its selection and sort into the view and raise the On... hooks. Selection
 * flows both ways; syncing_ and resetting_ keep the view's own selection signals from echoing back
 * while the controller's selection is applied or the model is reset.
 */
#include "gui/results_view.h"

#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <optional>

namespace sorvelin::gui {

namespace {

using ui::TGridKey;

QColor ToQColor(ui::TRgb c) {
  return QColor(c.r, c.g, c.b);
}

// Hands the palette's selection colour to the controller in its own colour type; the name delegate
// passes it to CellColour.
ui::TRgb ToRgb(const QColor& c) {
  return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
          static_cast<uint8_t>(c.blue())};
}

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

// A selected row of a grid without focus is drawn grey, in every column: the view's palette holds
// that grey as its inactive highlight (the style's cells), and column 1 reads the same palette.
const QColor kUnfocusedSelection(192, 192, 192);

// Uses the Active group while the view's window is active, Inactive otherwise; the constructor
// sets the Inactive highlight to kUnfocusedSelection, so a focus-less selection reads that grey.
QColor SelectionColour(const QStyleOptionViewItem& option) {
  return option.palette.color(
      (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive,
      QPalette::Highlight);
}

// Edge in pixels: For keeps only pixmaps of exactly this device-independent size, and the name
// delegate draws them in a square of this size.
constexpr int kIconSize = 16;

}  // namespace

// Model

int TResultsModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has children.
  return parent.isValid() ? 0 : grid_.RowCount();
}

int TResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ui::kColumnCount;
}

QVariant TResultsModel::data(const QModelIndex& index, int role) const {
  const int row = index.row(), column = index.column();
  // A row past the controller's current count gets an empty QVariant for every role.
  if (!index.isValid() || row >= grid_.RowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      // Column 0 shows only its check box; column 1's text is painted by TNameDelegate, which
      // reads CellText itself.
      return column == 0 ? QVariant() : QVariant(ToQ(grid_.CellText(row, column)));
    case Qt::CheckStateRole:
      if (column != 0) return {};
      return grid_.Checked(row) ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole:
      // Asked as an unselected cell with no selection colour; an empty result leaves the style's
      // own background.
      if (const auto colour = grid_.CellColour(row, column, false, {})) return ToQColor(*colour);
      return {};
    case Qt::ForegroundRole:
      // The group colours are light whatever the desktop's theme; a file that is gone is grey.
      return grid_.Missing(row) ? QColor(128, 128, 128) : QColor(Qt::black);
    case Qt::FontRole:
      if (grid_.Bold(row, column)) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::TextAlignmentRole:
      // Columns 0, 3, 6 and 7 are centred, 4 and 5 right-aligned, the rest left-aligned; all are
      // vertically centred.
      switch (column) {
        case 0:
        case 3:
        case 6:
        case 7:
          return QVariant(Qt::AlignCenter);
        case 4:
        case 5:
          return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
          return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
      }
    default:
      return {};
  }
}

QVariant TResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal captions exist; the vertical header is hidden by the view.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return ToQ(grid_.ColumnCaption(section));
}

Qt::ItemFlags TResultsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only column 0 is checkable; no cell is editable, which matches NoEditTriggers in the view.
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  // The tick goes straight to the controller; this method emits no dataChanged itself.
  grid_.SetRowChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

void TResultsModel::AllChanged() {
  // With no rows there is no last index to name, so nothing is emitted.
  if (grid_.RowCount() == 0) return;
  // One signal from the first cell to the last, so every visible cell repaints after any row
  // change.
  emit dataChanged(index(0, 0), index(grid_.RowCount() - 1, ui::kColumnCount - 1));
}

// Icons

// A file-type icon of the freedesktop default theme, read from its folder: where no desktop
// session sets an icon theme (a bare X server) the theme is hicolor, which holds none.
static QIcon DefaultThemeIcon(const QString& name) {
  // The first search path holding the file wins: with paths A and B,
  // A/Adwaita/16x16/mimetypes/name.png is tried before B's.
  for (const QString& folder : QIcon::themeSearchPaths()) {
    const QString file = folder + "/Adwaita/16x16/mimetypes/" + name + ".png";
    if (QFileInfo::exists(file)) return QIcon(file);
  }
  return {};
}

const QPixmap& TFileTypeIcons::For(const std::string& ext) {
  const QString key = ToQ(ext);
  auto it = icons_.find(key);
  // Null pixmaps are cached too, so a type without a usable icon is looked up only once.
  if (it != icons_.end()) return *it;
  // By the name alone: the file itself is never read.
  static const QMimeDatabase mime_db;
  // The key is appended as it is, so an ext of ".txt" gives "file.txt" for the extension match.
  const QString name = "file" + key;
  const QMimeType mime = mime_db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  // Six sources in order, each tried only while the icon is still null: the theme by the specific
  // then the generic MIME icon name, the Adwaita folders by the same two names, the platform's
  // icon for that file name, and finally the generic file icon.
  QIcon icon = QIcon::fromTheme(mime.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
  if (icon.isNull()) icon = DefaultThemeIcon(mime.iconName());
  if (icon.isNull()) icon = DefaultThemeIcon(mime.genericIconName());
  if (icon.isNull()) icon = QFileIconProvider().icon(QFileInfo(name));
  if (icon.isNull()) icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
  QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(kIconSize, kIconSize);
  // An icon of another size is not drawn; it is not asked for again either.
  if (pixmap.deviceIndependentSize() != QSizeF(kIconSize, kIconSize)) pixmap = QPixmap();
  // Stored even when null, and the stored copy is what the caller gets.
  return *icons_.insert(key, pixmap);
}

// Delegates

void TNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const int row = index.row();
  if (row >= grid_.RowCount()) return;
  const bool selected = option.state & QStyle::State_Selected;
  const QColor selection = SelectionColour(option);
  const QRect& r = option.rect;
  painter->save();
  // The controller picks the background, told whether the row is selected and which selection
  // colour is in force.
  painter->fillRect(r, ToQColor(*grid_.CellColour(row, 1, selected, ToRgb(selection))));
  QFont font = option.font;
  const QFontMetrics fm(font);
  // Measures UTF-8 text in this font; the controller uses it to lay out the cell.
  const auto width = [&fm](std::string_view text) {
    return fm.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
  // The controller places number, icon and name from the row height, this measure and one line's
  // height ("Wq" spans ascender and descender).
  const ui::TNameCellLayout layout =
      grid_.NameCellLayout(row, r.height(), width, fm.boundingRect("Wq").height());
  // Highlighted text colour only for a selection in an active window; the grey inactive selection
  // keeps black text.
  const bool active_selection = selected && (option.state & QStyle::State_Active);
  painter->setPen(active_selection ? option.palette.color(QPalette::HighlightedText)
                                   : QColor(Qt::black));
  // NumberY is a top offset; adding the ascent turns it into the baseline drawText needs.
  painter->drawText(QPoint(r.left() + layout.NumberX, r.top() + layout.NumberY + fm.ascent()),
                    ToQ(layout.Number));
  const QPixmap& icon = icons_.For(grid_.Image(row)->FExt);
  // Centred unless the layout asks for a lower top: in a 22-pixel row (22 - 16) / 2 = 3, so an
  // IconY of 1 still gives 3.
  const int icon_y = r.top() + std::max(layout.IconY, (r.height() - kIconSize) / 2);
  if (!icon.isNull()) {
    const QRect target(r.left() + layout.IconX, icon_y, kIconSize, kIconSize);
    // Selected mode lets the style tint the icon of a selected row.
    if (selected)
      QIcon(icon).paint(painter, target, Qt::AlignCenter, QIcon::Selected);
    else
      painter->drawPixmap(target, icon);
  }
  // Bold applies to the name only; the number above was drawn in the plain font.
  if (grid_.Bold(row, 1)) font.setBold(true);
  painter->setFont(font);
  const QRect text_rect = r.adjusted(layout.NameX, layout.NameY, 0, 0);
  // Elided to the width left after NameX, measured in the font actually used, bold or not.
  const QString name =
      QFontMetrics(font).elidedText(ToQ(grid_.CellText(row, 1)), Qt::ElideRight, text_rect.width());
  painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, name);
  painter->restore();
}

QSize TNameDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.row() >= grid_.RowCount()) return size;
  const QFontMetrics fm(option.font);
  const auto width = [&fm](std::string_view text) {
    return fm.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
  // Width is the controller's total for this row's name content; the height stays the style's.
  size.setWidth(grid_.NameContentWidth(width(grid_.CellText(index.row(), 1)), width));
  return size;
}

void TSimilarityDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const int row = index.row();
  if (row >= grid_.RowCount()) return;
  const int value = grid_.SimilarityValue(row);
  painter->save();
  // The whole cell is grey first, so the 2-pixel margin and the part past the bar stay grey.
  painter->fillRect(option.rect, QColor(128, 128, 128));
  const QRect inner = option.rect.adjusted(2, 2, -2, -2);
  QRect bar = inner;
  // The bar covers value percent of the inner width: 60 on 100 pixels gives 60 pixels; integer
  // division rounds down.
  bar.setWidth(inner.width() * value / 100);
  painter->fillRect(bar, ToQColor(grid_.BarColour(value)));
  if (option.state & QStyle::State_Selected) {
    // A selected cell gets a frame in the selection colour instead of a filled highlight.
    painter->setPen(SelectionColour(option));
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  }
  QFont font = option.font;
  // A fixed 8-point font for the number, whatever the view's font.
  font.setPointSize(8);
  painter->setFont(font);
  painter->setPen(Qt::white);
  painter->drawText(inner, Qt::AlignCenter, QString::number(value));
  painter->restore();
}

// View

TResultsView::TResultsView(ui::TResultsGrid& grid, QWidget* parent)
    : QTableView(parent), grid_(grid) {
  setObjectName("DupGrid");
  model_ = new TResultsModel(grid_, this);
  setModel(model_);
  // Only columns 1 and 6 have their own delegates; the rest use the model's roles with the default
  // delegate.
  setItemDelegateForColumn(1, new TNameDelegate(grid_, this));
  setItemDelegateForColumn(6, new TSimilarityDelegate(grid_, this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  QPalette colours = palette();
  // Focus-less selection is grey with black text, both for style-painted cells and for the name
  // delegate, which reads the same palette.
  colours.setColor(QPalette::Inactive, QPalette::Highlight, kUnfocusedSelection);
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  setPalette(colours);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  // One fixed row height: the view never measures rows it does not show.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // One font line plus 6 pixels: a 16-pixel line gives 22-pixel rows.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // Section -1 shows no indicator until the grid reports a sort.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setHighlightSections(false);
  header->setMinimumSectionSize(20);
  // Starting widths in pixels, column 0 first; ApplyColumns may later fit auto-size columns to
  // their content.
  const int widths[ui::kColumnCount] = {40, 124, 124, 80, 70, 140, 70, 50};
  for (int column = 0; column < ui::kColumnCount; ++column)
    header->resizeSection(column, widths[column]);
  header->setStretchLastSection(false);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    grid_.HeaderClick(column);
    // The header flips its own indicator on any click; the grid's sort is what it shows.
    SortChanged();
  });
  // Both signals lead to SelectionFromView, so moving the current cell without changing the
  // selection also reaches the controller.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SelectionFromView(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { SelectionFromView(); });

  menu_ = new QMenu(this);
  // Builds an action in the given menu, gives it a display shortcut when keys is not null, and
  // runs command on trigger.
  auto add = [this](QMenu* menu, const char* caption, const char* keys, auto command) {
    QAction* action = menu->addAction(caption);
    if (keys) {
      // Shown in the menu; the keys themselves reach the grid through keyPressEvent.
      action->setShortcut(QKeySequence(keys));
      action->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(action, &QAction::triggered, this, command);
  };
  QMenu* check = menu_->addMenu("Check");
  add(check, "All Except Excluded", "Ctrl+E", [this] { grid_.CheckAllExceptExcluded(); });
  add(check, "Selected", "Ctrl+K", [this] { grid_.CheckRows(); });
  add(check, "All in This Folder", nullptr, [this] { grid_.CheckFolder(false); });
  add(check, "All in This Folder and Subfolders", nullptr, [this] { grid_.CheckFolder(true); });
  add(menu_, "Uncheck Selected", "Ctrl+U", [this] { grid_.UncheckSelected(); });
  add(menu_, "Invert Selected", "Ctrl+I", [this] { grid_.InvertSelected(); });
  add(menu_, "Select Checked", nullptr, [this] { grid_.SelectChecked(); });
  menu_->addSeparator();
  add(menu_, "Remove Group from List...", nullptr, [this] { grid_.RemoveGroupsOfSelection(); });
  add(menu_, "Remove from List...", "Del", [this] { grid_.RemoveFromList(); });
  menu_->addSeparator();
  add(menu_, "Rename...", "F2", [this] { grid_.Rename(); });
  add(menu_, "Properties", "Alt+Return", [this] { grid_.Properties(); });
  // From here on the controller calls back through IGridView; the destructor unregisters the view.
  grid_.SetView(this);
  UpdateMenu();
}

TResultsView::~TResultsView() {
  grid_.SetView(nullptr);
}

void TResultsView::UpdateMenu() {
  const bool enabled = grid_.ContextMenuEnabled();
  // Top-level items and the Check submenu's items all follow ContextMenuEnabled; separators are
  // skipped.
  for (QAction* action : menu_->actions()) {
    if (action->isSeparator()) continue;
    action->setEnabled(enabled);
    if (QMenu* sub = action->menu())
      for (QAction* item : sub->actions()) item->setEnabled(enabled);
  }
}

void TResultsView::ApplyColumns() {
  for (int column = 0; column < ui::kColumnCount; ++column)
    setColumnHidden(column, !grid_.ColumnVisible(column));
  // Hidden state follows the settings even without rows; content fitting happens only when there
  // are rows.
  if (grid_.RowCount() == 0) return;
  // Column 0 is never fitted, and hidden columns keep their width.
  for (int column = 1; column < ui::kColumnCount; ++column)
    if (grid_.ColumnAutoSize(column) && !isColumnHidden(column)) resizeColumnToContents(column);
}

void TResultsView::ColumnsChanged() {
  ApplyColumns();
  viewport()->update();
}

void TResultsView::StatusChanged() {
  if (OnStatusChanged) OnStatusChanged();
}

void TResultsView::BeginReset() {
  // Set before the reset so selection signals raised during it are not sent to the controller.
  resetting_ = true;
  model_->BeginReset();
}

void TResultsView::EndReset() {
  model_->EndReset();
  // Cleared only after endResetModel, then captions, columns and the status line are refreshed for
  // the new rows.
  resetting_ = false;
  model_->HeaderChanged();
  ApplyColumns();
  StatusChanged();
}

void TResultsView::RowsChanged() {
  model_->AllChanged();
  StatusChanged();
}

void TResultsView::SelectionChanged() {
  // Keeps SelectionFromView from sending this selection straight back while it is being applied.
  syncing_ = true;
  QItemSelection selection;
  for (const auto& [first, last] : grid_.SelectedRanges())
    selection.select(model_->index(first, 0), model_->index(last, ui::kColumnCount - 1));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  const int current = grid_.CurrentRow();
  if (current >= 0) {
    // Keeps the view's current column but never column 0: current in column 0 moves to column 1,
    // column 5 stays 5, and no valid current index gives column 1.
    const QModelIndex index =
        model_->index(current, std::max(1, currentIndex().isValid() ? currentIndex().column() : 1));
    // NoUpdate moves the current index without touching the selection just set.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
  }
  syncing_ = false;
  UpdateMenu();
  // The previews' hook runs for selection set by the controller as well as by the user.
  if (OnCellSelected) OnCellSelected();
}

void TResultsView::SortChanged() {
  const int column = grid_.SortColumn();
  // The indicator comes from the controller, overriding the toggle the header does on its own
  // after a click.
  horizontalHeader()->setSortIndicator(
      column, grid_.SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  viewport()->update();
}

void TResultsView::Busy(const std::string& text) {
  if (OnBusy) OnBusy(text);
}

void TResultsView::ForgetRecords() {
  if (OnForgetRecords) OnForgetRecords();
}

void TResultsView::ShowGroup(TDImage* image) {
  if (OnShowGroup) OnShowGroup(image);
}

void TResultsView::OpenPreview(TDImage* image) {
  if (OnOpenPreview) OnOpenPreview(image);
}

void TResultsView::SelectionFromView() {
  // Ignores signals raised while the controller's selection is applied or the model is reset.
  if (syncing_ || resetting_) return;
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    ranges.push_back({range.top(), range.bottom()});
  // -1 when there is no current cell.
  grid_.SetSelection(ranges, currentIndex().isValid() ? currentIndex().row() : -1);
  UpdateMenu();
  if (OnCellSelected) OnCellSelected();
}

void TResultsView::keyPressEvent(QKeyEvent* event) {
  // The keypad modifier is masked so keypad Enter counts as plain Enter.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool plain = mods == Qt::NoModifier;
  const bool ctrl = mods == Qt::ControlModifier;
  std::optional<TGridKey> key;
  bool consumed = false;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (plain) key = TGridKey::Enter;
      // Alt+Enter is a key of its own for the controller; the menu shows it for Properties.
      if (mods == Qt::AltModifier) key = TGridKey::AltEnter;
      break;
    case Qt::Key_Space:
      if (plain) key = TGridKey::Space;
      break;
    case Qt::Key_Left:
      if (plain) key = TGridKey::Left;
      break;
    case Qt::Key_Right:
      if (plain) key = TGridKey::Right;
      break;
    case Qt::Key_B:
      if (plain) key = TGridKey::B;
      break;
    case Qt::Key_F:
      if (plain) key = TGridKey::F;
      break;
    case Qt::Key_A:
      if (ctrl) key = TGridKey::CtrlA;
      break;
    case Qt::Key_Delete:
      if (plain) key = TGridKey::Delete;
      break;
    case Qt::Key_F2:
      if (plain) key = TGridKey::F2;
      break;
    case Qt::Key_E:
    case Qt::Key_K:
    case Qt::Key_U:
    case Qt::Key_I:
      // The context menu's shortcuts act as its items do: only with a selected row.
      if (ctrl && grid_.ContextMenuEnabled()) {
        consumed = true;
        switch (event->key()) {
          case Qt::Key_E:
            grid_.CheckAllExceptExcluded();
            break;
          case Qt::Key_K:
            grid_.CheckRows();
            break;
          case Qt::Key_U:
            grid_.UncheckSelected();
            break;
          // Only Key_I reaches here.
          default:
            grid_.InvertSelected();
            break;
        }
      }
      break;
    default:
      break;
  }
  // The controller says whether a mapped key was used; for the Ctrl letters key stays empty, so
  // consumed keeps its value, and anything unused falls through to the table's own handling.
  if (key) consumed = grid_.KeyDown(*key);
  // Space never selects the focused row either (the view's own use of it): with nothing
  // selected it does nothing.
  if (key == TGridKey::Space) consumed = true;
  if (consumed) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TResultsView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Double clicks on data cells go to the controller; on column 0 or empty space the table handles
  // them as usual.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && index.column() != 0) {
    grid_.DoubleClick(index.row());
    event->accept();
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

void TResultsView::contextMenuEvent(QContextMenuEvent* event) {
  // Enabled state is refreshed before each popup, since it depends on the current selection.
  UpdateMenu();
  menu_->exec(event->globalPos());
}

}  // namespace sorvelin::gui

#pragma once
// The results grid on screen: a table view over a model that reads the grid's controller row by
// row (no item per row, nothing kept per row), delegates that draw the name column (row number,
// file-type icon, name) and the similarity bar, and the context menu. Every decision is the
// controller's; the widgets forward clicks and keys and mirror its selection.
#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "ui/results_grid.h"

class QMenu;

namespace sorvelin::gui {

class TResultsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TResultsModel(ui::TResultsGrid& grid, QObject* parent = nullptr)
      : QAbstractTableModel(parent), grid_(grid) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void AllChanged();
  void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, ui::kColumnCount - 1); }

 private:
  ui::TResultsGrid& grid_;
};

// The 16 x 16 icon of a file type, asked of the MIME database and the icon theme once per
// extension; a null pixmap where none of that size exists.
class TFileTypeIcons {
 public:
  const QPixmap& For(const std::string& ext);

 private:
  QHash<QString, QPixmap> icons_;
};

class TResultsView : public QTableView, public ui::IGridView {
  Q_OBJECT
 public:
  TResultsView(ui::TResultsGrid& grid, QWidget* parent = nullptr);
  ~TResultsView() override;

  ui::TResultsGrid& Grid() { return grid_; }
  TResultsModel* Model() const { return model_; }
  QMenu* ContextMenu() const { return menu_; }
  // Brings the context menu's items up to date (they take effect only with a selected row).
  void UpdateMenu();
  // The columns the settings show, and those that fit their content.
  void ApplyColumns();

  // Told when the check-status line may have changed, and when a long change starts or ends.
  std::function<void()> OnStatusChanged;
  std::function<void(const std::string&)> OnBusy;
  // The previews' hooks: the selected cell changed (by the user or the grid), the records are
  // going, the strip is to show a group, the preview window is to open.
  std::function<void()> OnCellSelected;
  std::function<void()> OnForgetRecords;
  std::function<void(TDImage*)> OnShowGroup;
  std::function<void(TDImage*)> OnOpenPreview;

  // ui::IGridView
  void BeginReset() override;
  void EndReset() override;
  void RowsChanged() override;
  void SelectionChanged() override;
  void SortChanged() override;
  void Busy(const std::string& text) override;
  void ForgetRecords() override;
  void ShowGroup(TDImage* image) override;
  void OpenPreview(TDImage* image) override;
  void ColumnsChanged() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Typed letters do not jump to rows: B, F and U have work of their own.
  void keyboardSearch(const QString&) override {}

 private:
  void SelectionFromView();
  void StatusChanged();

  ui::TResultsGrid& grid_;
  TResultsModel* model_ = nullptr;
  QMenu* menu_ = nullptr;
  bool syncing_ = false;
  bool resetting_ = false;
};

// Column 1: the row number right-aligned in the number area, the file-type icon and the name.
class TNameDelegate : public QStyledItemDelegate {
 public:
  TNameDelegate(ui::TResultsGrid& grid, QObject* parent)
      : QStyledItemDelegate(parent), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  ui::TResultsGrid& grid_;
  mutable TFileTypeIcons icons_;
};

// Column 6: the similarity as a bar on a grey cell with its number in white.
class TSimilarityDelegate : public QStyledItemDelegate {
 public:
  TSimilarityDelegate(ui::TResultsGrid& grid, QObject* parent)
      : QStyledItemDelegate(parent), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  ui::TResultsGrid& grid_;
};

}  // namespace sorvelin::gui

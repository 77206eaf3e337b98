#pragma once
// The "Multi Preview" tab's strip: one cell per image of the group, its thumbnail, check box and
// file name, drawn from the strip controller; the cells in view ask for their thumbnails.
#include <QAbstractScrollArea>
#include <memory>

#include "ui/thumb_strip.h"

namespace sorvelin::gui {

class TThumbStripView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TThumbStripView(ui::TResultsGrid& grid, QWidget* parent = nullptr);
  ~TThumbStripView() override;

  ui::TThumbStrip& Strip() { return *strip_; }
  // Re-reads the items (the controller's OnChanged).
  void Refresh();
  // The cell of an item in viewport coordinates, and the item's check box inside it.
  QRect CellRect(int index) const;
  QRect CheckRect(int index) const;
  int IndexAt(QPoint point) const;
  // The hint at a viewport point: the whole file name where the cell shows it cut, else none.
  QString ToolTipAt(QPoint point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The wheel scrolls the strip sideways (it has no vertical bar).
  void wheelEvent(QWheelEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void UpdateScroll();
  int CellWidth() const;
  int CellHeight() const;
  QRect TextRect(int index) const;

  std::unique_ptr<ui::TThumbStrip> strip_;
  // Wheel angle not yet turned into a whole notch (high-resolution wheels and touchpads).
  int wheel_rest_ = 0;
};

}  // namespace sorvelin::gui

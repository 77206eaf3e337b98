/*
 * Draws the group's images as one horizontal row of equal cells in a scroll area, all read from
 * the TThumbStrip controller built over the results grid. Every geometry is derived from CellWidth
 * and CellHeight through CellRect, and CheckRect, TextRect and IndexAt build on it, so painting
 * and hit tests follow the scroll value together. The controller's OnChanged calls Refresh, and
 * OnThumbnailReady posts Poll back to this widget's thread. Painting passes the visible range to
 * Want. Mouse, wheel and keys become Select, SetChecked, ToggleSelected or DoubleClick calls.
 */
#include "gui/thumb_strip_view.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QWheelEvent>

#include "engine/dimage.h"

namespace sorvelin::gui {

namespace {
constexpr int kSpacing = 6;
constexpr int kTextMargin = 3;
const QColor kSelectionGreen(0, 160, 0);
}  // namespace

TThumbStripView::TThumbStripView(ui::TResultsGrid& grid, QWidget* parent)
    : QAbstractScrollArea(parent), strip_(std::make_unique<ui::TThumbStrip>(grid)) {
  setObjectName("ThumbStrip");
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The bar's own step is a quarter cell; the wheel handler below bypasses it and moves whole
  // cells.
  horizontalScrollBar()->setSingleStep(CellWidth() / 4);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
          [this] { viewport()->update(); });
  strip_->OnChanged = [this] { Refresh(); };
  strip_->OnThumbnailReady = [this] {
    // From the thumbnail thread; dropped by Qt if the strip is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { strip_->Poll(); }, Qt::QueuedConnection);
  };
}

TThumbStripView::~TThumbStripView() {
  // Cleared before strip_ is destroyed with the members, so an OnChanged raised from then on no
  // longer reaches Refresh.
  strip_->OnChanged = nullptr;
}

int TThumbStripView::CellWidth() const {
  return ui::kThumbWidth + kSpacing;
}

int TThumbStripView::CellHeight() const {
  return ui::kThumbHeight + fontMetrics().height() + 2 * kTextMargin;
}

QRect TThumbStripView::CellRect(int index) const {
  // Cells are laid out from x = 0, inset by half the spacing and shifted left by the scroll value.
  // For example, with a thumbnail width of 100 (cell width 106), index 2 at scroll 50 starts at
  // 2*106 + 3 - 50 = 165.
  return QRect(index * CellWidth() + kSpacing / 2 - horizontalScrollBar()->value(), kSpacing / 2,
               ui::kThumbWidth, CellHeight());
}

QRect TThumbStripView::CheckRect(int index) const {
  const QRect cell = CellRect(index);
  const int side = fontMetrics().height();
  // The check box is a square one text line high, placed just under the thumbnail and one margin
  // in from the cell's left edge.
  return QRect(cell.left() + kTextMargin, cell.top() + ui::kThumbHeight + kTextMargin, side, side);
}

QRect TThumbStripView::TextRect(int index) const {
  const QRect cell = CellRect(index);
  const QRect check = CheckRect(index);
  return QRect(check.right() + kTextMargin, check.top(),
               cell.right() - check.right() - 2 * kTextMargin, check.height());
}

QString TThumbStripView::ToolTipAt(QPoint point) const {
  const int index = IndexAt(point);
  if (index < 0) return {};
  const QString name = QString::fromStdString(strip_->Text(index));
  // The tip is given only when the full name is wider than TextRect, that is when painting elides
  // it.
  return fontMetrics().horizontalAdvance(name) > TextRect(index).width() ? name : QString();
}

int TThumbStripView::IndexAt(QPoint point) const {
  // Points in the gaps between cells or past the last cell give -1.
  for (int i = 0; i < strip_->Count(); ++i)
    if (CellRect(i).contains(point)) return i;
  return -1;
}

void TThumbStripView::Refresh() {
  UpdateScroll();
  const int selected = strip_->Selected();
  if (selected >= 0) {
    // Brings the selected cell into view.
    const QRect cell = CellRect(selected);
    QScrollBar* bar = horizontalScrollBar();
    // Scrolls only as far as needed. Overflow on the left puts the cell half a spacing from the
    // left edge; overflow on the right puts its right edge one spacing inside the viewport.
    if (cell.left() < 0)
      bar->setValue(bar->value() + cell.left() - kSpacing / 2);
    else if (cell.right() > viewport()->width())
      bar->setValue(bar->value() + cell.right() - viewport()->width() + kSpacing);
  }
  viewport()->update();
}

void TThumbStripView::UpdateScroll() {
  const int total = strip_->Count() * CellWidth();
  // For example, 10 cells of 106 in a 500-wide viewport give the range 0..560, and a strip
  // narrower than the viewport gives 0..0.
  horizontalScrollBar()->setRange(0, std::max(0, total - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void TThumbStripView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScroll();
}

void TThumbStripView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().base());
  const int count = strip_->Count();
  if (count == 0) return;
  // For example, at scroll 250 with cell width 106 and viewport width 500, first is 2 and last is
  // min(count-1, 750/106 = 7).
  const int first = std::max(0, horizontalScrollBar()->value() / CellWidth());
  const int last =
      std::min(count - 1, (horizontalScrollBar()->value() + viewport()->width()) / CellWidth());
  // Only cells in view ask the controller for thumbnails.
  strip_->Want(first, last);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int i = first; i <= last; ++i) {
    const QRect cell = CellRect(i);
    const QRect picture_area(cell.topLeft(), QSize(ui::kThumbWidth, ui::kThumbHeight));
    if (i == strip_->Selected()) {
      painter.fillRect(
          cell, QColor(kSelectionGreen.red(), kSelectionGreen.green(), kSelectionGreen.blue(), 48));
      painter.setPen(QPen(kSelectionGreen, 2));
      painter.drawRect(cell.adjusted(1, 1, -1, -1));
    }
    const imaging::Bitmap* thumb = strip_->Thumbnail(i);
    if (thumb && !thumb->empty()) {
      // Rows are read as 24-bit RGB at the bitmap's stride.
      const QImage image(thumb->data(), thumb->width(), thumb->height(),
                         static_cast<qsizetype>(thumb->stride()), QImage::Format_RGB888);
      // Small pictures are stretched to the cell too.
      const QSize size =
          image.size().scaled(picture_area.size() - QSize(4, 4), Qt::KeepAspectRatio);
      // The picture is centred inside a 2-pixel border, scaled to keep its aspect ratio.
      const QRect target(QPoint(picture_area.center().x() - size.width() / 2 + 1,
                                picture_area.center().y() - size.height() / 2 + 1),
                         size);
      painter.drawImage(target, image);
    } else {
      // Still loading, or a file that cannot be shown.
      const QIcon icon =
          style()->standardIcon(thumb ? QStyle::SP_MessageBoxWarning : QStyle::SP_FileIcon);
      const QRect box(picture_area.center() - QPoint(16, 16), QSize(32, 32));
      icon.paint(&painter, box);
    }
    QStyleOptionButton check;
    check.rect = CheckRect(i);
    check.state =
        QStyle::State_Enabled | (strip_->Checked(i) ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, &painter, this);
    const QRect text_rect = TextRect(i);
    painter.setPen(palette().text().color());
    painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(QString::fromStdString(strip_->Text(i)),
                                              Qt::ElideRight, text_rect.width()));
  }
}

void TThumbStripView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int index = IndexAt(at);
  if (index < 0 || event->button() != Qt::LeftButton) return;
  // A left click on the check box only flips that mark; anywhere else in a cell it selects. Other
  // buttons and clicks between cells are ignored.
  if (CheckRect(index).contains(at))
    strip_->SetChecked(index, !strip_->Checked(index));
  else
    strip_->Select(index);
}

void TThumbStripView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int index = IndexAt(at);
  // Double-clicks on the check box do not raise DoubleClick, so toggling twice quickly only
  // toggles.
  if (index >= 0 && !CheckRect(index).contains(at)) strip_->DoubleClick(index);
}

void TThumbStripView::wheelEvent(QWheelEvent* event) {
  // Either direction of the wheel moves the strip, one cell a notch.
  const QPoint angle = event->angleDelta();
  // Vertical movement wins, and horizontal movement counts only when there is none. For example,
  // two 60-unit touchpad steps make one 120 notch, and a positive notch lowers the value by one
  // cell, towards the first items.
  wheel_rest_ += angle.y() != 0 ? angle.y() : angle.x();
  // Division truncates toward zero, so -90 makes no notch and stays in wheel_rest_.
  const int notches = wheel_rest_ / QWheelEvent::DefaultDeltasPerStep;
  wheel_rest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
  QScrollBar* bar = horizontalScrollBar();
  bar->setValue(bar->value() - notches * CellWidth());
  event->accept();
}

bool TThumbStripView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The event is consumed either way. With no cut name any old tip is hidden; otherwise the tip
    // lasts while the pointer stays in that cell's text area.
    const QString tip = ToolTipAt(help->pos());
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, viewport(), TextRect(IndexAt(help->pos())));
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TThumbStripView::keyPressEvent(QKeyEvent* event) {
  const int selected = strip_->Selected();
  switch (event->key()) {
    case Qt::Key_Space:
      // Left and Right stop at the ends. Right with no selection (-1) selects index 0 when there
      // are items.
      strip_->ToggleSelected();
      return;
    case Qt::Key_Left:
      if (selected > 0) strip_->Select(selected - 1);
      return;
    case Qt::Key_Right:
      if (selected + 1 < strip_->Count()) strip_->Select(selected + 1);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

}  // namespace sorvelin::gui

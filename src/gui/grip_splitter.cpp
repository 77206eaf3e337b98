/*
 * TGripSplitter keeps the last pane's size in a shared ui::TPanelSplitter. A user drag reports the
 * last pane's size to that state, and Apply writes the state's width, or zero when collapsed, back
 * into the splitter. Each handle is a TGripHandle that paints a dotted grip and tells a click from
 * a drag. It passes clicks and double clicks, with their position along the handle, to the state
 * and then calls Apply.
 */
#include "gui/grip_splitter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace sorvelin::gui {

TGripSplitter::TGripSplitter(Qt::Orientation orientation, ui::TPanelSplitter& state,
                             QWidget* parent)
    : QSplitter(orientation, parent), state_(state) {
  setHandleWidth(8);
  connect(this, &QSplitter::splitterMoved, this, [this] {
    const QList<int> s = sizes();
    // Only the last pane's size goes to the state, and only when the splitter has panes.
    if (!s.isEmpty()) state_.Dragged(s.last());
  });
}

void TGripSplitter::Apply() {
  if (count() < 2) return;
  const int total = orientation() == Qt::Horizontal ? width() : height();
  const int last = state_.Collapsed() ? 0 : state_.Width();
  QList<int> s = sizes();
  // The first pane takes whatever the handles and the last pane leave, at least 1. For example,
  // 800 wide with 3 panes, 8-pixel handles and a last pane of 200 gives 800-16-200=584, and the
  // middle pane gets 0.
  const int others = std::max(total - handleWidth() * (count() - 1) - last, 1);
  for (int i = 0; i + 1 < s.size(); ++i) s[i] = i == 0 ? others : 0;
  s.last() = last;
  setSizes(s);
}

QSplitterHandle* TGripSplitter::createHandle() {
  return new TGripHandle(orientation(), this);
}

TGripHandle::TGripHandle(Qt::Orientation orientation, TGripSplitter* parent)
    : QSplitterHandle(orientation, parent), grip_splitter_(parent) {
  setAttribute(Qt::WA_Hover);
}

int TGripHandle::Along(const QPoint& p) const {
  return orientation() == Qt::Horizontal ? p.y() : p.x();
}

int TGripHandle::Length() const {
  return orientation() == Qt::Horizontal ? height() : width();
}

void TGripHandle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), hover_ ? QColor(Qt::white) : palette().window().color());
  // The grip: a column of dots in the middle of the handle.
  const int span = ui::TPanelSplitter::kGripLengths * ui::TPanelSplitter::kGripSize;
  const int start = Length() / 2 - span / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().mid());
  // Dots are 5 pixels apart, starting 4 in and stopping 2 short of the end of the span.
  for (int at = start + 4; at < start + span - 2; at += 5) {
    const QPoint centre =
        orientation() == Qt::Horizontal ? QPoint(width() / 2, at) : QPoint(at, height() / 2);
    painter.drawEllipse(centre, 1, 1);
  }
}

void TGripHandle::mousePressEvent(QMouseEvent* event) {
  pressed_at_ = event->position().toPoint();
  moved_ = false;
  QSplitterHandle::mousePressEvent(event);
}

void TGripHandle::mouseMoveEvent(QMouseEvent* event) {
  // Moving past the platform drag distance marks the press as a drag, so the release will not
  // count as a click.
  if ((event->position().toPoint() - pressed_at_).manhattanLength() >=
      QApplication::startDragDistance())
    moved_ = true;
  QSplitterHandle::mouseMoveEvent(event);
}

void TGripHandle::mouseReleaseEvent(QMouseEvent* event) {
  QSplitterHandle::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // The release that ends a double click was already handled by mouseDoubleClickEvent and must not
  // toggle the pane a second time.
  if (after_double_click_) {
    after_double_click_ = false;
    return;
  }
  // The state judges from the press position and the handle length whether the grip was hit; Apply
  // runs only when it returns true.
  if (!moved_ && grip_splitter_->State().Click(Along(pressed_at_), Length()))
    grip_splitter_->Apply();
}

void TGripHandle::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  after_double_click_ = true;
  grip_splitter_->State().DoubleClick(Along(event->position().toPoint()), Length());
  grip_splitter_->Apply();
}

void TGripHandle::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QSplitterHandle::enterEvent(event);
}

void TGripHandle::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QSplitterHandle::leaveEvent(event);
}

}  // namespace sorvelin::gui

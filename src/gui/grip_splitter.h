#pragma once
// A splitter whose handle carries a grip: a click on the grip or a double click collapses the
// last pane, the same again brings it back; the handle turns white under the mouse. The state
// and the decisions are ui::TPanelSplitter's.
#include <QSplitter>
#include <QSplitterHandle>

#include "ui/panel_splitter.h"

namespace sorvelin::gui {

class TGripSplitter : public QSplitter {
 public:
  TGripSplitter(Qt::Orientation orientation, ui::TPanelSplitter& state, QWidget* parent);
  // Sizes the last pane from the state.
  void Apply();
  ui::TPanelSplitter& State() { return state_; }

 protected:
  QSplitterHandle* createHandle() override;

 private:
  ui::TPanelSplitter& state_;
};

class TGripHandle : public QSplitterHandle {
 public:
  TGripHandle(Qt::Orientation orientation, TGripSplitter* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The position along the handle and its length.
  int Along(const QPoint& p) const;
  int Length() const;
  TGripSplitter* grip_splitter_;
  QPoint pressed_at_;
  bool moved_ = false;
  bool after_double_click_ = false;
  bool hover_ = false;
};

}  // namespace sorvelin::gui

#pragma once
// Window placement for widgets: saved to and restored from the settings store, and centring on
// the primary monitor. The decisions are the plain ones of ui/window_placement.h.
#include <QRect>
#include <string>

#include "ui/window_placement.h"

class QWidget;

namespace sorvelin::gui {

inline ui::Rect ToRect(const QRect& r) {
  return ui::Rect::FromSize(r.x(), r.y(), r.width(), r.height());
}
inline QRect ToQRect(const ui::Rect& r) {
  return QRect(r.left, r.top, r.width(), r.height());
}

// Writes the form's bounds (maximised or not) as the value named after the form's objectName in
// the store's section; a form without a name has nowhere to go and is skipped.
void SaveWindowPlacement(QWidget* form, const std::string& section);
// Applies the stored placement: maximises, moves or resizes the form as the stored record asks
// (see ui::DecideRestoredPlacement), and centres it on the primary monitor when it would then
// lie on no monitor. Call before the form is first shown, or while it is being shown.
void RestoreWindowPlacement(QWidget* form, const std::string& section);
// Shrinks the form to the primary monitor's work area where it is larger, then centres it there.
void CenterOnPrimaryMonitor(QWidget* form);

}  // namespace sorvelin::gui

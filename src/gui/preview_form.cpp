#include "gui/preview_form.h"

namespace sorvelin::gui {

TPreviewForm::TPreviewForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("PreviewForm");
  setWindowTitle("Preview");
  resize(800, 600);
}

}  // namespace sorvelin::gui

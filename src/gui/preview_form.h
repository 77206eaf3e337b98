#pragma once
#include <QWidget>

namespace sorvelin::gui {

// The separate full preview window; created hidden after the main window.
class TPreviewForm : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewForm(QWidget* parent = nullptr);
};

}  // namespace sorvelin::gui

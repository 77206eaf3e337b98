#pragma once
// The full preview window: one image of the results large, with zoom, Previous/Next along the
// grid and "Mark for deletion". Every decision is the preview-window controller's.
#include <QWidget>
#include <memory>

#include "gui/qt_timer_host.h"
#include "ui/picture_drag.h"
#include "ui/preview_panel.h"
#include "ui/preview_window.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace sorvelin::gui {

class TPreviewForm : public QWidget {
  Q_OBJECT
 public:
  TPreviewForm(ui::TResultsGrid& grid, TSettings& settings, ui::IDialogs& dialogs,
               QWidget* parent = nullptr);
  ~TPreviewForm() override;

  ui::TPreviewWindow& Controller() { return *controller_; }
  // Shows the window, maximised and modal to the application, on the record.
  void Open(TDImage* image);
  QLabel* Picture() const { return picture_; }
  QLabel* ZoomLabel() const { return zoom_label_; }
  ui::TPictureDrag& Drag() { return drag_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Load(const std::string& path);
  void Sync();
  void ApplyZoom();
  double FitZoom() const;

  // Declared before the drag, whose timer it serves.
  QtTimerHost timer_host_;
  ui::TPictureDrag drag_{&timer_host_};
  std::unique_ptr<ui::TPreviewWindow> controller_;
  std::unique_ptr<ui::IPreviewDecoder> decoder_;
  QImage image_;
  QScrollArea* scroll_ = nullptr;
  QLabel* picture_ = nullptr;
  QCheckBox* options_[3] = {};
  QLabel* zoom_label_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QCheckBox* mark_ = nullptr;
  bool syncing_ = false;
  // The zoom follows the fit options until the user zooms by hand.
  bool manual_zoom_ = false;
};

}  // namespace sorvelin::gui

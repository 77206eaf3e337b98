#pragma once
// The "Preview" tab: the two picture panels with their path labels and the view-option buttons,
// drawn from the panes controller; the loaders' results are collected on the window's thread.
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/preview_panes.h"

class QToolButton;

namespace sorvelin {
class TSettings;
}

namespace sorvelin::gui {

// A picture centred in the widget: shrunk to fit (AutoShrink), stretched to fit (AutoStretch),
// else at 100 %; smooth scaling on request.
class TPictureView : public QWidget {
  Q_OBJECT
 public:
  explicit TPictureView(QWidget* parent = nullptr);
  void SetPicture(const imaging::Bitmap* bitmap);
  void SetOptions(bool shrink, bool stretch, bool smooth);
  bool HasPicture() const { return !image_.isNull(); }
  const QImage& Image() const { return image_; }
  // The rectangle the picture is drawn in.
  QRect PictureRect() const;
  std::function<void()> OnClicked;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  bool shrink_ = true, stretch_ = true, smooth_ = true;
};

// A label showing a path shortened to its width.
class TPathLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TPathLabel(QWidget* parent = nullptr);
  void SetPath(const std::string& path);
  const std::string& Path() const { return path_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();
  std::string path_;
};

class TPreviewTab : public QWidget {
  Q_OBJECT
 public:
  TPreviewTab(ui::TResultsGrid& grid, ui::ITimerHost* timer_host, QWidget* parent = nullptr);
  ~TPreviewTab() override;

  ui::TPreviewPanes& Panes() { return *panes_; }
  TPictureView* View(ui::TPreviewPanes::Side side) const { return views_[side]; }
  TPathLabel* Label(ui::TPreviewPanes::Side side) const { return labels_[side]; }
  // Re-reads the view and loading options.
  void ApplySettings(const TSettings& settings);
  // A view option button was flipped: its new state.
  std::function<void(int option, bool on)> OnOptionToggled;
  // Shows the panes' state (the panes' OnChanged).
  void Refresh();
  // A click on a panel that shows an image.
  std::function<void(TDImage*)> OnOpenPreview;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SizesToPanes();

  std::unique_ptr<ui::TPreviewPanes> panes_;
  TPictureView* views_[2] = {};
  TPathLabel* labels_[2] = {};
  QWidget* boxes_[2] = {};
  QWidget* toolbar_ = nullptr;
  QToolButton* options_[3] = {};
};

}  // namespace sorvelin::gui

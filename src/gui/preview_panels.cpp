/*
 * Qt views for the preview tab: two picture panes, each over a path label, and a column of three
 * option toggles. TPreviewTab owns a TPreviewPanes controller and wires it both ways: view clicks
 * open the full preview, pane sizes go to the controller on every resize, loader results reach the
 * GUI thread through queued calls to Poll, and each OnChanged copies both panels' picture, hint
 * and path into the views. TPictureView draws its own copy of the bitmap centred and fitted by its
 * shrink and stretch options, and TPathLabel shortens its path to the width it has.
 */
#include "gui/preview_panels.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/settings.h"
#include "engine/dimage.h"

namespace sorvelin::gui {

namespace {
QString ToQ(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace

TPictureView::TPictureView(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  setMinimumSize(40, 40);
}

void TPictureView::SetPicture(const imaging::Bitmap* bitmap) {
  if (!bitmap || bitmap->empty()) {
    image_ = QImage();
  } else {
    // The bitmap is wrapped with its row stride and copied, so the view keeps its picture after
    // the panel's bitmap changes.
    image_ = QImage(bitmap->data(), bitmap->width(), bitmap->height(),
                    static_cast<qsizetype>(bitmap->stride()), QImage::Format_RGB888)
                 .copy();
  }
  update();
}

void TPictureView::SetOptions(bool shrink, bool stretch, bool smooth) {
  shrink_ = shrink;
  stretch_ = stretch;
  smooth_ = smooth;
  update();
}

// The image is fitted to the widget, keeping its ratio, when it is larger on either side and
// shrink is on, or no larger and stretch is on; otherwise it keeps its own size. It is centred
// either way: a 400x300 image in a 200x200 view with shrink on gives 200x150 at (0, 25).
QRect TPictureView::PictureRect() const {
  if (image_.isNull()) return {};
  QSize size = image_.size();
  const bool larger = size.width() > width() || size.height() > height();
  if ((larger && shrink_) || (!larger && stretch_))
    size = size.scaled(this->size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TPictureView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  // Smooth resize turns on filtered scaling for the drawn image.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
  painter.drawImage(PictureRect(), image_);
}

void TPictureView::mouseReleaseEvent(QMouseEvent* event) {
  // Fires only if the left button is released inside the view, so a press dragged off it opens
  // nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      OnClicked)
    OnClicked();
}

TPathLabel::TPathLabel(QWidget* parent) : QLabel(parent) {
  // An ignored horizontal policy with a small minimum keeps a long path from widening the group
  // box; the full path stays in the tooltip.
  setMinimumWidth(20);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TPathLabel::SetPath(const std::string& path) {
  path_ = path;
  setToolTip(ToQ(path));
  Fit();
}

void TPathLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void TPathLabel::Fit() {
  const QFontMetrics metrics(font());
  // Leaves 4 pixels of room and lets ShortenPath test each candidate text against its width in the
  // label's current font.
  const int room = contentsRect().width() - 4;
  setText(ToQ(ui::ShortenPath(path_, [&](const std::string& text) {
    return metrics.horizontalAdvance(ToQ(text)) <= room;
  })));
}

TPreviewTab::TPreviewTab(ui::TResultsGrid& grid, ui::ITimerHost* timer_host, QWidget* parent)
    : QWidget(parent), panes_(std::make_unique<ui::TPreviewPanes>(grid, timer_host)) {
  setObjectName("PreviewTab");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  const char* captions[2] = {ui::kFirstInGroupCaption, ui::kSelectedInGroupCaption};
  for (int side = 0; side < 2; ++side) {
    auto* box = new QGroupBox(captions[side], this);
    box->setObjectName(side == 0 ? "FirstInGroup" : "SelectedInGroup");
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(3, 3, 3, 3);
    views_[side] = new TPictureView(box);
    views_[side]->setObjectName(side == 0 ? "PreviewImage1" : "PreviewImage2");
    labels_[side] = new TPathLabel(box);
    labels_[side]->setObjectName(side == 0 ? "PreviewLabel1" : "PreviewLabel2");
    bl->addWidget(views_[side], 1);
    bl->addWidget(labels_[side]);
    boxes_[side] = box;
    layout->addWidget(box, 1);
    views_[side]->OnClicked = [this, side] {
      // Opens the full preview only when the panel has a record and the view shows a picture.
      TDImage* tag = panes_->Panel(static_cast<ui::TPreviewPanes::Side>(side)).Tag;
      if (tag && views_[side]->HasPicture() && OnOpenPreview) OnOpenPreview(tag);
    };
  }
  toolbar_ = new QWidget(this);
  auto* tl = new QVBoxLayout(toolbar_);
  tl->setContentsMargins(0, 0, 0, 0);
  const char* names[3] = {"Auto shrink", "Auto stretch", "Smooth resize"};
  const char* texts[3] = {"Shrink", "Stretch", "Smooth"};
  for (int i = 0; i < 3; ++i) {
    options_[i] = new QToolButton(toolbar_);
    options_[i]->setCheckable(true);
    options_[i]->setToolTip(names[i]);
    options_[i]->setText(texts[i]);
    options_[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Object names are the tooltips without spaces, e.g. "Autoshrink".
    options_[i]->setObjectName(QString(names[i]).remove(' '));
    connect(options_[i], &QToolButton::toggled, this, [this, i](bool on) {
      if (OnOptionToggled) OnOptionToggled(i, on);
    });
    tl->addWidget(options_[i]);
  }
  tl->addStretch(1);
  layout->addWidget(toolbar_);

  panes_->AltHeld = [] {
    // The Alt state is read from the keyboard whenever the panes ask, not from an event.
    return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
  };
  panes_->OnResultReady = [this](ui::TPreviewPanes::Side side) {
    // From the loader's thread; dropped by Qt if this tab is gone by then.
    QMetaObject::invokeMethod(
        this, [this, side] { panes_->Poll(side); }, Qt::QueuedConnection);
  };
  panes_->OnChanged = [this] { Refresh(); };
  // Gives the panes a starting size before the tab is laid out.
  SizesToPanes();
}

TPreviewTab::~TPreviewTab() {
  // OnChanged is cleared before the loaders stop, so no change reported during teardown reaches
  // Refresh.
  panes_->OnChanged = nullptr;
  panes_->StopLoaders();
}

void TPreviewTab::ApplySettings(const TSettings& settings) {
  for (int i = 0; i < 3; ++i) {
    const bool on = i == 0   ? settings.AutoShrink
                    : i == 1 ? settings.AutoStretch
                             : settings.SmoothResize;
    // The blocker keeps setChecked from firing OnOptionToggled, so applying settings does not come
    // back as a user toggle.
    QSignalBlocker block(options_[i]);
    options_[i]->setChecked(on);
  }
  for (TPictureView* view : views_)
    view->SetOptions(settings.AutoShrink, settings.AutoStretch, settings.SmoothResize);
  panes_->QuickLoad = settings.QuickLoad;
  panes_->AdjustOrientation = settings.AdjustOrientation;
}

void TPreviewTab::Refresh() {
  for (int side = 0; side < 2; ++side) {
    const auto& panel = panes_->Panel(static_cast<ui::TPreviewPanes::Side>(side));
    // A panel without a picture passes null, which empties the view.
    views_[side]->SetPicture(panel.HasPicture ? &panel.Picture : nullptr);
    views_[side]->setToolTip(ToQ(panel.Hint));
    labels_[side]->SetPath(panel.Path);
  }
}

void TPreviewTab::SizesToPanes() {
  // A tab not shown yet has not laid its views out: a modest size rather than a full-size decode.
  for (int side = 0; side < 2; ++side) {
    // expandedTo takes the larger value on each side: a 0x0 view gives 320x240, and a 500x200 view
    // gives 500x240.
    const QSize size = views_[side]->size().expandedTo(QSize(320, 240));
    panes_->SetPanelSize(static_cast<ui::TPreviewPanes::Side>(side), size.width(), size.height());
  }
}

void TPreviewTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Each resize passes the new view sizes on to the panes.
  SizesToPanes();
}

}  // namespace sorvelin::gui

/*
 * Hosts the preview-window controller in a maximised, application-modal window. The controller
 * drives the view through callbacks set in the constructor, and each OnChanged runs Sync, which
 * may pick a fit zoom, mirrors the controller's state into the checkboxes, buttons and labels, and
 * redraws the scaled picture. Keys are mapped to controller keys, and mouse presses, moves and
 * releases on the picture or its viewport go to the drag helper for panning and click-zoom. The
 * syncing_ flag keeps the checkbox changes made by Sync from echoing back into the controller, and
 * manual_zoom_ decides whether the fit options or the user own the zoom.
 */
#include "gui/preview_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "config/settings.h"
#include "engine/dimage.h"

namespace sorvelin::gui {

namespace {
QString ToQ(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace

TPreviewForm::TPreviewForm(ui::TResultsGrid& grid, TSettings& settings, ui::IDialogs& dialogs,
                           QWidget* parent)
    : QWidget(parent, Qt::Window),
      controller_(std::make_unique<ui::TPreviewWindow>(grid, settings, dialogs)),
      decoder_(ui::MakeImageDecoder()) {
  setObjectName("PreviewForm");
  setWindowTitle("Preview");
  setWindowModality(Qt::ApplicationModal);
  setMinimumSize(550, 250);
  auto* layout = new QVBoxLayout(this);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setFrameShape(QFrame::NoFrame);
  picture_ = new QLabel;
  picture_->setObjectName("PreviewPicture");
  picture_->setCursor(Qt::CrossCursor);
  scroll_->setWidget(picture_);
  // Both the viewport and the picture are filtered: a picture smaller than the viewport leaves
  // room around it, and clicks there land on the viewport.
  scroll_->viewport()->installEventFilter(this);
  picture_->installEventFilter(this);
  layout->addWidget(scroll_, 1);

  auto* options = new QHBoxLayout;
  const char* captions[3] = {"Auto shrink (Q)", "Auto stretch (W)", "Smooth resize (E)"};
  for (int i = 0; i < 3; ++i) {
    options_[i] = new QCheckBox(captions[i], this);
    // No focus for the checkboxes, so arrows, Space and the letter keys stay with the window's
    // keyPressEvent.
    options_[i]->setFocusPolicy(Qt::NoFocus);
    connect(options_[i], &QCheckBox::toggled, this, [this, i](bool on) {
      // Toggles made by Sync itself are ignored; a user toggle hands the zoom back to the fit
      // options.
      if (syncing_) return;
      manual_zoom_ = false;
      if (i == 0) controller_->SetAutoShrink(on);
      if (i == 1) controller_->SetAutoStretch(on);
      if (i == 2) controller_->SetSmoothResize(on);
    });
    options->addWidget(options_[i]);
  }
  options->addStretch(1);
  layout->addLayout(options);

  auto* bottom = new QHBoxLayout;
  zoom_label_ = new QLabel(this);
  zoom_label_->setObjectName("ZoomLabel");
  previous_ = new QPushButton("<  Previous", this);
  next_ = new QPushButton("Next  >", this);
  mark_ = new QCheckBox(ui::kMarkForDeletionCaption, this);
  for (QWidget* w : std::initializer_list<QWidget*>{previous_, next_, mark_})
    w->setFocusPolicy(Qt::NoFocus);
  connect(previous_, &QPushButton::clicked, this, [this] { controller_->Previous(); });
  connect(next_, &QPushButton::clicked, this, [this] { controller_->Next(); });
  connect(mark_, &QCheckBox::toggled, this, [this](bool on) {
    if (!syncing_) controller_->SetMark(on);
  });
  bottom->addWidget(zoom_label_);
  bottom->addStretch(1);
  bottom->addWidget(previous_);
  bottom->addWidget(next_);
  bottom->addStretch(1);
  bottom->addWidget(mark_);
  layout->addLayout(bottom);

  // The controller calls back into the window: LoadPicture decodes a file into image_, and
  // FitPicture fixes the zoom at the fit value and marks it as chosen by hand, so later Syncs keep
  // it.
  controller_->LoadPicture = [this](const std::string& path) { Load(path); };
  controller_->FitPicture = [this] {
    manual_zoom_ = true;
    controller_->SetZoom(FitZoom());
  };
  controller_->CloseWindow = [this] {
    // Queued, so the window closes after the controller's call has returned rather than in the
    // middle of it.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  };
  controller_->OnChanged = [this] { Sync(); };
  // Fills the controls from the controller before the window is first shown.
  Sync();
}

TPreviewForm::~TPreviewForm() {
  // OnChanged is cleared first so a change reported during teardown does not run Sync on a window
  // being destroyed.
  controller_->OnChanged = nullptr;
}

void TPreviewForm::Open(TDImage* image) {
  manual_zoom_ = false;
  // The wait cursor covers showing the maximised window; the picture load that controller_->Open
  // may start sets its own in Load.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  showMaximized();
  QApplication::restoreOverrideCursor();
  controller_->Open(image);
  drag_.Shown();
}

void TPreviewForm::Load(const std::string& path) {
  // The old image is dropped first, so an empty path or a failed decode leaves no picture and
  // ApplyZoom clears the label.
  image_ = QImage();
  if (!path.empty()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui::TPreviewRequest request;
    request.path = path;
    request.adjust_orientation = controller_->AdjustOrientation();
    ui::TPreviewPicture picture;
    if (decoder_->Decode(request, picture))
      image_ = QImage(picture.bitmap.data(), picture.bitmap.width(), picture.bitmap.height(),
                      static_cast<qsizetype>(picture.bitmap.stride()), QImage::Format_RGB888)
                   .copy();
    QApplication::restoreOverrideCursor();
  }
  // A new picture starts under the fit options again.
  manual_zoom_ = false;
}

// Percentage at which the whole image fits the viewport, the smaller of the two side ratios: a
// 2000x1000 image in a 1000x800 viewport gives min(50, 80) = 50. With no image it is 100.
double TPreviewForm::FitZoom() const {
  if (image_.isNull()) return 100;
  const QSize room = scroll_->viewport()->size();
  return std::min(100.0 * room.width() / image_.width(), 100.0 * room.height() / image_.height());
}

void TPreviewForm::ApplyZoom() {
  // With no image the label is emptied and shrunk to nothing, so no scroll bars remain.
  if (image_.isNull()) {
    picture_->clear();
    picture_->resize(0, 0);
    return;
  }
  // Each side is the zoom percentage of the image, truncated and at least 1 pixel: 2000x1000 at
  // 12.5 gives 250x125, and a 3-pixel side at 10 still gives 1.
  const QSize size(std::max(1, static_cast<int>(image_.width() * controller_->Zoom() / 100)),
                   std::max(1, static_cast<int>(image_.height() * controller_->Zoom() / 100)));
  // IgnoreAspectRatio is used because size already keeps the ratio; SmoothResize picks the filter.
  picture_->setPixmap(QPixmap::fromImage(image_.scaled(
      size, Qt::IgnoreAspectRatio,
      controller_->SmoothResize() ? Qt::SmoothTransformation : Qt::FastTransformation)));
  // The label takes the scaled size so the scroll area's bars match the picture.
  picture_->resize(size);
}

void TPreviewForm::Sync() {
  syncing_ = true;
  ui::TPreviewWindow& c = *controller_;
  // The fit options choose the zoom until the user zooms by hand.
  if (!manual_zoom_ && !image_.isNull()) {
    const double fit = FitZoom();
    double zoom = 100;
    // The zoom is 100 unless the image is too big with Auto shrink on or too small with Auto
    // stretch on: fit 50 with shrink on gives 50, fit 50 with shrink off gives 100, and fit 150
    // with stretch on gives 150.
    if ((fit < 100 && c.AutoShrink()) || (fit > 100 && c.AutoStretch())) zoom = fit;
    if (zoom != c.Zoom()) c.SetZoom(zoom);  // runs Sync again with the new zoom
  }
  setWindowTitle(ToQ(c.Caption()));
  options_[0]->setChecked(c.AutoShrink());
  options_[1]->setChecked(c.AutoStretch());
  options_[2]->setChecked(c.SmoothResize());
  mark_->setChecked(c.Mark());
  previous_->setEnabled(c.PreviousEnabled());
  next_->setEnabled(c.NextEnabled());
  zoom_label_->setText(ToQ(c.ZoomText()));
  ApplyZoom();
  syncing_ = false;
}

// Maps Qt keys to the controller's key set; plus, minus, slash and asterisk count only from the
// numeric keypad, and keys the controller does not take go on to QWidget.
void TPreviewForm::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool keypad = mods & Qt::KeypadModifier;
  using K = ui::TPreviewKey;
  K key = K::Other;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = K::Enter;
      break;
    case Qt::Key_PageDown:
      key = K::PageDown;
      break;
    case Qt::Key_Right:
      key = K::Right;
      break;
    case Qt::Key_PageUp:
      key = K::PageUp;
      break;
    case Qt::Key_Left:
      key = K::Left;
      break;
    case Qt::Key_Escape:
      key = K::Escape;
      break;
    case Qt::Key_Space:
      key = K::Space;
      break;
    case Qt::Key_C:
      key = K::C;
      break;
    case Qt::Key_Q:
      key = K::Q;
      break;
    case Qt::Key_W:
      key = K::W;
      break;
    case Qt::Key_E:
      key = K::E;
      break;
    case Qt::Key_Plus:
      key = keypad ? K::PadPlus : K::Other;
      break;
    case Qt::Key_Minus:
      key = keypad ? K::PadMinus : K::Other;
      break;
    case Qt::Key_Slash:
      key = keypad ? K::PadDivide : K::Other;
      break;
    case Qt::Key_Asterisk:
      key = keypad ? K::PadMultiply : K::Other;
      break;
    case Qt::Key_Delete:
      key = K::Delete;
      break;
    default:
      break;
  }
  // Keypad zoom keys take the zoom by hand; Q and W, the fit-option shortcuts named in the
  // checkbox captions, give it back to the fit options.
  if (key == K::PadPlus || key == K::PadMinus || key == K::PadDivide) manual_zoom_ = true;
  if (key == K::Q || key == K::W) manual_zoom_ = false;
  if (!controller_->Key(key, mods & Qt::ShiftModifier, mods & Qt::ControlModifier,
                        mods & Qt::AltModifier))
    QWidget::keyPressEvent(event);
}

bool TPreviewForm::eventFilter(QObject* watched, QEvent* event) {
  using Drag = ui::TPictureDrag;
  const bool mouse_event = event->type() == QEvent::MouseButtonPress ||
                           event->type() == QEvent::MouseMove ||
                           event->type() == QEvent::MouseButtonRelease;
  if (mouse_event && (watched == picture_ || watched == scroll_->viewport())) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only presses and releases of the left or right button count as known; moves carry no button
    // of their own.
    const bool known_button =
        event->type() != QEvent::MouseMove &&
        (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton);
    const Drag::Button button = known_button && mouse->button() == Qt::RightButton
                                    ? Drag::Button::Right
                                    : Drag::Button::Left;
    // Positions on the viewport, which stays put while the picture scrolls under the mouse.
    const QPoint at = scroll_->viewport()->mapFromGlobal(mouse->globalPosition().toPoint());
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // Other buttons fall through to the default handling.
        if (!known_button) break;
        drag_.Press(button, at.x(), at.y());
        return true;
      case QEvent::MouseMove: {
        int dx = 0, dy = 0;
        // Move reports an offset only once it counts as a drag; the scroll bars shift by it and
        // clamp to their own range.
        if (drag_.Move(at.x(), at.y(), dx, dy)) {
          picture_->setCursor(Qt::ClosedHandCursor);
          scroll_->horizontalScrollBar()->setValue(scroll_->horizontalScrollBar()->value() + dx);
          scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->value() + dy);
          return true;
        }
        break;
      }
      case QEvent::MouseButtonRelease: {
        if (!known_button) break;
        // Release reports whether the press was a zoom click; if so the zoom steps through ZoomIn
        // or ZoomOut and becomes manual.
        const Drag::Click click = drag_.Release(button);
        picture_->setCursor(Qt::CrossCursor);
        if (click != Drag::Click::None) {
          manual_zoom_ = true;
          const double z = controller_->Zoom();
          controller_->SetZoom(click == Drag::Click::ZoomIn ? ui::ZoomIn(z) : ui::ZoomOut(z));
        }
        // Left and right releases are consumed even when they give no click.
        return true;
      }
      default:
        break;
    }
  }
  // Entering the picture gives the window focus so the keys reach keyPressEvent at once.
  if (watched == picture_ && event->type() == QEvent::Enter) setFocus();
  return QWidget::eventFilter(watched, event);
}

void TPreviewForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize changes the fit zoom, so Sync runs after the base handler has applied the new size.
  Sync();
}

void TPreviewForm::closeEvent(QCloseEvent* event) {
  // Closing tells the drag first, then drops the image and pixmap so the closed window holds no
  // picture.
  drag_.Closed();
  image_ = QImage();
  picture_->clear();
  QWidget::closeEvent(event);
}

}  // namespace sorvelin::gui

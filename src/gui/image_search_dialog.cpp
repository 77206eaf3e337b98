/*
 * Shows a TSearchForm's sample images as an icon strip and runs the form's commands from the side
 * buttons, the Delete key and file drops. After each command, ShowSamples brings the strip in line
 * with the form's list, keeping matching items and adding new ones with a placeholder icon.
 * Thumbnails come from a TThumbnailLoader: WantVisible asks it for the items in view, its ready
 * callback queues PollThumbnails, and ShowIcons swaps placeholders and pictures as the loader
 * keeps or drops them. Each item holds its path under Qt::UserRole and a shown flag under
 * Qt::UserRole + 1.
 */
#include "gui/image_search_dialog.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/imaging/bitmap.h"
#include "gui/qt_dialogs.h"
#include "ui/image_search_form.h"
#include "ui/thumbnail_loader.h"

namespace sorvelin::gui {
namespace {

constexpr int kThumb = ui::kSampleThumbSize;

// The picture centred in the thumbnail box.
QIcon ThumbnailIcon(const imaging::Bitmap& bmp) {
  // The QImage only wraps the bitmap's bytes as 24-bit RGB rows of stride bytes; scaled() makes
  // the copy that is drawn.
  const QImage image(bmp.data(), bmp.width(), bmp.height(), static_cast<qsizetype>(bmp.stride()),
                     QImage::Format_RGB888);
  QPixmap square(kThumb, kThumb);
  square.fill(Qt::transparent);
  const QImage scaled = image.scaled(kThumb, kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&square);
  // The offsets centre the scaled picture; for example, a 4:3 picture in a 96-pixel box scales to
  // 96x72 and is drawn at (0, 12).
  painter.drawImage((kThumb - scaled.width()) / 2, (kThumb - scaled.height()) / 2, scaled);
  return QIcon(square);
}

}  // namespace

TSearchDialog::TSearchDialog(ui::TSearchForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog),
      form_(form),
      thumbs_(std::make_unique<ui::TThumbnailLoader>(ui::kMaxSampleThumbnails)) {
  setObjectName("SearchForm");
  setWindowTitle(ui::TSearchForm::kCaption);
  resize(730, 477);
  form_.SetOwner(ToWindowRef(this));
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(ui::kSearchHintText, this);
  hint->setObjectName("HintLabel");
  layout->addWidget(hint);

  auto* middle = new QHBoxLayout;
  auto* group = new QGroupBox(" Sample Images ", this);
  auto* gl = new QVBoxLayout(group);
  strip_ = new QListWidget(group);
  strip_->setObjectName("SampleStrip");
  strip_->setViewMode(QListView::IconMode);
  strip_->setIconSize(QSize(kThumb, kThumb));
  strip_->setGridSize(QSize(kThumb + 16, kThumb + 28));
  strip_->setResizeMode(QListView::Adjust);
  strip_->setMovement(QListView::Static);
  strip_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  strip_->setStyleSheet("QListWidget::item:selected { background: #3cb043; color: white; }");
  strip_->setAcceptDrops(true);
  strip_->viewport()->setAcceptDrops(true);
  strip_->setDragDropMode(QAbstractItemView::DropOnly);
  // Both the list and its viewport are filtered, since key presses reach the list while drag and
  // drop events arrive at the viewport.
  strip_->installEventFilter(this);
  strip_->viewport()->installEventFilter(this);
  gl->addWidget(strip_);
  middle->addWidget(group, 1);
  // The loader reports from its own thread, so the callback only queues PollThumbnails to run on
  // the dialog's thread.
  thumbs_->OnThumbnailReady = [this] {
    QMetaObject::invokeMethod(this, &TSearchDialog::PollThumbnails, Qt::QueuedConnection);
  };
  // Scrolling changes which items are in view, so each scroll asks the loader again.
  connect(strip_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &TSearchDialog::WantVisible);
  connect(strip_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &TSearchDialog::WantVisible);

  auto* side = new QVBoxLayout;
  // Each button is collected in buttons_ and made non-auto-default, so Enter does not press
  // whichever button has focus.
  auto button = [&](const char* text) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    side->addWidget(b);
    buttons_.push_back(b);
    return b;
  };
  auto* add = button("Add Image   ");
  auto* remove = button("Remove Image");
  auto* clear = button("Clear List");
  auto* tutorial = button("Usage Tutorial");
  side->addStretch(1);
  auto* start = button("Start Search");
  start->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  start->setIconSize(QSize(32, 32));
  auto* close = button("Close");
  middle->addLayout(side);
  layout->addLayout(middle, 1);

  status_ = new QLabel(this);
  status_->setObjectName("StatusBar");
  status_->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(status_);

  connect(add, &QPushButton::clicked, this, [this] {
    // The buttons stay disabled while the form works and the strip refills; ShowSamples turns them
    // back on at its end.
    SetButtonsEnabled(false);
    form_.AddImages();
    ShowSamples();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    SetButtonsEnabled(false);
    TakeSelection();
    form_.RemoveSelected();
    ShowSamples();
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    SetButtonsEnabled(false);
    form_.ClearList();
    ShowSamples();
  });
  connect(tutorial, &QPushButton::clicked, this, [this] { form_.ShowTutorial(); });
  connect(start, &QPushButton::clicked, this, [this] {
    // The dialog closes only when the form agrees to start the search.
    if (form_.StartSearch()) accept();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // The selection is copied into the form on every change, the current item becomes the chosen
  // sample when selected, and the status line is refreshed.
  connect(strip_, &QListWidget::itemSelectionChanged, this, [this] {
    TakeSelection();
    if (QListWidgetItem* item = strip_->currentItem(); item && item->isSelected())
      form_.SelectSample(static_cast<size_t>(strip_->row(item)));
    status_->setText(QString::fromStdString(form_.Status()));
  });
}

TSearchDialog::~TSearchDialog() {
  // The loader's thread ends before the dialog it reports to.
  thumbs_.reset();
}

void TSearchDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show fills the strip, and later shows keep it as it is.
  if (opened_) return;
  opened_ = true;
  // The strip fills after the dialog is on screen, so that it shows while thumbnails load.
  SetButtonsEnabled(false);
  QTimer::singleShot(0, this, [this] { ShowSamples(); });
}

void TSearchDialog::SetButtonsEnabled(bool enabled) {
  for (QPushButton* b : buttons_) b->setEnabled(enabled);
}

void TSearchDialog::TakeSelection() {
  form_.Selected.clear();
  for (int i = 0; i < strip_->count(); ++i)
    if (strip_->item(i)->isSelected()) form_.Selected.insert(static_cast<size_t>(i));
}

void TSearchDialog::ShowSamples() {
  SetButtonsEnabled(false);
  // Blocking signals keeps the removals and inserts below from firing itemSelectionChanged and
  // overwriting the form's selection partway through.
  QSignalBlocker block(strip_);
  const std::vector<std::string>& paths = form_.Samples();
  // The loader is told the current paths before the strip drops items whose paths are gone.
  thumbs_->Retain(paths);
  // Walks backwards so that taking an item does not shift the rows still to be visited.
  for (int i = strip_->count(); i-- > 0;) {
    const std::string path = strip_->item(i)->data(Qt::UserRole).toString().toStdString();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) delete strip_->takeItem(i);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    const QString path = QString::fromStdString(paths[i]);
    // A row that already holds the path is kept, and otherwise a placeholder is inserted there.
    // For example, with strip [a, c] and samples [a, b, c], a is kept, b is inserted at 1, and c
    // then matches at 2.
    if (static_cast<int>(i) < strip_->count() &&
        strip_->item(static_cast<int>(i))->data(Qt::UserRole).toString() == path)
      continue;
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_BrowserReload),
                                     QFileInfo(path).fileName());
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
    strip_->insertItem(static_cast<int>(i), item);
    // Processing events after each insert lets the strip repaint while many samples are added.
    QApplication::processEvents();
  }
  status_->setText(QString::fromStdString(form_.Status()));
  SetButtonsEnabled(true);
  // Pictures the loader already holds are applied first, then the items in view are requested.
  ShowIcons();
  WantVisible();
}

void TSearchDialog::WantVisible() {
  if (!strip_) return;
  const QRect view = strip_->viewport()->rect();
  std::vector<ui::TPreviewRequest> wanted;
  // Only items whose rectangle meets the viewport are requested, in row order.
  for (int i = 0; i < strip_->count(); ++i)
    if (strip_->visualItemRect(strip_->item(i)).intersects(view))
      wanted.push_back(form_.ThumbnailRequest(static_cast<size_t>(i)));
  thumbs_->Want(wanted);
}

void TSearchDialog::PollThumbnails() {
  // Icons are refreshed only when Poll reports true.
  if (!thumbs_ || !thumbs_->Poll()) return;
  ShowIcons();
}

void TSearchDialog::ShowIcons() {
  // Only the kept thumbnails hold a picture, so the strip keeps no more than the loader does.
  for (int i = 0; i < strip_->count(); ++i) {
    QListWidgetItem* item = strip_->item(i);
    const std::string path = item->data(Qt::UserRole).toString().toStdString();
    const imaging::Bitmap* bmp = thumbs_->Thumbnail(path);
    // The shown flag keeps an icon that is already set from being rebuilt on every pass.
    const bool shown = item->data(Qt::UserRole + 1).toBool();
    if (bmp && !shown) {
      // An empty bitmap gets the generic file icon instead of a picture.
      item->setIcon(bmp->empty() ? style()->standardIcon(QStyle::SP_FileIcon)
                                 : ThumbnailIcon(*bmp));
      item->setData(Qt::UserRole + 1, true);
    } else if (!bmp && shown) {
      item->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
      item->setData(Qt::UserRole + 1, false);
    }
  }
}

void TSearchDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  WantVisible();
}

bool TSearchDialog::eventFilter(QObject* watched, QEvent* event) {
  // Delete on the strip removes the selected samples the same way the Remove button does.
  if (watched == strip_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    TakeSelection();
    form_.RemoveSelected();
    ShowSamples();
    return true;
  }
  if (watched == strip_->viewport()) {
    // Drags are accepted only when they carry URLs, and anything else goes to the default
    // handling.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> paths;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
      drop->acceptProposedAction();
      form_.Drop(paths);
      ShowSamples();
      return true;
    }
  }
  // Events not handled above go to the default filter.
  return QDialog::eventFilter(watched, event);
}

}  // namespace sorvelin::gui

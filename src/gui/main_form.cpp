/*
 * Builds the main window around a main-window controller and mirrors the controller's state into
 * its widgets. The constructor wires the controller's callbacks, creates the results grid and the
 * widgets, installs an application-wide key filter and calls Sync. From then on every controller
 * change runs Sync, which copies captions, enabled states, panel values, progress, taskbar and
 * tray state into the widgets and ends with SyncFolders; syncing_ is true while either of them is
 * setting widgets. Work that arrives from the scan thread, or from a menu entry's own click, is
 * posted to the window's event queue instead of running at once. The destructor takes down the
 * preview window, strip, view, grid and controller in the order their reads of each other require.
 */
#include "gui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/power.h"
#include "app/registry.h"
#include "gui/app_icon.h"
#include "gui/form_placement.h"
#include "gui/grip_splitter.h"
#include "gui/preview_form.h"
#include "gui/preview_panels.h"
#include "gui/qt_dialogs.h"
#include "gui/qt_timer_host.h"
#include "gui/results_view.h"
#include "gui/taskbar_progress.h"
#include "gui/thumb_strip_view.h"
#include "ui/shut_form.h"

namespace sorvelin::gui {

namespace {

using ui::TCommand;

// Every std::string from the controller is read as UTF-8 by QString::fromStdString.
QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

// Whether typing goes into the widget: there a letter is text, not a command.
bool IsTextField(const QWidget* widget) {
  // No focus widget at all counts as no text field, so the key is treated as a command.
  if (!widget) return false;
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  // Any spin box counts as a text field, read-only or not; every other widget type does not.
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

}  // namespace

// A null dialogs gets a QtDialogs owned by own_dialogs_ for the window's lifetime; a null power
// falls back to SystemPowerActions.
TMainForm::TMainForm(QWidget* parent, ui::IDialogs* dialogs, IPowerActions* power,
                     const std::string& documents_folder)
    : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowIcon(AppIcon());
  if (!dialogs) {
    own_dialogs_ = std::make_unique<QtDialogs>(this);
    dialogs = own_dialogs_.get();
  }
  timer_host_ = std::make_unique<QtTimerHost>();
  ui::TMainControllerDeps deps(*dialogs, power ? *power : SystemPowerActions());
  deps.timer_host = timer_host_.get();
  deps.documents_folder = documents_folder;
  deps.window = ToWindowRef(this);
  controller_ = std::make_unique<ui::TMainController>(std::move(deps));
  ui::TMainController& c = *controller_;
  c.OnScanThreadEnded = [this] {
    // From the scan thread: the end is handled on the window's thread.
    QMetaObject::invokeMethod(
        this, [this] { controller_->Poll(); }, Qt::QueuedConnection);
  };
  // The close is queued, so it runs after the controller's current call has returned and goes
  // through closeEvent and its CanClose check like a close by the user.
  c.OnCloseRequest = [this] {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  };
  // A window that is shown and not minimised is left alone; a hidden one comes back through
  // ShowFromTray only when a tray icon exists.
  c.OnShowFromTray = [this] {
    if (isHidden() && tray_) {
      ShowFromTray();
    } else if (isMinimized()) {
      // Back as it was before (maximised or not), and in front, so the summary is seen.
      setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
      show();
      raise();
      activateWindow();
    }
  };
  // The grid is built on the controller and then registered back into it; the destructor clears
  // that registration before it resets either object.
  grid_ = std::make_unique<ui::TResultsGrid>(c);
  c.SetResultsView(grid_.get());
  // Deleting from disk (the preview window's Shift+Delete) goes through the engine of Perform.
  grid_->DeleteFiles = [this](const std::vector<TDImage*>& images) {
    return controller_->Performer().DeleteFiles(images);
  };
  grid_->SetDateColumnCaption(c.DateColumnCaption());
  // A bound of zero or below leaves the grid's own bound untouched.
  if (c.SimilarityLowBound() > 0) grid_->SetSimilarityLowBound(c.SimilarityLowBound());

  taskbar_ = std::make_unique<TaskbarProgress>(QStringLiteral("pictwin.desktop"));
  setMinimumSize(940, 650);
  // resize respects the minimum set just above, so on a screen smaller than 940x650 the window
  // still opens at 940x650.
  resize(DefaultSize());
  // BuildActions must come first: the menus, toolbar and Sync all look actions up with Action,
  // which returns null for a command not yet made.
  BuildActions();
  BuildMenus();
  BuildToolbar();
  BuildCentre();
  BuildStatusBar();
  BuildTray();
  setAcceptDrops(true);
  // The window sees every key before the focused control does; dialogs and popups are windows
  // of their own and keep their keys.
  qApp->installEventFilter(this);
  // OnChanged is set only once every widget Sync touches exists; the explicit Sync then shows the
  // starting state.
  c.OnChanged = [this] { Sync(); };
  Sync();
}

TMainForm::~TMainForm() {
  // The filter and callbacks are removed before anything is deleted, so neither a key nor the end
  // of a scan reaches the window while it is partly destroyed.
  qApp->removeEventFilter(this);
  controller_->OnChanged = nullptr;
  controller_->OnScanThreadEnded = nullptr;
  // The preview tab's timer lives on the window's timer host, and its panes read the grid.
  delete preview_form_;
  preview_form_ = nullptr;
  delete preview_tab_;
  preview_tab_ = nullptr;
  delete strip_view_;
  strip_view_ = nullptr;
  // The view reads the grid, and the grid the controller: gone in that order.
  delete grid_view_;
  grid_view_ = nullptr;
  // The controller outlives the grid here, so its pointers to the results view and the check
  // commands are cleared before grid_ is reset.
  controller_->SetResultsView(nullptr);
  controller_->SetCheckCommands(nullptr);
  grid_.reset();
  controller_.reset();
}

// Example: with an available area of 1280x720 the result is 1280x700; with no primary screen it
// stays 1326x700.
QSize TMainForm::DefaultSize() {
  QSize size(1326, 700);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  return size;
}

void TMainForm::ShowFromTray() {
  // showNormal also clears the minimised state that led to the hide; the tray icon is hidden
  // again, since changeEvent shows it only while the window is away.
  showNormal();
  if (tray_) tray_->hide();
  raise();
  activateWindow();
}

// syncing_ stays true while widgets are being set from the controller's state, and is cleared
// before SyncFolders, which sets it again itself.
void TMainForm::Sync() {
  ui::TMainController& c = *controller_;
  syncing_ = true;
  setWindowTitle(ToQ(c.WindowCaption()));
  // Each action takes its caption and enabled state from its command; the StartScan action is then
  // overwritten below.
  for (auto& [command, action] : actions_) {
    const ui::TCommandState& state = c.Command(command);
    action->setText(ToQ(state.Caption));
    action->setEnabled(state.Enabled);
  }
  // The start buttons run Stop Scan during a scan.
  const TCommand start = c.StartButtonsStop() ? TCommand::StopScan : TCommand::StartScan;
  // The StartScan action, the Scan panel's button and the tray's start entry all show Stop Scan's
  // caption and enabled state while StartButtonsStop is true.
  QAction* start_action = Action(TCommand::StartScan);
  start_action->setText(ToQ(c.Command(start).Caption));
  start_action->setEnabled(c.Command(start).Enabled);
  start_action->setIcon(c.StartButtonsStop()
                            ? ThemeIcon("media-playback-stop", QStyle::SP_MediaStop, style())
                            : ThemeIcon("media-playback-start", QStyle::SP_MediaPlay, style()));
  // While paused the pause button shows the play icon, because pressing it then resumes.
  Action(TCommand::Pause)
      ->setIcon(c.Paused() ? ThemeIcon("media-playback-start", QStyle::SP_MediaPlay, style())
                           : ThemeIcon("media-playback-pause", QStyle::SP_MediaPause, style()));
  Action(TCommand::Filter)->setChecked(c.FilterOn());
  scan_button_->setText(ToQ(c.Command(start).Caption));
  // The panel's button is enabled whatever the command's state is, unlike the toolbar action.
  scan_button_->setEnabled(true);
  if (tray_start_) {
    tray_start_->setText(ToQ(c.Command(start).Caption));
    tray_start_->setEnabled(c.Command(start).Enabled);
    tray_pause_->setText(ToQ(c.Command(TCommand::Pause).Caption));
    tray_pause_->setEnabled(c.Command(TCommand::Pause).Enabled);
    tray_->setToolTip(ToQ(c.TrayHint()));
    // The timer is started or stopped only when TrayAnimating changes; on a stop the application
    // icon replaces whatever frame was showing.
    if (c.TrayAnimating() && !tray_timer_->isActive()) {
      tray_timer_->start();
    } else if (!c.TrayAnimating() && tray_timer_->isActive()) {
      tray_timer_->stop();
      tray_->setIcon(AppIcon());
    }
  }
  SyncRecent();
  reopen_->setEnabled(c.ControlsEnabled() && !c.RecentProjects().empty());
  auto_check_rules_->setCurrentIndex(c.AutoCheckIndex());
  auto_check_rules_->setToolTip(ToQ(c.AutoCheckHint()));
  exclude_button_->setChecked(c.ExcludeOn());
  exclude_button_->setText(ToQ(c.ExcludeButtonCaption()));

  // Scan panel.
  method_->setCurrentIndex(c.MethodIndex());
  method_->setEnabled(c.ControlsEnabled());
  tags_->setCurrentIndex(c.TagIndex());
  tags_->setEnabled(c.TagNamesEnabled());
  const ui::TSpinState& spin = c.Similarity();
  similarity_->setDecimals(spin.Decimals);
  similarity_->setRange(spin.Min, spin.Max);
  similarity_->setSingleStep(spin.Increment);
  similarity_->setValue(spin.Value);
  similarity_->setEnabled(spin.Enabled);
  sim_label_->setText(ToQ(c.SimilarityLabel()));
  per_label_->setText(ToQ(c.SimilarityUnit()));
  // Refilled only when the list changed, so that an open list is not pulled from under the user.
  QStringList caches;
  for (const auto& entry : c.CacheList()) caches << ToQ(entry);
  QStringList shown;
  for (int i = 0; i < cache_->count(); ++i) shown << cache_->itemText(i);
  if (caches != shown) {
    cache_->clear();
    cache_->addItems(caches);
    // The popup is made as wide as the longest name plus both frames and 24 pixels: a 200-pixel
    // name with 1-pixel frames gives 226.
    int widest = 0;
    for (const QString& name : caches)
      widest = std::max(widest, cache_->view()->fontMetrics().horizontalAdvance(name));
    cache_->view()->setMinimumWidth(widest + 2 * cache_->view()->frameWidth() + 24);
    // The panel's layout would squeeze the box below the width its longest name needs.
    cache_->setMinimumWidth(cache_->sizeHint().width());
  }
  // The index is set after any refill, because clear() leaves no current entry.
  cache_->setCurrentIndex(c.CacheIndex());
  cache_->setEnabled(c.CacheListEnabled());
  delete_cache_->setEnabled(c.CacheListEnabled());
  after_scan_->setCurrentIndex(c.AfterScanIndex());
  folders_panel_->setEnabled(c.ControlsEnabled());
  recurse_->setChecked(c.Settings().Recurse);

  // Results and status.
  preview_tab_->ApplySettings(c.Settings());
  strip_view_->Strip().QuickLoad = c.Settings().QuickLoad;
  strip_view_->Strip().AdjustOrientation = c.Settings().AdjustOrientation;
  results_caption_->setText(ToQ(grid_->CheckStatus()));
  grid_view_->Model()->HeaderChanged();
  const bool autocheck = c.Command(TCommand::Autocheck).Enabled;
  autocheck_button_->setEnabled(autocheck);
  uncheck_all_button_->setEnabled(autocheck);
  ui::TPerformCommand& perform = c.Performer();
  perform_action_->setCurrentIndex(perform.ActionIndex());
  perform_button_->setEnabled(c.Command(TCommand::Perform).Enabled);
  // Set only when it differs, so that the cursor of a user typing stays where it is.
  if (move_to_folder_->text().toStdString() != perform.Destination())
    move_to_folder_->setText(ToQ(perform.Destination()));
  keep_structure_->setChecked(perform.KeepFolderStructure());
  delete_empty_->setChecked(perform.DeleteEmptyFolders());
  // Tabs are matched by caption; an empty name keeps the current tab, and a name that matches no
  // tab changes nothing.
  if (!c.BottomTab().empty())
    for (int i = 0; i < bottom_tabs_->count(); ++i)
      if (bottom_tabs_->tabText(i) == ToQ(c.BottomTab())) bottom_tabs_->setCurrentIndex(i);
  status_->setText(ToQ(c.StatusText()));
  const ui::TProgressBarState& bar = c.ProgressBar();
  // A marquee uses Qt's busy mode, range 0 to 0. Otherwise the maximum is at least 1, so a run
  // with Maximum 0 shows an empty bar and not the busy animation. The taskbar gets Position over
  // Maximum: 30 of 120 shows 0.25, and a Maximum of 0 shows 0 without dividing.
  if (bar.Marquee) {
    progress_->setRange(0, 0);
  } else {
    progress_->setRange(0, std::max(bar.Maximum, 1));
    progress_->setValue(bar.Position);
  }
  // The taskbar button mirrors the bar while a scan runs.
  if (c.Scanning())
    taskbar_->Show(bar.Maximum > 0 ? double(bar.Position) / bar.Maximum : 0.0, bar.Marquee);
  else
    taskbar_->Hide();
  centralWidget()->setCursor(c.BusyCursor() ? Qt::BusyCursor : Qt::ArrowCursor);
  syncing_ = false;
  SyncFolders();
}

void TMainForm::SyncRecent() {
  const std::vector<std::string>& recent = controller_->RecentProjects();
  // Rebuilt only when the list changed: an entry's own click must not delete it under itself.
  if (recent == reopen_shown_) return;
  reopen_shown_ = recent;
  reopen_->clear();
  for (size_t i = 0; i < recent.size(); ++i) {
    // Entries are numbered from 1 as accelerators, and ampersands in a path are doubled so they
    // show as text: entry 0 "A&B.kvelt" becomes "&1 A&&B.kvelt".
    const QString caption = QString("&%1 %2").arg(i + 1).arg(ToQ(recent[i]).replace("&", "&&"));
    // i is captured by value, and Reopen is queued so that a rebuild it causes cannot delete this
    // action inside its own triggered signal.
    connect(reopen_->addAction(caption), &QAction::triggered, this, [this, i] {
      QMetaObject::invokeMethod(
          this, [this, i] { controller_->Reopen(i); }, Qt::QueuedConnection);
    });
  }
}

// Rows are resized to the list's count and items are made only where missing, so existing items
// are reused. Columns 0 and 1 are check boxes for the row's two flags, column 2 is the read-only
// path with itself as tooltip.
void TMainForm::SyncFolders() {
  ui::TFolderList& list = controller_->Folders();
  syncing_ = true;
  folder_grid_->setRowCount(static_cast<int>(list.RowCount()));
  for (size_t row = 0; row < list.RowCount(); ++row) {
    for (int bit = 0; bit < 2; ++bit) {
      auto* item = folder_grid_->item(static_cast<int>(row), bit);
      if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        folder_grid_->setItem(static_cast<int>(row), bit, item);
      }
      item->setCheckState(list.RowFlag(row, bit) ? Qt::Checked : Qt::Unchecked);
    }
    auto* path = folder_grid_->item(static_cast<int>(row), 2);
    if (!path) {
      path = new QTableWidgetItem;
      path->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      folder_grid_->setItem(static_cast<int>(row), 2, path);
    }
    path->setText(ToQ(list.Row(row).Path));
    path->setToolTip(path->text());
  }
  // Selected indexes past the last row are ignored: the first loop checks the bound, and item()
  // returns null for them in the second.
  folder_grid_->clearSelection();
  for (size_t row : list.Selected)
    if (row < list.RowCount()) folder_grid_->selectRow(static_cast<int>(row));
  // selectRow replaces the selection; the rest are added one by one.
  for (size_t row : list.Selected)
    for (int column = 0; column < 3; ++column)
      if (auto* item = folder_grid_->item(static_cast<int>(row), column)) item->setSelected(true);
  // Every context action except separators follows one enabled flag from the list.
  for (QAction* a : folder_grid_->actions())
    if (!a->isSeparator()) a->setEnabled(list.ContextMenuEnabled());
  syncing_ = false;
}

// Runs for every object in the application. Only key presses on widgets of this window count, and
// only at their first delivery, so the controller sees each key once; auto-repeats are skipped.
// Every path returns false, so no key is ever consumed here.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // A key goes to the focus widget first and then up its parents; only the first delivery counts.
  QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : widget->window();
  // With no focus widget the key is first delivered to the window itself. Keys in dialogs and
  // popups fail the window check and pass untouched.
  if (widget != first || widget->window() != this) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->isAutoRepeat()) return false;
  // U goes to the grid together with whether focus is in a text field and the Ctrl and Alt states;
  // Shift is not passed.
  if (key->key() == Qt::Key_U) {
    const Qt::KeyboardModifiers m = key->modifiers();
    grid_->KeyU(IsTextField(QApplication::focusWidget()), (m & Qt::ControlModifier) != 0,
                (m & Qt::AltModifier) != 0);
    // The control still receives the key.
    return false;
  }
  // Only Escape, Q, W and E reach the controller; every other key returns at default, so
  // TKey::Other is never sent.
  ui::TKey k = ui::TKey::Other;
  switch (key->key()) {
    case Qt::Key_Escape:
      k = ui::TKey::Escape;
      break;
    case Qt::Key_Q:
      k = ui::TKey::Q;
      break;
    case Qt::Key_W:
      k = ui::TKey::W;
      break;
    case Qt::Key_E:
      k = ui::TKey::E;
      break;
    default:
      return false;
  }
  const Qt::KeyboardModifiers m = key->modifiers();
  controller_->KeyPreview(k, {.Shift = (m & Qt::ShiftModifier) != 0,
                              .Ctrl = (m & Qt::ControlModifier) != 0,
                              .Alt = (m & Qt::AltModifier) != 0});
  // The control still receives the key.
  return false;
}

void TMainForm::showEvent(QShowEvent* event) {
  // Restored while the window is being shown but before it reaches the screen, so it never
  // appears at its default place first. Later shows (from the tray, after minimising) keep
  // wherever the user left it.
  if (!placement_restored_ && !event->spontaneous()) {
    // The project load is queued, so it runs after the placement below has been restored and after
    // this show has finished.
    placement_restored_ = true;
    // Once the window is up, as the window's own posted start-up work.
    QMetaObject::invokeMethod(
        this, [this] { controller_->LoadLastProject(); }, Qt::QueuedConnection);
    // Placement first, then the right panel's stored split, which the main splitter then applies.
    RestoreWindowPlacement(this, kPlacementSection);
    right_split_.Load(kPlacementSection, kRightPanelName);
    main_splitter_->Apply();
  }
  QMainWindow::showEvent(event);
}

void TMainForm::OpenPreview(TDImage* image) {
  // The preview window is made once, parented to this window, and reused; later calls only open it
  // on the given image.
  if (!preview_form_)
    preview_form_ = new TPreviewForm(*grid_, controller_->Settings(), controller_->Dialogs(), this);
  preview_form_->Open(image);
}

void TMainForm::ShowImageInformation() {
  // Rows come from the preview tab's panes and every item is replaced on each call; the table's
  // actions are enabled only when there is at least one row.
  const std::vector<TExifRow>& rows = preview_tab_->Panes().ExifRows();
  info_->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < info_->rowCount(); ++row) {
    info_->setItem(row, 0, new QTableWidgetItem(ToQ(rows[row].TagName)));
    info_->setItem(row, 1, new QTableWidgetItem(ToQ(rows[row].Value)));
  }
  for (QAction* action : info_->actions()) action->setEnabled(!rows.empty());
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The controller can veto the close outright; after the base handler, an event left unaccepted
  // also stops the saving below.
  if (!controller_->CanClose()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  SaveWindowPlacement(this, kPlacementSection);
  right_split_.Save(kPlacementSection, kRightPanelName);
  // The header's saved state is an opaque byte array, stored as raw bytes under the Grid section's
  // Layout value.
  const QByteArray layout = grid_view_->horizontalHeader()->saveState();
  WriteBinary(kGridSection, kGridLayoutValue, std::vector<uint8_t>(layout.begin(), layout.end()));
  // The controller is closed only after placement, split and layout are saved; the tray icon then
  // goes too.
  controller_->Close();
  if (tray_) tray_->hide();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Acts only on a change into the minimised state.
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // The controller decides, told whether a tray exists; without one HideToTray cannot be acted on
  // because tray_ is null.
  const auto minimized = controller_->Minimized(tray_ != nullptr);
  if (!minimized.HideToTray) return;
  tray_->show();
  // The hide is queued to run after this state change has been handled; the balloon is shown right
  // away.
  QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
  tray_->showMessage(ToQ(minimized.BalloonTitle), ToQ(minimized.BalloonText));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Only URL drags are accepted, and only while the controls are enabled; otherwise no drop
  // arrives.
  if (event->mimeData()->hasUrls() && controller_->ControlsEnabled()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  // Non-local URLs are skipped, so the list handed on may be empty; the drop is accepted either
  // way and Sync then shows the folder list.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  controller_->Folders().DropFolders(paths);
  event->acceptProposedAction();
  Sync();
}

}  // namespace sorvelin::gui

#include "gui/main_form.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app/app_info.h"
#include "app/power.h"
#include "app/registry.h"
#include "engine/auto_check.h"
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

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

// Whether typing goes into the widget: there a letter is text, not a command.
bool IsTextField(const QWidget* widget) {
  if (!widget) return false;
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// The help texts of the folder grid's flag columns break lines with CR.
QString HintText(const char* text) {
  return ToQ(text).replace('\r', '\n');
}

}  // namespace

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
  c.OnCloseRequest = [this] {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  };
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
  grid_ = std::make_unique<ui::TResultsGrid>(c);
  c.SetResultsView(grid_.get());
  // Deleting from disk (the preview window's Shift+Delete) goes through the engine of Perform.
  grid_->DeleteFiles = [this](const std::vector<TDImage*>& images) {
    return controller_->Performer().DeleteFiles(images);
  };
  grid_->SetDateColumnCaption(c.DateColumnCaption());
  if (c.SimilarityLowBound() > 0) grid_->SetSimilarityLowBound(c.SimilarityLowBound());

  taskbar_ = std::make_unique<TaskbarProgress>(QStringLiteral("pictwin.desktop"));
  setMinimumSize(940, 650);
  resize(DefaultSize());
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
  c.OnChanged = [this] { Sync(); };
  Sync();
}

TMainForm::~TMainForm() {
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
  controller_->SetResultsView(nullptr);
  controller_->SetCheckCommands(nullptr);
  grid_.reset();
  controller_.reset();
}

QSize TMainForm::DefaultSize() {
  QSize size(1326, 700);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  return size;
}

QAction* TMainForm::Action(TCommand command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

void TMainForm::BuildActions() {
  ui::TMainController& c = *controller_;
  const QStyle* s = style();
  // Freedesktop names where one fits; the others are the style's.
  const std::map<TCommand, QIcon> icons = {
      {TCommand::NewProject, ThemeIcon("document-new", QStyle::SP_FileIcon, s)},
      {TCommand::OpenProject, ThemeIcon("document-open", QStyle::SP_DialogOpenButton, s)},
      {TCommand::SaveProject, ThemeIcon("document-save", QStyle::SP_DialogSaveButton, s)},
      {TCommand::SaveAsProject, ThemeIcon("document-save-as", QStyle::SP_DialogSaveButton, s)},
      {TCommand::AddFolder, ThemeIcon("folder-new", QStyle::SP_FileDialogNewFolder, s)},
      {TCommand::CompareFolders, s->standardIcon(QStyle::SP_FileDialogDetailedView)},
      {TCommand::Filter, s->standardIcon(QStyle::SP_FileDialogContentsView)},
      {TCommand::ImageSearch, ThemeIcon("system-search", QStyle::SP_FileDialogInfoView, s)},
      {TCommand::ScanLightroom, s->standardIcon(QStyle::SP_DriveHDIcon)},
      {TCommand::StartScan, ThemeIcon("media-playback-start", QStyle::SP_MediaPlay, s)},
      {TCommand::Pause, ThemeIcon("media-playback-pause", QStyle::SP_MediaPause, s)},
      {TCommand::Autocheck, s->standardIcon(QStyle::SP_DialogApplyButton)},
      {TCommand::QuickCheck, s->standardIcon(QStyle::SP_DialogYesButton)},
      {TCommand::Options, ThemeIcon("preferences-system", QStyle::SP_ComputerIcon, s)},
      {TCommand::Exit, ThemeIcon("application-exit", QStyle::SP_DialogCloseButton, s)},
  };

  for (int i = 0; i < static_cast<int>(TCommand::kCount); ++i) {
    const auto command = static_cast<TCommand>(i);
    auto* action = new QAction(ToQ(c.Command(command).Caption), this);
    const auto icon = icons.find(command);
    if (icon != icons.end()) action->setIcon(icon->second);
    actions_[command] = action;
  }
  Action(TCommand::NewProject)->setShortcut(QKeySequence("Ctrl+N"));
  Action(TCommand::SaveProject)->setShortcut(QKeySequence("Ctrl+S"));
  Action(TCommand::Exit)->setShortcut(QKeySequence("Ctrl+X"));
  Action(TCommand::Filter)->setCheckable(true);
  Action(TCommand::ScanLightroom)->setToolTip("Scan Lightroom Catalog File");

  connect(Action(TCommand::NewProject), &QAction::triggered, this,
          [this] { controller_->NewProject(); });
  connect(Action(TCommand::SaveProject), &QAction::triggered, this,
          [this] { controller_->SaveProject(); });
  connect(Action(TCommand::SaveAsProject), &QAction::triggered, this,
          [this] { controller_->SaveAsProject(); });
  connect(Action(TCommand::AddFolder), &QAction::triggered, this, [this] {
    controller_->Folders().AddFolders();
    Sync();
  });
  connect(Action(TCommand::RemoveFolder), &QAction::triggered, this, [this] {
    controller_->Folders().RemoveFolders();
    Sync();
  });
  connect(Action(TCommand::Filter), &QAction::triggered, this,
          [this] { controller_->ToggleFilter(); });
  connect(Action(TCommand::ScanLightroom), &QAction::triggered, this,
          [this] { controller_->ScanLightroom(); });
  connect(Action(TCommand::StartScan), &QAction::triggered, this, &TMainForm::StartOrStop);
  connect(Action(TCommand::StopScan), &QAction::triggered, this,
          [this] { controller_->StopScan(); });
  connect(Action(TCommand::Pause), &QAction::triggered, this,
          [this] { controller_->PauseResume(); });
  connect(Action(TCommand::Exit), &QAction::triggered, this, &QWidget::close);
  connect(Action(TCommand::Autocheck), &QAction::triggered, this,
          [this] { grid_->DoAutoSelect2(ui::TRebuildSender::Button); });
  connect(Action(TCommand::OpenProject), &QAction::triggered, this,
          [this] { controller_->OpenProject(); });
  connect(Action(TCommand::QuickCheck), &QAction::triggered, this,
          [this] { controller_->QuickCheck(); });
  connect(Action(TCommand::Export), &QAction::triggered, this, [this] { controller_->Export(); });
  connect(Action(TCommand::Perform), &QAction::triggered, this, [this] { controller_->Perform(); });
  connect(Action(TCommand::Options), &QAction::triggered, this, [this] { controller_->Options(); });
  connect(Action(TCommand::ImageSearch), &QAction::triggered, this, [this] {
    controller_->ImageSearch();
    Sync();
  });
  connect(Action(TCommand::CompareFolders), &QAction::triggered, this, [this] {
    controller_->CompareFolders();
    Sync();
  });
}

void TMainForm::StartOrStop() {
  if (controller_->StartButtonsStop())
    controller_->StopScan();
  else
    controller_->StartScan(ui::ScanOrigin::StartScan);
}

void TMainForm::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction(Action(TCommand::NewProject));
  // The menu item holds the key: one action per shortcut, or the window takes it for none.
  auto* open = file->addAction("Open Project...");
  open->setShortcut(QKeySequence("Ctrl+O"));
  connect(Action(TCommand::OpenProject), &QAction::changed, open,
          [this, open] { open->setEnabled(Action(TCommand::OpenProject)->isEnabled()); });
  open->setEnabled(Action(TCommand::OpenProject)->isEnabled());
  connect(open, &QAction::triggered, Action(TCommand::OpenProject), &QAction::trigger);
  reopen_ = file->addMenu("Reopen");
  reopen_->setObjectName("ReopenMenu");
  file->addAction(Action(TCommand::SaveProject));
  auto* save_as = file->addAction("Save Project As...");
  connect(Action(TCommand::SaveAsProject), &QAction::changed, save_as,
          [this, save_as] { save_as->setEnabled(Action(TCommand::SaveAsProject)->isEnabled()); });
  save_as->setEnabled(Action(TCommand::SaveAsProject)->isEnabled());
  connect(save_as, &QAction::triggered, Action(TCommand::SaveAsProject), &QAction::trigger);
  file->addSeparator();
  auto* compare = file->addAction("Compare Folders...");
  connect(Action(TCommand::CompareFolders), &QAction::changed, compare,
          [this, compare] { compare->setEnabled(Action(TCommand::CompareFolders)->isEnabled()); });
  compare->setEnabled(Action(TCommand::CompareFolders)->isEnabled());
  connect(compare, &QAction::triggered, Action(TCommand::CompareFolders), &QAction::trigger);
  file->addSeparator();
  file->addAction(Action(TCommand::Export));
  file->addSeparator();
  file->addAction(Action(TCommand::Options));
  file->addSeparator();
  file->addAction(Action(TCommand::Exit));

  QMenu* help = menuBar()->addMenu("&Help");
  auto* help_item = help->addAction("Help");
  help_item->setShortcut(QKeySequence(Qt::Key_F1));
  ui::IDialogs* dialogs = &controller_->Dialogs();
  help_item->setIcon(ThemeIcon("help-contents", QStyle::SP_DialogHelpButton, style()));
  connect(help_item, &QAction::triggered, this, [this] { controller_->ShowHelp(); });
  connect(help->addAction("Go To Homepage"), &QAction::triggered, this,
          [dialogs] { dialogs->OpenWebPage(ui::WebPage::Home); });
  help->addSeparator();
  connect(help->addAction("Tell A Friend"), &QAction::triggered, this, [] {
    QUrl mail("mailto:");
    QUrlQuery query;
    query.addQueryItem("subject", ToQ("Try " + ProductName));
    query.addQueryItem("body",
                       ToQ(ProductName + " finds duplicate and visually similar pictures: " +
                           ui::WebPageAddress(ui::WebPage::Home)));
    mail.setQuery(query);
    QDesktopServices::openUrl(mail);
  });
  connect(help->addAction("Support"), &QAction::triggered, this,
          [dialogs] { dialogs->OpenWebPage(ui::WebPage::Support); });
  connect(help->addAction("FAQ (Frequently Asked Questions)"), &QAction::triggered, this,
          [dialogs] { dialogs->OpenWebPage(ui::WebPage::Faq); });
  help->addSeparator();
  auto* about =
      help->addAction(ThemeIcon("help-about", QStyle::SP_MessageBoxInformation, style()), "About");
  connect(about, &QAction::triggered, this, [this] { controller_->ShowAbout(); });
}

void TMainForm::BuildToolbar() {
  QToolBar* bar = addToolBar("Main");
  bar->setObjectName("MainToolBar");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(32, 32));
  bar->addAction(Action(TCommand::NewProject));
  bar->addAction(Action(TCommand::OpenProject));
  bar->addAction(Action(TCommand::SaveProject));
  bar->addSeparator();
  bar->addAction(Action(TCommand::AddFolder));
  auto* compare = bar->addAction(Action(TCommand::CompareFolders)->icon(), "Comp. Folders");
  connect(Action(TCommand::CompareFolders), &QAction::changed, compare,
          [this, compare] { compare->setEnabled(Action(TCommand::CompareFolders)->isEnabled()); });
  compare->setEnabled(Action(TCommand::CompareFolders)->isEnabled());
  connect(compare, &QAction::triggered, Action(TCommand::CompareFolders), &QAction::trigger);
  bar->addSeparator();
  bar->addAction(Action(TCommand::Filter));
  bar->addAction(Action(TCommand::ImageSearch));
  bar->addAction(Action(TCommand::ScanLightroom));
  bar->addSeparator();
  bar->addAction(Action(TCommand::StartScan));
  bar->addAction(Action(TCommand::Pause));
  bar->addSeparator();
  bar->addAction(Action(TCommand::Autocheck));
  bar->addAction(Action(TCommand::QuickCheck));
  bar->addSeparator();
  auto* options = bar->addAction(Action(TCommand::Options)->icon(), "Options");
  options->setEnabled(Action(TCommand::Options)->isEnabled());
  connect(Action(TCommand::Options), &QAction::changed, options,
          [this, options] { options->setEnabled(Action(TCommand::Options)->isEnabled()); });
  connect(options, &QAction::triggered, Action(TCommand::Options), &QAction::trigger);
}

void TMainForm::BuildCentre() {
  auto* splitter = new TGripSplitter(Qt::Horizontal, right_split_, this);
  main_splitter_ = splitter;
  splitter->setObjectName("MainSplitter");

  auto* left = new QSplitter(Qt::Vertical, splitter);
  auto* results_panel = new QWidget(left);
  auto* rl = new QVBoxLayout(results_panel);
  rl->setContentsMargins(0, 0, 0, 0);
  results_caption_ = new QLabel(results_panel);
  results_caption_->setObjectName("ResultsCaption");
  results_caption_->setStyleSheet(
      "QLabel { background: palette(dark); color: palette(bright-text);"
      " padding: 3px; font-weight: bold; }");
  rl->addWidget(results_caption_);
  grid_view_ = new TResultsView(*grid_, results_panel);
  grid_view_->OnStatusChanged = [this] {
    results_caption_->setText(ToQ(grid_->CheckStatus()));
    // Check marks may have changed: the strip's boxes read them.
    if (strip_view_) strip_view_->viewport()->update();
  };
  grid_view_->OnBusy = [this](const std::string& text) {
    // The window is not given back to the event loop during the change: drawn at once.
    status_->setText(ToQ(text));
    if (text.empty()) {
      progress_->setRange(0, 100);
      progress_->setValue(0);
    } else {
      progress_->setRange(0, 0);
    }
    status_->repaint();
    progress_->repaint();
  };
  if (const auto layout = ReadBinary(kGridSection, kGridLayoutValue))
    grid_view_->horizontalHeader()->restoreState(QByteArray(
        reinterpret_cast<const char*>(layout->data()), static_cast<qsizetype>(layout->size())));
  grid_view_->ApplyColumns();
  grid_view_->SortChanged();
  rl->addWidget(grid_view_, 1);

  bottom_tabs_ = new QTabWidget(left);
  bottom_tabs_->setObjectName("BottomTabs");
  bottom_tabs_->setObjectName("BottomTabs");
  auto* check_tab = new QWidget;
  auto* cl = new QHBoxLayout(check_tab);
  auto* auto_box = new QGroupBox(" Autocheck (Keeps unchecked one item per group) ", check_tab);
  auto* al = new QVBoxLayout(auto_box);
  al->addWidget(new QLabel("Autocheck images with:", auto_box));
  auto_check_rules_ = new QComboBox(auto_box);
  auto_check_rules_->setObjectName("AutoCheckCombo");
  for (const char* rule : kAutoCheckRuleTexts) auto_check_rules_->addItem(rule);
  connect(auto_check_rules_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!syncing_) controller_->SetAutoCheckType(index);
  });
  al->addWidget(auto_check_rules_);
  auto* ab = new QHBoxLayout;
  autocheck_button_ = new QPushButton("Autocheck", auto_box);
  autocheck_button_->setObjectName("AutocheckButton");
  connect(autocheck_button_, &QPushButton::clicked, this,
          [this] { grid_->DoAutoSelect2(ui::TRebuildSender::Button); });
  uncheck_all_button_ = new QPushButton("Uncheck All", auto_box);
  uncheck_all_button_->setObjectName("UncheckAllButton");
  connect(uncheck_all_button_, &QPushButton::clicked, this, [this] { grid_->UncheckAll(); });
  exclude_button_ = new QPushButton("Exclude is OFF", auto_box);
  exclude_button_->setObjectName("ExcludeButton");
  exclude_button_->setCheckable(true);
  connect(exclude_button_, &QPushButton::clicked, this, [this] { controller_->EditExclude(); });
  for (QPushButton* button : {autocheck_button_, uncheck_all_button_, exclude_button_})
    ab->addWidget(button);
  al->addLayout(ab);
  al->addStretch(1);
  cl->addWidget(auto_box);
  auto* perform_box = new QGroupBox(" Delete, Move or Copy Files ", check_tab);
  auto* pl = new QVBoxLayout(perform_box);
  ui::TPerformCommand& perform = controller_->Performer();
  auto* top = new QHBoxLayout;
  perform_action_ = new QComboBox(perform_box);
  perform_action_->setObjectName("PerformActionComboBox");
  for (const char* action : ui::kPerformActions) perform_action_->addItem(action);
  connect(perform_action_, &QComboBox::currentIndexChanged, this, [this, &perform](int index) {
    if (!syncing_) perform.SetActionIndex(index);
  });
  top->addWidget(perform_action_, 1);
  perform_button_ = new QPushButton("Perform", perform_box);
  perform_button_->setObjectName("PerformButton");
  connect(perform_button_, &QPushButton::clicked, Action(TCommand::Perform), &QAction::trigger);
  top->addWidget(perform_button_);
  pl->addLayout(top);
  pl->addWidget(new QLabel("Destination folder to move or copy the checked files:", perform_box));
  auto* folder_row = new QHBoxLayout;
  move_to_folder_ = new QLineEdit(perform_box);
  move_to_folder_->setObjectName("MoveToFolder");
  connect(move_to_folder_, &QLineEdit::textEdited, this,
          [&perform](const QString& text) { perform.SetDestination(text.toStdString()); });
  connect(move_to_folder_, &QLineEdit::editingFinished, this, [this, &perform] {
    perform.DestinationEditingFinished();
    Sync();
  });
  folder_row->addWidget(move_to_folder_, 1);
  auto* browse = new QToolButton(perform_box);
  browse->setObjectName("MoveToFolderBrowse");
  browse->setText("...");
  browse->setToolTip("Select target folder");
  connect(browse, &QToolButton::clicked, this, [this, &perform] {
    perform.BrowseDestination();
    Sync();
  });
  folder_row->addWidget(browse);
  pl->addLayout(folder_row);
  auto* checks = new QHBoxLayout;
  keep_structure_ = new QCheckBox("Keep folder structure", perform_box);
  keep_structure_->setObjectName("KeepFolderStructure");
  connect(keep_structure_, &QCheckBox::toggled, this, [this, &perform](bool on) {
    if (!syncing_) perform.SetKeepFolderStructure(on);
  });
  delete_empty_ = new QCheckBox("Delete empty folders", perform_box);
  delete_empty_->setObjectName("DeleteEmptyFolders");
  connect(delete_empty_, &QCheckBox::toggled, this, [this, &perform](bool on) {
    if (!syncing_) perform.SetDeleteEmptyFolders(on);
  });
  checks->addWidget(keep_structure_);
  checks->addWidget(delete_empty_);
  checks->addStretch(1);
  pl->addLayout(checks);
  pl->addStretch(1);
  cl->addWidget(perform_box);
  bottom_tabs_->addTab(check_tab, "Autocheck && Delete / Move or Copy");
  preview_tab_ = new TPreviewTab(*grid_, timer_host_.get());
  ui::TPreviewPanes& panes = preview_tab_->Panes();
  controller_->PreviewsIdle = [&panes] { return panes.LoadersIdle(); };
  controller_->StopPreviews = [&panes] { panes.StopLoaders(); };
  strip_view_ = new TThumbStripView(*grid_);
  ui::TThumbStrip& strip = strip_view_->Strip();
  grid_view_->OnCellSelected = [this, &panes] {
    if (!strip_selecting_) panes.SelectionChanged();
  };
  grid_view_->OnForgetRecords = [&panes, &strip] {
    panes.ForgetRecords();
    strip.Clear();
  };
  grid_view_->OnShowGroup = [&strip](TDImage* image) { strip.ShowGroupInStrip(image); };
  panes.ShowGroupInStrip = [&strip](TDImage* image) { strip.ShowGroupInStrip(image); };
  strip.SelectGridRow = [this](int row) {
    strip_selecting_ = true;
    grid_->SelectRow(row);
    strip_selecting_ = false;
  };
  strip.OnExifRows = [&panes](std::vector<TExifRow> rows) { panes.SetExifRows(std::move(rows)); };
  strip.OpenPreview = [this](TDImage* image) { OpenPreview(image); };
  grid_view_->OnOpenPreview = [this](TDImage* image) { OpenPreview(image); };
  preview_tab_->OnOpenPreview = [this](TDImage* image) { OpenPreview(image); };
  panes.OnChanged = [this] {
    preview_tab_->Refresh();
    ShowImageInformation();
  };
  preview_tab_->OnOptionToggled = [this](int option, bool on) {
    TSettings& s = controller_->Settings();
    (option == 0 ? s.AutoShrink : option == 1 ? s.AutoStretch : s.SmoothResize) = on;
    preview_tab_->ApplySettings(s);
  };
  bottom_tabs_->addTab(preview_tab_, ui::kPreviewTab);
  bottom_tabs_->addTab(strip_view_, "Multi Preview");
  connect(bottom_tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (!syncing_) controller_->SetBottomTab(bottom_tabs_->tabText(index).toStdString());
  });
  left->addWidget(results_panel);
  left->addWidget(bottom_tabs_);
  // The splitters' limits: the right panel keeps 280 and the left side 660 (together the
  // window's minimum width); the bottom tabs keep 160.
  left->setMinimumWidth(660);
  bottom_tabs_->setMinimumHeight(160);
  left->setStretchFactor(0, 1);
  left->setStretchFactor(1, 0);
  left->setSizes({420, 200});

  QWidget* right = BuildRightPanel();
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setCollapsible(1, true);
  splitter->setSizes({744, 280});
  setCentralWidget(splitter);
}

QWidget* TMainForm::BuildRightPanel() {
  auto* right = new QWidget;
  right->setObjectName("RightPanel");
  right->setMinimumWidth(280);
  auto* layout = new QVBoxLayout(right);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tabs = new QTabWidget(right);
  tabs->setObjectName("RightTabs");

  folders_panel_ = new QWidget;
  auto* fl = new QVBoxLayout(folders_panel_);
  folder_grid_ = new QTableWidget(0, 3, folders_panel_);
  folder_grid_->setObjectName("FolderGrid");
  auto* h0 = new QTableWidgetItem(style()->standardIcon(QStyle::SP_DialogApplyButton), "");
  h0->setToolTip(HintText(ui::kExcludeColumnHint));
  auto* h1 = new QTableWidgetItem(style()->standardIcon(QStyle::SP_BrowserReload), "");
  h1->setToolTip(HintText(ui::kSelfScanColumnHint));
  auto* h2 =
      new QTableWidgetItem(style()->standardIcon(QStyle::SP_DirIcon), ui::kFolderColumnCaption);
  h2->setToolTip(ui::kFolderColumnHint);
  folder_grid_->setHorizontalHeaderItem(0, h0);
  folder_grid_->setHorizontalHeaderItem(1, h1);
  folder_grid_->setHorizontalHeaderItem(2, h2);
  folder_grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  folder_grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  folder_grid_->horizontalHeader()->setStretchLastSection(true);
  folder_grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  folder_grid_->setWordWrap(false);
  folder_grid_->horizontalHeader()->setSectionsClickable(true);
  folder_grid_->verticalHeader()->hide();
  folder_grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  folder_grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  folder_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  folder_grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(folder_grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    controller_->Folders().HeaderClick(column);
    SyncFolders();
  });
  connect(folder_grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (syncing_ || item->column() > 1) return;
    controller_->Folders().SetRowFlag(item->row(), item->column(),
                                      item->checkState() == Qt::Checked);
    SyncFolders();
  });
  connect(folder_grid_, &QTableWidget::itemSelectionChanged, this, [this] {
    if (syncing_) return;
    auto& selected = controller_->Folders().Selected;
    selected.clear();
    for (const QModelIndex& index : folder_grid_->selectionModel()->selectedRows())
      selected.insert(index.row());
    for (QAction* a : folder_grid_->actions())
      if (!a->isSeparator()) a->setEnabled(controller_->Folders().ContextMenuEnabled());
  });
  struct MenuItem {
    const char* caption;
    int bit;
    bool value;
  };
  for (const MenuItem& item :
       {MenuItem{"Include in Auto-check", 0, false}, MenuItem{"Exclude from Auto-check", 0, true},
        MenuItem{nullptr, 0, false}, MenuItem{"Enable Self-scan", 1, false},
        MenuItem{"Disable Self-scan", 1, true}, MenuItem{nullptr, 0, false}}) {
    auto* a = new QAction(item.caption ? item.caption : "", folder_grid_);
    if (!item.caption) {
      a->setSeparator(true);
    } else {
      a->setEnabled(false);
      connect(a, &QAction::triggered, this, [this, item] {
        controller_->Folders().SetFolderFlag(item.bit, item.value);
        SyncFolders();
      });
    }
    folder_grid_->addAction(a);
  }
  auto* remove = new QAction("Remove from List", folder_grid_);
  remove->setEnabled(false);
  connect(remove, &QAction::triggered, Action(TCommand::RemoveFolder), &QAction::trigger);
  folder_grid_->addAction(remove);
  auto* del = new QShortcut(QKeySequence::Delete, folder_grid_);
  del->setContext(Qt::WidgetShortcut);
  connect(del, &QShortcut::activated, Action(TCommand::RemoveFolder), &QAction::trigger);
  fl->addWidget(folder_grid_, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton("Add Folder", folders_panel_);
  connect(add, &QPushButton::clicked, Action(TCommand::AddFolder), &QAction::trigger);
  auto* rem = new QPushButton("Remove Folder", folders_panel_);
  connect(rem, &QPushButton::clicked, Action(TCommand::RemoveFolder), &QAction::trigger);
  auto* help = new QToolButton(folders_panel_);
  help->setText("?");
  ui::IDialogs* dialogs = &controller_->Dialogs();
  connect(help, &QToolButton::clicked, this,
          [dialogs] { dialogs->OpenWebPage(ui::WebPage::FolderFlagsHelp); });
  buttons->addWidget(add);
  buttons->addWidget(rem);
  buttons->addWidget(help);
  buttons->addStretch(1);
  fl->addLayout(buttons);
  recurse_ = new QCheckBox("Scan subfolders", folders_panel_);
  connect(recurse_, &QCheckBox::toggled, this, [this](bool on) {
    if (!syncing_) controller_->SetRecurse(on);
  });
  fl->addWidget(recurse_);
  tabs->addTab(folders_panel_, "Folders to Scan");

  info_ = new QTableWidget(0, 2);
  QTableWidget* info = info_;
  info->setObjectName("ImageInformation");
  info->setHorizontalHeaderLabels({kExifTagNameHeader, kExifValueHeader});
  info->horizontalHeader()->setStretchLastSection(true);
  info->verticalHeader()->hide();
  info->setEditTriggers(QAbstractItemView::NoEditTriggers);
  info->setSelectionBehavior(QAbstractItemView::SelectRows);
  info->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy = new QAction("Copy", info);
  copy->setObjectName("CopyInformation");
  copy->setEnabled(false);
  connect(copy, &QAction::triggered, this, [info] {
    std::vector<TExifRow> rows;
    for (int row = 0; row < info->rowCount(); ++row)
      if (info->selectionModel()->isRowSelected(row, {}))
        rows.push_back(
            {info->item(row, 0)->text().toStdString(), info->item(row, 1)->text().toStdString()});
    QGuiApplication::clipboard()->setText(ToQ(ui::ExifCopyText(rows)));
  });
  info->addAction(copy);
  tabs->addTab(info, "Image Information");
  layout->addWidget(tabs, 1);
  layout->addWidget(BuildScanPanel());
  return right;
}

QWidget* TMainForm::BuildScanPanel() {
  auto* box = new QGroupBox("Scan");
  box->setObjectName("ScanPanel");
  scan_panel_ = box;
  auto* grid = new QGridLayout(box);
  method_ = new QComboBox(box);
  method_->setObjectName("CompareMethod");
  for (const char* item : ui::kCompareMethods) method_->addItem(item);
  grid->addWidget(method_, 0, 0, 1, 3);
  tags_ = new QComboBox(box);
  tags_->setObjectName("TagNames");
  for (const auto& tag : controller_->TagNames()) tags_->addItem(ToQ(tag.Name));
  grid->addWidget(tags_, 1, 0, 1, 3);
  sim_label_ = new QLabel(box);
  similarity_ = new QDoubleSpinBox(box);
  similarity_->setObjectName("SimilaritySpinEdit");
  per_label_ = new QLabel(box);
  grid->addWidget(sim_label_, 2, 0);
  grid->addWidget(similarity_, 2, 1);
  grid->addWidget(per_label_, 2, 2);
  grid->addWidget(new QLabel("Cache:", box), 3, 0);
  cache_ = new QComboBox(box);
  cache_->setObjectName("CacheList");
  // Wide enough for its longest name, in the box and in the open list.
  cache_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cache_->view()->setTextElideMode(Qt::ElideNone);
  grid->addWidget(cache_, 3, 1);
  delete_cache_ = new QToolButton(box);
  delete_cache_->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  delete_cache_->setToolTip("Delete cache file");
  grid->addWidget(delete_cache_, 3, 2);
  grid->addWidget(new QLabel("After scan:", box), 4, 0);
  after_scan_ = new QComboBox(box);
  after_scan_->setObjectName("AfterScan");
  for (const char* item : ui::kAfterScanItems) after_scan_->addItem(item);
  grid->addWidget(after_scan_, 4, 1, 1, 2);
  scan_button_ = new QPushButton(box);
  scan_button_->setObjectName("ScanButton");
  scan_button_->setMinimumHeight(32);
  grid->addWidget(scan_button_, 5, 0, 1, 3);

  connect(method_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!syncing_) controller_->SetMethod(i);
  });
  connect(tags_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!syncing_) controller_->SetTagIndex(i);
  });
  connect(similarity_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    if (!syncing_) controller_->SetSimilarityValue(v);
  });
  connect(cache_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!syncing_) controller_->SelectCache(i);
  });
  connect(delete_cache_, &QToolButton::clicked, this, [this] { controller_->DeleteCache(); });
  connect(after_scan_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!syncing_) controller_->SetAfterScan(i);
  });
  connect(scan_button_, &QPushButton::clicked, this, &TMainForm::StartOrStop);
  return box;
}

void TMainForm::BuildStatusBar() {
  status_ = new QLabel(this);
  status_->setObjectName("StatusText");
  statusBar()->addWidget(status_, 1);
  auto* panel = new QWidget(this);
  panel->setFixedWidth(380);
  auto* pl = new QHBoxLayout(panel);
  pl->setContentsMargins(0, 2, 0, 0);
  pl->addWidget(new QLabel("Progress:", panel));
  progress_ = new QProgressBar(panel);
  progress_->setObjectName("ScanProgressBar");
  progress_->setTextVisible(false);
  pl->addWidget(progress_, 1);
  statusBar()->addPermanentWidget(panel);
}

void TMainForm::BuildTray() {
  // Only where a tray exists; elsewhere minimising never hides the window.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(AppIcon(), this);
  // During a scan the icon turns through its frames every 200 ms.
  tray_timer_ = new QTimer(this);
  tray_timer_->setInterval(200);
  connect(tray_timer_, &QTimer::timeout, this, [this] {
    static const QStyle::StandardPixmap frames[] = {QStyle::SP_BrowserReload, QStyle::SP_ArrowRight,
                                                    QStyle::SP_ArrowDown, QStyle::SP_ArrowLeft,
                                                    QStyle::SP_ArrowUp};
    tray_frame_ = (tray_frame_ + 1) % static_cast<int>(std::size(frames));
    tray_->setIcon(style()->standardIcon(frames[tray_frame_]));
  });
  auto* menu = new QMenu(this);
  tray_start_ = menu->addAction("Start Scan");
  connect(tray_start_, &QAction::triggered, this, &TMainForm::StartOrStop);
  tray_pause_ = menu->addAction("Pause");
  connect(tray_pause_, &QAction::triggered, this, [this] { controller_->PauseResume(); });
  menu->addSeparator();
  connect(menu->addAction("Restore"), &QAction::triggered, this, &TMainForm::ShowFromTray);
  menu->addSeparator();
  connect(menu->addAction("Exit"), &QAction::triggered, this, [this] {
    ShowFromTray();
    close();
  });
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) ShowFromTray();
  });
}

void TMainForm::ShowFromTray() {
  showNormal();
  if (tray_) tray_->hide();
  raise();
  activateWindow();
}

void TMainForm::Sync() {
  ui::TMainController& c = *controller_;
  syncing_ = true;
  setWindowTitle(ToQ(c.WindowCaption()));
  for (auto& [command, action] : actions_) {
    const ui::TCommandState& state = c.Command(command);
    action->setText(ToQ(state.Caption));
    action->setEnabled(state.Enabled);
  }
  // The start buttons run Stop Scan during a scan.
  const TCommand start = c.StartButtonsStop() ? TCommand::StopScan : TCommand::StartScan;
  QAction* start_action = Action(TCommand::StartScan);
  start_action->setText(ToQ(c.Command(start).Caption));
  start_action->setEnabled(c.Command(start).Enabled);
  start_action->setIcon(c.StartButtonsStop()
                            ? ThemeIcon("media-playback-stop", QStyle::SP_MediaStop, style())
                            : ThemeIcon("media-playback-start", QStyle::SP_MediaPlay, style()));
  Action(TCommand::Pause)
      ->setIcon(c.Paused() ? ThemeIcon("media-playback-start", QStyle::SP_MediaPlay, style())
                           : ThemeIcon("media-playback-pause", QStyle::SP_MediaPause, style()));
  Action(TCommand::Filter)->setChecked(c.FilterOn());
  scan_button_->setText(ToQ(c.Command(start).Caption));
  scan_button_->setEnabled(true);
  if (tray_start_) {
    tray_start_->setText(ToQ(c.Command(start).Caption));
    tray_start_->setEnabled(c.Command(start).Enabled);
    tray_pause_->setText(ToQ(c.Command(TCommand::Pause).Caption));
    tray_pause_->setEnabled(c.Command(TCommand::Pause).Enabled);
    tray_->setToolTip(ToQ(c.TrayHint()));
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
    int widest = 0;
    for (const QString& name : caches)
      widest = std::max(widest, cache_->view()->fontMetrics().horizontalAdvance(name));
    cache_->view()->setMinimumWidth(widest + 2 * cache_->view()->frameWidth() + 24);
    // The panel's layout would squeeze the box below the width its longest name needs.
    cache_->setMinimumWidth(cache_->sizeHint().width());
  }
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
  if (!c.BottomTab().empty())
    for (int i = 0; i < bottom_tabs_->count(); ++i)
      if (bottom_tabs_->tabText(i) == ToQ(c.BottomTab())) bottom_tabs_->setCurrentIndex(i);
  status_->setText(ToQ(c.StatusText()));
  const ui::TProgressBarState& bar = c.ProgressBar();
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
    const QString caption = QString("&%1 %2").arg(i + 1).arg(ToQ(recent[i]).replace("&", "&&"));
    connect(reopen_->addAction(caption), &QAction::triggered, this, [this, i] {
      QMetaObject::invokeMethod(
          this, [this, i] { controller_->Reopen(i); }, Qt::QueuedConnection);
    });
  }
}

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
  folder_grid_->clearSelection();
  for (size_t row : list.Selected)
    if (row < list.RowCount()) folder_grid_->selectRow(static_cast<int>(row));
  // selectRow replaces the selection; the rest are added one by one.
  for (size_t row : list.Selected)
    for (int column = 0; column < 3; ++column)
      if (auto* item = folder_grid_->item(static_cast<int>(row), column)) item->setSelected(true);
  for (QAction* a : folder_grid_->actions())
    if (!a->isSeparator()) a->setEnabled(list.ContextMenuEnabled());
  syncing_ = false;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // A key goes to the focus widget first and then up its parents; only the first delivery counts.
  QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : widget->window();
  if (widget != first || widget->window() != this) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->isAutoRepeat()) return false;
  if (key->key() == Qt::Key_U) {
    const Qt::KeyboardModifiers m = key->modifiers();
    grid_->KeyU(IsTextField(QApplication::focusWidget()), (m & Qt::ControlModifier) != 0,
                (m & Qt::AltModifier) != 0);
    // The control still receives the key.
    return false;
  }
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
    placement_restored_ = true;
    // Once the window is up, as the window's own posted start-up work.
    QMetaObject::invokeMethod(
        this, [this] { controller_->LoadLastProject(); }, Qt::QueuedConnection);
    RestoreWindowPlacement(this, kPlacementSection);
    right_split_.Load(kPlacementSection, kRightPanelName);
    main_splitter_->Apply();
  }
  QMainWindow::showEvent(event);
}

void TMainForm::OpenPreview(TDImage* image) {
  if (!preview_form_)
    preview_form_ = new TPreviewForm(*grid_, controller_->Settings(), controller_->Dialogs(), this);
  preview_form_->Open(image);
}

void TMainForm::ShowImageInformation() {
  const std::vector<TExifRow>& rows = preview_tab_->Panes().ExifRows();
  info_->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < info_->rowCount(); ++row) {
    info_->setItem(row, 0, new QTableWidgetItem(ToQ(rows[row].TagName)));
    info_->setItem(row, 1, new QTableWidgetItem(ToQ(rows[row].Value)));
  }
  for (QAction* action : info_->actions()) action->setEnabled(!rows.empty());
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!controller_->CanClose()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  SaveWindowPlacement(this, kPlacementSection);
  right_split_.Save(kPlacementSection, kRightPanelName);
  const QByteArray layout = grid_view_->horizontalHeader()->saveState();
  WriteBinary(kGridSection, kGridLayoutValue, std::vector<uint8_t>(layout.begin(), layout.end()));
  controller_->Close();
  if (tray_) tray_->hide();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  const auto minimized = controller_->Minimized(tray_ != nullptr);
  if (!minimized.HideToTray) return;
  tray_->show();
  QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
  tray_->showMessage(ToQ(minimized.BalloonTitle), ToQ(minimized.BalloonText));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && controller_->ControlsEnabled()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  controller_->Folders().DropFolders(paths);
  event->acceptProposedAction();
  Sync();
}

}  // namespace sorvelin::gui

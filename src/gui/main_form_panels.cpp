// The main window's panels: the results and preview workspace in the centre, the folder list
// and the scan panel on the right, and the status bar.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/registry.h"
#include "engine/auto_check.h"
#include "gui/app_icon.h"
#include "gui/grip_splitter.h"
#include "gui/main_form.h"
#include "gui/preview_panels.h"
#include "gui/qt_timer_host.h"
#include "gui/results_view.h"
#include "gui/thumb_strip_view.h"
#include "ui/shut_form.h"

namespace sorvelin::gui {

namespace {

using ui::TCommand;

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

// The help texts of the folder grid's flag columns break lines with CR.
QString HintText(const char* text) {
  return ToQ(text).replace('\r', '\n');
}

}  // namespace

// Builds the centre of the window and wires the grid, preview panes and thumbnail strip to each
// other through callbacks. The left side is a vertical splitter with the results grid above the
// bottom tabs, and the right side holds the folder and scan panel. The OnBusy callback uses
// status_ and progress_, so BuildStatusBar must have created them before the grid first reports
// busy.
void TMainForm::BuildCentre() {
  // The splitter is stored before it has any panes; the left and right sides are added at the end
  // of this method.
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
  // The caption shows the grid's check-status text each time the grid reports a change.
  grid_view_->OnStatusChanged = [this] {
    results_caption_->setText(ToQ(grid_->CheckStatus()));
    // Check marks may have changed: the strip's boxes read them.
    if (strip_view_) strip_view_->viewport()->update();
  };
  grid_view_->OnBusy = [this](const std::string& text) {
    // The window is not given back to the event loop during the change: drawn at once.
    status_->setText(ToQ(text));
    // Empty text means no longer busy, so the bar goes back to a 0..100 range at 0. Any other text
    // sets a 0..0 range, which QProgressBar draws as a busy indicator with no value.
    if (text.empty()) {
      progress_->setRange(0, 100);
      progress_->setValue(0);
    } else {
      progress_->setRange(0, 0);
    }
    status_->repaint();
    progress_->repaint();
  };
  // If the registry holds a saved header state, it restores column order, widths and sort
  // indicator; with no saved value the header keeps its defaults. ApplyColumns and SortChanged run
  // after this so they act on the restored header.
  if (const auto layout = ReadBinary(kGridSection, kGridLayoutValue))
    grid_view_->horizontalHeader()->restoreState(QByteArray(
        reinterpret_cast<const char*>(layout->data()), static_cast<qsizetype>(layout->size())));
  grid_view_->ApplyColumns();
  grid_view_->SortChanged();
  rl->addWidget(grid_view_, 1);

  bottom_tabs_ = new QTabWidget(left);
  bottom_tabs_->setObjectName("BottomTabs");
  bottom_tabs_->setObjectName("BottomTabs");
  // The first bottom tab places two group boxes side by side: the autocheck rules on the left and
  // the delete/move/copy settings on the right.
  auto* check_tab = new QWidget;
  auto* cl = new QHBoxLayout(check_tab);
  auto* auto_box = new QGroupBox(" Autocheck (Keeps unchecked one item per group) ", check_tab);
  auto* al = new QVBoxLayout(auto_box);
  al->addWidget(new QLabel("Autocheck images with:", auto_box));
  auto_check_rules_ = new QComboBox(auto_box);
  auto_check_rules_->setObjectName("AutoCheckCombo");
  for (const char* rule : kAutoCheckRuleTexts) auto_check_rules_->addItem(rule);
  // While syncing_ is set, index changes are not passed on to the controller, so only the user's
  // own picks reach it. The same guard is used by the other bound widgets below.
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
  // The button is checkable, but the click handler does not read its check state and only calls
  // EditExclude.
  exclude_button_->setCheckable(true);
  connect(exclude_button_, &QPushButton::clicked, this, [this] { controller_->EditExclude(); });
  for (QPushButton* button : {autocheck_button_, uncheck_all_button_, exclude_button_})
    ab->addWidget(button);
  al->addLayout(ab);
  al->addStretch(1);
  cl->addWidget(auto_box);
  auto* perform_box = new QGroupBox(" Delete, Move or Copy Files ", check_tab);
  auto* pl = new QVBoxLayout(perform_box);
  // perform is a reference into the controller, and the lambdas below capture it by reference, so
  // the controller must outlive these widgets.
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
  // The button triggers the shared Perform action, so it runs the same handler as that action.
  connect(perform_button_, &QPushButton::clicked, Action(TCommand::Perform), &QAction::trigger);
  top->addWidget(perform_button_);
  pl->addLayout(top);
  pl->addWidget(new QLabel("Destination folder to move or copy the checked files:", perform_box));
  auto* folder_row = new QHBoxLayout;
  move_to_folder_ = new QLineEdit(perform_box);
  move_to_folder_->setObjectName("MoveToFolder");
  // textEdited fires only on user typing and not on setText, so Sync can fill the field without
  // echoing back; for that reason no syncing_ check is needed here.
  connect(move_to_folder_, &QLineEdit::textEdited, this,
          [&perform](const QString& text) { perform.SetDestination(text.toStdString()); });
  // When editing ends, the performer acts on the finished text first, and then Sync redisplays the
  // controller's state, which may differ from what was typed.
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
    // The browse dialog writes the destination into the performer, and Sync then copies it into
    // the line edit.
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
  // Through these two callbacks the controller can ask whether the preview loaders are idle and
  // can stop them. The panes are captured by reference and belong to preview_tab_.
  controller_->PreviewsIdle = [&panes] { return panes.LoadersIdle(); };
  controller_->StopPreviews = [&panes] { panes.StopLoaders(); };
  strip_view_ = new TThumbStripView(*grid_);
  ui::TThumbStrip& strip = strip_view_->Strip();
  // When the strip is the one selecting a grid row (see SelectGridRow below), strip_selecting_ is
  // set, so the panes are not told about that selection change.
  grid_view_->OnCellSelected = [this, &panes] {
    if (!strip_selecting_) panes.SelectionChanged();
  };
  // Forgetting the grid's records clears the panes and the strip together, so neither is left
  // holding images the grid has dropped.
  grid_view_->OnForgetRecords = [&panes, &strip] {
    panes.ForgetRecords();
    strip.Clear();
  };
  // Both the grid and the preview panes send show-group requests to the same strip.
  grid_view_->OnShowGroup = [&strip](TDImage* image) { strip.ShowGroupInStrip(image); };
  panes.ShowGroupInStrip = [&strip](TDImage* image) { strip.ShowGroupInStrip(image); };
  // The flag is set only around the synchronous SelectRow call, which covers the cell-selected
  // callback it sets off.
  strip.SelectGridRow = [this](int row) {
    strip_selecting_ = true;
    grid_->SelectRow(row);
    strip_selecting_ = false;
  };
  strip.OnExifRows = [&panes](std::vector<TExifRow> rows) { panes.SetExifRows(std::move(rows)); };
  // The strip, the grid and the preview tab all open a preview through the same OpenPreview.
  strip.OpenPreview = [this](TDImage* image) { OpenPreview(image); };
  grid_view_->OnOpenPreview = [this](TDImage* image) { OpenPreview(image); };
  preview_tab_->OnOpenPreview = [this](TDImage* image) { OpenPreview(image); };
  panes.OnChanged = [this] {
    preview_tab_->Refresh();
    ShowImageInformation();
  };
  // Option 0 is AutoShrink, 1 is AutoStretch and any other value is SmoothResize. The setting is
  // written first and then applied to the tab.
  preview_tab_->OnOptionToggled = [this](int option, bool on) {
    TSettings& s = controller_->Settings();
    (option == 0 ? s.AutoShrink : option == 1 ? s.AutoStretch : s.SmoothResize) = on;
    preview_tab_->ApplySettings(s);
  };
  bottom_tabs_->addTab(preview_tab_, ui::kPreviewTab);
  bottom_tabs_->addTab(strip_view_, "Multi Preview");
  connect(bottom_tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // The controller is given the tab's caption text rather than its index.
    if (!syncing_) controller_->SetBottomTab(bottom_tabs_->tabText(index).toStdString());
  });
  left->addWidget(results_panel);
  left->addWidget(bottom_tabs_);
  // The splitters' limits: the right panel keeps 280 and the left side 660 (together the
  // window's minimum width); the bottom tabs keep 160.
  left->setMinimumWidth(660);
  bottom_tabs_->setMinimumHeight(160);
  // When the window grows, the results grid takes the extra height and the bottom tabs keep
  // theirs. The first split is 420 over 200 pixels.
  left->setStretchFactor(0, 1);
  left->setStretchFactor(1, 0);
  left->setSizes({420, 200});

  // BuildRightPanel also builds the scan panel below the right tabs.
  QWidget* right = BuildRightPanel();
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  // Only the right panel is explicitly made collapsible, so dragging the handle can close it.
  splitter->setCollapsible(1, true);
  // The first split is 744 + 280 = 1024 pixels wide, with the right panel at its 280 minimum.
  splitter->setSizes({744, 280});
  setCentralWidget(splitter);
}

// Builds the right panel: one tab for the folder grid and one for image information, with the scan
// panel below them. The folder grid's flags, selection and context actions are all sent to
// controller_->Folders(), and SyncFolders then redraws the grid.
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
  // The three columns are the auto-check exclusion flag, the self-scan flag and the folder path;
  // the first two headers show only an icon and their hint.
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
  // A header click is passed to the folder list by column index, and the grid is then refilled
  // from it.
  connect(folder_grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    controller_->Folders().HeaderClick(column);
    SyncFolders();
  });
  connect(folder_grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // itemChanged also fires when the code fills the grid, so it is ignored while syncing_ is set.
    // Column 2, the path, is ignored too. The column index 0 or 1 is passed as the flag bit.
    if (syncing_ || item->column() > 1) return;
    controller_->Folders().SetRowFlag(item->row(), item->column(),
                                      item->checkState() == Qt::Checked);
    SyncFolders();
  });
  connect(folder_grid_, &QTableWidget::itemSelectionChanged, this, [this] {
    if (syncing_) return;
    // The controller's Selected set is rebuilt from the table's selected rows. Then every
    // non-separator context action is enabled or disabled together, including Remove from List,
    // which is added below.
    auto& selected = controller_->Folders().Selected;
    selected.clear();
    for (const QModelIndex& index : folder_grid_->selectionModel()->selectedRows())
      selected.insert(index.row());
    for (QAction* a : folder_grid_->actions())
      if (!a->isSeparator()) a->setEnabled(controller_->Folders().ContextMenuEnabled());
  });
  // A null caption makes a separator. bit 0 is the auto-check exclusion flag and bit 1 is
  // self-scan, and value is what the flag is set to; for example, Exclude from Auto-check sets bit
  // 0 to true.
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
      // Actions start disabled; the selection handler above enables them.
      a->setEnabled(false);
      // item is captured by value because the initializer list it comes from is gone once the loop
      // ends.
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
  // WidgetShortcut makes Delete remove folders only while the folder grid has focus, not anywhere
  // in the window.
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
  // The help lambda captures only the dialogs pointer, which comes from the controller.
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

  // The table is created without a parent; addTab below makes the tab widget its owner. Its
  // columns are tag name and value.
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
  // Copy collects the selected rows in table order as name/value pairs, formats them with
  // ExifCopyText and puts the text on the clipboard. The action starts disabled.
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

// Builds the scan group box as a six-row grid: method, tag, the similarity row, cache, after-scan
// choice and scan button. sim_label_ and per_label_ get no text here.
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
  // The list adds one entry per controller tag name, in order, so a combo index is the index given
  // to SetTagIndex.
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
  // Delete and Scan are plain clicks and need no syncing_ guard, because Sync does not click them.
  connect(delete_cache_, &QToolButton::clicked, this, [this] { controller_->DeleteCache(); });
  connect(after_scan_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!syncing_) controller_->SetAfterScan(i);
  });
  // The one button both starts and stops a scan through StartOrStop.
  connect(scan_button_, &QPushButton::clicked, this, &TMainForm::StartOrStop);
  return box;
}

// Builds the status bar: a stretching status text on the left, and a fixed 380-pixel permanent
// panel with the progress bar on the right.
void TMainForm::BuildStatusBar() {
  status_ = new QLabel(this);
  status_->setObjectName("StatusText");
  // Stretch 1 gives the status label all the width the permanent panel does not use.
  statusBar()->addWidget(status_, 1);
  auto* panel = new QWidget(this);
  panel->setFixedWidth(380);
  auto* pl = new QHBoxLayout(panel);
  // The 2-pixel top margin lowers the label and bar inside the status bar.
  pl->setContentsMargins(0, 2, 0, 0);
  pl->addWidget(new QLabel("Progress:", panel));
  progress_ = new QProgressBar(panel);
  progress_->setObjectName("ScanProgressBar");
  progress_->setTextVisible(false);
  pl->addWidget(progress_, 1);
  statusBar()->addPermanentWidget(panel);
}

}  // namespace sorvelin::gui

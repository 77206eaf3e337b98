// The main window's commands as actions, and the menus, the toolbar and the tray icon that show
// them.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QUrlQuery>

#include "app/app_info.h"
#include "gui/app_icon.h"
#include "gui/main_form.h"

namespace sorvelin::gui {

namespace {

using ui::TCommand;

// Reads the controller's std::string as UTF-8.
QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Null for a command BuildActions has not made yet; once it has run, every command below kCount
// has an action.
QAction* TMainForm::Action(TCommand command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

// Makes one action per command, from 0 up to kCount, with the controller's caption; only commands
// in the icon map get an icon. Nothing may call Action before this runs.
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
  // Ctrl+O is not set on the action: the File menu's own Open item holds it.
  Action(TCommand::NewProject)->setShortcut(QKeySequence("Ctrl+N"));
  Action(TCommand::SaveProject)->setShortcut(QKeySequence("Ctrl+S"));
  Action(TCommand::Exit)->setShortcut(QKeySequence("Ctrl+X"));
  // Filter is checkable, and Sync sets its check from FilterOn.
  Action(TCommand::Filter)->setCheckable(true);
  Action(TCommand::ScanLightroom)->setToolTip("Scan Lightroom Catalog File");

  connect(Action(TCommand::NewProject), &QAction::triggered, this,
          [this] { controller_->NewProject(); });
  connect(Action(TCommand::SaveProject), &QAction::triggered, this,
          [this] { controller_->SaveProject(); });
  connect(Action(TCommand::SaveAsProject), &QAction::triggered, this,
          [this] { controller_->SaveAsProject(); });
  // Folder add and remove change the folder list directly, and Sync follows at once to show the
  // new rows.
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
  // The same handler serves the toolbar button and the tray's start entry, deciding between start
  // and stop at the moment of the click.
  connect(Action(TCommand::StartScan), &QAction::triggered, this, &TMainForm::StartOrStop);
  connect(Action(TCommand::StopScan), &QAction::triggered, this,
          [this] { controller_->StopScan(); });
  connect(Action(TCommand::Pause), &QAction::triggered, this,
          [this] { controller_->PauseResume(); });
  connect(Action(TCommand::Exit), &QAction::triggered, this, &QWidget::close);
  // Autocheck goes to the grid, not the controller, tagged as coming from a button.
  connect(Action(TCommand::Autocheck), &QAction::triggered, this,
          [this] { grid_->DoAutoSelect2(ui::TRebuildSender::Button); });
  connect(Action(TCommand::OpenProject), &QAction::triggered, this,
          [this] { controller_->OpenProject(); });
  connect(Action(TCommand::QuickCheck), &QAction::triggered, this,
          [this] { controller_->QuickCheck(); });
  connect(Action(TCommand::Export), &QAction::triggered, this, [this] { controller_->Export(); });
  connect(Action(TCommand::Perform), &QAction::triggered, this, [this] { controller_->Perform(); });
  connect(Action(TCommand::Options), &QAction::triggered, this, [this] { controller_->Options(); });
  // Image search and folder compare are also followed by a Sync.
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
  // This is the same test Sync uses for the caption, so a click always does what the button says.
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
  // SyncRecent fills this menu.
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
  // The dialogs pointer is taken once and captured, so the web-page lambdas do not go through
  // controller_.
  ui::IDialogs* dialogs = &controller_->Dialogs();
  help_item->setIcon(ThemeIcon("help-contents", QStyle::SP_DialogHelpButton, style()));
  connect(help_item, &QAction::triggered, this, [this] { controller_->ShowHelp(); });
  connect(help->addAction("Go To Homepage"), &QAction::triggered, this,
          [dialogs] { dialogs->OpenWebPage(ui::WebPage::Home); });
  help->addSeparator();
  connect(help->addAction("Tell A Friend"), &QAction::triggered, this, [] {
    // Opens the system's mail handler with a subject and a body that carries the home page
    // address; no recipient is set.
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

// Text sits under 32-pixel icons and the bar cannot be moved.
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
  // A mirrored item with a shorter caption, wired like the menu's, whose text Sync never changes.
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
  // Sync changes this button's caption and icon between start and stop.
  bar->addAction(Action(TCommand::StartScan));
  bar->addAction(Action(TCommand::Pause));
  bar->addSeparator();
  bar->addAction(Action(TCommand::Autocheck));
  bar->addAction(Action(TCommand::QuickCheck));
  bar->addSeparator();
  // Options is mirrored the same way, so the toolbar keeps its own short caption.
  auto* options = bar->addAction(Action(TCommand::Options)->icon(), "Options");
  options->setEnabled(Action(TCommand::Options)->isEnabled());
  connect(Action(TCommand::Options), &QAction::changed, options,
          [this, options] { options->setEnabled(Action(TCommand::Options)->isEnabled()); });
  connect(options, &QAction::triggered, Action(TCommand::Options), &QAction::trigger);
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
    // tray_frame_ is never reset in this code, so a new animation carries on from the frame after
    // the last one shown: from 4 the next tick shows 0.
    tray_frame_ = (tray_frame_ + 1) % static_cast<int>(std::size(frames));
    tray_->setIcon(style()->standardIcon(frames[tray_frame_]));
  });
  auto* menu = new QMenu(this);
  // Start and Pause are kept in fields so Sync can set their captions and enabled states.
  tray_start_ = menu->addAction("Start Scan");
  connect(tray_start_, &QAction::triggered, this, &TMainForm::StartOrStop);
  tray_pause_ = menu->addAction("Pause");
  connect(tray_pause_, &QAction::triggered, this, [this] { controller_->PauseResume(); });
  menu->addSeparator();
  connect(menu->addAction("Restore"), &QAction::triggered, this, &TMainForm::ShowFromTray);
  menu->addSeparator();
  connect(menu->addAction("Exit"), &QAction::triggered, this, [this] {
    // The window is restored first, so if CanClose refuses the close it is left on screen rather
    // than hidden.
    ShowFromTray();
    close();
  });
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    // Only a double-click restores the window; the context menu comes from setContextMenu.
    if (r == QSystemTrayIcon::DoubleClick) ShowFromTray();
  });
}

}  // namespace sorvelin::gui

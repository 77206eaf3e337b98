/*
 * Implements the dialog service interface with Qt widgets: message boxes, folder and file pickers,
 * input and save prompts, and the program's own dialogs built around form objects. Many calls get
 * their owner from ResolveOwner, while the form dialogs for catalogs, exclusions, quick check,
 * options, search, folder comparison, text confirmation and perform are parented to MainForm.
 * Boxes and file dialogs move themselves in showEvent, once Qt has laid them out and their size is
 * known, using the shared placement helpers. Each dialog is a stack object run with exec(), so
 * such calls return only after the user answers; ShowFileProperties instead asks the file manager
 * over D-Bus without waiting.
 */
#include "gui/qt_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <functional>

#include "app/known_folders.h"
#include "app/paths.h"
#include "gui/app_icon.h"
#include "gui/compare_folders_dialog.h"
#include "gui/exclude_dialog.h"
#include "gui/form_placement.h"
#include "gui/image_search_dialog.h"
#include "gui/options_dialog.h"
#include "gui/perform_dialog.h"
#include "gui/quick_check_dialog.h"
#include "gui/rename_file_dialog.h"
#include "gui/scan_dialogs.h"
#include "ui/window_placement.h"

namespace sorvelin::gui {

namespace {

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

// A "description|masks|..." filter text as the dialog's name filters.
QStringList NameFilters(const std::string& filter) {
  // Each parsed entry becomes one Qt name filter, with its masks joined by spaces inside
  // parentheses. For example, an entry described as "Images" with the masks *.jpg and *.png gives
  // "Images (*.jpg *.png)".
  QStringList name_filters;
  for (const auto& entry : ui::ParseFileFilter(filter)) {
    QStringList masks;
    for (const auto& mask : entry.masks) masks << ToQ(mask);
    name_filters << ToQ(entry.description) + " (" + masks.join(' ') + ")";
  }
  return name_filters;
}

// Texts written for the other platform break lines with CR LF; a lone CR would show as a box.
QString ToDisplayText(const std::string& text) {
  return ToQ(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The available area of the screen under the window's centre (or the primary one).
QRect ScreenAreaAround(const QRect& window) {
  // screenAt returns null when the centre lies on no screen, for example when the window has been
  // dragged partly off every monitor, so the primary screen is used instead.
  QScreen* screen = QGuiApplication::screenAt(window.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  // With no screen at all, an empty rectangle is returned, and callers treat that as "leave Qt's
  // placement alone".
  return screen ? screen->availableGeometry() : QRect();
}

// Moves a dialog that is about to appear so that it sits centred over `over`, kept on screen.
void MoveCentredOver(QWidget* dialog, const QWidget* over) {
  const QRect owner = over->frameGeometry();
  const QRect screen = ScreenAreaAround(owner);
  // No usable screen area was found, so the dialog keeps the position Qt gave it.
  if (screen.isEmpty()) return;
  // The outer frame size is used, so the whole window, not only its client area, is centred and
  // kept on screen.
  const QSize size = dialog->frameGeometry().size();
  const ui::Point p =
      ui::CenterOverOwner(size.width(), size.height(), ToRect(owner), ToRect(screen));
  dialog->move(p.x, p.y);
}

// A message box that centres itself over a chosen window once its size is known.
class CentredMessageBox : public QMessageBox {
 public:
  CentredMessageBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons,
                    QWidget* parent, QWidget* centre_over)
      : QMessageBox(icon, caption, text, buttons, parent), centre_over_(centre_over) {}

 protected:
  void showEvent(QShowEvent* event) override {
    // The base handler runs first so the box is laid out at its final size; the move afterwards
    // replaces Qt's default placement over the parent.
    QMessageBox::showEvent(event);
    if (centre_over_) MoveCentredOver(this, centre_over_);
  }

 private:
  // A QPointer becomes null if the chosen window is destroyed before the box is shown, so
  // showEvent then skips the move instead of reading a deleted widget.
  QPointer<QWidget> centre_over_;
};

// A file dialog that places itself by a function of its own size once it is laid out.
class PlacedFileDialog : public QFileDialog {
 public:
  // place_ may be empty, in which case showEvent leaves the dialog where Qt put it.
  PlacedFileDialog(QWidget* parent, const QString& caption, std::function<void(QWidget*)> place)
      : QFileDialog(parent, caption), place_(std::move(place)) {
    // Qt's own dialog: it can be placed, kept below a root folder and driven in tests, which
    // the desktop's dialogs do not allow.
    setOption(QFileDialog::DontUseNativeDialog);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (place_) place_(this);
  }

 private:
  std::function<void(QWidget*)> place_;
};

// Whether path lies in folder (both absolute and clean).
bool IsBelow(const QString& path, const QString& folder) {
  // The folder is compared with a trailing delimiter added, so a sibling with a longer name does
  // not count: "/data2/x" does not start with "/data/". A path equal to the folder counts as below
  // it.
  const std::string p = path.toStdString(), f = folder.toStdString();
  return SamePath(p, f) || PathStartsWith(p, IncludeTrailingPathDelimiter(f));
}

// Returns exec()'s result, which is the standard button the user pressed. The caption is a Latin-1
// literal.
int ShowBox(QMessageBox::Icon icon, const char* caption, const std::string& text,
            QMessageBox::StandardButtons buttons, QWidget* owner) {
  // Centred over the window the user is looking at, which may differ from the owner.
  QWidget* centre_over = QApplication::activeWindow();
  // activeWindow is null when the application has no focused window. The owner may also be null,
  // and then the box is not moved.
  if (!centre_over) centre_over = owner;
  CentredMessageBox box(icon, QString::fromLatin1(caption), ToDisplayText(text), buttons, owner,
                        centre_over);
  return box.exec();
}

}  // namespace

// A main form that is set and still alive wins. Otherwise the first top-level widget named
// "MainForm" is returned, and null when there is none.
QWidget* QtDialogs::MainForm() const {
  if (main_form_) return main_form_;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("MainForm")) return widget;
  return nullptr;
}

QWidget* QtDialogs::ResolveOwner(ui::WindowRef owner) const {
  // FromWindowRef is a plain cast, so a non-null handle must come from ToWindowRef on a widget
  // that is still alive.
  if (owner) return FromWindowRef(owner);
  if (QWidget* active = QApplication::activeWindow()) return active;
  return MainForm();
}

void QtDialogs::ShowError(const std::string& text, ui::WindowRef owner) {
  ShowBox(QMessageBox::Critical, "Error", text, QMessageBox::Ok, ResolveOwner(owner));
}

void QtDialogs::ShowWarning(const std::string& text, ui::WindowRef owner) {
  ShowBox(QMessageBox::Warning, "Warning", text, QMessageBox::Ok, ResolveOwner(owner));
}

bool QtDialogs::Confirm(const std::string& text, ui::WindowRef owner) {
  // Escape and the close button answer No.
  return ShowBox(QMessageBox::Warning, "Confirm", text, QMessageBox::Yes | QMessageBox::No,
                 ResolveOwner(owner)) == QMessageBox::Yes;
}

// root is a special-folder number, and 0 means no root. The result is the chosen folder with a
// trailing path delimiter, or empty on cancel or when the choice lies outside the root. The dialog
// is parented to the resolved owner but centred over the main form.
std::string QtDialogs::BrowseForFolder(const std::string& title, int root,
                                       const std::string& start_folder) {
  QWidget* main_form = MainForm();
  PlacedFileDialog dialog(ResolveOwner(nullptr), ToQ(title), [main_form](QWidget* self) {
    if (main_form) MoveCentredOver(self, main_form);
  });
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);

  QString root_path;
  // A root whose SpecialFolder is empty or is not an existing directory leaves root_path empty, so
  // the dialog then has no restriction.
  if (root != 0) {
    const std::string folder = SpecialFolder(root);
    if (!folder.empty() && QFileInfo(ToQ(folder)).isDir())
      root_path = QDir::cleanPath(QFileInfo(ToQ(folder)).absoluteFilePath());
  }

  QString start;
  if (!start_folder.empty()) {
    const QFileInfo info(ToQ(start_folder));
    if (info.isDir()) start = QDir::cleanPath(info.absoluteFilePath());
  }
  // The sidebar then offers only the root, and a start folder that is missing or outside the root
  // is replaced by the root itself.
  if (!root_path.isEmpty()) {
    dialog.setSidebarUrls({QUrl::fromLocalFile(root_path)});
    if (start.isEmpty() || !IsBelow(start, root_path)) start = root_path;
    // The dialog cannot hide the folders above the root, so it leads the user back instead.
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [&dialog, root_path](const QString& folder) {
                       // Any navigation outside the root, for example through the path field or
                       // the parent button, is sent straight back to the root. Capturing the
                       // dialog by reference works because the connection ends with the dialog.
                       if (!IsBelow(QDir::cleanPath(folder), root_path))
                         dialog.setDirectory(root_path);
                     });
  }
  if (!start.isEmpty()) {
    // Opened in the parent with the start folder selected, so that OK at once returns it.
    const QFileInfo info(start);
    // The root, or a filesystem root, has no parent to open in, so it opens as the current folder.
    // For example, the start folder "/home/u/Photos" opens "/home/u" with "Photos" selected.
    if (start == root_path || info.isRoot()) {
      dialog.setDirectory(start);
    } else {
      dialog.setDirectory(info.absolutePath());
      dialog.selectFile(info.fileName());
    }
  }

  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
  const QString folder = QDir::cleanPath(chosen.first());
  // A path typed by hand can still leave the root, so such a result is refused by returning empty.
  if (!root_path.isEmpty() && !IsBelow(folder, root_path)) return {};
  return IncludeTrailingPathDelimiter(folder.toStdString());
}

// file_name is read as the preset name and written with the first chosen file. It is cleared on
// cancel. When files is non-null, several files may be picked and all of them are stored there; it
// is emptied on cancel. Returns true only when at least one file was chosen.
bool QtDialogs::PromptForFile(std::string& file_name, ui::WindowRef owner,
                              const std::string& filter, const std::string& title,
                              const std::string& initial_folder, std::vector<std::string>* files) {
  QWidget* parent = ResolveOwner(owner);
  PlacedFileDialog dialog(parent, ToQ(title), [parent](QWidget* self) {
    // PlaceFileDialog receives the owner's frame when there is a parent. Without one, the owner is
    // left out and the primary screen's available area is used as the monitor.
    const QSize size = self->frameGeometry().size();
    std::optional<ui::Rect> owner_rect;
    QRect monitor;
    if (parent) {
      owner_rect = ToRect(parent->frameGeometry());
      monitor = ScreenAreaAround(parent->frameGeometry());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
      monitor = screen->availableGeometry();
    }
    // No screen was found, so Qt's own placement stays.
    if (monitor.isEmpty()) return;
    const ui::Point p =
        ui::PlaceFileDialog(size.width(), size.height(), owner_rect, ToRect(monitor));
    self->move(p.x, p.y);
  });
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(files ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // The descriptions already name their masks.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(NameFilters(filter));
  if (!initial_folder.empty()) dialog.setDirectory(ToQ(initial_folder));
  // Only the name part of the preset is selected; the folder comes from initial_folder.
  if (!file_name.empty()) dialog.selectFile(QFileInfo(ToQ(file_name)).fileName());

  std::vector<std::string> chosen;
  if (dialog.exec() == QDialog::Accepted)
    for (const QString& path : dialog.selectedFiles()) chosen.push_back(path.toStdString());
  if (files) *files = chosen;
  // On cancel, chosen is empty, so file_name is cleared and false is returned.
  file_name = chosen.empty() ? std::string() : chosen.front();
  return !chosen.empty();
}

void QtDialogs::FlashUntilActive(ui::WindowRef window) {
  // A null handle alerts the main form. QApplication::alert with a duration of 0 keeps the
  // top-level window alerting until it is activated.
  QWidget* widget = window ? FromWindowRef(window) : MainForm();
  if (widget) QApplication::alert(widget->window(), 0);
}

void QtDialogs::OpenWebPage(ui::WebPage page) {
  QDesktopServices::openUrl(QUrl(ToQ(ui::WebPageAddress(page))));
}

void QtDialogs::ShowFileProperties(const std::string& path) {
  const QFileInfo info(ToQ(path));
  // For a directory, the directory itself is opened as the fallback; for a file, its containing
  // folder is.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  auto open_folder = [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  // The desktop's file manager shows the file itself, selected, where it offers the service;
  // elsewhere the file's folder opens. Asked without waiting, so a slow bus never holds the
  // window.
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus, the folder is opened directly.
  if (!bus.isConnected()) return open_folder();
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  // ShowItems receives the file's URI as a one-element list, plus an empty string as its second
  // argument.
  call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
  // The call times out after 5000 ms. The watcher is parented to qApp, so it outlives this
  // function and the widgets that asked. An error reply, including a timeout or no service
  // answering, falls back to opening the folder, and the watcher deletes itself either way.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                   [open_folder](QDBusPendingCallWatcher* done) {
                     if (done->isError()) open_folder();
                     done->deleteLater();
                   });
}

bool QtDialogs::OpenDocument(const std::string& path) {
  // Returns whether the desktop accepted the request to open the path with its default
  // application.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(path)));
}

void QtDialogs::ShowAbout(const std::string& text) {
  QMessageBox box(ResolveOwner(nullptr));
  box.setWindowTitle("About");
  box.setIconPixmap(AppIcon().pixmap(64));
  box.setText(ToQ(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool QtDialogs::AltKeyDown() {
  // This asks for the current keyboard state rather than the state of the last event, so it gives
  // the right answer outside an input handler too.
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

// For example, a title that is 240 px wide in the bold font needs 400 px with the 160 px reserve.
// If the style reports 11 px for each side margin, each line edit is made at least 378 px wide.
void FitTitle(QWidget& dialog) {
  // The title bar's font is the window manager's; a bold application font stands in for it.
  QFont font = dialog.font();
  font.setBold(true);
  const int title = QFontMetrics(font).horizontalAdvance(dialog.windowTitle());
  const int wanted = title + kTitleBarReserve;
  // std::max keeps any larger minimum already set, so this only ever widens.
  dialog.setMinimumWidth(std::max(dialog.minimumWidth(), wanted));
  // A dialog whose layout sizes it by its contents (as the input box's does, once shown): the
  // field carries the width.
  const int margins = dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                      dialog.style()->pixelMetric(QStyle::PM_LayoutRightMargin);
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
    edit->setMinimumWidth(std::max(edit->minimumWidth(), wanted - margins));
}

// value is both the preset text and the answer. It is left unchanged when the user cancels.
bool QtDialogs::InputQuery(const std::string& caption, const std::string& prompt,
                           std::string& value) {
  QInputDialog dialog(ResolveOwner(nullptr));
  dialog.setWindowTitle(ToQ(caption));
  dialog.setLabelText(ToQ(prompt));
  dialog.setTextValue(ToQ(value));
  FitTitle(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue().toStdString();
  return true;
}

// file_name gives the preset and receives the chosen path. The default suffix is added by Qt when
// the typed name has none, so "list" with "txt" becomes "list.txt". An absolute preset also sets
// the folder; a relative one only presets the name.
bool QtDialogs::PromptForSaveFile(std::string& file_name, const std::string& filter,
                                  const std::string& default_ext) {
  QWidget* parent = ResolveOwner(nullptr);
  PlacedFileDialog dialog(parent, QString(), [parent](QWidget* self) {
    if (parent) MoveCentredOver(self, parent);
  });
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(ToQ(default_ext));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(NameFilters(filter));
  const QFileInfo preset(ToQ(file_name));
  if (preset.isAbsolute()) dialog.setDirectory(preset.absolutePath());
  dialog.selectFile(preset.fileName());
  // Cancelling, or accepting with nothing selected, leaves file_name untouched.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  file_name = dialog.selectedFiles().first().toStdString();
  return true;
}

bool QtDialogs::WarningWithDontShow(const std::string& text) {
  QWidget* owner = ResolveOwner(nullptr);
  CentredMessageBox box(QMessageBox::Warning, "Warning", ToDisplayText(text), QMessageBox::Ok,
                        owner, owner);
  // The box takes the check box as its child, and the box lives until this function returns, so
  // the check box can still be read after exec().
  auto* check = new QCheckBox("&Don't show this message again.");
  box.setCheckBox(check);
  box.exec();
  // The result is the check box state, not which button closed the box.
  return check->isChecked();
}

ui::IDialogs::SaveChoice QtDialogs::AskSaveChanges(const std::string& text) {
  // Any answer other than Save or Discard, including Escape and closing the box, counts as Cancel.
  switch (ShowBox(QMessageBox::Warning, "Confirm", text,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                  ResolveOwner(nullptr))) {
    case QMessageBox::Save:
      return SaveChoice::Save;
    case QMessageBox::Discard:
      return SaveChoice::Discard;
    default:
      return SaveChoice::Cancel;
  }
}

std::vector<std::string> QtDialogs::BrowseForFolders(const std::string& start_folder) {
  TBrowseForFoldersForm form(start_folder, *this, ResolveOwner(nullptr));
  // Cancelling gives an empty list; otherwise the form's own result is returned.
  if (form.exec() != QDialog::Accepted) return {};
  return form.Result();
}

void QtDialogs::ShowScanSummary(const std::string& text) {
  TResultForm form(text, ResolveOwner(nullptr));
  form.exec();
}

bool QtDialogs::RunCountdown(ui::TShutForm& form) {
  TShutFormDialog dialog(form, ResolveOwner(nullptr));
  return dialog.exec() == QDialog::Accepted;
}

bool QtDialogs::EditFilter(ui::TFilterForm& form) {
  TFilterFormDialog dialog(form, ResolveOwner(nullptr));
  return dialog.exec() == QDialog::Accepted;
}

bool QtDialogs::InformationWithDontShow(const std::string& text) {
  QWidget* owner = ResolveOwner(nullptr);
  CentredMessageBox box(QMessageBox::Information, "Information", ToDisplayText(text),
                        QMessageBox::Ok, owner, owner);
  auto* check = new QCheckBox("&Don't show this message again.");
  box.setCheckBox(check);
  box.exec();
  return check->isChecked();
}

bool QtDialogs::RenameFile(ui::TRenameForm& form) {
  TRenameFileDialog dialog(form, ResolveOwner(nullptr));
  return dialog.exec() == QDialog::Accepted;
}

bool QtDialogs::SelectCatalog(ui::TSelectCatalogForm& form) {
  // Parented to the main form rather than the resolved owner, so it opens over the main window
  // even when another window is active.
  TSelectCatalogDialog dialog(form, MainForm());
  return dialog.exec() == QDialog::Accepted;
}

// Both are centred on the main window.
bool QtDialogs::EditExclude(ui::TExcludeForm& form) {
  TExcludeDialog dialog(form, MainForm());
  return dialog.exec() == QDialog::Accepted;
}

void QtDialogs::QuickCheck(ui::TQuickCheckForm& form) {
  TQuickCheckDialog dialog(form, MainForm());
  dialog.exec();
}

bool QtDialogs::EditOptions(ui::TOptionsForm& form) {
  TOptionsDialog dialog(form, MainForm());
  return dialog.exec() == QDialog::Accepted;
}

bool QtDialogs::SearchImages(ui::TSearchForm& form) {
  TSearchDialog dialog(form, MainForm());
  return dialog.exec() == QDialog::Accepted;
}

bool QtDialogs::CompareFolders(ui::TCompareFoldersForm& form) {
  TCompareFoldersDialog dialog(form, MainForm());
  return dialog.exec() == QDialog::Accepted;
}

bool QtDialogs::WarningYesNoWithDontShow(const std::string& text, bool& dont_show) {
  QWidget* owner = ResolveOwner(nullptr);
  CentredMessageBox box(QMessageBox::Warning, "Warning", ToDisplayText(text),
                        QMessageBox::Yes | QMessageBox::No, owner, owner);
  // No is the default, so pressing Enter right away answers No.
  box.setDefaultButton(QMessageBox::No);
  auto* check = new QCheckBox("&Don't show this message again.");
  box.setCheckBox(check);
  // dont_show is written whichever button was pressed.
  const bool yes = box.exec() == QMessageBox::Yes;
  dont_show = check->isChecked();
  return yes;
}

bool QtDialogs::ConfirmText(const std::string& text) {
  TConfirmTextDialog dialog(text, MainForm());
  return dialog.exec() == QDialog::Accepted;
}

void QtDialogs::ShowInformation(const std::string& caption, const std::string& text) {
  QWidget* owner = ResolveOwner(nullptr);
  CentredMessageBox box(QMessageBox::Information, ToQ(caption), ToDisplayText(text),
                        QMessageBox::Ok, owner, owner);
  box.exec();
}

void QtDialogs::RunPerform(ui::TPerformForm& form) {
  TPerformDialog dialog(form, MainForm());
  dialog.exec();
}

}  // namespace sorvelin::gui

#pragma once
// The window-bound services as Qt shows them: message boxes, the folder and file pickers,
// flashing a window, web pages and the file manager.
#include <QPointer>
#include <QWidget>

#include "ui/dialogs.h"

namespace sorvelin::gui {

// The opaque handle of a widget's window, and back. Always go through these two so that the
// pointer round trip is exact.
inline ui::WindowRef ToWindowRef(QWidget* widget) {
  return static_cast<void*>(widget);
}
inline QWidget* FromWindowRef(ui::WindowRef ref) {
  return static_cast<QWidget*>(ref);
}

// Room a title bar takes beside its text: the window icon and the buttons.
inline constexpr int kTitleBarReserve = 160;
// Widens a dialog so that its title is not cut in the title bar.
void FitTitle(QWidget& dialog);

class QtDialogs : public ui::IDialogs {
 public:
  // main_form is the fallback owner and the window the folder picker centres over; without
  // one, the top-level widget named "MainForm" is used when there is one.
  explicit QtDialogs(QWidget* main_form = nullptr) : main_form_(main_form) {}
  void SetMainForm(QWidget* main_form) { main_form_ = main_form; }

  void ShowError(const std::string& text, ui::WindowRef owner) override;
  void ShowWarning(const std::string& text, ui::WindowRef owner) override;
  bool Confirm(const std::string& text, ui::WindowRef owner) override;
  std::string BrowseForFolder(const std::string& title, int root,
                              const std::string& start_folder) override;
  bool PromptForFile(std::string& file_name, ui::WindowRef owner, const std::string& filter,
                     const std::string& title, const std::string& initial_folder,
                     std::vector<std::string>* files) override;
  void FlashUntilActive(ui::WindowRef window) override;
  void OpenWebPage(ui::WebPage page) override;
  void ShowFileProperties(const std::string& path) override;
  bool AltKeyDown() override;
  bool OpenDocument(const std::string& path) override;
  void ShowAbout(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  bool PromptForSaveFile(std::string& file_name, const std::string& filter,
                         const std::string& default_ext) override;
  bool WarningWithDontShow(const std::string& text) override;
  SaveChoice AskSaveChanges(const std::string& text) override;
  std::vector<std::string> BrowseForFolders(const std::string& start_folder) override;
  void ShowScanSummary(const std::string& text) override;
  bool RunCountdown(ui::TShutForm& form) override;
  bool EditFilter(ui::TFilterForm& form) override;
  bool SelectCatalog(ui::TSelectCatalogForm& form) override;
  bool InformationWithDontShow(const std::string& text) override;
  bool RenameFile(ui::TRenameForm& form) override;
  bool EditExclude(ui::TExcludeForm& form) override;
  void QuickCheck(ui::TQuickCheckForm& form) override;
  bool EditOptions(ui::TOptionsForm& form) override;
  bool SearchImages(ui::TSearchForm& form) override;
  bool CompareFolders(ui::TCompareFoldersForm& form) override;
  bool WarningYesNoWithDontShow(const std::string& text, bool& dont_show) override;
  bool ConfirmText(const std::string& text) override;
  void ShowInformation(const std::string& caption, const std::string& text) override;
  void RunPerform(ui::TPerformForm& form) override;

  // The window a box belongs to: the given one; else the active window; else the main form
  // (none before the main form exists).
  QWidget* ResolveOwner(ui::WindowRef owner) const;
  QWidget* MainForm() const;

 private:
  QPointer<QWidget> main_form_;
};

}  // namespace sorvelin::gui

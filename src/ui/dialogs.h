#pragma once
// The services that need a window: message boxes, the folder and file pickers, flashing a window,
// opening web pages and the file manager. Controllers talk to them through IDialogs, so tests can
// script the user's answers (ScriptedDialogs) while the program shows real Qt dialogs.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvelin::ui {

class TShutForm;
class TFilterForm;
class TSelectCatalogForm;
class TRenameForm;
class TExcludeForm;
class TQuickCheckForm;
class TOptionsForm;
class TSearchForm;
class TCompareFoldersForm;
class TPerformForm;

// An opaque window handle; the widget layer maps it to its own window objects. Null means "no
// particular window": the box then belongs to the active window, else the main window.
using WindowRef = void*;

// The product's web pages.
enum class WebPage {
  Info,             // shown when the running system is not supported
  Home,             // "Go To Homepage"
  Support,          // "Support"
  Faq,              // "FAQ (Frequently Asked Questions)"
  SearchTutorial,   // image search by samples
  FolderFlagsHelp,  // the folder list's flag columns
};
std::string WebPageAddress(WebPage page);

// One entry of a file dialog's filter: the text shown and its masks ("*.jpg", "*.png").
struct FileFilterEntry {
  std::string description;
  std::vector<std::string> masks;
  bool operator==(const FileFilterEntry&) const = default;
};

// Splits a filter in the "Description|*.a;*.b|Description|*.c" form. An empty filter means all
// files; a text without "|" is taken as one mask, where a bare extension (".lrcat") stands for
// "*.lrcat", so that such a filter shows the files it names rather than nothing.
std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter);

class IDialogs {
 public:
  virtual ~IDialogs() = default;

  // Modal boxes captioned "Error", "Warning" and "Confirm" (Yes/No; true for Yes).
  virtual void ShowError(const std::string& text, WindowRef owner) = 0;
  virtual void ShowWarning(const std::string& text, WindowRef owner) = 0;
  virtual bool Confirm(const std::string& text, WindowRef owner) = 0;

  // Picks one folder, starting in start_folder (when not empty) and kept below the special folder
  // number root when root is not 0. Returns the folder with a trailing "/", empty when cancelled.
  virtual std::string BrowseForFolder(const std::string& title, int root,
                                      const std::string& start_folder) = 0;

  // Picks one existing file (or several when files is not null). file_name comes in as the
  // suggested name (its name part fills the name box) and goes out as the chosen file, or empty
  // when cancelled; files then receives every chosen file. An empty title means the default one.
  virtual bool PromptForFile(std::string& file_name, WindowRef owner, const std::string& filter,
                             const std::string& title, const std::string& initial_folder,
                             std::vector<std::string>* files) = 0;

  // Draws the user's attention to the window until it becomes active.
  virtual void FlashUntilActive(WindowRef window) = 0;
  virtual void OpenWebPage(WebPage page) = 0;
  // Shows the file's folder in the desktop's file manager (there is no shared properties dialog).
  virtual void ShowFileProperties(const std::string& path) = 0;
  // Whether the Alt key is held down now.
  virtual bool AltKeyDown() = 0;
  // Opens a local file (the help pages) in the desktop's program for it; false when none did.
  virtual bool OpenDocument(const std::string& path) = 0;
  // The About box: the program's icon beside the text, and OK.
  virtual void ShowAbout(const std::string& text) = 0;

  // A one-line input box; value comes in as the preset text and goes out as typed. False when
  // cancelled.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;
  // A save dialog preset to file_name, which asks before replacing an existing file. file_name
  // goes out as the chosen path (with default_ext added when the name has none); false when
  // cancelled.
  virtual bool PromptForSaveFile(std::string& file_name, const std::string& filter,
                                 const std::string& default_ext) = 0;
  // A "Warning" box with one OK button and the check box "&Don't show this message again."
  // (unticked at first); returns whether the user ticked it.
  virtual bool WarningWithDontShow(const std::string& text) = 0;
  // A "Confirm" box with Save, Discard and Cancel.
  enum class SaveChoice { Save, Discard, Cancel };
  virtual SaveChoice AskSaveChanges(const std::string& text) = 0;
  // The checkable multi-folder picker ("Browse For Folders"): the chosen folders, sorted, without
  // duplicates, each with a trailing "/"; empty when cancelled.
  virtual std::vector<std::string> BrowseForFolders(const std::string& start_folder) = 0;
  // The "Scan Finished" summary.
  virtual void ShowScanSummary(const std::string& text) = 0;
  // Modal dialogs over their controllers; each returns whether it closed with OK.
  virtual bool RunCountdown(TShutForm& form) = 0;
  virtual bool EditFilter(TFilterForm& form) = 0;
  virtual bool SelectCatalog(TSelectCatalogForm& form) = 0;
  // An information box with one OK button and the check box "&Don't show this message again."
  // (unticked at first); returns whether the user ticked it.
  virtual bool InformationWithDontShow(const std::string& text) = 0;
  // The "Rename File" dialog; true when it closed with OK, the file then renamed.
  virtual bool RenameFile(TRenameForm& form) = 0;
  // "Exclude Files From Auto Check"; true for OK (the caller then accepts the form).
  virtual bool EditExclude(TExcludeForm& form) = 0;
  // "Quick Check/Uncheck", shown until "Close" or Esc; the caller commits the form afterwards.
  virtual void QuickCheck(TQuickCheckForm& form) = 0;
  // "Options": "OK" closes it only when the form accepts; true then.
  virtual bool EditOptions(TOptionsForm& form) = 0;
  // "Search For Images" and "Compare Folders"; true when they closed with OK.
  virtual bool SearchImages(TSearchForm& form) = 0;
  virtual bool CompareFolders(TCompareFoldersForm& form) = 0;
  // A "Warning" box with Yes and No and the check box "&Don't show this message again."
  // (unticked at first); true for Yes. dont_show comes out as whether the user ticked it.
  virtual bool WarningYesNoWithDontShow(const std::string& text, bool& dont_show) = 0;
  // A "Confirm" dialog whose text sits in a scrollable read-only box, with "Yes" and "No"; true
  // for Yes.
  virtual bool ConfirmText(const std::string& text) = 0;
  // An information box with one OK button.
  virtual void ShowInformation(const std::string& caption, const std::string& text) = 0;
  // The "Deleting..." progress dialog over a run the caller has started; it returns once the
  // run has ended and the dialog is closed.
  virtual void RunPerform(TPerformForm& form) = 0;
};

// A scripted IDialogs for controller tests: records every call and answers from queues. A call
// whose queue is empty gets the cautious answer (No, cancel) and is counted in unanswered().
class ScriptedDialogs : public IDialogs {
 public:
  enum class Kind {
    Error,
    Warning,
    Confirm,
    BrowseForFolder,
    PromptForFile,
    FlashUntilActive,
    OpenWebPage,
    ShowFileProperties,
    InputQuery,
    PromptForSaveFile,
    WarningWithDontShow,
    AskSaveChanges,
    BrowseForFolders,
    ScanSummary,
    Countdown,
    EditFilter,
    SelectCatalog,
    OpenDocument,
    About,
    InformationWithDontShow,
    RenameFile,
    EditExclude,
    QuickCheck,
    EditOptions,
    SearchImages,
    CompareFolders,
    WarningYesNoWithDontShow,
    ConfirmText,
    Information,
    Perform,
  };
  struct Call {
    Kind kind;
    std::string text{};  // the message, the dialog title or the path
    WindowRef owner = nullptr;
    int root = 0;
    std::string folder{};     // start or initial folder
    std::string file_name{};  // PromptForFile's suggested name
    std::string filter{};
    bool multi_select = false;
    WebPage page = WebPage::Home;
  };

  void ShowError(const std::string& text, WindowRef owner) override;
  void ShowWarning(const std::string& text, WindowRef owner) override;
  bool Confirm(const std::string& text, WindowRef owner) override;
  std::string BrowseForFolder(const std::string& title, int root,
                              const std::string& start_folder) override;
  bool PromptForFile(std::string& file_name, WindowRef owner, const std::string& filter,
                     const std::string& title, const std::string& initial_folder,
                     std::vector<std::string>* files) override;
  void FlashUntilActive(WindowRef window) override;
  void OpenWebPage(WebPage page) override;
  void ShowFileProperties(const std::string& path) override;
  bool AltKeyDown() override { return alt_down; }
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
  bool RunCountdown(TShutForm& form) override;
  bool EditFilter(TFilterForm& form) override;
  bool SelectCatalog(TSelectCatalogForm& form) override;
  bool InformationWithDontShow(const std::string& text) override;
  bool RenameFile(TRenameForm& form) override;
  bool EditExclude(TExcludeForm& form) override;
  void QuickCheck(TQuickCheckForm& form) override;
  bool EditOptions(TOptionsForm& form) override;
  bool SearchImages(TSearchForm& form) override;
  bool CompareFolders(TCompareFoldersForm& form) override;
  bool WarningYesNoWithDontShow(const std::string& text, bool& dont_show) override;
  bool ConfirmText(const std::string& text) override;
  void ShowInformation(const std::string& caption, const std::string& text) override;
  void RunPerform(TPerformForm& form) override;

  // Answers, used in order.
  void QueueConfirm(bool yes) { confirms_.push_back(yes); }
  // An empty folder cancels; others come back with a trailing "/".
  void QueueFolder(std::string folder) { folders_.push_back(std::move(folder)); }
  // No files cancels; one or more are the user's choice.
  void QueueFiles(std::vector<std::string> files) { files_.push_back(std::move(files)); }
  // Input boxes and save dialogs: nothing cancels.
  void QueueInput(std::optional<std::string> text) { inputs_.push_back(std::move(text)); }
  void QueueSaveFile(std::optional<std::string> path) { save_files_.push_back(std::move(path)); }
  void QueueDontShow(bool ticked) { dont_show_.push_back(ticked); }
  void QueueSaveChoice(SaveChoice choice) { save_choices_.push_back(choice); }
  // Folder lists of the multi-folder picker; an empty list cancels.
  void QueueFolders(std::vector<std::string> folders) {
    folder_lists_.push_back(std::move(folders));
  }
  // Countdowns: ticked once a second until they close by themselves, or cancelled after the
  // given number of ticks. Without a script a countdown runs to its end.
  void QueueCountdownCancelAfter(int ticks) { countdowns_.push_back(ticks); }
  // Modal dialogs driven by a script that works their controller and returns OK or not.
  void QueueFilterScript(std::function<bool(TFilterForm&)> script) {
    filter_scripts_.push_back(std::move(script));
  }
  void QueueCatalogScript(std::function<bool(TSelectCatalogForm&)> script) {
    catalog_scripts_.push_back(std::move(script));
  }
  // The rename dialog: the script types into the form and presses OK (true, which runs Accept)
  // or Cancel (false).
  void QueueRenameScript(std::function<bool(TRenameForm&)> script) {
    rename_scripts_.push_back(std::move(script));
  }
  // Without a script the exclude dialog is cancelled and the quick-check dialog closed at once.
  void QueueExcludeScript(std::function<bool(TExcludeForm&)> script) {
    exclude_scripts_.push_back(std::move(script));
  }
  void QueueQuickCheckScript(std::function<void(TQuickCheckForm&)> script) {
    quick_check_scripts_.push_back(std::move(script));
  }
  // The options dialog: the script works the form and presses OK (true, which runs Accept) or
  // Cancel (false); after a refused OK the script runs again, as the user's next try.
  void QueueOptionsScript(std::function<bool(TOptionsForm&)> script) {
    options_scripts_.push_back(std::move(script));
  }
  // The sample dialog's script works the form and answers whether "Start Search" closed it; the
  // compare dialog's presses OK by returning true (which runs Accept) until Accept passes or the
  // script gives up. Without a script either is cancelled.
  void QueueSearchScript(std::function<bool(TSearchForm&)> script) {
    search_scripts_.push_back(std::move(script));
  }
  void QueueCompareScript(std::function<bool(TCompareFoldersForm&)> script) {
    compare_scripts_.push_back(std::move(script));
  }
  // The Yes/No warning with its check box: the answer and whether the box gets ticked.
  void QueueWarningYesNo(bool yes, bool dont_show) { warning_yes_no_.push_back({yes, dont_show}); }
  void QueueConfirmText(bool yes) { confirm_texts_.push_back(yes); }
  // The progress dialog: the script works the run as the user would (Stop, Save Log...) while
  // it goes; afterwards, and without a script, the dialog waits for the run's end and is closed
  // as the user would close it.
  void QueuePerformScript(std::function<void(TPerformForm&)> script) {
    perform_scripts_.push_back(std::move(script));
  }
  // The countdown texts seen at each tick of the last countdown.
  std::vector<std::string> countdown_texts;
  // Runs while the summary box is open: what the window shows behind it.
  std::function<void()> on_scan_summary;

  bool alt_down = false;
  // What OpenDocument answers.
  bool document_opens = true;

  const std::vector<Call>& calls() const { return calls_; }
  // The texts of the calls of one kind, in order.
  std::vector<std::string> Texts(Kind kind) const;
  // Calls that found no queued answer.
  size_t unanswered() const { return unanswered_; }
  // Queued answers nobody asked for.
  size_t unused_answers() const {
    return confirms_.size() + folders_.size() + files_.size() + inputs_.size() +
           save_files_.size() + dont_show_.size() + save_choices_.size() + folder_lists_.size() +
           countdowns_.size() + filter_scripts_.size() + catalog_scripts_.size() +
           rename_scripts_.size() + exclude_scripts_.size() + quick_check_scripts_.size() +
           options_scripts_.size() + search_scripts_.size() + compare_scripts_.size() +
           warning_yes_no_.size() + confirm_texts_.size() + perform_scripts_.size();
  }
  void Clear();

 private:
  std::vector<Call> calls_;
  std::deque<bool> confirms_;
  std::deque<std::string> folders_;
  std::deque<std::vector<std::string>> files_;
  std::deque<std::optional<std::string>> inputs_;
  std::deque<std::optional<std::string>> save_files_;
  std::deque<bool> dont_show_;
  std::deque<SaveChoice> save_choices_;
  std::deque<std::vector<std::string>> folder_lists_;
  std::deque<int> countdowns_;
  std::deque<std::function<bool(TFilterForm&)>> filter_scripts_;
  std::deque<std::function<bool(TSelectCatalogForm&)>> catalog_scripts_;
  std::deque<std::function<bool(TRenameForm&)>> rename_scripts_;
  std::deque<std::function<bool(TExcludeForm&)>> exclude_scripts_;
  std::deque<std::function<void(TQuickCheckForm&)>> quick_check_scripts_;
  std::deque<std::function<bool(TOptionsForm&)>> options_scripts_;
  std::deque<std::function<bool(TSearchForm&)>> search_scripts_;
  std::deque<std::function<bool(TCompareFoldersForm&)>> compare_scripts_;
  std::deque<std::pair<bool, bool>> warning_yes_no_;
  std::deque<bool> confirm_texts_;
  std::deque<std::function<void(TPerformForm&)>> perform_scripts_;
  size_t unanswered_ = 0;
};

}  // namespace sorvelin::ui

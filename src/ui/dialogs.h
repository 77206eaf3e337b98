#pragma once
// The services that need a window: message boxes, the folder and file pickers, flashing a window,
// opening web pages and the file manager. Controllers talk to them through IDialogs, so tests can
// script the user's answers (ScriptedDialogs) while the program shows real Qt dialogs.
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace sorvelin::ui {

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

  // Answers, used in order.
  void QueueConfirm(bool yes) { confirms_.push_back(yes); }
  // An empty folder cancels; others come back with a trailing "/".
  void QueueFolder(std::string folder) { folders_.push_back(std::move(folder)); }
  // No files cancels; one or more are the user's choice.
  void QueueFiles(std::vector<std::string> files) { files_.push_back(std::move(files)); }

  bool alt_down = false;

  const std::vector<Call>& calls() const { return calls_; }
  // The texts of the calls of one kind, in order.
  std::vector<std::string> Texts(Kind kind) const;
  // Calls that found no queued answer.
  size_t unanswered() const { return unanswered_; }
  // Queued answers nobody asked for.
  size_t unused_answers() const { return confirms_.size() + folders_.size() + files_.size(); }
  void Clear();

 private:
  std::vector<Call> calls_;
  std::deque<bool> confirms_;
  std::deque<std::string> folders_;
  std::deque<std::vector<std::string>> files_;
  size_t unanswered_ = 0;
};

}  // namespace sorvelin::ui

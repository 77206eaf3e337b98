#pragma once
// The "Deleting..." progress dialog without a widget, and the run it watches: a worker thread
// hands the checked files to the performer one at a time, and the window thread takes in what it
// did at each tick of the dialog's timer. Stop takes effect between two files, never inside one,
// so a file is never left half moved.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/perform.h"
#include "ui/dialogs.h"

namespace sorvelin::ui {

inline constexpr const char* kPerformCaption = "Deleting...";
inline constexpr const char* kPerformLogFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
inline constexpr const char* kPerformLogName = "perform-log.txt";
inline constexpr const char* kErrorCodesCaption = "Error Codes Information";

class TPerformForm {
 public:
  TPerformForm(TPerformAction action, std::vector<TDImage*> items,
               std::unique_ptr<IPerformer> performer, IDialogs& dialogs, WindowRef owner);
  // A run still going is stopped and waited for.
  ~TPerformForm();
  TPerformForm(const TPerformForm&) = delete;
  TPerformForm& operator=(const TPerformForm&) = delete;

  // Files the plan set aside before the run (the same file as a kept one): listed among the
  // messages from the start. Before Start.
  void NoteSkipped(const std::vector<TPerformResult>& skipped);
  // Starts the worker.
  void Start();
  // The dialog's timer: takes in what the worker did since the last tick.
  void Poll();
  // Waits for the worker's end, then takes in the rest.
  void WaitForEnd();
  // Called on the worker's thread as it ends, so that the window can poll at once.
  std::function<void()> OnWorkerEnded;

  // What the dialog shows.
  const char* Caption() const { return kPerformCaption; }
  const std::string& StatusLine() const { return status_; }
  // One line per file that failed or was skipped.
  const std::vector<std::string>& Messages() const { return messages_; }
  bool Running() const { return !ended_; }
  // The progress bar moves while the run goes.
  bool Marquee() const { return !ended_; }
  bool SaveLogEnabled() const { return !messages_.empty(); }
  // "Stop" while the run goes (disabled once pressed), "Close" after its end.
  std::string StopCaption() const { return ended_ ? "Close" : "Stop"; }
  bool StopEnabled() const { return ended_ || !stop_; }
  // Whether the dialog goes now: the run has ended, and it either left no message or the user
  // has read them and pressed "Close".
  bool Closed() const { return ended_ && (messages_.empty() || close_pressed_); }

  // The buttons. Closing the dialog's window runs StopOrClose too.
  void StopOrClose();
  void SaveLog();
  void ShowErrorCodes();

  // After the end.
  bool StopRequested() const { return stop_; }
  // The images whose own result is Done (their sidecars may have failed).
  const std::vector<TDImage*>& ImagesDone() const { return images_done_; }
  const std::vector<TPerformResult>& Results() const { return results_; }
  size_t ImagesHandled() const { return handled_; }

 private:
  void Work();
  void TakeIn(std::vector<TPerformResult> results, size_t own_count);
  void UpdateStatus();

  const TPerformAction action_;
  const std::vector<TDImage*> items_;
  std::unique_ptr<IPerformer> performer_;
  IDialogs& dialogs_;
  WindowRef owner_;
  std::thread worker_;
  std::atomic<bool> stop_{false};

  // Shared with the worker.
  struct Step {
    std::vector<TPerformResult> results;
    bool own_first = true;  // the first result is the image's own
  };
  std::mutex lock_;
  std::vector<Step> pending_;
  size_t current_ = 0;  // 1-based number of the file the worker is on, 0 before the first
  bool worker_ended_ = false;

  // The window thread's side.
  bool started_ = false;
  bool ended_ = false;
  bool close_pressed_ = false;
  size_t handled_ = 0, done_ = 0, failed_ = 0, skipped_ = 0;
  std::string status_;
  std::vector<std::string> messages_;
  std::vector<TDImage*> images_done_;
  std::vector<TPerformResult> results_;
};

// The line of the "Messages:" list for a result that did not go well.
std::string PerformMessage(const TPerformResult& result);

// The "Moving 3 of 40: /a/b.jpg" verb of an action, and its past form for the end's summary.
const char* PerformVerb(TPerformAction action);
const char* PerformPastVerb(TPerformAction action);

}  // namespace sorvelin::ui

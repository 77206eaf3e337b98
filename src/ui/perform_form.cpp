/*
 * Runs the checked files through a performer on a worker thread and feeds a widgetless progress
 * dialog. Start launches Work, which hands each item to the performer in order and queues one step
 * per item under lock_, then one more step holding the performer's Finish results. Poll, on the
 * window thread, swaps the queued steps out, counts each item's own first result, lists every
 * result that is not Done, and once the worker has ended joins it and marks the run ended.
 */
#include "ui/perform_form.h"

#include <cstring>
#include <exception>
#include <fstream>
#include <utility>

namespace sorvelin::ui {

const char* PerformVerb(TPerformAction action) {
  switch (action) {
    case TPerformAction::Trash:
      return "Moving to the trash";
    case TPerformAction::Delete:
      return "Deleting";
    case TPerformAction::Move:
      return "Moving";
    case TPerformAction::Copy:
      return "Copying";
  }
  return "";
}

const char* PerformPastVerb(TPerformAction action) {
  switch (action) {
    case TPerformAction::Trash:
      return "moved to the trash";
    case TPerformAction::Delete:
      return "deleted";
    case TPerformAction::Move:
      return "moved";
    case TPerformAction::Copy:
      return "copied";
  }
  return "";
}

// A failure the performer did not put into words still gets a line naming the file.
std::string PerformMessage(const TPerformResult& result) {
  if (!result.Message.empty()) return result.Message;
  std::string text = result.Source;
  if (result.Outcome == TPerformOutcome::Skipped) return text + ": skipped";
  text += ": ";
  // An errno value becomes its system text; 0 means the performer gave no cause, and the line
  // reads "path: failed".
  text += result.Error != 0 ? std::strerror(result.Error) : "failed";
  return text;
}

namespace {

TPerformResult FailureOf(TDImage& image, const char* what) {
  TPerformResult result;
  result.Image = &image;
  result.Source = image.FullName();
  result.Outcome = TPerformOutcome::Failed;
  result.Message = result.Source + ": " + what;
  return result;
}

}  // namespace

TPerformForm::TPerformForm(TPerformAction action, std::vector<TDImage*> items,
                           std::unique_ptr<IPerformer> performer, IDialogs& dialogs,
                           WindowRef owner)
    : action_(action),
      items_(std::move(items)),
      performer_(std::move(performer)),
      dialogs_(dialogs),
      owner_(owner) {
  // Before Start current_ is 0, so the dialog opens on a line such as "Moving 40 files...".
  UpdateStatus();
}

TPerformForm::~TPerformForm() {
  // Work checks stop_ before each file, so the join waits only for the file under way and the
  // performer's Finish.
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void TPerformForm::NoteSkipped(const std::vector<TPerformResult>& skipped) {
  // These lines go into the messages only; they add nothing to the skipped count or to Results().
  for (const TPerformResult& result : skipped) messages_.push_back(PerformMessage(result));
}

void TPerformForm::Start() {
  // Assigning to a joinable std::thread terminates the program, so only the first Start launches a
  // worker.
  if (started_) return;
  started_ = true;
  worker_ = std::thread([this] { Work(); });
}

void TPerformForm::Work() {
  for (size_t i = 0; i < items_.size() && !stop_; ++i) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Set before the file is performed, so the status line names the file in progress; 1-based,
      // so 0 still means none begun.
      current_ = i + 1;
    }
    std::vector<TPerformResult> results;
    // No exception may leave the worker: a file that threw is a failed file.
    try {
      results = performer_->Perform(*items_[i]);
    } catch (const std::exception& e) {
      results = {FailureOf(*items_[i], e.what())};
    } catch (...) {
      results = {FailureOf(*items_[i], "unexpected failure")};
    }
    // Poll counts the first result of each item's step as the item's own, so every step must carry
    // at least one.
    if (results.empty()) results = {FailureOf(*items_[i], "no result")};
    std::lock_guard<std::mutex> guard(lock_);
    pending_.push_back({std::move(results), true});
  }
  // The folders this run emptied go even after a stop: the files that went have gone.
  std::vector<TPerformResult> folders;
  try {
    folders = performer_->Finish();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Folder results go with own_first false: they add messages and results but change none of the
    // counts.
    if (!folders.empty()) pending_.push_back({std::move(folders), false});
    worker_ended_ = true;
  }
  // Runs after worker_ended_ is set, so a Poll it triggers sees the end.
  if (OnWorkerEnded) OnWorkerEnded();
}

void TPerformForm::Poll() {
  if (ended_) return;
  std::vector<Step> steps;
  bool worker_ended = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    steps.swap(pending_);
    worker_ended = worker_ended_;
  }
  for (Step& step : steps) {
    for (size_t i = 0; i < step.results.size(); ++i) {
      const TPerformResult& result = step.results[i];
      if (step.own_first && i == 0) {
        ++handled_;
        switch (result.Outcome) {
          case TPerformOutcome::Done:
            ++done_;
            // Work queues exactly one own step per item, in item order, so handled_ - 1 is this
            // item's index: the third own step maps to items_[2].
            images_done_.push_back(items_[handled_ - 1]);
            break;
          case TPerformOutcome::Failed:
            ++failed_;
            break;
          case TPerformOutcome::Skipped:
            ++skipped_;
            break;
        }
      }
      if (result.Outcome != TPerformOutcome::Done) messages_.push_back(PerformMessage(result));
    }
    for (TPerformResult& result : step.results) results_.push_back(std::move(result));
  }
  if (worker_ended) {
    // WaitForEnd may have joined already; otherwise Work is past its last step and the join is
    // brief.
    if (worker_.joinable()) worker_.join();
    ended_ = true;
  }
  UpdateStatus();
}

void TPerformForm::WaitForEnd() {
  if (worker_.joinable()) worker_.join();
  Poll();
}

void TPerformForm::UpdateStatus() {
  const std::string total = std::to_string(items_.size());
  if (ended_) {
    // For example 37 of 40 moved, 2 failed, 1 skipped: "Finished: 37 of 40 files moved. 2 failed.
    // 1 skipped."
    status_ = (stop_ ? "Stopped: " : "Finished: ") + std::to_string(done_) + " of " + total +
              " files " + PerformPastVerb(action_) + ".";
    if (failed_ > 0) status_ += " " + std::to_string(failed_) + " failed.";
    if (skipped_ > 0) status_ += " " + std::to_string(skipped_) + " skipped.";
    return;
  }
  if (stop_) {
    status_ = "Stopping after the current file...";
    return;
  }
  size_t current = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    current = current_;
  }
  if (current == 0) {
    status_ = std::string(PerformVerb(action_)) + " " + total + " files...";
    return;
  }
  // For example the third of 40 files under Move: "Moving 3 of 40: /a/b.jpg".
  status_ = std::string(PerformVerb(action_)) + " " + std::to_string(current) + " of " + total +
            ": " + items_[current - 1]->FullName();
}

void TPerformForm::StopOrClose() {
  if (ended_) {
    // After the end the button reads "Close"; Closed() then lets the dialog go even with messages
    // listed.
    close_pressed_ = true;
    return;
  }
  stop_ = true;
  UpdateStatus();
}

void TPerformForm::SaveLog() {
  if (messages_.empty()) return;
  std::string name = kPerformLogName;
  if (!dialogs_.PromptForSaveFile(name, kPerformLogFilter, "txt")) return;
  // The messages are UTF-8 already (paths as the file system gives them); written as they are.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  for (const std::string& line : messages_) out << line << '\n';
  out.close();
  // Checked after close, so a failure while flushing is reported too.
  if (!out) dialogs_.ShowError("Cannot write the file " + name + ".", owner_);
}

void TPerformForm::ShowErrorCodes() {
  dialogs_.ShowInformation(kErrorCodesCaption, PerformErrorCodesText());
}

}  // namespace sorvelin::ui

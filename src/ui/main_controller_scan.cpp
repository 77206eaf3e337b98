// Scan control: starting a scan (with its checks and the cache it writes), its progress, pause
// and resume, the stop, and the stop that a close request asks for.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/app_info.h"
#include "cache/storage.h"
#include "engine/scan_flags.h"
#include "ui/main_controller.h"
#include "ui/main_controller_helpers.h"

namespace sorvelin::ui {

namespace {

namespace fs = std::filesystem;

}  // namespace

using namespace controller_helpers;

// Turns the command set on or off together. It is called with false when a scan starts and with
// true when controls come back: at the end of a scan, after Perform, after a new or opened
// project, and from StopForClose. Commands that work on results also need at least one row.
void TMainController::SetScanControls(bool enabled) {
  controls_enabled_ = enabled;
  const bool rows = results_->RowCount() > 0;
  for (TCommand c : {TCommand::StartScan, TCommand::Filter, TCommand::ImageSearch,
                     TCommand::ScanLightroom, TCommand::CompareFolders, TCommand::AddFolder,
                     TCommand::RemoveFolder, TCommand::OpenProject, TCommand::SaveProject,
                     TCommand::SaveAsProject, TCommand::NewProject, TCommand::Options})
    SetCommand(c, enabled);
  // Autocheck, Quick Check and Export have nothing to work on without results.
  for (TCommand c :
       {TCommand::Perform, TCommand::Autocheck, TCommand::QuickCheck, TCommand::Export})
    SetCommand(c, enabled && rows);
  // This must come after the loop above, which may have just turned Quick Check on. Without check
  // commands the dialog cannot be built, and QuickCheck itself returns early.
  if (!check_commands_) SetCommand(TCommand::QuickCheck, false);
  // Stop and Pause always take the opposite state to the rest, so they are usable only while the
  // other controls are off, that is while a scan runs.
  SetCommand(TCommand::StopScan, !enabled);
  SetCommand(TCommand::Pause, !enabled);
  // Enabled again, the method decides which of its controls take input.
  if (enabled)
    ApplyMethod(false);
  else
    spin_.Enabled = false;
}

// Runs the numbered checks in order; any of them can refuse the start. Only after all of them pass
// (step 11) are the results cleared and the scan thread created. So a refusal at any step leaves
// the results and the running state untouched.
void TMainController::StartScan(ScanOrigin origin) {
  if (thread_) return;
  TDVezere& e = engine_;
  TSettings& s = *settings_;
  // A refused start leaves everything as it was; the search by samples sets its flag before
  // calling, so it goes with the refusal.
  auto refuse = [&] {
    e.FSampleSearch = false;
    Changed();
  };
  // 1.
  e.FLightroomScan = origin == ScanOrigin::Lightroom;
  // 2.
  if (origin != ScanOrigin::Lightroom && e.FFolders.empty()) {
    // A Lightroom scan is exempt, because it was prepared from a catalog rather than from the
    // folder list.
    ShowError(kNoFoldersText);
    return refuse();
  }
  // 3.
  if (results_->RowCount() > 0 && !deps_.dialogs.Confirm(kClearResultsText, deps_.window))
    return refuse();
  // 4.
  UpdateLowBound();
  // Only method 0 uses the cache: the folder check, the cache-name choice and the writability
  // check below all apply to it alone.
  const bool visual = s.FindMode == 0;
  // 5.
  if (visual && cache_index_ >= 1 && !CheckCacheFolder(s.CacheFolder)) return refuse();
  // 6.
  if (visual && cache_index_ == 1) {
    // Cache files are named per precision level, so the same cache name at another level means
    // different files.
    const int level = s.PrecisionLevel;
    auto files_of = [&](const std::string& name) {
      const std::string base = CacheBaseForName(s.CacheFolder, name);
      return std::pair{CacheIndexPath(base, level), CacheDataPath(base, level)};
    };
    auto select = [&](const std::string& name) {
      // The search starts past the two fixed entries (no cache, new cache). A name not yet listed
      // is appended, and cache_index_ then points at it.
      auto at = std::find(cache_list_.begin() + 2, cache_list_.end(), name);
      if (at == cache_list_.end()) at = cache_list_.insert(cache_list_.end(), name);
      cache_index_ = static_cast<int>(at - cache_list_.begin());
      project_->CacheName = name;
    };
    if (!project_->CacheName.empty()) {
      const std::string name = project_->CacheName;
      const auto [idx, dat] = files_of(name);
      // If either file of the remembered cache is gone, that name is dropped from the list. The
      // choice falls back to entry 0 and the start is refused, so the user picks again.
      if (!IsFile(idx) || !IsFile(dat)) {
        ShowError("Cache file " + name + " doesn't exist!");
        auto at = std::find(cache_list_.begin() + 2, cache_list_.end(), name);
        if (at != cache_list_.end()) cache_list_.erase(at);
        cache_index_ = 0;
        project_->CacheName.clear();
        return refuse();
      }
    } else {
      std::string name;
      if (!deps_.dialogs.InputQuery("Enter Cache Name", "Cache Name", name)) return refuse();
      if (Trim(name).empty()) {
        ShowError(kEmptyCacheNameText);
        return refuse();
      }
      // The name becomes part of the cache file paths, so characters that paths reserve are
      // rejected.
      if (name.find_first_of("/\\:*?\"<>|") != std::string::npos) {
        ShowError(
            "Cache name cannot contain any of the following characters: \n\r / \\ : * ? \" < > "
            "| ");
        return refuse();
      }
      const auto [idx, dat] = files_of(name);
      if (IsFile(idx) || IsFile(dat)) {
        if (!deps_.dialogs.Confirm(
                "Cache file " + name + " already exists!" + "\r\n" + "Do you want to overwrite it?",
                deps_.window))
          return refuse();
        // Removal errors are swallowed by ec; CheckCacheWritable in step 10 still has to pass
        // before the scan starts.
        std::error_code ec;
        fs::remove(idx, ec);
        fs::remove(dat, ec);
      }
      select(name);
    }
  }
  // 7.
  results_caption_ = "Duplicates";
  // 8.
  if (!s.CheckAfterScanAction(false, deps_.power, [this](const std::string& t) { ShowError(t); }))
    return refuse();
  // 9.
  results_->ForgetSelection();
  // The project's choice is copied into the settings, because the scan request below takes the
  // cache name from s.
  s.CacheName = project_->CacheName;
  // 10.
  if (visual && !s.CacheName.empty()) {
    std::string message;
    // This is checked only when a cache is named: with no cache there is nothing to write.
    if (!CheckCacheWritable(s.CacheFolder, s.CacheName, s.PrecisionLevel, message)) {
      ShowError(message);
      return refuse();
    }
  }
  // 11.
  busy_cursor_ = true;
  // The method is fixed for this scan's results. Export reads engine_.FMethod.FindMode, so later
  // changes to the method list do not change how these rows are exported.
  engine_.FMethod = {.FindMode = s.FindMode,
                     .Similarity = s.Similarity,
                     .Duration = s.Duration,
                     .EXIFTagIndex = s.EXIFTagIndex};
  SetCommand(TCommand::StartScan, false);
  SetScanControls(false);
  results_->Clear();
  missing_.clear();
  bar_ = {false, 0, bar_.Maximum};
  tray_animating_ = true;
  paused_ = pause_pending_ = false;
  // This is reset before the thread exists, because the thread's end callback is what sets it and
  // Poll reads it.
  thread_ended_ = false;
  {
    // The error list is shared with the scan thread's callback below, so it is cleared under the
    // same lock.
    std::lock_guard<std::mutex> guard(scan_errors_lock_);
    scan_errors_.clear();
  }
  // Both callbacks run on the scan thread. The end callback only raises thread_ended_ and
  // notifies; the join and ScanFinished happen later in Poll, on the controller's side.
  thread_ =
      deps_.scan_factory(TScanRequest{engine_, s, finder_, visual ? s.CacheName : std::string(),
                                      [this] {
                                        thread_ended_ = true;
                                        if (OnScanThreadEnded) OnScanThreadEnded();
                                      },
                                      [this](const std::string& text) {
                                        std::lock_guard<std::mutex> guard(scan_errors_lock_);
                                        scan_errors_.push_back(text);
                                      }});
  thread_->Start();
  progress_timer_.Start();
  SetCommand(TCommand::Pause, true);
  SetCaptionOf(TCommand::Pause, "Pause");
  start_buttons_stop_ = true;
  SetCommand(TCommand::StopScan, true);
  Changed();
}

void TMainController::UpdateProgress() {
  const int n = engine_.FFileCount;
  const int p = engine_.FProcessed;
  const int phase = engine_.FPhase;
  // During an abort, only the percentage block below still runs, so the status line keeps "Aborted
  // by user...".
  if (!AbortRequested) {
    switch (phase) {
      case 0:
        status_ = "Building files list... (" + std::to_string(n) + " files)";
        bar_.Marquee = true;
        break;
      case 1:
        bar_.Marquee = false;
        // Phases 1 and 2 share one bar of 2·n steps. For example, with n = 50 and p = 30 the bar
        // reads 30 of 100, which is 30%.
        bar_.Maximum = 2 * n;
        bar_.Position = std::clamp(p, 0, std::max(bar_.Maximum, 0));
        // With no files, the status is left as it was, which also avoids dividing by zero.
        if (n > 0)
          status_ = Format("Preprocessing files...(%ld%%)",
                           std::lround(bar_.Position * 100.0 / bar_.Maximum));
        break;
      case 2:
        bar_.Maximum = 2 * n;
        bar_.Position = std::clamp(p, 0, std::max(bar_.Maximum, 0));
        if (n > 0)
          status_ = Format("Comparing files... (%ld%%)", std::lround(p * 100.0 / (2.0 * n)));
        break;
      case 3:
        caption_ = "(100% done) - " + AppTitle;
        tray_hint_.clear();
        bar_.Marquee = true;
        bar_.Position = 0;
        status_ = "Preparing results... Please wait...";
        break;
      case 4:
        tray_hint_ = "100% done";
        caption_ = "(100% done) - " + AppTitle;
        app_title_ = caption_;
        bar_ = {false, 0, 100};
        break;
      default:
        bar_.Position = 0;
        bar_.Marquee = false;
        break;
    }
  }
  // The tray hint and window caption follow the bar in phases 1 and 2, even during an abort. For
  // example, with Position 75 and Maximum 100 both show "75% done".
  if (!bar_.Marquee && bar_.Maximum > 0 && (phase == 1 || phase == 2)) {
    const long q = std::max(0L, std::lround(bar_.Position * 100.0 / bar_.Maximum));
    tray_hint_ = Format("%ld%% done", q);
    caption_ = Format("(%ld%% done) - ", q) + AppTitle + " - Press ESC to abort";
    app_title_ = caption_;
  }
  Changed();
}

// Pausing takes two steps: this asks the thread to hold and marks the pause pending. Poll then
// confirms it once the thread reports Held. Resuming happens at once.
void TMainController::PauseResume() {
  if (!thread_ || pause_pending_ || thread_ended_) return;
  if (!paused_) {
    // The scan holds at its next pause point; Poll sees it standing there. Nothing here waits.
    SetCommand(TCommand::Pause, false);
    progress_timer_.Stop();
    pause_pending_ = true;
    thread_->Pause();
    // Polling now catches a thread that is already held, so the Resume caption can appear without
    // waiting for a tick.
    Poll();
    if (pause_pending_) {
      // The pending pause needs ticks to be noticed.
      progress_timer_.Start();
    }
  } else {
    thread_->Resume();
    paused_ = false;
    progress_timer_.Start();
    SetCaptionOf(TCommand::Pause, "Pause");
    SetCommand(TCommand::Pause, true);
    tray_animating_ = true;
    busy_cursor_ = true;
  }
  Changed();
}

// The flags are cleared and a thread that may be held is resumed, so it is not left standing at a
// pause point.
void TMainController::CancelPendingPause() {
  if (!pause_pending_ && !paused_) return;
  pause_pending_ = false;
  paused_ = false;
  if (thread_) thread_->Resume();
}

void TMainController::Poll() {
  if (!thread_) return;
  if (thread_ended_) {
    // The thread is joined before ScanFinished reads what it produced.
    thread_->WaitFor();
    // A scan that ended while a pause was pending finishes as any other.
    CancelPendingPause();
    ScanFinished();
    return;
  }
  if (pause_pending_) {
    // The pause stays pending, and ticks keep coming, until the thread actually stands at a pause
    // point.
    if (!thread_->Held()) return;
    pause_pending_ = false;
    paused_ = true;
    progress_timer_.Stop();
    SetCaptionOf(TCommand::Pause, "Resume");
    SetCommand(TCommand::Pause, true);
    tray_animating_ = false;
    busy_cursor_ = false;
    Changed();
    return;
  }
  // While paused, progress is not refreshed.
  if (paused_) return;
  UpdateProgress();
}

void TMainController::StopScan() {
  if (!thread_ || AbortRequested) return;
  if (!deps_.dialogs.Confirm(kStopText, deps_.window)) return;
  // A scan that ends while the question is open is left for Poll to finish normally.
  if (!thread_ || thread_ended_) return;  // the scan ended while the question was open
  SetCommand(TCommand::StopScan, false);
  SetCommand(TCommand::Pause, false);
  AbortRequested = true;
  // A held or pending-pause scan is resumed so that it can run on to its end with AbortRequested
  // set; Poll later finishes it.
  if (paused_ || pause_pending_) {
    pause_pending_ = paused_ = false;
    thread_->Resume();
  }
  // Ticks bring the end of the scan in.
  progress_timer_.Start();
  status_ = "Aborted by user...";
  Changed();
}

// Unlike StopScan, this blocks: it terminates the thread and waits for it. ScanFinished is never
// run, and the controller is left idle with AbortRequested cleared again. It returns false only
// when the user declines, so the close can be cancelled.
bool TMainController::StopForClose() {
  if (!thread_) return true;
  if (!deps_.dialogs.Confirm(kStopText, deps_.window)) return false;
  progress_timer_.Stop();
  AbortRequested = true;
  thread_->Resume();
  // The thread is resumed first, so that a held thread is not left waiting while it is terminated.
  thread_->Terminate();
  thread_->WaitFor();
  thread_.reset();
  pause_pending_ = paused_ = false;
  status_ = "Aborted by user...";
  bar_.Position = 0;
  SetScanControls(true);
  start_buttons_stop_ = false;
  AbortRequested = false;
  Changed();
  return true;
}

}  // namespace sorvelin::ui

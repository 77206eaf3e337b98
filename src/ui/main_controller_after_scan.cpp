// The end of a scan: the results shown, the auto-save, the summary or the after-scan action
// (close, log off, stand-by, power off...), and the window going to the tray.
#include <filesystem>
#include <system_error>

#include "app/app_info.h"
#include "app/known_folders.h"
#include "config/lightroom.h"
#include "engine/scan_flags.h"
#include "ui/main_controller.h"
#include "ui/main_controller_helpers.h"
#include "ui/shut_form.h"

namespace sorvelin::ui {

namespace {

namespace fs = std::filesystem;

}  // namespace

using namespace controller_helpers;

// Builds the text of the scan summary box: the group and duplicate counts, then any corrupt and
// unreadable file names, with the lines joined by CRLF.
std::string TMainController::SummaryText() const {
  std::vector<std::string> lines = {
      "Scan finished.", "",
      Format("%ld duplicate groups found.", static_cast<long>(engine_.FGroups.size())),
      Format("%ld duplicate files found.", static_cast<long>(engine_.DuplicateCount())), ""};
  std::vector<std::string> corrupt, denied;
  {
    // The engine's error lists are copied while holding its error lock and formatted after the
    // lock is released; the const_cast lets this const method take that lock.
    std::lock_guard<std::mutex> guard(const_cast<std::mutex&>(engine_.FErrorLock));
    corrupt = engine_.FCorruptImages;
    denied = engine_.FAccessDenied;
  }
  if (!corrupt.empty()) {
    lines.push_back("");
    lines.push_back("*** ERROR: Corrupt image files:");
    for (const auto& name : corrupt) lines.push_back(name);
    lines.push_back("");
  }
  if (!denied.empty()) {
    // A blank line separates the access-denied block from the counts only when there is no corrupt
    // block, since that block already ends with one.
    if (corrupt.empty()) lines.push_back("");
    lines.push_back("*** ERROR: Cannot read file (Access denied):");
    for (const auto& name : denied) lines.push_back(name);
    lines.push_back("");
  }
  lines.push_back("");
  lines.push_back("");
  std::string text;
  // No separator goes before the first line, so {"a","","b"} gives "a\r\n\r\nb"; the two empty
  // lines pushed last make the text end in two CRLFs.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

// The auto-save file goes in the injected documents folder, or in the user's documents folder when
// that is empty.
std::string TMainController::AutoSavePath() const {
  const std::string folder =
      deps_.documents_folder.empty() ? SpecialFolder(kFolderDocuments) : deps_.documents_folder;
  return IncludeTrailingPathDelimiter(folder) + kAutoSaveProjectName;
}

// Winds the scan down in a fixed order: it stops the ticks, fills the results unless the scan was
// aborted, brings the window back and shows the queued errors, then auto-saves and shows the
// summary or countdown, and last resets the controls, so a close request comes only after the
// window's state is final.
void TMainController::ScanFinished() {
  TSettings& s = *settings_;
  // 1.
  progress_timer_.Stop();
  SetCaptionOf(TCommand::Filter, FilterOn() ? "Filter is ON" : "Filter is OFF");
  SetCommand(TCommand::Pause, false);
  SetCaptionOf(TCommand::Pause, "Pause");
  paused_ = pause_pending_ = false;
  bar_.Marquee = false;
  bar_.Position = 0;
  // Read once, so every later branch sees the same abort state; it is cleared only near the end.
  const bool aborted = AbortRequested;
  // 2.
  if (!aborted) {
    UpdateProgress();
    results_->Fill(engine_);
    engine_.FPhase = 4;
    UpdateProgress();
  }
  // 3.
  progress_timer_.Stop();
  if (OnShowFromTray) OnShowFromTray();
  // 4.
  deps_.dialogs.FlashUntilActive(deps_.window);
  std::vector<std::string> errors;
  {
    std::lock_guard<std::mutex> guard(scan_errors_lock_);
    // The swap takes the queued errors out under the lock, so ShowError's boxes run without
    // holding it.
    errors.swap(scan_errors_);
  }
  for (const auto& text : errors) ShowError(text);
  // 5.
  bool countdown_ok = false;
  if (!aborted) {
    // Fresh results with any rows count as unsaved until the auto-save below succeeds.
    results_unsaved_ = results_->RowCount() > 0;
    if (results_->RowCount() > 0) {
      results_->SelectRow(0);
      if (engine_.FLightroomScan && s.ShowLightroomWarningMsg)
        s.ShowLightroomWarningMsg = !deps_.dialogs.WarningWithDontShow(kLightroomReminderText);
    }
    status_ = "Scan finished.";
    bottom_tab_ = "Multi Preview";
    // Shown before any box opens on top of the window.
    Changed();
    bool saved = true;
    if (s.AfterScan != 0) {
      std::string error;
      // A documents folder that does not exist yet is made, as any program saving there would.
      std::error_code ec;
      fs::create_directories(fs::path(AutoSavePath()).parent_path(), ec);
      saved = project_->SaveAs(AutoSavePath(), engine_, error);
      if (saved) {
        AddRecent(project_->FileName);
        results_unsaved_ = false;
      } else {
        ShowError(error);
      }
    }
    // Closing the program, logging off or powering off would lose results that could not be
    // saved; stand-by and hibernate keep them in memory.
    const bool ends_session = s.AfterScan == 2 || s.AfterScan == 3 || s.AfterScan == 6;
    // With AfterScan 2 and a failed save, the countdown is skipped and the summary shows instead;
    // with AfterScan 4 and a failed save, the countdown still runs.
    if (s.AfterScan >= 2 && s.AfterScan <= 6 && (saved || !ends_session)) {
      TShutForm form(
          s, deps_.power, [this] { settings_->Save(); },
          [this](const std::string& text) { ShowError(text); });
      countdown_ok = deps_.dialogs.RunCountdown(form);
    } else {
      deps_.dialogs.ShowScanSummary(SummaryText());
    }
  } else {
    status_ = "Aborted by user.";
  }
  // What the user would otherwise learn only from a slow next scan.
  if (engine_.FCacheWriteFailures > 0) status_ += " " + engine_.CacheWriteFailureText();
  // 7.
  UpdateCaption(true);
  tray_hint_ = ProductName;
  app_title_ = AppTitle;
  engine_.FSampleSearch = false;
  finder_.Aborted = false;
  tray_animating_ = false;
  // Releasing the thread makes Scanning() false.
  thread_.reset();
  SetScanControls(true);
  busy_cursor_ = false;
  if (results_->RowCount() > 0) results_->SelectRow(0);
  start_buttons_stop_ = false;
  AbortRequested = false;
  Changed();
  // Only the close action (2), confirmed by the countdown, asks the window to close;
  // after_scan_close_ marks this close as the one that follows a scan.
  if (countdown_ok && s.AfterScan == 2) {
    after_scan_close_ = true;
    if (OnCloseRequest) OnCloseRequest();
  }
}

TMainController::TMinimizeResult TMainController::Minimized(bool tray_available) const {
  // An empty result leaves the window minimised like any other.
  if (!tray_available || !settings_->MinimizeToTray) return {};
  return {.HideToTray = true,
          .BalloonTitle = ProductName,
          .BalloonText =
              ProductName + " is still running\nClick on its icon in the system tray to restore."};
}

}  // namespace sorvelin::ui

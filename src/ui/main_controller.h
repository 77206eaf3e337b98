#pragma once
// The main window's state and commands without any widget: it owns the settings, the engine, the
// folder enumerator, the project and the scan thread, and holds every text, caption and enabled
// state the window shows. The window reads them after each call (OnChanged tells it when) and
// forwards its events here; a timer host delivers the progress ticks.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/power.h"
#include "config/project.h"
#include "config/settings.h"
#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "ui/check_commands.h"
#include "ui/compare_folders_form.h"
#include "ui/dialogs.h"
#include "ui/folder_list.h"
#include "ui/main_window_state.h"
#include "ui/perform_command.h"
#include "ui/results_export.h"
#include "ui/results_view.h"
#include "ui/scan_runner.h"
#include "ui/simple_timer.h"

namespace sorvelin::ui {

struct TMainControllerDeps {
  TMainControllerDeps(IDialogs& dialogs_, IPowerActions& power_)
      : dialogs(dialogs_), power(power_) {}
  IDialogs& dialogs;
  IPowerActions& power;
  // Ticks of the progress timer; none: the caller fires ProgressTimer() itself.
  ITimerHost* timer_host = nullptr;
  TScanThreadFactory scan_factory = MakeEngineScanThread;
  // Where "AutoSave.kvelt" goes (with a trailing delimiter); empty: the user's documents folder.
  std::string documents_folder;
  // The window's handle, owner of the boxes and the window to flash.
  WindowRef window = nullptr;
  // The help pages' start page; empty: looked for where the program is installed.
  std::string help_file;
  // The engine that acts on checked files, and its planner.
  TPerformerFactory performer_factory = DefaultPerformerFactory();
  TPerformPlanner perform_planner = PlanPerform;
};

// The installed help pages' start page below the program's prefix (<prefix>/bin/pictwin gives
// <prefix>/share/sorvelin/help/index.html); empty when it is not there.
std::string FindHelpFile(const std::string& program_path);
// The About box's text.
std::string AboutText();

class TMainController {
 public:
  explicit TMainController(TMainControllerDeps deps);
  ~TMainController();
  TMainController(const TMainController&) = delete;
  TMainController& operator=(const TMainController&) = delete;

  // Run after every change of the window's state (the window redraws from the getters).
  std::function<void()> OnChanged;
  // The end-of-scan close of "Save project and close application": the window closes.
  std::function<void()> OnCloseRequest;
  // The end of a scan: a window hidden in the tray or minimised comes back, before any box.
  std::function<void()> OnShowFromTray;
  // Called on the scan thread when the scan has ended: the window queues Poll() on its own
  // thread so that the end is handled at once rather than at the next tick.
  std::function<void()> OnScanThreadEnded;
  // The preview panels' loaders: a close request waits until both are idle (the request is
  // ignored while a picture loads), and the close stops them.
  std::function<bool()> PreviewsIdle;
  std::function<void()> StopPreviews;

  TSettings& Settings() { return *settings_; }
  IDialogs& Dialogs() { return deps_.dialogs; }
  TDVezere& Engine() { return engine_; }
  TProject& Project() { return *project_; }
  TFolderList& Folders() { return folders_; }
  // The window's handle, owner of the boxes.
  WindowRef Window() const { return deps_.window; }
  // The "Delete, Move or Copy Files" group and the delete from disk.
  TPerformCommand& Performer() { return *perform_; }
  TSimpleTimer& ProgressTimer() { return progress_timer_; }
  // The results grid; the window may put its own in place of the counting view. A view that also
  // runs the check commands becomes the quick-check dialog's target.
  void SetResultsView(IResultsView* view);
  IResultsView& Results() { return *results_; }
  // Where the quick-check dialog's commands go; without one, Quick Check stays disabled.
  void SetCheckCommands(ICheckCommands* commands);

  // Commands.
  const TCommandState& Command(TCommand c) const { return commands_[static_cast<size_t>(c)]; }
  // Whether the panels without a command of their own (folders, scan panel) take input.
  bool ControlsEnabled() const { return controls_enabled_; }
  // Whether the start buttons (toolbar, scan panel, tray) run Stop Scan now.
  bool StartButtonsStop() const { return start_buttons_stop_; }
  bool Scanning() const { return thread_ != nullptr; }
  bool Paused() const { return paused_; }
  bool PausePending() const { return pause_pending_; }
  bool BusyCursor() const { return busy_cursor_; }
  bool TrayAnimating() const { return tray_animating_; }

  // Texts.
  const std::string& WindowCaption() const { return caption_; }
  const std::string& ApplicationTitle() const { return app_title_; }
  const std::string& StatusText() const { return status_; }
  const std::string& TrayHint() const { return tray_hint_; }
  const std::string& ResultsCaption() const { return results_caption_; }
  const TProgressBarState& ProgressBar() const { return bar_; }
  // The bottom tab the end of a scan brings forward ("Multi Preview").
  const std::string& BottomTab() const { return bottom_tab_; }
  const std::string& DateColumnCaption() const { return date_column_caption_; }
  int SimilarityLowBound() const { return low_bound_; }

  // Scan panel.
  int MethodIndex() const { return settings_->FindMode; }
  const TSpinState& Similarity() const { return spin_; }
  const std::string& SimilarityLabel() const { return sim_label_; }
  const std::string& SimilarityUnit() const { return per_label_; }
  const std::vector<std::string>& CacheList() const { return cache_list_; }
  int CacheIndex() const { return cache_index_; }
  bool CacheListEnabled() const { return controls_enabled_ && settings_->FindMode == 0; }
  struct TagEntry {
    std::string Name;
    int Tag;
  };
  const std::vector<TagEntry>& TagNames() const { return tag_names_; }
  int TagIndex() const { return tag_index_; }
  bool TagNamesEnabled() const { return controls_enabled_ && settings_->FindMode == 4; }
  int AfterScanIndex() const { return settings_->AfterScan; }

  // Scan panel events.
  void SetMethod(int index);
  void SetSimilarityValue(double value);
  void SetTagIndex(int index);
  void SetAfterScan(int index);
  void SelectCache(int index);
  void DeleteCache();
  // Rebuilds the cache list from the cache folder.
  void FillCacheList();
  // Whether the cache folder exists or could be made; otherwise the error has been shown.
  bool CheckCacheFolder(const std::string& path);

  // Scan control.
  void StartScan(ScanOrigin origin);
  void StopScan();
  void PauseResume();
  // One tick of the progress timer.
  void UpdateProgress();
  // Handles a scan thread that has ended, and a pending pause that has taken hold. The window
  // calls it when OnScanThreadEnded fires; the progress timer calls it too.
  void Poll();
  // The close request during a scan: whether the window may close (the scan has then ended).
  bool StopForClose();

  // Frame commands.
  void NewProject();
  bool SaveProject();
  bool SaveAsProject();
  void ToggleFilter();
  bool FilterOn() const { return settings_->Filter.EnableFilter; }
  void SetRecurse(bool on) { settings_->Recurse = on; }
  void ScanLightroom();
  void UpdateCaption(bool modified);
  // The results or their check marks changed: the caption shows it and closing asks to save.
  void ResultsChanged();
  const std::vector<std::string>& RecentProjects() const { return recent_; }
  // The path is taken by value: callers pass entries of the list itself.
  void AddRecent(std::string path);

  // Open Project: the open dialog, then OpenProjectFile.
  bool OpenProject();
  // Reads the project file into a result set of its own; only when it is sound (and the user
  // lets the current results go) does it replace them, shown as at the end of a scan. A damaged
  // file shows the reader's error and leaves everything as it was.
  bool OpenProjectFile(std::string path);
  // The recent list's entry; a missing file shows an error and stays listed.
  bool Reopen(size_t index);
  // At start: reopens the most recent project when LoadLastProject is set and its file exists.
  void LoadLastProject();
  // Records of an opened project whose files no longer exist: they stay in the results, the
  // status line counts them, and the grid may mark them.
  size_t MissingFileCount() const { return missing_.size(); }
  bool IsMissing(const TDImage& image) const { return missing_.count(&image) != 0; }
  // Rows have left the results (removed from the list, or their files deleted or moved): the
  // counts of the status line follow.
  void ResultsRemoved();

  // The auto-check rule list: the chosen rule is stored; a size rule (4, 5) is refused while the
  // method is "100% Identical Files (Fast)", and the previous rule comes back.
  int AutoCheckIndex() const { return settings_->AutoCheckType; }
  std::string AutoCheckHint() const;
  void SetAutoCheckType(int index);
  // The exclude button: pressed with "Exclude is ON" while a do-not-mark rule is in force.
  bool ExcludeOn() const;
  std::string ExcludeButtonCaption() const;
  // The two dialogs of the results workspace.
  void EditExclude();
  void QuickCheck();
  // "Options...": the settings dialog; its OK applies the columns, rebuilds the cache list and
  // stores the settings.
  void Options();
  // Image Search: the sample dialog, then on OK a search by samples in the listed folders.
  void ImageSearch();
  // Compare Folders: the dialog (one for the whole run, so that it shows the last folders again),
  // then on OK a scan of the folder list it wrote.
  void CompareFolders();

  // Export: the rows in the grid's order to a CSV table, or to an HTML page when the chosen name
  // ends in ".html" or ".htm". The file is written beside the window from a copy of the rows; the
  // status line follows it and the export timer's ticks bring its end in.
  void Export();
  bool Exporting() const { return export_thread_.joinable(); }

  // "Perform": the chosen action on the checked files (TPerformCommand::Run).
  void Perform();
  TSimpleTimer& ExportTimer() { return export_timer_; }

  // Help: the installed help pages in the browser, else the product's home page.
  void ShowHelp();
  void ShowAbout();

  // The window was minimised. With "Minimize to system tray" and a tray to go to, it hides there
  // and the tray shows the balloon; without a tray it stays minimised like any window.
  struct TMinimizeResult {
    bool HideToTray = false;
    std::string BalloonTitle, BalloonText;
  };
  TMinimizeResult Minimized(bool tray_available) const;

  // A key pressed anywhere in the window, seen before the focused control (which still gets it):
  // Esc stops the scan; Q, W and E flip the preview's Auto shrink, Auto stretch and Smooth
  // resize while the "Preview" tab shows and no modifier is held.
  void KeyPreview(TKey key, TKeyModifiers modifiers);
  // The user brought a bottom tab forward.
  void SetBottomTab(const std::string& caption) { bottom_tab_ = caption; }

  // The close request: asks to save changed results first, stops a running scan. Whether the
  // window may close.
  bool CanClose();
  // The close itself, once: the settings are saved.
  void Close();

  // The summary text of the last scan.
  std::string SummaryText() const;

 private:
  void SetCommand(TCommand c, bool enabled);
  void SetCaptionOf(TCommand c, const std::string& caption);
  void SetScanControls(bool enabled);
  void ApplyMethod(bool from_user);
  void UpdateLowBound();
  void FillTagNames();
  void ScanFinished();
  void CancelPendingPause();
  bool AskToKeepChanges();
  void Changed();
  void ShowError(const std::string& text);
  std::string AutoSavePath() const;
  void PollExport();
  void EndExport();
  void WriteRecent() const;
  void FindMissingFiles();
  std::string ProjectLoadedText() const;
  // Where the save and export dialogs open: the project's folder, else the documents folder.
  std::string DialogFolder() const;

  TMainControllerDeps deps_;
  std::unique_ptr<TSettings> settings_;
  TDVezere engine_;
  TFindFile finder_;
  std::unique_ptr<TProject> project_;
  TFolderList folders_;
  TCountingResultsView own_results_;
  IResultsView* results_ = &own_results_;
  ICheckCommands* check_commands_ = nullptr;
  std::unique_ptr<TCompareFoldersForm> compare_form_;
  std::unique_ptr<TPerformCommand> perform_;
  std::unordered_set<const TDImage*> missing_;
  TSimpleTimer progress_timer_;
  std::unique_ptr<IScanThread> thread_;
  std::atomic<bool> thread_ended_{false};
  std::mutex scan_errors_lock_;
  std::vector<std::string> scan_errors_;

  std::array<TCommandState, static_cast<size_t>(TCommand::kCount)> commands_{};
  bool controls_enabled_ = true;
  bool start_buttons_stop_ = false;
  bool paused_ = false;
  bool pause_pending_ = false;
  bool busy_cursor_ = false;
  bool tray_animating_ = false;
  bool closed_ = false;
  // Results changed since the last save (the after-scan close has just saved them).
  bool results_unsaved_ = false;
  bool after_scan_close_ = false;

  std::string caption_, app_title_, status_, tray_hint_, results_caption_ = "Duplicates";
  std::string bottom_tab_, date_column_caption_ = "Date/Time";
  TProgressBarState bar_;
  int low_bound_ = 0;

  TSpinState spin_;
  std::string sim_label_ = "Similarity:", per_label_ = "% (or above)";
  std::vector<std::string> cache_list_;
  int cache_index_ = 0;
  std::vector<TagEntry> tag_names_;
  int tag_index_ = 0;
  std::vector<std::string> recent_;

  TSimpleTimer export_timer_;
  std::thread export_thread_;
  std::atomic<bool> export_done_{false};
  std::atomic<bool> export_cancel_{false};
  std::atomic<int> export_progress_{0};
  int export_total_ = 0;
  bool export_ok_ = false;
  std::string export_error_, export_path_;
};

}  // namespace sorvelin::ui

#include "ui/main_controller.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/app_info.h"
#include "engine/scan_flags.h"
#include "ui/main_controller_helpers.h"

namespace sorvelin::ui {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kProgressInterval = 100;

}  // namespace

namespace controller_helpers {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string Format(const char* pattern, long value) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

}  // namespace controller_helpers

using namespace controller_helpers;

void TCountingResultsView::Fill(const TDVezere& engine) {
  rows_ = 0;
  for (const auto& group : engine.FGroups) rows_ += static_cast<int>(group->Count());
  selected_ = -1;
}

TMainController::TMainController(TMainControllerDeps deps)
    : deps_(std::move(deps)),
      settings_(std::make_unique<TSettings>()),
      folders_(engine_, *settings_, deps_.dialogs),
      progress_timer_(
          kProgressInterval, [this](TSimpleTimer&) { Poll(); }, deps_.timer_host),
      export_timer_(
          kProgressInterval, [this](TSimpleTimer&) { PollExport(); }, deps_.timer_host) {
  static const char* const kCaptions[] = {
      "New Project",   "Open Project",  "Save Project", "Save As",        "Compare Folders...",
      "Options...",    "Start Scan",    "Stop Scan",    "Pause",          "Add Folder",
      "Remove Folder", "Filter is OFF", "Image Search", "Scan Lightroom", "Autocheck",
      "Quick Check",   "Export...",     "Exit",         "Perform"};
  static_assert(std::size(kCaptions) == static_cast<size_t>(TCommand::kCount));
  for (size_t i = 0; i < commands_.size(); ++i) {
    commands_[i].Caption = kCaptions[i];
    SetCommand(static_cast<TCommand>(i), true);
  }
  for (TCommand c : {TCommand::StopScan, TCommand::Pause, TCommand::Autocheck, TCommand::QuickCheck,
                     TCommand::Perform, TCommand::Export})
    SetCommand(c, false);
  SetCaptionOf(TCommand::Filter, FilterOn() ? "Filter is ON" : "Filter is OFF");

  tray_hint_ = AppTitle;
  app_title_ = AppTitle;
  perform_ =
      std::make_unique<TPerformCommand>(*this, deps_.performer_factory, deps_.perform_planner);
  project_ = std::make_unique<TProject>();
  project_->CacheName = settings_->CacheName;
  recent_ = ReadRecent();
  FillCacheList();
  UpdateCaption(true);
  ApplyMethod(false);
  UpdateLowBound();
  FillTagNames();
  if (settings_->FindMode == 4) ApplyMethod(false);
}

TMainController::~TMainController() {
  progress_timer_.Stop();
  if (export_thread_.joinable()) {
    export_cancel_ = true;
    export_thread_.join();
  }
  if (thread_) {
    // Ends the scan without its end-of-scan handling: the window is going away.
    AbortRequested = true;
    thread_->Terminate();
    thread_->Resume();
    thread_->WaitFor();
    thread_.reset();
    AbortRequested = false;
  }
}

void TMainController::SetResultsView(IResultsView* view) {
  results_ = view ? view : &own_results_;
  if (auto* commands = dynamic_cast<ICheckCommands*>(results_)) SetCheckCommands(commands);
}

void TMainController::SetCheckCommands(ICheckCommands* commands) {
  check_commands_ = commands;
  SetCommand(TCommand::QuickCheck,
             controls_enabled_ && results_->RowCount() > 0 && check_commands_ != nullptr);
  Changed();
}

void TMainController::Changed() {
  if (OnChanged) OnChanged();
}

void TMainController::ShowError(const std::string& text) {
  deps_.dialogs.ShowError(text, deps_.window);
}

void TMainController::SetCommand(TCommand c, bool enabled) {
  commands_[static_cast<size_t>(c)].Enabled = enabled;
}

void TMainController::SetCaptionOf(TCommand c, const std::string& caption) {
  commands_[static_cast<size_t>(c)].Caption = caption;
}

void TMainController::UpdateCaption(bool modified) {
  caption_ = AppTitle + " - [" + project_->FileName + "]" + (modified ? " *" : "");
  app_title_ = caption_;
  project_->Modified = modified;
  Changed();
}

void TMainController::ResultsChanged() {
  results_unsaved_ = true;
  UpdateCaption(true);
}

// Help, About and the keys

std::string FindHelpFile(const std::string& program_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path page =
      fs::path(program_path).parent_path() / ".." / "share" / "sorvelin" / "help" / "index.html";
  if (!fs::is_regular_file(page, ec)) return {};
  return fs::weakly_canonical(page, ec).string();
}

std::string AboutText() {
  return ProductName + "\nVersion " + AppVersion +
         "\n\nFinds duplicate and visually similar images.\n\nThis program is free software: "
         "you can redistribute it and/or modify it under the terms of the GNU General Public "
         "License, version 3 or (at your option) any later version (GPL-3.0-or-later).";
}

void TMainController::ShowHelp() {
  std::string page = deps_.help_file;
  if (page.empty()) {
    std::error_code exe_error;
    page = FindHelpFile(std::filesystem::read_symlink("/proc/self/exe", exe_error).string());
  }
  std::error_code ec;
  if (!page.empty() && std::filesystem::is_regular_file(page, ec) &&
      deps_.dialogs.OpenDocument(page))
    return;
  deps_.dialogs.OpenWebPage(WebPage::Home);
}

void TMainController::ShowAbout() {
  deps_.dialogs.ShowAbout(AboutText());
}

void TMainController::KeyPreview(TKey key, TKeyModifiers modifiers) {
  if (key == TKey::Escape) {
    StopScan();
    return;
  }
  if (key == TKey::Other || modifiers.Shift || modifiers.Ctrl || modifiers.Alt) return;
  if (bottom_tab_ != kPreviewTab) return;
  bool& option = key == TKey::Q   ? settings_->AutoShrink
                 : key == TKey::W ? settings_->AutoStretch
                                  : settings_->SmoothResize;
  option = !option;
  Changed();
}

// Closing the window

bool TMainController::CanClose() {
  if (closed_) return true;
  if (thread_) return StopForClose();
  if (PreviewsIdle && !PreviewsIdle()) return false;
  if (!after_scan_close_ && !AskToKeepChanges()) return false;
  return true;
}

void TMainController::Close() {
  if (closed_) return;
  closed_ = true;
  progress_timer_.Stop();
  if (StopPreviews) StopPreviews();
  if (export_thread_.joinable()) {
    export_cancel_ = true;
    export_thread_.join();
    export_timer_.Stop();
  }
  settings_->Save();
}

}  // namespace sorvelin::ui

// The commands that open a dialog or act on the results: the filter, the Lightroom scan, the
// auto-check rule and exclude list, Image Search, Compare Folders, Quick Check, Options, Export
// and Perform.
#include <cctype>
#include <filesystem>
#include <thread>

#include "config/lightroom.h"
#include "engine/auto_check.h"
#include "ui/exclude_form.h"
#include "ui/filter_form.h"
#include "ui/image_search_form.h"
#include "ui/main_controller.h"
#include "ui/options_form.h"
#include "ui/quick_check_form.h"
#include "ui/select_catalog_form.h"

namespace sorvelin::ui {

namespace {

namespace fs = std::filesystem;

bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
      return false;
  return true;
}

}  // namespace

void TMainController::ToggleFilter() {
  TFilter& f = settings_->Filter;
  f.EnableFilter = !f.EnableFilter;
  if (f.EnableFilter) {
    // The button shows the filter on while its dialog is open; Cancel turns it off again.
    SetCaptionOf(TCommand::Filter, "Filter is ON");
    Changed();
    TFilterForm form(*settings_, deps_.dialogs);
    if (deps_.dialogs.EditFilter(form))
      form.Accept();
    else
      f.EnableFilter = false;
  }
  SetCaptionOf(TCommand::Filter, f.EnableFilter ? "Filter is ON" : "Filter is OFF");
  Changed();
}

void TMainController::ScanLightroom() {
  if (thread_) return;
  TSelectCatalogForm form(*settings_, deps_.dialogs);
  if (!deps_.dialogs.SelectCatalog(form)) return;
  std::string error;
  if (!PrepareLightroomScan(form.CatalogFileName, engine_, error)) {
    ShowError(error);
    return;
  }
  StartScan(ScanOrigin::Lightroom);
}

std::string TMainController::AutoCheckHint() const {
  const int index = settings_->AutoCheckType;
  return index < kAutoCheckRuleCount ? kAutoCheckRuleTexts[index] : "";
}

void TMainController::SetAutoCheckType(int index) {
  if (index < 0 || index >= kAutoCheckRuleCount) return;
  const uint8_t previous = settings_->AutoCheckType;
  settings_->AutoCheckType = static_cast<uint8_t>(index);
  if (settings_->FindMode == 1 && (index == acSmallerSizes || index == acLargerSizes)) {
    // Identical files have equal sizes: a size rule would keep an arbitrary one.
    settings_->AutoCheckType = previous;
    Changed();
    ShowError(kAutoCheckNotApplicableText);
    return;
  }
  Changed();
}

bool TMainController::ExcludeOn() const {
  return ExcludeIsOn(*settings_);
}

std::string TMainController::ExcludeButtonCaption() const {
  return ExcludeCaption(*settings_);
}

void TMainController::EditExclude() {
  TExcludeForm form(*settings_);
  if (deps_.dialogs.EditExclude(form)) form.Accept();
  Changed();
}

void TMainController::ImageSearch() {
  if (thread_) return;
  TSearchForm form(engine_, deps_.dialogs);
  form.AdjustOrientation = settings_->AdjustOrientation;
  form.Open();
  const bool ok = deps_.dialogs.SearchImages(form);
  form.Close();
  Changed();
  if (!ok) return;
  engine_.FSampleSearch = true;
  StartScan(ScanOrigin::ImageSearch);
}

void TMainController::CompareFolders() {
  // The folder list is rewritten by the dialog: never under a running scan.
  if (thread_) return;
  if (!compare_form_) compare_form_ = std::make_unique<TCompareFoldersForm>(engine_, deps_.dialogs);
  if (!deps_.dialogs.CompareFolders(*compare_form_)) return;
  folders_.Selected.clear();
  Changed();
  StartScan(ScanOrigin::CompareFolders);
}

void TMainController::QuickCheck() {
  if (thread_ || !check_commands_) return;
  TQuickCheckForm form(*settings_, deps_.dialogs, *check_commands_);
  deps_.dialogs.QuickCheck(form);
  // However the dialog closed, its lists and words are kept.
  form.Commit();
  Changed();
}

void TMainController::Options() {
  if (thread_) return;
  TOptionsHost host;
  host.check_cache_folder = [this](const std::string& path) { return CheckCacheFolder(path); };
  host.fill_cache_list = [this] { FillCacheList(); };
  host.apply_columns = [this] { results_->ApplyColumnVisibility(); };
  TOptionsForm form(*settings_, deps_.dialogs, std::move(host));
  deps_.dialogs.EditOptions(form);
  Changed();
}

// Export and Perform

void TMainController::Export() {
  if (export_thread_.joinable() || thread_ || results_->RowCount() == 0) return;
  std::string name =
      (fs::path(DialogFolder()) / (fs::path(project_->FileName).stem().string() + ".csv")).string();
  if (!deps_.dialogs.PromptForSaveFile(name, kExportFilter, "csv")) return;
  // The rows say what the method that made them found, not what the method list shows now.
  std::vector<TExportRow> rows = results_->ExportRows(engine_.FMethod.FindMode);
  const bool html = EndsWithIgnoringCase(name, ".html") || EndsWithIgnoringCase(name, ".htm");
  export_total_ = static_cast<int>(rows.size());
  export_path_ = name;
  export_progress_ = 0;
  export_done_ = false;
  export_cancel_ = false;
  export_ok_ = false;
  export_error_.clear();
  status_ = "Exporting...";
  // The thread owns its copy of the rows; what it reports is read after export_done_.
  export_thread_ = std::thread([this, rows = std::move(rows), html, name] {
    std::string error;
    const bool ok = html ? ExportHtml(rows, name, error,
                                      [this](int done, int) {
                                        export_progress_ = done;
                                        return !export_cancel_;
                                      })
                         : ExportCsv(rows, name, error);
    export_ok_ = ok;
    export_error_ = error;
    export_done_ = true;
  });
  export_timer_.Start();
  Changed();
}

void TMainController::Perform() {
  if (thread_ || results_->RowCount() == 0) return;
  perform_->Run();
  // The list may have emptied.
  SetScanControls(true);
  Changed();
}

void TMainController::PollExport() {
  if (!export_thread_.joinable()) {
    export_timer_.Stop();
    return;
  }
  if (!export_done_) {
    status_ =
        "Exporting... " + std::to_string(export_progress_) + " of " + std::to_string(export_total_);
    Changed();
    return;
  }
  EndExport();
}

void TMainController::EndExport() {
  export_thread_.join();
  export_timer_.Stop();
  if (export_ok_) {
    status_ = "Exported " + std::to_string(export_total_) + " files to " + export_path_ + ".";
  } else {
    status_.clear();
    if (!export_error_.empty()) ShowError(export_error_);
  }
  Changed();
}

}  // namespace sorvelin::ui

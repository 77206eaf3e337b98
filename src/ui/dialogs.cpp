/*
 * Holds the parts of the dialog layer that need no window: the web page addresses, the file dialog
 * filter parser and ScriptedDialogs, the IDialogs for controller tests. Each ScriptedDialogs
 * method first appends a Call to calls_ and then takes its answer from its own queue. A missing
 * answer raises unanswered_ and gives the cancelling or negative result. Dialogs over a form run a
 * queued script on the real controller; rename, options and compare repeat it, calling the form's
 * Accept, until Accept passes, the script returns false or eight tries are used.
 */
#include "ui/dialogs.h"

#include "ui/compare_folders_form.h"
#include "ui/options_form.h"
#include "ui/perform_form.h"
#include "ui/rename_form.h"
#include "ui/shut_form.h"

namespace sorvelin::ui {

// Info and Home share an address. The return after the switch covers values outside the
// enumerators.
std::string WebPageAddress(WebPage page) {
  switch (page) {
    case WebPage::Info:
    case WebPage::Home:
      return "https://sorvelin.org/";
    case WebPage::Support:
      return "https://sorvelin.org/support/";
    case WebPage::Faq:
      return "https://sorvelin.org/faq/";
    case WebPage::SearchTutorial:
      return "https://sorvelin.org/help/image-search/";
    case WebPage::FolderFlagsHelp:
      return "https://sorvelin.org/help/folder-flags/";
  }
  return "https://sorvelin.org/";
}

namespace {

// Strips only spaces and tabs, unlike the Trim helpers of the other dialog files.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Empty parts are kept and there is always at least one part. "a||b" gives "a", "" and "b", and ""
// gives one empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Empty parts are dropped. " *.jpg ; ; .png" gives "*.jpg" and "*.png".
std::vector<std::string> ParseMasks(const std::string& text) {
  std::vector<std::string> masks;
  for (const auto& part : Split(text, ';')) {
    std::string mask = Trim(part);
    if (mask.empty()) continue;
    // "*.*" matches every file where this filter form comes from; here it would hide files
    // without an extension.
    if (mask == "*.*") mask = "*";
    // The mask is not empty here, because empty ones were skipped above, so front() has a
    // character to read.
    if (mask.front() == '.') mask = "*" + mask;
    masks.push_back(mask);
  }
  return masks;
}

}  // namespace

std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter) {
  std::vector<FileFilterEntry> entries;
  // Without "|", the whole trimmed text is both the description and the mask source. ".lrcat"
  // gives the description ".lrcat" with the mask "*.lrcat".
  if (filter.find('|') == std::string::npos) {
    auto masks = ParseMasks(filter);
    if (!masks.empty()) entries.push_back({Trim(filter), std::move(masks)});
  } else {
    const auto parts = Split(filter, '|');
    // Parts pair up as description and masks. "Images|*.jpg;*.png|Text" gives ("Images", "*.jpg",
    // "*.png"); then "Text" has no partner and becomes both the description and the mask.
    for (size_t i = 0; i < parts.size(); i += 2) {
      // A description without its masks stands for itself.
      const std::string& masks_text = i + 1 < parts.size() ? parts[i + 1] : parts[i];
      auto masks = ParseMasks(masks_text);
      if (masks.empty()) continue;
      std::string description = Trim(parts[i]);
      // "|*.jpg" has an empty description, so the entry reads "*.jpg" with the mask "*.jpg".
      if (description.empty()) description = Trim(masks_text);
      entries.push_back({std::move(description), std::move(masks)});
    }
  }
  // An empty filter, or one whose mask parts are all blank, still offers one entry.
  if (entries.empty()) entries.push_back({"All Files", {"*"}});
  return entries;
}

// ScriptedDialogs

void ScriptedDialogs::ShowError(const std::string& text, WindowRef owner) {
  calls_.push_back({.kind = Kind::Error, .text = text, .owner = owner});
}

void ScriptedDialogs::ShowWarning(const std::string& text, WindowRef owner) {
  calls_.push_back({.kind = Kind::Warning, .text = text, .owner = owner});
}

bool ScriptedDialogs::Confirm(const std::string& text, WindowRef owner) {
  calls_.push_back({.kind = Kind::Confirm, .text = text, .owner = owner});
  // Without a queued answer the box counts as answered No.
  if (confirms_.empty()) {
    ++unanswered_;
    return false;
  }
  const bool yes = confirms_.front();
  confirms_.pop_front();
  return yes;
}

std::string ScriptedDialogs::BrowseForFolder(const std::string& title, int root,
                                             const std::string& start_folder) {
  calls_.push_back(
      {.kind = Kind::BrowseForFolder, .text = title, .root = root, .folder = start_folder});
  if (folders_.empty()) {
    ++unanswered_;
    return {};
  }
  std::string folder = std::move(folders_.front());
  folders_.pop_front();
  // The trailing "/" makes a queued answer match what the interface promises. An empty entry stays
  // empty and so means cancel.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool ScriptedDialogs::PromptForFile(std::string& file_name, WindowRef owner,
                                    const std::string& filter, const std::string& title,
                                    const std::string& initial_folder,
                                    std::vector<std::string>* files) {
  calls_.push_back({.kind = Kind::PromptForFile,
                    .text = title,
                    .owner = owner,
                    .folder = initial_folder,
                    .file_name = file_name,
                    .filter = filter,
                    .multi_select = files != nullptr});
  std::vector<std::string> chosen;
  if (files_.empty()) {
    ++unanswered_;
  } else {
    chosen = std::move(files_.front());
    files_.pop_front();
  }
  // files receives every chosen file and file_name the first one. A cancel leaves file_name empty
  // and files empty.
  if (files) *files = chosen;
  file_name = chosen.empty() ? std::string() : chosen.front();
  return !chosen.empty();
}

void ScriptedDialogs::FlashUntilActive(WindowRef window) {
  calls_.push_back({.kind = Kind::FlashUntilActive, .owner = window});
}

void ScriptedDialogs::OpenWebPage(WebPage page) {
  calls_.push_back({.kind = Kind::OpenWebPage, .text = WebPageAddress(page), .page = page});
}

bool ScriptedDialogs::OpenDocument(const std::string& path) {
  calls_.push_back({.kind = Kind::OpenDocument, .text = path});
  return document_opens;
}

void ScriptedDialogs::ShowAbout(const std::string& text) {
  calls_.push_back({.kind = Kind::About, .text = text});
}

void ScriptedDialogs::ShowFileProperties(const std::string& path) {
  calls_.push_back({.kind = Kind::ShowFileProperties, .text = path});
}

std::vector<std::string> ScriptedDialogs::Texts(Kind kind) const {
  std::vector<std::string> texts;
  for (const auto& call : calls_)
    if (call.kind == kind) texts.push_back(call.text);
  return texts;
}

namespace {

// Takes the next queued answer, or counts a call that found none.
template <class T>
std::optional<T> Take(std::deque<T>& queue, size_t& unanswered) {
  if (queue.empty()) {
    ++unanswered;
    return std::nullopt;
  }
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

bool ScriptedDialogs::InputQuery(const std::string& caption, const std::string& prompt,
                                 std::string& value) {
  calls_.push_back({.kind = Kind::InputQuery, .text = caption, .file_name = prompt});
  auto answer = Take(inputs_, unanswered_);
  // Both an empty queue and a queued nullopt cancel, and value is then left as it came in.
  if (!answer || !*answer) return false;
  value = **answer;
  return true;
}

bool ScriptedDialogs::PromptForSaveFile(std::string& file_name, const std::string& filter,
                                        const std::string& default_ext) {
  calls_.push_back({.kind = Kind::PromptForSaveFile,
                    .text = default_ext,
                    .file_name = file_name,
                    .filter = filter});
  auto answer = Take(save_files_, unanswered_);
  if (!answer || !*answer) return false;
  file_name = **answer;
  return true;
}

bool ScriptedDialogs::WarningWithDontShow(const std::string& text) {
  calls_.push_back({.kind = Kind::WarningWithDontShow, .text = text});
  // This and InformationWithDontShow take from the same dont_show_ queue, so answers are used in
  // the order of calls across both.
  return Take(dont_show_, unanswered_).value_or(false);
}

IDialogs::SaveChoice ScriptedDialogs::AskSaveChanges(const std::string& text) {
  calls_.push_back({.kind = Kind::AskSaveChanges, .text = text});
  return Take(save_choices_, unanswered_).value_or(SaveChoice::Cancel);
}

std::vector<std::string> ScriptedDialogs::BrowseForFolders(const std::string& start_folder) {
  calls_.push_back({.kind = Kind::BrowseForFolders, .folder = start_folder});
  // The queued list is returned in its queued order; only the trailing delimiters are added.
  auto folders = Take(folder_lists_, unanswered_).value_or(std::vector<std::string>{});
  for (auto& folder : folders)
    if (!folder.empty() && folder.back() != '/') folder += '/';
  return folders;
}

void ScriptedDialogs::ShowScanSummary(const std::string& text) {
  calls_.push_back({.kind = Kind::ScanSummary, .text = text});
  if (on_scan_summary) on_scan_summary();
}

bool ScriptedDialogs::RunCountdown(TShutForm& form) {
  calls_.push_back({.kind = Kind::Countdown, .text = form.Message()});
  // A countdown without a script runs to its end: that is what an absent user gets.
  const int cancel_after = countdowns_.empty() ? -1 : countdowns_.front();
  if (!countdowns_.empty()) countdowns_.pop_front();
  // Each countdown restarts the record with its first message, then adds one text per tick.
  countdown_texts.assign(1, form.Message());
  for (int tick = 0; form.result() == TShutForm::Result::Running; ++tick) {
    // Without a script, a countdown whose timer has stopped while its result still reads Running
    // is cancelled rather than ticked forever. A queued 2 runs ticks 0 and 1 and cancels at tick
    // 2, leaving three texts.
    if (tick == cancel_after || (!form.TimerRunning() && cancel_after < 0)) {
      form.Cancel();
      break;
    }
    form.Tick();
    countdown_texts.push_back(form.Message());
  }
  return form.result() == TShutForm::Result::Ok;
}

bool ScriptedDialogs::EditFilter(TFilterForm& form) {
  calls_.push_back({.kind = Kind::EditFilter});
  auto script = Take(filter_scripts_, unanswered_);
  // The script's return value is the dialog's OK result.
  return script && (*script)(form);
}

bool ScriptedDialogs::SelectCatalog(TSelectCatalogForm& form) {
  calls_.push_back({.kind = Kind::SelectCatalog});
  auto script = Take(catalog_scripts_, unanswered_);
  return script && (*script)(form);
}

bool ScriptedDialogs::InformationWithDontShow(const std::string& text) {
  calls_.push_back({.kind = Kind::InformationWithDontShow, .text = text});
  return Take(dont_show_, unanswered_).value_or(false);
}

bool ScriptedDialogs::RenameFile(TRenameForm& form) {
  calls_.push_back({.kind = Kind::RenameFile, .text = form.OldPath()});
  auto script = Take(rename_scripts_, unanswered_);
  if (!script) return false;
  // OK runs the rename; a refusal keeps the dialog open, and the script's next try is the
  // user's next press (a script that never gives up is stopped after a few).
  for (int tries = 0; tries < 8 && (*script)(form); ++tries) {
    if (form.Accept()) return true;
    calls_.push_back({.kind = Kind::Error, .text = form.Error()});
  }
  return false;
}

bool ScriptedDialogs::EditExclude(TExcludeForm& form) {
  calls_.push_back({.kind = Kind::EditExclude});
  auto script = Take(exclude_scripts_, unanswered_);
  return script && (*script)(form);
}

void ScriptedDialogs::QuickCheck(TQuickCheckForm& form) {
  calls_.push_back({.kind = Kind::QuickCheck});
  // A missing script closes the dialog without touching the form; nothing is returned either way.
  if (auto script = Take(quick_check_scripts_, unanswered_)) (*script)(form);
}

bool ScriptedDialogs::EditOptions(TOptionsForm& form) {
  calls_.push_back({.kind = Kind::EditOptions});
  auto script = Take(options_scripts_, unanswered_);
  if (!script) return false;
  // Refused tries are not recorded as calls here, unlike the rename dialog.
  for (int tries = 0; tries < 8 && (*script)(form); ++tries)
    if (form.Accept()) return true;
  return false;
}

bool ScriptedDialogs::SearchImages(TSearchForm& form) {
  calls_.push_back({.kind = Kind::SearchImages});
  auto script = Take(search_scripts_, unanswered_);
  return script && (*script)(form);
}

bool ScriptedDialogs::CompareFolders(TCompareFoldersForm& form) {
  calls_.push_back({.kind = Kind::CompareFolders});
  auto script = Take(compare_scripts_, unanswered_);
  if (!script) return false;
  for (int tries = 0; tries < 8 && (*script)(form); ++tries)
    if (form.Accept()) return true;
  return false;
}

bool ScriptedDialogs::WarningYesNoWithDontShow(const std::string& text, bool& dont_show) {
  calls_.push_back({.kind = Kind::WarningYesNoWithDontShow, .text = text});
  // Without an answer the result is No with the box unticked.
  const auto answer = Take(warning_yes_no_, unanswered_).value_or(std::pair{false, false});
  dont_show = answer.second;
  return answer.first;
}

bool ScriptedDialogs::ConfirmText(const std::string& text) {
  calls_.push_back({.kind = Kind::ConfirmText, .text = text});
  return Take(confirm_texts_, unanswered_).value_or(false);
}

void ScriptedDialogs::ShowInformation(const std::string& caption, const std::string& text) {
  // The caption is stored in the Call's file_name field, with text holding the message.
  calls_.push_back({.kind = Kind::Information, .text = text, .file_name = caption});
}

void ScriptedDialogs::RunPerform(TPerformForm& form) {
  calls_.push_back({.kind = Kind::Perform, .text = form.Caption()});
  // Like a countdown, a run without a script goes to its end: that is what an absent user gets.
  if (!perform_scripts_.empty()) {
    auto script = std::move(perform_scripts_.front());
    perform_scripts_.pop_front();
    // The script runs while the dialog is open. The dialog then waits for the run's end and is
    // closed if it is still open.
    script(form);
  }
  form.WaitForEnd();
  if (!form.Closed()) form.StopOrClose();
}

void ScriptedDialogs::Clear() {
  calls_.clear();
  confirms_.clear();
  folders_.clear();
  files_.clear();
  inputs_.clear();
  save_files_.clear();
  dont_show_.clear();
  save_choices_.clear();
  folder_lists_.clear();
  countdowns_.clear();
  filter_scripts_.clear();
  catalog_scripts_.clear();
  rename_scripts_.clear();
  exclude_scripts_.clear();
  quick_check_scripts_.clear();
  options_scripts_.clear();
  search_scripts_.clear();
  compare_scripts_.clear();
  warning_yes_no_.clear();
  confirm_texts_.clear();
  perform_scripts_.clear();
  countdown_texts.clear();
  // Also empties countdown_texts; alt_down, document_opens and on_scan_summary keep their values.
  unanswered_ = 0;
}

}  // namespace sorvelin::ui

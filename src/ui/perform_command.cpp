/*
 * Carries out the main window's Perform command and its delete shortcut on result files. Run gets
 * a plan from the planner, checks the destination for moves and copies, and asks the whole-group,
 * move and final confirmations. It then takes the perform lock, refreshes each record's root
 * index, and hands the files to a progress form driven by a performer from the factory.
 * DeleteFiles uses the same lock and factory but performs each image in turn on the calling thread
 * and gathers every error into one message. The other accessors read and write the perform
 * settings directly.
 */
#include "ui/perform_command.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/perform_lock.h"
#include "app/text_utils.h"
#include "engine/file_types.h"
#include "ui/main_controller.h"
#include "ui/perform_form.h"

namespace sorvelin::ui {

namespace {

namespace fs = std::filesystem;

// Strips spaces, tabs and line breaks from both ends; an all-blank text gives an empty string. For
// example, "  /a b \r\n" gives "/a b".
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Move and Copy are the two actions that need a destination folder.
bool MovesFiles(TPerformAction action) {
  return action == TPerformAction::Move || action == TPerformAction::Copy;
}

TPerformAction ActionOf(int index) {
  // Stored values 0 to 3 cast straight to the action; any other stored value falls back to Trash.
  return index >= 0 && index <= 3 ? static_cast<TPerformAction>(index) : TPerformAction::Trash;
}

const char* QuestionOf(TPerformAction action) {
  switch (action) {
    case TPerformAction::Trash:
      return "Do you want to move the checked files to the trash?";
    case TPerformAction::Delete:
      return "Do you want to delete the checked files permanently? They cannot be restored.";
    case TPerformAction::Move:
      return "Do you want to move the checked files?";
    case TPerformAction::Copy:
      return "Do you want to copy the checked files?";
  }
  // Reached only for a value outside the four listed actions, which a cast could produce.
  return "";
}

// For example, Plural(1, "file", "files") gives "1 file" and Plural(3, "file", "files") gives "3
// files".
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

TPerformerFactory DefaultPerformerFactory() {
  // Each call builds a new performer for the options it is given.
  return [](const TPerformOptions& options) { return MakePerformer(options); };
}

std::string WholeGroupWarningText(const std::vector<uint32_t>& groups) {
  std::string numbers;
  // Names at most kWholeGroupsNamed groups and adds ", ..." when there are more. With a limit of
  // 3, groups 4, 7, 9 and 12 give "4, 7, 9, ..." with the plural wording.
  for (size_t i = 0; i < groups.size() && i < kWholeGroupsNamed; ++i)
    numbers += (i ? ", " : "") + std::to_string(groups[i]);
  if (groups.size() > kWholeGroupsNamed) numbers += ", ...";
  return std::string(groups.size() == 1 ? "Every file of group " : "Every file of groups ") +
         numbers + " is checked: nothing of " + (groups.size() == 1 ? "it" : "them") +
         " will be kept.\r\n\r\nDo you want to continue?";
}

std::string MoveWarningText(const std::string& destination) {
  return "The checked files will be moved to\r\n" + destination +
         "\r\nand will no longer be in their own folders.\r\n\r\nDo you want to continue?";
}

std::string PerformConfirmText(const TPerformPlan& plan, const TPerformOptions& options) {
  std::string text = QuestionOf(options.Action);
  text += "\r\n\r\nFiles: " + std::to_string(plan.Items.size());
  text += "\r\nTotal size: " +
          FormatByteSize(static_cast<uint64_t>(std::max<int64_t>(0, plan.TotalSize)));
  if (MovesFiles(options.Action)) {
    text += "\r\nDestination: " + options.Destination;
    text += options.KeepFolderStructure ? "\r\nThe folder structure is kept."
                                        : "\r\nThe files go into the destination folder itself.";
  }
  if (options.Sidecars && !options.SidecarExts.empty()) {
    std::string exts;
    for (const auto& ext : options.SidecarExts) exts += (exts.empty() ? "" : ", ") + ext;
    text += "\r\nSidecar files (" + exts + ") go with their images.";
  }
  // Copy leaves every source folder as it was, so there is nothing to say about empty folders.
  if (options.DeleteEmptyFolders && options.Action != TPerformAction::Copy)
    text += "\r\nFolders left empty are deleted.";
  if (!plan.Skipped.empty())
    text += "\r\n" + Plural(plan.Skipped.size(), "checked file is", "checked files are") +
            " the same file as an unchecked file of " +
            (plan.Skipped.size() == 1 ? "its" : "their") + " group and will be skipped.";
  text += "\r\n";
  for (size_t i = 0; i < plan.Items.size() && i < kConfirmFilesListed; ++i)
    text += "\r\n" + plan.Items[i]->FullName();
  // With 25 items and a limit of 20, twenty names are listed, followed by "... and 5 more".
  if (plan.Items.size() > kConfirmFilesListed)
    text += "\r\n... and " + std::to_string(plan.Items.size() - kConfirmFilesListed) + " more";
  return text;
}

TPerformCommand::TPerformCommand(TMainController& main, TPerformerFactory factory,
                                 TPerformPlanner planner)
    : main_(main), factory_(std::move(factory)), planner_(std::move(planner)) {
  // An empty factory or planner falls back to the real performer or PlanPerform, so either one can
  // be replaced on its own.
  if (!factory_) factory_ = DefaultPerformerFactory();
  if (!planner_) planner_ = PlanPerform;
}

// Read from the settings on every call, so a change made in the panel applies to the next run. The
// destination is trimmed here, while the stored text keeps what was typed.
TPerformOptions TPerformCommand::Options() const {
  const TSettings& s = main_.Settings();
  TPerformOptions options;
  options.Action = ActionOf(s.PerformAction);
  options.Destination = Trim(s.MoveToFolder);
  options.KeepFolderStructure = s.KeepFolderStructure;
  options.DeleteEmptyFolders = s.DeleteEmptyFolders;
  options.Sidecars = s.EnableSidecars;
  options.SidecarExts = s.SidecarExtList();
  options.PictureExts = PictureExtensions();
  // The method that made the results, not the one the list shows now.
  options.CompareContent = main_.Engine().FMethod.FindMode == 1;
  for (const TFolderEntry& folder : main_.Engine().FFolders) options.Roots.push_back(folder.Path);
  return options;
}

void TPerformCommand::RefreshRoots(const std::vector<TDImage*>& images) const {
  // The folder list may have changed since the scan: a record's root index follows the list as
  // it is now, so that it indexes the roots the run is given.
  const TDVezere& engine = main_.Engine();
  for (TDImage* image : images) image->FRootIndex = engine.RootIndexOf(image->FullName());
}

// Requires a non-empty, absolute path. Walking up from the destination, the first part that exists
// decides: a folder passes and anything else fails. If no part exists, the path passes. For /a/b/c
// where /a/b is a file, the error names /a/b.
bool TPerformCommand::CheckDestination(const std::string& destination) {
  IDialogs& dialogs = main_.Dialogs();
  if (destination.empty()) {
    dialogs.ShowError(kNoDestinationText, main_.Window());
    return false;
  }
  const fs::path path(destination);
  if (!path.is_absolute()) {
    dialogs.ShowError("The destination folder must be a full path: " + destination, main_.Window());
    return false;
  }
  // The engine makes a missing destination; what is there already must be a folder, up to the
  // first part that exists.
  std::error_code ec;
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    if (fs::exists(p, ec)) {
      if (!fs::is_directory(p, ec)) {
        dialogs.ShowError(
            "The destination folder cannot be made: " + p.string() + " is not a folder.",
            main_.Window());
        return false;
      }
      break;
    }
    // A root is its own parent, so this ends the walk there instead of looping forever.
    if (p == p.parent_path()) break;
  }
  return true;
}

bool TPerformCommand::TakeLock(TPerformLock& lock) {
  // TryAcquire returns 0 on success. EWOULDBLOCK gets the fixed locked text; any other code shows
  // the lock's own cause.
  const int error = lock.TryAcquire();
  if (error == 0) return true;
  main_.Dialogs().ShowError(error == EWOULDBLOCK ? std::string(kPerformLockedText)
                                                 : "The files cannot be acted on: " + lock.Cause(),
                            main_.Window());
  return false;
}

// Returns true only when the files were handed to the form. Every refusal or "No" returns false
// with nothing changed but the "don't show" flags.
bool TPerformCommand::Run() {
  if (main_.Scanning()) return false;
  TSettings& s = main_.Settings();
  IDialogs& dialogs = main_.Dialogs();
  const WindowRef window = main_.Window();
  TPerformPlan plan = planner_(main_.Engine().FGroups);
  // Nothing planned and nothing skipped means no file is checked at all.
  if (plan.Items.empty() && plan.Skipped.empty()) {
    dialogs.ShowWarning(kNothingCheckedText, window);
    return false;
  }
  TPerformOptions options = Options();
  // The destination is checked before the all-skipped case, so a bad destination is reported even
  // when nothing would run.
  if (MovesFiles(options.Action) && !CheckDestination(options.Destination)) return false;
  if (plan.Items.empty()) {
    dialogs.ShowWarning(kAllSkippedText, window);
    return false;
  }
  // A copy keeps every file, so no group loses its last one.
  if (options.Action != TPerformAction::Copy && !plan.WholeGroups.empty() &&
      s.ShowDelWholeGroupWarningMsg) {
    bool dont_show = false;
    const bool yes =
        dialogs.WarningYesNoWithDontShow(WholeGroupWarningText(plan.WholeGroups), dont_show);
    // A ticked "don't show" turns the warning off even when the answer is No.
    if (dont_show) s.ShowDelWholeGroupWarningMsg = false;
    if (!yes) return false;
  }
  if (options.Action == TPerformAction::Move && s.ShowMoveWarningMsg) {
    bool dont_show = false;
    const bool yes =
        dialogs.WarningYesNoWithDontShow(MoveWarningText(options.Destination), dont_show);
    if (dont_show) s.ShowMoveWarningMsg = false;
    if (!yes) return false;
  }
  if (!dialogs.ConfirmText(PerformConfirmText(plan, options))) return false;

  TPerformLock lock;
  // The lock is taken only after every dialog, so waiting on a confirmation never holds it.
  if (!TakeLock(lock)) return false;
  // Root indices are refreshed only after the lock is held, just before the performer uses them.
  RefreshRoots(plan.Items);
  TPerformForm form(options.Action, plan.Items, factory_(options), dialogs, window);
  form.NoteSkipped(SkippedResults(plan));
  form.Start();
  dialogs.RunPerform(form);
  // The form's work must have ended before ImagesDone is read, so the rows removed match the files
  // actually handled.
  form.WaitForEnd();
  // A copy leaves every file where it was; the others take the rows of the files that went.
  if (options.Action != TPerformAction::Copy) main_.Results().RemoveImages(form.ImagesDone());
  return true;
}

// Returns the images whose files are gone, for the caller to drop from the results. An empty input
// returns at once without taking the lock.
std::vector<TDImage*> TPerformCommand::DeleteFiles(const std::vector<TDImage*>& images) {
  if (images.empty()) return {};
  TPerformOptions options = Options();
  // Shift+Delete means delete: to the trash unless the permanent delete is the chosen action,
  // whatever a move or copy would do.
  options.Action =
      options.Action == TPerformAction::Delete ? TPerformAction::Delete : TPerformAction::Trash;
  TPerformLock lock;
  if (!TakeLock(lock)) return {};
  RefreshRoots(images);
  std::unique_ptr<IPerformer> performer = factory_(options);
  std::vector<TDImage*> gone;
  std::string errors;
  // Each result other than Done becomes one line of the joined error text.
  auto report = [&errors](const TPerformResult& result) {
    if (result.Outcome == TPerformOutcome::Done) return;
    errors += (errors.empty() ? "" : "\r\n") + PerformMessage(result);
  };
  // Each image is performed on its own. An exception or an empty result list becomes a single
  // Failed result for that image, so one bad file does not stop the rest.
  for (TDImage* image : images) {
    std::vector<TPerformResult> results;
    try {
      results = performer->Perform(*image);
    } catch (...) {
    }
    if (results.empty()) {
      TPerformResult failed;
      failed.Source = image->FullName();
      failed.Outcome = TPerformOutcome::Failed;
      results.push_back(failed);
    }
    // Only the first result decides whether the image counts as gone; any later results are only
    // reported.
    if (results.front().Outcome == TPerformOutcome::Done) gone.push_back(image);
    for (const TPerformResult& result : results) report(result);
  }
  try {
    // Finish may report results of its own. An exception from it is dropped so the images already
    // gone are still returned.
    for (const TPerformResult& result : performer->Finish()) report(result);
  } catch (...) {
  }
  if (!errors.empty()) main_.Dialogs().ShowError(errors, main_.Window());
  return gone;
}

int TPerformCommand::ActionIndex() const {
  // A stored value outside 0 to 3 reads as Trash's index, the same action a run would use.
  return static_cast<int>(ActionOf(main_.Settings().PerformAction));
}

void TPerformCommand::SetActionIndex(int index) {
  // Out-of-range indices are ignored, and the stored action stays as it was.
  if (index < 0 || index > 3) return;
  main_.Settings().PerformAction = static_cast<uint8_t>(index);
}

const std::string& TPerformCommand::Destination() const {
  return main_.Settings().MoveToFolder;
}

void TPerformCommand::SetDestination(const std::string& text) {
  // Stored untrimmed; DestinationEditingFinished trims it once editing ends.
  main_.Settings().MoveToFolder = text;
}

void TPerformCommand::DestinationEditingFinished() {
  // Paths are kept as typed on this platform, where "\" is a character of a file name.
  std::string& folder = main_.Settings().MoveToFolder;
  folder = Trim(folder);
}

void TPerformCommand::BrowseDestination() {
  // The picker starts in the trimmed destination when that is an existing folder. An empty choice
  // keeps the text.
  const std::string current = Trim(Destination());
  std::error_code ec;
  const std::string start = !current.empty() && fs::is_directory(current, ec) ? current : "";
  const std::string chosen = main_.Dialogs().BrowseForFolder(kSelectTargetFolderTitle, 0, start);
  if (!chosen.empty()) main_.Settings().MoveToFolder = chosen;
}

bool TPerformCommand::KeepFolderStructure() const {
  return main_.Settings().KeepFolderStructure;
}

void TPerformCommand::SetKeepFolderStructure(bool on) {
  main_.Settings().KeepFolderStructure = on;
}

bool TPerformCommand::DeleteEmptyFolders() const {
  return main_.Settings().DeleteEmptyFolders;
}

void TPerformCommand::SetDeleteEmptyFolders(bool on) {
  main_.Settings().DeleteEmptyFolders = on;
}

}  // namespace sorvelin::ui

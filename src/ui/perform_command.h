#pragma once
// "Perform" without a widget: the controls of the "Delete, Move or Copy Files" group, the checks
// and questions before a run, the run under its progress dialog, and the list afterwards. The
// single-file delete of the preview window and the grid goes through the same engine.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/perform.h"

namespace sorvelin {
class TPerformLock;
}

namespace sorvelin::ui {

class TMainController;

// The engine's parts, so that tests can put fakes in their place.
using TPerformerFactory = std::function<std::unique_ptr<IPerformer>(const TPerformOptions&)>;
using TPerformPlanner = std::function<TPerformPlan(const TDGroupList&)>;
TPerformerFactory DefaultPerformerFactory();

inline constexpr const char* kPerformActions[] = {"Delete Checked Files To Recycle Bin",
                                                  "Delete Checked Files", "Move Checked Files",
                                                  "Copy Checked Files"};
inline constexpr const char* kSelectTargetFolderTitle = "Select target folder";
inline constexpr const char* kNothingCheckedText = "There are no checked files.";
inline constexpr const char* kNoDestinationText =
    "Please enter the destination folder to move or copy the checked files.";
inline constexpr const char* kAllSkippedText =
    "Every checked file is the same file as an unchecked file of its group, so there is nothing "
    "to do.";
inline constexpr const char* kPerformLockedText =
    "Another run is deleting, moving or copying files. Try again when it has finished.";
// Whole groups named in the whole-group warning before "...".
inline constexpr size_t kWholeGroupsNamed = 10;
// Files listed in the confirmation before "... and N more".
inline constexpr size_t kConfirmFilesListed = 1000;

// The texts of the questions, from what they are about.
std::string WholeGroupWarningText(const std::vector<uint32_t>& groups);
std::string MoveWarningText(const std::string& destination);
std::string PerformConfirmText(const TPerformPlan& plan, const TPerformOptions& options);

class TPerformCommand {
 public:
  TPerformCommand(TMainController& main, TPerformerFactory factory, TPerformPlanner planner);

  // Puts another engine in place (the screenshot tour runs on one that touches no file).
  void SetPerformerFactory(TPerformerFactory factory) { factory_ = std::move(factory); }

  // The options of a run, from the settings; the roots are the folder list's.
  TPerformOptions Options() const;

  // "Perform": the checks and questions, then the run under its progress dialog; afterwards the
  // rows of the files that went leave the list. Whether a run took place.
  bool Run();
  // Deletes the files of the records from disk, to the trash unless the chosen action is the
  // permanent delete; a file that cannot go to the trash is reported, never deleted instead.
  // The records whose files went.
  std::vector<TDImage*> DeleteFiles(const std::vector<TDImage*>& images);

  // The group's controls; each stores its setting on every change.
  int ActionIndex() const;
  void SetActionIndex(int index);
  const std::string& Destination() const;
  // As typed; leaving the field trims it.
  void SetDestination(const std::string& text);
  void DestinationEditingFinished();
  // The browse button: the folder browser from the edit's folder (when it exists); a choice
  // fills the edit.
  void BrowseDestination();
  bool KeepFolderStructure() const;
  void SetKeepFolderStructure(bool on);
  bool DeleteEmptyFolders() const;
  void SetDeleteEmptyFolders(bool on);

 private:
  // Whether a Move or Copy may go to the destination; otherwise the error has been shown.
  bool CheckDestination(const std::string& destination);
  void RefreshRoots(const std::vector<TDImage*>& images) const;
  // The lock of runs that act on files; when another run holds it, that is shown and false.
  bool TakeLock(TPerformLock& lock);

  TMainController& main_;
  TPerformerFactory factory_;
  TPerformPlanner planner_;
};

}  // namespace sorvelin::ui

#pragma once
// Acting on the checked files of a result set: to the trash, deleted, moved or copied. This is the
// one place where the program changes the user's files, so every step is built to lose nothing:
// nothing is overwritten, a move across file systems removes its source only after the copy is
// flushed and checked, and a file that cannot go to the trash is reported, never deleted instead.
// The window's command, the preview window's delete and the batch scanner share this engine.
//
// Between the scan and the act anything may change, so every file is looked at again just before
// it is acted on: it must still be the file the scan saw (device, inode, size, modification
// time), and where its group has unchecked members, one of them must still be on the disk as the
// scan saw it (for equal files, with the same bytes). Otherwise the file is skipped with a line
// that says why. Runs that act on files hold the per-user lock of app/perform_lock.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dimage.h"

namespace sorvelin {

class IFileSystem;

// The values of the PerformAction setting, in its order.
enum class TPerformAction : uint8_t { Trash = 0, Delete = 1, Move = 2, Copy = 3 };

struct TPerformOptions {
  TPerformAction Action = TPerformAction::Trash;
  // Move and Copy: an absolute folder (created when missing); ignored otherwise.
  std::string Destination;
  bool KeepFolderStructure = true;
  bool DeleteEmptyFolders = false;
  // Files beside an image with the same base name and one of these extensions (no dots, any
  // case) follow it.
  bool Sidecars = false;
  std::vector<std::string> SidecarExts;
  // Every extension of a picture the scanner reads (no dots, any case): a "base.xmp" beside
  // another such picture of the same base name is shared and stays. Empty: every file of the
  // same base name that is not itself a sidecar counts as a picture.
  std::vector<std::string> PictureExts;
  // The groups are of equal files: the kept copy's bytes are compared with the file's again
  // before the file goes.
  bool CompareContent = false;
  // The scan's root folders. Keep folder structure is relative to the deepest root that holds
  // the file (links resolved); a file outside every root keeps its whole folder path.
  std::vector<std::string> Roots;
  // Report what would be done (targets included) without touching anything.
  bool DryRun = false;
  // Identities (device, inode) of files that are kept, for a caller that acts on images one by
  // one. The performer also keeps every unchecked member of the image's own group (FGroup), as
  // it finds it on the disk at that moment; an image that is one of these files is skipped.
  std::vector<std::pair<uint64_t, uint64_t>> KeptIds;
};

// What a run will act on: the checked members of the groups, minus those that are the same file
// as an unchecked member of their group (a hard link or a path listed twice never costs the only
// copy).
struct TPerformPlan {
  std::vector<TDImage*> Items;        // in group order
  std::vector<TDImage*> Skipped;      // same file as a kept member
  std::vector<TDImage*> OtherNames;   // another name (hard link) of a file in Items
  std::vector<uint32_t> WholeGroups;  // numbers of groups whose every member is checked
  int64_t TotalSize = 0;              // bytes of Items
};
TPerformPlan PlanPerform(const TDGroupList& groups);

enum class TPerformOutcome : uint8_t { Done, Failed, Skipped };

// The result of one file (an image, one of its sidecars, or an emptied folder).
struct TPerformResult {
  TDImage* Image = nullptr;  // null for a folder
  std::string Source;
  std::string Target;  // where it went (move, copy, trash); empty otherwise
  TPerformOutcome Outcome = TPerformOutcome::Done;
  int Error = 0;        // errno of the failure, 0 when none
  std::string Message;  // one line for the "Messages:" list, naming the file and the cause
};

// Acts on one image at a time (its sidecars with it) and, when asked, removes the folders the run
// emptied. Never throws; a failure is a result.
class IPerformer {
 public:
  virtual ~IPerformer() = default;
  // The image's own result first, then one per sidecar.
  virtual std::vector<TPerformResult> Perform(TDImage& image) = 0;
  // After the last file: the folders this run emptied (bottom-up, never a root), when
  // DeleteEmptyFolders is set.
  virtual std::vector<TPerformResult> Finish() = 0;
};

// On the real disk when fs is null.
std::unique_ptr<IPerformer> MakePerformer(const TPerformOptions& options,
                                          IFileSystem* fs = nullptr);

// The results of the plan's skipped files and other names, each naming the file it is.
std::vector<TPerformResult> SkippedResults(const TPerformPlan& plan);

// One line per error code the run may report, for the "Error Codes Information" box.
std::string PerformErrorCodesText();

}  // namespace sorvelin

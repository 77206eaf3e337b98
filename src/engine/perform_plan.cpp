// What a run acts on, and the table of the errors it may report.
#include <sys/stat.h>

#include <map>
#include <set>
#include <utility>

#include "engine/perform.h"

namespace sorvelin {

namespace {

using TFileId = std::pair<uint64_t, uint64_t>;

// The record's identity; a record that does not know it asks the disk, once.
class Identities {
 public:
  // A record that knows its inode answers from its own fields; otherwise the disk is asked once
  // per record and cached, and a failed stat leaves {0, 0}, which the callers treat as unknown.
  TFileId Of(TDImage* image) {
    if (image->FInode != 0) return {image->FDevice, image->FInode};
    auto [it, inserted] = cache_.try_emplace(image);
    if (inserted) {
      struct stat st {};
      if (::stat(image->FullName().c_str(), &st) == 0)
        it->second = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
    return it->second;
  }
  // Two records with known inodes compare through SameFile; otherwise both identities are looked
  // up, and an unknown one (inode 0) never matches, so a vanished record is not taken for a kept
  // copy.
  bool Same(TDImage* a, TDImage* b) {
    if (a == b) return true;
    if (a->FInode != 0 && b->FInode != 0) return SameFile(*a, *b);
    const TFileId ia = Of(a);
    return ia.second != 0 && ia == Of(b);
  }

 private:
  std::map<TDImage*, TFileId> cache_;
};

}  // namespace

TPerformPlan PlanPerform(const TDGroupList& groups) {
  TPerformPlan plan;
  Identities ids;
  std::set<TFileId> planned;
  std::set<TDImage*> seen;
  for (const auto& group : groups) {
    if (!group) continue;
    bool every = group->Count() > 0;
    for (TDImage* image : *group) {
      if (!image || image->FCheckState == 0) {
        every = false;
        continue;
      }
      bool kept = false;
      // A checked member that is the same file as any unchecked member of its group goes to
      // Skipped, so the copy the user keeps is never acted on.
      for (TDImage* other : *group)
        if (other && other != image && other->FCheckState == 0 && ids.Same(image, other)) {
          kept = true;
          break;
        }
      if (kept) {
        plan.Skipped.push_back(image);
        continue;
      }
      // A record listed twice, or two names of one file, is acted on once.
      if (!seen.insert(image).second) continue;
      const TFileId id = ids.Of(image);
      // A record of unknown identity (inode 0) passes this check, so it always goes into Items.
      if (id.second != 0 && !planned.insert(id).second) {
        plan.OtherNames.push_back(image);
        continue;
      }
      plan.Items.push_back(image);
      // Other names are left out before this, so each file's bytes are counted once.
      plan.TotalSize += image->FFileSize;
    }
    // Whole only when the group has members and none is null or unchecked.
    if (every) plan.WholeGroups.push_back(group->FNumber);
  }
  return plan;
}

// Each line starts with the errno number, then the system's message in parentheses and what the
// user can do about it.
std::string PerformErrorCodesText() {
  return "2 (No such file or directory): the file was moved, renamed or deleted since the scan; "
         "scan again.\n"
         "13 (Permission denied): you may not change the file's folder or the destination; check "
         "their permissions and owner.\n"
         "1 (Operation not permitted): the file or its folder is protected (sticky folder of "
         "another user, immutable file) or the file system does not allow it.\n"
         "17 (File exists): a file of that name appeared at the destination during the run; "
         "nothing was overwritten, run again.\n"
         "18 (Invalid cross-device link): the file is on another file system than its trash "
         "folder; delete it, or move it to a folder on the same disk.\n"
         "28 (No space left on device): the destination is full; free space and run again (the "
         "source is unchanged).\n"
         "30 (Read-only file system): the disk is mounted read-only; remount it writable.\n"
         "5 (Input/output error): the disk failed to read or write, or the copy's size did not "
         "match the source; check the disk.\n"
         "122 (Disk quota exceeded): your quota on the destination is used up; free space there.\n"
         "20 (Not a directory): a part of the destination path is a file, not a folder.\n"
         "36 (File name too long): the destination path is too long for the file system; choose "
         "a shorter destination.\n";
}

// One Skipped result per file of plan.Skipped and plan.OtherNames, each message naming the kept
// member or the name acted on when one can be found.
std::vector<TPerformResult> SkippedResults(const TPerformPlan& plan) {
  std::vector<TPerformResult> results;
  const auto skip = [&](TDImage* image, const std::string& why) {
    TPerformResult skipped;
    skipped.Image = image;
    skipped.Source = image->FullName();
    skipped.Outcome = TPerformOutcome::Skipped;
    skipped.Message = "Skipped " + image->FullName() + ": " + why;
    results.push_back(std::move(skipped));
  };
  for (TDImage* image : plan.Skipped) {
    // The planner read the identities; the kept member is named from them.
    std::string kept = "an unmarked member of its group";
    // When no member matches through SameFile, the generic wording above stays.
    if (image->FGroup)
      for (TDImage* other : *image->FGroup)
        if (other != image && other->FCheckState == 0 && SameFile(*image, *other)) {
          kept = other->FullName() + ", which is kept";
          break;
        }
    skip(image, "it is the same file as " + kept);
  }
  for (TDImage* image : plan.OtherNames) {
    std::string first = "another checked file";
    // Items holds each file's first name in group order, so the first match is the name the run
    // acts on.
    for (TDImage* item : plan.Items)
      if (item != image && SameFile(*item, *image)) {
        first = item->FullName();
        break;
      }
    skip(image, "it is another name of the same file as " + first + ", which is acted on once");
  }
  return results;
}

}  // namespace sorvelin

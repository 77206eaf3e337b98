// TEMPORARY stand-in for the engine that acts on checked files, so that the window's side links
// and runs while that engine is built on its own branch. Delete this file when the engine lands.
// It plans as the interface says and touches no file: every file comes back failed.
#include <cerrno>
#include <cstring>

#include "engine/perform.h"

namespace sorvelin {

TPerformPlan PlanPerform(const TDGroupList& groups) {
  TPerformPlan plan;
  for (const auto& group : groups) {
    if (!group || group->FItems.empty()) continue;
    bool all_checked = true;
    for (TDImage* image : group->FItems) {
      if (image->FCheckState == 0) {
        all_checked = false;
        continue;
      }
      bool same_as_kept = false;
      for (TDImage* other : group->FItems)
        if (other != image && other->FCheckState == 0 && SameFile(*image, *other))
          same_as_kept = true;
      if (same_as_kept) {
        plan.Skipped.push_back(image);
      } else {
        plan.Items.push_back(image);
        plan.TotalSize += image->FFileSize;
      }
    }
    if (all_checked) plan.WholeGroups.push_back(group->FNumber);
  }
  return plan;
}

namespace {

class TStubPerformer : public IPerformer {
 public:
  std::vector<TPerformResult> Perform(TDImage& image) override {
    TPerformResult result;
    result.Image = &image;
    result.Source = image.FullName();
    result.Outcome = TPerformOutcome::Failed;
    result.Error = ENOSYS;
    result.Message = result.Source + ": " + std::strerror(ENOSYS);
    return {result};
  }
  std::vector<TPerformResult> Finish() override { return {}; }
};

}  // namespace

std::unique_ptr<IPerformer> MakePerformer(const TPerformOptions&, IFileSystem*) {
  return std::make_unique<TStubPerformer>();
}

std::string PerformErrorCodesText() {
  std::string text;
  for (int code : {EACCES, EPERM, ENOENT, EEXIST, ENOSPC, EXDEV, EROFS, EBUSY, ENOSYS})
    text += std::to_string(code) + " - " + std::strerror(code) + "\n";
  return text;
}

}  // namespace sorvelin

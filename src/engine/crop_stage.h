#pragma once
// The cropped-copies stage of a visual scan: after the signatures' comparing phase has joined its
// matches, every record with local features asks the crop index for candidates, the candidate
// pairs are verified on a worker pool (CropMatch), and the matches join the groups in a fixed
// order (the pairs sorted by the records' positions), so the groups do not depend on which worker
// finished first. A record joins a group only when it matches the group's first record, by the
// signatures or as a crop: groups never chain from one picture to another through crops.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/comparer.h"
#include "engine/dvezere.h"

namespace sorvelin {

struct TCropStageOptions {
  int workers = 1;
  int priority = 0;
  // Search by samples: a pair is looked at only when one of its records is a sample.
  bool sample_search = false;
  // Called between submissions (the scan's pause point); may be empty.
  std::function<void()> pause;
};

struct TCropStageStats {
  size_t records = 0;  // records with features
  size_t pairs = 0;    // candidate pairs verified
  size_t matched = 0;  // pairs that matched
  size_t index_bytes = 0;
};

// Runs the stage over engine.FImages when options.Crops is on. table: the comparing phase's table
// (answers the founder test by the signatures), or null to ask the records themselves. False when
// the scan was asked to stop (nothing is joined then).
bool RunCropStage(TDVezere& engine, const TCompareTable* table, const TCompareOptions& options,
                  const TCropStageOptions& stage, TCropStageStats* stats = nullptr);

}  // namespace sorvelin

/*
 * Runs the cropped-copies stage in four steps: collect the records that have features, ask the
 * crop index for candidates in parallel blocks, filter the candidate pairs, and verify them in
 * parallel blocks. During verification the engine's progress counters are borrowed for the pair
 * count. Tasks keep their results locally and publish them through Commit into their own ranges,
 * so no two tasks write the same slots. Matches are then joined in pair order through AddMatch,
 * with a founder test that tries the signatures before a crop match.
 */
#include "engine/crop_stage.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "app/log.h"
#include "engine/crop_index.h"
#include "engine/crop_match.h"
#include "engine/dimage.h"
#include "engine/feature_extract.h"
#include "engine/scan_flags.h"
#include "engine/thread_pool.h"

namespace sorvelin {

namespace {

// Records per candidate task, and pairs per verification task.
constexpr size_t kQueryBlock = 256;
constexpr size_t kVerifyBlock = 64;

bool Aborted() {
  return AbortRequested.load(std::memory_order_relaxed);
}

}  // namespace

bool RunCropStage(TDVezere& e, const TCompareTable* table, const TCompareOptions& options,
                  const TCropStageOptions& stage, TCropStageStats* stats) {
  // With crops off the stage does nothing and reports no stop.
  if (!options.Crops) return true;
  const TImageList& list = e.FImages;
  // Indexed like list; null marks a record without features or without a known size, which the
  // candidate loop skips.
  std::vector<const TFeatures*> features(list.size(), nullptr);
  size_t with = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const TDImage& image = *list[i];
    if (image.FFeatures && image.FWidth > 0 && image.FHeight > 0) {
      features[i] = image.FFeatures.get();
      ++with;
    }
  }
  if (stats) stats->records = with;
  // With fewer than two records no pair exists, but a stop requested meanwhile is still reported.
  if (with < 2 || !FeaturesAvailable()) return !Aborted();

  const TCropIndex index(features);
  if (stats) stats->index_bytes = index.Bytes();
  const TCropMatchOptions crop_options = TCropMatchOptions::From(options);

  // Candidates of every record, worked out on the pool; each task writes its own rows.
  std::vector<std::vector<uint32_t>> candidates(list.size());
  {
    TThreadPool pool(stage.workers, stage.priority);
    for (size_t from = 0; from < list.size(); from += kQueryBlock) {
      if (stage.pause) stage.pause();
      if (Aborted()) break;
      const size_t to = std::min(list.size(), from + kQueryBlock);
      // Rows are built locally and published only through Commit into this task's own range; a
      // task that stops early publishes nothing.
      pool.Submit([&, from, to](TTaskContext& context) {
        std::vector<std::vector<uint32_t>> rows(to - from);
        for (size_t i = from; i < to; ++i) {
          if (!features[i]) continue;
          index.Candidates(i, rows[i - from]);
          if (!context.Proceed() || Aborted()) return;
        }
        context.Commit([&] {
          for (size_t i = from; i < to; ++i) candidates[i] = std::move(rows[i - from]);
        });
      });
    }
  }
  // Checked after the pool's block, so a stop during the candidate phase leaves nothing joined.
  if (Aborted()) return false;

  // The pairs worth verifying: not yet together, not one file, not within one self-scan root, and
  // in a search by samples, a sample on one side.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const auto& [i, j] : CandidatePairs(candidates)) {
    const TDImage& a = *list[i];
    const TDImage& b = *list[j];
    if (a.FGroup && a.FGroup == b.FGroup) continue;
    if (SameFile(a, b)) continue;
    // Two records that both have check state 1 and share a root index are not compared with each
    // other.
    if (a.FCheckState == 1 && b.FCheckState == 1 && a.FRootIndex == b.FRootIndex) continue;
    if (stage.sample_search && !a.FIsSample && !b.FIsSample) continue;
    pairs.emplace_back(i, j);
  }
  // The candidate lists are not needed past this point; freeing them lowers the peak during
  // verification.
  candidates.clear();
  candidates.shrink_to_fit();
  if (stats) stats->pairs = pairs.size();

  // Verification on the pool; the phase counter counts the pairs.
  const int32_t saved_count = e.FFileCount.load(), saved_processed = e.FProcessed.load();
  e.FFileCount = static_cast<int32_t>(pairs.size());
  e.FProcessed = 0;
  // -1 marks a pair that did not match or was never verified; a match overwrites it with its
  // similarity.
  std::vector<float> similarity(pairs.size(), -1.0f);
  {
    TThreadPool pool(stage.workers, stage.priority);
    for (size_t from = 0; from < pairs.size(); from += kVerifyBlock) {
      if (stage.pause) stage.pause();
      if (Aborted()) break;
      const size_t to = std::min(pairs.size(), from + kVerifyBlock);
      pool.Submit([&, from, to](TTaskContext& context) {
        std::vector<float> found(to - from, -1.0f);
        for (size_t k = from; k < to; ++k) {
          float s = 0;
          if (CropMatch(*features[pairs[k].first], *features[pairs[k].second], crop_options, s))
            found[k - from] = s;
          if (!context.Proceed() || Aborted()) return;
        }
        context.Commit([&] {
          std::copy(found.begin(), found.end(), similarity.begin() + static_cast<ptrdiff_t>(from));
          // Progress advances by whole blocks, and only for committed ones.
          e.FProcessed.fetch_add(static_cast<int32_t>(to - from), std::memory_order_relaxed);
        });
      });
    }
  }
  e.FFileCount = saved_count;
  e.FProcessed = saved_processed;
  if (Aborted()) return false;

  // Joined in pair order; a record joins a group only when it matches its first record.
  const TDVezere::TFounderMatch by_signatures =
      table ? VisualFounderMatch(*table, options) : VisualFounderMatch(options);
  // Signatures first; the crop test needs features on both records.
  const TDVezere::TFounderMatch founder = [&](const TDImage& first, const TDImage& x, float& s) {
    if (by_signatures(first, x, s)) return true;
    return first.FFeatures && x.FFeatures &&
           CropMatch(*first.FFeatures, *x.FFeatures, crop_options, s);
  };
  size_t matched = 0;
  // Walked in pair order rather than in finishing order, so the grouping does not depend on which
  // task finished first.
  for (size_t k = 0; k < pairs.size(); ++k) {
    if (similarity[k] < 0) continue;
    ++matched;
    TDImage* a = list[pairs[k].first].get();
    TDImage* b = list[pairs[k].second].get();
    // An earlier pair in this loop may already have put both records in one group; such a pair
    // still counts in matched.
    if (a->FGroup && a->FGroup == b->FGroup) continue;
    e.AddMatch(similarity[k], a, b, true, founder);
  }
  if (stats) stats->matched = matched;
  LogLine("Cropped copies: " + std::to_string(pairs.size()) + " pairs verified, " +
          std::to_string(matched) + " matched");
  return true;
}

}  // namespace sorvelin

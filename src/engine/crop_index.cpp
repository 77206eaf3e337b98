/*
 * Builds, per table, an inverted list from a descriptor's key to the records that have a
 * descriptor with that key, stored flat: starts_[t] gives each key's range in ids_[t]. The
 * constructor fills everything; Candidates only reads it, and it keeps its vote counters per
 * thread, so several threads can query one index. CandidatePairs turns the per-record candidate
 * lists into unique unordered pairs.
 */
#include "engine/crop_index.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <random>

namespace sorvelin {

TCropIndex::TCropIndex(const std::vector<const TFeatures*>& records) : records_(records) {
  size_t listed = 0;
  for (const TFeatures* f : records_)
    if (f) listed += std::min(f->PointCount(), kListedPoints);
  // For example, 300,000 listed points give bit_width 19, so 19 bits and 524,288 keys; 1,000
  // points give 10, raised to kMinBits.
  bits_ = std::clamp(static_cast<int>(std::bit_width(listed)), kMinBits, kMaxBits);
  // The bits of the keys: drawn once from a fixed seed, different in every table.
  std::mt19937 rng(0x50c3);
  std::vector<uint16_t> all(TFeatures::kDescriptorBytes * 8);
  for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<uint16_t>(k);
  for (int t = 0; t < kTables; ++t) {
    std::shuffle(all.begin(), all.end(), rng);
    positions_[t].assign(all.begin(), all.begin() + bits_);
  }
  const size_t keys = size_t{1} << bits_;
  // With 300,000 points over 524,288 keys the quotient is 0, so average is 1 and the stop word is
  // max(32, 16) = 32.
  const size_t average = std::max<size_t>(1, listed / keys);
  stop_word_ = std::max(kMinStopWord, kStopWordFactor * average);
  std::vector<uint32_t> last(keys);
  for (int t = 0; t < kTables; ++t) {
    auto& starts = starts_[t];
    auto& ids = ids_[t];
    starts.assign(keys + 1, 0);
    // Two passes: count each record once per key, then fill the lists in record order.
    for (int pass = 0; pass < 2; ++pass) {
      // last[key] holds the last record counted under key; records come in rising order, so one
      // check keeps a record from being listed twice under a key. It must be reset for each pass.
      std::fill(last.begin(), last.end(), std::numeric_limits<uint32_t>::max());
      for (size_t r = 0; r < records_.size(); ++r) {
        const TFeatures* f = records_[r];
        if (!f) continue;
        const size_t n = std::min(f->PointCount(), kListedPoints);
        for (size_t k = 0; k < n; ++k) {
          const uint32_t key = Key(t, f->Descriptor(k));
          if (last[key] == r) continue;
          last[key] = static_cast<uint32_t>(r);
          // Counting into starts[key + 1] lets the prefix sums below turn each count into the
          // start of its key's list.
          if (pass == 0)
            ++starts[key + 1];
          else
            ids[starts[key]++] = static_cast<uint32_t>(r);
        }
      }
      if (pass == 0) {
        for (size_t k = 0; k < keys; ++k) starts[k + 1] += starts[k];
        ids.resize(starts[keys]);
        ids.shrink_to_fit();
      } else {
        // The fill moved every start to the next list's: move them back.
        for (size_t k = keys; k > 0; --k) starts[k] = starts[k - 1];
        starts[0] = 0;
      }
    }
  }
}

uint32_t TCropIndex::Key(int table, const uint8_t* d) const {
  uint32_t key = 0;
  // Bit p is bit p & 7 of byte p >> 3; the first chosen position ends up as the key's highest bit,
  // so every key is below 2^bits_.
  for (uint16_t p : positions_[table]) key = key << 1 | ((d[p >> 3] >> (p & 7)) & 1u);
  return key;
}

void TCropIndex::Candidates(size_t i, std::vector<uint32_t>& out) const {
  out.clear();
  const TFeatures* f = i < records_.size() ? records_[i] : nullptr;
  if (!f) return;
  thread_local std::vector<uint16_t> votes;
  thread_local std::vector<uint32_t> touched;
  // Votes are cleared only for touched records at the end, so a query costs its hits, not the
  // record count.
  if (votes.size() < records_.size()) votes.assign(records_.size(), 0);
  touched.clear();
  for (size_t k = 0; k < f->PointCount(); ++k) {
    const uint8_t* d = f->Descriptor(k);
    for (int t = 0; t < kTables; ++t) {
      const uint32_t key = Key(t, d);
      const uint32_t begin = starts_[t][key], end = starts_[t][key + 1];
      if (end - begin > stop_word_) continue;
      for (uint32_t p = begin; p < end; ++p) {
        const uint32_t r = ids_[t][p];
        if (r == i) continue;
        if (votes[r]++ == 0) touched.push_back(r);
      }
    }
  }
  for (uint32_t r : touched)
    if (votes[r] >= kMinVotes) out.push_back(r);
  // The sort reads votes, so the reset below must come after it.
  std::sort(out.begin(), out.end(), [](uint32_t x, uint32_t y) {
    return votes[x] != votes[y] ? votes[x] > votes[y] : x < y;
  });
  if (out.size() > kCandidates) out.resize(kCandidates);
  for (uint32_t r : touched) votes[r] = 0;
}

size_t TCropIndex::Bytes() const {
  // Capacities at 4 bytes per uint32_t and 2 per uint16_t entry; the per-thread vote buffers of
  // Candidates are not counted.
  size_t bytes = sizeof(*this) + records_.capacity() * sizeof(records_[0]);
  for (int t = 0; t < kTables; ++t)
    bytes += starts_[t].capacity() * 4 + ids_[t].capacity() * 4 + positions_[t].capacity() * 2;
  return bytes;
}

std::vector<std::pair<uint32_t, uint32_t>> CandidatePairs(
    const std::vector<std::vector<uint32_t>>& candidates) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (size_t i = 0; i < candidates.size(); ++i)
    for (uint32_t j : candidates[i])
      pairs.emplace_back(std::min<uint32_t>(static_cast<uint32_t>(i), j),
                         std::max<uint32_t>(static_cast<uint32_t>(i), j));
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

}  // namespace sorvelin

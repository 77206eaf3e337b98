#pragma once
// The candidates of the cropped-copies stage: for every record, the few others most likely to
// hold it or lie inside it, without comparing every pair.
//
// Locality-sensitive hashing over the binary descriptors: each of a few tables keys a descriptor
// by some of its bits (chosen once, the same in every run), and lists, for every key, the records
// that have a descriptor with that key. Two descriptors of one spot of a picture differ in a few
// tens of 256 bits and so share a table's key fairly often; unrelated ones almost never. A record
// asks with every descriptor it has; each hit is a vote for the record listed, and the records
// with the most votes are its candidates. Lists that almost every record shares (a flat sky's
// descriptors) are skipped as carrying no information.
//
// Most points of a record are listed: a crop is enlarged to the features picture's size, so the
// keypoints found on it are at other scales than the original's, and only a few of either side's
// points have a counterpart on the other (of 120, about 7 within 40 bits); listing only the 40
// strongest lost the original of a 75 % crop among 60 other windows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/features.h"

namespace sorvelin {

class TCropIndex {
 public:
  static constexpr int kTables = 4;
  // Bits of a key: enough that a list holds a few records on average, at most kMaxBits.
  static constexpr int kMinBits = 16;
  static constexpr int kMaxBits = 20;
  // Points of each record that are listed (the strongest first).
  static constexpr size_t kListedPoints = 96;
  // Candidates a record gets at most, and the votes a candidate needs.
  static constexpr size_t kCandidates = 6;
  static constexpr uint32_t kMinVotes = 2;
  // A list longer than this many times the average (and than kMinStopWord) is skipped.
  static constexpr size_t kStopWordFactor = 16;
  static constexpr size_t kMinStopWord = 32;

  // records: the features of every record by position (null: the record takes no part).
  explicit TCropIndex(const std::vector<const TFeatures*>& records);

  // The candidates of record i, best first (most votes, then lower position); never i itself.
  void Candidates(size_t i, std::vector<uint32_t>& out) const;

  size_t Size() const { return records_.size(); }
  // Memory the index holds.
  size_t Bytes() const;

 private:
  uint32_t Key(int table, const uint8_t* descriptor) const;

  std::vector<const TFeatures*> records_;
  int bits_ = kMinBits;
  std::array<std::vector<uint16_t>, kTables> positions_;  // the bits of each table's key
  std::array<std::vector<uint32_t>, kTables> starts_;     // 2^bits + 1 each
  std::array<std::vector<uint32_t>, kTables> ids_;
  size_t stop_word_ = kMinStopWord;
};

// Every unordered pair (i < j) that either record's candidates name, sorted, each once.
std::vector<std::pair<uint32_t, uint32_t>> CandidatePairs(
    const std::vector<std::vector<uint32_t>>& candidates);

}  // namespace sorvelin

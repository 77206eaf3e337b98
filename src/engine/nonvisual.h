#pragma once
// The methods that compare files without decoding them: identical content, equal sizes, EXIF
// capture time and an EXIF tag's text. They run on the scan thread alone.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "engine/content_hash.h"
#include "engine/dvezere.h"

namespace sorvelin {

class TByteArrayPool;
class TDImage;

// The identical-files method's verdicts: the records of one size are sorted by content all at
// once, when the first of them is preprocessed, so every file is read at most once.
struct TContentClasses {
  TContentSorter sorter;
  // Records of byte-identical content share a number; a record equal to no other has none.
  std::unordered_map<const TDImage*, uint32_t> number;
  std::unordered_set<const TDImage*> unreadable;
  std::unordered_set<int64_t> sorted_sizes;
  uint32_t next = 1;
};

struct TNonVisualContext {
  TDVezere* engine = nullptr;
  // The method and its parameters (FindMode 1 to 4, Similarity, Duration, EXIFTagIndex).
  TResultMethod method;
  TByteArrayPool* buffers = nullptr;  // chunk buffers for content hashing
  // The identical-files method's sorting; without it, pairs are compared by their chunk hashes.
  TContentClasses* classes = nullptr;
};

// Fills one record with what its method needs; false when the record leaves the scan. The pixel
// size is not read here (FillPixelSize, for the records that end in groups).
bool PreprocessNonVisual(const TNonVisualContext& context, TDImage& image);

// The pair test of the method; a match goes to the engine's AddMatch.
void CompareNonVisual(const TNonVisualContext& context, TDImage& a, TDImage& b);

// The pixel size where the format gives it from its header; left as it is otherwise.
void FillPixelSize(TDImage& image);

}  // namespace sorvelin

#pragma once
// The methods that compare files without decoding them: identical content, equal sizes, EXIF
// capture time and an EXIF tag's text. They run on the scan thread alone.
namespace sorvelin {

class TByteArrayPool;
class TDImage;
class TDVezere;
class TSettings;

struct TNonVisualContext {
  TDVezere* engine = nullptr;
  const TSettings* settings = nullptr;
  TByteArrayPool* buffers = nullptr;  // chunk buffers for content hashing
};

// Fills one record with what its method needs; false when the record leaves the scan.
bool PreprocessNonVisual(const TNonVisualContext& context, TDImage& image);

// The pair test of the method; a match goes to the engine's AddMatch.
void CompareNonVisual(const TNonVisualContext& context, TDImage& a, TDImage& b);

}  // namespace sorvelin

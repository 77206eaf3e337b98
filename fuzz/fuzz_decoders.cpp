// Every decoder family, through the extension registry as a scan uses it: the size query, a
// decode reduced for a 64-pixel sample, the embedded-thumbnail decode, and for the families that
// decode from memory the in-memory decode as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/imaging/decoder.h"
#include "families.h"
#include "fuzz_support.h"

using namespace sorvelin;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseBuiltHelper();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string ext = fuzz::kFamilies[data[0] % fuzz::kFamilyCount];
  const std::string path = fuzz::WriteWorkFile("input." + ext, data + 1, size - 1);
  const imaging::ImageDecoder* decoder = imaging::DecoderForPath(path);
  if (!decoder) return 0;
  decoder->ReadInfo(path);
  imaging::Bitmap out;
  imaging::DecodeRequest request;
  request.min_width = request.min_height = 64;
  decoder->Decode(path, request, out);
  request.what = imaging::DecodeWhat::Thumbnail;
  decoder->Decode(path, request, out);
  if (ext == "dng" || ext == "cr2" || ext == "nef") {
    request.what = imaging::DecodeWhat::RawIdentify;
    decoder->Decode(path, request, out);
    request.what = imaging::DecodeWhat::RawPreview;
    decoder->Decode(path, request, out);
  }
  imaging::DecodeMemory("." + ext, data + 1, size - 1, imaging::DecodeRequest{}, out);
  return 0;
}

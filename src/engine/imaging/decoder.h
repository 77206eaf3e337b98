#pragma once
// One decoder per format family behind one interface. The format is chosen from the file name's
// extension. A decoder never throws and never ends the process: a file its library rejects is
// reported as Corrupt.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/imaging/bitmap.h"

namespace sorvelin::imaging {

// Largest decode output a decoder allocates (pixels). A header announcing more is refused as
// Corrupt before any pixel buffer is allocated: 2^28 pixels is a 768 MB RGB bitmap, far above any
// camera or scanner output, and keeps a hostile header from exhausting memory on every worker.
inline constexpr int64_t kMaxDecodePixels = int64_t{1} << 28;

enum class DecodeStatus {
  Ok,
  Corrupt,       // not an image of this format, damaged, or decodes to nothing
  AccessDenied,  // the file cannot be opened or read
  Unsupported,   // no decoder for this extension
};

// What to decode.
enum class DecodeWhat {
  Image,        // the picture itself, reduced where the format allows
  Thumbnail,    // an embedded thumbnail/preview when the file has one, else the picture
  RawIdentify,  // RAW only: size and whether an EXIF thumbnail exists; no pixels
  RawPreview,   // RAW only: the extracted embedded preview image
};

struct DecodeRequest {
  // The result is at least this large in both directions where the format can reduce while
  // decoding (JPEG DCT scaling, JPEG 2000 resolution levels, JPEG XR subbands, WebP scaling), and
  // wherever the picture is larger than kReduceAbovePixels (decoder_io.h), which every family then
  // reduces row by row as it decodes; 0 means full size.
  int min_width = 0;
  int min_height = 0;
  DecodeWhat what = DecodeWhat::Image;
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Corrupt;
  // Full-size dimensions of the image as stored (not the reduced decode's).
  int full_width = 0;
  int full_height = 0;
  // RawIdentify: whether the file carries an embedded thumbnail of width above 0.
  bool has_thumbnail = false;
};

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // Size without decoding pixels where the format allows.
  virtual DecodeResult ReadInfo(const std::string& path) const = 0;
  // Decodes into out (resized to the decoded size). On any status but Ok, out is left empty.
  virtual DecodeResult Decode(const std::string& path, const DecodeRequest& request,
                              Bitmap& out) const = 0;
  // Decodes an image held in memory, same rules as Decode. Families that cannot decode from memory
  // keep this default.
  virtual DecodeResult DecodeBuffer(const void* /*data*/, size_t /*size*/,
                                    const DecodeRequest& /*request*/, Bitmap& out) const {
    out.Clear();
    return {DecodeStatus::Unsupported};
  }
};

// The decoder for a file name's extension (case-insensitive), nullptr when none. The first call
// for a family whose decoder is a module loads the module; when it cannot be loaded, a decoder
// that fails every file stands in, and DecoderProblem says why.
const ImageDecoder* DecoderForPath(const std::string& path);

// Whether files of the extension (".webp", "webp" or a file name) can be decoded, as far as is
// known without loading a module that is not loaded yet: its file is there.
bool DecoderAvailable(const std::string& extension);

// Why files like path cannot be decoded here (the module that cannot be loaded and the reason);
// empty when they can, or when no decoder takes the extension.
std::string DecoderProblem(const std::string& path);

// Decodes an in-memory image of the given extension (".webp", ".heic", ".avif", ...): used by the
// codec probes. Same rules as Decode.
DecodeResult DecodeMemory(const std::string& extension, const void* data, size_t size,
                          const DecodeRequest& request, Bitmap& out);

}  // namespace sorvelin::imaging

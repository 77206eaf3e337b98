// JPEG XR. jxrlib runs in the imaging helper process
// (tools/sorvelin-imaging-helper/jxr_render.cpp): it crashes on some damaged files and prints to
// standard output what it does not understand. There the picture is decoded reduced, by skipping
// subbands, to the smallest power-of-two fraction that still covers the request.
#include <algorithm>
#include <string>

#include "engine/imaging/decoders_b.h"
#include "engine/imaging/decoders_b_support.h"
#include "engine/imaging/helper_process.h"

namespace sorvelin::imaging {

namespace {

class JxrDecoder final : public ImageDecoder {
 public:
  DecodeResult ReadInfo(const std::string& path) const override {
    DecodeResult r = support::Status(support::CheckReadable(path));
    if (r.status != DecodeStatus::Ok) return r;
    Bitmap none;
    return RunImagingHelper({"jxr-info", path, "0", "0"}, HelperTimeoutFor(path), none);
  }

  DecodeResult Decode(const std::string& path, const DecodeRequest& request,
                      Bitmap& out) const override {
    out.Clear();
    if (request.what == DecodeWhat::RawIdentify) return ReadInfo(path);
    DecodeResult r = support::Status(support::CheckReadable(path));
    if (r.status != DecodeStatus::Ok) return r;
    r = RunImagingHelper({"jxr", path, std::to_string(std::max(0, request.min_width)),
                          std::to_string(std::max(0, request.min_height))},
                         HelperTimeoutFor(path), out, request);
    if (r.status == DecodeStatus::Ok && out.empty()) r.status = DecodeStatus::Corrupt;
    return r;
  }
};

}  // namespace

const ImageDecoder& JxrImageDecoder() {
  static const JxrDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

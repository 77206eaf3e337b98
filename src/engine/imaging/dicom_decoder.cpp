// DICOM. GDCM runs in the imaging helper process (tools/sorvelin-imaging-helper/dicom_render.cpp):
// Debian builds it with its assertions on, and a damaged file can make it abort, which in this
// process would end the scan. There the first frame is windowed to 8 bits.
#include <algorithm>
#include <string>

#include "engine/imaging/decoders_b.h"
#include "engine/imaging/decoders_b_support.h"
#include "engine/imaging/helper_process.h"

namespace sorvelin::imaging {

namespace {

class DicomDecoder final : public ImageDecoder {
 public:
  DecodeResult ReadInfo(const std::string& path) const override {
    DecodeResult r = support::Status(support::CheckReadable(path));
    if (r.status != DecodeStatus::Ok) return r;
    Bitmap none;
    return RunImagingHelper({"dicom-info", path, "0", "0"}, HelperTimeoutFor(path), none);
  }

  DecodeResult Decode(const std::string& path, const DecodeRequest& request,
                      Bitmap& out) const override {
    out.Clear();
    if (request.what == DecodeWhat::RawIdentify) return ReadInfo(path);
    DecodeResult r = support::Status(support::CheckReadable(path));
    if (r.status != DecodeStatus::Ok) return r;
    r = RunImagingHelper({"dicom", path, "0", "0"}, HelperTimeoutFor(path), out, request);
    if (r.status == DecodeStatus::Ok && out.empty()) r.status = DecodeStatus::Corrupt;
    return r;
  }
};

}  // namespace

const ImageDecoder& DicomImageDecoder() {
  static const DicomDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

// EMF: the size comes from the header, read here; the picture is converted to SVG and rendered
// by the imaging helper process. libemf2svg cannot live in this process: it exports the same
// symbols as the WMF library ImageMagick loads for .wmf files, and the two crash each other.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "engine/imaging/decoders_b.h"
#include "engine/imaging/decoders_b_support.h"
#include "engine/imaging/emf_header.h"
#include "engine/imaging/helper_process.h"

namespace sorvelin::imaging {

namespace {

// Rendering a page of vector records takes tens of milliseconds; a file that keeps the helper
// busy this long is treated as damaged.
constexpr std::chrono::seconds kRenderTimeout{10};

class EmfDecoder final : public ImageDecoder {
 public:
  DecodeResult ReadInfo(const std::string& path) const override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return support::Status(DecodeStatus::AccessDenied);
    uint8_t header[kEmfHeaderBytes];
    size_t got = 0;
    while (got < sizeof header) {
      ssize_t n = ::read(fd, header + got, sizeof header - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    DecodeResult r = support::Status(DecodeStatus::Corrupt);
    if (EmfPictureSize(header, got, &r.full_width, &r.full_height)) r.status = DecodeStatus::Ok;
    return r;
  }

  DecodeResult Decode(const std::string& path, const DecodeRequest& request,
                      Bitmap& out) const override {
    out.Clear();
    DecodeResult info = ReadInfo(path);
    if (info.status != DecodeStatus::Ok || request.what == DecodeWhat::RawIdentify) return info;
    DecodeResult r = RunImagingHelper({"emf", path, std::to_string(std::max(0, request.min_width)),
                                       std::to_string(std::max(0, request.min_height))},
                                      kRenderTimeout, out);
    if (r.status == DecodeStatus::Ok && out.empty()) r.status = DecodeStatus::Corrupt;
    r.full_width = info.full_width;
    r.full_height = info.full_height;
    if (r.status != DecodeStatus::Ok) out.Clear();
    return r;
  }
};

}  // namespace

const ImageDecoder& EmfImageDecoder() {
  static const EmfDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

// WebP through libwebp's simple decoding API, which needs the whole file in memory. Pictures
// with alpha are decoded as RGBA and composited on white like the other formats; opaque ones are
// decoded straight into the caller's bitmap. Animated files are not decoded (the simple API
// refuses them) and count as corrupt.
#include <webp/decode.h>

#include <vector>

#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

// The RIFF header and the VP8/VP8L/VP8X chunk header hold the size: 30 bytes suffice, more is
// read so VP8X files with a leading ICC or EXIF chunk are still identified.
constexpr int64_t kInfoBytes = 64;

class WebpImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string*) const override {
    DecodeResult result;
    std::vector<uint8_t> head;
    int w = 0, h = 0;
    if (!src.ReadPrefix(head, kInfoBytes) || !WebPGetInfo(head.data(), head.size(), &w, &h))
      return result;
    result.full_width = w;
    result.full_height = h;
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string*, const DecodeRequest&,
                          Bitmap& out) const override {
    Scratch input(Scratch::kInput);
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!src.Contiguous(input.bytes(), &data, &size) || size == 0)
      return Failed(DecodeStatus::Corrupt, out);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || features.has_animation ||
        !FitsPixelBound(features.width, features.height))
      return Failed(DecodeStatus::Corrupt, out);
    const int w = features.width, h = features.height;
    out.Resize(w, h);
    if (features.has_alpha) {
      Scratch pixels(Scratch::kPixels);
      const size_t stride = static_cast<size_t>(w) * 4;
      uint8_t* rgba = pixels.Get(stride * static_cast<size_t>(h));
      if (!WebPDecodeRGBAInto(data, size, rgba, stride * static_cast<size_t>(h),
                              static_cast<int>(stride)))
        return Failed(DecodeStatus::Corrupt, out);
      for (int y = 0; y < h; ++y) CompositeRowOnWhite(rgba + stride * y, out.row(y), w);
    } else if (!WebPDecodeRGBInto(data, size, out.data(), out.stride() * static_cast<size_t>(h),
                                  static_cast<int>(out.stride()))) {
      return Failed(DecodeStatus::Corrupt, out);
    }
    DecodeResult result;
    result.full_width = w;
    result.full_height = h;
    result.status = DecodeStatus::Ok;
    return result;
  }
};

}  // namespace

const ImageDecoder& WebpDecoder() {
  static const WebpImageDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

// WebP through libwebp's simple decoding API, which needs the whole file in memory. Pictures
// with alpha are decoded as RGBA and composited on white like the other formats; opaque ones are
// decoded straight into the caller's bitmap. The simple API refuses animations, so for those the
// first frame's chunks are rewrapped as a still file and drawn on the canvas at the frame's
// offset, the way GIF animations are read.
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

// The RIFF header and the VP8/VP8L/VP8X chunk header hold the size: 30 bytes suffice, more is
// read so VP8X files with a leading ICC or EXIF chunk are still identified.
constexpr int64_t kInfoBytes = 64;

uint32_t Le24(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16);
}
uint32_t Le32(const uint8_t* p) {
  return Le24(p) | (uint32_t{p[3]} << 24);
}
void PutLe(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  const uint8_t* chunks = nullptr;  // the frame's ALPH/VP8/VP8L chunks
  size_t size = 0;
};

// The first ANMF chunk of an animated file.
bool FindFirstFrame(const uint8_t* data, size_t size, Frame& frame) {
  if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WEBP", 4) != 0) return false;
  size_t end = std::min<size_t>(size, size_t{Le32(data + 4)} + 8);
  for (size_t at = 12; at + 8 <= end;) {
    size_t len = Le32(data + at + 4);
    if (len > end - at - 8) return false;
    if (memcmp(data + at, "ANMF", 4) == 0) {
      if (len < 16) return false;
      const uint8_t* p = data + at + 8;
      frame.x = static_cast<int>(Le24(p)) * 2;
      frame.y = static_cast<int>(Le24(p + 3)) * 2;
      frame.width = static_cast<int>(Le24(p + 6)) + 1;
      frame.height = static_cast<int>(Le24(p + 9)) + 1;
      frame.chunks = p + 16;
      frame.size = len - 16;
      return true;
    }
    at += 8 + len + (len & 1);
  }
  return false;
}

// The first frame as a still VP8X file with alpha, decoded to RGBA and composited on a white
// canvas of the animation's size.
bool DecodeFirstFrame(const uint8_t* data, size_t size, int canvas_w, int canvas_h, Bitmap& out) {
  Frame frame;
  if (!FindFirstFrame(data, size, frame) || !FitsPixelBound(frame.width, frame.height))
    return false;
  std::vector<uint8_t> still = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W',  'E', 'B', 'P',
                                'V', 'P', '8', 'X', 10, 0, 0, 0, 0x10, 0,   0,   0};
  PutLe(still, static_cast<uint32_t>(frame.width - 1), 3);
  PutLe(still, static_cast<uint32_t>(frame.height - 1), 3);
  still.insert(still.end(), frame.chunks, frame.chunks + frame.size);
  const uint32_t riff = static_cast<uint32_t>(still.size() - 8);
  for (int i = 0; i < 4; ++i) still[4 + i] = static_cast<uint8_t>(riff >> (8 * i));

  Scratch pixels(Scratch::kPixels);
  const size_t stride = static_cast<size_t>(frame.width) * 4;
  uint8_t* rgba = pixels.Get(stride * static_cast<size_t>(frame.height));
  if (!WebPDecodeRGBAInto(still.data(), still.size(), rgba, stride * frame.height,
                          static_cast<int>(stride)))
    return false;
  out.Resize(canvas_w, canvas_h);
  out.Fill({255, 255, 255});
  const int w = std::min(frame.width, canvas_w - frame.x);
  for (int y = 0; y < frame.height && frame.y + y < canvas_h && w > 0; ++y)
    CompositeRowOnWhite(rgba + stride * y, out.row(frame.y + y) + size_t{3} * frame.x, w);
  return true;
}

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
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK ||
        !FitsPixelBound(features.width, features.height))
      return Failed(DecodeStatus::Corrupt, out);
    const int w = features.width, h = features.height;
    if (features.has_animation) {
      if (!DecodeFirstFrame(data, size, w, h, out)) return Failed(DecodeStatus::Corrupt, out);
    } else if (features.has_alpha) {
      out.Resize(w, h);
      Scratch pixels(Scratch::kPixels);
      const size_t stride = static_cast<size_t>(w) * 4;
      uint8_t* rgba = pixels.Get(stride * static_cast<size_t>(h));
      if (!WebPDecodeRGBAInto(data, size, rgba, stride * static_cast<size_t>(h),
                              static_cast<int>(stride)))
        return Failed(DecodeStatus::Corrupt, out);
      for (int y = 0; y < h; ++y) CompositeRowOnWhite(rgba + stride * y, out.row(y), w);
    } else {
      out.Resize(w, h);
      if (!WebPDecodeRGBInto(data, size, out.data(), out.stride() * static_cast<size_t>(h),
                             static_cast<int>(out.stride())))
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

// WebP through libwebp's advanced decoding interface, which scales while it decodes, so a large
// picture costs its reduced size in output. The header is read first: the size it declares
// decides how much may be read and allocated, and only the RIFF container's own length is read.
// What libwebp itself allocates at full size (a lossless picture's pixel plane) is taken from the
// process-wide MemoryShare. Pictures with alpha are decoded as RGBA and composited on white like
// the other formats. Animations are read as their first frame: its chunks are rewrapped as a
// still file and drawn on the canvas at the frame's offset, the way GIF animations are read.
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/module.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

// The RIFF header and the VP8/VP8L/VP8X chunk header hold the size: 30 bytes suffice, more is
// read so VP8X files with a leading ICC or EXIF chunk are still identified.
constexpr int64_t kInfoBytes = 64;
// A decode reads this much first to learn the kind of bitstream as well.
constexpr int64_t kHeadBytes = 4096;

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

// Decodes a still bitstream through libwebp's advanced interface, scaled by libwebp itself (area
// averaging, row by row) to the sink's reduced size, and puts its rows at (x, y) of the canvas in
// the sink's full-size terms. Alpha is composited on white.
bool DecodeStill(const uint8_t* data, size_t size, int w, int h, bool alpha, int factor, int x,
                 int y, RowSink& sink) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  const int ow = (w + factor - 1) / factor, oh = (h + factor - 1) / factor;
  if (factor > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = ow;
    config.options.scaled_height = oh;
  }
  const int channels = alpha ? 4 : 3;
  const size_t stride = static_cast<size_t>(ow) * channels;
  Scratch pixels(Scratch::kPixels);
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.Get(stride * static_cast<size_t>(oh));
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = stride * static_cast<size_t>(oh);
  const bool ok = WebPDecode(data, size, &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  if (!ok) return false;
  const uint8_t* rgba = pixels.bytes().data();
  std::vector<uint8_t> rgb(alpha ? static_cast<size_t>(ow) * 3 : 0);
  // The decoded rows stand for blocks of `factor` rows and columns of the full-size picture.
  for (int r = 0; r < oh; ++r) {
    const uint8_t* row = rgba + stride * r;
    if (alpha) {
      CompositeRowOnWhite(row, rgb.data(), ow);
      row = rgb.data();
    }
    for (int k = 0; k < factor && r * factor + k < h; ++k)
      sink.Put(y + r * factor + k, row, x, factor, ow);
  }
  return true;
}

// The first frame as a still VP8X file with alpha, drawn on a white canvas at its offset.
bool DecodeFirstFrame(const uint8_t* data, size_t size, int factor, RowSink& sink) {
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
  return DecodeStill(still.data(), still.size(), frame.width, frame.height, true, factor, frame.x,
                     frame.y, sink);
}

// What libwebp allocates at the full size of a picture, whatever the scaling: a lossless
// bitstream decodes into a whole ARGB plane, and a lossy one's alpha into a whole byte plane.
int64_t FullSizeBuffers(const WebPBitstreamFeatures& f) {
  const int64_t pixels = int64_t{f.width} * f.height;
  if (f.has_animation || f.format != 1) return pixels * 4;
  return f.has_alpha ? pixels : 0;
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

  DecodeResult DecodeFrom(ByteSource& src, const std::string*, const DecodeRequest& request,
                          Bitmap& out) const override {
    // The header first: the size it declares decides what may be read and allocated.
    std::vector<uint8_t> head;
    WebPBitstreamFeatures features;
    if (!src.ReadPrefix(head, kHeadBytes) || head.size() < 12)
      return Failed(DecodeStatus::Corrupt, out);
    // Chunks before the bitstream (ICC, EXIF) may hide its kind, but an extended file's canvas
    // size is in its first chunk; the kind is read again from the whole file below.
    const VP8StatusCode head_status = WebPGetFeatures(head.data(), head.size(), &features);
    if ((head_status != VP8_STATUS_OK && head_status != VP8_STATUS_NOT_ENOUGH_DATA) ||
        !FitsPixelBound(features.width, features.height))
      return Failed(DecodeStatus::Corrupt, out);
    if (head_status != VP8_STATUS_OK) features.format = 0, features.has_alpha = 1;
    // Only the RIFF container's own length is read, never the rest of a file that is longer
    // (a sparse file of gigabytes behind a few bytes of picture).
    int64_t length = src.size();
    if (memcmp(head.data(), "RIFF", 4) == 0)
      length = std::min<int64_t>(length, int64_t{Le32(head.data() + 4)} + 8);
    const int w = features.width, h = features.height;
    RowSink sink(w, h, request, out);
    const int factor = sink.factor();
    const int64_t output = int64_t{(w + factor - 1) / factor} * ((h + factor - 1) / factor) * 4;
    MemoryShare share(length + FullSizeBuffers(features) + output);
    if (!share.ok()) return Failed(DecodeStatus::Corrupt, out);
    Scratch input(Scratch::kInput);
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (src.is_file()) {
      if (!src.ReadPrefix(input.bytes(), length) || input.bytes().empty())
        return Failed(DecodeStatus::Corrupt, out);
      data = input.bytes().data(), size = input.bytes().size();
    } else {
      data = src.memory(), size = static_cast<size_t>(length);
    }
    WebPBitstreamFeatures whole;
    if (WebPGetFeatures(data, size, &whole) != VP8_STATUS_OK || whole.width != w ||
        whole.height != h || whole.has_animation != features.has_animation)
      return Failed(DecodeStatus::Corrupt, out);
    features = whole;
    const bool ok = features.has_animation
                        ? DecodeFirstFrame(data, size, factor, sink)
                        : DecodeStill(data, size, w, h, features.has_alpha, factor, 0, 0, sink);
    if (!ok) return Failed(DecodeStatus::Corrupt, out);
    sink.Finish();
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

SORVELIN_MODULE_ENTRY(webp, &sorvelin::imaging::WebpDecoder())

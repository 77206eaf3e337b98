// JPEG XR (.jxr, .wdp, .hdp) through jxrlib, inside the helper process: jxrlib reads past its
// buffers on damaged files (a mutated file crashes it) and prints to standard output what it
// does not understand. A reduced picture costs far less than a full one:
// the codec skips the high-pass subbands when asked for a 1/2 to 1/16 thumbnail, so the decoder
// asks for the smallest one that still covers the request. The copy rectangle is then given in
// the thumbnail's own (scaled) pixels; a full-size rectangle makes jxrlib fail or overrun.
#include "jxr_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/imaging/decoders_b_support.h"

// Last: jxrlib's headers define min and max as macros.
#include <JXRGlue.h>
#undef min
#undef max

namespace sorvelin::imaging::helper {

namespace {

// Release takes the pointer's address, so it receives the local copy d; the unique_ptr's own
// pointer is dropped once the deleter runs.
struct DecoderDeleter {
  void operator()(PKImageDecode* d) const { d->Release(&d); }
};
using DecoderPtr = std::unique_ptr<PKImageDecode, DecoderDeleter>;

// Creates a decoder and binds it to a file stream, returning null on any failure. The owner exists
// before the stream, so each early return releases the decoder. If Initialize fails, the stream is
// closed by hand, because the decoder has not yet been told to own it.
DecoderPtr OpenDecoder(const std::string& path) {
  PKImageDecode* decoder = nullptr;
  if (Failed(PKImageDecode_Create_WMP(&decoder)) || !decoder) return nullptr;
  DecoderPtr owner(decoder);
  struct WMPStream* stream = nullptr;
  if (Failed(CreateWS_File(&stream, path.c_str(), "rb")) || !stream) return nullptr;
  if (Failed(decoder->Initialize(decoder, stream))) {
    stream->Close(&stream);
    return nullptr;
  }
  decoder->fStreamOwner = !0;  // Release closes the stream
  return owner;
}

// Channel layout of a pixel format, from jxrlib's own table.
struct Layout {
  PKPixelInfo info{};
  int channel_bytes = 0;
  int colour_channels = 0;  // 1 grey, 3 RGB, 4 CMYK
  bool alpha = false;
  bool premultiplied = false;
  bool bgr = false;
  bool linear = false;  // fixed-point and floating-point formats hold linear light
};

// Fills l from jxrlib's pixel-format table and returns false for any format ConvertRow cannot
// read: other colour formats, other depths, or channels that do not fit the pixel unit. Example:
// 8-bit RGBA needs (3 + 1) * 1 = 4 bytes, and 32 bits fit a 32-bit unit.
bool Describe(const PKPixelFormatGUID& format, Layout& l) {
  l.info.pGUIDPixFmt = &format;
  if (Failed(PixelFormatLookup(&l.info, LOOKUP_FORWARD))) return false;
  l.alpha = (l.info.grBit & PK_pixfmtHasAlpha) != 0;
  l.premultiplied = (l.info.grBit & PK_pixfmtPreMul) != 0;
  l.bgr = (l.info.grBit & PK_pixfmtBGR) != 0;
  switch (l.info.cfColorFormat) {
    case Y_ONLY:
      l.colour_channels = 1;
      break;
    case CF_RGB:
      l.colour_channels = 3;
      break;
    case CMYK:
      l.colour_channels = 4;
      break;
    case CF_RGBE:
      l.colour_channels = 3;
      break;
    default:
      return false;  // YUV and n-channel formats
  }
  switch (l.info.bdBitDepth) {
    case BD_1:
    case BD_1alt:
    case BD_5:
    case BD_10:
    case BD_565:
      // Packed depths have no whole-byte channel; ConvertRow unpacks them by bit position, so for
      // them the check below only asks for a nonzero unit.
      l.channel_bytes = 0;
      break;
    case BD_8:
      l.channel_bytes = 1;
      break;
    case BD_16:
      l.channel_bytes = 2;
      break;
    case BD_16S:
    case BD_16F:
      l.channel_bytes = 2, l.linear = true;
      break;
    case BD_32:
      l.channel_bytes = 4;
      break;
    case BD_32S:
    case BD_32F:
      l.channel_bytes = 4, l.linear = true;
      break;
    default:
      return false;
  }
  // RGBE shares one exponent across its three bytes and holds linear light, so it is marked after
  // the depth switch.
  if (l.info.cfColorFormat == CF_RGBE) l.linear = true;
  const size_t needed =
      static_cast<size_t>(l.colour_channels + (l.alpha ? 1 : 0)) * l.channel_bytes;
  // Without this check, reading alpha after the colour channels could step past the pixel unit.
  return l.info.cbitUnit > 0 && needed * 8 <= l.info.cbitUnit;
}

// Decodes an IEEE half float. Subnormals are mant * 2^-24, and exponent 31 (infinity or NaN) is
// clamped to 65504, the largest finite half. Example: 0x3C00 gives exp 15, mant 0, so 1024 * 2^-10
// = 1.0.
float HalfToFloat(uint16_t h) {
  const int exp = (h >> 10) & 0x1f, mant = h & 0x3ff;
  float v = exp == 0    ? std::ldexp(static_cast<float>(mant), -24)
            : exp == 31 ? 65504.0f
                        : std::ldexp(static_cast<float>(mant | 0x400), exp - 25);
  return (h & 0x8000) ? -v : v;
}

// One channel as a number in 0..1 (gamma-encoded integer formats) or linear light.
float Channel(const uint8_t* p, BITDEPTH_BITS bd) {
  // memcpy reads values that may sit at unaligned offsets. The signed fixed-point depths divide by
  // 2^13 and 2^24, so 8192 or 16777216 reads as 1.0.
  switch (bd) {
    case BD_8:
      return p[0] / 255.0f;
    case BD_16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v / 65535.0f;
    }
    case BD_16S: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v / 8192.0f;
    }
    case BD_16F: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return HalfToFloat(v);
    }
    case BD_32: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v / 4294967295.0);
    }
    case BD_32S: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v / 16777216.0f;
    }
    case BD_32F: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

// Linear values go through the sRGB curve. Others are scaled to 0..255, and the !(v > 0) test also
// turns NaN into 0. Example: 0.5 gives lround(127.5) = 128.
uint8_t To8(float v, bool linear) {
  if (linear) return support::LinearToSrgb8(v);
  if (!(v > 0)) return 0;
  return v >= 1 ? 255 : static_cast<uint8_t>(std::lround(v * 255.0f));
}

// Converts one decoded row into 3 bytes per pixel, composited on white. Packed formats are
// unpacked by bit position. Example: 565 value 0xF800 gives red 31 * 255 / 31 = 255, with green
// and blue 0.
void ConvertRow(const Layout& l, const uint8_t* src, int width, uint8_t* dst) {
  const BITDEPTH_BITS bd = l.info.bdBitDepth;
  const size_t unit = l.info.cbitUnit / 8;
  for (int x = 0; x < width; ++x, dst += 3) {
    uint8_t rgb[3];
    float alpha = 1;
    if (bd == BD_1 || bd == BD_1alt) {
      // Bits are taken most significant first within each byte.
      const bool bit = (src[x / 8] >> (7 - x % 8)) & 1;
      // A set bit means white for BD_1 and black for BD_1alt.
      const bool white = (bd == BD_1) == bit;
      rgb[0] = rgb[1] = rgb[2] = white ? 255 : 0;
    } else if (bd == BD_5 || bd == BD_565) {
      uint16_t v;
      std::memcpy(&v, src + x * 2, 2);
      const bool six = bd == BD_565;
      rgb[0] = static_cast<uint8_t>(((v >> (six ? 11 : 10)) & 31) * 255 / 31);
      rgb[1] = six ? static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63)
                   : static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
      rgb[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
    } else if (bd == BD_10) {
      uint32_t v;
      std::memcpy(&v, src + x * 4, 4);
      rgb[0] = static_cast<uint8_t>(((v >> 20) & 1023) >> 2);
      rgb[1] = static_cast<uint8_t>(((v >> 10) & 1023) >> 2);
      rgb[2] = static_cast<uint8_t>((v & 1023) >> 2);
    } else {
      const uint8_t* p = src + x * unit;
      const int cb = l.channel_bytes;
      if (l.info.cfColorFormat == CF_RGBE) {
        // The scale is 2^(e - 136), so mantissa byte m yields m * 2^(e - 128) / 256, and exponent
        // 0 is black. Example: m = 128, e = 129 gives 1.0.
        const float scale = p[3] ? std::ldexp(1.0f, p[3] - (128 + 8)) : 0.0f;
        for (int c = 0; c < 3; ++c) rgb[c] = support::LinearToSrgb8(p[c] * scale);
      } else if (l.colour_channels == 1) {
        rgb[0] = rgb[1] = rgb[2] = To8(Channel(p, bd), l.linear);
      } else if (l.colour_channels == 4) {
        const float k = Channel(p + 3 * cb, bd);
        // Ink subtracts light: each colour is (1 - C)(1 - K), taken as already gamma-encoded.
        for (int c = 0; c < 3; ++c) rgb[c] = To8((1 - Channel(p + c * cb, bd)) * (1 - k), false);
      } else {
        for (int c = 0; c < 3; ++c) rgb[c] = To8(Channel(p + c * cb, bd), l.linear);
        if (l.bgr) std::swap(rgb[0], rgb[2]);
      }
      // Alpha is the channel right after the colour channels.
      if (l.alpha) alpha = std::clamp(Channel(p + l.colour_channels * cb, bd), 0.0f, 1.0f);
    }
    // Transparent pixels are shown on white, like everywhere else in the program.
    for (int c = 0; c < 3; ++c) {
      // Premultiplied colour is already scaled by alpha, so only white for the uncovered part is
      // added. Example: alpha 0.25 with straight red 100 gives 25 + 191.25, which rounds to 216.
      const float v =
          l.premultiplied ? rgb[c] + 255 * (1 - alpha) : rgb[c] * alpha + 255 * (1 - alpha);
      dst[c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
}

// Opens a second decoder, chooses a reduction factor of up to 16 from the minimum size, and sets
// up the thumbnail and region of interest to the same reduced size. It then copies the whole
// thumbnail and converts it row by row. Example: w = 1001 with factor 4 gives tw = (1001 + 3) / 4
// = 251.
bool DecodeReduced(const std::string& path, int min_width, int min_height, Bitmap& out) {
  DecoderPtr decoder = OpenDecoder(path);
  if (!decoder) return false;
  PKImageDecode* d = decoder.get();
  Layout layout;
  if (!Describe(d->guidPixFormat, layout)) return false;
  const size_t w = d->WMP.wmiI.cWidth, h = d->WMP.wmiI.cHeight;
  if (!support::SaneSize(static_cast<int64_t>(w), static_cast<int64_t>(h))) return false;
  const int factor =
      support::ReductionFor(static_cast<int>(w), static_cast<int>(h), min_width, min_height, 16);
  const size_t tw = (w + factor - 1) / factor, th = (h + factor - 1) / factor;

  d->WMP.wmiSCP.uAlphaMode = layout.alpha ? 2 : 0;
  d->WMP.wmiSCP.sbSubband = SB_ALL;
  d->WMP.wmiSCP.bVerbose = 0;
  d->WMP.wmiI.cfColorFormat = layout.info.cfColorFormat;
  d->WMP.wmiI.bdBitDepth = layout.info.bdBitDepth;
  d->WMP.wmiI.cBitsPerUnit = layout.info.cbitUnit;
  d->WMP.wmiI.cThumbnailWidth = tw;
  d->WMP.wmiI.cThumbnailHeight = th;
  d->WMP.wmiI.bSkipFlexbits = 0;
  d->WMP.wmiI.cROILeftX = 0;
  d->WMP.wmiI.cROITopY = 0;
  d->WMP.wmiI.cROIWidth = tw;
  d->WMP.wmiI.cROIHeight = th;
  d->WMP.wmiI.oOrientation = O_NONE;
  d->WMP.wmiI.cPostProcStrength = 0;

  const bool bilevel = layout.info.bdBitDepth == BD_1 || layout.info.bdBitDepth == BD_1alt;
  // Bilevel rows pack bits and round the whole row up to bytes; other formats round each unit.
  // Example: tw = 10 at 1 bit gives (10 + 7) / 8 = 2 bytes.
  const size_t stride =
      bilevel ? (tw * layout.info.cbitUnit + 7) / 8 : tw * ((layout.info.cbitUnit + 7) / 8);
  std::vector<uint8_t> pixels(stride * th);
  PKRect rect{0, 0, static_cast<I32>(tw), static_cast<I32>(th)};
  // One Copy call fills all th rows of pixels at the given stride.
  if (Failed(d->Copy(d, &rect, pixels.data(), static_cast<U32>(stride)))) return false;

  out.Resize(static_cast<int>(tw), static_cast<int>(th));
  for (size_t y = 0; y < th; ++y)
    ConvertRow(layout, pixels.data() + y * stride, static_cast<int>(tw),
               out.row(static_cast<int>(y)));
  return true;
}

}  // namespace

// Reports Ok only with an open decoder and a header size that passes SaneSize. Otherwise the
// default Picture comes back unchanged.
Picture ReadJxrSize(const std::string& path) {
  Picture pic;
  DecoderPtr decoder = OpenDecoder(path);
  I32 w = 0, h = 0;
  if (!decoder || Failed(decoder->GetSize(decoder.get(), &w, &h)) || !support::SaneSize(w, h))
    return pic;
  pic.full_width = w;
  pic.full_height = h;
  pic.status = DecodeStatus::Ok;
  return pic;
}

// The size and the pixels come from two separate decoders. full_width and full_height keep the
// header size, while width and height are the reduced ones. A failed decode after a good header
// still returns the full size, marked Corrupt.
Picture RenderJxr(const std::string& path, int min_width, int min_height) {
  Picture pic = ReadJxrSize(path);
  if (pic.status != DecodeStatus::Ok) return pic;
  Bitmap out;
  if (!DecodeReduced(path, min_width, min_height, out)) {
    pic.status = DecodeStatus::Corrupt;
    return pic;
  }
  pic.width = out.width();
  pic.height = out.height();
  // Copies height rows of out.stride() bytes each.
  pic.rgb.assign(out.data(), out.data() + out.stride() * out.height());
  return pic;
}

}  // namespace sorvelin::imaging::helper

// JPEG 2000 through OpenJPEG. The wavelet's resolution levels give a cheap reduced decode: each
// level discarded halves both sides, and decoding a 12 MP file at the level that still covers a
// 128 pixel sample takes a fraction of the full decode. The extension picks the family; the
// first bytes pick the JP2 box format or a bare codestream, since files of either kind turn up
// under both kinds of names.
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/module.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

// OpenJPEG's bookkeeping grows with the full size and the tile count whatever the reduction: a
// header announcing a billion-pixel picture in tens of thousands of tiles costs seconds and
// hundreds of megabytes before it fails. Larger files are refused (as Corrupt, ReadInfo included);
// satellite mosaics aside, no picture comes near these.
constexpr int64_t kMaxFullPixels = kMaxDecodePixels * 4;
constexpr int64_t kMaxTiles = int64_t{1} << 18;

void Quiet(const char*, void*) {}

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T n, void* user) {
  size_t got = static_cast<ByteSource*>(user)->Read(buffer, n);
  return got == 0 ? static_cast<OPJ_SIZE_T>(-1) : got;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user) {
  auto* src = static_cast<ByteSource*>(user);
  int64_t target = std::min<int64_t>(src->Tell() + n, src->size());
  int64_t from = src->Tell();
  if (target < 0 || !src->Seek(target)) return -1;
  return target - from;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T pos, void* user) {
  auto* src = static_cast<ByteSource*>(user);
  return pos <= src->size() && src->Seek(pos) ? OPJ_TRUE : OPJ_FALSE;
}

bool SniffCodec(ByteSource& src, OPJ_CODEC_FORMAT* format) {
  static constexpr uint8_t kJp2[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0d, 0x0a, 0x87, 0x0a};
  static constexpr uint8_t kJ2k[] = {0xff, 0x4f, 0xff, 0x51};
  uint8_t head[12] = {};
  if (!src.Seek(0) || src.Read(head, sizeof head) != sizeof head || !src.Seek(0)) return false;
  if (memcmp(head, kJp2, sizeof kJp2) == 0) {
    *format = OPJ_CODEC_JP2;
    return true;
  }
  if (memcmp(head, kJ2k, sizeof kJ2k) == 0) {
    *format = OPJ_CODEC_J2K;
    return true;
  }
  return false;
}

uint32_t Be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Reads the codestream's SIZ segment before OpenJPEG sees the file: OpenJPEG allocates its
// per-tile parameters while reading the header, so a hostile size or tile count must be refused
// first. For the box format the codestream is the payload of the top-level jp2c box.
bool SizeIsSane(ByteSource& src, OPJ_CODEC_FORMAT format) {
  int64_t at = 0;
  if (format == OPJ_CODEC_JP2) {
    for (;;) {
      uint8_t box[16];
      if (!src.Seek(at) || src.Read(box, 8) != 8) return false;
      int64_t len = Be(box, 4), header = 8;
      if (len == 1) {
        if (src.Read(box + 8, 8) != 8) return false;
        len = (int64_t{Be(box + 8, 4)} << 32) | Be(box + 12, 4);
        header = 16;
      } else if (len == 0) {
        len = src.size() - at;
      }
      if (memcmp(box + 4, "jp2c", 4) == 0) {
        at += header;
        break;
      }
      if (len < header || len > src.size() - at) return false;
      at += len;
    }
  }
  uint8_t siz[40];
  if (!src.Seek(at) || src.Read(siz, sizeof siz) != sizeof siz || !src.Seek(0)) return false;
  if (Be(siz, 2) != 0xff4f || Be(siz + 2, 2) != 0xff51) return false;
  const int64_t x1 = Be(siz + 8, 4), y1 = Be(siz + 12, 4), x0 = Be(siz + 16, 4),
                y0 = Be(siz + 20, 4), tw = Be(siz + 24, 4), th = Be(siz + 28, 4),
                tx0 = Be(siz + 32, 4), ty0 = Be(siz + 36, 4);
  if (x1 <= x0 || y1 <= y0 || tw == 0 || th == 0 || tx0 > x0 || ty0 > y0) return false;
  const int64_t tiles = ((x1 - tx0 + tw - 1) / tw) * ((y1 - ty0 + th - 1) / th);
  return (x1 - x0) * (y1 - y0) <= kMaxFullPixels && tiles <= kMaxTiles;
}

// One open codestream: stream, codec and the header's image; released together.
struct Session {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~Session() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }

  bool Open(ByteSource& src) {
    OPJ_CODEC_FORMAT format;
    if (src.size() <= 0 || !SniffCodec(src, &format) || !SizeIsSane(src, format)) return false;
    stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    codec = opj_create_decompress(format);
    if (!stream || !codec) return false;
    opj_stream_set_user_data(stream, &src, nullptr);
    opj_stream_set_user_data_length(stream, static_cast<OPJ_UINT64>(src.size()));
    opj_stream_set_read_function(stream, StreamRead);
    opj_stream_set_skip_function(stream, StreamSkip);
    opj_stream_set_seek_function(stream, StreamSeek);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec, &params)) return false;
    if (!opj_read_header(stream, codec, &image) || !image || image->numcomps == 0) return false;
    return width() > 0 && height() > 0;
  }

  int width() const { return static_cast<int>(image->x1 - image->x0); }
  int height() const { return static_cast<int>(image->y1 - image->y0); }

  // Resolution levels every component has; a reduction must leave at least one.
  int Resolutions() const {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info) return 1;
    OPJ_UINT32 levels = 0;
    const opj_tile_info_v2_t& tile = info->m_default_tile_info;
    if (tile.tccp_info) {
      levels = tile.tccp_info[0].numresolutions;
      for (OPJ_UINT32 c = 1; c < info->nbcomps; ++c)
        levels = std::min(levels, tile.tccp_info[c].numresolutions);
    }
    opj_destroy_cstr_info(&info);
    return std::max<int>(1, static_cast<int>(levels));
  }
};

uint8_t To8Bit(OPJ_INT32 sample, const opj_image_comp_t& c) {
  int64_t v = sample;
  if (c.sgnd) v += int64_t{1} << (c.prec - 1);
  if (c.prec > 8)
    v >>= c.prec - 8;
  else if (c.prec < 8)
    v = v * 255 / ((1 << c.prec) - 1);
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

uint8_t Clamp(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Components may be subsampled (4:2:0 files): each output pixel takes its component's nearest
// sample. Grey, grey + alpha, RGB, RGB + alpha, sYCC and CMYK are understood.
bool ToRgb(const opj_image_t& image, const DecodeRequest& request, Bitmap& out) {
  const opj_image_comp_t* comps = image.comps;
  const int n = static_cast<int>(image.numcomps);
  const int w = static_cast<int>(comps[0].w), h = static_cast<int>(comps[0].h);
  if (!FitsPixelBound(w, h)) return false;
  const bool colour = n >= 3;
  const int used = colour ? std::min(n, 4) : std::min(n, 2);
  for (int c = 0; c < used; ++c)
    if (!comps[c].data || comps[c].w == 0 || comps[c].h == 0 || comps[c].prec == 0 ||
        comps[c].prec > 31)
      return false;
  const bool cmyk = colour && n >= 4 && image.color_space == OPJ_CLRSPC_CMYK;
  const int alpha_index =
      colour ? (n >= 4 && !cmyk && comps[3].alpha ? 3 : -1) : (n >= 2 && comps[1].alpha ? 1 : -1);
  const bool ycc = colour && image.color_space == OPJ_CLRSPC_SYCC;

  RowSink sink(w, h, request, out);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  int v[4] = {};
  for (int y = 0; y < h; ++y) {
    uint8_t* direct = sink.DirectRow(y);
    uint8_t* p = direct ? direct : row.data();
    for (int x = 0; x < w; ++x, p += 3) {
      for (int c = 0; c < used; ++c) {
        const opj_image_comp_t& comp = comps[c];
        size_t cx = std::min<size_t>(comp.w - 1, static_cast<size_t>(x) * comp.w / w);
        size_t cy = std::min<size_t>(comp.h - 1, static_cast<size_t>(y) * comp.h / h);
        v[c] = To8Bit(comp.data[cy * comp.w + cx], comp);
      }
      int r, g, b;
      if (!colour) {
        r = g = b = v[0];
      } else if (ycc) {
        int cb = v[1] - 128, cr = v[2] - 128;
        r = Clamp(v[0] + ((91881 * cr) >> 16));
        g = Clamp(v[0] - ((22554 * cb + 46802 * cr) >> 16));
        b = Clamp(v[0] + ((116130 * cb) >> 16));
      } else if (cmyk) {
        int k = 255 - v[3];
        r = (255 - v[0]) * k / 255, g = (255 - v[1]) * k / 255, b = (255 - v[2]) * k / 255;
      } else {
        r = v[0], g = v[1], b = v[2];
      }
      if (alpha_index >= 0) {
        int a = v[alpha_index], white = 255 * (255 - a);
        r = (r * a + white + 127) / 255, g = (g * a + white + 127) / 255,
        b = (b * a + white + 127) / 255;
      }
      p[0] = Clamp(r), p[1] = Clamp(g), p[2] = Clamp(b);
    }
    if (!direct) sink.Put(y, row.data());
  }
  sink.Finish();
  return true;
}

bool DecodeAt(ByteSource& src, int reduce, const DecodeRequest& request, Bitmap& out) {
  Session s;
  if (!s.Open(src)) return false;
  if (reduce > 0 && !opj_set_decoded_resolution_factor(s.codec, static_cast<OPJ_UINT32>(reduce)))
    return false;
  const int64_t w = (int64_t{s.width()} + (int64_t{1} << reduce) - 1) >> reduce;
  const int64_t h = (int64_t{s.height()} + (int64_t{1} << reduce) - 1) >> reduce;
  // OpenJPEG holds 32 bits per sample and component while decoding, and as much again for the
  // tile it works on.
  const int64_t comps = std::max<OPJ_UINT32>(1, std::min<OPJ_UINT32>(s.image->numcomps, 4));
  if (!FitsPixelBound(w, h * comps)) return false;
  MemoryShare share(w * h * comps * 8);
  if (!share.ok()) return false;
  if (!opj_decode(s.codec, s.stream, s.image) || !opj_end_decompress(s.codec, s.stream))
    return false;
  return ToRgb(*s.image, request, out);
}

class Jpeg2000ImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string*) const override {
    DecodeResult result;
    Session s;
    if (!s.Open(src)) return result;
    result.full_width = s.width();
    result.full_height = s.height();
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string*, const DecodeRequest& request,
                          Bitmap& out) const override {
    DecodeResult result;
    int reduce = 0;
    {
      Session s;
      if (!s.Open(src)) return Failed(DecodeStatus::Corrupt, out);
      result.full_width = s.width();
      result.full_height = s.height();
      reduce = CoveringReduction(s.width(), s.height(), request.min_width, request.min_height,
                                 s.Resolutions() - 1);
    }
    // A tile may carry fewer levels than the main header announces; OpenJPEG then refuses the
    // reduction, and the full decode is the answer.
    if (!DecodeAt(src, reduce, request, out) && (reduce == 0 || !DecodeAt(src, 0, request, out)))
      return Failed(DecodeStatus::Corrupt, out);
    result.status = DecodeStatus::Ok;
    return result;
  }
};

}  // namespace

const ImageDecoder& Jpeg2000Decoder() {
  static const Jpeg2000ImageDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

SORVELIN_MODULE_ENTRY(jpeg2000, &sorvelin::imaging::Jpeg2000Decoder())

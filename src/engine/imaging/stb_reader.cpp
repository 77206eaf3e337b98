#include "engine/imaging/stb_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/imaging/decoder_io.h"

// stb_image's decoder is compiled into this file alone, with only the three formats it reads here
// and its functions private to it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_NO_FAILURE_STRINGS
#define STBI_ONLY_PNM
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace sorvelin::imaging {

namespace {

// What the header says, and whether stb reads this kind of file the way the program shows it.
struct Layout {
  int width = 0, height = 0;
  int channels = 3;        // asked of stb: 4 when the file's alpha is meant as transparency
  bool mirrored = false;   // Targa stored right to left, which stb does not turn
  int64_t need_bytes = 0;  // the file is at least this long when it holds every pixel
};

uint32_t Le16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return Le16(p) | (Le16(p + 2) << 16);
}

// Binary grey or colour PNM of 8 bits. stb leaves maximum values other than 255 unscaled, reads
// no ASCII or bilevel variant, and in this version takes 16-bit samples in the wrong byte order
// (and overruns its buffer converting them to another channel count).
bool PnmLayout(const uint8_t* h, size_t n, Layout& l) {
  if (n < 3 || h[0] != 'P' || (h[1] != '5' && h[1] != '6')) return false;
  size_t at = 2;
  int64_t values[3] = {};
  for (int64_t& v : values) {
    for (;;) {  // whitespace and comments
      if (at >= n) return false;
      if (h[at] == '#') {
        while (at < n && h[at] != '\n' && h[at] != '\r') ++at;
      } else if (std::strchr(" \t\n\v\f\r", h[at]) && h[at] != 0) {
        ++at;
      } else {
        break;
      }
    }
    if (h[at] < '0' || h[at] > '9') return false;
    while (at < n && h[at] >= '0' && h[at] <= '9' && v < (int64_t{1} << 32))
      v = v * 10 + h[at++] - '0';
  }
  if (at >= n || !std::strchr(" \t\n\v\f\r", h[at]) || h[at] == 0) return false;
  ++at;  // the single whitespace before the pixels
  if (values[2] != 255) return false;
  if (!FitsPixelBound(values[0], values[1])) return false;
  l.width = static_cast<int>(values[0]), l.height = static_cast<int>(values[1]);
  const int samples = h[1] == '6' ? 3 : 1;
  l.need_bytes =
      static_cast<int64_t>(at) + int64_t{l.width} * l.height * samples * (values[2] > 255 ? 2 : 1);
  return true;
}

// Uncompressed and bit-field BMP; stb refuses the RLE kinds.
bool BmpLayout(const uint8_t* h, size_t n, Layout& l) {
  if (n < 26 || h[0] != 'B' || h[1] != 'M') return false;
  const uint32_t offset = Le32(h + 10), header = Le32(h + 14);
  int64_t w = 0, height = 0;
  uint32_t bpp = 0, compression = 0;
  if (header == 12) {
    w = Le16(h + 18), height = Le16(h + 20), bpp = Le16(h + 24);
  } else {
    if (n < 54 || header < 40) return false;
    w = static_cast<int32_t>(Le32(h + 18)), height = static_cast<int32_t>(Le32(h + 22));
    bpp = Le16(h + 28), compression = Le32(h + 30);
  }
  if (compression != 0 && compression != 3) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  height = std::abs(height);
  if (!FitsPixelBound(w, height)) return false;
  l.width = static_cast<int>(w), l.height = static_cast<int>(height);
  // Alpha counts only where the header gives it a mask; the fourth byte of a plain 32-bit bitmap
  // is padding.
  const bool has_mask = header >= 56 && n >= 14 + 56 && compression == 3 && Le32(h + 54) != 0;
  l.channels = has_mask ? 4 : 3;
  l.need_bytes = int64_t{offset} + (w * bpp + 31) / 32 * 4 * height;
  return true;
}

// Truecolour, grey and colour-mapped Targa, plain or run-length coded.
bool TgaLayout(const uint8_t* h, size_t n, Layout& l) {
  if (n < 18) return false;
  const int type = h[2], bpp = h[16], descriptor = h[17];
  const bool mapped = type == 1 || type == 9;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if (h[1] != (mapped ? 1 : 0)) return false;  // stb refuses a palette beside true colour
  const int64_t w = Le16(h + 12), height = Le16(h + 14);
  if (!FitsPixelBound(w, height)) return false;
  l.width = static_cast<int>(w), l.height = static_cast<int>(height);
  l.mirrored = (descriptor & 0x10) != 0;
  // 32-bit pixels carry alpha only when the descriptor counts alpha bits.
  l.channels = bpp == 32 && (descriptor & 0x0f) != 0 ? 4 : 3;
  const int64_t map_bytes = h[1] ? int64_t{Le16(h + 5)} * ((h[7] + 7) / 8) : 0;
  const int64_t pixel_bytes = (bpp + 7) / 8;
  const int64_t pixels = w * height;
  // A run-length packet holds at most 128 pixels in 1 + pixel_bytes bytes.
  const int64_t data = type >= 9 ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes;
  l.need_bytes = 18 + h[0] + map_bytes + data;
  return true;
}

int ReadCallback(void* user, char* data, int size) {
  return static_cast<int>(std::fread(data, 1, static_cast<size_t>(size), static_cast<FILE*>(user)));
}
void SkipCallback(void* user, int n) {
  std::fseek(static_cast<FILE*>(user), n, SEEK_CUR);
}
int EofCallback(void* user) {
  return std::feof(static_cast<FILE*>(user)) || std::ferror(static_cast<FILE*>(user));
}

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

StbOutcome ReadWithStb(const std::string& path, StbFormat format, const DecodeRequest& request,
                       bool info_only, Bitmap& out, DecodeResult& result) {
  out.Clear();
  ByteSource src;
  result = DecodeResult{};
  result.status = src.OpenFile(path);
  if (result.status != DecodeStatus::Ok) return StbOutcome::Failed;
  uint8_t head[512];
  const size_t n = src.Read(head, sizeof head);
  Layout l;
  const bool readable = format == StbFormat::Pnm   ? PnmLayout(head, n, l)
                        : format == StbFormat::Bmp ? BmpLayout(head, n, l)
                                                   : TgaLayout(head, n, l);
  // stb reads past the end of a short file as zeros without a word; such files, and the kinds
  // stb does not read, are left to the caller's other reader.
  if (!readable || src.size() < l.need_bytes) return StbOutcome::Declined;
  result.full_width = l.width, result.full_height = l.height;
  if (info_only) {
    result.status = DecodeStatus::Ok;
    return StbOutcome::Done;
  }
  // stb holds the whole picture at its full size.
  MemoryShare share(int64_t{l.width} * l.height * l.channels);
  if (!share.ok() || !src.Seek(0)) return StbOutcome::Declined;
  const stbi_io_callbacks callbacks = {ReadCallback, SkipCallback, EofCallback};
  int w = 0, h = 0, file_channels = 0;
  // A PNM comes in its own channels, grey ones widened here.
  const int asked = format == StbFormat::Pnm ? 0 : l.channels;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_callbacks(&callbacks, src.file(), &w, &h, &file_channels, asked));
  const int channels = asked ? asked : file_channels;
  if (!pixels || w != l.width || h != l.height || (channels != 1 && channels != 3 && channels != 4))
    return StbOutcome::Declined;
  RowSink sink(w, h, request, out);
  const size_t stride = static_cast<size_t>(w) * channels;
  std::vector<uint8_t> row_buffer(static_cast<size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = pixels.get() + stride * y;
    if (l.mirrored || channels == 1) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = row + static_cast<size_t>(l.mirrored ? w - 1 - x : x) * channels;
        uint8_t* q = &row_buffer[static_cast<size_t>(x) * std::max(channels, 3)];
        if (channels == 1)
          q[0] = q[1] = q[2] = p[0];
        else
          std::memcpy(q, p, static_cast<size_t>(channels));
      }
      row = row_buffer.data();
    }
    if (channels == 4)
      sink.PutRgba(y, row);
    else
      sink.Put(y, row);
  }
  sink.Finish();
  result.status = DecodeStatus::Ok;
  return StbOutcome::Done;
}

}  // namespace sorvelin::imaging

// TIFF through libtiff's RGBA interface (any photometric, bit depth, tiling or compression it
// knows), first page only, one row of strips or tiles at a time into a RowSink, so a large picture
// is reduced as it is read. A strip too large to hold is read a scanline at a time instead, for
// the layouts scanlines are read in here. Fax files come in two kinds under the same names: TIFF-F,
// a real TIFF, and headerless Group 3 data as fax modems write it. The latter has no size anywhere:
// it is wrapped in a small TIFF of the standard fax width, 1728 pixels, with one strip of unknown
// height, and its rows are counted by decoding them. libtiff's diagnostics go to per-file handlers,
// never to stderr, and the fax path uses them to tell a real fax from bytes that merely parse.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/module.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

// Largest single allocation libtiff may make on our behalf (strip and tile buffers).
constexpr tmsize_t kMaxTiffAlloc = tmsize_t{256} << 20;
constexpr int kFaxWidth = 1728;
constexpr int64_t kMaxRawFaxBytes = int64_t{16} << 20;

struct Diagnostics {
  int count = 0;
};

int Count(TIFF*, void* user, const char*, const char*, va_list) {
  if (user) ++static_cast<Diagnostics*>(user)->count;
  return 1;  // handled: libtiff does not call its global (stderr) handler
}

tmsize_t ProcRead(thandle_t h, void* buf, tmsize_t n) {
  if (n <= 0) return 0;
  return static_cast<tmsize_t>(reinterpret_cast<ByteSource*>(h)->Read(buf, static_cast<size_t>(n)));
}
tmsize_t ProcWrite(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t ProcSeek(thandle_t h, toff_t off, int whence) {
  auto* src = reinterpret_cast<ByteSource*>(h);
  int64_t base = whence == SEEK_CUR ? src->Tell() : whence == SEEK_END ? src->size() : 0;
  int64_t pos = base + static_cast<int64_t>(off);
  if (!src->Seek(pos)) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(pos);
}
int ProcClose(thandle_t) {
  return 0;
}
toff_t ProcSize(thandle_t h) {
  return static_cast<toff_t>(reinterpret_cast<ByteSource*>(h)->size());
}
int ProcMap(thandle_t, void**, toff_t*) {
  return 0;
}
void ProcUnmap(thandle_t, void*, toff_t) {}

struct Tiff {
  TIFF* tif = nullptr;
  Diagnostics diagnostics;
  explicit Tiff(ByteSource& src) {
    if (src.size() <= 0 || !src.Seek(0)) return;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxTiffAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, Count, &diagnostics);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Count, &diagnostics);
    // "m": no memory mapping, every byte comes through ByteSource.
    tif = TIFFClientOpenExt("image", "rm", reinterpret_cast<thandle_t>(&src), ProcRead, ProcWrite,
                            ProcSeek, ProcClose, ProcSize, ProcMap, ProcUnmap, opts);
    TIFFOpenOptionsFree(opts);
  }
  ~Tiff() {
    if (tif) TIFFClose(tif);
  }
  bool Size(int* w, int* h) const {
    uint32_t width = 0, height = 0;
    if (!tif || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
        width > 0x7fffffff || height > 0x7fffffff)
      return false;
    *w = static_cast<int>(width), *h = static_cast<int>(height);
    return true;
  }
};

bool HasTiffMagic(ByteSource& src) {
  uint8_t head[4] = {};
  if (!src.Seek(0) || src.Read(head, 4) != 4) return false;
  return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

// Memory one band of rows may take (the RGBA raster plus libtiff's strip or tile buffer) in a
// picture too large to decode whole.
constexpr int64_t kBandBytes = int64_t{64} << 20;

// The row order of the stored picture: rows come in the order they are stored, as for JPEG,
// whose EXIF orientation is not applied either; asking for the file's own orientation makes
// libtiff flip nothing.
uint16_t StoredOrientation(TIFF* tif) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
    orientation = ORIENTATION_TOPLEFT;
  return orientation;
}

struct RgbaImage {
  TIFFRGBAImage img{};
  bool begun = false;
  ~RgbaImage() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

// Through libtiff's RGBA interface (any photometric, bit depth, tiling or compression it knows),
// band_rows rows at a time: each band is one row of strips or tiles, read once.
bool DecodeRgbaBands(TIFF* tif, int w, int h, int band_rows, RowSink& sink) {
  RgbaImage rgba;
  char message[1024];
  if (!TIFFRGBAImageBegin(&rgba.img, tif, 1, message)) return false;
  rgba.begun = true;
  rgba.img.req_orientation = StoredOrientation(tif);
  Scratch scratch(Scratch::kPixels);
  auto* raster = reinterpret_cast<uint32_t*>(scratch.Get(static_cast<size_t>(w) * band_rows * 4));
  for (int top = 0; top < h; top += band_rows) {
    const int rows = std::min(band_rows, h - top);
    rgba.img.row_offset = top;
    rgba.img.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba.img, raster, static_cast<uint32_t>(w), static_cast<uint32_t>(rows)))
      return false;
    // libtiff hands back premultiplied alpha in ABGR words; opaque pixels have alpha 255.
    for (int y = 0; y < rows; ++y)
      sink.PutRgba(top + y, reinterpret_cast<const uint8_t*>(raster + static_cast<size_t>(y) * w),
                   true);
  }
  return true;
}

// Pixel layouts the scanline reader below understands.
struct ScanLayout {
  uint16_t photometric = 0, bits = 0, samples = 0;
  bool alpha = false, premultiplied = false;
  uint16_t* map[3] = {};  // palette
};

bool DescribeScanlines(TIFF* tif, ScanLayout& l) {
  uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, compression = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) return false;
  if (planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || TIFFIsTiled(tif))
    return false;
  if (l.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    // libjpeg converts to RGB itself.
    if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return false;
    l.photometric = PHOTOMETRIC_RGB;
  }
  const bool grey =
      l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
  const int colour = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (!grey && l.photometric != PHOTOMETRIC_RGB && l.photometric != PHOTOMETRIC_PALETTE)
    return false;
  if (l.samples < colour) return false;
  if (l.bits != 8 && l.bits != 16 && !(colour == 1 && (l.bits == 1 || l.bits == 2 || l.bits == 4)))
    return false;
  if (l.photometric == PHOTOMETRIC_PALETTE &&
      (l.bits > 8 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &l.map[0], &l.map[1], &l.map[2])))
    return false;
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  if (l.samples > colour && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) &&
      extra_count > 0 &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    l.alpha = true;
    l.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  return true;
}

// Sample i of a scanline, scaled to 8 bits.
uint8_t Sample(const uint8_t* line, const ScanLayout& l, size_t i) {
  switch (l.bits) {
    case 8:
      return line[i];
    case 16: {
      // Native byte order after libtiff's swab; the high byte is the 8-bit value.
      uint16_t v;
      std::memcpy(&v, line + 2 * i, 2);
      return static_cast<uint8_t>(v >> 8);
    }
    default: {
      const size_t bit = i * l.bits;
      const unsigned v = (line[bit / 8] >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1);
      return static_cast<uint8_t>(v * 255 / ((1u << l.bits) - 1));
    }
  }
}

// Strips too large to read whole, one scanline at a time (libtiff decodes them incrementally),
// for the usual layouts: grey, palette and RGB with or without alpha, including JPEG-compressed
// YCbCr. Other layouts in such strips are refused.
bool DecodeScanlines(TIFF* tif, int w, int h, RowSink& sink) {
  ScanLayout l;
  if (!DescribeScanlines(tif, l) || StoredOrientation(tif) != ORIENTATION_TOPLEFT) return false;
  const tmsize_t line_bytes = TIFFScanlineSize(tif);
  const size_t need = (static_cast<size_t>(w) * l.samples * l.bits + 7) / 8;
  if (line_bytes <= 0 || static_cast<size_t>(line_bytes) < need) return false;
  Scratch scratch(Scratch::kPixels);
  uint8_t* line = scratch.Get(static_cast<size_t>(line_bytes) + static_cast<size_t>(w) * 4);
  uint8_t* rgba = line + line_bytes;
  const int colour = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  for (int y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, line, static_cast<uint32_t>(y), 0) < 0) return false;
    uint8_t* p = rgba;
    for (int x = 0; x < w; ++x, p += 4) {
      const size_t s = static_cast<size_t>(x) * l.samples;
      if (l.photometric == PHOTOMETRIC_PALETTE) {
        // The palette index is the raw sample, not the 8-bit scaled one.
        size_t index = 0;
        if (l.bits == 8) {
          index = line[s];
        } else {
          const size_t bit = s * l.bits;
          index = (line[bit / 8] >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1);
        }
        p[0] = static_cast<uint8_t>(l.map[0][index] >> 8);
        p[1] = static_cast<uint8_t>(l.map[1][index] >> 8);
        p[2] = static_cast<uint8_t>(l.map[2][index] >> 8);
      } else if (colour == 3) {
        p[0] = Sample(line, l, s), p[1] = Sample(line, l, s + 1), p[2] = Sample(line, l, s + 2);
      } else {
        uint8_t v = Sample(line, l, s);
        if (l.photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<uint8_t>(255 - v);
        p[0] = p[1] = p[2] = v;
      }
      p[3] = l.alpha ? Sample(line, l, s + colour) : 255;
    }
    sink.PutRgba(y, rgba, l.premultiplied);
  }
  return true;
}

bool DecodeTiff(ByteSource& src, const DecodeRequest& request, Bitmap& out, DecodeResult& result) {
  Tiff t(src);
  int w = 0, h = 0;
  if (!t.Size(&w, &h)) return false;
  result.full_width = w, result.full_height = h;
  char message[1024];
  if (!FitsPixelBound(w, h) || !TIFFRGBAImageOK(t.tif, message)) return false;
  // A band is one row of tiles or one strip, whose raster and decoded strip or tile must fit the
  // band budget; a picture small enough to decode whole always may.
  const bool small = int64_t{w} * h <= kReduceAbovePixels;
  uint32_t band = 0;
  int64_t buffer = 0;
  if (TIFFIsTiled(t.tif)) {
    if (!TIFFGetField(t.tif, TIFFTAG_TILELENGTH, &band) || band == 0) return false;
    buffer = TIFFTileSize64(t.tif);
  } else {
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_ROWSPERSTRIP, &band);
    buffer = TIFFStripSize64(t.tif);
  }
  band = std::min<uint32_t>(std::max<uint32_t>(band, 1), static_cast<uint32_t>(h));
  const int64_t band_bytes = int64_t{w} * band * 4 + buffer;
  RowSink sink(w, h, request, out);
  bool ok = false;
  if (small || band_bytes <= kBandBytes)
    ok = DecodeRgbaBands(t.tif, w, h, static_cast<int>(band), sink);
  else if (!TIFFIsTiled(t.tif))
    ok = DecodeScanlines(t.tif, w, h, sink);
  if (!ok) return false;
  sink.Finish();
  return true;
}

// --- headerless Group 3 fax ---

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A little-endian TIFF around the raw data: one strip of `rows` rows, CCITT T.4 coding.
void WrapFax(const uint8_t* data, size_t size, uint32_t rows, uint16_t fill_order,
             uint32_t t4_options, std::vector<uint8_t>& tiff) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const uint32_t kShort = 3, kLong = 4;
  const Entry entries[] = {
      {TIFFTAG_IMAGEWIDTH, kLong, kFaxWidth},
      {TIFFTAG_IMAGELENGTH, kLong, rows},
      {TIFFTAG_BITSPERSAMPLE, kShort, 1},
      {TIFFTAG_COMPRESSION, kShort, COMPRESSION_CCITTFAX3},
      {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISWHITE},
      {TIFFTAG_FILLORDER, kShort, fill_order},
      {TIFFTAG_STRIPOFFSETS, kLong, 0},  // patched below
      {TIFFTAG_SAMPLESPERPIXEL, kShort, 1},
      {TIFFTAG_ROWSPERSTRIP, kLong, rows},
      {TIFFTAG_STRIPBYTECOUNTS, kLong, static_cast<uint32_t>(size)},
      {TIFFTAG_GROUP3OPTIONS, kLong, t4_options},
  };
  const size_t count = std::size(entries);
  const size_t header = 8 + 2 + count * 12 + 4;
  tiff.assign(header + size, 0);
  tiff[0] = tiff[1] = 'I';
  Put16(tiff, 2, 42);
  Put32(tiff, 4, 8);
  Put16(tiff, 8, static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    size_t at = 10 + i * 12;
    Put16(tiff, at, entries[i].tag);
    Put16(tiff, at + 2, static_cast<uint16_t>(entries[i].type));
    Put32(tiff, at + 4, 1);
    uint32_t value =
        entries[i].tag == TIFFTAG_STRIPOFFSETS ? static_cast<uint32_t>(header) : entries[i].value;
    if (entries[i].type == kShort)
      Put16(tiff, at + 8, static_cast<uint16_t>(value));
    else
      Put32(tiff, at + 8, value);
  }
  std::memcpy(tiff.data() + header, data, size);
}

struct FaxRows {
  std::vector<uint8_t> bits;  // 1 = black, kFaxWidth / 8 bytes a row
  std::vector<bool> bad;      // per row: libtiff complained while decoding it
  int rows = 0;
  int bad_rows = 0;
};

// Decodes rows until the data ends or stops making sense; rows that made libtiff complain
// (a wrong length, an unknown code) are counted as bad.
void DecodeFaxRows(const std::vector<uint8_t>& tiff, uint32_t max_rows, FaxRows& fax) {
  ByteSource mem;
  mem.SetMemory(tiff.data(), tiff.size());
  Tiff t(mem);
  fax = FaxRows{};
  if (!t.tif) return;
  const size_t row_bytes = kFaxWidth / 8;
  if (TIFFScanlineSize(t.tif) != static_cast<tmsize_t>(row_bytes)) return;
  std::vector<uint8_t> row(row_bytes);
  for (uint32_t r = 0; r < max_rows; ++r) {
    int before = t.diagnostics.count;
    if (TIFFReadScanline(t.tif, row.data(), r, 0) < 0) break;
    fax.bits.insert(fax.bits.end(), row.begin(), row.end());
    ++fax.rows;
    fax.bad.push_back(t.diagnostics.count != before);
    if (fax.bad.back()) ++fax.bad_rows;
  }
  // A page ends with six end-of-line codes in a row (RTC), which decode as empty, complained-about
  // rows; they are no part of the picture.
  while (fax.rows > 0 && fax.bad[fax.rows - 1]) {
    fax.bad.pop_back();
    --fax.rows, --fax.bad_rows;
  }
  fax.bits.resize(static_cast<size_t>(fax.rows) * row_bytes);
}

// A page starts with an end-of-line code: at least eleven 0 bits, then a 1 (fill bits may add
// more zeros). Checked in the bit order of the reading; other files fail at once.
bool StartsWithEol(const std::vector<uint8_t>& data, bool lsb_first) {
  int zeros = 0;
  for (size_t i = 0; i < data.size() && i < 64; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      bool one = data[i] & (lsb_first ? (1 << bit) : (0x80 >> bit));
      if (one) return zeros >= 11;
      ++zeros;
    }
  }
  return false;
}

// Tries both bit orders and both codings, the most common first, and keeps the reading with the
// most clean rows. The data must open with an end-of-line code, and a reading needs nine clean
// rows in ten to count: other bytes can decode to rows of nonsense.
bool DecodeRawFax(ByteSource& src, FaxRows& best) {
  std::vector<uint8_t> data;
  // A fax page is tens of kilobytes; a file of this name many times larger is something else, and
  // is not read into memory.
  if (src.size() > kMaxRawFaxBytes || !src.ReadPrefix(data) || data.empty()) return false;
  // Every row starts with a 12-bit end-of-line code, which bounds the row count.
  uint64_t bound = static_cast<uint64_t>(data.size()) * 8 / 12 + 1;
  uint32_t max_rows =
      static_cast<uint32_t>(std::min<uint64_t>(bound, kMaxDecodePixels / kFaxWidth));
  std::vector<uint8_t> tiff;
  best = FaxRows{};
  static constexpr struct {
    uint16_t fill;
    uint32_t t4;
  } kReadings[] = {{FILLORDER_MSB2LSB, 0},
                   {FILLORDER_LSB2MSB, 0},
                   {FILLORDER_MSB2LSB, 1},
                   {FILLORDER_LSB2MSB, 1}};
  for (const auto& reading : kReadings) {
    if (!StartsWithEol(data, reading.fill == FILLORDER_LSB2MSB)) continue;
    WrapFax(data.data(), data.size(), max_rows, reading.fill, reading.t4, tiff);
    FaxRows fax;
    DecodeFaxRows(tiff, max_rows, fax);
    int clean = fax.rows - fax.bad_rows;
    if (clean >= 1 && fax.bad_rows * 10 <= fax.rows && clean > best.rows - best.bad_rows) {
      best = std::move(fax);
      if (best.bad_rows == 0) break;
    }
  }
  return best.rows > 0;
}

bool IsFaxName(const std::string* path) {
  if (!path) return false;
  std::string ext = LowerExtension(*path);
  return ext == ".fax" || ext == ".g3n" || ext == ".g3f";
}

class TiffImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string* path) const override {
    DecodeResult result;
    if (!HasTiffMagic(src)) {
      FaxRows fax;
      if (!IsFaxName(path) || !DecodeRawFax(src, fax)) return result;
      result.full_width = kFaxWidth, result.full_height = fax.rows;
    } else {
      Tiff t(src);
      if (!t.Size(&result.full_width, &result.full_height)) return result;
    }
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string* path, const DecodeRequest& request,
                          Bitmap& out) const override {
    DecodeResult result;
    if (HasTiffMagic(src)) {
      if (!DecodeTiff(src, request, out, result)) return Failed(DecodeStatus::Corrupt, out);
      result.status = DecodeStatus::Ok;
      return result;
    }
    FaxRows fax;
    if (!IsFaxName(path) || !DecodeRawFax(src, fax)) return Failed(DecodeStatus::Corrupt, out);
    RowSink sink(kFaxWidth, fax.rows, request, out);
    std::vector<uint8_t> row(size_t{3} * kFaxWidth);
    for (int y = 0; y < fax.rows; ++y) {
      const uint8_t* bits = fax.bits.data() + static_cast<size_t>(y) * (kFaxWidth / 8);
      uint8_t* p = row.data();
      for (int x = 0; x < kFaxWidth; ++x, p += 3)
        p[0] = p[1] = p[2] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
      sink.Put(y, row.data());
    }
    sink.Finish();
    result.full_width = kFaxWidth, result.full_height = fax.rows;
    result.status = DecodeStatus::Ok;
    return result;
  }
};

}  // namespace

const ImageDecoder& TiffDecoder() {
  static const TiffImageDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

SORVELIN_MODULE_ENTRY(tiff, &sorvelin::imaging::TiffDecoder())

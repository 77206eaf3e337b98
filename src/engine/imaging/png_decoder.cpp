// PNG through libpng, row by row: palette, grey, 16-bit and transparency are expanded to 8-bit
// RGB(A) by libpng's transformations, and each row goes to a RowSink, so a large picture is
// reduced as it is read and a header announcing more rows than its data holds costs only the rows
// that arrive. Interlaced files are read pass by pass; each pass puts its own pixels. PNG has no
// reduced decode of its own. Transparent pixels are composited on white, the colour the rest of
// the program fills empty areas with, rather than showing whatever colour the encoder left under
// them. libpng reports fatal errors through longjmp and warnings through a handler that prints
// nothing here.
#include <png.h>

#include <algorithm>
#include <csetjmp>

#include "app/platform/module.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

void OnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadFromSource(png_structp png, png_bytep data, size_t n) {
  auto* src = static_cast<ByteSource*>(png_get_io_ptr(png));
  if (src->Read(data, n) != n) png_error(png, "short read");
}

// Owns libpng's read and info structures.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Reader() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~Reader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Reads the signature and the chunks up to the first image data; the size goes to w and h.
// No object with a destructor may live in this frame: an error jumps back to the setjmp.
bool ReadHeader(Reader& r, ByteSource& src, png_uint_32* w, png_uint_32* h) {
  if (!r.png || !r.info || src.size() <= 0 || !src.Seek(0)) return false;
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &src, ReadFromSource);
  png_read_info(r.png, r.info);
  *w = png_get_image_width(r.png, r.info);
  *h = png_get_image_height(r.png, r.info);
  return *w > 0 && *h > 0;
}

// Same rule as ReadHeader: nothing with a destructor here.
bool ReadRows(Reader& r, RowSink& sink, Scratch& scratch, int width, int height) {
  png_structp png = r.png;
  png_infop info = r.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Output in sRGB; a file with its own gamma is converted to it.
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8) return false;
  const size_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes < static_cast<size_t>(width) * channels) return false;
  uint8_t* row = scratch.Get(row_bytes + static_cast<size_t>(width) * 3);
  uint8_t* rgb = row + row_bytes;
  const bool interlaced = passes > 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int pass_cols = interlaced ? static_cast<int>(PNG_PASS_COLS(width, pass)) : width;
    const int x0 = interlaced ? PNG_PASS_START_COL(pass) : 0;
    const int step = interlaced ? (1 << PNG_PASS_COL_SHIFT(pass)) : 1;
    for (int y = 0; y < height; ++y) {
      const bool in_pass = !interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass);
      // Rows of a plain file in RGB go straight into a full-size bitmap.
      uint8_t* direct = !interlaced && channels == 3 ? sink.DirectRow(y) : nullptr;
      png_read_row(png, direct ? direct : row, nullptr);
      if (direct || !in_pass || pass_cols == 0) continue;
      // An interlaced pass fills its own columns of the row; the others hold older bytes.
      const uint8_t* px = row + static_cast<size_t>(x0) * channels;
      if (channels == 4) {
        for (int i = 0; i < pass_cols; ++i)
          CompositeRowOnWhite(px + static_cast<size_t>(i) * step * 4, rgb + size_t{3} * i, 1);
        sink.Put(y, rgb, x0, step, pass_cols);
      } else if (step == 1) {
        sink.Put(y, px, x0, 1, pass_cols);
      } else {
        for (int i = 0; i < pass_cols; ++i)
          std::copy_n(px + static_cast<size_t>(i) * step * 3, 3, rgb + size_t{3} * i);
        sink.Put(y, rgb, x0, step, pass_cols);
      }
    }
  }
  return true;
}

class PngImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string*) const override {
    DecodeResult result;
    Reader reader;
    png_uint_32 w = 0, h = 0;
    if (!ReadHeader(reader, src, &w, &h) || w > 0x7fffffff || h > 0x7fffffff) return result;
    result.full_width = static_cast<int>(w);
    result.full_height = static_cast<int>(h);
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string*, const DecodeRequest& request,
                          Bitmap& out) const override {
    Reader reader;
    png_uint_32 w = 0, h = 0;
    if (!ReadHeader(reader, src, &w, &h) || !FitsPixelBound(w, h))
      return Failed(DecodeStatus::Corrupt, out);
    DecodeResult result;
    result.full_width = static_cast<int>(w);
    result.full_height = static_cast<int>(h);
    Scratch scratch(Scratch::kPixels);
    RowSink sink(result.full_width, result.full_height, request, out);
    if (!ReadRows(reader, sink, scratch, result.full_width, result.full_height))
      return Failed(DecodeStatus::Corrupt, out);
    sink.Finish();
    result.status = DecodeStatus::Ok;
    return result;
  }
};

}  // namespace

const ImageDecoder& PngDecoder() {
  static const PngImageDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

SORVELIN_MODULE_ENTRY(png, &sorvelin::imaging::PngDecoder())

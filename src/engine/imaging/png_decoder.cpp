// PNG through libpng's simplified API, which does the palette, grey, 16-bit and interlace
// conversions itself, reports errors through its return value and prints nothing. PNG has no
// reduced decode, so the picture is always full size. Transparent pixels are composited on white,
// the colour the rest of the program fills empty areas with, rather than showing whatever colour
// the encoder left under them.
#include <png.h>

#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

// Owns the png_image; png_image_free is safe on an image that already finished or never started.
struct Reader {
  png_image image{};
  Reader() { image.version = PNG_IMAGE_VERSION; }
  ~Reader() { png_image_free(&image); }
  bool Begin(ByteSource& src) {
    int ok = src.is_file() ? png_image_begin_read_from_stdio(&image, src.file())
                           : png_image_begin_read_from_memory(&image, src.memory(),
                                                              static_cast<size_t>(src.size()));
    return ok != 0 && image.width > 0 && image.height > 0;
  }
};

class PngImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string*) const override {
    DecodeResult result;
    Reader reader;
    if (src.size() <= 0 || !reader.Begin(src)) return result;
    result.full_width = static_cast<int>(reader.image.width);
    result.full_height = static_cast<int>(reader.image.height);
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string*, const DecodeRequest&,
                          Bitmap& out) const override {
    Reader reader;
    if (src.size() <= 0 || !reader.Begin(src)) return Failed(DecodeStatus::Corrupt, out);
    DecodeResult result;
    result.full_width = static_cast<int>(reader.image.width);
    result.full_height = static_cast<int>(reader.image.height);
    if (!FitsPixelBound(reader.image.width, reader.image.height))
      return Failed(DecodeStatus::Corrupt, out);
    reader.image.format = PNG_FORMAT_RGB;
    out.Resize(result.full_width, result.full_height);
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&reader.image, &white, out.data(),
                               static_cast<png_int_32>(out.stride()), nullptr))
      return Failed(DecodeStatus::Corrupt, out);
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

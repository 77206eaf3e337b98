// HEIC, HEIF and AVIF through libheif (libde265 and dav1d behind it). The primary image is
// decoded with the file's own rotation and mirroring (irot/imir) applied by libheif, so the
// picture is upright as stored and no EXIF orientation is applied on top. In thumbnail mode the
// primary image's thumbnail item is decoded instead when the file has one: a few milliseconds
// against hundreds for a 12 MP grid image.
#include <libheif/heif.h>

#include <algorithm>
#include <mutex>

#include "app/platform/module.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

void InitHeif() {
  // Loads the decoder plugins; reference counted by libheif and never released: the decoders are
  // needed until the process ends.
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

int64_t ReaderPosition(void* user) {
  return static_cast<ByteSource*>(user)->Tell();
}

int ReaderRead(void* data, size_t size, void* user) {
  return static_cast<ByteSource*>(user)->Read(data, size) == size ? 0 : -1;
}

int ReaderSeek(int64_t position, void* user) {
  return static_cast<ByteSource*>(user)->Seek(position) ? 0 : -1;
}

heif_reader_grow_status ReaderGrow(int64_t target, void* user) {
  return target > static_cast<ByteSource*>(user)->size() ? heif_reader_grow_status_size_beyond_eof
                                                         : heif_reader_grow_status_size_reached;
}

constexpr heif_reader kReader = {1, ReaderPosition, ReaderRead, ReaderSeek, ReaderGrow};

struct Context {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* primary = nullptr;
  ~Context() {
    if (primary) heif_image_handle_release(primary);
    if (ctx) heif_context_free(ctx);
  }
  bool Open(ByteSource& src) {
    InitHeif();
    if (!ctx || src.size() <= 0 || !src.Seek(0)) return false;
    if (heif_context_read_from_reader(ctx, &kReader, &src, nullptr).code != heif_error_Ok)
      return false;
    return heif_context_get_primary_image_handle(ctx, &primary).code == heif_error_Ok && primary;
  }
  // The primary image's size as the file declares it (after rotation); false when the file
  // leaves it out (no ispe property), and only decoding tells.
  bool DeclaredSize(int* w, int* h) const {
    *w = heif_image_handle_get_width(primary);
    *h = heif_image_handle_get_height(primary);
    return *w > 0 && *h > 0;
  }
};

struct Handle {
  heif_image_handle* h = nullptr;
  ~Handle() {
    if (h) heif_image_handle_release(h);
  }
};

struct Image {
  heif_image* img = nullptr;
  ~Image() {
    if (img) heif_image_release(img);
  }
};

enum class Decoded { Ok, Failed, TooLarge };

// Decodes one image item into out as 8-bit RGB; alpha is composited on white.
Decoded DecodeHandle(const heif_image_handle* handle, const DecodeRequest& request, Bitmap& out) {
  const int declared_w = heif_image_handle_get_width(handle);
  const int declared_h = heif_image_handle_get_height(handle);
  if ((declared_w > 0 || declared_h > 0) && !FitsPixelBound(declared_w, declared_h))
    return Decoded::Failed;
  // libheif decodes at full size: the coded planes, the same converted to RGB at their own depth
  // and then to 8-bit interleaved RGB(A), each whole (a 50-megapixel 10-bit picture takes 600 MB).
  const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  const int sample = heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 2 : 1;
  MemoryShare share(int64_t{std::max(declared_w, 0)} * std::max(declared_h, 0) *
                    (6 * sample + (alpha ? 4 : 3)));
  if (!share.ok()) return Decoded::TooLarge;
  heif_decoding_options* options = heif_decoding_options_alloc();
  if (!options) return Decoded::Failed;
  options->convert_hdr_to_8bit = 1;
  Image image;
  heif_error err = heif_decode_image(
      handle, &image.img, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
  heif_decoding_options_free(options);
  if (err.code != heif_error_Ok || !image.img) return Decoded::Failed;
  const int w = heif_image_get_width(image.img, heif_channel_interleaved);
  const int h = heif_image_get_height(image.img, heif_channel_interleaved);
  if (!FitsPixelBound(w, h) ||
      heif_image_get_bits_per_pixel_range(image.img, heif_channel_interleaved) != 8)
    return Decoded::Failed;
  int stride = 0;
  const uint8_t* plane =
      heif_image_get_plane_readonly(image.img, heif_channel_interleaved, &stride);
  if (!plane || stride < w * (alpha ? 4 : 3)) return Decoded::Failed;
  RowSink sink(w, h, request, out);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = plane + static_cast<size_t>(y) * stride;
    if (alpha)
      sink.PutRgba(y, src);
    else
      sink.Put(y, src);
  }
  sink.Finish();
  return Decoded::Ok;
}

bool DecodeThumbnail(const heif_image_handle* primary, const DecodeRequest& request, Bitmap& out) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_thumbnail_IDs(primary, &id, 1) < 1) return false;
  Handle thumb;
  if (heif_image_handle_get_thumbnail(primary, id, &thumb.h).code != heif_error_Ok || !thumb.h)
    return false;
  return DecodeHandle(thumb.h, request, out) == Decoded::Ok;
}

class HeifImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string*) const override {
    DecodeResult result;
    Context context;
    if (!context.Open(src)) return result;
    if (!context.DeclaredSize(&result.full_width, &result.full_height)) {
      Bitmap decoded;
      if (DecodeHandle(context.primary, DecodeRequest{}, decoded) != Decoded::Ok) return result;
      result.full_width = decoded.width(), result.full_height = decoded.height();
    }
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string*, const DecodeRequest& request,
                          Bitmap& out) const override {
    Context context;
    if (!context.Open(src)) return Failed(DecodeStatus::Corrupt, out);
    DecodeResult result;
    const bool declared = context.DeclaredSize(&result.full_width, &result.full_height);
    // Without a declared size only the primary image's decode tells the full size.
    bool done = declared && request.what == DecodeWhat::Thumbnail &&
                DecodeThumbnail(context.primary, request, out);
    // Without a declared size the decode tells it; the picture is then kept whole. A picture too
    // large to decode within the memory share is shown by its thumbnail when it has one.
    if (!done) {
      const Decoded d = DecodeHandle(context.primary, declared ? request : DecodeRequest{}, out);
      if (d == Decoded::TooLarge && declared && DecodeThumbnail(context.primary, request, out))
        done = true;
      else if (d != Decoded::Ok)
        return Failed(DecodeStatus::Corrupt, out);
    }
    if (!declared) result.full_width = out.width(), result.full_height = out.height();
    result.status = DecodeStatus::Ok;
    return result;
  }
};

}  // namespace

const ImageDecoder& HeifDecoder() {
  static const HeifImageDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

SORVELIN_MODULE_ENTRY(heif, &sorvelin::imaging::HeifDecoder())

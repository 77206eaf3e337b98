// Camera RAW through LibRaw (the thread-safe build: every call has its own LibRaw object).
// Sizes are the processed picture's, after the camera's rotation. Cameras LibRaw does not know
// (newer CR3 bodies) fall back to Exiv2, which still lists the embedded JPEG previews.
#include <libraw/libraw.h>

#include <chrono>
#include <exiv2/exiv2.hpp>
#include <memory>

#include "app/platform/module.h"
#include "engine/exiv2_init.h"
#include "engine/imaging/decoder_io.h"
#include "engine/imaging/decoders_b.h"
#include "engine/imaging/decoders_b_support.h"

namespace sorvelin::imaging {

namespace {

using support::Status;

// LibRaw refuses raw buffers above this; a damaged header cannot make it allocate more.
constexpr unsigned kRawMemoryMb = 512;
// A full decode that runs longer than this is cancelled through LibRaw's progress callback.
constexpr auto kDecodeBudget = std::chrono::seconds(60);
// Embedded previews are read whole through Exiv2; larger ones are not previews.
constexpr uint32_t kMaxPreviewBytes = 64u << 20;

std::unique_ptr<LibRaw> NewLibRaw() {
  // Without these flags LibRaw prints memory and data errors to stderr.
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK |
                                      LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  raw->imgdata.params.max_raw_memory_mb = kRawMemoryMb;
  return raw;
}

int CancelAfterDeadline(void* data, LibRaw_progress, int, int) {
  auto* deadline = static_cast<std::chrono::steady_clock::time_point*>(data);
  return std::chrono::steady_clock::now() > *deadline ? 1 : 0;
}

struct RawInfo {
  int width = 0;  // after rotation and pixel-aspect correction
  int height = 0;
  int flip = 0;
  bool has_thumbnail = false;
};

// open_file alone: reads the headers, decodes no pixels.
bool IdentifyWithLibRaw(const std::string& path, RawInfo& info) {
  auto raw = NewLibRaw();
  if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS) return false;
  info.flip = raw->imgdata.sizes.flip;
  const auto& thumb = raw->imgdata.thumbnail;
  // The format is only known after unpack_thumb; the size already is.
  info.has_thumbnail = thumb.tlength > 0 && thumb.twidth > 0;
  if (raw->adjust_sizes_info_only() != LIBRAW_SUCCESS) return false;
  info.width = raw->imgdata.sizes.iwidth;
  info.height = raw->imgdata.sizes.iheight;
  return support::SaneSize(info.width, info.height);
}

// --- Exiv2 fallback --------------------------------------------------------------------------

struct Exiv2Info {
  int width = 0;
  int height = 0;
  int flip = 0;
  Exiv2::PreviewPropertiesList jpeg_previews;  // smallest first
};

long ExifLong(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return 0;
  return it->toLong();
}

std::unique_ptr<Exiv2::Image> OpenWithExiv2(const std::string& path, Exiv2Info& info) {
  InitExiv2();
  // Exiv2 0.27 hands out an auto_ptr.
  std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path).release());
  if (!image) return nullptr;
  image->readMetadata();
  const auto& exif = image->exifData();
  info.width = image->pixelWidth();
  info.height = image->pixelHeight();
  if (info.width <= 0 || info.height <= 0) {
    info.width = static_cast<int>(ExifLong(exif, "Exif.Photo.PixelXDimension"));
    info.height = static_cast<int>(ExifLong(exif, "Exif.Photo.PixelYDimension"));
  }
  info.flip =
      support::FlipFromExifOrientation(static_cast<int>(ExifLong(exif, "Exif.Image.Orientation")));
  Exiv2::PreviewManager previews(*image);
  for (const auto& p : previews.getPreviewProperties())
    if (p.mimeType_ == "image/jpeg" && p.size_ > 0 && p.size_ <= kMaxPreviewBytes)
      info.jpeg_previews.push_back(p);
  if (info.width <= 0 || info.height <= 0) {
    if (info.jpeg_previews.empty()) return nullptr;
    info.width = static_cast<int>(info.jpeg_previews.back().width_);
    info.height = static_cast<int>(info.jpeg_previews.back().height_);
  }
  // Sizes as the picture is shown, like LibRaw's.
  if (info.flip & 4) std::swap(info.width, info.height);
  if (!support::SaneSize(info.width, info.height)) return nullptr;
  return image;
}

bool IdentifyWithExiv2(const std::string& path, RawInfo& info) {
  try {
    Exiv2Info ex;
    if (!OpenWithExiv2(path, ex)) return false;
    info.width = ex.width;
    info.height = ex.height;
    info.flip = ex.flip;
    info.has_thumbnail = !ex.jpeg_previews.empty();
    return true;
  } catch (...) {
    return false;
  }
}

// The largest embedded JPEG preview, or with smallest_covering the smallest one that still
// covers the minimum size.
bool PreviewWithExiv2(const std::string& path, const DecodeRequest& request, bool smallest_covering,
                      Bitmap& out, RawInfo& info) {
  try {
    Exiv2Info ex;
    auto image = OpenWithExiv2(path, ex);
    if (!image || ex.jpeg_previews.empty()) return false;
    info.width = ex.width;
    info.height = ex.height;
    const Exiv2::PreviewProperties* chosen = &ex.jpeg_previews.back();
    if (smallest_covering) {
      for (const auto& p : ex.jpeg_previews) {
        if (static_cast<int>(std::min(p.width_, p.height_)) >=
            std::max(request.min_width, request.min_height)) {
          chosen = &p;
          break;
        }
      }
    }
    Exiv2::PreviewManager previews(*image);
    Exiv2::PreviewImage preview = previews.getPreviewImage(*chosen);
    int w = 0, h = 0;
    if (!support::DecodeJpegMemory(preview.pData(), preview.size(), request.min_width,
                                   request.min_height, out, &w, &h))
      return false;
    support::ApplyFlip(out, ex.flip);
    return !out.empty();
  } catch (...) {
    out.Clear();
    return false;
  }
}

// --- LibRaw pixel paths ----------------------------------------------------------------------

bool CopyProcessed(const libraw_processed_image_t* img, const DecodeRequest& request, Bitmap& out) {
  if (img->type != LIBRAW_IMAGE_BITMAP || (img->colors != 1 && img->colors != 3) ||
      (img->bits != 8 && img->bits != 16) || !support::SaneSize(img->width, img->height))
    return false;
  const size_t bytes = static_cast<size_t>(img->bits / 8);
  const size_t need = static_cast<size_t>(img->width) * img->height * img->colors * bytes;
  if (img->data_size < need) return false;
  RowSink sink(img->width, img->height, request, out);
  std::vector<uint8_t> row(static_cast<size_t>(img->width) * 3);
  const uint8_t* src = img->data;
  // 16-bit samples are in host order; the high byte is the 8-bit value.
  const size_t hi = bytes == 2 ? 1 : 0;
  for (int y = 0; y < img->height; ++y) {
    uint8_t* direct = sink.DirectRow(y);
    uint8_t* dst = direct ? direct : row.data();
    for (int x = 0; x < img->width; ++x, dst += 3) {
      if (img->colors == 3) {
        dst[0] = src[hi], dst[1] = src[bytes + hi], dst[2] = src[2 * bytes + hi];
        src += 3 * bytes;
      } else {
        dst[0] = dst[1] = dst[2] = src[hi];
        src += bytes;
      }
    }
    if (!direct) sink.Put(y, row.data());
  }
  sink.Finish();
  return true;
}

// LibRaw's thumbnail is the file's embedded preview (the largest one it finds).
bool ThumbnailWithLibRaw(const std::string& path, const DecodeRequest& request, bool crop_bands,
                         Bitmap& out) {
  auto raw = NewLibRaw();
  if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS) return false;
  const auto& thumb = raw->imgdata.thumbnail;
  if (thumb.tlength == 0) return false;
  if (raw->unpack_thumb() != LIBRAW_SUCCESS) return false;
  int rc = 0;
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> img(
      raw->dcraw_make_mem_thumb(&rc), &LibRaw::dcraw_clear_mem);
  if (!img || rc != LIBRAW_SUCCESS) return false;
  const int flip = raw->imgdata.sizes.flip;
  const bool swap = (flip & 4) != 0;
  const int min_w = swap ? request.min_height : request.min_width;
  const int min_h = swap ? request.min_width : request.min_height;
  bool ok = false;
  if (img->type == LIBRAW_IMAGE_JPEG) {
    int w = 0, h = 0;
    ok = support::DecodeJpegMemory(img->data, img->data_size, min_w, min_h, out, &w, &h);
  } else {
    ok = CopyProcessed(img.get(), DecodeRequest{}, out);
  }
  if (!ok || out.empty()) return false;
  // The bands lie above and below the stored picture, so they go before it is turned.
  if (crop_bands) CropBlackBands(out);
  support::ApplyFlip(out, flip);
  return true;
}

bool FullWithLibRaw(const std::string& path, const DecodeRequest& request, const RawInfo& info,
                    Bitmap& out) {
  auto raw = NewLibRaw();
  auto deadline = std::chrono::steady_clock::now() + kDecodeBudget;
  raw->set_progress_handler(&CancelAfterDeadline, &deadline);
  auto& params = raw->imgdata.params;
  // Half size skips demosaicing: each 2x2 sensor block becomes one pixel.
  const bool wants_full = request.min_width <= 0 && request.min_height <= 0;
  params.half_size =
      !wants_full && info.width / 2 >= request.min_width && info.height / 2 >= request.min_height;
  params.use_camera_wb = 1;
  params.output_bps = 8;
  params.user_qual = 0;  // bilinear when a full-size demosaic is asked for: the fastest
  if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS) return false;
  // The sensor data (two bytes a photosite) and the processed picture (four 16-bit channels a
  // pixel, a quarter of the photosites at half size), both at the file's full size. A file
  // without a colour filter pattern (a linear DNG) holds several samples a photosite and is
  // processed whole: measured at about 24 bytes a photosite.
  const auto& sizes = raw->imgdata.sizes;
  const int64_t photosites = int64_t{sizes.raw_width} * sizes.raw_height;
  MemoryShare share(raw->imgdata.idata.filters == 0
                        ? photosites * 24
                        : photosites * 2 + (params.half_size ? photosites / 4 : photosites) * 8);
  if (!share.ok()) return false;
  if (raw->unpack() != LIBRAW_SUCCESS) return false;
  if (raw->dcraw_process() != LIBRAW_SUCCESS) return false;
  int rc = 0;
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> img(
      raw->dcraw_make_mem_image(&rc), &LibRaw::dcraw_clear_mem);
  if (!img || rc != LIBRAW_SUCCESS) return false;
  return CopyProcessed(img.get(), request, out);
}

class RawDecoder final : public ImageDecoder {
 public:
  DecodeResult ReadInfo(const std::string& path) const override {
    DecodeResult r = Status(support::CheckReadable(path));
    if (r.status != DecodeStatus::Ok) return r;
    RawInfo info;
    if (!Identify(path, info)) return Status(DecodeStatus::Corrupt);
    r.full_width = info.width;
    r.full_height = info.height;
    r.has_thumbnail = info.has_thumbnail;
    return r;
  }

  DecodeResult Decode(const std::string& path, const DecodeRequest& request,
                      Bitmap& out) const override {
    out.Clear();
    DecodeResult r = ReadInfo(path);
    if (r.status != DecodeStatus::Ok || request.what == DecodeWhat::RawIdentify) return r;
    RawInfo info;
    info.width = r.full_width;
    info.height = r.full_height;
    bool ok = false;
    try {
      switch (request.what) {
        case DecodeWhat::Thumbnail:
          ok = ThumbnailWithLibRaw(path, request, true, out) ||
               PreviewWithExiv2(path, request, true, out, info);
          break;
        case DecodeWhat::RawPreview:
          ok = ThumbnailWithLibRaw(path, request, false, out) ||
               PreviewWithExiv2(path, request, false, out, info);
          break;
        default:
          // A camera LibRaw cannot decode still has its previews: better than no picture.
          ok = FullWithLibRaw(path, request, info, out) ||
               PreviewWithExiv2(path, request, false, out, info);
          break;
      }
    } catch (...) {
      ok = false;  // LibRaw reports through codes; anything thrown is a failure of this file
    }
    if (!ok || out.empty()) {
      out.Clear();
      r.status = DecodeStatus::Corrupt;
    }
    return r;
  }

 private:
  static bool Identify(const std::string& path, RawInfo& info) {
    try {
      return IdentifyWithLibRaw(path, info) || IdentifyWithExiv2(path, info);
    } catch (...) {
      return false;
    }
  }
};

}  // namespace

void CropBlackBands(Bitmap& bitmap) {
  constexpr int kTolerance = 35;
  const int w = bitmap.width(), h = bitmap.height();
  int top = -1, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bitmap.row(y);
    bool content = false;
    for (int i = 0; i < w * 3 && !content; ++i) content = p[i] > kTolerance;
    if (content) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top < 0 || top <= 5 || bottom >= h - 5) return;
  const int rows = bottom - top + 1;
  std::memmove(bitmap.row(0), bitmap.row(top), static_cast<size_t>(rows) * bitmap.stride());
  bitmap.Resize(w, rows);
}

const ImageDecoder& RawImageDecoder() {
  static const RawDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

SORVELIN_MODULE_ENTRY(raw, &sorvelin::imaging::RawImageDecoder())

/*
 * Reads an EMF file whole, takes its full size from the EMF header, converts it to SVG with
 * emf2svg and draws that SVG with librsvg onto a white cairo RGB24 surface, then unpacks the
 * pixels into packed 8-bit RGB. The drawn size follows the requested minimum but never exceeds the
 * picture's own size or kMaxSide on its longer side. A file that cannot be opened returns
 * AccessDenied; any other failure returns the Picture without an Ok status.
 */
#include "emf_render.h"

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/imaging/emf_header.h"

namespace sorvelin::imaging::helper {

namespace {

// Reading gives up with a failed Picture once the file grows past this.
constexpr size_t kMaxEmfBytes = 64u << 20;
constexpr int kMaxSide = 8192;

// Lets std::unique_ptr release a C object through its own free function, skipping null.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
void FreeChars(char* p) {
  std::free(p);
}
void UnrefHandle(RsvgHandle* h) {
  g_object_unref(h);
}
using CharPtr = std::unique_ptr<char, Deleter<char, FreeChars>>;
using HandlePtr = std::unique_ptr<RsvgHandle, Deleter<RsvgHandle, UnrefHandle>>;
using SurfacePtr =
    std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;

}  // namespace

Picture RenderEmf(const std::string& path, int min_width, int min_height) {
  Picture pic;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    pic.status = DecodeStatus::AccessDenied;
    return pic;
  }
  std::vector<char> data;
  data.reserve(kEmfHeaderBytes);
  char buf[65536];
  // read() fails on the last, partial block, so the gcount check is what keeps those bytes.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    data.insert(data.end(), buf, buf + in.gcount());
    if (data.size() > kMaxEmfBytes) return pic;
  }
  int full_w = 0, full_h = 0;
  if (!EmfPictureSize(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &full_w, &full_h))
    return pic;
  // The full size stays in pic even when a later step fails.
  pic.full_width = full_w;
  pic.full_height = full_h;

  generatorOptions options{};
  options.nameSpace = const_cast<char*>("svg");
  options.svgDelimiter = true;
  options.emfplus = true;
  char* svg_raw = nullptr;
  size_t svg_len = 0;
  int converted = emf2svg(data.data(), data.size(), &svg_raw, &svg_len, &options);
  // Owns the converter's buffer so std::free runs on every return below.
  CharPtr svg(svg_raw);
  if (!converted || !svg || svg_len == 0) return pic;

  GError* error = nullptr;
  HandlePtr handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.get()), svg_len, &error));
  if (error) g_error_free(error);
  if (!handle) return pic;
  double svg_w = 0, svg_h = 0;
  // Without a usable intrinsic SVG size, the header size stands in as the drawing's units.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svg_w, &svg_h) || svg_w <= 0 ||
      svg_h <= 0) {
    svg_w = full_w;
    svg_h = full_h;
  }

  // A vector picture can be drawn at any size: as small as still covers the request, never
  // above its own size, and bounded so a huge page does not become a huge bitmap.
  double scale = 1.0;
  // Example: full 4000x3000 with a request of 400x200 gives max(0.1, 0.067) = 0.1, so 400x300;
  // with no request, 20000x10000 is capped at 8192/20000 = 0.4096, so 8192x4096.
  if (min_width > 0 || min_height > 0)
    scale = std::min(1.0, std::max(static_cast<double>(min_width) / full_w,
                                   static_cast<double>(min_height) / full_h));
  scale = std::min(scale, static_cast<double>(kMaxSide) / std::max(full_w, full_h));
  const int w = std::max(1, static_cast<int>(std::lround(full_w * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(full_h * scale)));

  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return pic;
  CairoPtr cr(cairo_create(surface.get()));
  // RGB24 keeps no alpha, so transparent areas must show as white.
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  // Maps the SVG's own units onto the bitmap, stretching when they differ from the header size.
  cairo_scale(cr.get(), w / svg_w, h / svg_h);
  RsvgRectangle viewport{0, 0, svg_w, svg_h};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
    if (error) g_error_free(error);
    return pic;
  }
  cairo_surface_flush(surface.get());

  const unsigned char* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  pic.rgb.resize(static_cast<size_t>(w) * h * 3);
  uint8_t* dst = pic.rgb.data();
  for (int y = 0; y < h; ++y) {
    // Rows are addressed by stride, which can exceed w * 4.
    const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t px = row[x];  // 0x00RRGGBB in host order
      *dst++ = static_cast<uint8_t>(px >> 16);
      *dst++ = static_cast<uint8_t>(px >> 8);
      *dst++ = static_cast<uint8_t>(px);
    }
  }
  pic.width = w;
  pic.height = h;
  pic.status = DecodeStatus::Ok;
  return pic;
}

}  // namespace sorvelin::imaging::helper

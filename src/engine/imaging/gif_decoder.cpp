// GIF through giflib: the first picture the file shows. The records are walked by hand instead of
// slurping the file, so an animation of a thousand frames costs no more than its first.
//
// A still GIF may be built from several images drawn on one screen (tiles that together carry
// more than 256 colours); they are all drawn. In an animation only the first frame is, plus, when
// the first image has no timing of its own, the timed image drawn over it (an untimed backdrop).
// Transparent pixels and screen areas no image covers are white, like transparent areas of the
// other formats; images are clipped to the logical screen, which only when the file leaves it at
// 0 takes the first image's extent. A screen too large to hold at full size (kReduceAbovePixels)
// shows its first image only, reduced row by row as it is decoded.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/module.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

// Images drawn into one picture at most; still GIFs with more tiles than this do not exist in
// practice, and the cap keeps a hostile file from looping over thousands of images.
constexpr int kMaxImages = 256;

int ReadFromSource(GifFileType* gif, GifByteType* dst, int n) {
  if (n <= 0) return 0;
  return static_cast<int>(
      static_cast<ByteSource*>(gif->UserData)->Read(dst, static_cast<size_t>(n)));
}

struct Gif {
  GifFileType* file = nullptr;
  explicit Gif(ByteSource& src) {
    int error = 0;
    file = DGifOpen(&src, ReadFromSource, &error);
  }
  ~Gif() {
    int error = 0;
    if (file) DGifCloseFile(file, &error);
  }
};

// The graphic control block in force for the next image.
struct Control {
  bool present = false;
  int delay = 0;
  int disposal = 0;
  int transparent = -1;
};

enum class Record { Image, End, Error };

// Reads records up to the next image descriptor (afterwards gif->Image describes it and its pixel
// data is next), collecting its graphic control block and noting an animation's loop block.
Record NextImage(GifFileType* gif, Control& control, bool& animation) {
  control = Control{};
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return Record::Error;
    if (type == TERMINATE_RECORD_TYPE) return Record::End;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Record::Error;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        control.present = true;
        control.disposal = (block[1] >> 2) & 7;
        control.delay = block[2] | (block[3] << 8);
        control.transparent = (block[1] & 0x01) ? block[4] : -1;
      } else if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] >= 11 &&
                 (memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
                  memcmp(block + 1, "ANIMEXTS1.0", 11) == 0)) {
        animation = true;
      }
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return Record::Error;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return Record::Error;
    const GifImageDesc& d = gif->Image;
    if (d.Width < 0 || d.Height < 0 || d.Left < 0 || d.Top < 0) return Record::Error;
    return Record::Image;
  }
}

// The picture's size: the logical screen, or the first image's extent when the screen is empty.
bool CanvasSize(const GifFileType* gif, int* w, int* h) {
  const GifImageDesc& d = gif->Image;
  bool screen = gif->SWidth > 0 && gif->SHeight > 0;
  *w = screen ? gif->SWidth : d.Left + d.Width;
  *h = screen ? gif->SHeight : d.Top + d.Height;
  return *w > 0 && *h > 0;
}

// Row order of an interlaced image: four passes starting at rows 0, 4, 2, 1.
int InterlacedRow(int i, int height) {
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    int rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (i < rows) return kStart[pass] + i * kStep[pass];
    i -= rows;
  }
  return height - 1;
}

// Draws the current image onto the canvas, clipped to it.
bool DrawImage(GifFileType* gif, const Control& control, Bitmap& canvas, Scratch& scratch) {
  const GifImageDesc& d = gif->Image;
  if (d.Width == 0 || d.Height == 0) return true;  // draws nothing, and has no pixel data to skip
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  // A file without any palette gets a grey ramp, as the format's readers have always done.
  GifColorType grey[256];
  int colours = 256;
  const GifColorType* palette = grey;
  if (map && map->Colors && map->ColorCount > 0) {
    palette = map->Colors;
    colours = map->ColorCount;
  } else {
    for (int i = 0; i < 256; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  }
  GifPixelType* line = scratch.Get(static_cast<size_t>(d.Width));
  for (int i = 0; i < d.Height; ++i) {
    if (DGifGetLine(gif, line, d.Width) != GIF_OK) return false;
    int y = d.Top + (d.Interlace ? InterlacedRow(i, d.Height) : i);
    if (y >= canvas.height() || d.Left >= canvas.width()) continue;
    int visible = std::min(d.Width, canvas.width() - d.Left);
    uint8_t* p = canvas.row(y) + static_cast<size_t>(d.Left) * 3;
    for (int x = 0; x < visible; ++x, p += 3) {
      int index = line[x];
      if (index == control.transparent) continue;
      // Indices past the palette's end are black, not a read beyond it.
      if (index >= colours) {
        p[0] = p[1] = p[2] = 0;
        continue;
      }
      p[0] = palette[index].Red, p[1] = palette[index].Green, p[2] = palette[index].Blue;
    }
  }
  return true;
}

// A canvas too large to hold at full size: the first image alone is drawn, row by row into the
// sink (transparent pixels and the rest of the canvas white). Still pictures built from several
// tiles are small; a picture this large is one image.
bool DrawFirstImage(GifFileType* gif, const Control& control, int canvas_w, int canvas_h,
                    RowSink& sink, Scratch& scratch) {
  const GifImageDesc& d = gif->Image;
  if (d.Width == 0 || d.Height == 0) return true;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  const bool has_palette = map && map->Colors && map->ColorCount > 0;
  const int colours = has_palette ? map->ColorCount : 256;
  uint8_t* buffer = scratch.Get(static_cast<size_t>(d.Width) * 4);
  GifPixelType* line = buffer;
  uint8_t* rgb = buffer + d.Width;
  const int visible = d.Left < canvas_w ? std::min(d.Width, canvas_w - d.Left) : 0;
  for (int i = 0; i < d.Height; ++i) {
    if (DGifGetLine(gif, line, d.Width) != GIF_OK) return false;
    int y = d.Top + (d.Interlace ? InterlacedRow(i, d.Height) : i);
    if (y >= canvas_h || visible <= 0) continue;
    uint8_t* p = rgb;
    for (int x = 0; x < visible; ++x, p += 3) {
      const int index = line[x];
      if (index == control.transparent) {
        p[0] = p[1] = p[2] = 255;
      } else if (!has_palette) {
        p[0] = p[1] = p[2] = static_cast<uint8_t>(index);
      } else if (index >= colours) {
        p[0] = p[1] = p[2] = 0;
      } else {
        p[0] = map->Colors[index].Red, p[1] = map->Colors[index].Green,
        p[2] = map->Colors[index].Blue;
      }
    }
    sink.Put(y, rgb, d.Left, 1, visible);
  }
  return true;
}

// What an image's disposal leaves for the next one: its area cleared to the (white) background,
// or the canvas as it was before the image.
void Dispose(const GifImageDesc& d, const Control& control, const Bitmap& before, Bitmap& canvas) {
  if (control.disposal == 3 && !before.empty()) {
    std::copy(before.data(), before.data() + before.stride() * before.height(), canvas.data());
  } else if (control.disposal == 2) {
    for (int y = d.Top; y < std::min(canvas.height(), d.Top + d.Height); ++y)
      for (int x = d.Left; x < std::min(canvas.width(), d.Left + d.Width); ++x)
        canvas.set_pixel(x, y, {255, 255, 255});
  }
}

class GifImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string*) const override {
    DecodeResult result;
    Gif gif(src);
    Control control;
    bool animation = false;
    if (!gif.file || NextImage(gif.file, control, animation) != Record::Image ||
        !CanvasSize(gif.file, &result.full_width, &result.full_height))
      return result;
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string*, const DecodeRequest& request,
                          Bitmap& out) const override {
    Gif gif(src);
    Control control;
    bool animation = false;
    int w = 0, h = 0;
    if (!gif.file || NextImage(gif.file, control, animation) != Record::Image ||
        !CanvasSize(gif.file, &w, &h) || !FitsPixelBound(w, h))
      return Failed(DecodeStatus::Corrupt, out);
    DecodeResult result;
    result.full_width = w;
    result.full_height = h;
    if (int64_t{w} * h > kReduceAbovePixels) {
      Scratch scratch(Scratch::kPixels);
      RowSink sink(w, h, request, out);
      if (!DrawFirstImage(gif.file, control, w, h, sink, scratch))
        return Failed(DecodeStatus::Corrupt, out);
      sink.Finish();
      result.status = DecodeStatus::Ok;
      return result;
    }
    out.Resize(w, h);
    out.Fill({255, 255, 255});
    Scratch scratch(Scratch::kPixels);
    Bitmap before;
    for (int drawn = 0;;) {
      if (control.disposal == 3) before = out;
      if (!DrawImage(gif.file, control, out, scratch)) {
        // The first image is the picture; damage after it only ends the compositing.
        if (drawn == 0) return Failed(DecodeStatus::Corrupt, out);
        break;
      }
      ++drawn;
      const bool untimed_backdrop = animation && !control.present;
      if (drawn >= kMaxImages || (animation && !untimed_backdrop) ||
          (!animation && control.delay > 0))
        break;
      const GifImageDesc drawn_desc = gif.file->Image;
      const Control drawn_control = control;
      if (NextImage(gif.file, control, animation) != Record::Image) break;
      // An untimed image in an animation is a backdrop only for a timed one.
      if (untimed_backdrop && !control.present) break;
      Dispose(drawn_desc, drawn_control, before, out);
    }
    result.status = DecodeStatus::Ok;
    return result;
  }
};

}  // namespace

const ImageDecoder& GifDecoder() {
  static const GifImageDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

SORVELIN_MODULE_ENTRY(gif, &sorvelin::imaging::GifDecoder())

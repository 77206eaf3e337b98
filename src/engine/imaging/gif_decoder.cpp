// GIF through giflib, first frame only. The records are walked by hand instead of slurping the
// file, so an animation of a thousand frames costs no more than its first. The frame is placed on
// the logical screen at its offset; transparent pixels and the screen outside the frame are white,
// like transparent areas of the other formats.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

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

struct FirstFrame {
  int canvas_width = 0;
  int canvas_height = 0;
  int transparent = -1;  // palette index shown as background, -1 when none
};

// Walks the records up to the first image's descriptor, collecting its graphic control block.
// Afterwards gif->Image describes that frame and its pixel data is next in the stream.
bool SeekFirstFrame(GifFileType* gif, FirstFrame& frame) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        frame.transparent = (block[1] & 0x01) ? block[4] : -1;
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return false;
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return false;
    // Encoders that leave the logical screen at 0 x 0 or smaller than the frame exist; the
    // picture is then the union of both.
    frame.canvas_width = std::max(gif->SWidth, d.Left + d.Width);
    frame.canvas_height = std::max(gif->SHeight, d.Top + d.Height);
    return true;
  }
}

// Row order of an interlaced frame: four passes starting at rows 0, 4, 2, 1.
int InterlacedRow(int i, int height) {
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    int rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (i < rows) return kStart[pass] + i * kStep[pass];
    i -= rows;
  }
  return height - 1;
}

class GifImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string*) const override {
    DecodeResult result;
    Gif gif(src);
    FirstFrame frame;
    if (!gif.file || !SeekFirstFrame(gif.file, frame)) return result;
    result.full_width = frame.canvas_width;
    result.full_height = frame.canvas_height;
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string*, const DecodeRequest&,
                          Bitmap& out) const override {
    Gif gif(src);
    FirstFrame frame;
    if (!gif.file || !SeekFirstFrame(gif.file, frame)) return Failed(DecodeStatus::Corrupt, out);
    if (!FitsPixelBound(frame.canvas_width, frame.canvas_height))
      return Failed(DecodeStatus::Corrupt, out);
    const GifImageDesc& d = gif.file->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif.file->SColorMap;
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

    out.Resize(frame.canvas_width, frame.canvas_height);
    out.Fill({255, 255, 255});
    Scratch scratch(Scratch::kPixels);
    GifPixelType* line = scratch.Get(static_cast<size_t>(d.Width));
    for (int i = 0; i < d.Height; ++i) {
      if (DGifGetLine(gif.file, line, d.Width) != GIF_OK) return Failed(DecodeStatus::Corrupt, out);
      int y = d.Top + (d.Interlace ? InterlacedRow(i, d.Height) : i);
      uint8_t* p = out.row(y) + static_cast<size_t>(d.Left) * 3;
      for (int x = 0; x < d.Width; ++x, p += 3) {
        int index = line[x];
        if (index == frame.transparent) continue;
        // Indices past the palette's end are black, not a read beyond it.
        if (index >= colours) {
          p[0] = p[1] = p[2] = 0;
          continue;
        }
        p[0] = palette[index].Red, p[1] = palette[index].Green, p[2] = palette[index].Blue;
      }
    }
    DecodeResult result;
    result.full_width = frame.canvas_width;
    result.full_height = frame.canvas_height;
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

/*
 * Writes test images in several formats from a Bitmap so decoder tests have known input to read
 * back. JPEG, PNG, GIF, TIFF and WebP are written directly through their libraries. Animated WebP,
 * JPEG 2000 and HEIF are made by writing a temporary PNG or PPM and running an external encoder
 * through Run. Every failure goes through Check and throws. Quadrants, Expected and ShowsQuadrants
 * share one four-colour layout, so a decoded file can be checked by sampling one point per
 * quadrant; the palette PNG and GIF writers only map pixels that match those four colours.
 */
#include "engine/imaging/decoder_fixtures.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "engine/exiv2_init.h"

namespace sorvelin::test {

namespace {
// Throws instead of returning, so a failed fixture step stops the test at once instead of leaving
// a partial file behind.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("fixture: " + what);
}

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen). For example, a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Writes a binary P6 header with width, height and maxval 255, then stride times height bytes
// taken straight from data().
void WritePpm(const std::string& path, const Bitmap& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width() << " " << image.height() << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.stride() * image.height()));
  Check(out.good(), "ppm " + path);
}

// The split falls at width/2 and height/2. With width 5, columns 0–1 are left and columns 2–4 are
// right.
RGB Expected(const Bitmap& b, int x, int y) {
  bool right = x >= b.width() / 2, bottom = y >= b.height() / 2;
  return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
}
}  // namespace

Bitmap Quadrants(int width, int height) {
  Bitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.set_pixel(x, y, Expected(b, x, y));
  return b;
}

// Each of the three channels must be within tolerance on its own; one channel outside the limit
// fails the whole pixel.
bool Near(RGB a, RGB b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Samples only the centre of each quadrant, so blur along the borders from lossy coding or scaling
// does not matter. An 8x8 image is probed at (2,2), (6,2), (2,6) and (6,6). An empty bitmap gives
// false.
bool ShowsQuadrants(const Bitmap& b, int tolerance) {
  if (b.empty()) return false;
  int w = b.width(), h = b.height();
  return Near(b.pixel(w / 4, h / 4), kTopLeft, tolerance) &&
         Near(b.pixel(3 * w / 4, h / 4), kTopRight, tolerance) &&
         Near(b.pixel(w / 4, 3 * h / 4), kBottomLeft, tolerance) &&
         Near(b.pixel(3 * w / 4, 3 * h / 4), kBottomRight, tolerance);
}

void WriteJpeg(const std::string& path, const Bitmap& image, JpegKind kind, int quality) {
  FILE* f = fopen(path.c_str(), "wb");
  Check(f != nullptr, "open " + path);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(image.width());
  c.image_height = static_cast<JDIMENSION>(image.height());
  // One component for Grey, four for Cmyk, and three for every other kind, including Progressive.
  c.input_components = kind == JpegKind::Grey ? 1 : kind == JpegKind::Cmyk ? 4 : 3;
  c.in_color_space = kind == JpegKind::Grey   ? JCS_GRAYSCALE
                     : kind == JpegKind::Cmyk ? JCS_CMYK
                                              : JCS_RGB;
  // jpeg_set_defaults picks its settings from in_color_space, so it must come after the colour
  // space is set. Quality and progression must come after the defaults, or the defaults would
  // overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (kind == JpegKind::Progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Sized for four components, the largest case, and reused for every row.
  std::vector<uint8_t> row(static_cast<size_t>(image.width()) * 4);
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* p = image.row(y);
    for (int x = 0; x < image.width(); ++x, p += 3) {
      if (kind == JpegKind::Grey) {
        // The weights add up to 256, so the shift gives a weighted mean. White stays 255:
        // 255*256>>8 = 255.
        row[x] = static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
      } else if (kind == JpegKind::Cmyk) {
        // Adobe's inverted CMYK with K = 0: the stored values are the RGB values themselves.
        // libjpeg writes the Adobe marker for CMYK, so readers know the inversion.
        row[x * 4] = p[0], row[x * 4 + 1] = p[1], row[x * 4 + 2] = p[2], row[x * 4 + 3] = 255;
      } else {
        row[x * 3] = p[0], row[x * 3 + 1] = p[1], row[x * 3 + 2] = p[2];
      }
    }
    // jpeg_write_scanlines takes an array of row pointers; here each call passes one row.
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The close is checked because buffered output is written only at this point.
  Check(fclose(f) == 0, "close " + path);
}

// Opens an existing JPEG, sets a Make tag, embeds the given JPEG file as the Exif thumbnail and
// writes the metadata back into the same file. InitExiv2 runs first so Exiv2 is set up before its
// first use.
void AddExifThumbnail(const std::string& jpeg_path, const std::string& thumbnail_jpeg_path) {
  InitExiv2();
  auto image = Exiv2::ImageFactory::open(jpeg_path);
  image->readMetadata();
  Exiv2::ExifData exif = image->exifData();
  exif["Exif.Image.Make"] = "Sorvelin test";
  Exiv2::ExifThumb thumb(exif);
  thumb.setJpegThumbnail(thumbnail_jpeg_path);
  image->setExifData(exif);
  image->writeMetadata();
}

void WritePng(const std::string& path, const Bitmap& image, PngKind kind) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  const int w = image.width(), h = image.height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  std::vector<uint16_t> grey16(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      RGB c = image.pixel(x, y);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      // For RgbAlpha, the left half is fully transparent and the right half opaque.
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = (kind == PngKind::RgbAlpha && x < w / 2) ? 0 : 255;
      // Multiplying by 257 spreads 0..255 over the full 16-bit range: 255*257 = 65535. Only the
      // green channel is used.
      grey16[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(c.g * 257);
    }
  int ok = 0;
  switch (kind) {
    case PngKind::Rgb:
      png.format = PNG_FORMAT_RGB;
      // A row stride of 0 tells the simplified libpng API that the rows are tightly packed for the
      // given width and format.
      ok = png_image_write_to_file(&png, path.c_str(), 0, image.data(), 0, nullptr);
      break;
    case PngKind::RgbAlpha:
      png.format = PNG_FORMAT_RGBA;
      ok = png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr);
      break;
    case PngKind::Grey16:
      png.format = PNG_FORMAT_LINEAR_Y;
      ok = png_image_write_to_file(&png, path.c_str(), 0, grey16.data(), 0, nullptr);
      break;
    case PngKind::Palette: {
      png.format = PNG_FORMAT_RGB_COLORMAP;
      const RGB colours[] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
      png.colormap_entries = 4;
      // index starts zeroed, so a pixel that matches none of the four colours gets entry 0.
      std::vector<uint8_t> map, index(static_cast<size_t>(w) * h);
      for (RGB c : colours) map.insert(map.end(), {c.r, c.g, c.b});
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          RGB c = image.pixel(x, y);
          for (uint8_t i = 0; i < 4; ++i)
            if (c == colours[i]) index[static_cast<size_t>(y) * w + x] = i;
        }
      ok = png_image_write_to_file(&png, path.c_str(), 0, index.data(), 0, map.data());
      break;
    }
  }
  // When writing fails, png.message holds libpng's error text.
  Check(ok != 0, std::string("png ") + png.message);
}

void WriteGif(const std::string& path, const Bitmap& quadrants, bool transparent, bool interlaced) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  Check(gif != nullptr, "gif open");
  const RGB colours[] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
  ColorMapObject* map = GifMakeMapObject(4, nullptr);
  for (int i = 0; i < 4; ++i) map->Colors[i] = {colours[i].r, colours[i].g, colours[i].b};
  const int w = quadrants.width(), h = quadrants.height();
  // GIF89 is needed for the graphics control extension that carries transparency.
  EGifSetGifVersion(gif, true);
  Check(EGifPutScreenDesc(gif, w, h, 2, 0, map) == GIF_OK, "gif screen");
  if (transparent) {
    GraphicsControlBlock gcb{};
    // Index 0 is kTopLeft, so that quadrant's colour is the one marked transparent.
    gcb.TransparentColor = 0;
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK,
          "gif gcb");
  }
  Check(EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr) == GIF_OK, "gif image");
  std::vector<int> order;
  // EGifPutLine takes rows in stored order, so an interlaced image is fed in the four GIF passes.
  // For h=8 the order is 0, 4, 2, 6, 1, 3, 5, 7.
  if (interlaced) {
    for (int start : {0, 4, 2, 1})
      for (int y = start; y < h; y += (start == 0 || start == 4) ? 8 : start == 2 ? 4 : 2)
        order.push_back(y);
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (int y : order) {
    for (int x = 0; x < w; ++x) {
      RGB c = quadrants.pixel(x, y);
      for (int i = 0; i < 4; ++i)
        if (c == colours[i]) line[x] = static_cast<GifPixelType>(i);
    }
    Check(EGifPutLine(gif, line.data(), w) == GIF_OK, "gif line");
  }
  GifFreeMapObject(map);
  Check(EGifCloseFile(gif, &err) == GIF_OK, "gif close");
}

// Writes 8-bit contiguous RGB, or RGBA with unassociated alpha and a transparent left half,
// LZW-compressed in 16-row strips. The orientation tag is stored as given and the pixels are left
// as they are.
void WriteTiff(const std::string& path, const Bitmap& image, bool alpha, int orientation) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  Check(tif != nullptr, "tiff open");
  const int w = image.width(), h = image.height(), spp = alpha ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  if (alpha) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint8_t> row(static_cast<size_t>(w) * spp);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      RGB c = image.pixel(x, y);
      uint8_t* p = &row[static_cast<size_t>(x) * spp];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
      if (alpha) p[3] = x < w / 2 ? 0 : 255;
    }
    Check(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1, "tiff row");
  }
  TIFFClose(tif);
}

// The width is fixed at 1728 and each row is resampled by nearest neighbour from x*width/1728.
// With MINISWHITE a set bit is black. A pixel counts as black when its channel sum is under 384.
// All rows go into one strip.
void WriteG3Tiff(const std::string& path, const Bitmap& image) {
  const int w = 1728, h = image.height();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  Check(tif != nullptr, "g3 open");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  std::vector<uint8_t> row(w / 8);
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x) {
      RGB c = image.pixel(x * image.width() / w, y);
      // The most significant bit holds the leftmost pixel. For example, x=10 sets 0x20 in byte 1.
      if (c.r + c.g + c.b < 3 * 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    Check(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1, "g3 row");
  }
  TIFFClose(tif);
}

// Returns the still-compressed bytes of strip 0 without decoding them. It throws unless the file
// has exactly one strip and the whole strip was read.
std::string RawStrip(const std::string& tiff_path) {
  TIFF* tif = TIFFOpen(tiff_path.c_str(), "r");
  Check(tif != nullptr && TIFFNumberOfStrips(tif) == 1, "raw strip open");
  uint64_t* counts = nullptr;
  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  std::string data(static_cast<size_t>(counts[0]), '\0');
  tmsize_t got = TIFFReadRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(data.size()));
  TIFFClose(tif);
  Check(got == static_cast<tmsize_t>(data.size()), "raw strip read");
  return data;
}

// With alpha, the image is encoded lossless as RGBA with a transparent left half. Without alpha,
// it is lossy RGB at quality 90, read using the bitmap's own stride.
void WriteWebp(const std::string& path, const Bitmap& image, bool alpha) {
  uint8_t* out = nullptr;
  size_t size = 0;
  const int w = image.width(), h = image.height();
  if (alpha) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        RGB c = image.pixel(x, y);
        uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = x < w / 2 ? 0 : 255;
      }
    size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  } else {
    size = WebPEncodeRGB(image.data(), w, h, static_cast<int>(image.stride()), 90, &out);
  }
  Check(size > 0, "webp encode");
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
  // The encoder allocated this buffer, so it is released with WebPFree once the bytes are written.
  WebPFree(out);
  Check(f.good(), "webp write");
}

void WriteAnimatedWebp(const std::string& path, const Bitmap& first, const Bitmap& second) {
  std::string a = path + ".1.png", b = path + ".2.png";
  WritePng(a, first);
  WritePng(b, second);
  // Two lossless frames, 100 ms each, looping forever. The temporary PNGs are removed only when
  // the encoder succeeds, because Check throws before the removal.
  Check(Run("img2webp -loop 0 -lossless -d 100 " + Quote(a) + " " + Quote(b) + " -o " +
            Quote(path) + " >/dev/null 2>&1"),
        "img2webp " + path);
  std::remove(a.c_str());
  std::remove(b.c_str());
}

void WriteJpeg2000(const std::string& path, const Bitmap& image, int resolutions) {
  std::string ppm = path + ".ppm";
  WritePpm(ppm, image);
  // -n sets the number of resolution levels in the codestream.
  Check(Run("opj_compress -i " + Quote(ppm) + " -o " + Quote(path) + " -n " +
            std::to_string(resolutions) + " >/dev/null 2>&1"),
        "opj_compress " + path);
  std::remove(ppm.c_str());
}

void WriteHeif(const std::string& path, const Bitmap& image, int thumbnail) {
  std::string png = path + ".png";
  WritePng(png, image);
  std::string cmd = "heif-enc -q 90 ";
  // A positive thumbnail value also asks heif-enc for a thumbnail of that size.
  if (thumbnail > 0) cmd += "-t " + std::to_string(thumbnail) + " ";
  Check(Run(cmd + Quote(png) + " -o " + Quote(path) + " >/dev/null 2>&1"), "heif-enc " + path);
  std::remove(png.c_str());
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// True only for exit status 0. Callers redirect the command's output to /dev/null themselves.
bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

}  // namespace sorvelin::test

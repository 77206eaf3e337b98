#pragma once
// Test images for the decoder tests, written by the formats' own encoders: libjpeg, libpng,
// giflib, libtiff and libwebp in process, OpenJPEG's opj_compress and libheif's heif-enc as tools
// (Debian packages libopenjp2-tools and libheif-examples).
#include <string>

#include "engine/imaging/bitmap.h"

namespace sorvelin::test {

using imaging::Bitmap;
using imaging::RGB;

// Four flat quadrants, colours far apart so lossy codecs keep them distinguishable:
// top-left red, top-right green, bottom-left blue, bottom-right white.
inline constexpr RGB kTopLeft{220, 30, 30}, kTopRight{30, 200, 60}, kBottomLeft{40, 50, 210},
    kBottomRight{250, 250, 250};
Bitmap Quadrants(int width, int height);

// True when every channel of a is within tolerance of b.
bool Near(RGB a, RGB b, int tolerance);
// True when the bitmap shows the four quadrants (sampled at the quadrant centres).
bool ShowsQuadrants(const Bitmap& b, int tolerance);

enum class JpegKind { Baseline, Progressive, Grey, Cmyk };
void WriteJpeg(const std::string& path, const Bitmap& image, JpegKind kind = JpegKind::Baseline,
               int quality = 90);
// Adds an EXIF block with the given JPEG as its thumbnail (through Exiv2).
void AddExifThumbnail(const std::string& jpeg_path, const std::string& thumbnail_jpeg_path);

enum class PngKind { Rgb, RgbAlpha, Grey16, Palette };
// RgbAlpha: the left half fully transparent, the right half opaque.
void WritePng(const std::string& path, const Bitmap& image, PngKind kind = PngKind::Rgb);

// A GIF of the four quadrant colours; with transparent, the top-left colour is the transparent
// index. interlaced writes the rows in the four-pass order.
void WriteGif(const std::string& path, const Bitmap& quadrants, bool transparent = false,
              bool interlaced = false);

// RGB TIFF; with alpha, an RGBA TIFF (unassociated) whose left half is transparent; orientation
// is the value of the Orientation tag (the pixels are stored as given whatever it says).
void WriteTiff(const std::string& path, const Bitmap& image, bool alpha = false,
               int orientation = 1);
// A bilevel 1728-wide Group 3 TIFF in one strip, and the raw strip bytes of that file (a
// headerless fax): black where the image is dark.
void WriteG3Tiff(const std::string& path, const Bitmap& image);
std::string RawStrip(const std::string& tiff_path);

// Lossy WebP; with alpha, lossless RGBA whose left half is transparent.
void WriteWebp(const std::string& path, const Bitmap& image, bool alpha = false);

// An animated WebP (img2webp, lossless) whose first frame is first and second frame second.
void WriteAnimatedWebp(const std::string& path, const Bitmap& first, const Bitmap& second);

// JPEG 2000 through opj_compress: .jp2 writes the box format, .j2k/.j2c a bare codestream.
void WriteJpeg2000(const std::string& path, const Bitmap& image, int resolutions = 6);

// HEIC, or AVIF when the path ends in .avif, through heif-enc; thumbnail > 0 adds a thumbnail
// item of that maximum size.
void WriteHeif(const std::string& path, const Bitmap& image, int thumbnail = 0);

std::string ReadFile(const std::string& path);
// Runs a shell command; false when it fails.
bool Run(const std::string& command);

}  // namespace sorvelin::test

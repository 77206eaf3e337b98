#pragma once
// Image operations the loader needs, over the RGB bitmap: resampling, grey conversion, auto-crop,
// skew detection with rotate-and-crop, exact quarter turns and mirrors. Every operation is
// deterministic: angles go through this file's own sine and cosine and the filters work in fixed
// point, so a given input gives the same bytes on every run and machine. Operations write into a
// caller's bitmap, whose buffer is reused; the scratch space some need is kept per thread.
#include "engine/imaging/bitmap.h"

namespace sorvelin::imaging {

enum TResampleFilter {
  // Point sampling: destination column x takes source column min(w - 1, trunc(x * w / dw)), rows
  // likewise.
  rfNone = 0,
  // Separable Lanczos-3 (support widened by the reduction factor when shrinking).
  rfLanczos3 = 5,
};

// A rectangle of pixels; right and bottom are inclusive.
struct Rect {
  int left = 0, top = 0, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool operator==(const Rect&) const = default;
};

void Copy(const Bitmap& src, Bitmap& dst);

// Resamples src to width x height into dst; src and dst may be the same bitmap. An empty source
// or a non-positive size gives an empty dst.
void Resample(const Bitmap& src, Bitmap& dst, int width, int height, TResampleFilter filter);

// Grey in place, all three bytes set to (77 R + 150 G + 29 B + 128) / 256.
void ConvertToGray(Bitmap& bmp);

// A pixel differs from a colour when, in some channel, the absolute difference exceeds tolerance.
bool DiffersFrom(RGB pixel, RGB colour, int tolerance);

// The smallest rectangle holding every pixel that differs from background by more than
// tolerance; false when there is none (the bitmap is empty or all of that colour).
bool DetectContentRect(const Bitmap& bmp, RGB background, int tolerance, Rect& out);

// The picture inside a frame: a canvas of one colour, the colour all four corners share, around
// the picture, perhaps with thin and sparse marks on it (a status bar's icons and clock, a
// navigation bar, a caption line). The rows that hold pixels differing from the canvas form bands
// separated by rows of pure canvas; a band no taller than kThinBand of the height whose pixels
// differ no more than kSparseBand of the time is a mark on the frame, and the picture runs from the
// first other band to the last. Columns likewise, within those rows. Where every band is a mark,
// the picture holds them all. A frame at one end of an axis only (a dark sky above a lit
// landscape) is part of the picture: that axis is kept whole. Around a plain frame of one colour
// this is DetectContentRect's rectangle. False when no frame is found (out is then undefined).
bool FindFramedPicture(const Bitmap& bmp, int tolerance, Rect& out);
inline constexpr double kThinBand = 0.12;
inline constexpr double kSparseBand = 0.40;

// Crops bmp to DetectContentRect's rectangle; a bitmap with no such pixel is left whole.
// Returns whether the bitmap changed size.
bool AutoCrop(Bitmap& bmp, RGB background, int tolerance);

// Crops to r clipped to the bitmap (empty when nothing is left); in place or into dst.
void Crop(Bitmap& bmp, const Rect& r);
void Crop(const Bitmap& src, const Rect& r, Bitmap& dst);

// Exact rotation by turns quarter turns, always clockwise (turns taken modulo 4); in place or
// into dst (which must not be src).
void RotateQuarterTurns(const Bitmap& src, Bitmap& dst, int turns);
void RotateQuarterTurns(Bitmap& bmp, int turns);

void MirrorLeftRight(Bitmap& bmp);
void MirrorTopBottom(Bitmap& bmp);

// Rotation by angle_deg degrees, counter-clockwise as seen for a positive angle, with bicubic
// interpolation. Rotate keeps the whole picture (dst is its bounding box, the corners filled with
// background); RotateAndCrop keeps the largest upright rectangle inside the rotated picture.
void Rotate(const Bitmap& src, Bitmap& dst, double angle_deg, RGB background);
void RotateAndCrop(const Bitmap& src, Bitmap& dst, double angle_deg);
// The size RotateAndCrop gives for a width x height picture.
void LargestInnerRectSize(int width, int height, double angle_deg, int& out_width, int& out_height);

// The skew of the picture's lines: the angle (in steps of precision_deg, within +-range_deg) that,
// given to Rotate or RotateAndCrop, makes them upright. The picture is first reduced to
// resample_width columns (never enlarged; 0 or below means its own width). With edge_detection the
// lines are the Sobel edges; without, the dark pixels. The angle is found by the projection
// profile: the angle whose row and column sums of those pixels are the most concentrated. Exactly
// 0 for an upright picture, and for one with too few such pixels to tell.
double DetectSkew(const Bitmap& src, int resample_width, double range_deg = 30.0,
                  double precision_deg = 0.1, bool edge_detection = true);

// Sine and cosine of an angle in degrees, by this file's own series (the same bits everywhere).
void SinCosDeg(double deg, double& s, double& c);

}  // namespace sorvelin::imaging

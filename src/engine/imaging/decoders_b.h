#pragma once
// The decoders of camera RAW files, JPEG XR, DICOM, the ImageMagick-read formats (TGA, PCX,
// BMP/DIB/RLE, ICO, CUR, WBMP, PNM, PSD, WMF) and EMF. The extension table hands paths to them;
// each is a stateless object that many threads may use at once.
#include "engine/imaging/decoder.h"

namespace sorvelin::imaging {

// LibRaw, with Exiv2's preview list for cameras LibRaw does not know.
const ImageDecoder& RawImageDecoder();
// jxrlib: .hdp .wdp .jxr, reduced by decoding fewer subbands.
const ImageDecoder& JxrImageDecoder();
// GDCM: the first frame, windowed to 8 bits.
const ImageDecoder& DicomImageDecoder();
// ImageMagick; the coder comes from the path's extension, never from the content.
const ImageDecoder& MagickImageDecoder();
// EMF, converted and rendered in a helper process.
const ImageDecoder& EmfImageDecoder();

// Removes black bands above and below a picture: finds the rows that hold a pixel differing from
// black by more than 35 in some channel and, when the first such row is after row 5 and the last
// before row height - 5, keeps only the rows from the first to the last. Small EXIF thumbnails of
// 3:2 photos carry such bands, which would otherwise make the thumbnail's signature differ from the
// photo's.
void CropBlackBands(Bitmap& bitmap);

}  // namespace sorvelin::imaging

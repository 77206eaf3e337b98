// Extension -> decoder. Each format family's file defines its accessor (a function returning one
// stateless, thread-safe decoder); to add a family, declare its accessor below and add one line to
// kFamilies. The table is spelled out rather than filled by static registration because the
// decoders live in a static library, where an object file nobody references is dropped.
#include <string_view>

#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"
#include "engine/imaging/decoders_b.h"

namespace sorvelin::imaging {

const ImageDecoder& JpegDecoder();
const ImageDecoder& PngDecoder();
const ImageDecoder& GifDecoder();
const ImageDecoder& TiffDecoder();
const ImageDecoder& Jpeg2000Decoder();
const ImageDecoder& WebpDecoder();
const ImageDecoder& HeifDecoder();

namespace {

struct Family {
  // Lower-case extensions without dots, separated by single spaces.
  std::string_view extensions;
  const ImageDecoder& (*decoder)();
};

constexpr Family kFamilies[] = {
    {"jpg jpeg jpe jif jfif", JpegDecoder},
    {"gif", GifDecoder},
    {"png", PngDecoder},
    {"tif tiff fax g3n g3f xif", TiffDecoder},
    {"jp2 j2k jpc j2c", Jpeg2000Decoder},
    {"webp", WebpDecoder},
    {"heic heif hif avif", HeifDecoder},
    {"tga targa vda icb vst pix pcx bmp dib rle wmf ico cur wbmp pxm ppm pgm pbm psd",
     MagickImageDecoder},
    {"emf", EmfImageDecoder},
    {"crw cr2 nef raw pef raf x3f bay orf srf mrw dcr sr2 dng erf mef arw rw2 kdc srw 3fr k25 cam "
     "nrw mos dc2 rw1 rwl ari iiq cr3 fff cap eip dcs drf ptx pxn mdc obm",
     RawImageDecoder},
    {"hdp wdp jxr", JxrImageDecoder},
    {"dcm dicom dic v2", DicomImageDecoder},
};

bool ListHas(std::string_view list, std::string_view ext) {
  while (!list.empty()) {
    size_t space = list.find(' ');
    std::string_view word = list.substr(0, space);
    if (word == ext) return true;
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

const ImageDecoder* ForExtension(const std::string& dotted_lower) {
  if (dotted_lower.size() < 2 || dotted_lower[0] != '.') return nullptr;
  std::string_view ext(dotted_lower);
  ext.remove_prefix(1);
  for (const Family& f : kFamilies)
    if (ListHas(f.extensions, ext)) return &f.decoder();
  return nullptr;
}

}  // namespace

const ImageDecoder* DecoderForPath(const std::string& path) {
  return ForExtension(LowerExtension(path));
}

DecodeResult DecodeMemory(const std::string& extension, const void* data, size_t size,
                          const DecodeRequest& request, Bitmap& out) {
  // Accepts ".webp", "webp" or a whole file name.
  std::string ext = LowerExtension(extension);
  if (ext.empty()) ext = LowerExtension("." + extension);
  const ImageDecoder* decoder = ForExtension(ext);
  if (!decoder) return Failed(DecodeStatus::Unsupported, out);
  return decoder->DecodeBuffer(data, size, request, out);
}

}  // namespace sorvelin::imaging

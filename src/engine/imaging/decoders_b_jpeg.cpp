// The in-memory JPEG decode of the RAW decoder's embedded previews. It lives in the JPEG module
// with the JPEG decoder, so that libjpeg is loaded only by a process that reads a JPEG.
#include <algorithm>
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "engine/imaging/decoders_b_support.h"

namespace sorvelin::imaging::support {

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// The library's default error_exit ends the process; ours returns to the decode call.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(err->jump, 1);
}

void JpegSilent(j_common_ptr, int) {}
void JpegSilentOutput(j_common_ptr) {}

// Kept free of C++ objects with destructors, since a libjpeg error unwinds it by longjmp.
bool DecodeJpegInto(const uint8_t* data, size_t size, int min_width, int min_height, Bitmap& out,
                    int* full_width, int* full_height) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilent;
  err.mgr.output_message = JpegSilentOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    out.Clear();
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
      !SaneSize(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  *full_width = static_cast<int>(cinfo.image_width);
  *full_height = static_cast<int>(cinfo.image_height);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(ReductionFor(static_cast<int>(cinfo.image_width),
                                                         static_cast<int>(cinfo.image_height),
                                                         min_width, min_height, 8));
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  out.Resize(w, h);
  if (cmyk) {
    // Adobe writes inverted CMYK, which is what nearly every CMYK JPEG carries.
    JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                 JPOOL_IMAGE, static_cast<JDIMENSION>(w) * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
      uint8_t* dst = out.row(static_cast<int>(cinfo.output_scanline));
      jpeg_read_scanlines(&cinfo, line, 1);
      const uint8_t* src = line[0];
      for (int x = 0; x < w; ++x, src += 4, dst += 3) {
        dst[0] = static_cast<uint8_t>(src[0] * src[3] / 255);
        dst[1] = static_cast<uint8_t>(src[1] * src[3] / 255);
        dst[2] = static_cast<uint8_t>(src[2] * src[3] / 255);
      }
    }
  } else {
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.row(static_cast<int>(cinfo.output_scanline));
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool DecodeJpegMemory(const uint8_t* data, size_t size, int min_width, int min_height, Bitmap& out,
                      int* full_width, int* full_height) {
  out.Clear();
  if (data == nullptr || size < 4) return false;
  return DecodeJpegInto(data, size, min_width, min_height, out, full_width, full_height);
}

}  // namespace sorvelin::imaging::support

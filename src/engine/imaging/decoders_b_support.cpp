#include "engine/imaging/decoders_b_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace sorvelin::imaging::support {

DecodeStatus CheckReadable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DecodeStatus::AccessDenied;
  ::close(fd);
  return DecodeStatus::Ok;
}

DecodeStatus ReadWholeFile(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DecodeStatus::AccessDenied;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DecodeStatus::AccessDenied;
  }
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return DecodeStatus::Corrupt;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      out.clear();
      return DecodeStatus::AccessDenied;
    }
    if (n == 0) break;  // shrank while reading: keep what is there
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return done > 0 ? DecodeStatus::Ok : DecodeStatus::Corrupt;
}

void ApplyFlip(Bitmap& bitmap, int flip) {
  flip &= 7;
  if (flip == 0 || bitmap.empty()) return;
  const int sw = bitmap.width(), sh = bitmap.height();
  const bool swap = (flip & 4) != 0;
  const int ow = swap ? sh : sw, oh = swap ? sw : sh;
  Bitmap out(ow, oh);
  for (int r = 0; r < oh; ++r) {
    uint8_t* dst = out.row(r);
    for (int c = 0; c < ow; ++c, dst += 3) {
      int sr = swap ? c : r, sc = swap ? r : c;
      if (flip & 2) sr = sh - 1 - sr;
      if (flip & 1) sc = sw - 1 - sc;
      const uint8_t* src = bitmap.row(sr) + static_cast<size_t>(sc) * 3;
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
    }
  }
  bitmap = std::move(out);
}

int FlipFromExifOrientation(int orientation) {
  // Index = orientation; 8 (rotate a quarter turn anticlockwise) is handled below.
  static const int kFlips[8] = {0, 0, 1, 3, 2, 4, 6, 7};
  if (orientation == 8) return 5;
  if (orientation < 1 || orientation > 8) return 0;
  return kFlips[orientation];
}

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

/*
 * Helpers for the RAW, JPEG XR, DICOM, ImageMagick and EMF decoders: checking that a path opens,
 * reading a whole regular file under a size cap, and turning a bitmap by a flip code. ApplyFlip
 * takes codes that FlipFromExifOrientation derives from EXIF orientation values.
 */
#include "engine/imaging/decoders_b_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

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
  // The size is tested for zero or less before the unsigned cast, so a negative st_size never
  // becomes a huge value that slips past max_bytes.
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
    // The vector is cut to the bytes actually read below; if none arrived, the result is Corrupt.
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
      // With bit 4 set, output (r, c) reads source (c, r), so the output dimensions swap;
      // reversals then apply in source coordinates, e.g. flip 3 reads (sh-1-r, sw-1-c), a half
      // turn.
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
  // The table holds indices 0 to 7, so orientation 8 must be answered before indexing; 3 maps to
  // flip 3, a half turn.
  if (orientation == 8) return 5;
  if (orientation < 1 || orientation > 8) return 0;
  return kFlips[orientation];
}

}  // namespace sorvelin::imaging::support

#pragma once
// What the EXIF module (libsorvelin_exif.so, Exiv2 inside) provides to the core: the metadata of
// TExifParams, created, read and formatted on the module's side, and the EXIF thumbnail of a JPEG
// for the JPEG decoder. A table of plain functions, so the core needs no Exiv2 header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/exif.h"

namespace sorvelin {

struct ExifBackend {
  TExifParams::Data* (*create)();
  void (*destroy)(TExifParams::Data* data);
  void (*reset)(TExifParams::Data& data);
  bool (*read_file)(TExifParams::Data& data, const std::string& path);
  bool (*has_exif)(const TExifParams::Data& data);
  bool (*set)(TExifParams::Data& data, const std::string& key, const std::string& text);
  std::string (*date_time_original)(const TExifParams& params);
  std::string (*format_tag)(const TExifParams& params, int tag);
  // The EXIF thumbnail of a file (path) or of an image in memory (path null), when it is a JPEG:
  // its bytes in jpeg. False when there is none or the metadata cannot be read.
  bool (*jpeg_thumbnail)(const std::string* path, const void* data, size_t size,
                         std::vector<uint8_t>& jpeg);
};

// The module's table, loading the module the first time; null when it cannot be loaded (the
// reason has then been written to standard error and the log, once).
const ExifBackend* LoadExifBackend();

}  // namespace sorvelin

/*
 * Connects the engine's EXIF calls to the module that wraps Exiv2: Backend loads that module on
 * first use, and the TExifParams methods and helpers call through its table. When the module
 * cannot be loaded, ReadFile and Set return false, formatted values are empty, and the reason goes
 * once to standard error and the log. Besides this, the file holds the tag display names, the
 * builder that turns each non-empty tag text into a sorted row of the information grid, and a
 * parser for EXIF date-time text.
 */
#include "engine/exif.h"

#include <algorithm>
#include <cstdio>

#include "app/log.h"
#include "app/platform/module.h"
#include "app/text_utils.h"
#include "engine/exif_backend.h"

namespace sorvelin {

namespace {

// Exiv2 lives in a module, loaded by the first reader; null when it cannot be loaded, and then
// every file reads as one without metadata.
const ExifBackend* Backend() {
  // A function-local static is set up once, even with concurrent first callers, so the module is
  // loaded and a failure reported once; a null result is kept, so later calls never retry.
  static const ExifBackend* const backend = [] {
    LazyModule& module = Module("exif");
    const auto* loaded = static_cast<const ExifBackend*>(module.Entry());
    if (!loaded) {
      const std::string problem = "EXIF metadata cannot be read: " + module.error();
      std::fprintf(stderr, "sorvelin: %s\n", problem.c_str());
      LogLine("*** Error: " + problem);
    }
    return loaded;
  }();
  return backend;
}

// Indexed by tag number 0 to 71, the same numbers Format in the module switches on, so the two and
// kExifTagCount must change together.
const char* const kTagNames[kExifTagCount] = {"Description",
                                              "User Comment",
                                              "Camera Make",
                                              "Camera Model",
                                              "Artist",
                                              "Copyright",
                                              "Software",
                                              "Date and Time",
                                              "Original Date and Time",
                                              "Digitized Date and Time",
                                              "Image Width",
                                              "Image Height",
                                              "Resolution",
                                              "Camera Orientation",
                                              "Exposure Time",
                                              "Shutter Speed",
                                              "Exposure Program",
                                              "F-Stop",
                                              "Aperture Value",
                                              "Max Aperture Value",
                                              "ISO Speed Rating",
                                              "Digital Zoom Ratio",
                                              "Scene Capture Type",
                                              "Metering Mode",
                                              "Lighting",
                                              "Flash",
                                              "Focal Length",
                                              "Focal Length in 35mm Film",
                                              "Color Space",
                                              "Sensing Method",
                                              "Scene Type",
                                              "Chroma Sample Point",
                                              "Brightness",
                                              "Exposure Compensation",
                                              "Exposure Mode",
                                              "White Balance",
                                              "Gain Control",
                                              "Contrast",
                                              "Saturation",
                                              "Sharpness",
                                              "Gamma",
                                              "Focal Plane Resolution",
                                              "File Source",
                                              "Exposure Index",
                                              "Subject Distance",
                                              "Subject Distance",
                                              "Subject Area",
                                              "Subject Location",
                                              "Lens Make",
                                              "Lens Model",
                                              "Lens Serial Number",
                                              "Camera Owner Name",
                                              "Body Serial Number",
                                              "GPS Latitude",
                                              "GPS Longitude",
                                              "GPS Altitude",
                                              "GPS Image Direction",
                                              "GPS Movement Direction",
                                              "GPS Movement Speed",
                                              "GPS Date and Time",
                                              "GPS Satellites",
                                              "GPS Version",
                                              "Title (Windows)",
                                              "Comment (Windows)",
                                              "Author (Windows)",
                                              "Keywords (Windows)",
                                              "Subject (Windows)",
                                              "Rating (Windows)",
                                              "Sound File",
                                              "FlashPix Version",
                                              "EXIF Version",
                                              "Interoperability Version"};

}  // namespace

const ExifBackend* LoadExifBackend() {
  // Gives callers outside this file, such as the JPEG decoder's thumbnail path, the same table
  // loaded once.
  return Backend();
}

TExifParams::TExifParams() = default;

TExifParams::~TExifParams() {
  // data_ is only ever made after a non-null backend was returned, so Backend() is non-null
  // whenever data_ is set.
  if (data_) Backend()->destroy(data_);
}

void TExifParams::Reset() {
  // Empties the Data object and keeps it for reuse; params that never read anything have nothing
  // to clear.
  if (data_) Backend()->reset(*data_);
}

bool TExifParams::ReadFile(const std::string& path) {
  // Resets first, so a failed read leaves no metadata of an earlier file; the Data object is
  // created on the first read or set.
  Reset();
  const ExifBackend* backend = Backend();
  if (!backend) return false;
  if (!data_) data_ = backend->create();
  return backend->read_file(*data_, path);
}

bool TExifParams::HasExif() const {
  // False before any read; after one, the module reports whether any EXIF datum was read, and XMP
  // alone does not count.
  return data_ && Backend()->has_exif(*data_);
}

bool TExifParams::Set(const std::string& key, const std::string& text) {
  const ExifBackend* backend = Backend();
  if (!backend) return false;
  if (!data_) data_ = backend->create();
  return backend->set(*data_, key, text);
}

std::string TExifParams::DateTimeOriginalText() const {
  return data_ ? Backend()->date_time_original(*this) : std::string();
}

std::string ExifTagName(int tag) {
  // Guards the table index, so tag -1 or 72 gives an empty name.
  if (tag < 0 || tag >= kExifTagCount) return {};
  return kTagNames[tag];
}

std::string FormatExifTag(const TExifParams& params, int tag) {
  const ExifBackend* backend = Backend();
  return backend ? backend->format_tag(params, tag) : std::string();
}

void FillExifGrid(std::vector<TExifRow>& grid, const TExifParams& params) {
  grid.clear();
  // Rows are built only when EXIF is present, and tags whose text is empty are left out.
  if (!params.HasExif()) return;
  for (int tag = 0; tag < kExifTagCount; ++tag) {
    std::string value = FormatExifTag(params, tag);
    if (!value.empty()) grid.push_back({ExifTagName(tag), std::move(value)});
  }
  // Names are compared case-insensitively, and the stable sort keeps equal names in tag order.
  std::stable_sort(grid.begin(), grid.end(), [](const TExifRow& a, const TExifRow& b) {
    return LowerCaseText(a.TagName) < LowerCaseText(b.TagName);
  });
}

// Reads up to six numbers: three date fields joined by ':', then, after one or more spaces, up to
// three time fields joined by ':'.
bool ParseExifDateTime(std::string_view text, TDateTime& out) {
  int f[6] = {0, 0, 0, 0, 0, 0};
  size_t at = 0;
  auto number = [&](int& v) {
    const size_t start = at;
    v = 0;
    // At most 9 digits per field, so the value stays below 10^9 and cannot overflow int.
    while (at < text.size() && at - start < 9 && text[at] >= '0' && text[at] <= '9')
      v = v * 10 + (text[at++] - '0');
    return at > start;
  };
  auto skip_blanks = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  // Leading spaces are skipped, so " yyyy:mm:dd hh:nn" parses with seconds 0.
  skip_blanks();
  int fields = 0;
  for (; fields < 6; ++fields) {
    // Field 3 is the hour: the end of text here means a date alone, and any character other than a
    // space fails.
    if (fields == 3) {
      if (at == text.size()) break;  // date alone
      if (text[at] != ' ') return false;
      skip_blanks();
    } else if (fields > 0) {
      if (at < text.size() && text[at] == ':') {
        ++at;
      } else if (fields == 5) {
        break;  // hours and minutes only
      } else {
        return false;
      }
    }
    if (!number(f[fields])) return false;
  }
  skip_blanks();
  // Only 3, 5 or 6 fields can reach here; trailing spaces are allowed and anything else fails. A
  // date alone gives midnight, because unread fields stay 0.
  if (at != text.size() || (fields != 3 && fields < 5)) return false;
  // TryEncodeDateTime rejects numbers that name no real date or time, such as month 13.
  return TryEncodeDateTime(f[0], f[1], f[2], f[3], f[4], f[5], 0, out);
}

}  // namespace sorvelin

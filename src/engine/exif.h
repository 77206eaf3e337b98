#pragma once
// EXIF metadata as display texts: the 72-entry tag table, the value text of each tag, the
// "Image Information" rows, and the capture time the EXIF date method compares. Metadata is read
// through Exiv2 without decoding pixels; no Exiv2 error leaves this unit. Exiv2 is loaded (as a
// module) by the first params that read a file or set a field, not before.
#include <string>
#include <string_view>
#include <vector>

#include "app/datetime.h"

namespace sorvelin {

inline constexpr int kExifTagCount = 72;

// The decoded metadata of one file.
class TExifParams {
 public:
  TExifParams();
  ~TExifParams();
  TExifParams(const TExifParams&) = delete;
  TExifParams& operator=(const TExifParams&) = delete;

  // Back to the state of a file without metadata.
  void Reset();
  // Resets, then reads the file's metadata; false when the file cannot be opened or is of a kind
  // the reader does not know (the params are then empty).
  bool ReadFile(const std::string& path);
  bool HasExif() const;
  // Sets one field by its Exiv2 key ("Exif.Photo.ExposureTime") from the value's text form
  // ("1/250"); false when the key or text is rejected. For building metadata by hand.
  bool Set(const std::string& key, const std::string& text);
  // The DateTimeOriginal text, trimmed; empty when absent.
  std::string DateTimeOriginalText() const;

  // Made and kept by the EXIF module; null until a file was read or a field set.
  struct Data;
  const Data* data() const { return data_; }

 private:
  Data* data_ = nullptr;
};

// The display name of tag 0 to 71; empty outside.
std::string ExifTagName(int tag);

// The value text of the tag; empty when absent, out of range, or when reading it fails.
std::string FormatExifTag(const TExifParams& params, int tag);

// "Image Information": one row per tag with a non-empty text, sorted by tag name.
inline constexpr const char* kExifTagNameHeader = "Tag Name";
inline constexpr const char* kExifValueHeader = "Value";
struct TExifRow {
  std::string TagName;
  std::string Value;
};
void FillExifGrid(std::vector<TExifRow>& grid, const TExifParams& params);

// An EXIF date-time "yyyy:mm:dd hh:nn:ss" (seconds, and the time, may be left out) as a local
// date-time; false when it does not parse or names no real date.
bool ParseExifDateTime(std::string_view text, TDateTime& out);

}  // namespace sorvelin

// The Exiv2 side of the EXIF reader, in a module of its own (libsorvelin_exif.so) so that only a
// process that reads metadata loads Exiv2 and what it depends on. Nothing here throws: every
// Exiv2 error becomes an empty value.
#include <langinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exiv2/exiv2.hpp>

#include "app/platform/module.h"
#include "app/text_utils.h"
#include "engine/exif.h"
#include "engine/exif_backend.h"
#include "engine/exiv2_init.h"

namespace sorvelin {

// Keeps the EXIF and XMP data of one read by value, so the image file need not stay open after
// reading.
struct TExifParams::Data {
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
};

namespace {

// Drops trailing NUL bytes first, since stored strings may end in NUL padding, then trims spaces,
// tabs and line breaks at both ends; an all-blank text becomes empty.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

const Exiv2::Exifdatum* Find(const TExifParams& p, const char* key) {
  // Params that never read a file hold nothing.
  if (!p.data()) return nullptr;
  const auto& exif = p.data()->exif;
  // Looks the key up in the EXIF data only; the XMP data is not searched here.
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? nullptr : &*it;
}

bool Present(const TExifParams& p, const char* key) {
  return Find(p, key) != nullptr;
}

std::vector<uint8_t> Bytes(const Exiv2::Exifdatum& d) {
  // Copies the raw value bytes, multi-byte values in little-endian order; an empty value skips the
  // copy.
  std::vector<uint8_t> bytes(d.size());
  if (!bytes.empty()) d.copy(bytes.data(), Exiv2::littleEndian);
  return bytes;
}

// A text field: the stored characters, whatever type the file gave them.
std::string Text(const TExifParams& p, const char* key) {
  const Exiv2::Exifdatum* d = Find(p, key);
  if (!d) return {};
  // A CommentValue gives its comment() text; ASCII, undefined and byte types are taken as their
  // raw bytes, and any other type as its toString form.
  if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&d->value()))
    return Trim(comment->comment());
  if (d->typeId() == Exiv2::asciiString || d->typeId() == Exiv2::undefined ||
      d->typeId() == Exiv2::unsignedByte) {
    const std::vector<uint8_t> bytes = Bytes(*d);
    return Trim(std::string(bytes.begin(), bytes.end()));
  }
  return Trim(d->toString());
}

// The Windows fields hold UTF-16LE in bytes.
std::string Ucs2Text(const TExifParams& p, const char* key) {
  const Exiv2::Exifdatum* d = Find(p, key);
  if (!d) return {};
  const std::vector<uint8_t> bytes = Bytes(*d);
  std::u16string text;
  // Pairs bytes low then high into UTF-16 units, so an odd trailing byte is dropped; trailing zero
  // units are removed before conversion.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  while (!text.empty() && text.back() == 0) text.pop_back();
  return Trim(Utf16ToUtf8(text));
}

bool Number(const TExifParams& p, const char* key, double& out, long n = 0) {
  const Exiv2::Exifdatum* d = Find(p, key);
  // Fails when the datum is missing or has no component n, e.g. n 2 of a two-value field.
  if (!d || d->count() <= n) return false;
  const Exiv2::Rational r = d->toRational(n);
  // A zero denominator reads as absent instead of dividing, so 1/0 gives no value.
  if (r.second == 0) return false;
  out = static_cast<double>(r.first) / r.second;
  return true;
}

// Absent reads as 0, the platform's marker of "no value".
double NumberOr0(const TExifParams& p, const char* key, long n = 0) {
  double v = 0;
  return Number(p, key, v, n) ? v : 0;
}

bool Int(const TExifParams& p, const char* key, long& out, long n = 0) {
  const Exiv2::Exifdatum* d = Find(p, key);
  // Fails only when the datum or component n is missing; the value itself is not checked.
  if (!d || d->count() <= n) return false;
  out = d->toLong(n);
  return true;
}

std::string General(double v) {
  char buf[64];
  // %.15g prints up to 15 significant digits without trailing zeros, e.g. 2.8 as "2.8" and 250 as
  // "250".
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// The number form: empty for the values that mark an absent field.
std::string NumberForm(double v) {
  // Callers that must show a true 0 test for it before calling, as Direction does.
  if (v == 0 || v == -1 || v == -1000) return {};
  return General(v);
}

std::string Coded(const TExifParams& p, const char* key,
                  std::initializer_list<std::pair<long, const char*>> texts) {
  long v;
  // A missing value or an unlisted code gives empty text, e.g. Flash code 16 shows nothing.
  if (!Int(p, key, v)) return {};
  for (const auto& [code, text] : texts)
    if (code == v) return text;
  return {};
}

// Parses the stored text with ParseExifDateTime, then prints it in the locale's date and time
// formats from nl_langinfo; if the text does not fit the 128-byte buffer, strftime returns 0 and
// the result is empty.
std::string DateText(const TExifParams& p, const char* key) {
  TDateTime d;
  if (!ParseExifDateTime(Text(p, key), d)) return {};
  const DateTimeParts parts = DecodeDateTime(d);
  std::tm tm{};
  tm.tm_year = parts.year - 1900;
  tm.tm_mon = parts.month - 1;
  tm.tm_mday = parts.day;
  tm.tm_hour = parts.hour;
  tm.tm_min = parts.minute;
  tm.tm_sec = parts.second;
  std::string format = nl_langinfo(D_FMT);
  // Each %y becomes %Y, so the year shows four digits; the search steps past each replacement, so
  // every occurrence changes.
  for (size_t at = format.find("%y"); at != std::string::npos; at = format.find("%y", at + 2))
    format[at + 1] = 'Y';
  format += ' ';
  format += nl_langinfo(T_FMT);
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, format.c_str(), &tm);
  return std::string(buf, n);
}

// An APEX value as an f-number with one decimal.
std::string ApertureText(const TExifParams& p, const char* key) {
  double apex;
  if (!Number(p, key, apex)) return {};
  // f = 2^(apex/2) rounded to one decimal: APEX 5 gives 2^2.5 = 5.657, shown as f/5.7.
  const double f = std::round(std::pow(2.0, apex / 2) * 10) / 10;
  if (f == 0) return {};
  return "f/" + General(f);
}

std::string GpsCoordinate(const TExifParams& p, const char* key, const char* ref_key) {
  double d, m = 0, s = 0;
  // Missing minutes and seconds read as 0, and only the degrees are required.
  if (!Number(p, key, d, 0)) return {};
  Number(p, key, m, 1);
  Number(p, key, s, 2);
  // Summing into decimal degrees and splitting again carries minutes or seconds over 60 into the
  // next unit. E.g. 10, 30 and 45 give 10.5125, then 10 degrees, 30 minutes and 45 seconds,
  // followed by the reference text.
  double total = d + m / 60 + s / 3600;
  const int deg = static_cast<int>(total);
  total = (total - deg) * 60;
  const int min = static_cast<int>(total);
  const double sec = std::round((total - min) * 60 * 100) / 100;
  return std::to_string(deg) + "\xC2\xB0 " + std::to_string(min) + "' " + General(sec) + "\" " +
         Text(p, ref_key);
}

std::string Direction(const TExifParams& p, const char* key, const char* ref_key) {
  double d = 0;
  const bool has = Number(p, key, d);
  const std::string ref = Text(p, ref_key);
  // Empty only when the number is missing, or when it is 0 with no reference; a lower-case t or m
  // counts as T or M, and any other reference adds no suffix.
  if (!has || (d == 0 && ref.empty())) return {};
  // A bearing of exactly 0 (north) is a value here, not the absent marker.
  std::string text = (d == 0 ? std::string("0") : NumberForm(d)) + " degrees";
  const std::string upper = ref == "t" ? "T" : ref == "m" ? "M" : ref;
  if (upper == "T") text += " (True)";
  if (upper == "M") text += " (Magnetic)";
  return text;
}

std::string Speed(const TExifParams& p) {
  double s = 0;
  const bool has = Number(p, "Exif.GPSInfo.GPSSpeed", s);
  const std::string ref = Text(p, "Exif.GPSInfo.GPSSpeedRef");
  // The same absent rule as Direction; an unknown reference is appended as it stands, so 12.5 with
  // reference X gives "12.5 X", and FormatTag trims the space left by an empty one.
  if (!has || (s == 0 && ref.empty())) return {};
  std::string text = General(s);
  if (ref == "K" || ref == "k")
    text += " km/h";
  else if (ref == "M" || ref == "m")
    text += " mph";
  else if (ref == "N" || ref == "n")
    text += " knots";
  else
    text += " " + ref;
  return text;
}

// Maps tag numbers 0 to 71, in the order of exif.cpp's name table, to display text; an absent
// field gives empty text, and FormatTag trims the result and catches what this throws.
std::string Format(const TExifParams& p, int tag) {
  switch (tag) {
    case 0:
      return Text(p, "Exif.Image.ImageDescription");
    case 1:
      return Text(p, "Exif.Photo.UserComment");
    case 2:
      return Text(p, "Exif.Image.Make");
    case 3:
      return Text(p, "Exif.Image.Model");
    case 4:
      return Text(p, "Exif.Image.Artist");
    case 5:
      return Text(p, "Exif.Image.Copyright");
    case 6:
      return Text(p, "Exif.Image.Software");
    case 7:
      return DateText(p, "Exif.Image.DateTime");
    case 8:
      return DateText(p, "Exif.Photo.DateTimeOriginal");
    case 9:
      return DateText(p, "Exif.Photo.DateTimeDigitized");
    case 10:
    // Tags 10 and 11 share this code, and a non-positive dimension counts as absent.
    case 11: {
      long v;
      if (!Int(p, tag == 10 ? "Exif.Photo.PixelXDimension" : "Exif.Photo.PixelYDimension", v) ||
          v <= 0)
        return {};
      return std::to_string(v);
    }
    case 12: {
      double r;
      // Only the X resolution is shown; unit 2 adds inch and unit 3 cm, so 72 with unit 2 gives
      // "72 inch", and any other unit adds nothing.
      if (!Number(p, "Exif.Image.XResolution", r)) return {};
      long unit = 0;
      Int(p, "Exif.Image.ResolutionUnit", unit);
      return General(r) + (unit == 2 ? " inch" : unit == 3 ? " cm" : "");
    }
    case 13:
      return Coded(p, "Exif.Image.Orientation",
                   {{1, "Orientated Correctly"},
                    {2, "Horizontally Flipped"},
                    {3, "Offset by 180\xC2\xB0"},
                    {4, "Vertically Flipped"},
                    {5, "Flipped Horiz. and Offset 90\xC2\xB0 CCW"},
                    {6, "Offset by 90\xC2\xB0 CCW"},
                    {7, "Flipped Horiz. and Offset 90\xC2\xB0 CW"},
                    {8, "Offset by 90\xC2\xB0 Clockwise"}});
    case 14: {
      double t;
      if (!Number(p, "Exif.Photo.ExposureTime", t) || t <= 0) return {};
      // Times over one second are rounded to whole seconds, and others become 1/N with N =
      // round(1/t): 0.004 gives "1/250 Second" and 2.4 gives "2 Seconds".
      std::string text = t > 1 ? General(std::round(t)) : "1/" + NumberForm(std::round(1 / t));
      return text + (text.find("1/") != std::string::npos ? " Second" : " Seconds");
    }
    case 15: {
      double apex;
      if (!Number(p, "Exif.Photo.ShutterSpeedValue", apex)) return {};
      // APEX: speed = 2^apex. Apex 8 gives 1/256, and apex -1 gives 0.5, shown as seconds rounded
      // to one decimal, "2".
      const double speed = std::pow(2.0, apex);
      if (speed >= 1) return "1/" + General(std::round(speed));
      return General(std::round(10 / speed) / 10);
    }
    case 16:
      return Coded(p, "Exif.Photo.ExposureProgram",
                   {{1, "Manual"},
                    {2, "Normal"},
                    {3, "Aperture Priority"},
                    {4, "Shutter Priority"},
                    {5, "Creative Program"},
                    {6, "Action Program"},
                    {7, "Portrait Mode"},
                    {8, "Landscape Mode"}});
    case 17: {
      const double f = NumberOr0(p, "Exif.Photo.FNumber");
      // The rational is shown as it stands, so 28/10 gives f/2.8.
      if (f == 0 || f == -1) return {};
      return "f/" + General(f);
    }
    case 18:
      return ApertureText(p, "Exif.Photo.ApertureValue");
    case 19:
      return ApertureText(p, "Exif.Photo.MaxApertureValue");
    case 20: {
      long v;
      // Only the first ISO value is read, and 0 or -1 counts as absent.
      if (!Int(p, "Exif.Photo.ISOSpeedRatings", v) || v == 0 || v == -1) return {};
      return std::to_string(v);
    }
    case 21: {
      double v;
      if (!Number(p, "Exif.Photo.DigitalZoomRatio", v)) return {};
      // A zoom ratio of 0 is shown as "None" rather than hidden.
      return v == 0 ? "None" : NumberForm(v);
    }
    case 22:
      return Coded(p, "Exif.Photo.SceneCaptureType",
                   {{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"}});
    case 23:
      return Coded(p, "Exif.Photo.MeteringMode",
                   {{1, "Average"},
                    {2, "Center-weighted Average"},
                    {3, "Spot"},
                    {4, "Multi-Spot"},
                    {5, "Multi-Segment"},
                    {6, "Partial"}});
    case 24:
      return Coded(p, "Exif.Photo.LightSource",
                   {{1, "Daylight"},
                    {2, "Flourescent"},
                    {3, "Tungsten"},
                    {10, "Flash"},
                    {17, "Standard Light A"},
                    {18, "Standard Light B"},
                    {19, "Standard Light C"},
                    {20, "D55"},
                    {21, "D65"},
                    {22, "D75"}});
    case 25:
      return Coded(p, "Exif.Photo.Flash",
                   {{0, "Not Used"},
                    {1, "Fired"},
                    {5, "Fired, No Strobe Return"},
                    {7, "Fired, with Strobe Return"}});
    case 26: {
      const double v = NumberOr0(p, "Exif.Photo.FocalLength");
      // Only positive focal lengths are shown.
      return v > 0 ? NumberForm(v) + " mm" : std::string();
    }
    case 27: {
      long v;
      if (!Int(p, "Exif.Photo.FocalLengthIn35mmFilm", v) || v <= 0) return {};
      return std::to_string(v) + " mm";
    }
    case 28:
      return Coded(p, "Exif.Photo.ColorSpace", {{1, "RGB"}, {65535, "Uncalibrated"}});
    case 29:
      return Coded(p, "Exif.Photo.SensingMethod", {{2, "Single Chip Color Area"}});
    case 30:
      return Coded(p, "Exif.Photo.SceneType", {{1, "Directly Photographed"}});
    case 31:
      return Coded(p, "Exif.Image.YCbCrPositioning", {{1, "Centered"}, {2, "Data Point"}});
    case 32:
      return NumberForm(NumberOr0(p, "Exif.Photo.BrightnessValue"));
    case 33:
      return NumberForm(NumberOr0(p, "Exif.Photo.ExposureBiasValue"));
    case 34:
      return Coded(p, "Exif.Photo.ExposureMode",
                   {{0, "Auto exposure"}, {1, "Manual exposure"}, {2, "Auto bracket"}});
    case 35:
      return Coded(p, "Exif.Photo.WhiteBalance",
                   {{0, "Auto white balance"}, {1, "Manual white balance"}});
    case 36:
      return Coded(p, "Exif.Photo.GainControl",
                   {{0, "None"},
                    {1, "Low gain up"},
                    {2, "High gain up"},
                    {3, "Low gain down"},
                    {4, "High gain down"}});
    case 37:
      return Coded(p, "Exif.Photo.Contrast", {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}});
    case 38:
      return Coded(p, "Exif.Photo.Saturation",
                   {{0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"}});
    case 39:
      return Coded(p, "Exif.Photo.Sharpness", {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}});
    case 40:
      return NumberForm(NumberOr0(p, "Exif.Photo.Gamma"));
    case 41: {
      const double r = NumberOr0(p, "Exif.Photo.FocalPlaneXResolution");
      if (r <= 0) return {};
      // Values above 50 are truncated to whole numbers, and smaller ones are rounded to two
      // decimals: 3648.9 gives "3648" and 12.3456 gives "12.35".
      std::string text = r > 50 ? General(std::trunc(r)) : General(std::round(r * 100) / 100);
      long unit = 0;
      Int(p, "Exif.Photo.FocalPlaneResolutionUnit", unit);
      return text + (unit == 2 ? " per inch" : unit == 3 ? " per cm" : "");
    }
    case 42:
      return Coded(p, "Exif.Photo.FileSource", {{3, "Digital Still Camera"}});
    case 43:
      return NumberForm(NumberOr0(p, "Exif.Photo.ExposureIndex"));
    case 44:
      return Coded(p, "Exif.Photo.SubjectDistanceRange",
                   {{1, "Macro"}, {2, "Close view"}, {3, "Distant view"}});
    case 45: {
      const double v = NumberOr0(p, "Exif.Photo.SubjectDistance");
      return v > 0 ? NumberForm(v) + " m" : std::string();
    }
    case 46: {
      // Missing values stay -1, and how many values were read picks the text: two give a point,
      // three a circle, and four a rectangle with its size in values 2 and 3 and its centre in 0
      // and 1; fewer than two leave the text empty.
      long v[4] = {-1, -1, -1, -1};
      for (long i = 0; i < 4; ++i) Int(p, "Exif.Photo.SubjectArea", v[i], i);
      char buf[128] = "";
      if (v[3] != -1)
        std::snprintf(buf, sizeof buf, "Rectangle of %ld,%ld centered at %ld,%ld", v[2], v[3], v[0],
                      v[1]);
      else if (v[2] != -1)
        std::snprintf(buf, sizeof buf, "Circle of %ld centered at %ld,%ld", v[2], v[0], v[1]);
      else if (v[1] != -1)
        std::snprintf(buf, sizeof buf, "Point at %ld,%ld", v[0], v[1]);
      return buf;
    }
    case 47: {
      long x = -1, y = -1;
      Int(p, "Exif.Photo.SubjectLocation", x, 0);
      Int(p, "Exif.Photo.SubjectLocation", y, 1);
      // Both coordinates must be read for any text.
      if (x == -1 || y == -1) return {};
      return std::to_string(x) + "," + std::to_string(y);
    }
    case 48:
      return Text(p, "Exif.Photo.LensMake");
    case 49:
      return Text(p, "Exif.Photo.LensModel");
    case 50:
      return Text(p, "Exif.Photo.LensSerialNumber");
    case 51:
      return Text(p, "Exif.Photo.CameraOwnerName");
    case 52:
      return Text(p, "Exif.Photo.BodySerialNumber");
    case 53:
      return GpsCoordinate(p, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef");
    case 54:
      return GpsCoordinate(p, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef");
    case 55: {
      const double a = NumberOr0(p, "Exif.GPSInfo.GPSAltitude");
      long ref = -1;
      const bool has_ref = Int(p, "Exif.GPSInfo.GPSAltitudeRef", ref);
      // Shown when a value or a reference exists; reference 1 adds the below-sea-level note, but
      // only when the number itself prints.
      if (a == 0 && !has_ref) return {};
      std::string text = NumberForm(a);
      if (!text.empty() && ref == 1) text += " (Below sea-level)";
      return text;
    }
    case 56:
      return Direction(p, "Exif.GPSInfo.GPSImgDirection", "Exif.GPSInfo.GPSImgDirectionRef");
    case 57:
      return Direction(p, "Exif.GPSInfo.GPSTrack", "Exif.GPSInfo.GPSTrackRef");
    case 58:
      return Speed(p);
    case 59: {
      // The date stamp is text; the time stamp's three rationals follow, each after its separator
      // in seps and printed by General, and a missing part shows as 0.
      if (!Present(p, "Exif.GPSInfo.GPSDateStamp")) return {};
      std::string text = Text(p, "Exif.GPSInfo.GPSDateStamp");
      const char* seps[] = {" ", " : ", "."};
      for (long i = 0; i < 3; ++i) {
        double v = 0;
        Number(p, "Exif.GPSInfo.GPSTimeStamp", v, i);
        text += seps[i] + General(v);
      }
      return text;
    }
    case 60:
      return Text(p, "Exif.GPSInfo.GPSSatellites");
    case 61: {
      const Exiv2::Exifdatum* d = Find(p, "Exif.GPSInfo.GPSVersionID");
      if (!d) return {};
      std::string text;
      for (long i = 0; i < d->count(); ++i) text += (i ? "." : "") + std::to_string(d->toLong(i));
      return text;
    }
    case 62:
      return Ucs2Text(p, "Exif.Image.XPTitle");
    case 63:
      return Ucs2Text(p, "Exif.Image.XPComment");
    case 64:
      return Ucs2Text(p, "Exif.Image.XPAuthor");
    case 65:
      return Ucs2Text(p, "Exif.Image.XPKeywords");
    case 66:
      return Ucs2Text(p, "Exif.Image.XPSubject");
    case 67: {
      long v;
      // Negative ratings are hidden, while 0 is shown.
      if (!Int(p, "Exif.Image.Rating", v) || v < 0) return {};
      return std::to_string(v);
    }
    case 68:
      return Text(p, "Exif.Photo.RelatedSoundFile");
    case 69:
      return Text(p, "Exif.Photo.FlashpixVersion");
    case 70:
      return Text(p, "Exif.Photo.ExifVersion");
    case 71:
      return Text(p, "Exif.Iop.InteroperabilityVersion");
    default:
      return {};
  }
}

// These functions go into kBackend, and the core keeps Data only as a pointer that it passes back
// to them.
TExifParams::Data* Create() {
  return new TExifParams::Data;
}

void Destroy(TExifParams::Data* data) {
  delete data;
}

void Reset(TExifParams::Data& data) {
  data.exif.clear();
  data.xmp.clear();
}

bool ReadFile(TExifParams::Data& data, const std::string& path) {
  // Resets first and calls InitExiv2 before any Exiv2 use; a null image returns false with the
  // data already empty.
  Reset(data);
  InitExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    if (!image.get()) return false;
    image->readMetadata();
    data.exif = image->exifData();
    data.xmp = image->xmpData();
    return true;
  } catch (const Exiv2::AnyError&) {
  } catch (const std::exception&) {
  }
  // Reached only after an exception, so a partly read file leaves no metadata behind.
  Reset(data);
  return false;
}

bool HasExif(const TExifParams::Data& data) {
  return !data.exif.empty();
}

bool Set(TExifParams::Data& data, const std::string& key, const std::string& text) {
  // The value type comes from the key's default type, so the text must be in that type's form; a
  // non-zero read() result rejects it.
  InitExiv2();
  try {
    Exiv2::ExifKey exif_key(key);
    Exiv2::Value::AutoPtr value = Exiv2::Value::create(exif_key.defaultTypeId());
    if (value->read(text) != 0) return false;
    data.exif.add(exif_key, value.get());
    return true;
  } catch (const Exiv2::AnyError&) {
  } catch (const std::exception&) {
  }
  return false;
}

std::string DateTimeOriginalText(const TExifParams& params) {
  // Exceptions from the lookup or value conversion become empty text instead of leaving the
  // module.
  try {
    return Text(params, "Exif.Photo.DateTimeOriginal");
  } catch (const Exiv2::AnyError&) {
  } catch (const std::exception&) {
  }
  return {};
}

std::string FormatTag(const TExifParams& params, int tag) {
  try {
    // Every tag text is trimmed here, so spaces left by unit or separator suffixes are removed.
    return Trim(Format(params, tag));
  } catch (const Exiv2::AnyError&) {
  } catch (const std::exception&) {
  }
  return {};
}

// Opens the file by path, or the in-memory bytes when path is null; only a thumbnail whose MIME
// type is image/jpeg is copied out, and jpeg is empty on every failure.
bool JpegThumbnail(const std::string* path, const void* data, size_t size,
                   std::vector<uint8_t>& jpeg) {
  jpeg.clear();
  InitExiv2();
  try {
    Exiv2::Image::AutoPtr image =
        path ? Exiv2::ImageFactory::open(*path)
             : Exiv2::ImageFactory::open(static_cast<const Exiv2::byte*>(data),
                                         static_cast<long>(size));
    if (!image.get()) return false;
    image->readMetadata();
    Exiv2::ExifThumbC reader(image->exifData());
    if (std::string(reader.mimeType()) != "image/jpeg") return false;
    const Exiv2::DataBuf thumb = reader.copy();
    // A missing or empty buffer counts as no thumbnail.
    if (!thumb.pData_ || thumb.size_ <= 0) return false;
    jpeg.assign(thumb.pData_, thumb.pData_ + thumb.size_);
    return true;
  } catch (...) {
    // Exiv2 throws its own errors and std exceptions alike on damaged metadata.
  }
  jpeg.clear();
  return false;
}

// Aggregate initialisation is positional, so this order must follow ExifBackend's member order.
const ExifBackend kBackend = {
    Create, Destroy, Reset, ReadFile, HasExif, Set, DateTimeOriginalText, FormatTag, JpegThumbnail};

}  // namespace

}  // namespace sorvelin

SORVELIN_MODULE_ENTRY(exif, &sorvelin::kBackend)

// EXIF value texts, the information rows and the capture-time parse.
#include "engine/exif.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvelin {
namespace {

// One formatting case: a tag index, the raw Exiv2 fields to set for it, and the exact text
// FormatExifTag must return.
struct ValueCase {
  int tag;
  std::vector<std::pair<std::string, std::string>> fields;  // Exiv2 key, value text
  std::string expected;
};

// Fractions are reduced, so 4/1000 gives 1/250. Reference letters are read in either case, padding
// is trimmed, and zero values give empty text. An index without a name (72), a negative index, and
// a tag whose field was never set all give empty text.
TEST(FormatExifTag, ValueTexts) {
  const ValueCase cases[] = {
      {14, {{"Exif.Photo.ExposureTime", "1/250"}}, "1/250 Second"},
      {14, {{"Exif.Photo.ExposureTime", "4/1000"}}, "1/250 Second"},
      {14, {{"Exif.Photo.ExposureTime", "2/1"}}, "2 Seconds"},
      {55,
       {{"Exif.GPSInfo.GPSAltitude", "120/1"}, {"Exif.GPSInfo.GPSAltitudeRef", "1"}},
       "120 (Below sea-level)"},
      {55, {{"Exif.GPSInfo.GPSAltitude", "120/1"}, {"Exif.GPSInfo.GPSAltitudeRef", "0"}}, "120"},
      {58, {{"Exif.GPSInfo.GPSSpeed", "30/1"}, {"Exif.GPSInfo.GPSSpeedRef", "n"}}, "30 knots"},
      {58, {{"Exif.GPSInfo.GPSSpeed", "30/1"}, {"Exif.GPSInfo.GPSSpeedRef", "K"}}, "30 km/h"},
      {56,
       {{"Exif.GPSInfo.GPSImgDirection", "90/1"}, {"Exif.GPSInfo.GPSImgDirectionRef", "t"}},
       "90 degrees (True)"},
      {2, {{"Exif.Image.Make", "  Canon  "}}, "Canon"},
      {17, {{"Exif.Photo.FNumber", "28/10"}}, "f/2.8"},
      {17, {{"Exif.Photo.FNumber", "0/1"}}, ""},
      {13, {{"Exif.Image.Orientation", "6"}}, "Offset by 90\xC2\xB0 CCW"},
      {13, {{"Exif.Image.Orientation", "9"}}, ""},
      {12, {{"Exif.Image.XResolution", "72/1"}, {"Exif.Image.ResolutionUnit", "2"}}, "72 inch"},
      {21, {{"Exif.Photo.DigitalZoomRatio", "0/1"}}, "None"},
      {26, {{"Exif.Photo.FocalLength", "54/10"}}, "5.4 mm"},
      {46, {{"Exif.Photo.SubjectArea", "10 20 30 40"}}, "Rectangle of 30,40 centered at 10,20"},
      {46, {{"Exif.Photo.SubjectArea", "10 20 30"}}, "Circle of 30 centered at 10,20"},
      {46, {{"Exif.Photo.SubjectArea", "10 20"}}, "Point at 10,20"},
      {53,
       {{"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2960/100"}, {"Exif.GPSInfo.GPSLatitudeRef", "N"}},
       "48\xC2\xB0 51' 29.6\" N"},
      {70, {{"Exif.Photo.ExifVersion", "48 50 51 48"}}, "0230"},
      {62, {{"Exif.Image.XPTitle", "72 0 105 0 0 0"}}, "Hi"},
      {1, {{"Exif.Photo.UserComment", "charset=Ascii  hello "}}, "hello"},
      {72, {{"Exif.Image.Make", "Canon"}}, ""},
      {-1, {{"Exif.Image.Make", "Canon"}}, ""},
      {3, {{"Exif.Image.Make", "Canon"}}, ""},  // absent
  };
  // Each case starts from fresh params, so no field set for an earlier case can appear in a later
  // text.
  for (const ValueCase& c : cases) {
    TExifParams params;
    // Set returns false for a key it cannot store. The assertion stops a mistyped key from passing
    // silently when the expected text is empty.
    for (const auto& [key, text] : c.fields) ASSERT_TRUE(params.Set(key, text)) << key;
    EXPECT_EQ(FormatExifTag(params, c.tag), c.expected) << "tag " << c.tag;
  }
}

// Names come from a fixed table in which 44 and 45 share one name and 72 has none.
TEST(ExifTagName, Table) {
  EXPECT_EQ(ExifTagName(0), "Description");
  EXPECT_EQ(ExifTagName(44), "Subject Distance");
  EXPECT_EQ(ExifTagName(45), "Subject Distance");
  EXPECT_EQ(ExifTagName(71), "Interoperability Version");
  EXPECT_EQ(ExifTagName(72), "");
}

TEST(FillExifGrid, RowsSortedByNameAndEmptyWithoutTexts) {
  TExifParams params;
  // The grid starts with a stale row, which shows that FillExifGrid clears it before filling.
  std::vector<TExifRow> grid{{"stale", "row"}};
  ASSERT_TRUE(params.Set("Exif.Photo.FNumber", "0/1"));  // EXIF present, but no text
  FillExifGrid(grid, params);
  EXPECT_TRUE(grid.empty());
  ASSERT_TRUE(params.Set("Exif.Image.Model", "X100"));
  ASSERT_TRUE(params.Set("Exif.Image.Make", "Fuji"));
  ASSERT_TRUE(params.Set("Exif.Image.Artist", "me"));
  FillExifGrid(grid, params);
  // Only tags with non-empty text become rows, sorted by tag name. So Artist comes before Camera
  // Make and Camera Model, whatever order the Set calls came in.
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[0].TagName, "Artist");
  EXPECT_EQ(grid[1].TagName, "Camera Make");
  EXPECT_EQ(grid[1].Value, "Fuji");
  EXPECT_EQ(grid[2].TagName, "Camera Model");
}

// The metadata is made only by the first read or field set (Exiv2 is loaded then); until then, and
// after a reset, the params hold nothing.
TEST(TExifParams, NothingReadOrResetHoldsNoTags) {
  TExifParams params;
  EXPECT_FALSE(params.HasExif());
  EXPECT_EQ(params.DateTimeOriginalText(), "");
  // Before any field is set, every index in the table formats to empty text.
  for (int tag = 0; tag < kExifTagCount; ++tag) EXPECT_EQ(FormatExifTag(params, tag), "") << tag;
  ASSERT_TRUE(params.Set("Exif.Photo.DateTimeOriginal", "2020:01:02 03:04:05"));
  EXPECT_TRUE(params.HasExif());
  EXPECT_EQ(params.DateTimeOriginalText(), "2020:01:02 03:04:05");
  params.Reset();
  EXPECT_FALSE(params.HasExif());
  EXPECT_EQ(params.DateTimeOriginalText(), "");
  ASSERT_TRUE(params.Set("Exif.Image.Make", "Fuji"));
  // A failed read leaves no metadata behind, even though a field was set just before it, so
  // HasExif is false again.
  EXPECT_FALSE(params.ReadFile("/no/such/folder/photo.jpg"));
  EXPECT_FALSE(params.HasExif());
}

// Colon-separated dates are accepted with or without a time, and the time may lack its seconds.
// All-zero, blank, dash-separated and out-of-range dates are rejected, and so is empty text.
TEST(ParseExifDateTime, Forms) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"2019:07:14 10:22:05", true},  {"2019:07:14 10:22", true},
                        {"2019:07:14", true},           {"0000:00:00 00:00:00", false},
                        {"    :  :     :  :  ", false}, {"2019-07-14 10:22:05", false},
                        {"2019:13:14 10:22:05", false}, {"", false}};
  for (const Case& c : cases) {
    TDateTime d = -1;
    EXPECT_EQ(ParseExifDateTime(c.text, d), c.ok) << c.text;
  }
  TDateTime d = 0;
  ASSERT_TRUE(ParseExifDateTime("2019:07:14 10:22:05", d));
  // The decoded parts match the text field by field, down to the 5 seconds.
  const DateTimeParts p = DecodeDateTime(d);
  EXPECT_EQ(p.year, 2019);
  EXPECT_EQ(p.month, 7);
  EXPECT_EQ(p.day, 14);
  EXPECT_EQ(p.hour, 10);
  EXPECT_EQ(p.minute, 22);
  EXPECT_EQ(p.second, 5);
}

}  // namespace
}  // namespace sorvelin

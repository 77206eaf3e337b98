// The scanner's JSON writer: escaping of every text a path can hold, and the document's shape.
#include "json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json_value.h"

namespace sorvelin::scan {
namespace {

TEST(JsonQuote, EscapesWhatJsonForbidsAndReplacesBytesThatAreNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain /a b/c.jpg", R"("plain /a b/c.jpg")"},
      {"q\"uote and back\\slash", R"("q\"uote and back\\slash")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"/", R"("/")"},
      // Well-formed UTF-8 of two, three and four bytes passes unchanged.
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD
      // Each byte outside a well-formed sequence becomes one U+FFFD.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\x80", R"("\ufffd")"},    // stray continuation byte
      {"x\xc3", R"("x\ufffd")"},  // truncated at the end
      {"\xe2\x82"
       "z",
       R"("\ufffd\ufffdz")"},                                 // truncated before a letter
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},            // overlong, three bytes
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // encoded surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& [raw, quoted] : cases) {
    EXPECT_EQ(JsonQuote(raw), quoted) << quoted;
    // Text that needs no replacement is exactly the text that is valid UTF-8.
    EXPECT_EQ(IsValidUtf8(raw), quoted.find("\\ufffd") == std::string::npos) << quoted;
    // Whatever the input, the result reads back as one JSON string.
    EXPECT_NO_THROW(test::JsonReader::Parse(JsonQuote(raw))) << quoted;
  }
  EXPECT_EQ(test::JsonReader::Parse(JsonQuote("a\"b\nc\\")).text, "a\"b\nc\\");
}

TEST(Base64, FollowsTheStandardAlphabetWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"caf\xe9", "Y2Fm6Q=="},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},  // the last two letters: + and /
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text) << text;
}

TEST(JsonWriter, WritesAnIndentedDocumentThatReadsBack) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject();
  json.Key("name");
  json.String("x");
  json.Key("empty_list");
  json.BeginArray();
  json.EndArray();
  json.Key("empty_object");
  json.BeginObject();
  json.EndObject();
  json.Key("list");
  json.BeginArray();
  json.Int(-9223372036854775807LL - 1);
  json.Number(97.3f);
  json.Number(95.0f);
  json.Number(0.1);
  json.Number(std::numeric_limits<double>::quiet_NaN());
  json.Number(std::numeric_limits<float>::infinity());
  json.Bool(true);
  json.Null();
  json.BeginObject();
  json.Key("k");
  json.Bool(false);
  json.EndObject();
  json.EndArray();
  json.EndObject();

  EXPECT_EQ(out, R"({
  "name": "x",
  "empty_list": [],
  "empty_object": {},
  "list": [
    -9223372036854775808,
    97.3,
    95,
    0.1,
    null,
    null,
    true,
    null,
    {
      "k": false
    }
  ]
}
)");
  const test::JsonValue doc = test::JsonReader::Parse(out);
  EXPECT_EQ(doc.keys, (std::vector<std::string>{"name", "empty_list", "empty_object", "list"}));
  EXPECT_EQ(doc["list"].size(), 9u);
  EXPECT_EQ(doc["list"][3].number, 0.1);
}

TEST(JsonWriter, NumbersReadBackExactly) {
  const double doubles[] = {1e300, -2.5e-300, 123456789012345.0, 1.0 / 3.0, -0.0};
  for (double d : doubles) {
    std::string out;
    JsonWriter(out).Number(d);
    EXPECT_EQ(test::JsonReader::Parse(out).number, d) << out;
  }
  const float floats[] = {0.973f * 100.0f, 1e-30f, 3.4e38f};
  for (float f : floats) {
    std::string out;
    JsonWriter(out).Number(f);
    EXPECT_EQ(static_cast<float>(test::JsonReader::Parse(out).number), f) << out;
  }
}

}  // namespace
}  // namespace sorvelin::scan

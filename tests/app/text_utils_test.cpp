#include "app/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sorvelin {
namespace {

TEST(EditDistance, Table) {
  const struct {
    const char* a;
    const char* b;
    int distance;
  } cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"abc", "abc", 0},
      {"flaw", "lawn", 2},
      {"abcd", "acbd", 1},  // one adjacent transposition
      {"ab", "ba", 1},
      {"ca", "abc", 3},  // no edits between the two letters of a transposition
      {"kitten", "sitting", 3},
      {"sitting", "kitten", 3},
      {"prefix-middle-suffix", "prefix-muddle-suffix", 1},
      {"aaaa", "aa", 2},
      {"abc", "xyz", 3},
      {"Canon EOS 5D", "Canon EOS 50D", 1},
      {"NIKON D70", "nikon d70", 6},  // case counts
      // UTF-16 code units: each accented letter is one unit, a character outside the BMP two.
      {"Café", "Cafe", 1},
      {"ä", "a", 1},
      {"x\xF0\x9F\x98\x80", "x", 2},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 1},  // same high surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.distance, EditDistance(c.a, c.b)) << '"' << c.a << "\" / \"" << c.b << '"';
    EXPECT_EQ(c.distance, EditDistance(c.b, c.a)) << '"' << c.b << "\" / \"" << c.a << '"';
  }
}

TEST(TextSimilarity, Table) {
  EXPECT_DOUBLE_EQ(1.0, TextSimilarity("", ""));
  EXPECT_DOUBLE_EQ(1.0 - 1.0 / 3, TextSimilarity("abc", "abd"));
  EXPECT_DOUBLE_EQ(0.5, TextSimilarity("ab", "ba"));
  EXPECT_DOUBLE_EQ(0.0, TextSimilarity("", "abc"));
  EXPECT_DOUBLE_EQ(0.0, TextSimilarity("abc", "xyz"));
  EXPECT_DOUBLE_EQ(0.75, TextSimilarity("Café", "Cafe"));  // lengths in UTF-16 units
}

TEST(Utf16, ConvertsBothWays) {
  const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a ä € 😀
  const std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ((std::u16string{u'a', 0xE4, 0x20AC, 0xD83D, 0xDE00}), units);
  EXPECT_EQ(text, Utf16ToUtf8(units));
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  // One per byte: a stray continuation byte, a truncated sequence, an overlong slash and an
  // encoded surrogate.
  EXPECT_EQ(u"\uFFFDx", Utf8ToUtf16("\x80x"));
  EXPECT_EQ(u"x\uFFFD\uFFFD", Utf8ToUtf16("x\xE2\x82"));
  EXPECT_EQ(u"\uFFFD\uFFFD", Utf8ToUtf16("\xC0\xAF"));
  EXPECT_EQ(u"\uFFFD\uFFFD\uFFFD", Utf8ToUtf16("\xED\xA0\x80"));
  EXPECT_EQ(
      "\xEF\xBF\xBD"
      "a",
      Utf16ToUtf8(std::u16string{0xD800, u'a'}));
  EXPECT_EQ("a\xEF\xBF\xBD", Utf16ToUtf8(std::u16string{u'a', 0xDC00}));
}

// A path is bytes: what is not UTF-8 travels as the lone surrogates U+DC80..U+DCFF and comes back
// byte for byte; UTF-8 converts exactly as text does.
TEST(Utf16, PathsKeepEveryByte) {
  struct Case {
    const char* name;
    std::string path;
    std::u16string units;
  };
  const std::vector<Case> cases = {
      {"UTF-8", "/a\xC3\xA4/\xF0\x9F\x98\x80.jpg", u"/a\u00e4/\U0001F600.jpg"},
      {"Latin-1", "/caf\xE9.jpg", u"/caf\xDCE9.jpg"},
      {"cut sequence", "x\xE2\x82", u"x\xDCE2\xDC82"},
      {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"encoded surrogate", "\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9"},
      {"stray continuation", "\x80\xBF", u"\xDC80\xDCBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathToUtf16(c.path), c.units);
    EXPECT_EQ(Utf16ToPath(c.units), c.path);
  }
  EXPECT_EQ(PathToUtf16(cases[0].path), Utf8ToUtf16(cases[0].path));
  // Every byte after every lead: no two byte strings share a UTF-16 form.
  for (int a = 0; a < 256; ++a)
    for (int b = 0x80; b < 256; b += 7) {
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b), 'z'};
      EXPECT_EQ(Utf16ToPath(PathToUtf16(bytes)), bytes);
    }
  // Lone surrogates that no byte turns into are no bytes.
  EXPECT_EQ(Utf16ToPath(std::u16string{0xD800, u'a', 0xDC7F}),
            "\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
}

TEST(CaseFolding, SameTextAndStartsText) {
  EXPECT_TRUE(SameText("JPEG", "jpeg"));
  EXPECT_TRUE(SameText("ÄÖÜ.Jpg", "äöü.jpg"));
  EXPECT_TRUE(SameText("ΣΟΦΙΑ", "σοφια"));
  EXPECT_TRUE(SameText("", ""));
  EXPECT_FALSE(SameText("jpeg", "jpg"));
  EXPECT_FALSE(SameText("a", "b"));
  // Invalid bytes compare as they are.
  EXPECT_TRUE(
      SameText("\xFF"
               "A",
               "\xFF"
               "a"));
  EXPECT_FALSE(SameText("\xFF", "\xFE"));
  EXPECT_EQ("ärger.tif", LowerCaseText("ÄRGER.TIF"));

  EXPECT_TRUE(StartsText("IMG_", "img_0001.jpg"));
  EXPECT_TRUE(StartsText("Über", "überall"));
  EXPECT_TRUE(StartsText("abc", "ABC"));
  EXPECT_FALSE(StartsText("", "anything"));
  EXPECT_FALSE(StartsText("abcd", "abc"));
  EXPECT_FALSE(StartsText("b", "abc"));
}

TEST(LastPos, Table) {
  EXPECT_EQ(5u, LastPos("/", "/a/b/c"));
  EXPECT_EQ(3u, LastPos("ab", "abab"));
  EXPECT_EQ(1u, LastPos("abc", "abc"));
  EXPECT_EQ(0u, LastPos("x", "abc"));
  EXPECT_EQ(0u, LastPos("", "abc"));
  EXPECT_EQ(0u, LastPos("abcd", "abc"));
  EXPECT_EQ(3u, LastPos("aa", "aaaa"));
}

TEST(ValidFileNameChars, RefusesTheNineCharacters) {
  EXPECT_TRUE(ValidFileNameChars(""));
  EXPECT_TRUE(ValidFileNameChars("holiday photo 01.jpg"));
  EXPECT_TRUE(ValidFileNameChars("Übersicht (2).png"));
  for (const char* bad : {"a/b", "a\\b", "c:d", "a*", "what?", "say \"x\"", "<a", "a>", "a|b"})
    EXPECT_FALSE(ValidFileNameChars(bad)) << bad;
}

TEST(FormatByteSize, Table) {
  const struct {
    uint64_t count;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1100, "1.07 KB"},  // 1.074: truncated, and the zero inside kept
      {2047, "1.99 KB"},  // never rounded up
      {15000, "14.6 KB"},
      {150000, "146 KB"},
      {1048575, "1023 KB"},
      {1048576, "1 MB"},
      {1572864, "1.5 MB"},
      {5368709120ULL, "5 GB"},
      {1099511627776ULL, "1 TB"},
      {std::numeric_limits<uint64_t>::max(), "15.9 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, FormatByteSize(c.count)) << c.count;
}

TEST(FloatToDotText, ShortestTextThatReadsBack) {
  EXPECT_EQ("1", FloatToDotText(1.0f));
  EXPECT_EQ("0.95", FloatToDotText(0.95f));
  EXPECT_EQ("0.9512", FloatToDotText(0.9512f));
  EXPECT_EQ("-2.5", FloatToDotText(-2.5f));
  EXPECT_EQ("0", FloatToDotText(0.0f));
  EXPECT_EQ("100", FloatToDotText(100.0f));
  EXPECT_EQ("0.0001", FloatToDotText(0.0001f));
  EXPECT_EQ("1e-07", FloatToDotText(1e-7f));
  EXPECT_EQ("1e+20", FloatToDotText(1e20f));
  EXPECT_EQ("0.1", FloatToDotText(0.1));
  EXPECT_EQ("1234567.125", FloatToDotText(1234567.125));
  // Every float reads back exactly.
  for (float f : {0.95f, 1.0f / 3, 123456.789f, 3.4028235e38f, 1.17549435e-38f})
    EXPECT_EQ(f, std::strtof(FloatToDotText(f).c_str(), nullptr)) << FloatToDotText(f);
}

TEST(PointToText, JoinsWithComma) {
  EXPECT_EQ("10,-20", PointToText(10, -20));
  EXPECT_EQ("0,0", PointToText(0, 0));
}

}  // namespace
}  // namespace sorvelin

#pragma once
// Text helpers the whole program shares. Texts are UTF-8; positions and lengths are in bytes
// unless a function says otherwise. Words, extensions and masks compare ignoring case (SameText);
// paths follow the file system's own rule instead (paths.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin {

// Conversions between UTF-8 and UTF-16. A malformed byte or an unpaired surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Appends the UTF-8 form of one code point (no check that it is a valid scalar value).
void AppendUtf8(std::string& out, char32_t cp);
std::string Utf16ToUtf8(std::u16string_view text);

// The same for paths, without loss: a file name on Linux is any byte sequence, so a byte that is
// not part of valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF (the byte + 0xDC00) and comes
// back as that byte. Valid UTF-8 converts exactly as above. Other lone surrogates (which no path
// turns into) become U+FFFD.
std::u16string PathToUtf16(std::string_view path);
std::string Utf16ToPath(std::u16string_view text);

// Simple (one-to-one) Unicode lower-casing of every character; bytes that are not valid UTF-8
// are kept as they are.
std::string LowerCaseText(std::string_view text);
// Equality ignoring case, by the same folding as LowerCaseText.
bool SameText(std::string_view a, std::string_view b);
// Whether text starts with sub, ignoring case; false for an empty sub.
bool StartsText(std::string_view sub, std::string_view text);

// The 1-based byte position of the last occurrence of sub in text; 0 when absent or sub is empty.
size_t LastPos(std::string_view sub, std::string_view text);

// False when the name holds one of / \ : * ? " < > | (the characters no file name may carry on
// either platform); an empty name is valid.
bool ValidFileNameChars(std::string_view name);

// The short size text of a byte count, 1024-based like the Windows shell: "0 bytes", "1 byte",
// "1023 bytes", then KB, MB, GB, TB, PB, EB with at most three significant digits, truncated
// (never rounded up) and without trailing zeros: 1536 -> "1.5 KB", 15000 -> "14.6 KB",
// 1048575 -> "1023 KB". The decimal separator is always ".".
std::string FormatByteSize(uint64_t count);

// The shortest decimal text that reads back as the same value, with "." as decimal separator and
// no thousands separator: 1 -> "1", 0.95f -> "0.95". Plain notation from 1e-5 up to 1e15,
// exponent notation ("1e-07") outside; "nan", "inf", "-inf" for those values.
std::string FloatToDotText(float value);
std::string FloatToDotText(double value);

// "x,y".
std::string PointToText(int x, int y);

// The edit distance of two texts over their UTF-16 code units: Levenshtein with the common prefix
// and suffix dropped first, and an adjacent transposition costing what the substitution before
// it cost.
int EditDistance(std::string_view a, std::string_view b);
int EditDistance(std::u16string_view a, std::u16string_view b);
// 1 - EditDistance / the longer length (in UTF-16 code units); 1 when both are empty.
double TextSimilarity(std::string_view a, std::string_view b);

}  // namespace sorvelin

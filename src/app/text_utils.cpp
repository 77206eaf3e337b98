/*
 * Implements the shared text helpers around one strict UTF-8 decoder that feeds UTF-16 conversion,
 * case folding and the edit distance, with AppendUtf8 encoding back. Both UTF-16 directions share
 * one pair of workers whose keep_bytes flag chooses between replacing bad input with U+FFFD and
 * carrying bad bytes through as lone surrogates U+DC80..U+DCFF, which makes path round trips
 * lossless. Case-insensitive checks fold whole texts first, since folding can change byte lengths.
 */
#include "app/text_utils.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace sorvelin {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is malformed (overlong
// forms, surrogates and values above U+10FFFF count as malformed).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& out) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = b(0);
  size_t len;
  char32_t cp;
  if (c < 0x80) {
    out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Overlong longer forms are caught after decoding: E0 80 80 decodes to 0, below 0x800, and is
  // rejected; ED A0 80 decodes to the surrogate D800.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  out = cp;
  return len;
}

// The C.UTF-8 locale carries the full Unicode case tables whatever the process locale is; without
// it only ASCII letters fold.
locale_t CaseLocale() {
  // Created once on first use and never freed; if the locale is unavailable loc is null and
  // LowerChar leaves non-ASCII characters unchanged.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return loc;
}

char32_t LowerChar(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  const locale_t loc = CaseLocale();
  if (!loc) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  // The form is chosen by range: U+00E9 gives C3 A9, U+20AC gives E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// A malformed byte becomes U+FFFD, or with keep_bytes its lone surrogate (0xDC00 + the byte).
std::u16string ToUtf16(std::string_view text, bool keep_bytes) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      // Each bad byte is replaced alone and decoding resumes at the next byte: C3 28 gives a
      // marker for C3, then "(". Bad bytes are always 0x80 or above, so keep_bytes yields exactly
      // U+DC80..U+DCFF, the range FromUtf16 turns back into bytes.
      cp = keep_bytes ? 0xDC00 | static_cast<unsigned char>(text[i]) : kReplacement;
      len = 1;
    }
    i += len;
    // A code point above U+FFFF becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// An unpaired surrogate becomes U+FFFD; with keep_bytes, one of U+DC80..U+DCFF its byte.
std::string FromUtf16(std::u16string_view text, bool keep_bytes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (keep_bytes && cp >= 0xDC80 && cp <= 0xDCFF) {
      out += static_cast<char>(cp & 0xFF);
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  return ToUtf16(text, false);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return FromUtf16(text, false);
}

std::u16string PathToUtf16(std::string_view path) {
  return ToUtf16(path, true);
}

std::string Utf16ToPath(std::u16string_view text) {
  return FromUtf16(text, true);
}

std::string LowerCaseText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      // Invalid bytes are copied unchanged one at a time, so folding never alters the non-UTF-8
      // parts of a name.
      out += text[i++];
      continue;
    }
    AppendUtf8(out, LowerChar(cp));
    i += len;
  }
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return true;
  return LowerCaseText(a) == LowerCaseText(b);
}

bool StartsText(std::string_view sub, std::string_view text) {
  if (sub.empty()) return false;
  // Lower-casing may change a character's byte length, so the prefix is compared after folding.
  const std::string s = LowerCaseText(sub);
  const std::string t = LowerCaseText(text);
  // When the folded text is shorter than the folded sub, compare returns nonzero, so the result is
  // false.
  return t.compare(0, s.size(), s) == 0;
}

size_t LastPos(std::string_view sub, std::string_view text) {
  if (sub.empty() || sub.size() > text.size()) return 0;
  const size_t p = text.rfind(sub);
  return p == std::string_view::npos ? 0 : p + 1;
}

bool ValidFileNameChars(std::string_view name) {
  return name.find_first_of("/\\:*?\"<>|") == std::string_view::npos;
}

std::string FormatByteSize(uint64_t count) {
  if (count < 1024) return std::to_string(count) + (count == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  while (unit < 5 && (count >> (10 * (unit + 1))) >= 1024) ++unit;
  const int shift = 10 * (unit + 1);
  const uint64_t whole = count >> shift;
  const uint64_t rest = count & ((uint64_t{1} << shift) - 1);
  // Hundredths of the unit, truncated; 128 bits because rest * 100 overflows 64 bits for EB.
  const auto hundredths =
      static_cast<uint64_t>((static_cast<unsigned __int128>(rest) * 100) >> shift);
  std::string text = std::to_string(whole);
  // Three significant digits: two decimals below 10, one below 100, none above.
  int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
  uint64_t frac = decimals == 2 ? hundredths : hundredths / 10;
  // For 1536 hundredths is 50; the zero drops, leaving one decimal and "1.5 KB".
  while (decimals > 0 && frac % 10 == 0) {
    frac /= 10;
    --decimals;
  }
  if (decimals > 0) {
    std::string digits = std::to_string(frac);
    // Pads zeros that to_string loses: whole 2 with hundredths 5 gives "2.05", not "2.5".
    text += '.' + std::string(decimals - digits.size(), '0') + digits;
  }
  return text + ' ' + kUnits[unit];
}

namespace {

template <typename T>
std::string ShortestText(T value) {
  char buf[64];
  const T magnitude = std::fabs(value);
  // With no precision given, to_chars writes the shortest digits that read back exactly in either
  // format; zero, NaN and infinities take the fixed branch.
  const bool plain =
      value == 0 || !std::isfinite(value) || (magnitude >= T(1e-5) && magnitude < T(1e15));
  const auto r = plain ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                       : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string FloatToDotText(float value) {
  return ShortestText(value);
}
std::string FloatToDotText(double value) {
  return ShortestText(value);
}

std::string PointToText(int x, int y) {
  return std::to_string(x) + ',' + std::to_string(y);
}

int EditDistance(std::u16string_view a, std::u16string_view b) {
  std::u16string_view s = a, t = b;
  if (b.size() > a.size()) std::swap(s, t);
  // Common prefix, then common suffix.
  size_t p = 0;
  while (p < t.size() && s[p] == t[p]) ++p;
  s.remove_prefix(p);
  t.remove_prefix(p);
  while (!t.empty() && s.back() == t.back()) {
    s.remove_suffix(1);
    t.remove_suffix(1);
  }
  const size_t n = s.size(), m = t.size();
  // Once the shorter text is used up, each remaining unit of the longer one costs one: "abc"
  // against "ab" gives 1.
  if (m == 0) return static_cast<int>(n);
  // One matrix row: r[j] holds the previous row's value until overwritten, diag the up-left value
  // and left the value just computed.
  std::vector<int> r(m + 1);
  for (size_t j = 0; j <= m; ++j) r[j] = static_cast<int>(j);
  // Indices below are 1-based as in the textbook form: s[i - 1] is the i-th unit.
  for (size_t i = 1; i <= n; ++i) {
    int left = static_cast<int>(i);
    int diag = static_cast<int>(i - 1);
    for (size_t j = 1; j <= m; ++j) {
      const char16_t si = s[i - 1], tj = t[j - 1];
      // A swapped adjacent pair takes diag instead of a new cost: "ab" against "ba" ends with diag
      // 1 in the last cell rather than the substitution's 2, giving 1.
      const bool transposed = i >= 2 && j >= 2 && si == t[j - 2] && tj == s[i - 2];
      const int next = si != tj && !transposed ? std::min({left, diag, r[j]}) + 1 : diag;
      diag = r[j];
      r[j] = next;
      left = next;
    }
  }
  return r[m];
}

int EditDistance(std::string_view a, std::string_view b) {
  return EditDistance(Utf8ToUtf16(a), Utf8ToUtf16(b));
}

double TextSimilarity(std::string_view a, std::string_view b) {
  const std::u16string ua = Utf8ToUtf16(a), ub = Utf8ToUtf16(b);
  const size_t longer = std::max(ua.size(), ub.size());
  // Otherwise "abcd" against "abce" gives 1 - 1/4 = 0.75.
  if (longer == 0) return 1.0;
  return 1.0 - static_cast<double>(EditDistance(ua, ub)) / static_cast<double>(longer);
}

}  // namespace sorvelin

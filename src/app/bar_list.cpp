/*
 * Splits, joins and searches bar-separated lists, comparing entries without regard to case. Each
 * comparison decodes UTF-8 into code points, lowers each one through a cached UTF-8 locale, then
 * compares or mask-matches the code-point strings; Lower encodes them back. Invalid bytes pass
 * through both steps unchanged, so a malformed name still matches only itself.
 */
#include "app/bar_list.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace sorvelin::barlist {

namespace {

// The program's global locale may be "C"; case mapping beyond ASCII needs a UTF-8 one.
locale_t Utf8Locale() {
  // Built once, on the first call; null when neither UTF-8 locale name exists, and then only ASCII
  // letters are lowered.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// Invalid bytes map to the private range 0xDC80.. so that they only ever match themselves.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Sequence length from the lead byte; 0 for a stray continuation byte or an invalid lead. For
    // C3 A9, 0xC3 >> 5 is 6, so two bytes give (0x03 << 6) | 0x29 = U+00E9.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xc0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3f);
    }
    if (!ok) {
      // A truncated or broken sequence gives up only its first byte, as 0xDC00 + byte, and
      // decoding resumes at the next byte, so the valid characters after it still decode.
      out.push_back(0xdc00 + b);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

void Encode(char32_t cp, std::string& out) {
  // Code points in the mapped range turn back into the single byte they came from.
  if (cp >= 0xdc80 && cp <= 0xdcff) {
    out += static_cast<char>(cp - 0xdc00);
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

char32_t LowerChar(char32_t c) {
  // ASCII letters are lowered directly, without the locale.
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c >= 0xdc80 && c <= 0xdcff) return c;
  locale_t loc = Utf8Locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

std::u32string LowerChars(const std::string& s) {
  std::u32string u = Decode(s);
  for (auto& c : u) c = LowerChar(c);
  return u;
}

// On a mismatch, the last star absorbs one more text character and matching restarts after it. For
// text abcbd and mask a*bd, the star first takes nothing, fails at c against d, and finally takes
// bc.
bool MaskMatch(const std::u32string& text, const std::u32string& mask) {
  size_t t = 0, m = 0;
  size_t star = std::u32string::npos, resume = 0;
  while (t < text.size()) {
    if (m < mask.size() && (mask[m] == U'?' || mask[m] == text[t])) {
      ++t;
      ++m;
    } else if (m < mask.size() && mask[m] == U'*') {
      star = m++;
      resume = t;
    } else if (star != std::u32string::npos) {
      m = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

}  // namespace

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop runs one step past the last bar so that the final entry is taken; a||b| gives a and
  // b.
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    if (bar > start) out.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += '|';
    out += entries[i];
  }
  return out;
}

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

std::string Lower(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : LowerChars(text)) Encode(c, out);
  return out;
}

int IndexOf(const std::vector<std::string>& entries, const std::string& text) {
  const std::u32string wanted = LowerChars(text);
  for (size_t i = 0; i < entries.size(); ++i)
    if (LowerChars(entries[i]) == wanted) return static_cast<int>(i);
  return -1;
}

bool MatchesMask(const std::string& text, const std::string& mask) {
  return MaskMatch(LowerChars(text), LowerChars(mask));
}

bool HasWord(const std::string& text, const std::vector<std::string>& words) {
  const std::u32string lowered = LowerChars(text);
  for (const auto& w : words) {
    const std::u32string word = LowerChars(w);
    if (word.empty()) continue;
    // A word without * or ? matches the whole text only when it equals the text, which find
    // already covers; the mask test adds wildcard words such as *.tmp.
    if (lowered.find(word) != std::u32string::npos || MaskMatch(lowered, word)) return true;
  }
  return false;
}

}  // namespace sorvelin::barlist

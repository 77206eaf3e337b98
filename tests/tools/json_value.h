/*
 * JsonReader::Parse turns a whole text into a tree of JsonValue nodes by recursive descent: Value
 * looks at the first non-space character and hands off to object, array, string, literal or number
 * reading, each advancing the one position pos_ over the borrowed text. Every error throws
 * std::runtime_error with the byte offset, so a test gets a complete tree or an exception, never a
 * partial value. The tree's accessors throw too, on a missing key or index.
 */
#pragma once
// A strict little JSON reader for checking the scanner's output: it rejects what RFC 8259 rejects
// (raw control characters in strings, lone surrogates, trailing commas, text after the value).
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::test {

// One node for every kind: only the fields that match type hold anything, the rest keep their
// defaults.
struct JsonValue {
  enum Type { Null, Bool, Number, String, Array, Object } type = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  // The map sorts its keys, so the order they were read in is kept separately.
  std::map<std::string, JsonValue> members;
  std::vector<std::string> keys;  // in document order

  // Throws rather than returning a default, so a test that reads an absent member fails loudly; a
  // non-object has an empty map and fails the same way.
  const JsonValue& operator[](const std::string& key) const {
    auto it = members.find(key);
    if (type != Object || it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
  }
  // at() throws std::out_of_range past the end, and on any non-array, whose items are empty.
  const JsonValue& operator[](size_t i) const { return items.at(i); }
  // Anything that is not an array counts its members, so a string or number reports 0.
  size_t size() const { return type == Array ? items.size() : members.size(); }
  bool has(const std::string& key) const { return type == Object && members.count(key) != 0; }
  bool is_null() const { return type == Null; }
};

class JsonReader {
 public:
  // Only whitespace may follow the value; an empty text fails in Peek with "unexpected end".
  static JsonValue Parse(std::string_view text) {
    JsonReader reader(text);
    JsonValue value = reader.Value();
    reader.Space();
    if (reader.pos_ != text.size()) reader.Fail("text after the value");
    return value;
  }

 private:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // The offset is pos_ at the moment of failure: "[1,]" reads 1, takes the comma, then finds no
  // digit at ']' and throws "JSON: expected a digit at 3".
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at " + std::to_string(pos_));
  }
  // Exactly the four whitespace characters JSON allows.
  void Space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
  }
  char Peek() {
    Space();
    if (pos_ >= s_.size()) Fail("unexpected end");
    return s_[pos_];
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected ") + c);
    ++pos_;
  }
  // Skips no space; Value calls it only after Peek has done so. Letters after the word are left
  // for the caller to reject.
  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  JsonValue Value() {
    JsonValue v;
    const char c = Peek();
    if (c == '{') {
      v.type = JsonValue::Object;
      ++pos_;
      // The comma operator consumes the closing brace and returns the empty object.
      if (Peek() == '}') return ++pos_, v;
      for (;;) {
        if (Peek() != '"') Fail("expected a key");
        std::string key = StringBody();
        Expect(':');
        // Checked once the colon is read and before the value, so the offset points at that value.
        if (v.members.count(key)) Fail("duplicate key " + key);
        v.keys.push_back(key);
        v.members[key] = Value();
        // After a comma the loop demands a key, which is how a trailing comma before '}' fails.
        if (Peek() == ',') {
          ++pos_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.type = JsonValue::Array;
      ++pos_;
      if (Peek() == ']') return ++pos_, v;
      for (;;) {
        v.items.push_back(Value());
        if (Peek() == ',') {
          ++pos_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.type = JsonValue::String;
      v.text = StringBody();
      return v;
    }
    // A default node is already false and Null, so "false" and "null" only need the type set, or
    // nothing.
    if (Literal("true")) return v.type = JsonValue::Bool, v.boolean = true, v;
    if (Literal("false")) return v.type = JsonValue::Bool, v;
    if (Literal("null")) return v;
    return NumberValue();
  }

  // Follows the JSON grammar: an optional minus, a lone 0 or a digit run, then an optional
  // fraction and exponent each needing a digit. "01" stops after the 0, leaving the 1 to fail in
  // the caller; "+1" and ".5" fail here. "-0.5e+2" spans all seven bytes and gives -50.
  JsonValue NumberValue() {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == from) Fail("expected a digit");
    };
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0')
      ++pos_;
    else
      digits();
    if (pos_ < s_.size() && s_[pos_] == '.') ++pos_, digits();
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      digits();
    }
    JsonValue v;
    v.type = JsonValue::Number;
    // strtod needs a terminated text, and the view is not terminated at the number's end.
    v.number = std::strtod(std::string(s_.substr(start, pos_ - start)).c_str(), nullptr);
    return v;
  }

  // Four hex digits of either case, most significant first: "00e9" gives 0xE9.
  unsigned Hex4() {
    if (pos_ + 4 > s_.size()) Fail("short \\u escape");
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[pos_++];
      value <<= 4;
      if (h >= '0' && h <= '9')
        value |= unsigned(h - '0');
      else if (h >= 'a' && h <= 'f')
        value |= unsigned(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        value |= unsigned(h - 'A' + 10);
      else
        Fail("bad hex digit");
    }
    return value;
  }

  // Standard UTF-8 by range: 0xE9 becomes 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0x29).
  static void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  // Bytes from 0x20 up are copied as they are, so multi-byte UTF-8 passes through unchanged.
  std::string StringBody() {
    Expect('"');
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) Fail("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return out;
      // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
      // characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("raw control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) Fail("unterminated escape");
      const char e = s_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) Fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!Literal("\\u")) Fail("lone high surrogate");
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  // Borrowed text: it outlives the reader because Parse keeps the reader inside one call.
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace sorvelin::test

#pragma once
// A small streaming JSON writer for the scanner's report. It writes one value per call into a
// string, with two-space indentation, and takes care of commas and string escaping.
//
// Strings: '"', '\' and every control character (U+0000 to U+001F and U+007F) are escaped, the
// common ones in their short forms (\n, \t, ...). Text must be UTF-8; file names on Linux are any
// bytes, so every byte that is not part of a well-formed UTF-8 sequence (a stray continuation
// byte, a truncated or overlong sequence, an encoded surrogate, a code point above U+10FFFF) is
// written as the replacement character \ufffd. The output is therefore always valid JSON in
// UTF-8; the report adds the exact bytes of such a path in base64 beside it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::scan {

// The text as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

// The length of the well-formed multi-byte UTF-8 sequence starting at text[i] (RFC 3629), or 0
// (also for a single ASCII byte).
size_t Utf8SequenceLength(std::string_view text, size_t i);

// Whether the bytes are well-formed UTF-8 (RFC 3629), which JsonQuote keeps exactly.
bool IsValidUtf8(std::string_view text);

// The bytes in base64 (RFC 4648, standard alphabet, with padding).
std::string Base64(std::string_view bytes);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // Names the next value inside an object.
  void Key(std::string_view name);

  void String(std::string_view text);
  void Int(int64_t value);
  // The shortest text that reads back as the same number; NaN and infinities, which JSON cannot
  // hold, are written as null.
  void Number(double value);
  void Number(float value);
  void Bool(bool value);
  void Null();

 private:
  struct Level {
    bool object;
    bool empty = true;
  };
  // Separator and indentation before a value (or a key).
  void BeforeValue();
  void Close(char bracket);
  void NewLine();

  std::string& out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace sorvelin::scan

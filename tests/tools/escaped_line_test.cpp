// The scanner's output lines stay one line of valid UTF-8 whatever a file name holds.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "report.h"

namespace sorvelin::scan {
namespace {

// The cases set the rules: newline, tab and carriage return become backslash letters, a backslash
// is doubled, other control bytes and DEL become \x with two uppercase hex digits, well-formed
// UTF-8 passes unchanged, and each byte of a truncated, overlong or surrogate sequence is escaped
// on its own.
TEST(EscapedLine, ControlCharactersAndBrokenUtf8BecomeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Deleted /p/a.jpg", "Deleted /p/a.jpg"},
      {"Deleted /p/a\nMoved /p/b.jpg", "Deleted /p/a\\nMoved /p/b.jpg"},
      {"/p/tab\there\r", "/p/tab\\there\\r"},
      {"/p/back\\slash", "/p/back\\\\slash"},
      {"/p/\x01\x7f", "/p/\\x01\\x7F"},
      {"/p/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
       "/p/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
      {"/p/latin1 caf\xe9.jpg", "/p/latin1 caf\\xE9.jpg"},
      {"/p/cut \xe2\x82", "/p/cut \\xE2\\x82"},
      {"/p/overlong \xc0\xaf surrogate \xed\xa0\x80",
       "/p/overlong \\xC0\\xAF surrogate \\xED\\xA0\\x80"},
  };
  // The input is streamed after a failure so the message names the case that failed.
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapedLine(in), out) << in;
}

}  // namespace
}  // namespace sorvelin::scan

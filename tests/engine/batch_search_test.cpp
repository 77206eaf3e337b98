// The list files of the command-line search: their encodings, quoting and path spelling.
#include "engine/batch_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

TEST(ImageList, QuotesEmptyLinesAndByteOrderMarks) {
  test::TempDir dir("list");
  const std::vector<std::string> want = {"/x/a b.jpg", "/x/say \"hi\".jpg", "/x/\xC3\xA9.jpg"};
  EXPECT_EQ(ReadImageList(
                dir.write("plain", "/x/a b.jpg\r\n\r\n\"/x/say \"\"hi\"\".jpg\"\n/x/\xC3\xA9.jpg")),
            want);
  EXPECT_EQ(ReadImageList(dir.write(
                "bom8", "\xEF\xBB\xBF/x/a b.jpg\n\"/x/say \"\"hi\"\".jpg\"\n/x/\xC3\xA9.jpg\n")),
            want);
  auto utf16 = [](const std::u16string& text, bool big) {
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      bytes += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  const std::u16string text = u"/x/a b.jpg\r\n\"/x/say \"\"hi\"\".jpg\"\r\n/x/\u00e9.jpg\r\n";
  EXPECT_EQ(ReadImageList(dir.write("le", utf16(text, false))), want);
  EXPECT_EQ(ReadImageList(dir.write("be", utf16(text, true))), want);
}

// Every line is one absolute spelling of its path, whatever the list's form or the current folder.
TEST(ImageList, PathsAreMadeAbsoluteAndNormalised) {
  test::TempDir dir("list");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const std::string here = fs::current_path().string();
  const std::vector<std::string> lines = ReadImageList(
      dir.write("l", "a.jpg\n./a.jpg\n//x//y/./z.jpg\nsub/../b.jpg\n\"./q r.jpg\"\n/\n"));
  fs::current_path(previous);
  EXPECT_EQ(lines, (std::vector<std::string>{here + "/a.jpg", here + "/a.jpg", "/x/y/z.jpg",
                                             here + "/sub/../b.jpg", here + "/q r.jpg", "/"}));

  // A UTF-16 list carries the bytes of a name that is not UTF-8 as lone surrogates.
  const std::u16string text = u"/x/caf\xDCE9.jpg\r\n/x/\xDC80\xDCFF.jpg";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text)
    bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  EXPECT_EQ(ReadImageList(dir.write("le", bytes)),
            (std::vector<std::string>{"/x/caf\xE9.jpg", "/x/\x80\xFF.jpg"}));
}

}  // namespace
}  // namespace sorvelin

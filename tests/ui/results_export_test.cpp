/*
 * Tests the export of a result list to CSV and HTML files. It covers field quoting, the column
 * layout and row order, HTML escaping with embedded thumbnails or placeholders, progress calls and
 * cancellation, and that a failed or cancelled export leaves an existing file untouched. Rows
 * builds one numbered group of test-owned TDImage records and keeps a separate row list, because
 * the exports follow the list they are handed, not the group. ReadBytes reads a whole file as raw
 * bytes for exact comparison.
 */
#include "ui/results_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/file_times.h"
#include "engine/imaging/decoder.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"

namespace sorvelin::ui {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The records of one numbered group, in order.
struct Rows {
  // The group every record added here belongs to. Its number comes from the constructor.
  TDGroup group;
  // Owns the records; the group and the row list hold only pointers into it.
  std::vector<std::unique_ptr<TDImage>> images;
  // The order handed to the exports. A test may reorder it independently of the group.
  std::vector<const TDImage*> rows;

  explicit Rows(uint32_t number) { group.FNumber = number; }
  TDImage& Add(const std::string& path, int64_t size = 100, TFileTime modified = 0) {
    images.push_back(TDImage::Create(path, size, modified));
    TDImage& image = *images.back();
    image.FModified = modified;
    // Links both ways: the record points at the group and the group lists the record.
    image.FGroup = &group;
    group.Add(&image);
    rows.push_back(&image);
    return image;
  }
};

TEST(ResultsExport, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  // Quoting is needed only for a comma, a double quote, LF or CR, and quotes inside are doubled.
  // Non-ASCII text and the empty string pass unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.jpg", "plain name.jpg"},
      {"a,b.jpg", "\"a,b.jpg\""},
      {"say \"cheese\".jpg", "\"say \"\"cheese\"\".jpg\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"Grüße – 写真.jpg", "Grüße – 写真.jpg"},
      {"", ""},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

TEST(ResultsExport, CsvHasAHeaderAndOneRowPerRecordInTheGivenOrder) {
  test::TempDir dir("export");
  // 2024-03-17 09:00:05 UTC; the date column is the local time.
  const std::time_t when = 1710666005;
  std::tm local{};
  ::localtime_r(&when, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);

  Rows rows(7);
  TDImage& a = rows.Add("/p/Grüße, \"x\".jpg", 1234, UnixToFileTime(when, 0));
  a.FWidth = 640;
  a.FHeight = 480;
  a.FCheckState = 2;
  a.FSimilarity = 0.95f;
  // The byte 0xFF is not valid UTF-8, and the name column shows it replaced by the three-byte
  // replacement character. The LF in the folder forces that field into quotes. With no
  // modification time given, the Date field is left empty.
  TDImage& b = rows.Add("/p/new\nline/b\xff.png", 99);
  b.FCheckState = 1;
  b.FSimilarity = 0.874f;
  rows.rows = {&b, &a};  // the grid's order, not the group's

  const std::string path = dir.file("out.csv");
  std::string error;
  ASSERT_TRUE(ExportCsv(rows.rows, 0, path, error)) << error;
  // Similarity is written as a whole percent: 0.874 shows as 87 and 0.95 as 95. Checked is
  // FCheckState as a number, the Name and Folder columns split the path after its last slash, and
  // every line ends in CRLF.
  EXPECT_EQ(ReadBytes(path),
            "Group,Checked,Name,Folder,Width,Height,Bytes,Date,Similarity\r\n"
            "7,1,b\xef\xbf\xbd.png,\"/p/new\nline/\",0,0,99,,87\r\n"
            "7,2,\"Grüße, \"\"x\"\".jpg\",/p/,640,480,1234," +
                std::string(date) + ",95\r\n");

  // Other methods show 100 throughout, as the grid does.
  ASSERT_TRUE(ExportCsv({&b}, 1, path, error)) << error;
  EXPECT_TRUE(ReadBytes(path).ends_with(",99,,100\r\n"));
}

TEST(ResultsExport, HtmlEscapesTextsAndEmbedsThumbnailsOrPlaceholders) {
  test::TempDir dir("export");
  // The image is 400x200, twice as wide as tall, so the thumbnail size checked below shows whether
  // the ratio is kept.
  ASSERT_TRUE(test::Convert("-size 400x200 gradient:red-blue " + dir.file("wide.png")));
  const std::string odd = dir.file("a<b>&\"c'.png");
  // The new name carries every character that HTML escaping has to change.
  fs::rename(dir.file("wide.png"), odd);
  // Named .jpg, but its content does not decode, so each of its two rows gets a placeholder.
  const std::string broken = dir.write("broken.jpg", "\xff\xd8\xff not really a jpeg");

  Rows first(1), second(2);
  first.Add(odd, 1000);
  first.Add(broken, 30);
  second.Add(broken, 30);
  std::vector<const TDImage*> rows = first.rows;
  rows.push_back(second.rows[0]);

  const std::string path = dir.file("out.html");
  std::string error;
  std::vector<std::pair<int, int>> calls;
  // The callback runs once before the first row and once after each row, with done counting up to
  // total: three rows give four calls.
  ASSERT_TRUE(ExportHtml(rows, 0, path, error, [&](int done, int total) {
    calls.emplace_back(done, total);
    return true;
  })) << error;
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  const std::string page = ReadBytes(path);

  EXPECT_NE(page.find("a&lt;b&gt;&amp;&quot;c&#39;.png"), std::string::npos);
  EXPECT_EQ(page.find("a<b>"), std::string::npos);
  // The escaped file name must not open any markup, a script tag least of all.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  size_t tables = 0;
  for (size_t p = page.find("<table>"); p != std::string::npos; p = page.find("<table>", p + 1))
    ++tables;
  // One table per group: group 1 has two rows and group 2 one.
  EXPECT_EQ(tables, 2u);
  EXPECT_NE(page.find("<caption>Group 2</caption>"), std::string::npos);

  // One thumbnail, a JPEG within the box with the picture's proportions; two placeholders.
  const std::string prefix = "data:image/jpeg;base64,";
  const size_t start = page.find(prefix);
  ASSERT_NE(start, std::string::npos);
  // Only one data URI appears, because the two rows of the broken file carry no image.
  EXPECT_EQ(page.find(prefix, start + 1), std::string::npos);
  const size_t end = page.find('"', start);
  const std::string base64 = page.substr(start + prefix.size(), end - start - prefix.size());
  std::string jpeg;
  // Decodes the base64 by hand. Each character adds 6 bits, and whenever 8 or more have gathered
  // the top 8 are emitted as a byte; padding '=' ends the data.
  uint32_t bits = 0;
  int count = 0;
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char c : base64) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<uint32_t>(kAlphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      jpeg += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  imaging::Bitmap thumb;
  ASSERT_EQ(imaging::DecodeMemory(".jpg", jpeg.data(), jpeg.size(), {}, thumb).status,
            imaging::DecodeStatus::Ok);
  // 400x200 scaled into the thumbnail box with the 2:1 ratio kept gives 160 by 80.
  EXPECT_EQ(thumb.width(), 160);
  EXPECT_EQ(thumb.height(), 80);
  // The gradient runs from red at the top to blue at the bottom.
  EXPECT_GT(thumb.pixel(80, 1).r, 200);
  EXPECT_GT(thumb.pixel(80, 78).b, 200);
  size_t placeholders = 0;
  for (size_t p = page.find("No preview"); p != std::string::npos;
       p = page.find("No preview", p + 1))
    ++placeholders;
  EXPECT_EQ(placeholders, 2u);
}

TEST(ResultsExport, AFailedOrCancelledExportLeavesTheEarlierFileWhole) {
  test::TempDir dir("export");
  Rows rows(1);
  rows.Add("/p/a.jpg");
  const std::string old_path = dir.write("old.html", "earlier export");
  std::string error;

  // Returning false on the first call cancels the export. A cancel is not an error, so the message
  // stays empty.
  EXPECT_FALSE(ExportHtml(rows.rows, 0, old_path, error, [](int, int) { return false; }));
  EXPECT_EQ(error, "");
  // Cancelled on the last call, after every row was done.
  EXPECT_FALSE(
      ExportHtml(rows.rows, 0, old_path, error, [](int done, int total) { return done < total; }));
  // Neither cancel, even the one after all rows were written, replaces the earlier file.
  EXPECT_EQ(ReadBytes(old_path), "earlier export");

  const std::string missing = dir.file("no/such/folder/out.csv");
  // The error message names the path that could not be written, and no file is created there.
  EXPECT_FALSE(ExportCsv(rows.rows, 0, missing, error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(missing));

  // The root user is not held back by permission bits, so this part runs only for other users.
  if (::geteuid() != 0) {
    // With read and execute but no write permission, no file can be created in the folder, so both
    // exports fail before old.html is touched.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(ExportCsv(rows.rows, 0, old_path, error));
    EXPECT_FALSE(ExportHtml(rows.rows, 0, old_path, error));
    // Write access comes back before the checks, so TempDir can remove the folder afterwards.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  }
  EXPECT_EQ(ReadBytes(old_path), "earlier export");
  size_t entries = 0;
  // Counts every entry in the folder: only old.html should be there.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

}  // namespace
}  // namespace sorvelin::ui

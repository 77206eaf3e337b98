#pragma once
// Exporting the results grid's rows for other programs: a CSV table (RFC 4180) and a
// self-contained HTML page with a thumbnail of every image. Both replace their target only once
// the new file is complete, so a failed or cancelled export leaves an earlier file as it was.
#include <functional>
#include <string>
#include <vector>

#include "app/file_times.h"
#include "engine/dimage.h"

namespace sorvelin::ui {

// The columns of both formats, in order.
inline constexpr const char* kExportColumns[] = {"Group",  "Checked", "Name", "Folder",    "Width",
                                                 "Height", "Bytes",   "Date", "Similarity"};

// Longest side of the page's thumbnails, in pixels.
inline constexpr int kExportThumbnailSize = 160;

// The similarity column as the grid shows it: the visual method's percent, truncated; 100 for
// the other methods and for a record without a similarity.
int ExportSimilarity(const TDImage& image, int find_mode);

// The file's last change as local "YYYY-MM-DD HH:MM:SS"; empty when unknown.
std::string ExportDate(const TDImage& image);

// One row as exported: what the grid shows of a record, copied, so that an export running beside
// the window never reads a record the window changes or frees meanwhile.
struct TExportRow {
  uint32_t Group = 0;
  uint8_t Checked = 0;
  std::string Name, Folder;
  int32_t Width = 0, Height = 0;
  int64_t Bytes = 0;
  TFileTime Modified = 0;
  int Similarity = 100;
};
// The row of a record listed in the grid under the group numbered group.
TExportRow MakeExportRow(const TDImage& image, uint32_t group, int find_mode);

// One field quoted when it holds a comma, a double quote, CR or LF, its quotes doubled.
std::string CsvField(const std::string& text);

// Text safe inside HTML elements and attribute values.
std::string HtmlEscape(const std::string& text);

// A header row and one row per record in the given order, CR LF line ends, UTF-8 without a
// byte-order mark (bytes of a name that are not UTF-8 become U+FFFD). False with the reason in
// error when the file cannot be written.
bool ExportCsv(const std::vector<TExportRow>& rows, const std::string& path, std::string& error);
// The same for records, each under its own group.
bool ExportCsv(const std::vector<const TDImage*>& rows, int find_mode, const std::string& path,
               std::string& error);

// One page with a table per group (consecutive rows of one group), the CSV's columns and a
// thumbnail of at most kExportThumbnailSize pixels, embedded as a JPEG data URI. A file that
// cannot be decoded gets a placeholder. progress is called before every row and once at the end
// with the rows done and the total; when it returns false the export stops, nothing is written
// and the result is false with an empty error.
bool ExportHtml(const std::vector<TExportRow>& rows, const std::string& path, std::string& error,
                const std::function<bool(int done, int total)>& progress = {});
bool ExportHtml(const std::vector<const TDImage*>& rows, int find_mode, const std::string& path,
                std::string& error, const std::function<bool(int done, int total)>& progress = {});

}  // namespace sorvelin::ui

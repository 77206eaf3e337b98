/*
 * Writes the result list as a CSV file or as one HTML page that needs no other files. Both formats
 * work on TExportRow values made by MakeExportRow, and RowFields gives them the same nine texts in
 * column order. The page also embeds a thumbnail for each row: decoded, shrunk, compressed with
 * libjpeg and carried as base64 in a data URI. A new table starts wherever the group number
 * changes, so the rows of one group must come together, and a progress callback can stop the page
 * before any file is written.
 */
#include "ui/results_export.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "app/datetime.h"
#include "app/file_times.h"
#include "app/text_utils.h"
#include "engine/batch_result.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/image_ops.h"

namespace sorvelin::ui {

namespace {

using imaging::Bitmap;

// Names are file-system bytes; the exported texts are UTF-8 throughout.
std::string Utf8Text(const std::string& text) {
  return Utf16ToUtf8(Utf8ToUtf16(text));
}

std::string DateText(TFileTime modified) {
  // A zero time gives an empty field; otherwise the text is "YYYY-MM-DD hh:mm:ss", 19 characters,
  // well inside the buffer.
  if (modified == 0) return {};
  const DateTimeParts p = DecodeDateTime(FileTimeToDateTime(modified));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

std::vector<std::string> RowFields(const TExportRow& row) {
  // The order must follow kExportColumns, and ExportHtml relies on positions 2, 3 and 7 (name,
  // folder, date) being the text columns.
  return {
      std::to_string(row.Group),
      std::to_string(unsigned{row.Checked}),
      Utf8Text(row.Name),
      Utf8Text(row.Folder),
      std::to_string(row.Width),
      std::to_string(row.Height),
      std::to_string(row.Bytes),
      DateText(row.Modified),
      std::to_string(row.Similarity),
  };
}

std::vector<TExportRow> RowsOf(const std::vector<const TDImage*>& images, int find_mode) {
  std::vector<TExportRow> rows;
  rows.reserve(images.size());
  for (const TDImage* image : images)
    rows.push_back(MakeExportRow(*image, image->FGroup ? image->FGroup->FNumber : 0, find_mode));
  return rows;
}

// libjpeg reports fatal errors through error_exit, whose default ends the process.
struct JpegTrap {
  // pub must stay the first member: libjpeg hands back only a pointer to it, and OnJpegFatal casts
  // that pointer to the whole trap to reach jump.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegFatal(j_common_ptr info) {
  // Makes the setjmp in CompressJpeg return 1, so a fatal error ends the compression there instead
  // of the process.
  std::longjmp(reinterpret_cast<JpegTrap*>(info->err)->jump, 1);
}

struct JpegJob {
  jpeg_compress_struct info;
  JpegTrap trap;
  // Left null with size 0, so jpeg_mem_dest allocates the output; EncodeJpeg frees it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// No object with a destructor may live in this frame: a jump back to the setjmp would skip it.
bool CompressJpeg(JpegJob& job, const Bitmap& bmp) {
  // The handler is set before jpeg_create_compress, since creation itself can fail.
  job.info.err = jpeg_std_error(&job.trap.pub);
  job.trap.pub.error_exit = OnJpegFatal;
  // Returns 0 when first reached and 1 after a fatal error, which destroys the half-made
  // compressor and reports failure.
  if (setjmp(job.trap.jump)) {
    jpeg_destroy_compress(&job.info);
    return false;
  }
  jpeg_create_compress(&job.info);
  jpeg_mem_dest(&job.info, &job.buffer, &job.size);
  job.info.image_width = static_cast<JDIMENSION>(bmp.width());
  job.info.image_height = static_cast<JDIMENSION>(bmp.height());
  // Each bitmap row must hold width RGB triples, 3 bytes a pixel.
  job.info.input_components = 3;
  job.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&job.info);
  jpeg_set_quality(&job.info, 80, TRUE);
  jpeg_start_compress(&job.info, TRUE);
  while (job.info.next_scanline < job.info.image_height) {
    // libjpeg's row type is not const; the rows are only read.
    JSAMPROW row = const_cast<JSAMPLE*>(bmp.row(static_cast<int>(job.info.next_scanline)));
    jpeg_write_scanlines(&job.info, &row, 1);
  }
  jpeg_finish_compress(&job.info);
  jpeg_destroy_compress(&job.info);
  return true;
}

bool EncodeJpeg(const Bitmap& bmp, std::string& out) {
  JpegJob job{};
  const bool ok = CompressJpeg(job, bmp);
  if (ok) out.assign(reinterpret_cast<const char*>(job.buffer), job.size);
  // Freed on both paths; after a failure it may still be null, which free accepts.
  std::free(job.buffer);
  return ok;
}

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of 3 bytes becomes 4 characters, so 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two leftover bytes are padded with '=' to a full 4 characters: "Ma" gives "TWE=", and a
  // single byte gives two characters and "==".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v =
        static_cast<uint8_t>(bytes[i]) << 16 | (two ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0u);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += two ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The image reduced to fit the thumbnail box, as JPEG bytes; false when it does not decode.
bool Thumbnail(const std::string& path, std::string& jpeg, int& width, int& height) {
  // No decoder for the path means no preview.
  const imaging::ImageDecoder* decoder = imaging::DecoderForPath(path);
  if (!decoder) return false;
  imaging::DecodeRequest request;
  request.min_width = kExportThumbnailSize;
  request.min_height = kExportThumbnailSize;
  Bitmap bmp;
  bool ok = false;
  // An embedded thumbnail is enough and far quicker to have than the picture.
  for (auto what : {imaging::DecodeWhat::Thumbnail, imaging::DecodeWhat::Image}) {
    request.what = what;
    if (decoder->Decode(path, request, bmp).status == imaging::DecodeStatus::Ok && !bmp.empty()) {
      ok = true;
      break;
    }
  }
  if (!ok) return false;
  // The picture is never enlarged: with a box of N a 4N by 2N picture scales by 1/4 to N by N/2,
  // while a smaller one keeps its size.
  const double scale = std::min({1.0, static_cast<double>(kExportThumbnailSize) / bmp.width(),
                                 static_cast<double>(kExportThumbnailSize) / bmp.height()});
  // Rounded, then kept between 1 and the box, so a thin strip whose short side rounds to 0 still
  // gets one pixel.
  width = std::clamp(static_cast<int>(bmp.width() * scale + 0.5), 1, kExportThumbnailSize);
  height = std::clamp(static_cast<int>(bmp.height() * scale + 0.5), 1, kExportThumbnailSize);
  if (width != bmp.width() || height != bmp.height())
    imaging::Resample(bmp, bmp, width, height, imaging::rfLanczos3);
  return EncodeJpeg(bmp, jpeg);
}

// The page head and its styles: checked rows are tinted, and rows without a thumbnail show a
// dashed placeholder.
const char kPageStart[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Duplicate groups</title>
<style>
body { font-family: sans-serif; font-size: 14px; margin: 16px; color: #222; }
table { border-collapse: collapse; margin: 0 0 20px 0; }
caption { text-align: left; font-weight: bold; padding: 4px 0; }
th, td { border: 1px solid #ccc; padding: 4px 8px; text-align: left; vertical-align: middle; }
th { background: #eee; }
td.num { text-align: right; }
td.thumb { width: 160px; height: 160px; text-align: center; padding: 2px; }
tr.checked td { background: #fde8e8; }
.none { display: inline-block; width: 120px; line-height: 120px; background: #f4f4f4;
        color: #888; border: 1px dashed #bbb; }
</style>
</head>
<body>
)";

}  // namespace

int ExportSimilarity(const TDImage& image, int find_mode) {
  const float s = image.FSimilarity;
  // Similarity only counts in find mode 0; other modes, and an unset 0, export as 100; otherwise
  // 0.95f gives 95 and the result is held within 0 to 100.
  if (find_mode != 0 || s == 0) return 100;
  // A float lies a hair below its decimal value (0.95f * 100 is 94.99999); the hair is not a
  // lost percent.
  return std::clamp(static_cast<int>(static_cast<double>(s) * 100.0 + 1e-4), 0, 100);
}

std::string ExportDate(const TDImage& image) {
  return DateText(image.FModified);
}

TExportRow MakeExportRow(const TDImage& image, uint32_t group, int find_mode) {
  return {.Group = group,
          .Checked = image.FCheckState,
          .Name = image.FName,
          .Folder = image.FFolder,
          .Width = image.FWidth,
          .Height = image.FHeight,
          .Bytes = image.FFileSize,
          .Modified = image.FModified,
          .Similarity = ExportSimilarity(image, find_mode)};
}

std::string CsvField(const std::string& text) {
  // Quoted only when a comma, quote, CR or LF appears; inner quotes are doubled, so He said "hi"
  // becomes "He said ""hi""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Covers the five characters that matter in element text and in double-quoted attribute values
// such as alt.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool ExportCsv(const std::vector<const TDImage*>& rows, int find_mode, const std::string& path,
               std::string& error) {
  return ExportCsv(RowsOf(rows, find_mode), path, error);
}

bool ExportCsv(const std::vector<TExportRow>& rows, const std::string& path, std::string& error) {
  std::string text;
  auto line = [&](const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) text += ',';
      text += CsvField(fields[i]);
    }
    text += "\r\n";
  };
  // The header line goes through the same quoting as the data, and every line ends with CR LF.
  line(std::vector<std::string>(std::begin(kExportColumns), std::end(kExportColumns)));
  for (const TExportRow& row : rows) line(RowFields(row));
  return WriteResultFile(path, text, error);
}

bool ExportHtml(const std::vector<const TDImage*>& rows, int find_mode, const std::string& path,
                std::string& error, const std::function<bool(int done, int total)>& progress) {
  return ExportHtml(RowsOf(rows, find_mode), path, error, progress);
}

bool ExportHtml(const std::vector<TExportRow>& rows, const std::string& path, std::string& error,
                const std::function<bool(int done, int total)>& progress) {
  const int total = static_cast<int>(rows.size());
  std::string page = kPageStart;
  // Counts changes between neighbouring rows, so groups 1, 1, 2, 1 count as 3.
  size_t groups = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i].Group != rows[i - 1].Group) ++groups;
  page += "<h1>Duplicate groups</h1>\n<p>" + std::to_string(groups) +
          (groups == 1 ? " group, " : " groups, ") + std::to_string(total) +
          (total == 1 ? " file" : " files") + "</p>\n";

  std::string header = "<thead><tr><th>Preview</th>";
  for (const char* column : kExportColumns) header += std::string("<th>") + column + "</th>";
  header += "</tr></thead>\n<tbody>\n";

  for (int i = 0; i < total; ++i) {
    // progress sees done before each row and once more with done equal to total; false stops the
    // export with an empty error and no file written.
    if (progress && !progress(i, total)) {
      error.clear();
      return false;
    }
    const TExportRow& row = rows[static_cast<size_t>(i)];
    const bool first_of_group = i == 0 || row.Group != rows[static_cast<size_t>(i) - 1].Group;
    if (first_of_group) {
      // Each group gets its own table with a caption and a repeated header, closing the previous
      // table first.
      if (i > 0) page += "</tbody></table>\n";
      page += "<table>\n<caption>Group " + std::to_string(row.Group) + "</caption>\n" + header;
    }
    page += row.Checked != 0 ? "<tr class=\"checked\">" : "<tr>";
    std::string jpeg;
    int width = 0, height = 0;
    // The thumbnail is read from Folder plus Name as stored; only the alt text is converted to
    // UTF-8.
    if (Thumbnail(row.Folder + row.Name, jpeg, width, height)) {
      page += "<td class=\"thumb\"><img src=\"data:image/jpeg;base64," + Base64(jpeg) +
              "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
              "\" alt=\"" + HtmlEscape(Utf8Text(row.Name)) + "\"></td>";
    } else {
      page += "<td class=\"thumb\"><span class=\"none\">No preview</span></td>";
    }
    const std::vector<std::string> fields = RowFields(row);
    for (size_t f = 0; f < fields.size(); ++f) {
      // Name, folder and date stay left-aligned; the other six fields are right-aligned numbers.
      const bool number = f != 2 && f != 3 && f != 7;
      page += number ? "<td class=\"num\">" : "<td>";
      page += HtmlEscape(fields[f]) + "</td>";
    }
    page += "</tr>\n";
  }
  // With no rows no table was opened, and the page only says 0 groups, 0 files.
  if (total > 0) page += "</tbody></table>\n";
  page += "</body>\n</html>\n";
  if (progress && !progress(total, total)) {
    error.clear();
    return false;
  }
  return WriteResultFile(path, page, error);
}

}  // namespace sorvelin::ui

#pragma once
// The scanner's two output formats, built from the engine's result set after a scan (or after a
// saved project was read), and the one-line summary shown on a terminal.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan_runner.h"

namespace sorvelin {
class TDVezere;
}

namespace sorvelin::scan {

struct ReportInfo {
  // Unknown for a saved project, which keeps neither.
  std::optional<int> method;        // FindMode
  std::optional<float> similarity;  // the threshold in percent
  std::vector<std::string> folders;
  ScanOutcome outcome;
  // The project file the result set was read from; empty for a scan (which then has timings).
  std::string project;
};

// The lines of the batch result file, each ended with line_end.
std::string TextReport(const TDVezere& engine, std::string_view line_end);

// {"version", "method", "similarity", "aborted", "folders", "groups": [{"number", "members":
// [{"path", "size", "width", "height", "similarity", "modified", "format", "same_file",
// "checked"}]}],
// "corrupt", "access_denied", "cache_repairs", "cache_write_failures": {"count", "error"},
// "collapsed", "counts": {"files", "groups",
// "duplicates", "decoded"}, "timings": {"list_ms", "preprocess_ms", "compare_ms", "total_ms"}}.
// Member similarities are percents. A path that is not valid UTF-8 also comes as base64 bytes:
// "path_bytes" beside a member's "path", and "<list>_bytes" (null for the exact entries) beside
// a list of paths. A project adds "project" after "version"; its method, similarity and timings
// are null.
std::string JsonReport(TDVezere& engine, const ReportInfo& info);

// "3 groups, 9 files in groups, 120 files read, 1 corrupt, 2.5 s".
std::string SummaryLine(TDVezere& engine, const ReportInfo& info);

// The file type of a file name by its extension ("jpeg", "png", "raw", ...), empty when no type
// of the scanner has it.
std::string FormatOfExtension(const std::string& lower_ext);

// A file time as ISO 8601 in UTC, to the second ("2024-03-17T09:00:00Z"); empty for 0.
std::string IsoTime(uint64_t file_time);

// "0.4 s", "12.0 s", "2:05", "1:02:05".
std::string DurationText(int64_t milliseconds);

// A line for standard output that stays one line and valid UTF-8 whatever a file name holds:
// "\" becomes "\\", a control character "\n", "\r", "\t" or "\xHH", and a byte that is not
// part of valid UTF-8 "\xHH".
std::string EscapedLine(std::string_view text);

}  // namespace sorvelin::scan

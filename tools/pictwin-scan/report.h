#pragma once
// The scanner's two output formats, built from the engine's result set after a scan.
#include <string>
#include <string_view>
#include <vector>

#include "scan_runner.h"

namespace sorvelin {
class TDVezere;
}

namespace sorvelin::scan {

struct ReportInfo {
  int method = 0;        // FindMode
  float similarity = 0;  // the threshold in percent
  std::vector<std::string> folders;
  ScanOutcome outcome;
};

// The lines of the batch result file, each ended with line_end.
std::string TextReport(const TDVezere& engine, std::string_view line_end);

// {"version", "method", "similarity", "aborted", "folders", "groups": [{"number", "members":
// [{"path", "size", "width", "height", "similarity"}]}], "corrupt", "access_denied",
// "counts": {"files", "groups", "duplicates"}, "timings": {"list_ms", "preprocess_ms",
// "compare_ms", "total_ms"}}. Member similarities are percents.
std::string JsonReport(TDVezere& engine, const ReportInfo& info);

}  // namespace sorvelin::scan

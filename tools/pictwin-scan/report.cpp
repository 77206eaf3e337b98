/*
 * Builds the scanner's reports from a finished engine: text lines of the groups, one JSON
 * document, and a one-line summary, along with helpers for times, durations, format names and
 * escaped lines. The JSON is written in order through a JsonWriter into one string, with the
 * top-level object opened first and closed last. Any path that is not valid UTF-8 is written as
 * text and also as Base64 of its exact bytes under a "_bytes" key. The corrupt and access-denied
 * lists are only read while the engine's FErrorLock is held.
 */
#include "report.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "app/app_info.h"
#include "app/file_times.h"
#include "engine/batch_result.h"
#include "engine/dvezere.h"
#include "engine/file_types.h"
#include "json_writer.h"
#include "options.h"

namespace sorvelin::scan {

std::string TextReport(const TDVezere& engine, std::string_view line_end) {
  return JoinResultLines(BatchResultLines(engine.FGroups), line_end);
}

// Maps an extension such as ".jpg" to a format name by matching "*.jpg" against every mask in the
// file type table. An empty extension or one with no matching mask gives "", which the JSON shows
// as null.
std::string FormatOfExtension(const std::string& lower_ext) {
  if (lower_ext.empty()) return {};
  const std::string mask = "*" + lower_ext;
  for (const TFileTypeInfo& info : FileTypeTable()) {
    for (const char* m : info.masks) {
      if (mask != m) continue;
      std::string name = info.key + 2;  // "itJPEG" -> "jpeg"
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return name;
    }
  }
  return {};
}

// A file time of 0 means the time is unknown, so it gives "".
std::string IsoTime(uint64_t file_time) {
  if (file_time == 0) return {};
  // Ticks are 100 ns steps counted from 1970, so 10,000,000 of them make one second.
  const auto ticks = static_cast<int64_t>(file_time - kFileTimeOfUnixEpoch);
  // Floor division, so that a time before 1970 keeps its second.
  int64_t seconds = ticks / 10000000;
  // For example, ticks -5,000,000 truncate to 0 seconds, but the remainder is negative, so the
  // result becomes -1, which is 1969-12-31T23:59:59Z.
  if (ticks % 10000000 < 0) --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!::gmtime_r(&t, &utc)) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Under a minute the result shows tenths of a second, as 4250 gives "4.2 s". From a minute up,
// seconds are truncated, as 754321 gives "12:34" and 3723000 gives "1:02:03".
std::string DurationText(int64_t milliseconds) {
  char text[32];
  if (milliseconds < 60000) {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
    return text;
  }
  const int64_t s = milliseconds / 1000;
  if (s < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

namespace {

void IntField(JsonWriter& json, const char* key, int64_t value) {
  json.Key(key);
  json.Int(value);
}

// The text, or null when it is empty (nothing known).
void TextOrNull(JsonWriter& json, const char* key, const std::string& text) {
  json.Key(key);
  if (text.empty())
    json.Null();
  else
    json.String(text);
}

// A path as text, with its exact bytes beside it when the text cannot hold them.
void PathField(JsonWriter& json, const char* key, const std::string& path) {
  json.Key(key);
  json.String(path);
  if (IsValidUtf8(path)) return;
  json.Key(std::string(key) + "_bytes");
  json.String(Base64(path));
}

// If any item is not valid UTF-8, a parallel "_bytes" array follows. It holds null for each valid
// item and Base64 for each invalid one, so index i in both arrays names the same path.
void PathList(JsonWriter& json, const std::string& key, const std::vector<std::string>& list) {
  json.Key(key);
  json.BeginArray();
  bool exact = true;
  for (const auto& item : list) {
    json.String(item);
    exact = exact && IsValidUtf8(item);
  }
  json.EndArray();
  if (exact) return;
  json.Key(key + "_bytes");
  json.BeginArray();
  for (const auto& item : list) {
    if (IsValidUtf8(item))
      json.Null();
    else
      json.String(Base64(item));
  }
  json.EndArray();
}

void TextList(JsonWriter& json, const char* key, const std::vector<std::string>& list) {
  json.Key(key);
  json.BeginArray();
  for (const auto& item : list) json.String(item);
  json.EndArray();
}

void Member(JsonWriter& json, const TDGroup& group, const TDImage& image) {
  json.BeginObject();
  PathField(json, "path", image.FullName());
  IntField(json, "size", image.FFileSize);
  IntField(json, "width", image.FWidth);
  IntField(json, "height", image.FHeight);
  json.Key("similarity");
  // FSimilarity is a fraction, so it is scaled to a percent, as 0.97 becomes 97.
  json.Number(image.FSimilarity * 100.0f);
  TextOrNull(json, "modified", IsoTime(image.FModified));
  TextOrNull(json, "format", FormatOfExtension(image.FExt));
  // Marks a member as true when any other member of the same group is the same file. The pointer
  // test keeps an image from matching itself.
  bool same_file = false;
  for (const TDImage* other : group)
    same_file = same_file || (other != &image && SameFile(*other, image));
  json.Key("same_file");
  json.Bool(same_file);
  IntField(json, "checked", image.FCheckState);
  json.EndObject();
}

}  // namespace

// The top-level keys come in a fixed order: version, project (only when set), method, similarity,
// aborted, folders, groups, the error lists, counts and timings.
std::string JsonReport(TDVezere& engine, const ReportInfo& info) {
  std::string out;
  JsonWriter json(out);

  json.BeginObject();
  json.Key("version");
  json.String(GetAppVersion());
  if (!info.project.empty()) PathField(json, "project", info.project);
  // An unset method is passed as "", which TextOrNull writes as null.
  TextOrNull(json, "method", info.method ? MethodName(*info.method) : "");
  json.Key("similarity");
  if (info.similarity)
    json.Number(*info.similarity);
  else
    json.Null();
  json.Key("aborted");
  json.Bool(info.outcome.aborted);
  PathList(json, "folders", info.folders);

  json.Key("groups");
  json.BeginArray();
  for (const auto& group : engine.FGroups) {
    json.BeginObject();
    IntField(json, "number", group->FNumber);
    json.Key("members");
    json.BeginArray();
    for (const TDImage* image : *group) Member(json, *group, *image);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();

  {
    // Both lists are read with the lock held, and the lock is released at the closing brace.
    std::lock_guard<std::mutex> guard(engine.FErrorLock);
    PathList(json, "corrupt", engine.FCorruptImages);
    PathList(json, "access_denied", engine.FAccessDenied);
  }
  TextList(json, "cache_repairs", engine.FCacheRepairs);
  json.Key("cache_write_failures");
  json.BeginObject();
  IntField(json, "count", engine.FCacheWriteFailures);
  json.Key("error");
  if (engine.FCacheWriteError.empty())
    json.Null();
  else
    json.String(engine.FCacheWriteError);
  json.EndObject();
  PathList(json, "collapsed", engine.FCollapsed);

  json.Key("counts");
  json.BeginObject();
  IntField(json, "files", info.outcome.files);
  IntField(json, "groups", static_cast<int64_t>(engine.FGroups.size()));
  IntField(json, "duplicates", engine.DuplicateCount());
  IntField(json, "decoded", engine.FDecodeCount.load());
  json.EndObject();

  json.Key("timings");
  // A report that names a project gets null timings instead of the four scan phases.
  if (!info.project.empty()) {
    json.Null();
  } else {
    const ScanTimings& t = info.outcome.timings;
    json.BeginObject();
    IntField(json, "list_ms", t.list_ms);
    IntField(json, "preprocess_ms", t.preprocess_ms);
    IntField(json, "compare_ms", t.compare_ms);
    IntField(json, "total_ms", t.total_ms);
    json.EndObject();
  }
  json.EndObject();
  return out;
}

// Builds a line such as "3 groups, 7 files in groups, 120 files read, 0 corrupt, 4.2 s".
std::string SummaryLine(TDVezere& engine, const ReportInfo& info) {
  size_t corrupt = 0;
  {
    std::lock_guard<std::mutex> guard(engine.FErrorLock);
    corrupt = engine.FCorruptImages.size();
  }
  // Uses the singular word only when n is exactly 1.
  auto count = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  return count(static_cast<int64_t>(engine.FGroups.size()), "group", "groups") + ", " +
         count(engine.DuplicateCount(), "file in groups", "files in groups") + ", " +
         count(info.outcome.files, "file read", "files read") + ", " + std::to_string(corrupt) +
         " corrupt, " + DurationText(info.outcome.timings.total_ms);
}

// Returns the text on one visible line. A backslash is doubled so that the escapes written here
// stay unambiguous, and newline, return and tab become \n, \r and \t.
std::string EscapedLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A lead byte at 0x80 or above takes its sequence length from Utf8SequenceLength. A length
    // above 1 copies the whole character unchanged.
    const size_t n = c < 0x80 ? 1 : Utf8SequenceLength(text, i);
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    ++i;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n == 0 || c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace sorvelin::scan

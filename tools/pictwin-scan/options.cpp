#include "options.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "app/app_info.h"
#include "config/settings.h"
#include "engine/exif.h"

namespace sorvelin::scan {

namespace {

namespace fs = std::filesystem;

const char* const kMethodNames[] = {"visual", "identical", "size", "exif-date", "exif-tag"};

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The path made absolute from the current folder. "." and ".." are folded away only when the
// folded path still names the same file: after a symbolic link ".." leads elsewhere.
std::string AbsolutePath(const std::string& arg) {
  std::error_code ec;
  fs::path path = arg;
  if (path.is_relative()) path = fs::current_path(ec) / path;
  const std::string written = path.string();
  const std::string folded = path.lexically_normal().string();
  return SameFile(folded, written) ? folded : written;
}

std::string WithTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != "/") path += '/';
  return path;
}

bool ParseInt(const std::string& text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

bool ParseFloat(const std::string& text, float low, float high, float& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value) && value >= low && value <= high;
}

// The switches with a "--no-" twin.
std::map<std::string, std::optional<bool> ScanOptions::*> Switches() {
  return {
      {"rotate90", &ScanOptions::rotate90},     {"rotate180", &ScanOptions::rotate180},
      {"rotate270", &ScanOptions::rotate270},   {"flip-h", &ScanOptions::flip_h},
      {"flip-v", &ScanOptions::flip_v},         {"autocrop", &ScanOptions::autocrop},
      {"autoskew", &ScanOptions::autoskew},     {"recurse", &ScanOptions::recurse},
      {"quick-load", &ScanOptions::quick_load}, {"filter", &ScanOptions::filter},
  };
}

bool AddFolder(const std::string& arg, ScanOptions& options, std::string& error) {
  if (arg.empty()) {
    error = "an empty folder name was given";
    return false;
  }
  struct stat st {};
  if (::stat(arg.c_str(), &st) != 0) {
    error = "folder not found: " + arg;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "not a folder: " + arg;
    return false;
  }
  options.folders.push_back(WithTrailingDelimiter(AbsolutePath(arg)));
  return true;
}

}  // namespace

const char* MethodName(int find_mode) {
  return find_mode >= 0 && find_mode <= 4 ? kMethodNames[find_mode] : "unknown";
}

bool ParseScanOptions(const std::vector<std::string>& args, ScanOptions& options,
                      std::string& error) {
  const auto switches = Switches();
  bool only_folders = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (only_folders || arg.empty() || arg[0] != '-') {
      if (!AddFolder(arg, options, error)) return false;
      continue;
    }
    if (arg == "--") {
      only_folders = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    // "--name=value" or "--name value".
    std::optional<std::string> inline_value;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : std::string();
    auto value = [&](std::string& out) {
      if (inline_value) {
        out = *inline_value;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto no_value = [&] {
      if (!inline_value) return true;
      error = arg + " takes no value";
      return false;
    };

    std::string v;
    if (const auto it = switches.find(name); it != switches.end()) {
      if (!no_value()) return false;
      options.*(it->second) = true;
    } else if (name.rfind("no-", 0) == 0 && switches.count(name.substr(3))) {
      if (!no_value()) return false;
      options.*(switches.at(name.substr(3))) = false;
    } else if (name == "method") {
      if (!value(v)) return false;
      int mode = -1;
      for (int m = 0; m <= 4; ++m)
        if (v == kMethodNames[m] || v == std::to_string(m)) mode = m;
      if (mode < 0) {
        error = "unknown method: " + v + " (visual, identical, size, exif-date or exif-tag)";
        return false;
      }
      options.method = mode;
    } else if (name == "similarity") {
      float percent = 0;
      if (!value(v)) return false;
      if (!ParseFloat(v, 50.0f, 100.0f, percent)) {
        error = "--similarity needs a percent from 50 to 100, not: " + v;
        return false;
      }
      options.similarity = percent;
    } else if (name == "tag") {
      if (!value(v)) return false;
      const int tag = ExifTagNumber(v);
      if (tag < 0) {
        error = "--tag needs an EXIF tag number from 0 to 71 or its name (see --help), not: " + v;
        return false;
      }
      options.tag = tag;
    } else if (name == "precision" || name == "seconds") {
      struct Range {
        int low, high;
        std::optional<int> ScanOptions::*field;
      };
      const Range range = name == "precision" ? Range{0, 3, &ScanOptions::precision}
                                              : Range{0, 60, &ScanOptions::seconds};
      int number = 0;
      if (!value(v)) return false;
      if (!ParseInt(v, range.low, range.high, number)) {
        error = arg + " needs a whole number from " + std::to_string(range.low) + " to " +
                std::to_string(range.high) + ", not: " + v;
        return false;
      }
      options.*(range.field) = number;
    } else if (name == "cache") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = "--cache needs a name (--no-cache scans without one)";
        return false;
      }
      if (!IsPlainCacheName(v)) {
        error = "--cache takes a name, not a path (no \"/\", \"\\\" or \"..\"): " + v;
        return false;
      }
      options.cache = v;
    } else if (name == "no-cache") {
      if (!no_value()) return false;
      options.cache = std::string();
    } else if (name == "sample") {
      if (!value(v)) return false;
      struct stat st {};
      if (v.empty() || ::stat(v.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "sample file not found: " + v;
        return false;
      }
      options.samples.push_back(AbsolutePath(v));
    } else if (name == "format") {
      if (!value(v)) return false;
      if (v == "text") {
        options.format = OutputFormat::Text;
      } else if (v == "json") {
        options.format = OutputFormat::Json;
      } else {
        error = "unknown format: " + v + " (text or json)";
        return false;
      }
    } else if (name == "output") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = "--output needs a file name";
        return false;
      }
      options.output = v;
    } else if (name == "project" || name == "lightroom" || name == "read-project") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = arg + " needs a file name";
        return false;
      }
      (name == "project"     ? options.project
       : name == "lightroom" ? options.lightroom
                             : options.read_project) = v;
    } else if (name == "version") {
      if (!no_value()) return false;
      options.version = true;
      return true;
    } else if (name == "quiet") {
      if (!no_value()) return false;
      options.quiet = true;
    } else {
      error = "unknown option: " + arg;
      return false;
    }
  }
  if (!options.read_project.empty()) {
    // A saved result set is shown as it is; nothing is scanned or saved.
    if (!options.folders.empty() || !options.samples.empty() || !options.lightroom.empty() ||
        !options.project.empty()) {
      error =
          "--read-project shows a saved result set; it takes no folder, --sample, "
          "--lightroom or --project";
      return false;
    }
    return true;
  }
  if (options.folders.empty() && options.lightroom.empty()) {
    error = "no folder to scan was given (see --help)";
    return false;
  }
  return true;
}

bool IsPlainCacheName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

int ExifTagNumber(const std::string& text) {
  int number = -1;
  if (ParseInt(text, 0, kExifTagCount - 1, number)) return number;
  // Names match ignoring case, blanks and punctuation: "camera-model" is "Camera Model".
  auto key = [](const std::string& t) {
    std::string k;
    for (unsigned char c : t)
      if (std::isalnum(c)) k += static_cast<char>(std::tolower(c));
    return k;
  };
  const std::string wanted = key(text);
  if (wanted.empty()) return -1;
  for (int tag = 0; tag < kExifTagCount; ++tag)
    if (key(ExifTagName(tag)) == wanted) return tag;
  return -1;
}

void ApplyScanOptions(const ScanOptions& o, TSettings& s) {
  if (o.method) s.FindMode = static_cast<uint8_t>(*o.method);
  if (o.similarity) s.Similarity = *o.similarity;
  if (o.precision) s.PrecisionLevel = static_cast<uint8_t>(*o.precision);
  if (o.rotate90) s.Rotate90 = *o.rotate90;
  if (o.rotate180) s.Rotate180 = *o.rotate180;
  if (o.rotate270) s.Rotate270 = *o.rotate270;
  if (o.flip_h) s.FlipHorizontal = *o.flip_h;
  if (o.flip_v) s.FlipVertical = *o.flip_v;
  if (o.autocrop) s.AutoCrop = *o.autocrop;
  if (o.autoskew) s.AutoSkew = *o.autoskew;
  if (o.recurse) s.Recurse = *o.recurse;
  if (o.quick_load) s.QuickLoad = *o.quick_load;
  if (o.filter) s.Filter.EnableFilter = *o.filter;
  if (o.cache) s.CacheName = *o.cache;
  if (o.seconds) s.Duration = *o.seconds;
  if (o.tag) s.EXIFTagIndex = *o.tag;
}

namespace {

const char* OnOff(bool on) {
  return on ? "on" : "off";
}

std::string Percent(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// "  0 Description   1 User Comment ...", three to a line.
std::string ExifTagTable() {
  std::string table;
  for (int tag = 0; tag < kExifTagCount; ++tag) {
    char cell[40];
    std::snprintf(cell, sizeof cell, "%4d %-24s", tag, ExifTagName(tag).c_str());
    table += cell;
    if (tag % 3 == 2 || tag + 1 == kExifTagCount) {
      while (!table.empty() && table.back() == ' ') table.pop_back();
      table += '\n';
    }
  }
  return table;
}

}  // namespace

std::string VersionText() {
  return "pictwin-scan (" + ProductName + ") " + GetAppVersion() + "\n";
}

std::string HelpText(const TSettings& saved) {
  const TSettings& s = saved;
  std::string text = R"(usage: pictwin-scan [options] FOLDER...
       pictwin-scan --read-project FILE [--format F] [--output FILE]

Scans the folders for duplicate and visually similar images with the engine and the saved
settings of the Sorvelin window, and writes the duplicate groups. Every option not given keeps
the saved setting, shown in brackets as it is saved now; nothing is saved back.

Comparison:
  --method M           visual, identical, size, exif-date or exif-tag (or 0 to 4) [)";
  text += MethodName(s.FindMode);
  text += R"(]
  --similarity P       visual: threshold in percent, 50 to 100 [)";
  text += Percent(s.Similarity);
  text += R"(]
  --precision L        visual: signature grid 0 to 3 [)";
  text += std::to_string(s.PrecisionLevel);
  text += R"(]
                       0: 12 x 12 blocks, the fastest, the smallest cache; 1: 16 x 16;
                       2: 24 x 24; 3: 32 x 32, tells apart more images that are alike but
                       not the same, at the cost of slower comparing, more memory and larger
                       cache files. Each level keeps cache files of its own
  --seconds N          exif-date: largest time difference, 0 to 60 seconds [)";
  text += std::to_string(s.Duration);
  text += R"(]
  --tag T              exif-tag: the EXIF tag to compare, its number or its name
                       (see the table below) [)";
  text += std::to_string(s.EXIFTagIndex) + " " + ExifTagName(s.EXIFTagIndex);
  text += R"(]
  --rotate90, --rotate180, --rotate270, --flip-h, --flip-v, --autocrop, --autoskew
                       visual: also match turned, mirrored, cropped or skewed copies; each
                       has a --no-... form that switches it off [)";
  text += std::string("rotate90 ") + OnOff(s.Rotate90) + ", rotate180 " + OnOff(s.Rotate180) +
          ",\n                       rotate270 " + OnOff(s.Rotate270) + ", flip-h " +
          OnOff(s.FlipHorizontal) + ", flip-v " + OnOff(s.FlipVertical) + ", autocrop " +
          OnOff(s.AutoCrop) + ", autoskew " + OnOff(s.AutoSkew);
  text += R"(]
  --sample FILE        search only for images similar to FILE (repeatable)
  --lightroom CATALOG  also scan the files the Lightroom catalog lists (read only);
                       the folders may then be left out

Files:
  --recurse, --no-recurse          include subfolders [)";
  text += OnOff(s.Recurse);
  text += R"(]
  --filter, --no-filter            apply the saved scan filter [)";
  text += OnOff(s.Filter.EnableFilter);
  text += R"(]
  --quick-load, --no-quick-load    use embedded thumbnails where a file has one [)";
  text += OnOff(s.QuickLoad);
  text += R"(]
  --cache NAME, --no-cache         the signature cache to use, a name (no "/", "\" or "..")
                                   kept in the cache folder; unchanged images are not
                                   decoded again [)";
  text += s.CacheName.empty() ? std::string("none") : s.CacheName;
  text += " in " + s.CacheFolder;
  text += R"(]

Output:
  --format F           text (default): the lines of the batch result file;
                       json: groups with sizes, dimensions, times and similarities, the files
                       that could not be decoded or read, counts and phase timings
  --output FILE        write there instead of standard output (text with CR LF line ends)
  --project FILE       also save the result set as a project file (.kvelt)
  --read-project FILE  print the result set of a saved project in the chosen format instead
                       of scanning
  --quiet              no progress, summary or notes of paths listed once on standard error
                       (progress and summary are shown only when standard error is a
                       terminal); errors, repaired cache files and interrupts are still told
  -h, --help           this text
  --version            the program's version

--output and --project replace their file only once the new one is complete: a failure or an
interrupt leaves an earlier file as it was. Both paths are checked before the scan starts.

JSON: {"version", "method", "similarity", "aborted", "folders", "groups", "corrupt",
"access_denied", "cache_repairs", "collapsed", "counts", "timings"}; every group has "number"
and "members", every member "path", "size", "width", "height", "similarity" (a percent),
"modified" (the file's last change, ISO 8601 in UTC, or null), "format" (the file type by its
extension: jpeg, png, tif, raw, heic, ...; null when none fits) and "same_file" (true when
another member of the group is the very same file: same device and inode, a hard link or a
path listed twice). "counts": "files" is the number of image files the scan considered (found
in the folders, listed by the catalog, and the samples), before any was set aside as corrupt,
unreadable or lacking what the method compares, for every method alike; "groups"; "duplicates"
every member of every group, as the window counts them; "decoded" the images the scan had to
decode (the cache served the rest). "cache_repairs" lists damaged cache files the scan set aside
and made anew, "collapsed" the paths left out because they name a file or folder already
listed, one line each ("PATH: same as PATH", or "PATH: inside PATH" for a folder in a folder
walked with its subfolders).
File names are bytes: a path that is not valid UTF-8 shows U+FFFD in its text and comes also as
"path_bytes", the exact bytes in base64 (RFC 4648, with padding); for the lists of paths
("folders", "corrupt", "access_denied", "collapsed") a list "<name>_bytes" of the same length
is added, holding the base64 bytes of each such path and null for the others. With
--read-project, "project" names the file and "method", "similarity" and "timings" are null.

EXIF tags for --tag:
)";
  text += ExifTagTable();
  text += R"(
Example: the copies among the photos below ~/Pictures, turned copies included, as JSON:
  pictwin-scan --similarity 92 --rotate90 --rotate270 --format json --output dups.json ~/Pictures

Exit status: 0 done, 1 the scan, the project or the output failed, 2 usage error,
130 interrupted (what the scan had found by then is written, and a line on standard error
says the scan was interrupted).
)";
  return text;
}

}  // namespace sorvelin::scan

/*
 * Turns the scanner's arguments into ScanOptions and checks how they combine. Values are
 * range-checked as they are read, and names map to numbers for methods, EXIF tags, auto-check
 * rules and perform actions. Exclude specs become TExcludeRules. ApplyScanOptions then copies only
 * the options actually given onto the loaded settings, and HelpText prints each option beside the
 * saved value it would otherwise keep. Every option is an optional, so a missing one is told apart
 * from one that was given.
 */
#include "options.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "app/app_info.h"
#include "app/bar_list.h"
#include "app/datetime.h"
#include "config/settings.h"
#include "engine/exif.h"

namespace sorvelin::scan {

namespace {

namespace fs = std::filesystem;

// The index is the find mode, 0 to 4, used by MethodName and by --method, which accepts the name
// or the digit.
const char* const kMethodNames[] = {"visual", "identical", "size", "exif-date", "exif-tag"};
// The index is the perform action; 2 (move) and 3 (copy) are the ones that need --to.
const char* const kPerformNames[] = {"trash", "delete", "move", "copy"};

// Same device and inode; a path that cannot be stat'ed, one that does not exist included, is never
// the same file.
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
  // lexically_normal folds "a/b/../c" to "a/c" without looking at the disk, which differs from the
  // real path when b is a symbolic link.
  const std::string folded = path.lexically_normal().string();
  // If the folded path is missing or names another file, the path as written is kept.
  return SameFile(folded, written) ? folded : written;
}

// Repeated trailing slashes collapse to one: "/a/b//" gives "/a/b/", while "/" and "///" both give
// "/".
std::string WithTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != "/") path += '/';
  return path;
}

// The whole text must be the number: from_chars takes no leading '+' or blank, "12x" fails on ptr,
// empty text and overflow fail on ec, and the value must lie in low..high inclusive.
bool ParseInt(const std::string& text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// from_chars accepts "inf" and "nan", so isfinite is what keeps them out; "49.9" still fails
// against a low of 50.
bool ParseFloat(const std::string& text, float low, float high, float& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value) && value >= low && value <= high;
}

// The switches with a "--no-" twin.
std::map<std::string, std::optional<bool> ScanOptions::*> Switches() {
  return {
      {"rotate90", &ScanOptions::rotate90},
      {"rotate180", &ScanOptions::rotate180},
      {"rotate270", &ScanOptions::rotate270},
      {"flip-h", &ScanOptions::flip_h},
      {"flip-v", &ScanOptions::flip_v},
      {"autocrop", &ScanOptions::autocrop},
      {"autoskew", &ScanOptions::autoskew},
      {"crops", &ScanOptions::crops},
      {"recurse", &ScanOptions::recurse},
      {"quick-load", &ScanOptions::quick_load},
      {"filter", &ScanOptions::filter},
      {"keep-structure", &ScanOptions::keep_structure},
      {"delete-empty-folders", &ScanOptions::delete_empty_folders},
  };
}

// stat follows symbolic links, so a link to a folder is accepted; the folder is kept absolute and
// ending in '/'.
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

// Any mode outside 0 to 4 reads "unknown".
const char* MethodName(int find_mode) {
  return find_mode >= 0 && find_mode <= 4 ? kMethodNames[find_mode] : "unknown";
}

// Any action outside 0 to 3 gives an empty name.
const char* PerformActionName(int action) {
  return action >= 0 && action <= 3 ? kPerformNames[action] : "";
}

// Reads the arguments left to right, each option into its own field. --help and --version return
// at once, and every other path ends in the checks below the loop, which need all arguments seen.
bool ParseScanOptions(const std::vector<std::string>& args, ScanOptions& options,
                      std::string& error) {
  const auto switches = Switches();
  bool only_folders = false;
  bool no_exclude = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Anything not starting with '-' is a folder, and so is every argument after "--", even "-x";
    // an empty argument also lands here and AddFolder refuses it.
    if (only_folders || arg.empty() || arg[0] != '-') {
      if (!AddFolder(arg, options, error)) return false;
      continue;
    }
    if (arg == "--") {
      only_folders = true;
      continue;
    }
    // Arguments after --help are not looked at, even invalid ones.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    // "--name=value" or "--name value".
    std::optional<std::string> inline_value;
    // Only long options take "=value", split at the first '=': "--output=a=b" names the file
    // "a=b".
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // A single-dash argument other than -h gets an empty name and ends as an unknown option.
    const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : std::string();
    // Without "=value" the next argument is consumed whatever it looks like: "--output --quiet"
    // writes to a file named "--quiet".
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
    // Switches refuse an inline value, so "--quiet=1" is an error.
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
      // "1" and "identical" both give mode 1.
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
      // The similarity bounds 50 and 100 are both allowed.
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
      // Both options share one parse and one error text, differing only in bounds and target
      // field.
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
      // An empty name is refused here; the empty string is stored only by --no-cache, where it
      // means scanning without a cache.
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
      // A sample must be an existing regular file (a link to one counts); it is stored absolute,
      // and each --sample adds one.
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
    } else if (name == "autocheck") {
      if (!value(v)) return false;
      const int rule = AutoCheckRuleNumber(v);
      if (rule < 0) {
        error = "--autocheck needs a rule from 0 to 11 or its name (see --help), not: " + v;
        return false;
      }
      options.autocheck = rule;
    } else if (name == "exclude") {
      if (!value(v)) return false;
      // --no-exclude before --exclude is refused here.
      if (no_exclude) {
        error = "--exclude and --no-exclude cannot be given together";
        return false;
      }
      // The first --exclude starts from no rules rather than the saved ones; later ones add to the
      // same set.
      if (!options.exclude) options.exclude = TExcludeRules();
      if (!AddExcludeSpec(v, *options.exclude, error)) return false;
    } else if (name == "no-exclude") {
      if (!no_value()) return false;
      // --exclude before --no-exclude is refused; --no-exclude repeated is allowed.
      if (options.exclude && !no_exclude) {
        error = "--exclude and --no-exclude cannot be given together";
        return false;
      }
      no_exclude = true;
      // A present but empty rule set means auto-check protects no file.
      options.exclude = TExcludeRules();
    } else if (name == "perform") {
      if (!value(v)) return false;
      int action = -1;
      for (int a = 0; a <= 3; ++a)
        if (v == kPerformNames[a]) action = a;
      if (action < 0) {
        error = "unknown --perform action: " + v + " (trash, delete, move or copy)";
        return false;
      }
      options.perform = action;
    } else if (name == "to") {
      if (!value(v)) return false;
      // The destination must begin with '/'; nothing checks here that it exists.
      if (v.empty() || v[0] != '/') {
        error = "--to needs an absolute folder, not: " + v;
        return false;
      }
      options.perform_to = v;
    } else if (name == "dry-run") {
      if (!no_value()) return false;
      options.dry_run = true;
    } else if (name == "flat") {
      if (!no_value()) return false;
      // --flat sets keep_structure, so without --perform it is refused below just as
      // --keep-structure is.
      options.keep_structure = false;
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
  // With --read-project the scanning checks below are skipped, so no folder is needed.
  if (!options.read_project.empty()) {
    // A saved result set is shown as it is; nothing is scanned, marked or saved.
    if (!options.folders.empty() || !options.samples.empty() || !options.lightroom.empty() ||
        !options.project.empty() || options.autocheck || options.exclude || options.perform) {
      error =
          "--read-project shows a saved result set; it takes no folder, --sample, "
          "--lightroom, --project, --autocheck, --exclude or --perform";
      return false;
    }
    return true;
  }
  if (options.exclude && !options.autocheck) {
    error =
        "--exclude and --no-exclude choose what --autocheck leaves unmarked; --autocheck is "
        "missing";
    return false;
  }
  if (options.perform && !options.autocheck) {
    error = "--perform acts on the files --autocheck marks; --autocheck is missing";
    return false;
  }
  // keep_structure and delete_empty_folders count as given whether set on or off.
  if (!options.perform && (!options.perform_to.empty() || options.dry_run ||
                           options.keep_structure || options.delete_empty_folders)) {
    error =
        "--to, --dry-run, --keep-structure, --flat and --delete-empty-folders belong to "
        "--perform, which is missing";
    return false;
  }
  if (options.perform) {
    // Move and copy need --to; trash and delete refuse it.
    const bool places = *options.perform == 2 || *options.perform == 3;
    if (places && options.perform_to.empty()) {
      error = std::string("--perform ") + kPerformNames[*options.perform] +
              " needs --to FOLDER (an absolute folder)";
      return false;
    }
    if (!places && !options.perform_to.empty()) {
      error = "--to is for --perform move and copy only";
      return false;
    }
  }
  // Samples alone are no scan: a folder or a catalog is needed.
  if (options.folders.empty() && options.lightroom.empty()) {
    error = "no folder to scan was given (see --help)";
    return false;
  }
  return true;
}

// Refuses the empty name, any '/' or '\', and ".." anywhere, so "a..b" is refused too.
bool IsPlainCacheName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

// A number is tried first, so "5" is tag 5 even if some name reduced to "5"; names then match on
// their letters and digits, lowercased.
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
  // A text with no letters or digits, such as "--", matches no tag.
  if (wanted.empty()) return -1;
  for (int tag = 0; tag < kExifTagCount; ++tag)
    if (key(ExifTagName(tag)) == wanted) return tag;
  return -1;
}

namespace {

// The index is the rule number; HelpText's kKeeps follows the same order.
const char* const kAutoCheckRuleNames[kAutoCheckRuleCount] = {
    "none",
    "smaller-dimensions",
    "smaller-size-same-dimensions",
    "smaller-dimensions-or-size",
    "smaller-size",
    "larger-size",
    "older",
    "newer",
    "longer-name",
    "shorter-name",
    "shorter-path",
    "longer-path",
};

// "123", "10K", "3M" (also "kb", "MB", "B"): the number and the settings' unit.
bool ParseSize(const std::string& text, int64_t& size, int& unit) {
  // "10kb": digits = 2, suffix upper-cased to "KB", unit 1, size 10. A suffix alone such as "K"
  // fails for lack of digits, and the number is capped at 2147483647.
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  std::string suffix = text.substr(digits);
  for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (suffix.empty() || suffix == "B")
    unit = 0;
  else if (suffix == "K" || suffix == "KB")
    unit = 1;
  else if (suffix == "M" || suffix == "MB")
    unit = 2;
  else
    return false;
  int number = 0;
  if (digits == 0 || !ParseInt(text.substr(0, digits), 0, 2147483647, number)) return false;
  size = number;
  return true;
}

// "2024-03-17", "2024-03-17 10:30", "2024-03-17T10:30:15": a local date-time.
bool ParseLocalDate(const std::string& text, TDateTime& date) {
  // The length picks the form: 10 is a date only (time 00:00:00), 16 adds hours and minutes, 19
  // adds seconds.
  const size_t n = text.size();
  if (n != 10 && n != 16 && n != 19) return false;
  auto field = [&](size_t pos, size_t len, int& out) {
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // Separators are checked at fixed places, and field takes digits only, so signs and blanks fail.
  if (text[4] != '-' || text[7] != '-' || !field(0, 4, y) || !field(5, 2, mo) || !field(8, 2, d))
    return false;
  if (n >= 16 && ((text[10] != ' ' && text[10] != 'T') || text[13] != ':' || !field(11, 2, h) ||
                  !field(14, 2, mi)))
    return false;
  if (n == 19 && (text[16] != ':' || !field(17, 2, sec))) return false;
  // TryEncodeDateTime's false result fails the parse.
  return TryEncodeDateTime(y, mo, d, h, mi, sec, 0, date);
}

}  // namespace

const char* AutoCheckRuleName(int rule) {
  return rule >= 0 && rule < kAutoCheckRuleCount ? kAutoCheckRuleNames[rule] : "";
}

int AutoCheckRuleNumber(const std::string& text) {
  int number = -1;
  // A number 0 to 11 or an exact name; the names are case-sensitive.
  if (ParseInt(text, 0, kAutoCheckRuleCount - 1, number)) return number;
  for (int rule = 0; rule < kAutoCheckRuleCount; ++rule)
    if (text == kAutoCheckRuleNames[rule]) return rule;
  return -1;
}

// The spec splits at its first colon: "word:a:b" has kind "word" and argument "a:b". A spec
// starting with "*." needs no kind.
bool AddExcludeSpec(const std::string& spec, TExcludeRules& rules, std::string& error) {
  const auto colon = spec.find(':');
  const std::string kind = colon == std::string::npos ? spec : spec.substr(0, colon);
  const std::string arg = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
  auto fail = [&](const std::string& why) {
    error = "--exclude " + spec + ": " + why;
    return false;
  };
  if (spec.rfind("*.", 0) == 0 || kind == "ext") {
    const std::string mask = kind == "ext" ? arg : spec;
    // The exclude dialog's own test of a mask.
    if (mask.size() < 3 || mask.rfind("*.", 0) != 0) return fail("an extension is written *.ext");
    // A mask already in the list is not added twice.
    if (!barlist::Contains(rules.Extensions, mask)) rules.Extensions.push_back(mask);
    return true;
  }
  // Only the exact text counts: "full-path:x" has a colon and kind "full-path", which no branch
  // below takes, so it fails.
  if (spec == "full-path") {
    rules.FolderWords = true;
    return true;
  }
  if (colon == std::string::npos)
    return fail("not a rule (*.ext, word:, full-path, smaller:, bigger:, older: or newer:)");
  if (kind == "word") {
    const auto words = barlist::Split(arg);
    if (words.empty()) return fail("no word was given");
    rules.NameWords = true;
    // Words are appended, so several word: specs add up.
    rules.Words.insert(rules.Words.end(), words.begin(), words.end());
    return true;
  }
  if (kind == "smaller" || kind == "bigger") {
    int64_t size = 0;
    int unit = 0;
    // A second smaller: or bigger: replaces the first one's size and unit.
    if (!ParseSize(arg, size, unit))
      return fail("a size is a whole number up to 2147483647 with an optional K or M");
    (kind == "smaller" ? rules.Smaller : rules.Bigger) = true;
    (kind == "smaller" ? rules.SmallerSize : rules.BiggerSize) = size;
    (kind == "smaller" ? rules.SmallerUnit : rules.BiggerUnit) = unit;
    return true;
  }
  if (kind == "older" || kind == "newer") {
    TDateTime date = 0;
    // A second older: or newer: replaces the first one's date.
    if (!ParseLocalDate(arg, date)) return fail("a date is written YYYY-MM-DD [HH:MM[:SS]]");
    (kind == "older" ? rules.Older : rules.Newer) = true;
    (kind == "older" ? rules.OlderDate : rules.NewerDate) = date;
    return true;
  }
  return fail("not a rule (*.ext, word:, full-path, smaller:, bigger:, older: or newer:)");
}

// Any given exclude rules, even the empty set from --no-exclude, replace the saved rules whole.
TExcludeRules ExcludeRulesOf(const ScanOptions& options, const TSettings& settings) {
  return options.exclude ? *options.exclude : settings.ExcludeRules();
}

// Only options that were given overwrite a setting; each unset optional leaves the saved value.
// The narrowing casts depend on the parser's range checks: method 0 to 4, precision 0 to 3.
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
  if (o.crops) s.Crops = *o.crops;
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

// The shortest form that reads back as the same float: 92.5f gives "92.5".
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
    // Each cell is the tag right-aligned in four columns and the name padded to 24; a longer name
    // widens its cell, and snprintf cuts a cell at 39 characters.
    std::snprintf(cell, sizeof cell, "%4d %-24s", tag, ExifTagName(tag).c_str());
    table += cell;
    // A line ends after every third tag and after the last one, with its trailing padding removed.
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

// Alternates raw-string chunks with the saved values, so each bracket shows what an option left
// out would keep; no default is hard-coded in the text.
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
                       visual: also match turned, mirrored, framed (a picture inside solid
                       borders) or skewed copies; each has a --no-... form that switches it
                       off [)";
  text += std::string("rotate90 ") + OnOff(s.Rotate90) + ", rotate180 " + OnOff(s.Rotate180) +
          ", rotate270 " + OnOff(s.Rotate270) + ", flip-h " + OnOff(s.FlipHorizontal) +
          ",\n                       flip-v " + OnOff(s.FlipVertical) + ", autocrop " +
          OnOff(s.AutoCrop) + ", autoskew " + OnOff(s.AutoSkew);
  text += R"(]
  --crops, --no-crops  visual: also match cropped copies, straightened and cropped copies and
                       screenshots of a picture ("Cropped copies" in the window); the
                       pictures' local features are kept in the cache beside the signatures [)";
  text += OnOff(s.Crops);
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

Marking (the check state of every member, in the JSON output and the project file):
  --autocheck RULE     mark in every group the files the rule does not keep, as the window's
                       auto-check does after a scan; one file per group stays unmarked, and
                       files the do-not-mark rules protect are never marked. RULE is a name
                       or a number:
)";
  // One description per rule, in the order of kAutoCheckRuleNames.
  static const char* const kKeeps[kAutoCheckRuleCount] = {
      "marks nothing",
      "keeps the largest area, of those the largest file",
      "keeps the largest file where all have one size in pixels",
      "as 2 where all have one size in pixels, else as 1",
      "keeps the largest file",
      "keeps the smallest file",
      "keeps the newest file",
      "keeps the oldest file",
      "keeps the shortest file name",
      "keeps the longest file name",
      "keeps the longest folder path",
      "keeps the shortest folder path",
  };
  for (int rule = 0; rule < kAutoCheckRuleCount; ++rule) {
    char line[160];
    // A row is the number in two columns, the name padded to 28, then the description; it is cut
    // to the 160-character buffer.
    std::snprintf(line, sizeof line, "      %2d %-28s %s\n", rule, AutoCheckRuleName(rule),
                  kKeeps[rule]);
    text += line;
  }
  text += R"(                       Without --autocheck nothing is marked.
  --exclude SPEC       a do-not-mark rule in place of the saved ones (repeatable): *.ext,
                       word:W1|W2 (words or */? masks in the file name, ignoring case),
                       full-path (the words also match the folder path), smaller:SIZE,
                       bigger:SIZE (bytes, or with K or M), older:DATE, newer:DATE (local
                       YYYY-MM-DD [HH:MM[:SS]]) [)";
  {
    const TExcludeRules saved_rules = s.ExcludeRules();
    // Word rules count only when NameWords is on and there are words; FolderWords alone does not
    // count.
    const bool any = !saved_rules.Extensions.empty() ||
                     (saved_rules.NameWords && !saved_rules.Words.empty()) || saved_rules.Smaller ||
                     saved_rules.Bigger || saved_rules.Older || saved_rules.Newer;
    text += any ? "the saved rules are on" : "no saved rule is on";
  }
  text += R"(]
  --no-exclude         no do-not-mark rule at all

Acting on the marked files (after the report, one line per file on standard output):
  --perform ACTION     trash, delete, move or copy the files --autocheck marked; a file
                       that is the very file of an unmarked member (a hard link, a path
                       listed twice) is skipped. Each file is looked at again just before
                       the act: one that changed since the scan, or whose group has no
                       unmarked file left as the scan saw it, is skipped with its line. One
                       run at a time acts on your files; a second one waits. Nothing is ever
                       overwritten: a clash gets "name (2).ext". Needs --autocheck
  --to FOLDER          the absolute destination of move and copy (made when missing)
  --keep-structure, --flat   below --to, keep each file's folders below its scanned folder
                       (a file outside them keeps its whole folder path) or put all in --to [)";
  text += s.KeepFolderStructure ? "keep-structure" : "flat";
  text += R"(]
  --delete-empty-folders, --no-delete-empty-folders
                       after trash, delete or move, remove the folders the run emptied,
                       never a scanned folder [)";
  text += OnOff(s.DeleteEmptyFolders);
  text += R"(]
  --dry-run            list what --perform would do (targets included), change nothing
  Sidecar files follow their images as the saved settings say [)";
  // Sidecars read "none" unless they are enabled and the extension list is not empty.
  text += s.EnableSidecars && !s.SidecarExts().empty() ? s.SidecarExts() : std::string("none");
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
                       terminal); errors, repaired cache files, a cache that could not be
                       written and interrupts are still told
  -h, --help           this text
  --version            the program's version

--output and --project replace their file only once the new one is complete: a failure leaves
an earlier file as it was. An interrupted scan never replaces an earlier file: what it found
goes to FILE.partial beside it (to FILE when there was none), and standard error says where.
Both paths are checked before the scan starts. Trash folders (the home trash, .Trash and
.Trash-* at any level) are never scanned.

JSON: {"version", "method", "similarity", "aborted", "folders", "groups", "corrupt",
"access_denied", "cache_repairs", "cache_write_failures", "collapsed", "counts", "timings"};
every group has "number"
and "members", every member "path", "size", "width", "height", "similarity" (a percent),
"modified" (the file's last change, ISO 8601 in UTC, or null), "format" (the file type by its
extension: jpeg, png, tif, raw, heic, ...; null when none fits), "same_file" (true when
another member of the group is the very same file: same device and inode, a hard link or a
path listed twice) and "checked" (0 unmarked, 1 marked by --autocheck, 2 marked by hand in a
saved project). "counts": "files" is the number of image files the scan considered (found
in the folders, listed by the catalog, and the samples), before any was set aside as corrupt,
unreadable or lacking what the method compares, for every method alike; "groups"; "duplicates"
every member of every group, as the window counts them; "decoded" the images the scan had to
decode (the cache served the rest). "cache_repairs" lists damaged cache files the scan set aside
and made anew; "cache_write_failures" has "count", the signatures the cache could not store (a
full disk, no rights; those images are decoded again next time), and "error", the first such
failure or null; "collapsed" the paths left out because they name a file or folder already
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

Exit status: 0 done, 1 the scan, the project or the output failed, or --perform could not
act on a file, 2 usage error,
130 interrupted (what the scan had found by then is written, and a line on standard error
says the scan was interrupted).
)";
  return text;
}

}  // namespace sorvelin::scan

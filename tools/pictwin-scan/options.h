#pragma once
// The scanner's command line. Every scan setting it does not name keeps the value the settings
// store holds, so a run scans as the window would; nothing is written back to the store.
#include <optional>
#include <string>
#include <vector>

#include "engine/auto_check.h"

namespace sorvelin {
class TSettings;
}

namespace sorvelin::scan {

enum class OutputFormat { Text, Json };

struct ScanOptions {
  std::vector<std::string> folders;  // absolute, each ending in "/"
  std::vector<std::string> samples;  // absolute paths of existing files
  std::optional<int> method;         // FindMode 0..4
  std::optional<float> similarity;   // percent
  std::optional<int> precision;      // PrecisionLevel 0..3
  std::optional<bool> rotate90, rotate180, rotate270, flip_h, flip_v, autocrop, autoskew, crops;
  std::optional<bool> recurse, quick_load, filter;
  std::optional<std::string> cache;  // empty: no cache
  std::optional<int> seconds;        // Duration
  std::optional<int> tag;            // EXIFTagIndex
  // The auto-check rule applied to every group after the scan; none: nothing is marked.
  std::optional<int> autocheck;
  // The do-not-mark rules of "--exclude" (or none for "--no-exclude"), in place of the saved ones.
  std::optional<TExcludeRules> exclude;
  // What to do with the files --autocheck marked: a TPerformAction (0 trash, 1 delete, 2 move,
  // 3 copy); none: nothing is touched.
  std::optional<int> perform;
  std::string perform_to;  // --to: the absolute folder of move and copy
  bool dry_run = false;    // list what --perform would do, change nothing
  // Unset: the saved KeepFolderStructure and DeleteEmptyFolders.
  std::optional<bool> keep_structure, delete_empty_folders;
  OutputFormat format = OutputFormat::Text;
  std::string output;        // empty: standard output
  std::string project;       // also save the result set as a project file there
  std::string lightroom;     // also scan the files a Lightroom catalog lists
  std::string read_project;  // show this saved result set instead of scanning
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. A usage error returns false with its reason in
// one line. "--help" and "--version" end the parse: what follows them is not looked at.
bool ParseScanOptions(const std::vector<std::string>& args, ScanOptions& options,
                      std::string& error);

// "trash", "delete", "move", "copy"; "" outside 0..3.
const char* PerformActionName(int action);

// Puts the options that were given into the settings.
void ApplyScanOptions(const ScanOptions& options, TSettings& settings);

// "visual", "identical", "size", "exif-date", "exif-tag"; "unknown" outside 0..4.
const char* MethodName(int find_mode);

// Whether a signature cache name names a file inside the cache folder and nothing else: not
// empty, no "/" or "\" and no "..".
bool IsPlainCacheName(const std::string& name);

// The EXIF tag of "--tag": its number 0 to 71 or its name (ignoring case, blanks and
// punctuation); -1 for neither.
int ExifTagNumber(const std::string& text);

// The short name of an auto-check rule ("none", "smaller-dimensions", ...); "" outside 0..11.
const char* AutoCheckRuleName(int rule);
// The rule of "--autocheck": its index 0 to 11 or its short name; -1 for neither.
int AutoCheckRuleNumber(const std::string& text);
// Adds one "--exclude" item to rules: "*.ext" (or "ext:*.ext"), "word:W1|W2", "full-path",
// "smaller:SIZE", "bigger:SIZE" (SIZE a whole number with an optional K or M), "older:DATE",
// "newer:DATE" (local "YYYY-MM-DD" with an optional " HH:MM[:SS]" or "THH:MM[:SS]"). False with
// the reason in one line.
bool AddExcludeSpec(const std::string& spec, TExcludeRules& rules, std::string& error);
// The do-not-mark rules a run applies: those of the options when given, else the saved ones.
TExcludeRules ExcludeRulesOf(const ScanOptions& options, const TSettings& settings);

// The usage, with every setting's current value as the saved settings give it.
std::string HelpText(const TSettings& saved);
std::string VersionText();

}  // namespace sorvelin::scan

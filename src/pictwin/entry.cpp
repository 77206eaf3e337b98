/*
 * Holds the start-up decisions as plain functions: case-insensitive option lookup, the threshold
 * from -s, the help and version requests, the version and display checks, and the command line
 * joined for the log. None keeps state, and only CheckWindowsVersion asks the system anything. The
 * help text describes the exit codes and options that RunBatchRoad and main act on, so a change to
 * those must be repeated in it.
 */
#include "pictwin/entry.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

#include "app/app_info.h"

namespace sorvelin::entry {

bool IsUnsupportedWindows(bool query_ok, unsigned major, unsigned /*minor*/, unsigned build) {
  if (!query_ok) return true;
  return major >= 10 && build > kLastSupportedBuild;
}

bool CheckWindowsVersion(std::string& version_text) {
  // Linux: report the kernel release for the log and refuse nothing.
  utsname u{};
  // The text is the kernel's release string, or empty when uname fails.
  version_text = uname(&u) == 0 ? std::string(u.release) : std::string();
  // Always false here, so main's unsupported-system dialog is never reached on this platform.
  return false;
}

std::string UnsupportedVersionMessage(const std::string& version_text) {
  return "This Windows version " + version_text +
         " is not supported. Please check the product website for updates.";
}

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Lengths must match first. Bytes go through unsigned char because tolower on a negative char is
  // undefined, and each byte is folded on its own.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

bool ReadOption(const Params& params, const std::string& option, std::string& value) {
  // Cleared first so that a reused string, as in RunBatchRoad, never keeps an earlier option's
  // value.
  value.clear();
  for (size_t i = 0; i < params.size(); ++i) {
    if (EqualIgnoringCase(params[i], option)) {
      // The first match decides. An option given last still counts as found with an empty value:
      // {"-s"} gives true and "".
      if (i + 1 < params.size()) value = params[i + 1];
      return true;
    }
  }
  return false;
}

bool HasOption(const Params& params, const std::string& option) {
  // Matches the word anywhere, including where it stands as another option's value.
  return std::any_of(params.begin(), params.end(),
                     [&](const std::string& p) { return EqualIgnoringCase(p, option); });
}

bool IsAllDigits(const std::string& text) {
  // Only ASCII 0-9 pass, so "", "-5", "+5" and " 7" are all rejected.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

float ThresholdFromOption(bool found, const std::string& value) {
  constexpr float kDefault = 95.0f;
  // With no sign or point allowed, the result is a whole number from 0 up. For example, "80" gives
  // 80 and "007" gives 7.
  if (!found || !IsAllDigits(value)) return kDefault;
  int32_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Too large for a signed 32-bit number: fall back to the default rather than wrap.
  if (ec != std::errc() || end != value.data() + value.size()) return kDefault;
  return static_cast<float>(n);
}

InfoRequest InfoRequestOf(const Params& params) {
  // Only a lone parameter counts, and it is compared exactly, unlike ReadOption, so "--HELP" gives
  // None.
  if (params.size() != 1) return InfoRequest::None;
  if (params[0] == "--help" || params[0] == "-h") return InfoRequest::Help;
  if (params[0] == "--version") return InfoRequest::Version;
  return InfoRequest::None;
}

std::string HelpText() {
  return R"(usage: pictwin                     open the window
       pictwin -src_list SOURCES -log RESULT -db CACHE [-target_list TARGETS]
               [-s PERCENT] [-p]
       pictwin --help | --version

With two or more arguments pictwin searches without a window: every image named in SOURCES is
looked for among the images named in TARGETS (without TARGETS the source images are compared
among themselves), with the visual method and the other settings saved by the window, and the
duplicates found are written to RESULT.

  -src_list SOURCES    text file naming the source images: one image file (its path) per line;
                       UTF-8, or UTF-16 with a byte-order mark; a line in double quotes loses
                       them; empty lines and files that are missing or empty are skipped
  -target_list TARGETS text file naming the target images, in the same form; when the file does
                       not exist the sources are compared among themselves
  -log RESULT          the result file (not a diagnostic log): for every source with duplicates
                         * DUPLICATES OF SOURCE IMAGE * : PATH
                       then one line per duplicate
                         *** DUPLICATE K (SIMILARITY PERCENT) *** : PATH
                       with CR LF line ends; empty when nothing matched. An earlier file is
                       replaced only once the new result is complete
  -db CACHE            the signature cache: its folder and base name (CACHE without its
                       extension, followed by _LEVEL.idx and _LEVEL.dat); missing folders are
                       created. A second run over unchanged images decodes none of them
  -s PERCENT           similarity threshold in percent, a whole number (default 95)
  -p                   accepted and reserved; it changes nothing yet

Options are recognised in any case (-S, -DB); of a repeated option the first counts.

Exit status:
  0  the search ran and RESULT was written
  1  -src_list is missing or names no existing file
  3  -log is missing or blank
  4  -db is missing
  5  the signature cache could not be opened (no rights, or in use by another run), a list file
     could not be read, RESULT could not be written, or the search failed
  With 1, 3 or 4 nothing runs and, of several failing checks, the last one decides. Every
  non-zero status comes with one line on standard error.

With logging on (the window's options), KVELT_Log.txt in the Documents folder gets the command
line and the errors of the search.
)";
}

std::string VersionText() {
  return "pictwin (" + ProductName + ") " + GetAppVersion() + "\n";
}

std::string NoDisplayReason(const char* display, const char* wayland_display,
                            const char* qpa_platform) {
  // A variable counts as set only when it is present and non-empty, so DISPLAY= acts like an unset
  // DISPLAY.
  auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
  // A chosen platform (offscreen, vnc, eglfs...) needs no display server.
  if (set(qpa_platform) || set(display) || set(wayland_display)) return {};
  return "pictwin: cannot open the window: no display (neither DISPLAY nor WAYLAND_DISPLAY is "
         "set). Start it in a desktop session or set QT_QPA_PLATFORM; pictwin --help shows the "
         "command-line use.";
}

std::string JoinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (i) line += ' ';
    // Empty arguments, and those holding a space or tab, are quoted so the logged line keeps their
    // bounds. For example, pictwin, -log, my out.txt gives pictwin -log "my out.txt". A null entry
    // becomes "".
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
      line += '"' + arg + '"';
    else
      line += arg;
  }
  return line;
}

}  // namespace sorvelin::entry

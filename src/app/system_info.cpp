/*
 * Gathers raw texts from the running Linux system (the executable's /proc link, os-release, uname,
 * /proc/cpuinfo and /proc/meminfo) into SystemFacts, then formats them into a five-line report.
 * ReadSystemFacts does all the reading and DescribeSystem all the parsing, so the line helpers
 * work on any given texts without touching the system. Each helper returns an empty string when
 * its source is missing, and DescribeSystem still joins all five so every line keeps its place.
 */
#include "app/system_info.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace sorvelin {

namespace {

// Reads to the end of the stream rather than by a reported size; an absent or unreadable file
// gives an empty string, which callers treat as missing.
std::string ReadTextFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The value of the first "key : value" line (/proc/cpuinfo, /proc/meminfo), or nothing.
bool FindField(std::string_view text, std::string_view key, std::string& value) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = line.find(':');
    // The key must equal the trimmed text before the first colon, so "model name\t: X" matches
    // "model name"; lines without a colon are skipped.
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != key) continue;
    value = std::string(Trim(line.substr(colon + 1)));
    return true;
  }
  return false;
}

// A meminfo amount in kB, or -1.
double MemInfoKb(std::string_view meminfo, std::string_view key) {
  std::string value;
  // strtod stops at the unit, so "MemTotal: 16318480 kB" gives 16318480; no digits at all also
  // gives -1.
  if (!FindField(meminfo, key, value) || value.empty()) return -1;
  char* end = nullptr;
  const double kb = std::strtod(value.c_str(), &end);
  return end == value.c_str() ? -1 : kb;
}

// An os-release value with its shell quoting removed.
std::string OsReleaseValue(std::string_view text, std::string_view key) {
  size_t pos = 0;
  std::string result;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    const size_t eq = line.find('=');
    // Unlike FindField this keeps scanning, so the last line setting the key wins; the text before
    // "=" must equal the key exactly.
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    std::string_view raw = line.substr(eq + 1);
    std::string value;
    char quote = 0;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      quote = raw.front();
      raw.remove_prefix(1);
    }
    for (size_t i = 0; i < raw.size(); ++i) {
      // A closing quote ends the value and anything after it is dropped; an unquoted value runs to
      // the end of the trimmed line.
      if (quote && raw[i] == quote) break;
      if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    result = value;
  }
  return result;
}

std::string SystemNameLine(const SystemFacts& f) {
  std::string name = OsReleaseValue(f.os_release, "PRETTY_NAME");
  if (name.empty()) {
    name = OsReleaseValue(f.os_release, "NAME");
    const std::string version = OsReleaseValue(f.os_release, "VERSION");
    if (!name.empty() && !version.empty()) name += ' ' + version;
  }
  if (name.empty()) return {};
  // The kernel plays the part of the service-pack text after the product name.
  if (!f.kernel_release.empty()) name += ", Linux " + f.kernel_release;
  return name;
}

std::string ProcessorLine(const SystemFacts& f) {
  std::string model, mhz_text;
  // Only the first processor's fields are used; without a model name the line is empty even if a
  // clock exists.
  if (!FindField(f.cpuinfo, "model name", model) || model.empty()) return {};
  if (FindField(f.cpuinfo, "cpu MHz", mhz_text)) {
    char* end = nullptr;
    const double mhz = std::strtod(mhz_text.c_str(), &end);
    // A clock of 2399.996 appends ", 2400Mhz"; a zero or unparsable clock leaves the model alone.
    if (end != mhz_text.c_str() && mhz > 0)
      model += ", " + std::to_string(std::llround(mhz)) + "Mhz";
  }
  return model;
}

std::string MemoryLine(const SystemFacts& f) {
  const double total = MemInfoKb(f.meminfo, "MemTotal");
  if (total <= 0) return {};
  // MemTotal 16318480 kB is 15936.02 MiB; adding 1 before rounding gives "15937 MB of RAM".
  return std::to_string(std::llround(total / 1024.0 + 1)) + " MB of RAM";
}

std::string MemoryLoadLine(const SystemFacts& f) {
  const double total = MemInfoKb(f.meminfo, "MemTotal");
  if (total <= 0) return {};
  double available = MemInfoKb(f.meminfo, "MemAvailable");
  if (available < 0) {
    // Kernels before 3.14 have no estimate of their own.
    const double free_kb = MemInfoKb(f.meminfo, "MemFree");
    if (free_kb < 0) return {};
    // Free memory plus buffers and page cache; a missing Buffers or Cached counts as 0, but a
    // missing MemFree empties the line.
    available = free_kb + std::max(0.0, MemInfoKb(f.meminfo, "Buffers")) +
                std::max(0.0, MemInfoKb(f.meminfo, "Cached"));
  }
  // Total 16000000 and available 4000000 give 75%; the clamp keeps odd inputs between 0% and 100%.
  const double used = std::clamp(total - available, 0.0, total);
  return std::to_string(std::llround(used * 100.0 / total)) + "% memory in use";
}

}  // namespace

SystemFacts ReadSystemFacts() {
  SystemFacts f;
  std::error_code ec;
  f.exe_path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  f.os_release = ReadTextFile("/etc/os-release");
  if (f.os_release.empty()) f.os_release = ReadTextFile("/usr/lib/os-release");
  utsname u{};
  if (uname(&u) == 0) f.kernel_release = u.release;
  f.cpuinfo = ReadTextFile("/proc/cpuinfo");
  f.meminfo = ReadTextFile("/proc/meminfo");
  return f;
}

std::string DescribeSystem(const SystemFacts& f) {
  std::string folder;
  const size_t slash = f.exe_path.rfind('/');
  // The folder keeps its trailing slash: /opt/app/bin/tool gives /opt/app/bin/; a path without a
  // slash gives an empty folder.
  if (slash != std::string::npos) folder = f.exe_path.substr(0, slash + 1);
  return "Application Directory: " + folder + "\r\n" + SystemNameLine(f) + "\r\n" +
         ProcessorLine(f) + "\r\n" + MemoryLine(f) + "\r\n" + MemoryLoadLine(f);
}

std::string SystemDescription() {
  return DescribeSystem(ReadSystemFacts());
}

}  // namespace sorvelin

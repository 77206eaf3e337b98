#include "pictwin/entry.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

namespace sorvelin::entry {

bool IsUnsupportedWindows(bool query_ok, unsigned major, unsigned /*minor*/, unsigned build) {
  if (!query_ok) return true;
  return major >= 10 && build > kLastSupportedBuild;
}

bool CheckWindowsVersion(std::string& version_text) {
  // Linux: report the kernel release for the log and refuse nothing.
  utsname u{};
  version_text = uname(&u) == 0 ? std::string(u.release) : std::string();
  return false;
}

std::string UnsupportedVersionMessage(const std::string& version_text) {
  return "This Windows version " + version_text +
         " is not supported. Please check the product website for updates.";
}

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

bool ReadOption(const Params& params, const std::string& option, std::string& value) {
  value.clear();
  for (size_t i = 0; i < params.size(); ++i) {
    if (EqualIgnoringCase(params[i], option)) {
      if (i + 1 < params.size()) value = params[i + 1];
      return true;
    }
  }
  return false;
}

bool HasOption(const Params& params, const std::string& option) {
  return std::any_of(params.begin(), params.end(),
                     [&](const std::string& p) { return EqualIgnoringCase(p, option); });
}

bool IsAllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

float ThresholdFromOption(bool found, const std::string& value) {
  constexpr float kDefault = 95.0f;
  if (!found || !IsAllDigits(value)) return kDefault;
  int32_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Too large for a signed 32-bit number: fall back to the default rather than wrap.
  if (ec != std::errc() || end != value.data() + value.size()) return kDefault;
  return static_cast<float>(n);
}

std::string JoinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (i) line += ' ';
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
      line += '"' + arg + '"';
    else
      line += arg;
  }
  return line;
}

}  // namespace sorvelin::entry

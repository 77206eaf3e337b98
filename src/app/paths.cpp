/*
 * Compares paths under the platform's rule and builds lexical path forms. On Windows SamePath,
 * PathStartsWith and PathKey defer to the case-ignoring text helpers; elsewhere they compare
 * bytes. ParentFolder and AbsolutePathText build absolute forms without touching links, while
 * RealPathOf asks the kernel to resolve them.
 */
#include "app/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/text_utils.h"

namespace sorvelin {

#ifdef _WIN32
bool SamePath(std::string_view a, std::string_view b) {
  return SameText(a, b);
}
bool PathStartsWith(std::string_view path, std::string_view prefix) {
  // An empty prefix counts as the start of any path. The POSIX branch gets the same result from
  // comparing two empty texts.
  return StartsText(prefix, path) || prefix.empty();
}
std::string PathKey(std::string_view path) {
  return LowerCaseText(path);
}
#else
bool SamePath(std::string_view a, std::string_view b) {
  return a == b;
}
bool PathStartsWith(std::string_view path, std::string_view prefix) {
  return path.substr(0, prefix.size()) == prefix;
}
std::string PathKey(std::string_view path) {
  return std::string(path);
}
#endif

std::string ParentFolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Appending ".." and normalising drops the last part: "/a/b/" becomes "/a/b//..", then "/a/".
  // When the absolute form cannot be built, the result is empty.
  fs::path p = fs::absolute(fs::path(path + kPathDelimiter + ".."), ec);
  if (ec) return {};
  std::string result = p.lexically_normal().string();
  return IncludeTrailingPathDelimiter(result);
}

std::string AbsolutePathText(const std::string& path) {
  if (path.empty()) return path;
  std::string text = path;
  if (path.front() != kPathDelimiter) {
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    if (!ec && !cwd.empty()) text = cwd + kPathDelimiter + path;
  }
  std::string out;
  out.reserve(text.size());
  // The leading delimiter is written here because the loop below skips empty parts, including the
  // one before the first delimiter.
  if (text.front() == kPathDelimiter) out += kPathDelimiter;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(kPathDelimiter, start);
    if (end == std::string::npos) end = text.size();
    const std::string_view part(text.data() + start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != kPathDelimiter) out += kPathDelimiter;
      out += part;
    }
    start = end + 1;
  }
  // Only reached for a relative text made solely of "." parts and delimiters, such as "./.", when
  // the current folder cannot be read.
  if (out.empty()) return ".";
  if (text.back() == kPathDelimiter && out.back() != kPathDelimiter) out += kPathDelimiter;
  return out;
}

std::string RealPathOf(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out = resolved;
  std::free(resolved);
  return out;
}

std::string ResolveFinalPath(const std::string& path) {
  return path;
}

}  // namespace sorvelin

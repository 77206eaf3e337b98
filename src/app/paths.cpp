#include "app/paths.h"

#include <filesystem>
#include <system_error>

#include "app/text_utils.h"

namespace sorvelin {

#ifdef _WIN32
bool SamePath(std::string_view a, std::string_view b) {
  return SameText(a, b);
}
bool PathStartsWith(std::string_view path, std::string_view prefix) {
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
  fs::path p = fs::absolute(fs::path(path + kPathDelimiter + ".."), ec);
  if (ec) return {};
  std::string result = p.lexically_normal().string();
  return IncludeTrailingPathDelimiter(result);
}

std::string ResolveFinalPath(const std::string& path) {
  return path;
}

}  // namespace sorvelin

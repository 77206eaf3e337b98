/*
 * Builds and compares the path strings that the file-acting engine uses, all by string rules
 * without touching the disk: name stems, numbered names, normal paths, safe components and a
 * containment test.
 */
#include "engine/perform_names.h"

#include <filesystem>

namespace sorvelin {

std::string NameStem(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string NumberedName(const std::string& name, int number) {
  if (number <= 1) return name;
  const std::string stem = NameStem(name);
  // The rest after the stem keeps its dot, so "a.tar.gz" with 3 becomes "a.tar (3).gz", and a name
  // with no dot gets the number at its end.
  return stem + " (" + std::to_string(number) + ")" + name.substr(stem.size());
}

std::string NormalPath(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::vector<std::string> SafeComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") parts.push_back(std::move(part));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
  // The root holds every absolute path; elsewhere the check after the prefix stops "/a/bc" from
  // counting as below "/a".
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace sorvelin

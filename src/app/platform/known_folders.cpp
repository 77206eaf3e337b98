// Well-known folders from the XDG base-directory and user-dirs conventions.
#include "app/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace sorvelin {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string WithoutTrailingDelimiters(std::string path) {
  while (path.size() > 1 && path.back() == kPathDelimiter) path.pop_back();
  return path;
}

// $HOME, else the account's home folder; never with a trailing delimiter (the root stays "/").
std::string Home() {
  std::string home = Env("HOME");
  if (home.empty() || home.front() != '/') {
    home.clear();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  return WithoutTrailingDelimiters(home);
}

// An XDG base folder from its variable, which counts only when it holds an absolute path, else
// the given folder below home; empty when there is no home either.
std::string BaseDir(const char* variable, const char* below_home) {
  std::string dir = Env(variable);
  if (!dir.empty() && dir.front() == '/') return dir;
  const std::string home = Home();
  return home.empty() ? std::string() : home + "/" + below_home;
}

// The value of one user-dirs.dirs line: a double-quoted shell word, "$HOME/..." or an absolute
// path, backslash escapes allowed. Empty when the value has neither form.
std::string ParseUserDirValue(const std::string& raw, const std::string& home) {
  std::string value;
  bool quoted = !raw.empty() && raw.front() == '"';
  for (size_t i = quoted ? 1 : 0; i < raw.size(); ++i) {
    if (quoted && raw[i] == '"') break;
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
    if (home.empty()) return {};
    value = home + value.substr(5);
  }
  return !value.empty() && value.front() == '/' ? value : std::string();
}

// Reads XDG_<key>_DIR from user-dirs.dirs (the last valid line wins, as when the shell sources
// the file); else home + fallback_name.
std::string UserDir(const std::string& key, const std::string& fallback_name) {
  const std::string home = Home();
  const std::string config = BaseDir("XDG_CONFIG_HOME", ".config");
  std::string result;
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_" + key + "_DIR=";
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
      const std::string value = ParseUserDirValue(line.substr(start + prefix.size()), home);
      if (!value.empty()) result = value;
    }
  }
  if (result.empty() && !home.empty()) result = home + "/" + fallback_name;
  return result.empty() ? result : IncludeTrailingPathDelimiter(result);
}

}  // namespace

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == kPathDelimiter) return path;
  return path + kPathDelimiter;
}

std::string SpecialFolder(int id) {
  switch (id) {
    case kFolderLocalAppData: {
      const std::string data = BaseDir("XDG_DATA_HOME", ".local/share");
      return data.empty() ? data : IncludeTrailingPathDelimiter(data);
    }
    case kFolderDocuments:
      return UserDir("DOCUMENTS", "Documents");
    case kFolderPictures:
      return UserDir("PICTURES", "Pictures");
    default:
      return {};
  }
}

std::string DownloadsFolder() {
  return UserDir("DOWNLOAD", "Downloads");
}

}  // namespace sorvelin

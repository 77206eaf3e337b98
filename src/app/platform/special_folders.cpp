// Special folders from the XDG base-directory and user-dirs conventions.
#include "app/special_folders.h"

#include <cstdlib>
#include <fstream>

namespace sorvelin {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Home() { return Env("HOME"); }

// Reads XDG_<key>_DIR from user-dirs.dirs ("$HOME/Documents" or an absolute path).
std::string UserDir(const std::string& key, const std::string& fallback_name) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() && !Home().empty()) config = Home() + "/.config";
  std::string result;
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_" + key + "_DIR=";
    // Every matching line is read, so a later absolute entry replaces an earlier one and the last
    // valid line wins.
    while (std::getline(in, line)) {
      if (line.rfind(prefix, 0) != 0) continue;
      std::string value = line.substr(prefix.size());
      // Quotes are stripped only when both ends have one, so "\"$HOME/Docs\"" becomes $HOME/Docs.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      // With HOME=/home/u, "$HOME/Documents" becomes /home/u/Documents.
      if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
      // A value still relative after expansion is ignored, leaving any earlier result or the
      // fallback.
      if (!value.empty() && value.front() == '/') result = value;
    }
  }
  // A missing file or no usable entry falls back to the home folder plus the given name.
  if (result.empty() && !Home().empty()) result = Home() + "/" + fallback_name;
  return result.empty() ? result : IncludeTrailingPathDelimiter(result);
}

}  // namespace

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // An empty path yields just the delimiter.
  if (!path.empty() && path.back() == kPathDelimiter) return path;
  return path + kPathDelimiter;
}

std::string SpecialFolder(int id) {
  switch (id) {
    case kFolderLocalAppData: {
      std::string data = Env("XDG_DATA_HOME");
      // An empty or relative XDG_DATA_HOME is ignored in favour of $HOME/.local/share.
      if (data.empty() || data.front() != '/') {
        if (Home().empty()) return {};
        data = Home() + "/.local/share";
      }
      return IncludeTrailingPathDelimiter(data);
    }
    case kFolderDocuments: return UserDir("DOCUMENTS", "Documents");
    case kFolderPictures: return UserDir("PICTURES", "Pictures");
    default: return {};
  }
}

// The key is singular, giving the prefix XDG_DOWNLOAD_DIR=.
std::string DownloadsFolder() { return UserDir("DOWNLOAD", "Downloads"); }

}  // namespace sorvelin

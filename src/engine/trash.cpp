#include "engine/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "engine/perform_names.h"

namespace sorvelin {

namespace {

// The trash folder chosen for a file, with the folder its Path= is relative to (empty: absolute).
struct TrashDir {
  std::string Dir;
  std::string Topdir;
};

std::string Parent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The identity of the nearest folder of path that exists.
int NearestDevice(IFileSystem& fs, std::string path, uint64_t& device) {
  for (;;) {
    TFileStat st;
    const int error = fs.Stat(path, st);
    if (error == 0) {
      device = st.Device;
      return 0;
    }
    if (error != ENOENT || path == "/") return error;
    path = Parent(path);
  }
}

// The highest folder above path that is still on device: the volume's top.
std::string TopDirectory(IFileSystem& fs, std::string folder, uint64_t device) {
  while (folder != "/") {
    const std::string up = Parent(folder);
    TFileStat st;
    if (fs.Stat(up, st) != 0 || st.Device != device) break;
    folder = up;
  }
  return folder;
}

int MakeOwnDir(IFileSystem& fs, const std::string& path) {
  const int error = fs.MakeDir(path, 0700);
  if (error != 0 && error != EEXIST) return error;
  TFileStat st;
  if (const int e = fs.LStat(path, st); e != 0) return e;
  return st.IsDir() ? 0 : ENOTDIR;
}

int PrepareTrash(IFileSystem& fs, const std::string& dir) {
  for (const char* sub : {"", "/files", "/info"})
    if (const int error = MakeOwnDir(fs, dir + sub); error != 0) return error;
  return 0;
}

// The volume trash of a file on another file system than the home trash.
int VolumeTrash(IFileSystem& fs, const std::string& topdir, TrashDir& out, std::string& why) {
  const std::string uid = std::to_string(::getuid());
  // An administrator's shared .Trash counts only when it is a real sticky folder: a link or an
  // open folder could lead the files of every user anywhere.
  const std::string shared = Join(topdir, ".Trash");
  TFileStat st;
  if (fs.LStat(shared, st) == 0 && st.IsDir() && (st.Mode & S_ISVTX) != 0) {
    const std::string dir = shared + "/" + uid;
    if (PrepareTrash(fs, dir) == 0) {
      out = {dir, topdir};
      return 0;
    }
  }
  const std::string own = Join(topdir, ".Trash-" + uid);
  const int missing = fs.LStat(own, st);
  if (missing == ENOENT) {
    if (const int error = fs.MakeDir(own, 0700); error != 0 && error != EEXIST) {
      why = "its volume has no trash folder and " + own + " cannot be made: " + ErrorText(error);
      return error;
    }
    if (const int error = fs.LStat(own, st); error != 0) {
      why = own + ": " + ErrorText(error);
      return error;
    }
  } else if (missing != 0) {
    why = own + ": " + ErrorText(missing);
    return missing;
  }
  if (!st.IsDir() || st.Uid != ::getuid() || (st.Mode & 07777) != 0700) {
    why = "the trash folder of its volume, " + own +
          ", is not a folder of yours with mode 0700; it is not used (error " +
          std::to_string(EPERM) + ")";
    return EPERM;
  }
  if (const int error = PrepareTrash(fs, own); error != 0) {
    why = own + ": " + ErrorText(error);
    return error;
  }
  out = {own, topdir};
  return 0;
}

int ChooseTrash(IFileSystem& fs, const std::string& path, TrashDir& out, std::string& why) {
  TFileStat file;
  if (const int error = fs.LStat(path, file); error != 0) {
    why = ErrorText(error);
    return error;
  }
  const std::string home = HomeTrashFolder();
  uint64_t home_device = 0;
  const int home_error = NearestDevice(fs, home, home_device);
  if (home_error == 0 && home_device == file.Device) {
    int error = fs.MakeDirs(Parent(home));
    if (error == 0) error = PrepareTrash(fs, home);
    if (error != 0) {
      why = "the trash folder " + home + " cannot be used: " + ErrorText(error);
      return error;
    }
    out = {home, std::string()};
    return 0;
  }
  // The folder's device, not the file's: a link is trashed as itself beside its folder.
  const std::string folder = Parent(path);
  TFileStat folder_st;
  if (const int error = fs.Stat(folder, folder_st); error != 0) {
    why = ErrorText(error);
    return error;
  }
  return VolumeTrash(fs, TopDirectory(fs, folder, folder_st.Device), out, why);
}

std::string LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

int WriteAll(IFileSystem& fs, const std::string& path, const std::string& text) {
  int fd = -1;
  if (const int error = fs.CreateExclusive(path, 0600, fd); error != 0) return error;
  int error = fs.Write(fd, text.data(), text.size());
  if (error == 0) error = fs.SyncFile(fd);
  const int close_error = fs.Close(fd);
  if (error == 0) error = close_error;
  if (error != 0) fs.Unlink(path);
  return error;
}

}  // namespace

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && home[0] ? home : "/") + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return Join(base, "Trash");
}

std::string TrashPathEncode(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

TTrashOutcome MoveToTrash(IFileSystem& fs, const std::string& path, const std::string& now_text) {
  TTrashOutcome outcome;
  TrashDir trash;
  std::string why;
  if (const int error = ChooseTrash(fs, path, trash, why); error != 0) {
    outcome.Error = error;
    outcome.Cause = why.empty() ? ErrorText(error) : why;
    return outcome;
  }
  std::string shown = path;
  if (!trash.Topdir.empty()) {
    const std::string prefix = trash.Topdir == "/" ? "/" : trash.Topdir + "/";
    if (shown.compare(0, prefix.size(), prefix) == 0) shown = shown.substr(prefix.size());
  }
  const std::string info_text = "[Trash Info]\nPath=" + TrashPathEncode(shown) +
                                "\nDeletionDate=" + (now_text.empty() ? LocalNow() : now_text) +
                                "\n";
  const std::string name = path.substr(path.find_last_of('/') + 1);
  for (int number = 1; number <= kMaxNameNumber; ++number) {
    const std::string candidate = NumberedName(name, number);
    const std::string info = trash.Dir + "/info/" + candidate + ".trashinfo";
    const std::string target = trash.Dir + "/files/" + candidate;
    // The info file is claimed first: its exclusive creation reserves the name for this file.
    int error = WriteAll(fs, info, info_text);
    if (error == EEXIST) continue;
    if (error != 0) {
      outcome.Error = error;
      outcome.Cause =
          "its trash information cannot be written in " + trash.Dir + ": " + ErrorText(error);
      return outcome;
    }
    TFileStat st;
    if (fs.LStat(target, st) == 0) {
      fs.Unlink(info);
      continue;
    }
    error = fs.RenameNoReplace(path, target);
    if (error == 0) {
      fs.SyncDir(trash.Dir + "/files");
      outcome.Target = target;
      return outcome;
    }
    fs.Unlink(info);
    if (error == EEXIST) continue;
    outcome.Error = error;
    outcome.Cause = ErrorText(error);
    return outcome;
  }
  outcome.Error = EEXIST;
  outcome.Cause = "the trash holds too many files of that name";
  return outcome;
}

}  // namespace sorvelin

#include "engine/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "app/paths.h"
#include "engine/perform_names.h"

namespace sorvelin {

namespace {

// The trash folder chosen for a file, with the folder its Path= is relative to (empty: absolute).
struct TrashDir {
  std::string Dir;
  std::string Topdir;
  std::string RealPath;  // the file's resolved path, which Path= names relative to Topdir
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

// The highest folder above real_folder (a resolved path) that is still on device: the volume's
// top. Walked on the resolved path, a folder reached through a link to another volume finds that
// volume's top, not the folder where the link happens to live.
std::string TopDirectory(IFileSystem& fs, std::string real_folder, uint64_t device) {
  while (real_folder != "/") {
    const std::string up = Parent(real_folder);
    TFileStat st;
    if (fs.Stat(up, st) != 0 || st.Device != device) break;
    real_folder = up;
  }
  return real_folder;
}

// Whether st is a folder (not a link) of this user that no one else may enter.
bool PrivateFolder(const TFileStat& st) {
  return st.IsDir() && !st.IsLink() && st.Uid == ::getuid() && (st.Mode & 077) == 0;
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
  // open folder could lead the files of every user anywhere. The user's folder inside it must be
  // a real folder of the user's that no one else may enter, or another user could read or remove
  // what was trashed; otherwise the volume's .Trash-$uid is used.
  const std::string shared = Join(topdir, ".Trash");
  TFileStat st;
  if (fs.LStat(shared, st) == 0 && st.IsDir() && (st.Mode & S_ISVTX) != 0) {
    const std::string dir = shared + "/" + uid;
    const int made = fs.MakeDir(dir, 0700);
    TFileStat mine;
    if ((made == 0 || made == EEXIST) && fs.LStat(dir, mine) == 0 && PrivateFolder(mine) &&
        PrepareTrash(fs, dir) == 0) {
      out.Dir = dir;
      out.Topdir = topdir;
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
  out.Dir = own;
  out.Topdir = topdir;
  return 0;
}

int ChooseTrash(IFileSystem& fs, const std::string& path, TrashDir& out, std::string& why) {
  TFileStat file;
  if (const int error = fs.LStat(path, file); error != 0) {
    why = ErrorText(error);
    return error;
  }
  // The folder's device, not the file's: a link is trashed as itself beside its folder. The
  // folder is taken as the file system resolves it, so that links and ".." on the way lead to
  // the volume the file really lies on.
  const std::string real_folder = RealPathOf(Parent(path));
  if (real_folder.empty()) {
    const int error = errno != 0 ? errno : ENOENT;
    why = ErrorText(error);
    return error;
  }
  TFileStat folder_st;
  if (const int error = fs.Stat(real_folder, folder_st); error != 0) {
    why = ErrorText(error);
    return error;
  }
  const std::string home = HomeTrashFolder();
  uint64_t home_device = 0;
  const int home_error = NearestDevice(fs, home, home_device);
  if (home_error == 0 && home_device == folder_st.Device) {
    int error = fs.MakeDirs(Parent(home));
    if (error == 0) error = PrepareTrash(fs, home);
    if (error != 0) {
      why = "the trash folder " + home + " cannot be used: " + ErrorText(error);
      return error;
    }
    out = {home, std::string(), std::string()};
    return 0;
  }
  const std::string real_path = Join(real_folder, path.substr(path.find_last_of('/') + 1));
  out.RealPath = real_path;
  return VolumeTrash(fs, TopDirectory(fs, real_folder, folder_st.Device), out, why);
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
    shown = trash.RealPath;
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

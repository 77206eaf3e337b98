// The file-system calls of the engine on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/file_system.h"

namespace sorvelin {

bool TFileStat::IsDir() const {
  return S_ISDIR(Mode);
}
bool TFileStat::IsRegular() const {
  return S_ISREG(Mode);
}
bool TFileStat::IsLink() const {
  return S_ISLNK(Mode);
}

std::string ErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may not be the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  // For example, ENOENT gives "No such file or directory (error 2)".
  return std::string(text) + " (error " + std::to_string(error) + ")";
}

namespace {

int64_t Nanoseconds(const timespec& t) {
  // Seconds and nanoseconds go into one count. An int64 holds about 292 years either side of 1970.
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Fill(const struct stat& s, TFileStat& st) {
  st.Device = static_cast<uint64_t>(s.st_dev);
  st.Inode = static_cast<uint64_t>(s.st_ino);
  st.Size = static_cast<int64_t>(s.st_size);
  st.Mode = s.st_mode;
  st.Uid = s.st_uid;
  st.AccessNs = Nanoseconds(s.st_atim);
  st.ModifyNs = Nanoseconds(s.st_mtim);
}

int Errno(int result) {
  // Turns the 0 or -1 of a system call into 0 or the errno value it left.
  return result == 0 ? 0 : errno;
}

// Failures of an attribute that the target cannot hold or this user may not set.
bool Ignorable(int error) {
  return error == ENOTSUP || error == EPERM || error == EACCES || error == ENODATA ||
         error == ERANGE;
}

// The immutable and append-only flags of an open file; 0 where the file system has none.
bool Protected(int fd) {
  int flags = 0;
  // Any failure of the query counts as unprotected, not only a file system without these flags.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

std::string Folder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Trailing delimiters go first, so "/a/b/" gives "/a" rather than "/a/b". A name without a
  // delimiter lies in ".", and one right below the root lies in "/".
  const auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Each method returns 0 on success or the errno value of the call that failed, and never throws.
class PosixFileSystem final : public IFileSystem {
 public:
  int Stat(const std::string& path, TFileStat& st) override {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) return errno;
    Fill(s, st);
    return 0;
  }
  // Unlike Stat, this describes a link itself, not its target.
  int LStat(const std::string& path, TFileStat& st) override {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0) return errno;
    Fill(s, st);
    return 0;
  }
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST when the target name exists, in the
    // same step as the rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    // Only EINVAL and ENOSYS, the answers of a file system or kernel without the flag, lead to the
    // fallback. Any other error, EEXIST included, is returned as it is.
    if (error != EINVAL && error != ENOSYS) return error;
    // A file system without the no-replace rename: link() refuses an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    // If the old name cannot be removed, the new link goes again so that the file is left under
    // its old name only, and the unlink error is returned.
    if (::unlink(from.c_str()) != 0) {
      const int unlink_error = errno;
      ::unlink(to.c_str());
      return unlink_error;
    }
    return 0;
  }
  int OpenRead(const std::string& path, int& fd) override {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
  }
  int CreateExclusive(const std::string& path, mode_t mode, int& fd) override {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd < 0 ? errno : 0;
  }
  int Read(int fd, void* buffer, size_t size, size_t& got) override {
    // Retries only on EINTR. got can be less than size, and it is 0 at end of file.
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) {
        got = static_cast<size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }
  int Write(int fd, const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    // A short write continues from where it stopped.
    while (size > 0) {
      const ssize_t n = ::write(fd, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // A write that moves nothing would loop for ever, so it is reported as an I/O error.
      if (n == 0) return EIO;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }
  int SyncFile(int fd) override { return Errno(::fsync(fd)); }
  int SetTimes(int fd, int64_t access_ns, int64_t modify_ns) override {
    // Whole seconds and the remainder in nanoseconds: 1500000000 gives {1, 500000000}.
    const timespec times[2] = {{time_t(access_ns / 1000000000), long(access_ns % 1000000000)},
                               {time_t(modify_ns / 1000000000), long(modify_ns % 1000000000)}};
    return Errno(::futimens(fd, times));
  }
  int Close(int fd) override { return Errno(::close(fd)); }
  int Unlink(const std::string& path) override { return Errno(::unlink(path.c_str())); }
  int MakeDir(const std::string& path, mode_t mode) override {
    return Errno(::mkdir(path.c_str(), mode));
  }
  int MakeDirs(const std::string& path) override {
    struct stat s {};
    // An existing path succeeds only when it is a folder.
    if (::stat(path.c_str(), &s) == 0) return S_ISDIR(s.st_mode) ? 0 : ENOTDIR;
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const auto slash = parent.find_last_of('/');
    // Parents are made first, recursively. A slash at 0 means the parent is the root, which is
    // never made.
    if (slash != std::string::npos && slash > 0) {
      if (const int error = MakeDirs(parent.substr(0, slash)); error != 0) return error;
    }
    // The mode 0777 is narrowed by the process umask.
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
      // Someone else may have made it meanwhile; it has to be a folder all the same.
      if (::stat(path.c_str(), &s) != 0) return errno;
      return S_ISDIR(s.st_mode) ? 0 : ENOTDIR;
    }
    return errno;
  }
  int RemoveDir(const std::string& path) override { return Errno(::rmdir(path.c_str())); }
  int ListDir(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return errno;
    // errno is reset before each readdir because a null return means either the end or an error,
    // and only errno tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
      errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    return error;
  }
  int SyncDir(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Flushing the folder itself makes renames and creations within it durable.
    const int error = Errno(::fsync(fd));
    ::close(fd);
    return error;
  }
  int RealPath(const std::string& path, std::string& resolved) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return errno;
    resolved = real;
    std::free(real);
    return 0;
  }
  // Copies the group, the owner, the extended attributes and the set-id bits from one open file to
  // another. Whatever the target or this user cannot take is passed over.
  int CopyAttributes(int from, int to) override {
    struct stat s {};
    if (::fstat(from, &s) != 0) return errno;
    // The group first: a changed owner may no longer be allowed to change it.
    if (::fchown(to, static_cast<uid_t>(-1), s.st_gid) != 0 && !Ignorable(errno)) return errno;
    if (::fchown(to, s.st_uid, static_cast<gid_t>(-1)) != 0 && !Ignorable(errno)) return errno;
    // The first call asks only for the length of the name list; the second fills a buffer of that
    // size plus one. A list that grew in between fails with ERANGE, which counts as ignorable.
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return Ignorable(errno) ? 0 : errno;
    std::vector<char> names(static_cast<size_t>(size) + 1);
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) return Ignorable(errno) ? 0 : errno;
    std::vector<char> value;
    // The list holds NUL-terminated names back to back. Each step skips one name and its
    // terminator.
    for (const char* name = names.data(); name < names.data() + size;
         name += std::strlen(name) + 1) {
      const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
      if (length < 0) {
        if (Ignorable(errno)) continue;
        return errno;
      }
      // Same size-then-fetch pattern: a value that grew meanwhile gives ERANGE, and that attribute
      // is skipped.
      value.resize(static_cast<size_t>(length) + 1);
      const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
      if (got < 0) {
        if (Ignorable(errno)) continue;
        return errno;
      }
      if (::fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) != 0 &&
          !Ignorable(errno))
        return errno;
    }
    // The set-user and set-group bits fall when the owner changes; they are given back.
    if ((s.st_mode & (S_ISUID | S_ISGID)) != 0) ::fchmod(to, s.st_mode & 07777);
    return 0;
  }
  // Predicts whether unlink(path) would be allowed, without trying it. The checks are: the folder
  // is writable and searchable and not on a read-only mount, the sticky-folder ownership rule
  // holds, and neither the folder nor a regular file carries the immutable or append-only flag.
  int CanRemove(const std::string& path) override {
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) return errno;
    // Removal is granted by the folder. The path itself is examined with lstat, so a link is
    // judged as the link.
    const std::string folder = Folder(path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return errno;
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return EROFS;
    // AT_EACCESS checks with the effective ids, the ones unlink will use.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    const uid_t me = ::geteuid();
    // In a sticky folder only root, the file's owner or the folder's owner may remove an entry.
    if ((dir.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && dir.st_uid != me) return EPERM;
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
      const bool locked = Protected(fd);
      ::close(fd);
      if (locked) return EPERM;
    }
    if (S_ISREG(file.st_mode)) {
      // Only regular files are opened to read their flags. O_NOFOLLOW refuses a link put in the
      // file's place since the lstat.
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        const bool locked = Protected(fd);
        ::close(fd);
        if (locked) return EPERM;
      }
    }
    return 0;
  }
};

}  // namespace

IFileSystem& RealFileSystem() {
  // One instance for the process, built on the first call; the class keeps no state of its own.
  static PosixFileSystem fs;
  return fs;
}

}  // namespace sorvelin

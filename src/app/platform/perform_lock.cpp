/*
 * Serialises runs with an exclusive, non-blocking flock on a file kept open while held. TryAcquire
 * gets the path from PathFor, prepares the private fallback folder when the runtime folder is not
 * used, then opens the file and locks it. Release or the destructor closes the descriptor, which
 * drops the lock.
 */
#include "app/perform_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/file_system.h"

namespace sorvelin {

namespace {

std::string FallbackFolder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  return base + "/sorvelin-" + std::to_string(::getuid());
}

// The fallback folder exists, is a real folder of this user and is closed to everyone else;
// anything else there (a link, another user's folder) is refused, never used.
int PrepareFallback(const std::string& folder, std::string& cause) {
  // EEXIST is accepted here, and the lstat below decides whether what already exists may be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    cause = folder + ": " + ErrorText(error);
    return error;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    const int error = errno;
    cause = folder + ": " + ErrorText(error);
    return error;
  }
  // Mode bits 077 are group and other access. Any of them set refuses the folder, as does a link
  // or a folder owned by someone else.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    cause = folder + " is not a folder of this user closed to others";
    return EPERM;
  }
  return 0;
}

}  // namespace

std::string TPerformLock::PathFor() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/sorvelin-perform.lock";
  return FallbackFolder() + "/perform.lock";
}

TPerformLock::~TPerformLock() {
  Release();
}

void TPerformLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TPerformLock::TryAcquire() {
  if (fd_ >= 0) return 0;
  cause_.clear();
  const std::string path = PathFor();
  // This is the same test as in PathFor, so the fallback folder is prepared exactly when the lock
  // path lies in it.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!(runtime && *runtime == '/'))
    if (const int error = PrepareFallback(FallbackFolder(), cause_); error != 0) return error;
  // O_NOFOLLOW refuses a link placed at the lock file's name.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    cause_ = path + ": " + ErrorText(error);
    return error;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    cause_ = error == EWOULDBLOCK ? "another run is acting on files (" + path + ")"
                                  : path + ": " + ErrorText(error);
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

}  // namespace sorvelin

/*
 * Starts the imaging helper with posix_spawn, with its standard output on a pipe and its standard
 * input and error on /dev/null, and caps its address space once it runs. It then reads a
 * HelperReplyHeader and the RGB rows from the pipe, all under one deadline. Rows go into a
 * RowSink, which either hands out a destination row to read straight into or takes a copied row
 * through Put. Whatever the reply, the child is reaped: waited for until the deadline when the
 * reply was whole, polled once and killed otherwise. A failed read, or an Ok reply from a child
 * that did not exit with status 0, comes back as Corrupt with an empty bitmap.
 */
#include "engine/imaging/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/imaging/decoder_io.h"
#include "engine/imaging/decoders_b_support.h"
#include "engine/imaging/helper_protocol.h"

// The helper is spawned with the program's own environment, taken from here.
extern char** environ;

// The sanitizers' shadow memory needs terabytes of address space, in the helper too.
#if defined(__SANITIZE_ADDRESS__)
#define SORVELIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVELIN_SANITIZED 1
#endif
#endif
#ifndef SORVELIN_SANITIZED
// Zero in every other build, so the prlimit block below is compiled out only under the address
// sanitizer.
#define SORVELIN_SANITIZED 0
#endif

namespace sorvelin::imaging {

namespace {

using Clock = std::chrono::steady_clock;

std::string FindHelper() {
  // An empty variable counts as unset; a set one is returned as given, without checking that it
  // exists.
  if (const char* env = std::getenv("SORVELIN_IMAGING_HELPER"); env != nullptr && *env != '\0')
    return env;
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  // The candidates are tried in the order pushed, and the first one the calling user may execute
  // (access X_OK) wins. When /proc/self/exe cannot be read, only the compiled-in build path, if
  // any, is left.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(exe.parent_path() / kHelperExecutable);
    candidates.push_back(exe.parent_path() / "../libexec/sorvelin" / kHelperExecutable);
  }
#ifdef SORVELIN_HELPER_BUILD_PATH
  candidates.emplace_back(SORVELIN_HELPER_BUILD_PATH);
#endif
  for (const auto& c : candidates)
    if (::access(c.c_str(), X_OK) == 0) return c.string();
  return {};
}

// Reads exactly n bytes unless the deadline passes or the pipe closes first.
bool ReadFully(int fd, void* dst, size_t n, Clock::time_point deadline) {
  auto* p = static_cast<uint8_t*>(dst);
  while (n > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    // Each poll waits for the time still left, capped at 2^30 ms to fit poll's int timeout. A poll
    // interrupted by a signal is retried with the remaining time worked out again.
    int ready = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read of 0 means the writer closed the pipe before n bytes arrived; false then leaves dst
    // partly filled.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Waits for the child until the deadline, then kills it. Returns its wait status.
int Reap(pid_t pid, Clock::time_point deadline) {
  int wstatus = 0;
  for (;;) {
    // WNOHANG polling every millisecond, rather than a blocking wait, lets a hung child hold the
    // caller no longer than the deadline. The blocking waitpid after SIGKILL then removes the
    // zombie.
    pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
    if (r == pid) return wstatus;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) break;
    ::usleep(1000);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return wstatus;
}

// Owns the posix_spawn structures so every return path destroys them; get() is null when init
// failed, and the caller checks for that before spawning.
class SpawnFileActions {
 public:
  SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~SpawnFileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&fa_);
  }
  posix_spawn_file_actions_t* get() { return ok_ ? &fa_ : nullptr; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  posix_spawnattr_t* get() { return ok_ ? &attr_ : nullptr; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

}  // namespace

std::chrono::milliseconds HelperTimeoutFor(const std::string& path) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  // Worked: a 20 MiB file gives 20971520 >> 22 = 5, so 10 s. The extra is capped at 55, so no file
  // gets more than 60 s, and a file whose size cannot be read gets 5 s.
  const auto extra = ec ? 0 : static_cast<int64_t>(bytes >> 22);  // a second per 4 MiB
  return std::chrono::seconds(5 + std::min<int64_t>(extra, 55));
}

const std::string& ImagingHelperPath() {
  static const std::string path = FindHelper();
  return path;
}

DecodeResult RunImagingHelper(const std::vector<std::string>& args,
                              std::chrono::milliseconds timeout, Bitmap& out,
                              const DecodeRequest& request) {
  // Cleared first, so every early return leaves out empty.
  out.Clear();
  const std::string& helper = ImagingHelperPath();
  if (helper.empty()) return support::Status(DecodeStatus::Unsupported);

  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except the copy that dup2 places on its
  // stdout, since dup2 does not carry the flag over.
  if (::pipe2(fds, O_CLOEXEC) != 0) return support::Status(DecodeStatus::Corrupt);
  SpawnFileActions actions;
  SpawnAttr attr;
  pid_t pid = -1;
  int spawn_rc = -1;
  if (actions.get() && attr.get()) {
    posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Libraries in the helper may print; none of it belongs on the program's terminal.
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with no signal blocked and default dispositions, whatever the calling
    // worker thread had.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(attr.get(), &none);
    posix_spawnattr_setsigdefault(attr.get(), &defaults);
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(helper.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    spawn_rc = ::posix_spawn(&pid, helper.c_str(), actions.get(), attr.get(), argv.data(), environ);
  }
  ::close(fds[1]);
  if (spawn_rc != 0) {
    ::close(fds[0]);
    // A spawn that fails is reported like a missing helper, as Unsupported.
    return support::Status(DecodeStatus::Unsupported);
  }
#if !SORVELIN_SANITIZED
  // Set from here, since the helper raises its own cap no higher than the hard limit it is given:
  // it is still loading its libraries when this lands.
  const rlimit cap{static_cast<rlim_t>(kHelperAddressSpace),
                   static_cast<rlim_t>(kHelperAddressSpace)};
  ::prlimit(pid, RLIMIT_AS, &cap, nullptr);
#endif

  // The deadline starts after the spawn and covers the header, every row and the wait for the
  // child's exit.
  const auto deadline = Clock::now() + timeout;
  DecodeResult result = support::Status(DecodeStatus::Corrupt);
  HelperReplyHeader header{};
  // The status is checked to lie between Ok and Unsupported before the cast, so a garbled header
  // cannot produce an out-of-range DecodeStatus.
  bool reply_ok = ReadFully(fds[0], &header, sizeof header, deadline) &&
                  std::memcmp(header.magic, kHelperMagic, sizeof kHelperMagic) == 0 &&
                  header.status >= static_cast<int32_t>(DecodeStatus::Ok) &&
                  header.status <= static_cast<int32_t>(DecodeStatus::Unsupported);
  if (reply_ok) {
    result.status = static_cast<DecodeStatus>(header.status);
    result.full_width = header.full_width;
    result.full_height = header.full_height;
    // A reply to a size query carries no pixels.
    if (result.status == DecodeStatus::Ok && (header.width != 0 || header.height != 0)) {
      reply_ok = support::SaneSize(header.width, header.height);
      if (reply_ok) {
        RowSink sink(header.width, header.height, request, out);
        // Each row is exactly width * 3 bytes on the pipe. When the sink offers no direct row, the
        // row is read into this buffer and handed to Put.
        std::vector<uint8_t> row(static_cast<size_t>(header.width) * 3);
        for (int y = 0; y < header.height && reply_ok; ++y) {
          uint8_t* direct = sink.DirectRow(y);
          reply_ok = ReadFully(fds[0], direct ? direct : row.data(), row.size(), deadline);
          if (!direct) sink.Put(y, row.data());
        }
        if (reply_ok) sink.Finish();
      }
    }
  }
  ::close(fds[0]);
  // After a complete reply the child gets until the deadline to exit. After a failed read it is
  // killed at once, since what it sends no longer matters.
  const int wstatus = Reap(pid, reply_ok ? deadline : Clock::now());
  const bool exited_cleanly = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  // A non-Ok status read in full stands whatever the exit status. Even a failed reply keeps the
  // full size from a header that passed its checks.
  if (!reply_ok || (result.status == DecodeStatus::Ok && !exited_cleanly)) {
    out.Clear();
    DecodeResult failed = support::Status(DecodeStatus::Corrupt);
    failed.full_width = reply_ok ? result.full_width : 0;
    failed.full_height = reply_ok ? result.full_height : 0;
    return failed;
  }
  if (result.status != DecodeStatus::Ok) out.Clear();
  return result;
}

}  // namespace sorvelin::imaging

#include "engine/batch_result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace sorvelin {

float JoinSimilarity(const TDGroup&, const TDImage& member) {
  return member.FSimilarity;
}

std::string SimilarityPercentText(float similarity) {
  double percent = static_cast<double>(similarity) * 100.0;
  // NaN and -0.0 fail this test too.
  if (!(percent > 0.0)) percent = 0.0;
  percent = std::min(percent, 100.0);
  char text[16];
  // to_chars ignores the locale, so the decimal separator is always a point.
  auto result = std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

std::vector<std::string> BatchResultLines(const TDGroupList& groups,
                                          const TMemberSimilarity& similarity) {
  std::vector<std::string> lines;
  for (const auto& group : groups) {
    if (group->Count() == 0) continue;
    lines.push_back("* DUPLICATES OF SOURCE IMAGE * : " + (*group)[0]->FullName());
    for (size_t k = 1; k < group->Count(); ++k) {
      const TDImage& member = *(*group)[k];
      lines.push_back("*** DUPLICATE " + std::to_string(k) + " (SIMILARITY " +
                      SimilarityPercentText(similarity(*group, member)) +
                      ") *** : " + member.FullName());
    }
  }
  return lines;
}

std::string JoinResultLines(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += line_end;
  }
  return text;
}

namespace {

std::string Reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The file a write to path lands in: symbolic links are followed, also a dangling one, so that
// replacing the file keeps the link.
std::filesystem::path FollowLinks(const std::string& path) {
  std::filesystem::path target = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::error_code ec;
    const std::filesystem::path link = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

// Creates a new, empty file beside target under a name no other writer uses; -1 with errno set
// when the folder takes no new file.
int CreateBeside(const std::filesystem::path& target, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = (folder / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()) +
                      "-" + std::to_string(counter.fetch_add(1))))
               .string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// 0 or the errno of the first failure.
int WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// 0 or the errno of the failure.
int WriteInPlace(const std::string& target, std::string_view text) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  int failure = WriteAll(fd, text);
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

}  // namespace

int ReplaceFileWith(const std::string& path, std::string_view text) {
  const std::filesystem::path target = FollowLinks(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return EISDIR;
  // A device or a pipe cannot be renamed over; it gets the bytes themselves.
  if (existed && !S_ISREG(old.st_mode)) return WriteInPlace(target.string(), text);

  std::string temp;
  const int fd = CreateBeside(target, temp);
  if (fd < 0) return errno;
  if (existed) {
    // The new file takes the place of the old one, so it keeps its rights (and, where the
    // process may give it, its owner).
    ::fchmod(fd, old.st_mode & 07777);
    if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // The rights alone are kept.
    }
  }
  int failure = WriteAll(fd, text);
  while (failure == 0 && ::fsync(fd) != 0) {
    if (errno != EINTR) failure = errno;
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    return failure;
  }
  // The rename itself reaches the disk with the folder.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

bool WriteResultFile(const std::string& path, std::string_view text, std::string& error) {
  const int failure = ReplaceFileWith(path, text);
  if (failure != 0) error = Reason(path, failure);
  return failure == 0;
}

bool CheckResultPath(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no file name was given";
    return false;
  }
  const std::filesystem::path target = FollowLinks(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = Reason(path, EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode)) return true;
  }
  std::string temp;
  const int fd = CreateBeside(target, temp);
  if (fd < 0) {
    error = Reason(path, errno);
    return false;
  }
  ::close(fd);
  ::unlink(temp.c_str());
  return true;
}

}  // namespace sorvelin

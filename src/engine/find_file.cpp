#include "engine/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <set>
#include <utility>

#include "app/bar_list.h"
#include "app/file_times.h"
#include "app/paths.h"
#include "engine/filter.h"
#include "engine/trash_folders.h"

namespace sorvelin {

namespace {

constexpr uint32_t kAttrReadOnly = 1;
constexpr uint32_t kAttrHidden = 2;
constexpr uint32_t kAttrSystem = 4;
constexpr uint32_t kAttrDirectory = 16;
constexpr uint32_t kAttrArchive = 32;

constexpr unsigned kStatMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_BTIME;

std::string LowerExt(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : barlist::Lower(name.substr(dot));
}

using FileId = std::pair<dev_t, uint64_t>;

FileId IdOf(const struct statx& st) {
  return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
}

std::string RealFolder(const std::string& path) {
  const std::string real = RealPathOf(path);
  return real.empty() ? real : IncludeTrailingPathDelimiter(real);
}

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;  // as the listing reports it
  int examined = 0;                 // 0 not yet, 1 done, -1 cannot be examined
  bool link = false;
  int error = 0;  // why it cannot be examined
  struct statx st {};
};

// Reads the whole listing first: the handlers run between the subfolder pass and the file pass,
// and the folder stays open for the per-entry look-ups relative to it.
class FolderListing {
 public:
  explicit FolderListing(const std::string& path) : dir_(opendir(path.c_str())) {
    if (!dir_) {
      error_ = errno;
      return;
    }
    for (;;) {
      errno = 0;
      const dirent* d = readdir(dir_);
      if (!d) {
        error_ = errno;  // 0 at the end of the listing
        break;
      }
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      entries_.push_back(Entry{std::string(name), d->d_type});
    }
  }
  ~FolderListing() {
    if (dir_) closedir(dir_);
  }
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  std::vector<Entry>& entries() { return entries_; }
  // Why the folder could not be listed (in full); 0 when it was.
  int error() const { return error_; }

  // Fills the entry's status, following a link to its target.
  bool Examine(Entry& e) const {
    if (e.examined) return e.examined > 0;
    e.examined = -1;
    const int fd = dirfd(dir_);
    if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
      if (statx(fd, e.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatMask,
                &e.st)) {
        e.error = errno;
        return false;
      }
      e.link = S_ISLNK(e.st.stx_mode);
      if (!e.link) {
        e.examined = 1;
        return true;
      }
    }
    if (statx(fd, e.name.c_str(), AT_STATX_SYNC_AS_STAT, kStatMask, &e.st)) {
      e.error = errno;
      return false;
    }
    e.examined = 1;
    return true;
  }

 private:
  DIR* dir_;
  int error_ = 0;
  std::vector<Entry> entries_;
};

// Whether an error means the entry is simply not there (vanished, dangling link, link loop, not
// a folder), which a walk passes over without a word.
bool Absent(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

struct QueuedFolder {
  std::string path;  // with its trailing delimiter
  bool via_link;     // reached through a link to a folder
};

class Walker {
 public:
  Walker(TFindFile& finder, std::vector<std::string> real_roots)
      : f_(finder),
        mask_(FileAttributeMask(finder.Attributes)),
        real_roots_(std::move(real_roots)) {}

  void WalkRoot(const std::string& root) {
    const QueuedFolder top{IncludeTrailingPathDelimiter(root), false};
    if (!f_.Recurse) {
      FolderListing listing(top.path);
      ListFiles(top, listing);
      return;
    }
    // Each root is walked on its own: a folder met twice within it is walked once.
    std::set<FileId> queued;
    struct statx st {};
    if (statx(AT_FDCWD, top.path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO, &st) == 0)
      queued.insert(IdOf(st));
    std::deque<QueuedFolder> queue{top};
    while (!queue.empty()) {
      const QueuedFolder folder = std::move(queue.front());
      queue.pop_front();
      FolderListing listing(folder.path);
      for (Entry& e : listing.entries()) {
        if (e.type != DT_DIR && e.type != DT_LNK && e.type != DT_UNKNOWN) continue;
        if (!listing.Examine(e) || !S_ISDIR(e.st.stx_mode)) continue;
        std::string sub = folder.path + e.name + kPathDelimiter;
        if (IsTrashFolder(sub, e.name, IdOf(e.st).first, e.st.stx_ino, e.link)) continue;
        if (e.link && !FolderLinkAllowed(folder.path, sub)) continue;
        if (!queued.insert(IdOf(e.st)).second) continue;
        queue.push_back({std::move(sub), folder.via_link || e.link});
      }
      ListFiles(folder, listing);
      if (f_.Aborted) return;
    }
  }

 private:
  bool InRoot(const std::string& real_folder, bool whole_tree) const {
    for (const auto& root : real_roots_)
      if (whole_tree ? PathStartsWith(real_folder, root) : SamePath(real_folder, root)) return true;
    return false;
  }

  // A link back to the folder or to one of its ancestors would never end; a link into a root is
  // walked there under the folder's own path.
  bool FolderLinkAllowed(const std::string& parent, const std::string& link) const {
    const std::string target = RealFolder(link);
    if (target.empty()) return false;
    const std::string real_parent = RealFolder(parent);
    if (real_parent.empty() || PathStartsWith(real_parent, target)) return false;
    return !InRoot(target, true);
  }

  // A file whose real path the walk reports anyway must not come twice: the pair would look like
  // duplicates, and deleting the target of the link loses the picture.
  bool LinkedFileAllowed(const std::string& path, const Entry& e) {
    if (e.link) {
      const std::string target = RealPathOf(path);
      if (target.empty()) return false;
      if (InRoot(target.substr(0, target.rfind(kPathDelimiter) + 1), f_.Recurse)) return false;
    }
    return reported_links_.insert(IdOf(e.st)).second;
  }

  void Report(const std::string& path, int error) {
    if (f_.OnFolderError) f_.OnFolderError(path, error);
  }

  void ListFiles(const QueuedFolder& folder, FolderListing& listing) {
    if (f_.OnNewPath) f_.OnNewPath(folder.path, static_cast<int>(f_.Files.size()), f_.Aborted);
    if (f_.Aborted || f_.Filters().empty()) return;
    // What could be listed before a read error is still reported below.
    if (listing.error() != 0 && !Absent(listing.error())) Report(folder.path, listing.error());
    const TFilter* filter = f_.Filter && f_.Filter->EnableFilter ? f_.Filter : nullptr;
    for (Entry& e : listing.entries()) {
      // Folders are never files, whatever the mask lets through.
      if (e.type == DT_DIR) continue;
      if (e.name[0] == '.' && !(mask_ & kAttrHidden)) continue;
      if (!f_.Accepts(e.name)) continue;
      if (!listing.Examine(e)) {
        if (!Absent(e.error)) Report(folder.path + e.name, e.error);
        continue;
      }
      if (S_ISDIR(e.st.stx_mode)) continue;
      if (!S_ISREG(e.st.stx_mode) && !(mask_ & kAttrSystem)) continue;
      if (f_.SkipEmptyFiles && e.st.stx_size == 0) continue;
      TDirEntry entry;
      entry.Name = e.name;
      entry.Size = static_cast<int64_t>(e.st.stx_size);
      entry.LastWrite = UnixToFileTime(e.st.stx_mtime.tv_sec, e.st.stx_mtime.tv_nsec);
      entry.ModifyNs = int64_t(e.st.stx_mtime.tv_sec) * 1000000000 + e.st.stx_mtime.tv_nsec;
      entry.LastAccess = UnixToFileTime(e.st.stx_atime.tv_sec, e.st.stx_atime.tv_nsec);
      const FileId id = IdOf(e.st);
      entry.Device = static_cast<uint64_t>(id.first);
      entry.Inode = id.second;
      if (e.st.stx_mask & STATX_BTIME)
        entry.Creation = UnixToFileTime(e.st.stx_btime.tv_sec, e.st.stx_btime.tv_nsec);
      if (filter && filter->Matches(folder.path, entry) != (filter->FilterMode == 1)) continue;
      if ((e.link || folder.via_link) && !LinkedFileAllowed(folder.path + e.name, e)) continue;
      // Listed relative to its folder, but no one could open it by its full path.
      if (folder.path.size() + e.name.size() >= PATH_MAX) {
        Report(folder.path + e.name, ENAMETOOLONG);
        continue;
      }
      if (f_.OnNewFileEvent)
        f_.OnNewFileEvent(folder.path, entry);
      else
        f_.Files.push_back(folder.path + e.name);
    }
  }

  TFindFile& f_;
  const uint32_t mask_;
  const std::vector<std::string> real_roots_;
  std::set<FileId> reported_links_;
};

}  // namespace

uint32_t FileAttributeMask(TAttrOptions options) {
  uint32_t mask = 0;
  if (options.Has(ffReadOnly)) mask |= kAttrReadOnly;
  if (options.Has(ffHidden)) mask |= kAttrHidden;
  if (options.Has(ffSystem)) mask |= kAttrSystem;
  if (options.Has(ffDirectory)) mask |= kAttrDirectory;
  if (options.Has(ffArchive)) mask |= kAttrArchive;
  return mask;
}

void TFindFile::SetFilters(const std::vector<std::string>& masks) {
  filters_.clear();
  filter_keys_.clear();
  for (const auto& m : masks) AddFilter(m);
}

bool TFindFile::AddFilter(const std::string& mask) {
  std::string key = barlist::Lower(mask);
  const auto at = std::lower_bound(filter_keys_.begin(), filter_keys_.end(), key);
  if (at != filter_keys_.end() && *at == key) return false;
  filters_.insert(filters_.begin() + (at - filter_keys_.begin()), mask);
  filter_keys_.insert(at, std::move(key));
  return true;
}

bool TFindFile::Accepts(const std::string& name) const {
  auto holds = [&](const std::string& key) {
    return std::binary_search(filter_keys_.begin(), filter_keys_.end(), key);
  };
  return !filter_keys_.empty() && (holds("*.*") || holds("*" + LowerExt(name)));
}

std::vector<std::string> CollapseRoots(const std::vector<std::string>& roots, bool recurse,
                                       std::vector<TCollapsedRoot>* collapsed) {
  struct Root {
    std::string real;  // with its trailing delimiter; empty when it cannot be resolved
    FileId id{};
    bool kept = true;
    bool inside = false;
  };
  std::vector<Root> info(roots.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    info[i].real = RealFolder(roots[i]);
    struct statx st {};
    if (!info[i].real.empty() &&
        statx(AT_FDCWD, info[i].real.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO, &st) == 0)
      info[i].id = IdOf(st);
  }
  const auto same = [&](size_t i, size_t j) {
    return SamePath(info[i].real, info[j].real) ||
           (info[i].id.second != 0 && info[i].id == info[j].id);
  };
  const auto within = [&](size_t i, size_t j) {
    return recurse && PathStartsWith(info[i].real, info[j].real) && !same(i, j);
  };
  for (size_t i = 0; i < roots.size(); ++i) {
    if (info[i].real.empty()) continue;
    for (size_t j = 0; j < roots.size() && info[i].kept; ++j) {
      if (j == i || info[j].real.empty()) continue;
      if ((j < i && same(i, j)) || within(i, j)) {
        info[i].kept = false;
        info[i].inside = within(i, j);
      }
    }
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < roots.size(); ++i) {
    if (info[i].kept) {
      out.push_back(roots[i]);
      continue;
    }
    if (!collapsed) continue;
    // Every root left out lies in (or is) a root that stays: the outermost of a chain of nested
    // roots is never left out for lying inside, and of equal roots the first stays.
    for (size_t j = 0; j < roots.size(); ++j) {
      if (j == i || !info[j].kept || info[j].real.empty()) continue;
      if (same(i, j) || within(i, j)) {
        collapsed->push_back({roots[i], roots[j], within(i, j)});
        break;
      }
    }
  }
  return out;
}

void TFindFile::Execute() {
  Files.clear();
  std::vector<std::string> roots;
  if (!Folders.empty()) {
    for (const auto& f : Folders)
      if (!f.empty()) roots.push_back(f);
  } else if (!Directory.empty()) {
    roots.push_back(Directory);
  }
  roots = CollapseRoots(roots, Recurse);
  std::vector<std::string> real_roots;
  for (const auto& r : roots) {
    std::string real = RealFolder(r);
    if (!real.empty()) real_roots.push_back(std::move(real));
  }
  Walker walker(*this, std::move(real_roots));
  for (const auto& r : roots) walker.WalkRoot(r);
}

}  // namespace sorvelin

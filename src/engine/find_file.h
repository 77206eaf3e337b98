#pragma once
// The folder walk: lists the files of one folder or a list of folders (optionally with every
// subfolder, breadth-first) whose extension is among the accepted masks, consults the scan filter,
// and reports each file to a handler or into a list of paths.
//
// Linux has no attribute bits; the walk maps them as follows:
//   hidden     the name starts with "."
//   system     not a folder and not a regular file (devices, FIFOs, sockets): a scan must never
//              open a FIFO, so the scan driver drops ffSystem from the mask
//   directory  a folder; folders are never reported as files, whatever the mask
//   read-only, archive: carry no meaning and never exclude an entry
// Subfolders are walked whatever their attributes (dot-folders included); their files are
// reported when their own attributes are allowed.
// Trash folders are never walked (IsTrashFolder: ".Trash", ".Trash-*" and the home trash).
//
// Symbolic links are followed and walked under their own path, with these limits so that a walk
// always ends and no file is reported twice under two names:
//   - a link to a folder is not walked when its target is the folder being listed or one of its
//     ancestors, or lies in one of the walk's roots (that folder is walked under its own path);
//   - a folder already queued in this walk (same device and inode: a second link to it, a bind
//     mount) is not queued again;
//   - a link to a file inside a root of the walk is not reported (its target is), and a file
//     reached through links is reported once;
//   - an entry that cannot be examined (dangling link, link loop, no search right) is skipped.
// Target paths are compared as the file system resolves them (realpath).
//
// Roots are walked once each: a root that names the same folder as an earlier one (a link to it,
// the same path spelled otherwise) is left out, and with Recurse so is a root inside another
// (CollapseRoots). A folder that cannot be listed, and a file whose path is longer than the system
// allows, are skipped and reported to OnFolderError; a folder that vanished is skipped silently.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/dimage.h"

namespace sorvelin {

class TFilter;

enum TAttrOption : uint8_t { ffReadOnly, ffHidden, ffSystem, ffVolumeID, ffDirectory, ffArchive };

// A set of TAttrOption.
class TAttrOptions {
 public:
  constexpr TAttrOptions() = default;
  constexpr TAttrOptions(std::initializer_list<TAttrOption> options) {
    for (TAttrOption o : options) Include(o);
  }
  constexpr bool Has(TAttrOption o) const { return (bits_ >> o) & 1u; }
  constexpr void Include(TAttrOption o) { bits_ = static_cast<uint8_t>(bits_ | (1u << o)); }
  constexpr void Exclude(TAttrOption o) { bits_ = static_cast<uint8_t>(bits_ & ~(1u << o)); }
  constexpr bool operator==(const TAttrOptions&) const = default;

 private:
  uint8_t bits_ = 0;
};

// The Windows file-attribute mask of a set: read-only 1, hidden 2, system 4, directory 16,
// archive 32; ffVolumeID adds nothing.
uint32_t FileAttributeMask(TAttrOptions options);

// Called for every folder before its files are listed: the folder with its trailing delimiter,
// the count of Files at that moment (0 when files go to OnNewFileEvent), and the abort flag.
using TNewPathEvent =
    std::function<void(const std::string& new_path, int files_count, bool& abort)>;
// Called for every accepted file: its folder with the trailing delimiter, and its entry.
using TNewFileEvent = std::function<void(const std::string& path, const TDirEntry& entry)>;
using TNotifyEvent = std::function<void()>;
// Called for a folder that cannot be listed or a path that cannot be used (error is the errno
// value: EACCES, ENAMETOOLONG, ...). Folders end with the delimiter.
using TPathErrorEvent = std::function<void(const std::string& path, int error)>;

// A root left out of a walk: Path is covered by Cover, which names the same folder (Inside false)
// or a folder it lies in (Inside true).
struct TCollapsedRoot {
  std::string Path;
  std::string Cover;
  bool Inside = false;
};

// The roots to walk so that every folder is walked once, in their order and spelling: a root
// naming the same folder as an earlier one (by its real path, every link followed, or by its
// device and inode) is left out, and with recurse so is a root whose real path lies inside
// another root's. Roots that cannot be resolved (missing ones) stay. Each root left out is added
// to collapsed when given.
std::vector<std::string> CollapseRoots(const std::vector<std::string>& roots, bool recurse,
                                       std::vector<TCollapsedRoot>* collapsed = nullptr);

class TFindFile {
 public:
  static constexpr TAttrOptions kDefaultAttributes{ffReadOnly, ffHidden, ffSystem, ffArchive};

  bool Recurse = false;
  // Walked when Folders is empty (and it is not).
  std::string Directory;
  // Walked in order; empty entries are ignored (they would name the file system's root).
  std::vector<std::string> Folders;
  // The paths found when no OnNewFileEvent handler is set; emptied by every Execute.
  std::vector<std::string> Files;
  TAttrOptions Attributes = kDefaultAttributes;
  // Kept for callers that set them; the walk never calls them.
  TNotifyEvent BeforeExecute;
  TNotifyEvent AfterExecute;
  TNewPathEvent OnNewPath;
  TNewFileEvent OnNewFileEvent;
  TPathErrorEvent OnFolderError;
  // Handed to OnNewPath; once set the walk stops. Cleared by whoever starts a walk, never by it.
  bool Aborted = false;
  // Consulted when set and enabled; not owned, and read-only during a walk.
  const TFilter* Filter = nullptr;
  bool SkipEmptyFiles = false;

  // The accepted masks ("*" + a lower-case extension with its dot, "*" for names without one,
  // "*.*" for every file), sorted ignoring case; an entry equal ignoring case to one already
  // held is dropped.
  const std::vector<std::string>& Filters() const { return filters_; }
  void SetFilters(const std::vector<std::string>& masks);
  // False when an equal mask was already held.
  bool AddFilter(const std::string& mask);
  // Whether the masks accept a file of this name: "*.*" accepts every name, otherwise "*" + the
  // name's extension from its last dot (ignoring case; "*" for a name without a dot).
  bool Accepts(const std::string& name) const;

  // Runs one walk on the caller's thread. Folders that are missing or cannot be listed yield
  // nothing; nothing is thrown.
  void Execute();

 private:
  std::vector<std::string> filters_;
  std::vector<std::string> filter_keys_;  // lower-cased, in the order of filters_
};

}  // namespace sorvelin

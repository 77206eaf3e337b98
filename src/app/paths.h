#pragma once
// Path texts. Folder texts end with the path delimiter (known_folders.h). Two paths are the same
// by the file system's rule: exact on Linux, where two folders that differ only in case are two
// folders, and ignoring case on Windows. Every comparison of paths goes through SamePath,
// PathStartsWith or PathKey so that the rule lives in one place; words, extensions and masks use
// SameText (text_utils.h) instead.
#include <string>
#include <string_view>

#include "app/known_folders.h"

namespace sorvelin {

// Whether the file system treats the two path texts as one path.
bool SamePath(std::string_view a, std::string_view b);
// Whether path starts with prefix under the same rule. The prefix is compared as text: give a
// folder text with its trailing delimiter so that "/a/bc" does not count as lying below "/a/b".
bool PathStartsWith(std::string_view path, std::string_view prefix);
// A key for maps and sets of paths: equal keys exactly when SamePath holds.
std::string PathKey(std::string_view path);

// The absolute, lexically normalised form of path + "/..", with a trailing delimiter: "/a/b/" and
// "/a/b" give "/a/", "/" gives "/", a relative path is taken from the current folder.
std::string ParentFolder(const std::string& path);

// The absolute form of path, normalised lexically: a relative path is taken from the current
// folder (kept relative when that cannot be read), runs of "/" become one and "." parts go; ".."
// parts stay, since a link before them decides where they lead. A trailing "/" stays.
// "a//b/./c.jpg" in /home/u gives "/home/u/a/b/c.jpg".
std::string AbsolutePathText(const std::string& path);

// The path as the file system resolves it (every link and ".." followed, as the kernel does);
// empty when it cannot be, with errno set.
std::string RealPathOf(const std::string& path);

// The path as given. Paths are taken as the user wrote them, links included; no caller needs the
// final target.
std::string ResolveFinalPath(const std::string& path);

}  // namespace sorvelin

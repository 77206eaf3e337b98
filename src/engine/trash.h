#pragma once
// The freedesktop trash: the home trash for files on its file system, else the trash folder at
// the top of the file's own volume. A file goes there only by a rename, so a file that cannot be
// trashed stays where it is and the caller reports why.
#include <string>

#include "app/file_system.h"

namespace sorvelin {

struct TTrashOutcome {
  int Error = 0;       // errno, 0 when trashed
  std::string Target;  // where the file is now: <trash>/files/NAME
  std::string Cause;   // the failure in words, with its error
};

// path is absolute. now_text is the deletion date ("YYYY-MM-DDThh:mm:ss"); empty: the local time.
TTrashOutcome MoveToTrash(IFileSystem& fs, const std::string& path,
                          const std::string& now_text = std::string());

// The Path= value: every byte but unreserved ones and "/" as %XX.
std::string TrashPathEncode(const std::string& path);

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when that is unset or relative.
std::string HomeTrashFolder();

}  // namespace sorvelin

#include "engine/trash_folders.h"

#include <sys/stat.h>

#include "app/paths.h"
#include "engine/trash.h"

namespace sorvelin {

namespace {

bool TrashName(std::string_view name) {
  return name == ".Trash" || name.substr(0, 7) == ".Trash-";
}

// Whether a resolved path lies in a trash folder: one of its folders has a trash name, or it is
// (or lies in) the home trash.
bool InTrash(const std::string& real) {
  for (size_t start = 1; start < real.size();) {
    const size_t end = real.find('/', start);
    const size_t stop = end == std::string::npos ? real.size() : end;
    if (TrashName(std::string_view(real).substr(start, stop - start))) return true;
    start = stop + 1;
  }
  const std::string home = RealPathOf(HomeTrashFolder());
  return !home.empty() && (real == home || real.rfind(home + "/", 0) == 0);
}

}  // namespace

bool IsTrashFolder(const std::string& path, const std::string& name, uint64_t device,
                   uint64_t inode, bool link) {
  if (TrashName(name)) return true;
  if (link) {
    // A link may lead into a trash under any name; where it leads tells.
    const std::string real = RealPathOf(path);
    return !real.empty() && InTrash(real);
  }
  // Asked each time: the home trash may be made while a walk runs, by this program or another.
  struct stat st {};
  return ::stat(HomeTrashFolder().c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         static_cast<uint64_t>(st.st_dev) == device && static_cast<uint64_t>(st.st_ino) == inode;
}

}  // namespace sorvelin

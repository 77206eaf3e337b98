#pragma once
// The folders a scan never enters: trash folders. What lies there was thrown away; a scan that
// listed it would pair a trashed copy with its original and could mark the only copy left
// outside the trash.
#include <cstdint>
#include <string>

namespace sorvelin {

// Whether the folder at path (its last component is name; link: reached through a symbolic
// link) is a trash folder: a folder named ".Trash" or ".Trash-*" (the volume trashes of every
// user), or the home trash ($XDG_DATA_HOME/Trash as the file system resolves it), known by its
// device and inode under whatever name the walk meets it. A link counts when it leads into a
// trash (a folder on its resolved path has a trash name, or it lies in the home trash).
bool IsTrashFolder(const std::string& path, const std::string& name, uint64_t device,
                   uint64_t inode, bool link);

}  // namespace sorvelin

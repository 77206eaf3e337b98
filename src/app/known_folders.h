#pragma once
// The user's well-known folders, each returned with a trailing path separator.
#include <string>

namespace sorvelin {

// Folder numbers in use by the program.
inline constexpr int kFolderLocalAppData = 28;
inline constexpr int kFolderDocuments = 5;
inline constexpr int kFolderPictures = 39;

// The folder for a number above, empty when the system has none (or the number is unknown).
std::string SpecialFolder(int id);
std::string DownloadsFolder();

// The platform's path separator as text, and a path with one added when it lacks it.
inline constexpr char kPathDelimiter = '/';
std::string IncludeTrailingPathDelimiter(const std::string& path);

}  // namespace sorvelin

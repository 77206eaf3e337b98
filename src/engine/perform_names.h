#pragma once
// File and folder names as the engine that acts on files builds them.
#include <string>
#include <vector>

namespace sorvelin {

// How far "name (N).ext" counts before a name is given up.
inline constexpr int kMaxNameNumber = 9999;

// The name up to its last dot ("photo" of "photo.jpg"); a leading dot starts no extension.
std::string NameStem(const std::string& name);
// "photo.jpg" for 1, "photo (2).jpg" for 2.
std::string NumberedName(const std::string& name, int number);
// The path with "." and ".." folded and without a trailing "/" (except "/" itself).
std::string NormalPath(const std::string& path);
// The components of a path, without empty ones, "." and "..".
std::vector<std::string> SafeComponents(const std::string& path);
// Whether path is folder or lies below it (both normal).
bool IsAtOrBelow(const std::string& path, const std::string& folder);

}  // namespace sorvelin

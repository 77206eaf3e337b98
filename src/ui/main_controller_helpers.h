#pragma once
// What the main controller's source files share among themselves; nothing else includes it.
#include <string>
#include <vector>

namespace sorvelin::ui::controller_helpers {

std::string Trim(const std::string& s);
bool IsFile(const std::string& path);
// printf of one whole number.
std::string Format(const char* pattern, long value);
// The recent list as stored (the project commands' file reads and writes it).
std::vector<std::string> ReadRecent();

}  // namespace sorvelin::ui::controller_helpers

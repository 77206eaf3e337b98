#pragma once
#include <filesystem>

namespace sorvelin::test {

// Points HOME, the XDG folders and the settings store below root, so a test run never reads or
// writes the developer's own files.
void UsePrivateHome(const std::filesystem::path& root);

}  // namespace sorvelin::test

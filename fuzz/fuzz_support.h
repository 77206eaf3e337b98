#pragma once
// What the fuzz targets share: a private folder for the files a reader must be given by name, and
// the imaging helper of this build.
#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvelin::fuzz {

// A folder of this process's own, made on first use and removed at exit.
const std::string& WorkFolder();

// Writes the bytes to name inside WorkFolder() and returns the full path.
std::string WriteWorkFile(const std::string& name, const uint8_t* data, size_t size);

// Points the engine at the helper built beside the targets.
void UseBuiltHelper();

}  // namespace sorvelin::fuzz

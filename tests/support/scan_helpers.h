#pragma once
// Helpers shared by the tests that scan real files.
#include <set>
#include <string>

namespace sorvelin {
class TDVezere;
}

namespace sorvelin::test {

// Runs ImageMagick's convert with the arguments (output silenced); true on success.
bool Convert(const std::string& args);

// The file names of every group of the engine, one set per group.
std::set<std::set<std::string>> GroupNames(const TDVezere& engine);

}  // namespace sorvelin::test

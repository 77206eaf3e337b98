#pragma once
// Helpers shared by the tests that scan real files.
#include <set>
#include <string>
#include <vector>

namespace sorvelin {
class TDVezere;
}

namespace sorvelin::test {

// Runs ImageMagick's convert with the arguments (output silenced); true on success.
bool Convert(const std::string& args);

// The file names of every group of the engine, one set per group.
std::set<std::set<std::string>> GroupNames(const TDVezere& engine);

// The wildcard masks of every searchable file type, in the table's order: what a scan with every
// type switched on looks for.
std::vector<std::string> PictureMasks();

}  // namespace sorvelin::test

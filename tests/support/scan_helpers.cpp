/*
 * Gives scan tests a silenced ImageMagick call, the engine's groups as sets of names and the masks
 * of the file type table flattened in order.
 */
#include "support/scan_helpers.h"

#include <cstdlib>

#include "engine/dvezere.h"
#include "engine/file_types.h"

namespace sorvelin::test {

bool Convert(const std::string& args) {
  return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Sets of sets drop the order of groups and of names within a group, so a test compares results
// without depending on it.
std::set<std::set<std::string>> GroupNames(const TDVezere& engine) {
  std::set<std::set<std::string>> groups;
  for (const auto& group : engine.FGroups) {
    std::set<std::string> names;
    for (const TDImage* image : *group) names.insert(image->FName);
    groups.insert(names);
  }
  return groups;
}

std::vector<std::string> PictureMasks() {
  std::vector<std::string> masks;
  for (const auto& row : FileTypeTable())
    masks.insert(masks.end(), row.masks.begin(), row.masks.end());
  return masks;
}

}  // namespace sorvelin::test

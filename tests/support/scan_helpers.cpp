#include "support/scan_helpers.h"

#include <cstdlib>

#include "engine/dvezere.h"

namespace sorvelin::test {

bool Convert(const std::string& args) {
  return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0;
}

std::set<std::set<std::string>> GroupNames(const TDVezere& engine) {
  std::set<std::set<std::string>> groups;
  for (const auto& group : engine.FGroups) {
    std::set<std::string> names;
    for (const TDImage* image : *group) names.insert(image->FName);
    groups.insert(names);
  }
  return groups;
}

}  // namespace sorvelin::test

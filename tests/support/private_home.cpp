/*
 * Creates folders under root for HOME, the XDG folders and the settings variable, then exports
 * each with setenv, overwriting any value already set.
 */
#include "support/private_home.h"

#include <cstdlib>

namespace sorvelin::test {

void UsePrivateHome(const std::filesystem::path& root) {
  auto set = [](const char* name, const std::filesystem::path& p) {
    std::filesystem::create_directories(p);
    setenv(name, p.c_str(), 1);
  };
  set("HOME", root);
  set("XDG_CONFIG_HOME", root / ".config");
  set("XDG_DATA_HOME", root / ".local/share");
  set("XDG_RUNTIME_DIR", root / "run");
  set("SORVELIN_CONFIG_HOME", root / "config");
  // Qt refuses a runtime folder others may read.
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
}

}  // namespace sorvelin::test

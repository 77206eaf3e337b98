// Shared main for the test binaries: every run gets a private HOME, XDG folders and settings store,
// removed at the end, so tests never read or write the developer's own files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  sorvelin::test::TempDir home("home");
  const auto& root = home.path();
  auto set = [&](const char* name, const std::filesystem::path& p) {
    std::filesystem::create_directories(p);
    setenv(name, p.c_str(), 1);
  };
  set("HOME", root);
  set("XDG_CONFIG_HOME", root / ".config");
  set("XDG_DATA_HOME", root / ".local/share");
  set("XDG_RUNTIME_DIR", root / "run");
  set("SORVELIN_CONFIG_HOME", root / "config");
  return RUN_ALL_TESTS();
}

// The widget tests need a QApplication before any test runs, so this binary has its own main; it
// sets up the same private HOME, XDG folders and settings store as the other test binaries.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "app/app_info.h"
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
  // Qt refuses a runtime folder others may read.
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);

  sorvelin::InitAppInfo();
  QApplication app(argc, argv);
  // Tests open and close windows one by one; the last one closing must not end the run.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}

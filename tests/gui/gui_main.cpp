// The widget tests need a QApplication before any test runs, so this binary has its own main; it
// sets up the same private HOME, XDG folders and settings store as the other test binaries.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/app_info.h"
#include "support/private_home.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  sorvelin::test::TempDir home("home");
  sorvelin::test::UsePrivateHome(home.path());

  sorvelin::InitAppInfo();
  QApplication app(argc, argv);
  // Tests open and close windows one by one; the last one closing must not end the run.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}

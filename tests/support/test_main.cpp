// Shared main for the test binaries: every run gets a private HOME, XDG folders and settings store,
// removed at the end, so tests never read or write the developer's own files.
#include <gtest/gtest.h>

#include "support/private_home.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  sorvelin::test::TempDir home("home");
  sorvelin::test::UsePrivateHome(home.path());
  return RUN_ALL_TESTS();
}

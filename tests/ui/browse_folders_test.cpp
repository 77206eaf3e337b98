// The multi-folder picker's decisions.
#include "ui/browse_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace sorvelin::ui {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// Home comes first as "Home" with its trailing slash removed. Volumes follow in order, labelled by
// their name, or by their path when unnamed. "again" is dropped because "/mnt/data" matches the
// earlier "/mnt/data/" once the slash is trimmed.
TEST(BrowseRoots, HomeRootThenEachNewVolume) {
  const std::vector<TBrowseRoot> volumes = {
      {"", "/"}, {"data", "/mnt/data/"}, {"", "/media/usb"}, {"again", "/mnt/data"}};
  EXPECT_EQ(
      BrowseRoots("/home/ann/", volumes),
      (std::vector<TBrowseRoot>{
          {"Home", "/home/ann"}, {"/", "/"}, {"data", "/mnt/data"}, {"/media/usb", "/media/usb"}}));
  // A home folder that is the root itself is offered once.
  EXPECT_EQ(BrowseRoots("/", {}), (std::vector<TBrowseRoot>{{"Home", "/"}}));
}

TEST(BrowseRoots, DeepestRootShowsAFolder) {
  const auto roots = BrowseRoots("/home/ann", {{"data", "/mnt/data"}});
  const struct {
    const char* folder;
    int root;
  } cases[] = {
      {"/home/ann/Pictures/", 0}, {"/home/ann", 0},     {"/home/annex", 1}, {"/mnt/data/x", 2},
      {"/mnt/data/", 2},          {"/mnt/database", 1}, {"/", 1},           {"relative/path", -1}};
  // RootOf takes the deepest root that is a whole-component prefix. "/home/annex" falls to "/"
  // (index 1) rather than Home, "/mnt/database" likewise, and a relative path matches none (-1).
  for (const auto& c : cases) EXPECT_EQ(RootOf(c.folder, roots), c.root) << c.folder;
}

TEST(BrowseFolders, GoToAndOk) {
  sorvelin::test::TempDir dir{"browse"};
  const std::string a = dir.path().string() + "/a";
  fs::create_directories(a);
  ScriptedDialogs dialogs;
  int owner = 0;
  TBrowseForFolders picker(dialogs, &owner);

  // A blank entry gives nullopt without any dialog.
  EXPECT_EQ(picker.GoTo("  \t"), std::nullopt);
  // Surrounding spaces and the trailing slash are stripped.
  EXPECT_EQ(picker.GoTo(" " + a + "/ "), a);
  // A missing folder gives one error, shown over the picker's owner.
  EXPECT_EQ(picker.GoTo(a + "/missing"), std::nullopt);
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.calls()[0].text, kFolderMissingText);
  EXPECT_EQ(dialogs.calls()[0].owner, &owner);

  EXPECT_FALSE(TBrowseForFolders::OkEnabled({}, ""));
  EXPECT_TRUE(TBrowseForFolders::OkEnabled({}, "/x"));
  EXPECT_TRUE(TBrowseForFolders::OkEnabled({"/x"}, ""));
  // Selected folders are sorted, given a trailing slash and deduplicated ("/a/" and "/a" become
  // one), and they override the typed path.
  EXPECT_EQ(picker.Accept({"/b", "/a/", "/a"}, "/c"), (std::vector<std::string>{"/a/", "/b/"}));
  EXPECT_EQ(picker.Accept({}, "/c"), std::vector<std::string>{"/c/"});
  // With nothing selected or typed, Accept gives nullopt and shows kNothingChosenText.
  EXPECT_EQ(picker.Accept({}, ""), std::nullopt);
  EXPECT_EQ(dialogs.Texts(Kind::Error),
            (std::vector<std::string>{kFolderMissingText, kNothingChosenText}));
}

}  // namespace
}  // namespace sorvelin::ui

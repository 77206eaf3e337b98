/*
 * Checks how SpecialFolder and DownloadsFolder build folder paths from HOME, the XDG base
 * variables and the user-dirs.dirs file in the config folder, each expected path ending in a
 * slash. The fixture points HOME at a temporary folder, points XDG_CONFIG_HOME at its .config and
 * clears XDG_DATA_HOME, so each test starts from the built-in defaults below that home. Tests then
 * write the file or override variables with ScopedEnv for their own scope.
 */
#include "app/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scoped_env.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

// A home with its own config folder, in place of the test run's one.
class KnownFoldersTest : public testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before home_ reads its path, and home_
  // is set before the three ScopedEnv objects take its text; a null value unsets the variable for
  // the fixture's lifetime.
  KnownFoldersTest()
      : home_(dir_.path().string() + "/home"),
        home_env_("HOME", home_.c_str()),
        config_env_("XDG_CONFIG_HOME", (home_ + "/.config").c_str()),
        data_env_("XDG_DATA_HOME", nullptr) {}

  // The path is relative to the temporary folder, so the file lands in the config folder the
  // constructor set.
  void WriteUserDirs(const std::string& text) { dir_.write("home/.config/user-dirs.dirs", text); }

  test::TempDir dir_;
  std::string home_;
  test::ScopedEnv home_env_, config_env_, data_env_;
};

TEST_F(KnownFoldersTest, DefaultsBelowHome) {
  EXPECT_EQ(home_ + "/Documents/", SpecialFolder(kFolderDocuments));
  EXPECT_EQ(home_ + "/Pictures/", SpecialFolder(kFolderPictures));
  EXPECT_EQ(home_ + "/Downloads/", DownloadsFolder());
  EXPECT_EQ(home_ + "/.local/share/", SpecialFolder(kFolderLocalAppData));
  // Folder numbers with no mapped folder give an empty string rather than a path.
  EXPECT_EQ("", SpecialFolder(0));
  EXPECT_EQ("", SpecialFolder(37));
}

TEST_F(KnownFoldersTest, ReadsTheUserDirsFile) {
  // Spaces before the key are accepted, spaces inside the quotes are kept, and "$HOME/" alone
  // gives the home folder itself.
  WriteUserDirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
      "  XDG_PICTURES_DIR=\"/srv/Bilder und Fotos\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
  EXPECT_EQ(home_ + "/Dokumente/", SpecialFolder(kFolderDocuments));
  EXPECT_EQ("/srv/Bilder und Fotos/", SpecialFolder(kFolderPictures));
  EXPECT_EQ(home_ + "/", DownloadsFolder());
}

TEST_F(KnownFoldersTest, InvalidLinesAreSkippedAndTheLastValidOneWins) {
  // The third pictures line parses despite its CRLF ending, so "/second" replaces "/first";
  // backslash-escaped quotes in a value become plain quotes.
  WriteUserDirs(
      "XDG_DOCUMENTS_DIR=\"relative/docs\"\n"  // neither $HOME nor absolute
      "XDG_PICTURES_DIR=\"/first\"\n"
      "XDG_PICTURES_DIR=\"$HOMEWORK/pics\"\n"  // not the $HOME variable
      "XDG_PICTURES_DIR=\"/second\"\r\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Down \\\"loads\\\"\"\n");
  EXPECT_EQ(home_ + "/Documents/", SpecialFolder(kFolderDocuments));
  EXPECT_EQ("/second/", SpecialFolder(kFolderPictures));
  EXPECT_EQ(home_ + "/Down \"loads\"/", DownloadsFolder());
}

TEST_F(KnownFoldersTest, BaseFoldersCountOnlyWhenAbsolute) {
  {
    test::ScopedEnv data("XDG_DATA_HOME", "/var/data/");
    EXPECT_EQ("/var/data/", SpecialFolder(kFolderLocalAppData));
  }
  {
    test::ScopedEnv data("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(home_ + "/.local/share/", SpecialFolder(kFolderLocalAppData));
  }
  // A relative config folder is ignored: the file under ~/.config is read instead.
  WriteUserDirs("XDG_PICTURES_DIR=\"/from/home/config\"\n");
  test::ScopedEnv config("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ("/from/home/config/", SpecialFolder(kFolderPictures));
}

TEST_F(KnownFoldersTest, HomeWithTrailingDelimiter) {
  // This replaces the fixture's HOME for this test only; the expected result shows that no doubled
  // slash is produced.
  test::ScopedEnv home("HOME", (home_ + "/").c_str());
  EXPECT_EQ(home_ + "/Documents/", SpecialFolder(kFolderDocuments));
}

// With HOME unset the home comes from the account database, which the test cannot control, so only
// the shape of a non-empty result is checked.
TEST_F(KnownFoldersTest, WithoutHomeTheAccountsFolderIsUsed) {
  test::ScopedEnv home("HOME", nullptr);
  const std::string docs = SpecialFolder(kFolderDocuments);
  // Whatever the account database says, it is an absolute folder ending in Documents/.
  if (!docs.empty()) {
    EXPECT_EQ('/', docs.front());
    // 10 is the length of "Documents/", so this compares the last ten characters.
    EXPECT_EQ(0u, docs.compare(docs.size() - 10, 10, "Documents/"));
  }
}

TEST(IncludeTrailingPathDelimiter, AddsOnlyWhenMissing) {
  EXPECT_EQ("/a/", IncludeTrailingPathDelimiter("/a"));
  EXPECT_EQ("/a/", IncludeTrailingPathDelimiter("/a/"));
  EXPECT_EQ("/", IncludeTrailingPathDelimiter(""));
}

}  // namespace
}  // namespace sorvelin

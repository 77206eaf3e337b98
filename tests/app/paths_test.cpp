/*
 * Checks the path helpers: exact, case-sensitive comparison and map keys, ParentFolder and
 * AbsolutePathText working on the text without following links, ResolveFinalPath returning its
 * input, and the bit helpers used on folder flag words. Tests that need relative paths switch the
 * current folder to a temporary one and switch it back afterwards.
 */
#include "app/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/bitset.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

TEST(PathRule, ExactOnThisFileSystem) {
  EXPECT_TRUE(SamePath("/photos/a.jpg", "/photos/a.jpg"));
  EXPECT_FALSE(SamePath("/Photos/a.jpg", "/photos/a.jpg"));
  EXPECT_TRUE(PathStartsWith("/photos/2023/a.jpg", "/photos/"));
  EXPECT_FALSE(PathStartsWith("/Photos/2023/a.jpg", "/photos/"));
  // The prefix must match whole, trailing slash included, so a folder does not start with its own
  // name plus "/"; an empty prefix matches any path.
  EXPECT_FALSE(PathStartsWith("/photos", "/photos/"));
  EXPECT_TRUE(PathStartsWith("/anything", ""));
  std::map<std::string, int> seen;
  seen[PathKey("/photos/")] = 1;
  seen[PathKey("/Photos/")] = 2;
  // Keys that differ only in case stay two entries in the map.
  EXPECT_EQ(2u, seen.size());
}

TEST(PathRule, TwoFoldersThatDifferOnlyInCaseAreTwoFolders) {
  test::TempDir dir;
  dir.write("Photos/a.jpg", "upper");
  // Both folders can exist side by side only on a case-sensitive file system, which this test
  // relies on.
  dir.write("photos/a.jpg", "lower");
  const std::string upper = dir.file("Photos/a.jpg"), lower = dir.file("photos/a.jpg");
  ASSERT_TRUE(std::filesystem::exists(upper) && std::filesystem::exists(lower));
  EXPECT_FALSE(SamePath(upper, lower));
  EXPECT_NE(PathKey(upper), PathKey(lower));
}

TEST(ParentFolder, Table) {
  EXPECT_EQ("/a/", ParentFolder("/a/b/"));
  EXPECT_EQ("/a/", ParentFolder("/a/b"));
  EXPECT_EQ("/a/", ParentFolder("/a/b//"));
  // "." and ".." are folded before the last part is dropped: /a/./b/c/../ becomes /a/b/, whose
  // parent is /a/.
  EXPECT_EQ("/a/", ParentFolder("/a/./b/c/../"));
  EXPECT_EQ("/", ParentFolder("/a/"));
  // The root is its own parent.
  EXPECT_EQ("/", ParentFolder("/"));
  // The text is taken as it stands, not through links.
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "real/inner");
  std::filesystem::create_directory_symlink(dir.path() / "real/inner", dir.path() / "link");
  // The link points at real/inner, yet the parent is the temporary folder holding the link itself.
  EXPECT_EQ(dir.path().string() + "/", ParentFolder(dir.file("link")));
}

TEST(ParentFolder, RelativePathsStartAtTheCurrentFolder) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "x/y");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(dir.path().string() + "/x/", ParentFolder("x/y"));
  EXPECT_EQ(dir.path().string() + "/", ParentFolder("x"));
  // EXPECT does not stop the test on failure, so the old current folder is always restored here.
  std::filesystem::current_path(old);
}

TEST(AbsolutePathText, OneSpellingPerPath) {
  // Repeated slashes and "." parts go, but ".." is kept since only the file system knows where it
  // leads; a trailing slash is kept and the empty string stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"/a//b/./c.jpg", "/a/b/c.jpg"},
      {"//a.jpg", "/a.jpg"},
      {"/./a/.", "/a"},
      {"/a/b/../c", "/a/b/../c"},  // a link at b decides where ".." leads
      {"/a/b/", "/a/b/"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(AbsolutePathText(path), want) << path;
  test::TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The current folder is read back rather than taken from dir.path(), so the expected text uses
  // the spelling the system reports.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(AbsolutePathText("a.jpg"), here + "/a.jpg");
  EXPECT_EQ(AbsolutePathText("./x//a.jpg"), here + "/x/a.jpg");
  // "." alone gives the current folder with no trailing slash.
  EXPECT_EQ(AbsolutePathText("."), here);
  std::filesystem::current_path(old);
}

TEST(ResolveFinalPath, ReturnsThePathUnchanged) {
  EXPECT_EQ("/some/link/", ResolveFinalPath("/some/link/"));
  EXPECT_EQ("", ResolveFinalPath(""));
}

TEST(BitSet, SetClearAndTest) {
  // 0b101 has bits 0 and 2 set; setting bit 31 of zero gives 0x80000000, the top bit.
  static_assert(BitSet(0b101u, 0) && !BitSet(0b101u, 1) && BitSet(0b101u, 2));
  static_assert(SetBit(0u, 31) == 0x80000000u && ClearBit(0xFFFFFFFFu, 0) == 0xFFFFFFFEu);
  // Folder flag words are kept as signed integers in the settings store.
  const int32_t flags = SetBit(SetBit(int32_t{0}, 0), 31);
  EXPECT_TRUE(BitSet(flags, 31));
  EXPECT_TRUE(BitSet(flags, 0));
  EXPECT_FALSE(BitSet(flags, 1));
  EXPECT_EQ(1, ClearBit(flags, 31));
  EXPECT_EQ(flags, SetBit(flags, 0));
  EXPECT_EQ(0u, ClearBit(0u, 5));
  // Bit numbers outside the word neither read nor write.
  for (int n : {-1, 32, 64}) {
    EXPECT_FALSE(BitSet(-1, n));
    EXPECT_EQ(5, SetBit(5, n));
    EXPECT_EQ(5, ClearBit(5, n));
  }
}

}  // namespace
}  // namespace sorvelin

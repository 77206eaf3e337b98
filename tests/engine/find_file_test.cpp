#include "engine/find_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/file_times.h"
#include "app/known_folders.h"
#include "engine/filter.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names Sorted(Names v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A folder tree under a temp folder, and a walk over it that records what the handlers see, with
// the tree's own folder cut from every path.
class FindFileTest : public testing::Test {
 protected:
  void File(const std::string& rel, size_t size = 10) { dir_.write(rel, std::string(size, 'x')); }
  void Folder(const std::string& rel) { fs::create_directories(dir_.path() / rel); }
  void Link(const std::string& target, const std::string& rel) {
    fs::create_directories((dir_.path() / rel).parent_path());
    fs::create_symlink(target, dir_.path() / rel);
  }
  std::string Root(const std::string& rel = "") const {
    return IncludeTrailingPathDelimiter((dir_.path() / rel).string());
  }
  std::string Cut(const std::string& path) const {
    const std::string root = Root();
    return path.rfind(root, 0) == 0 ? path.substr(root.size()) : "!" + path;
  }

  // Runs the walk with both handlers attached.
  void Run() {
    folders_.clear();
    files_.clear();
    finder_.OnNewPath = [this](const std::string& path, int count, bool& abort) {
      folders_.push_back(Cut(path));
      counts_.push_back(count);
      if (abort_at_ == Cut(path)) abort = true;
    };
    finder_.OnNewFileEvent = [this](const std::string& path, const TDirEntry& e) {
      // Every file arrives right after its own folder's announcement.
      EXPECT_EQ(Cut(path), folders_.empty() ? "?" : folders_.back()) << e.Name;
      files_.push_back(Cut(path) + e.Name);
      entries_.push_back(e);
    };
    finder_.Execute();
  }

  // Runs the walk into the Files list.
  Names RunIntoList() {
    finder_.OnNewPath = nullptr;
    finder_.OnNewFileEvent = nullptr;
    finder_.Execute();
    Names out;
    for (const auto& f : finder_.Files) out.push_back(Cut(f));
    return Sorted(out);
  }

  test::TempDir dir_{"walk"};
  TFindFile finder_;
  Names folders_, files_;
  std::vector<int> counts_;
  std::vector<TDirEntry> entries_;
  std::string abort_at_ = "-";
};

TEST_F(FindFileTest, MasksDecideWhichNamesAreListed) {
  for (const char* n : {"a.jpg", "b.JPG", "c.png", "README", ".hidden.jpg", "d.jpeg", "e."})
    File(n);
  finder_.Directory = Root();
  struct Case {
    Names masks;
    Names listed;
  };
  const Case cases[] = {
      {{}, {}},
      {{"*.jpg"}, {".hidden.jpg", "a.jpg", "b.JPG"}},
      {{"*.JPG", "*.png"}, {".hidden.jpg", "a.jpg", "b.JPG", "c.png"}},
      {{"*"}, {"README"}},
      {{"*."}, {"e."}},
      {{"*.*"}, {".hidden.jpg", "README", "a.jpg", "b.JPG", "c.png", "d.jpeg", "e."}},
  };
  for (const Case& c : cases) {
    finder_.SetFilters(c.masks);
    EXPECT_EQ(RunIntoList(), c.listed) << testing::PrintToString(c.masks);
  }

  // Sorted ignoring case; a mask equal to one already held is dropped.
  finder_.SetFilters({"*.png", "*.jpg", "*.JPG", "*.Bmp"});
  EXPECT_EQ(finder_.Filters(), (Names{"*.Bmp", "*.jpg", "*.png"}));
  EXPECT_FALSE(finder_.AddFilter("*.PNG"));
  EXPECT_TRUE(finder_.AddFilter("*.gif"));
  EXPECT_EQ(finder_.Filters(), (Names{"*.Bmp", "*.gif", "*.jpg", "*.png"}));
}

TEST_F(FindFileTest, AttributesEmptyFilesAndFolders) {
  File("a.jpg");
  File(".dot.jpg");
  File("empty.jpg", 0);
  File(".dotfolder/in.jpg");
  Folder("folder.jpg");
  ASSERT_EQ(mkfifo(dir_.file("pipe.jpg").c_str(), 0600), 0);
  finder_.Folders = {Root()};
  finder_.Recurse = true;
  finder_.SetFilters({"*.jpg"});

  EXPECT_EQ(finder_.Attributes, TFindFile::kDefaultAttributes);
  EXPECT_EQ(FileAttributeMask(finder_.Attributes), 1u + 2 + 4 + 32);
  EXPECT_EQ(RunIntoList(),
            (Names{".dot.jpg", ".dotfolder/in.jpg", "a.jpg", "empty.jpg", "pipe.jpg"}));

  // Without ffHidden dot-files go, but dot-folders are still walked; without ffSystem the FIFO
  // goes (a scan would block on opening it); folders never count as files.
  finder_.Attributes = {ffReadOnly, ffArchive, ffDirectory};
  finder_.SkipEmptyFiles = true;
  EXPECT_EQ(RunIntoList(), (Names{".dotfolder/in.jpg", "a.jpg"}));
}

TEST_F(FindFileTest, EntriesCarrySizeAndFileTimes) {
  File("a.jpg", 1234);
  const std::string path = dir_.file("a.jpg");
  const timespec times[2] = {{1500000000, 700}, {1577836800, 1234567}};  // access, write
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  finder_.Directory = Root();
  finder_.SetFilters({"*.jpg"});
  Run();
  ASSERT_EQ(entries_.size(), 1u);
  const TDirEntry& e = entries_[0];
  EXPECT_EQ(e.Name, "a.jpg");
  EXPECT_EQ(e.Size, 1234);
  EXPECT_EQ(e.LastWrite, UnixToFileTime(1577836800, 1234567));
  EXPECT_EQ(e.LastAccess, UnixToFileTime(1500000000, 700));
  EXPECT_EQ(e.Creation, FileTimeOf(path, ftCreation));  // the birth time, or 0 where none is kept
}

TEST_F(FindFileTest, SubfoldersAreWalkedBreadthFirst) {
  File("f0.jpg");
  File("x/fx.jpg");
  File("x/deep/fd.jpg");
  File("x/deep/deeper/fe.jpg");
  File("y/fy.jpg");
  File("y/z/fz.jpg");
  finder_.Directory = Root();
  finder_.SetFilters({"*.jpg"});

  Run();
  EXPECT_EQ(folders_, Names{""});
  EXPECT_EQ(files_, Names{"f0.jpg"});

  finder_.Recurse = true;
  Run();
  ASSERT_EQ(folders_.size(), 6u);
  auto level = [&](size_t from, size_t to) {
    return Sorted(Names(folders_.begin() + from, folders_.begin() + to));
  };
  EXPECT_EQ(folders_[0], "");
  EXPECT_EQ(level(1, 3), (Names{"x/", "y/"}));
  EXPECT_EQ(level(3, 5), (Names{"x/deep/", "y/z/"}));
  EXPECT_EQ(folders_[5], "x/deep/deeper/");
  // Within a level, subfolders come in the order their parents were walked.
  EXPECT_EQ(folders_[1] == "x/", folders_[3] == "x/deep/");
  EXPECT_EQ(files_.size(), 6u);

  // Into the list, each folder is told how many paths were found before it.
  counts_.clear();
  finder_.OnNewFileEvent = nullptr;
  finder_.Execute();
  ASSERT_EQ(counts_.size(), 6u);
  EXPECT_EQ(counts_[0], 0);
  EXPECT_EQ(counts_[1], 1);
  EXPECT_EQ(counts_[5], 5);
  EXPECT_EQ(finder_.Files.size(), 6u);
}

TEST_F(FindFileTest, AbortFromTheFolderHandlerStopsTheWalk) {
  File("a/top.jpg");
  File("a/s1/one.jpg");
  File("a/s2/two.jpg");
  File("b/other.jpg");
  File("b/sub/more.jpg");
  finder_.SetFilters({"*.jpg"});
  finder_.Recurse = true;
  finder_.Folders = {Root("a"), Root("b")};

  Run();
  const std::string first_sub = folders_.at(1);
  ASSERT_TRUE(first_sub == "a/s1/" || first_sub == "a/s2/");
  EXPECT_EQ(files_.size(), 5u);

  abort_at_ = first_sub;
  finder_.Aborted = false;
  Run();
  // No file of the folder that aborted, no further folder; the next root is only announced.
  EXPECT_EQ(folders_, (Names{"a/", first_sub, "b/"}));
  EXPECT_EQ(files_, Names{"a/top.jpg"});
  EXPECT_TRUE(finder_.Aborted);  // left for whoever starts the next walk to clear

  // Set before the walk, the flag lets every root be announced and nothing listed.
  abort_at_ = "-";
  finder_.Recurse = false;
  Run();
  EXPECT_EQ(folders_, (Names{"a/", "b/"}));
  EXPECT_TRUE(files_.empty());
}

TEST_F(FindFileTest, TheFilterExcludesOrAdmitsOnly) {
  File("small.jpg", 102399);
  File("big.jpg", 102400);
  File("keep/a.jpg");
  File("keep/a.png");
  File("keep2/b.jpg");
  finder_.Folders = {Root()};
  finder_.Recurse = true;
  finder_.SetFilters({"*.jpg", "*.png"});
  TFilter filter;
  finder_.Filter = &filter;

  filter.FiltDoNotMarkSmallerFileSize = true;
  filter.FiltSmallerFileSize = 100;
  filter.FiltSmallerFileSizeType = 1;
  const Names everything{"big.jpg", "keep/a.jpg", "keep/a.png", "keep2/b.jpg", "small.jpg"};
  EXPECT_EQ(RunIntoList(), everything) << "a disabled filter is not consulted";

  filter.EnableFilter = true;
  EXPECT_EQ(RunIntoList(), (Names{"big.jpg"}));

  filter.FiltDoNotMarkSmallerFileSize = false;
  filter.FilterMode = 1;
  filter.FiltFolders = {Root("keep")};
  filter.SetExcludeExt("*.jpg");
  EXPECT_EQ(RunIntoList(), (Names{"keep/a.jpg"}));

  // The filter never widens what the masks accept.
  finder_.SetFilters({});
  EXPECT_TRUE(RunIntoList().empty());
}

TEST_F(FindFileTest, FoldersDifferingOnlyInCaseAreBothWalked) {
  File("Photos/a.jpg");
  File("photos/b.jpg");
  finder_.Folders = {Root()};
  finder_.Recurse = true;
  finder_.SetFilters({"*.jpg"});
  EXPECT_EQ(RunIntoList(), (Names{"Photos/a.jpg", "photos/b.jpg"}));
}

TEST_F(FindFileTest, LinksAreWalkedUnderTheirOwnPathAndEveryWalkEnds) {
  File("root/a/x.jpg");
  Link("..", "root/a/up");        // to its parent, the root
  Link(".", "root/a/self");       // to itself
  Link("../a", "root/c");         // to a folder of the root: walked there
  Link("a/x.jpg", "root/l.jpg");  // to a file of the root: listed there
  Link("loop", "root/loop");      // a link to itself cannot be examined
  Link("gone", "root/gone.jpg");  // dangling
  Link("../outside", "root/out1");
  Link("../outside", "root/out2");  // the same folder again
  File("outside/o.jpg");
  File("outside/deep/d.jpg");
  Link("../root", "outside/back");  // back into the root through the outside
  Link("deep", "outside/deep/again");

  finder_.Folders = {Root("root")};
  finder_.Recurse = true;
  finder_.SetFilters({"*.jpg"});
  Run();

  Names walked = Sorted(folders_);
  const std::string out = std::count(walked.begin(), walked.end(), "root/out1/") ? "out1" : "out2";
  EXPECT_EQ(walked, Sorted({"root/", "root/a/", "root/" + out + "/", "root/" + out + "/deep/"}));
  EXPECT_EQ(Sorted(files_),
            Sorted({"root/a/x.jpg", "root/" + out + "/o.jpg", "root/" + out + "/deep/d.jpg"}));

  // A file outside the roots reached by two links is reported once.
  Link("../outside/o.jpg", "root/o.jpg");
  Run();
  EXPECT_EQ(std::count_if(files_.begin(), files_.end(),
                          [](const std::string& f) { return f.ends_with("o.jpg"); }),
            1);

  // Without subfolders a link to a file elsewhere is listed under its own name.
  finder_.Recurse = false;
  Run();
  EXPECT_EQ(Sorted(files_), (Names{"root/l.jpg", "root/o.jpg"}));
}

TEST_F(FindFileTest, LinkIntoAnotherRootIsLeftToThatRoot) {
  File("one/a.jpg");
  File("two/b.jpg");
  Link("../two", "one/to_two");
  finder_.Folders = {Root("one"), Root("two")};
  finder_.Recurse = true;
  finder_.SetFilters({"*.jpg"});
  EXPECT_EQ(RunIntoList(), (Names{"one/a.jpg", "two/b.jpg"}));
}

TEST_F(FindFileTest, ARootUnderTwoNamesIsWalkedOnce) {
  File("one/a.jpg");
  File("one/sub/b.jpg");
  Link("one", "again");
  finder_.Recurse = true;
  finder_.SetFilters({"*.jpg"});
  finder_.Folders = {Root("again"), Root("one"), Root("one/sub")};
  EXPECT_EQ(RunIntoList(), (Names{"again/a.jpg", "again/sub/b.jpg"}));
  std::vector<TCollapsedRoot> left_out;
  EXPECT_EQ(CollapseRoots({Root("again"), Root("one"), Root("missing"), Root("one/sub")}, true,
                          &left_out),
            (Names{Root("again"), Root("missing")}));
  ASSERT_EQ(left_out.size(), 2u);
  EXPECT_EQ(left_out[0].Path, Root("one"));
  EXPECT_EQ(left_out[0].Cover, Root("again"));
  EXPECT_FALSE(left_out[0].Inside);
  EXPECT_EQ(left_out[1].Path, Root("one/sub"));
  EXPECT_TRUE(left_out[1].Inside);
}

TEST_F(FindFileTest, MissingAndUnreadableFoldersYieldNothing) {
  File("ok/a.jpg");
  File("ok/locked/b.jpg");
  File("ok/open/c.jpg");
  finder_.SetFilters({"*.jpg"});
  finder_.Recurse = true;

  finder_.Directory = Root("missing");
  EXPECT_TRUE(RunIntoList().empty());
  finder_.Directory = dir_.file("ok/a.jpg");  // a file is no folder
  EXPECT_TRUE(RunIntoList().empty());

  // An empty entry would name the file system's root; it is passed over.
  finder_.Directory = Root("ok/open");  // ignored while Folders has entries
  finder_.Folders = {"", Root("missing"), Root("ok")};
  Run();
  EXPECT_EQ(folders_.front(), "missing/");
  EXPECT_EQ(Sorted(files_), (Names{"ok/a.jpg", "ok/locked/b.jpg", "ok/open/c.jpg"}));

  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::permissions(dir_.path() / "ok/locked", fs::perms::none);
  Names refused;
  finder_.OnFolderError = [&](const std::string& path, int error) {
    EXPECT_EQ(error, EACCES);
    refused.push_back(Cut(path));
  };
  EXPECT_EQ(RunIntoList(), (Names{"ok/a.jpg", "ok/open/c.jpg"}));
  EXPECT_EQ(refused, (Names{"ok/locked/"}));  // a missing root is no error
  fs::permissions(dir_.path() / "ok/locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace sorvelin

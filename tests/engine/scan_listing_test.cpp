// The scan's file list: every file once whatever names lead to it, the folders and paths it could
// not use reported with the access-denied files, and a scan that fails ending through its error
// path instead of ending the program. Runs the file-size method, which reads no pixels.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/known_folders.h"
#include "app/scoped_env.h"
#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "engine/scan_thread.h"
#include "engine/signature_cache.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::GroupNames;
using Groups = std::set<std::set<std::string>>;

class ScanListing : public ::testing::Test {
 protected:
  void SetUp() override {
    finder_.SetFilters(test::PictureMasks());
    options_.Method.FindMode = 2;  // equal file sizes
  }

  void Scan(const std::vector<std::string>& folders) {
    engine_.FFolders.clear();
    for (const auto& f : folders) engine_.FFolders.push_back({Root(f), 0});
    TDVezereThread thread(engine_, options_, finder_);
    thread.Execute();
  }

  std::string Root(const std::string& rel = "") const {
    return IncludeTrailingPathDelimiter((dir_.path() / rel).string());
  }

  test::TempDir dir_{"listing"};
  TScanOptions options_;
  TFindFile finder_;
  TDVezere engine_;
};

TEST_F(ScanListing, AFolderUnderTwoNamesIsWalkedOnce) {
  dir_.write("A/x.jpg", std::string(1000, 'x'));
  dir_.write("A/y.jpg", std::string(1000, 'y'));
  dir_.write("A/sub/z.jpg", std::string(1000, 'z'));
  fs::create_directory_symlink("A", dir_.path() / "L");
  fs::create_directory_symlink("A/sub", dir_.path() / "S");

  // A folder, a link to it, the same folder spelled with "//", and (with subfolders) a folder
  // inside it and a link to that: each file is found once, and each entry left out is told.
  options_.Recurse = true;
  Scan({"A", "L", "S", "A/sub", "A//"});
  EXPECT_EQ(GroupNames(engine_), (Groups{{"x.jpg", "y.jpg", "z.jpg"}}));
  EXPECT_EQ(engine_.FImages.size(), 3u);
  EXPECT_EQ(engine_.FCollapsed,
            (std::vector<std::string>{
                Root("L") + ": same as " + Root("A"), Root("S") + ": inside " + Root("A"),
                Root("A/sub") + ": inside " + Root("A"), Root("A//") + ": same as " + Root("A")}));

  // Without subfolders a folder inside another is no duplicate of it: both are listed.
  options_.Recurse = false;
  Scan({"A", "A/sub", "S"});
  EXPECT_EQ(GroupNames(engine_), (Groups{{"x.jpg", "y.jpg", "z.jpg"}}));
  EXPECT_EQ(engine_.FImages.size(), 3u);
  EXPECT_EQ(engine_.FCollapsed,
            (std::vector<std::string>{Root("S") + ": same as " + Root("A/sub")}));
}

TEST_F(ScanListing, ASampleNamedTwiceIsOneRecord) {
  dir_.write("A/x.jpg", std::string(1000, 'x'));
  dir_.write("B/copy.jpg", std::string(1000, 'c'));
  fs::create_directory_symlink("A", dir_.path() / "L");
  engine_.FSampleSearch = true;
  engine_.FSampleFiles = {Root("A") + "x.jpg", Root("L") + "x.jpg", Root("A") + "gone.jpg"};
  // The walk finds the sample again under the link's name; it stays the sample.
  Scan({"B", "L"});
  EXPECT_EQ(engine_.FSampleFiles,
            (std::vector<std::string>{Root("A") + "x.jpg", Root("L") + "x.jpg"}));
  EXPECT_EQ(GroupNames(engine_), (Groups{{"x.jpg", "copy.jpg"}}));
  ASSERT_EQ(engine_.FGroups.size(), 1u);
  EXPECT_EQ(engine_.FGroups[0]->Count(), 2u);
  ASSERT_EQ(engine_.FCollapsed.size(), 1u);
  EXPECT_EQ(engine_.FCollapsed[0], Root("A") + "x.jpg: same as " + Root("L") + "x.jpg");
}

// A trashed copy must never pair with its original: a rule could then mark the only copy left
// outside the trash.
TEST_F(ScanListing, TrashFoldersAreNeverWalked) {
  const std::string bytes(1000, 't');
  for (const char* rel : {"keep/a.jpg", "other/Trash/b.jpg", ".Trashy/c.jpg",
                          ".Trash-1000/files/d.jpg", ".Trash/0/files/e.jpg",
                          "deep/sub/.Trash-0/files/f.jpg", "home/.local/share/Trash/files/g.jpg"})
    dir_.write(rel, bytes);
  fs::create_directory_symlink("home/.local/share/Trash/files", dir_.path() / "trashed");
  // The home trash is known by what $XDG_DATA_HOME resolves to.
  fs::create_directory_symlink("home/.local/share", dir_.path() / "xdg");
  test::ScopedEnv xdg("XDG_DATA_HOME", (dir_.path() / "xdg").c_str());
  options_.Recurse = true;
  Scan({""});
  EXPECT_EQ(GroupNames(engine_), (Groups{{"a.jpg", "b.jpg", "c.jpg"}}));
}

// Removes a tree whose paths may be too long to name whole, folder by folder.
void RemoveTree(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  for (const auto& n : names) RemoveTree(fd, n);
  ::closedir(dir);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

TEST_F(ScanListing, PathsTooLongForTheSystemAreReportedAsUnreadable) {
  // Folders of 250-character names, made relative to each other until the full path passes
  // PATH_MAX: the deepest cannot be listed, and a long name in the last folder that can cannot
  // be opened by its full path.
  const std::string part(250, 'd');
  std::string path = Root();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string last_listable, too_long_file;
  while (path.size() < PATH_MAX) {
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0700), 0);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
    path += part + "/";
    if (path.size() < PATH_MAX) last_listable = path;
  }
  ::close(fd);
  const std::string long_name(std::max<size_t>(PATH_MAX - last_listable.size() + 1, 10), 'f');
  too_long_file = last_listable + long_name.substr(0, long_name.size() - 4) + ".jpg";
  auto write_at = [&](const std::string& folder, const std::string& name) {
    // Reached through the folders one by one, as the long path cannot be opened.
    int at = ::open(Root().c_str(), O_RDONLY | O_DIRECTORY);
    for (size_t i = Root().size(); i < folder.size(); i += part.size() + 1) {
      const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(at);
      at = next;
    }
    const int file = ::openat(at, name.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0) << name;
    ASSERT_EQ(::write(file, "12345", 5), 5);
    ::close(file);
    ::close(at);
  };
  write_at(last_listable, too_long_file.substr(last_listable.size()));
  write_at(path, "deep.jpg");
  dir_.write("top.jpg", "12345");

  options_.Recurse = true;
  Scan({""});
  RemoveTree(AT_FDCWD, Root() + part);
  EXPECT_EQ(engine_.FAccessDenied, (std::vector<std::string>{too_long_file, path}));
}

// A cache standing for any part of a scan that fails unexpectedly.
class FailingCache : public ISignatureCache {
 public:
  std::mutex& Lock() override { return lock_; }
  void Store(const TDImage&, int, int) override {}
  bool Flush(std::string&) override { throw std::runtime_error("the disk went away"); }

 private:
  std::mutex lock_;
};

TEST_F(ScanListing, AnUnexpectedErrorEndsTheScanThroughItsErrorPath) {
  dir_.write("A/x.jpg", std::string(1000, 'x'));
  options_.Method.FindMode = 0;
  struct Case {
    const char* name;
    TCacheOpener opener;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"opening the cache throws",
       [](const std::string&, int, std::string&) -> std::unique_ptr<ISignatureCache> {
         throw std::length_error("vector::_M_default_append");
       },
       "The scan was stopped by an unexpected error: vector::_M_default_append"},
      {"throws something that is no exception",
       [](const std::string&, int, std::string&) -> std::unique_ptr<ISignatureCache> { throw 42; },
       "The scan was stopped by an unexpected error: an error of an unknown kind"},
      {"saving the cache after the walk throws",
       [](const std::string&, int, std::string&) -> std::unique_ptr<ISignatureCache> {
         return std::make_unique<FailingCache>();
       },
       "The scan was stopped by an unexpected error: the disk went away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty folder: nothing to decode, only the cache's own calls run.
    engine_.FFolders = {{Root("empty"), 0}};
    fs::create_directories(dir_.path() / "empty");
    TDVezereThread thread(engine_, options_, finder_);
    thread.FCacheName = "Default";
    thread.OpenCache = c.opener;
    std::vector<std::string> errors;
    int terminated = 0;
    thread.OnError = [&](const std::string& message) { errors.push_back(message); };
    thread.OnTerminate = [&] { ++terminated; };
    // On its own thread, where an escaping error would end the whole program.
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(errors, (std::vector<std::string>{c.message}));
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(engine_.FPhase.load(), 3);
    EXPECT_TRUE(engine_.FImages.empty());
    EXPECT_FALSE(finder_.OnNewFileEvent);
  }
}

}  // namespace
}  // namespace sorvelin

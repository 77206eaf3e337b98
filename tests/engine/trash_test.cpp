// Where a trashed file goes: the trash of the volume the file really lies on, whatever links lead
// to it, and only into trash folders that are the user's alone.
#include "engine/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/file_system.h"
#include "app/scoped_env.h"
#include "engine/fault_file_system.h"
#include "engine/trash_folders.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

constexpr char kDate[] = "2024-05-06T07:08:09";
// Someone else: owns the folders that must not be used (nobody on Debian).
constexpr uid_t kOtherUser = 65534;

using test::ReadAll;
using test::WriteFile;

// home/ holds the home trash (on the temporary folder's device) and Pictures, a link onto
// vol/pics; vol/ is another volume.
class TrashLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / ".local/share");
    fs::create_directories(vol_);
  }

  // Trashes vol/pics/NAME by way of the link, spelled as given below home/; the file must land
  // at the top of vol/, with its path there, and nothing may be made beside the link.
  void ExpectTrashedAtTheVolumeTop(IFileSystem& disk) {
    const std::string uid = std::to_string(::getuid());
    WriteFile(vol_ / "pics/a.jpg", "a");
    WriteFile(vol_ / "pics/b.jpg", "b");
    fs::create_directory_symlink(vol_ / "pics", home_ / "Pictures");
    const std::pair<std::string, std::string> spellings[] = {
        {"Pictures/a.jpg", "a"},
        // ".." after the link is the parent of the folder the link leads to.
        {"Pictures/../pics/b.jpg", "b"},
    };
    for (const auto& [spelled, name] : spellings) {
      SCOPED_TRACE(spelled);
      const TTrashOutcome out = MoveToTrash(disk, (home_ / spelled).string(), kDate);
      ASSERT_EQ(out.Error, 0) << out.Cause;
      const fs::path trash = vol_ / (".Trash-" + uid);
      EXPECT_EQ(out.Target, (trash / "files" / (name + ".jpg")).string());
      EXPECT_EQ(ReadAll(out.Target), name);
      EXPECT_EQ(ReadAll(trash / "info" / (name + ".jpg.trashinfo")),
                "[Trash Info]\nPath=pics/" + name + ".jpg\nDeletionDate=" + kDate + "\n");
    }
    EXPECT_FALSE(fs::exists(vol_ / "pics" / (".Trash-" + uid)));
    EXPECT_FALSE(fs::exists(home_ / ".local/share/Trash/files"));
  }

  test::TempDir tmp_{"trash"};
  fs::path home_ = tmp_.path() / "home";
  fs::path vol_ = tmp_.path() / "vol";
  test::ScopedEnv xdg_{"XDG_DATA_HOME", (home_ / ".local/share").c_str()};
};

TEST_F(TrashLocation, ALinkOntoAnotherVolumeTrashesToThatVolumesTop) {
  test::FaultFileSystem disk;
  disk.devices[vol_.string()] = 4242;
  ExpectTrashedAtTheVolumeTop(disk);
}

TEST_F(TrashLocation, ALinkOntoAMountedFileSystemTrashesToItsTop) {
  test::TmpfsMount mount(vol_);
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  ExpectTrashedAtTheVolumeTop(RealFileSystem());
}

// The shared $topdir/.Trash/$uid is the user's only when no one else owns it or may enter it;
// otherwise $topdir/.Trash-$uid is used, which must be the user's with mode 0700.
TEST_F(TrashLocation, TrashFoldersOfOthersOrOpenToOthersAreNotUsed) {
  const std::string uid = std::to_string(::getuid());
  const fs::path shared = vol_ / ".Trash";
  const fs::path own = vol_ / (".Trash-" + uid);
  auto sticky = [&] {
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  };
  auto chown_to_other = [](const fs::path& path) {
    return ::chown(path.c_str(), kOtherUser, kOtherUser) == 0;
  };
  struct Case {
    std::string name;
    std::function<bool()> prepare;  // false: the case cannot be set up here
    std::string trash;              // relative to vol/; empty: no trash may be used
  };
  const Case cases[] = {
      {"own private folder in the shared trash",
       [&] {
         sticky();
         fs::create_directory(shared / uid);
         fs::permissions(shared / uid, fs::perms::owner_all);
         return true;
       },
       ".Trash/" + uid},
      {"group may enter",
       [&] {
         sticky();
         fs::create_directory(shared / uid);
         fs::permissions(shared / uid, fs::perms::owner_all | fs::perms::group_exec);
         return true;
       },
       ".Trash-" + uid},
      {"others may read",
       [&] {
         sticky();
         fs::create_directory(shared / uid);
         fs::permissions(shared / uid, fs::perms::owner_all | fs::perms::others_read);
         return true;
       },
       ".Trash-" + uid},
      {"a link to a private folder",
       [&] {
         sticky();
         fs::create_directory(vol_ / "private");
         fs::permissions(vol_ / "private", fs::perms::owner_all);
         fs::create_directory_symlink(vol_ / "private", shared / uid);
         return true;
       },
       ".Trash-" + uid},
      {"a file",
       [&] {
         sticky();
         WriteFile(shared / uid, "");
         return true;
       },
       ".Trash-" + uid},
      {"owned by another user",
       [&] {
         sticky();
         fs::create_directory(shared / uid);
         fs::permissions(shared / uid, fs::perms::owner_all);
         return ::geteuid() == 0 && chown_to_other(shared / uid);
       },
       ".Trash-" + uid},
      {"own volume trash owned by another user",
       [&] {
         fs::create_directory(own);
         fs::permissions(own, fs::perms::owner_all);
         return ::geteuid() == 0 && chown_to_other(own);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(vol_);
    const std::string file = (vol_ / "pics/x.jpg").string();
    WriteFile(file, "image");
    if (!c.prepare()) continue;  // needs root
    test::FaultFileSystem disk;
    disk.devices[vol_.string()] = 4242;
    const TTrashOutcome out = MoveToTrash(disk, file, kDate);
    if (c.trash.empty()) {
      EXPECT_EQ(out.Error, EPERM) << out.Cause;
      EXPECT_NE(out.Cause.find(own.string()), std::string::npos) << out.Cause;
      EXPECT_EQ(ReadAll(file), "image");
      continue;
    }
    ASSERT_EQ(out.Error, 0) << out.Cause;
    EXPECT_EQ(out.Target, (vol_ / c.trash / "files/x.jpg").string());
    EXPECT_EQ(ReadAll(out.Target), "image");
    // Nothing was put into the folder that was refused.
    if (c.trash != ".Trash/" + uid) {
      EXPECT_FALSE(fs::exists(shared / uid / "files"));
    }
  }
}

TEST(TrashFolders, TrashNamesAndTheHomeTrashUnderAnyName) {
  test::TempDir tmp("trashdirs");
  const fs::path data = tmp.path() / "data";
  fs::create_directories(data / "Trash/files/old");
  fs::create_directories(tmp.path() / "plain/Trash");
  fs::create_directories(tmp.path() / "vol/.Trash-1000/files");
  fs::create_directory_symlink(data / "Trash", tmp.path() / "bin");
  fs::create_directory_symlink(data / "Trash/files/old", tmp.path() / "old");
  fs::create_directory_symlink(tmp.path() / "vol/.Trash-1000/files", tmp.path() / "files");
  fs::create_directory_symlink(tmp.path() / "plain", tmp.path() / "plainlink");
  // The home trash is known by what its name resolves to.
  fs::create_directory_symlink(data, tmp.path() / "xdg");
  test::ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "xdg").c_str());

  auto is_trash = [&](const std::string& rel) {
    const fs::path path = tmp.path() / rel;
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << rel;
    return IsTrashFolder(path.string() + "/", path.filename().string(),
                         static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         fs::is_symlink(path));
  };
  const std::pair<const char*, bool> cases[] = {
      {"data/Trash", true},
      {"bin", true},
      {"old", true},
      {"files", true},
      {"vol/.Trash-1000", true},
      {"plain/Trash", false},
      {"plainlink", false},
      {"data", false},
      {"vol", false},
  };
  for (const auto& [rel, trash] : cases) EXPECT_EQ(is_trash(rel), trash) << rel;
  // By name alone, whatever the folder holds.
  for (const char* name : {".Trash", ".Trash-0", ".Trash-1000", ".Trash-x"})
    EXPECT_TRUE(IsTrashFolder("/nowhere/", name, 0, 0, false)) << name;
  for (const char* name : {"Trash", ".Trashy", ".trash", "Trash-0", ".Trash_0"})
    EXPECT_FALSE(IsTrashFolder("/nowhere/", name, 0, 0, false)) << name;
}

}  // namespace
}  // namespace sorvelin

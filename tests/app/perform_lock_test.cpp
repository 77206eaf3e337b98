// The per-user lock of runs that act on files.
#include "app/perform_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

// Even two TPerformLock objects in one process exclude each other; the loser gets EWOULDBLOCK with
// a cause text and stays not held until the first releases.
TEST(PerformLock, OneHolderAtATimeAndTheNextAfterItsRelease) {
  TPerformLock first, second;
  ASSERT_EQ(first.TryAcquire(), 0) << first.Cause();
  EXPECT_EQ(second.TryAcquire(), EWOULDBLOCK);
  EXPECT_NE(second.Cause().find("another run is acting on files"), std::string::npos);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_EQ(second.TryAcquire(), 0);
  EXPECT_TRUE(second.Held());
}

// With XDG_RUNTIME_DIR unset the lock file goes into a folder named after the user id below
// TMPDIR, created with owner-only permissions.
TEST(PerformLock, WithoutARuntimeFolderOnlyAFolderClosedToOthersIsUsed) {
  test::TempDir tmp("lock");
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const fs::path folder = tmp.path() / ("sorvelin-" + std::to_string(::getuid()));
  {
    TPerformLock lock;
    ASSERT_EQ(lock.TryAcquire(), 0) << lock.Cause();
    EXPECT_EQ(TPerformLock::PathFor(), (folder / "perform.lock").string());
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  }
  // Opened to others by someone, or a link put in its place: refused, never used.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all);
  TPerformLock open_folder;
  EXPECT_EQ(open_folder.TryAcquire(), EPERM);
  fs::remove_all(folder);
  fs::create_directory(tmp.path() / "elsewhere");
  fs::permissions(tmp.path() / "elsewhere", fs::perms::owner_all);
  // A symlink in the folder's place is refused with EPERM too, and no lock file appears at its
  // target.
  fs::create_directory_symlink(tmp.path() / "elsewhere", folder);
  TPerformLock linked;
  EXPECT_EQ(linked.TryAcquire(), EPERM);
  EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere/perform.lock"));
}

}  // namespace
}  // namespace sorvelin

#include "app/platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "app/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

TEST(Module, TheFolderIsTheCoresOwnUnlessTheEnvironmentNamesOne) {
  {
    test::ScopedEnv unset(kModuleDirVariable, nullptr);
    EXPECT_TRUE(fs::is_regular_file(fs::path(ModuleFolder()) / "libsorvelin_core.so"))
        << ModuleFolder();
  }
  test::ScopedEnv env(kModuleDirVariable, "/somewhere/else//");
  EXPECT_EQ(ModuleFolder(), "/somewhere/else");
}

// Whatever is wrong with a module, asking for it gives null and a reason naming its file; the
// caller carries on.
TEST(Module, AModuleThatCannotBeUsedGivesTheReason) {
  test::TempDir dir("modules");
  dir.write("libsorvelin_garbage.so", "not a shared object");
  // A real shared object, but not the module it is named as: its entry point has another name.
  fs::copy_file(fs::path(ModuleFolder()) / "libsorvelin_gif.so",
                dir.path() / "libsorvelin_renamed.so");
  struct Case {
    const char* name;
    bool present;
    const char* reason;
  };
  for (const Case& c : {Case{"absent", false, "cannot load the module"},
                        Case{"garbage", true, "cannot load the module"},
                        Case{"renamed", true, "has no entry point sorvelin_module_renamed"}}) {
    LazyModule module(c.name, dir.path().string());
    EXPECT_EQ(module.Present(), c.present) << c.name;
    EXPECT_EQ(module.Entry(), nullptr) << c.name;
    EXPECT_NE(module.error().find((dir.path() / ModuleFileName(c.name)).string()),
              std::string::npos)
        << module.error();
    EXPECT_NE(module.error().find(c.reason), std::string::npos) << module.error();
    // Failed once, failed for good, without trying again.
    EXPECT_EQ(module.Entry(), nullptr) << c.name;
  }
}

TEST(Module, ThreadsAskingAtOnceGetTheOneLoadedModule) {
  LazyModule module("gif", ModuleFolder());
  std::vector<const void*> entries(8);
  std::vector<std::thread> threads;
  for (auto& entry : entries) threads.emplace_back([&] { entry = module.Entry(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<const void*>(entries.begin(), entries.end()).size(), 1u);
  EXPECT_NE(entries[0], nullptr) << module.error();
  // The same object the process's own instance hands out: the file is loaded once.
  EXPECT_EQ(Module("gif").Entry(), entries[0]);
}

}  // namespace
}  // namespace sorvelin

// The command-line road, run as the real program in a child process with no display.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform/instance_lock.h"
#include "app/registry.h"
#include "app/known_folders.h"
#include "support/temp_dir.h"

extern char** environ;

namespace sorvelin {
namespace {

// Runs pictwin with the arguments in the folder, without DISPLAY or WAYLAND_DISPLAY, and returns
// its exit status (-1 when it did not end normally).
int RunPictwin(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "WAYLAND_DISPLAY=", 16) == 0)
      continue;
    env_text.emplace_back(*e);
  }
  env_text.push_back("QT_QPA_PLATFORM=");
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{PICTWIN_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, PICTWIN_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BatchRoad, ExitCodesFollowTheLastFailingCheck) {
  test::TempDir dir("batch");
  dir.write("list.txt", "a.jpg\r\n");
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"-log", "out.txt", "-db", "c"}, 1},  // no source list
      {{"-src_list", "missing.txt", "-log", "out.txt", "-db", "c"}, 1},
      {{"-src_list", ".", "-log", "out.txt", "-db", "c"}, 1},    // a folder is not a list file
      {{"-src_list", "list.txt", "-db", "c"}, 3},                // no result file
      {{"-src_list", "list.txt", "-log", "  ", "-db", "c"}, 3},  // blank result file
      {{"-src_list", "list.txt", "-db", "c", "-log"}, 3},        // -log as the last parameter
      {{"-src_list", "list.txt", "-log", "out.txt"}, 4},         // no -db
      {{"-log", "out.txt", "-x"}, 4},  // both missing: the last check wins
      {{"-S", "80", "-SRC_LIST", "list.txt", "-LOG", "out.txt", "-DB", "c"}, 0},
      {{"-src_list", "list.txt", "-log", "out.txt", "-db"}, 0},  // an empty cache value is accepted
      {{"-src_list", "list.txt", "-log", "out.txt", "-db", "c", "-s", "99999999999"}, 0},
      {{"-src_list", "list.txt", "-log", "out.txt", "-db", "c", "-p"}, 0},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(RunPictwin(dir.path(), c.args), c.code) << shown;
  }
}

TEST(BatchRoad, HoldsTheInstanceLockWithoutStoppingOtherCopies) {
  // A copy already running (this process) does not keep another from running to its end.
  InstanceLock running("KVELTMutex");
  ASSERT_TRUE(running.Held());
  test::TempDir dir("lock");
  dir.write("list.txt", "a.jpg\n");
  EXPECT_EQ(RunPictwin(dir.path(), {"-src_list", "list.txt", "-log", "o.txt", "-db", "c"}), 0);
  InstanceLock second("KVELTMutex");
  EXPECT_TRUE(second.Held());
}

TEST(BatchRoad, LogsTheCommandLineOnlyWhenLoggingIsOn) {
  test::TempDir dir("batchlog");
  dir.write("list.txt", "a.jpg\n");
  const std::string documents = SpecialFolder(kFolderDocuments);
  std::filesystem::create_directories(documents);
  const std::string log_path = documents + "KVELT_Log.txt";
  std::filesystem::remove(log_path);

  WriteBool("Settings", "EnableLog", false);
  EXPECT_EQ(RunPictwin(dir.path(), {"-src_list", "list.txt", "-log", "o.txt", "-db", "c"}), 0);
  EXPECT_FALSE(std::filesystem::exists(log_path));

  WriteBool("Settings", "EnableLog", true);
  // A failing command line still logs its command line, and only that.
  EXPECT_EQ(RunPictwin(dir.path(), {"-src_list", "list.txt", "-log", "my out.txt"}), 4);
  WriteBool("Settings", "EnableLog", false);
  std::ifstream in(log_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), std::string("Command line: ") + PICTWIN_EXE +
                            " -src_list list.txt -log \"my out.txt\"\r\n");
}

}  // namespace
}  // namespace sorvelin

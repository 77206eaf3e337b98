// The command-line road, run as the real program in a child process with no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_info.h"
#include "app/known_folders.h"
#include "app/platform/instance_lock.h"
#include "app/registry.h"
#include "cache/storage.h"
#include "config/settings.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"

extern char** environ;

namespace sorvelin {
namespace {

struct ProgramRun {
  int code = -1;  // the exit status, -1 when the program did not end normally
  std::string out, err;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t LineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Runs pictwin with the arguments in the folder, without DISPLAY or WAYLAND_DISPLAY. A file size
// limit (bytes) makes every write beyond it fail, as on a full disk. while_running (when given)
// runs with the child's id before the child is waited for.
ProgramRun RunPictwin(const std::filesystem::path& folder, const std::vector<std::string>& args,
                      rlim_t file_size_limit = 0,
                      const std::function<void(pid_t)>& while_running = {}) {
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

  test::TempDir io("io");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, (io.path() / "out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (io.path() / "err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child inherits the limit and the ignored signal (a write past the limit then fails with
  // EFBIG instead of ending the process); this process gets its own back at once.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct sigaction saved_action {};
  if (file_size_limit) {
    rlimit limited = saved;
    limited.rlim_cur = file_size_limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, PICTWIN_EXE, &actions, nullptr, argv.data(), envp.data());
  if (file_size_limit) {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &saved_action, nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (rc != 0) return run;
  if (while_running) while_running(pid);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadAll(io.path() / "out");
  run.err = ReadAll(io.path() / "err");
  return run;
}

TEST(BatchRoad, ExitCodesFollowTheLastFailingCheckAndSayWhatIsMissing) {
  test::TempDir dir("batch");
  dir.write("list.txt", "a.jpg\r\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> named;  // in the line on standard error
  };
  const Case cases[] = {
      {{"-log", "out.txt", "-db", "c"}, 1, {"-src_list is missing"}},
      {{"-src_list", "missing.txt", "-log", "out.txt", "-db", "c"}, 1, {"missing.txt"}},
      {{"-src_list", ".", "-log", "out.txt", "-db", "c"}, 1, {"-src_list"}},  // not a list file
      {{"-src_list", "list.txt", "-db", "c"}, 3, {"-log"}},                   // no result file
      {{"-src_list", "list.txt", "-log", "  ", "-db", "c"}, 3, {"-log"}},     // blank result file
      {{"-src_list", "list.txt", "-db", "c", "-log"}, 3, {"-log"}},  // -log as the last parameter
      {{"-src_list", "list.txt", "-log", "out.txt"}, 4, {"-db"}},    // no -db
      {{"-log", "out.txt", "-x"}, 4, {"-src_list", "-db"}},  // both missing: the last check wins
      {{"-S", "80", "-SRC_LIST", "list.txt", "-LOG", "out.txt", "-DB", "c"}, 0, {}},
      {{"-src_list", "list.txt", "-log", "out.txt", "-db"}, 0, {}},  // an empty cache value
      {{"-src_list", "list.txt", "-log", "out.txt", "-db", "c", "-s", "99999999999"}, 0, {}},
      {{"-src_list", "list.txt", "-log", "out.txt", "-db", "c", "-p"}, 0, {}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    const ProgramRun run = RunPictwin(dir.path(), c.args);
    EXPECT_EQ(run.code, c.code) << shown;
    EXPECT_EQ(run.out, "") << shown;
    if (c.code == 0) {
      EXPECT_EQ(run.err, "") << shown;
      continue;
    }
    EXPECT_EQ(run.err.rfind("pictwin: ", 0), 0u) << shown << run.err;
    EXPECT_EQ(LineCount(run.err), 1u) << shown << run.err;
    for (const auto& name : c.named)
      EXPECT_NE(run.err.find(name), std::string::npos) << shown << run.err;
  }
}

TEST(BatchRoad, ACacheOrResultThatCannotBeWrittenExitsFiveAndNamesFileAndReason) {
  test::TempDir dir("failing");
  dir.write("list.txt", "a.jpg\n");
  dir.write("file", "");
  const std::string earlier = "an earlier result\r\n";
  // Another run holds this cache.
  std::string error;
  const int level = PrecisionLevelForSampleSize(TSettings().SampleSize());
  const auto busy = TStorage::Open(dir.file("busy"), level, error);
  ASSERT_TRUE(busy) << error;

  struct Case {
    std::string log, db;
    std::string reason;
  };
  const Case cases[] = {
      {"nodir/out.txt", "c", "nodir/out.txt: No such file or directory"},
      {".", "c", ".: Is a directory"},
      {"out.txt", "file/c", "file/c_" + std::to_string(level) + ".idx: Not a directory"},
      {"out.txt", "busy", " is in use by another program"},
  };
  const std::string documents = SpecialFolder(kFolderDocuments);
  std::filesystem::create_directories(documents);
  WriteBool("Settings", "EnableLog", true);
  for (const auto& c : cases) {
    dir.write("out.txt", earlier);
    const ProgramRun run =
        RunPictwin(dir.path(), {"-src_list", "list.txt", "-log", c.log, "-db", c.db});
    EXPECT_EQ(run.code, 5) << c.reason;
    EXPECT_EQ(run.err.rfind("pictwin: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(LineCount(run.err), 1u) << run.err;
    // The diagnostic log keeps its error line; no result replaced the earlier one.
    EXPECT_NE(ReadAll(documents + "KVELT_Log.txt").find("*** Error: "), std::string::npos);
    EXPECT_EQ(ReadAll(dir.path() / "out.txt"), earlier) << c.reason;
  }
  WriteBool("Settings", "EnableLog", false);
}

TEST(BatchRoad, AResultThatCannotBeWrittenWholeLeavesTheEarlierOne) {
  test::TempDir dir("full");
  ASSERT_TRUE(test::Convert("-size 120x80 -seed 7 plasma:fractal " + dir.file("a.png")));
  std::filesystem::copy_file(dir.path() / "a.png", dir.path() / "b.png");
  dir.write("list.txt", dir.file("a.png") + "\n" + dir.file("b.png") + "\n");
  const std::vector<std::string> args = {"-src_list", "list.txt", "-log", "out.txt", "-db", "c"};
  ASSERT_EQ(RunPictwin(dir.path(), args).code, 0);
  const std::string good = ReadAll(dir.path() / "out.txt");
  ASSERT_EQ(LineCount(good), 2u) << good;

  // The disk is "full" past 64 bytes: the result cannot be written whole.
  ASSERT_GT(good.size(), 64u);
  const ProgramRun run = RunPictwin(dir.path(), args, 64);
  EXPECT_EQ(run.code, 5);
  EXPECT_EQ(run.err, "pictwin: out.txt: File too large\n");
  EXPECT_EQ(ReadAll(dir.path() / "out.txt"), good);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
}

// A cache on a full disk: the search still runs and writes its result, and standard error says
// that the signatures were not kept.
TEST(BatchRoad, ACacheThatCannotStoreItsSignaturesIsTold) {
  test::TempDir dir("fullcache");
  test::TmpfsMount full(dir.path() / "cache", "8k");
  if (!full.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string list;
  for (int seed = 1; seed <= 4; ++seed) {
    const std::string name = dir.file("p" + std::to_string(seed) + ".png");
    ASSERT_TRUE(
        test::Convert("-size 160x120 -seed " + std::to_string(seed) + " plasma:fractal " + name));
    list += name + "\n";
  }
  std::filesystem::copy_file(dir.path() / "p1.png", dir.path() / "copy.png");
  list += dir.file("copy.png") + "\n";
  dir.write("list.txt", list);
  const ProgramRun run =
      RunPictwin(dir.path(), {"-src_list", "list.txt", "-log", "out.txt", "-db", "cache/c"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.rfind("pictwin: The signature cache could not store ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(std::strerror(ENOSPC)), std::string::npos) << run.err;
  EXPECT_EQ(LineCount(run.err), 1u) << run.err;
  EXPECT_EQ(LineCount(ReadAll(dir.path() / "out.txt")), 2u);
}

TEST(BatchRoad, HelpAndVersionNeedNoDisplayAndTheWindowSaysWhyItCannotOpen) {
  test::TempDir dir("help");
  for (const char* ask : {"--help", "-h"}) {
    const ProgramRun run = RunPictwin(dir.path(), {ask});
    EXPECT_EQ(run.code, 0) << ask;
    EXPECT_EQ(run.err, "") << ask;
    EXPECT_EQ(run.out.rfind("usage: pictwin", 0), 0u) << ask;
    for (const char* said : {"one image file (its path) per line", "-target_list TARGETS",
                             "-log RESULT          the result file (not a diagnostic log)",
                             "-p                   accepted and reserved", "  5  "})
      EXPECT_NE(run.out.find(said), std::string::npos) << said;
  }
  ProgramRun run = RunPictwin(dir.path(), {"--version"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "pictwin (Sorvelin) " + GetAppVersion() + "\n");

  // No arguments, or one that is not a request for text: the window, which needs a display.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"photo.jpg"}}) {
    run = RunPictwin(dir.path(), args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_EQ(LineCount(run.err), 1u) << run.err;
  }
}

// Whether the process holds a shared lock on the file, as the kernel lists the locks.
bool HoldsSharedLock(pid_t pid, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, holder, where;
    fields >> number >> kind >> mode >> access >> holder >> where;
    if (kind == "FLOCK" && access == "READ" && holder == std::to_string(pid) &&
        where.size() > inode.size() && where.ends_with(inode))
      return true;
  }
  return false;
}

TEST(BatchRoad, HoldsTheInstanceLockWithoutStoppingOtherCopies) {
  // A copy already running (this process) does not keep another from running to its end.
  InstanceLock running("KVELTMutex");
  ASSERT_TRUE(running.Held());
  test::TempDir dir("lock");
  dir.write("list.txt", "a.jpg\n");
  // The result file is a pipe: the program waits at its last write until this side reads, and
  // is seen holding its lock meanwhile.
  const std::string pipe = (dir.path() / "o.txt").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  bool held = false;
  std::string result;
  const ProgramRun run = RunPictwin(
      dir.path(), {"-src_list", "list.txt", "-log", "o.txt", "-db", "c"}, 0, [&](pid_t pid) {
        for (int tick = 0; tick < 1000 && !held; ++tick) {
          held = HoldsSharedLock(pid, running.Path());
          if (!held) ::usleep(10000);
        }
        // Read without waiting for a writer: an end of file only counts once the program has
        // ended (until it opens the pipe, there is no writer either).
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[4096];
        for (int tick = 0; tick < 3000; ++tick) {
          const ssize_t n = ::read(fd, buffer, sizeof buffer);
          if (n > 0) {
            result.append(buffer, static_cast<size_t>(n));
            continue;
          }
          siginfo_t info{};
          if (n == 0 &&
              ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == pid)
            break;
          ::usleep(10000);
        }
        ::close(fd);
      });
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(held);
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
  EXPECT_EQ(RunPictwin(dir.path(), {"-src_list", "list.txt", "-log", "o.txt", "-db", "c"}).code, 0);
  EXPECT_FALSE(std::filesystem::exists(log_path));

  WriteBool("Settings", "EnableLog", true);
  // A failing command line still logs its command line, and only that.
  EXPECT_EQ(RunPictwin(dir.path(), {"-src_list", "list.txt", "-log", "my out.txt"}).code, 4);
  WriteBool("Settings", "EnableLog", false);
  EXPECT_EQ(ReadAll(log_path), std::string("Command line: ") + PICTWIN_EXE +
                                   " -src_list list.txt -log \"my out.txt\"\r\n");
}

}  // namespace
}  // namespace sorvelin

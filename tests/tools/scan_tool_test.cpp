// The scanner run as the real program in a child process, over folders of images made with
// ImageMagick, with the settings store of this test binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/registry.h"
#include "json_value.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"

extern char** environ;

namespace sorvelin {
namespace {

using test::Convert;

namespace fs = std::filesystem;
using test::JsonReader;
using test::JsonValue;

struct ToolRun {
  int code = -1;  // the exit status, -1 when the tool did not end normally
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the tool in folder with the arguments; stdout goes to out_path, stderr to err_fd.
pid_t Spawn(const fs::path& folder, const std::vector<std::string>& args, const fs::path& out_path,
            int err_fd) {
  std::vector<std::string> argv_text{PICTWIN_SCAN_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, PICTWIN_SCAN_EXE, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

ToolRun RunTool(const fs::path& folder, const std::vector<std::string>& args) {
  test::TempDir io("io");
  const fs::path out = io.path() / "out", err = io.path() / "err";
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ToolRun run;
  const pid_t pid = Spawn(folder, args, out, err_fd);
  ::close(err_fd);
  if (pid < 0) return run;
  run.code = WaitExit(pid);
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

std::set<std::string> MemberNames(const JsonValue& group) {
  std::set<std::string> names;
  for (const auto& member : group["members"].items)
    names.insert(fs::path(member["path"].text).filename().string());
  return names;
}

// A folder with a picture, a byte copy of it, a copy turned by 90 degrees, an unrelated picture
// and a damaged PNG.
class ScanTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSection("Settings");
    a_ = (dir_.path() / "a.png").string();
    ASSERT_TRUE(Convert("-size 200x150 -seed 51 plasma:fractal -blur 0x2 " + a_));
    fs::copy_file(a_, dir_.path() / "a_copy.png");
    ASSERT_TRUE(Convert(a_ + " -rotate 90 " + (dir_.path() / "a_rot90.png").string()));
    ASSERT_TRUE(Convert("-size 180x180 -seed 52 plasma:fractal -blur 0x2 " +
                        (dir_.path() / "b.png").string()));
    dir_.write("broken.png", "\x89PNG\r\n\x1a\n garbage");
  }
  void TearDown() override { ClearSection("Settings"); }

  JsonValue ScanJson(std::vector<std::string> args) {
    args.insert(args.begin(), {"--format", "json", dir_.path().string()});
    const ToolRun run = RunTool(dir_.path(), args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return JsonReader::Parse(run.out);
  }

  test::TempDir dir_{"scantool"};
  std::string a_;
};

TEST(ScanToolUsage, HelpExitsZero) {
  test::TempDir dir("help");
  const ToolRun run = RunTool(dir.path(), {"--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.rfind("usage: pictwin-scan", 0), 0u);
  EXPECT_EQ(run.err, "");
}

TEST(ScanToolUsage, ErrorsExitTwoWithOneLine) {
  test::TempDir dir("usage");
  dir.write("file.txt", "x");
  fs::create_directories(dir.path() / "pics");
  const std::vector<std::vector<std::string>> cases = {
      {},                   // no folder
      {"missing"},          // no such folder
      {"file.txt"},         // not a folder
      {"pics", "--bogus"},  // unknown option
      {"pics", "-x"},
      {"pics", "--method", "fuzzy"},
      {"pics", "--method"},  // value missing
      {"pics", "--similarity", "49.9"},
      {"pics", "--similarity", "100.5"},
      {"pics", "--similarity", "nan"},
      {"pics", "--similarity", "95%"},
      {"pics", "--precision", "4"},
      {"pics", "--precision", "1.5"},
      {"pics", "--seconds", "61"},
      {"pics", "--tag", "72"},
      {"pics", "--tag", "-1"},
      {"pics", "--format", "xml"},
      {"pics", "--output", ""},
      {"pics", "--cache", ""},
      {"pics", "--sample", "missing.jpg"},
      {"pics", "--sample", "pics"},  // a folder is no sample file
      {"pics", "--rotate90=yes"},    // switches take no value
      {"pics", "--quiet=1"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const ToolRun run = RunTool(dir.path(), args);
    EXPECT_EQ(run.code, 2) << shown;
    EXPECT_EQ(run.err.rfind("pictwin-scan: ", 0), 0u) << shown << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << run.err;
    EXPECT_EQ(run.out, "") << shown;
  }
}

TEST_F(ScanTool, JsonListsTheGroupErrorsAndCounts) {
  // A relative folder, given twice with trailing delimiters, is scanned once as an absolute path.
  const ToolRun run = RunTool(dir_.path(), {"--format=json", ".//", "--quiet", "./"});
  ASSERT_EQ(run.code, 0) << run.err;
  const JsonValue doc = JsonReader::Parse(run.out);
  EXPECT_EQ(doc.keys,
            (std::vector<std::string>{"version", "method", "similarity", "aborted", "folders",
                                      "groups", "corrupt", "access_denied", "counts", "timings"}));
  EXPECT_EQ(doc["method"].text, "visual");
  EXPECT_EQ(doc["similarity"].number, 95.0);  // the default setting
  EXPECT_FALSE(doc["aborted"].boolean);
  const std::string root = dir_.path().string() + "/";
  ASSERT_EQ(doc["folders"].size(), 2u);
  EXPECT_EQ(doc["folders"][0].text, root);
  EXPECT_EQ(doc["folders"][1].text, root);

  ASSERT_EQ(doc["groups"].size(), 1u);
  const JsonValue& group = doc["groups"][0];
  EXPECT_EQ(group["number"].number, 1);
  EXPECT_EQ(MemberNames(group), (std::set<std::string>{"a.png", "a_copy.png", "a_rot90.png"}));
  for (const auto& member : group["members"].items) {
    EXPECT_EQ(member["path"].text.rfind(root, 0), 0u);
    EXPECT_EQ(member["size"].number, static_cast<double>(fs::file_size(member["path"].text)));
    const bool turned = member["path"].text.find("rot90") != std::string::npos;
    EXPECT_EQ(member["width"].number, turned ? 150 : 200);
    EXPECT_EQ(member["height"].number, turned ? 200 : 150);
    EXPECT_GE(member["similarity"].number, 95.0);
    EXPECT_LE(member["similarity"].number, 100.0);
  }
  EXPECT_EQ(group["members"][0]["similarity"].number, 100.0);  // the founder

  ASSERT_EQ(doc["corrupt"].size(), 1u);
  EXPECT_EQ(doc["corrupt"][0].text, root + "broken.png");
  EXPECT_EQ(doc["access_denied"].size(), 0u);
  EXPECT_EQ(doc["counts"]["files"].number, 5);
  EXPECT_EQ(doc["counts"]["groups"].number, 1);
  EXPECT_EQ(doc["counts"]["duplicates"].number, 3);
  for (const char* key : {"list_ms", "preprocess_ms", "compare_ms", "total_ms"})
    EXPECT_GE(doc["timings"][key].number, 0) << key;
}

TEST_F(ScanTool, ARescanDecodesOnlyWhatTheCacheCannotServe) {
  const std::vector<std::string> cached{"--cache", "rescan", "--quiet"};
  const JsonValue first = ScanJson(cached);
  EXPECT_EQ(first["counts"]["decoded"].number, 5);
  // The damaged file is never stored, so it is the only one decoded again.
  const JsonValue second = ScanJson(cached);
  EXPECT_EQ(second["counts"]["decoded"].number, 1);
  ASSERT_EQ(second["groups"].size(), 1u);
  EXPECT_EQ(MemberNames(second["groups"][0]), MemberNames(first["groups"][0]));

  fs::last_write_time(a_, fs::last_write_time(a_) + std::chrono::seconds(2));
  EXPECT_EQ(ScanJson(cached)["counts"]["decoded"].number, 2);
  EXPECT_EQ(ScanJson({"--no-cache", "--quiet"})["counts"]["decoded"].number, 5);
}

TEST_F(ScanTool, TextIsTheBatchResultFormat) {
  // Only exact copies at 100 percent, so the lines are known to the digit.
  fs::remove(dir_.path() / "a_rot90.png");
  fs::copy_file(a_, dir_.path() / "a_second copy.png");
  const std::string root = dir_.path().string() + "/";

  const ToolRun file_run = RunTool(dir_.path(), {".", "--output", "result.txt"});
  ASSERT_EQ(file_run.code, 0) << file_run.err;
  EXPECT_EQ(file_run.out, "");
  const std::string text = ReadFile(dir_.path() / "result.txt");
  const ToolRun stdout_run = RunTool(dir_.path(), {"--format", "text", "."});
  ASSERT_EQ(stdout_run.code, 0) << stdout_run.err;

  // The file has CR LF line ends, standard output plain line feeds. Which copy founds the group
  // depends on which comparison task joins first, so each output is checked on its own.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);
  EXPECT_EQ(std::count(stdout_run.out.begin(), stdout_run.out.end(), '\r'), 0);
  for (std::string output : {text, stdout_run.out}) {
    for (size_t p; (p = output.find("\r\n")) != std::string::npos;) output.replace(p, 2, "\n");
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << output;
    EXPECT_EQ(output.back(), '\n');
    const std::string source = "* DUPLICATES OF SOURCE IMAGE * : " + root;
    ASSERT_EQ(lines[0].rfind(source, 0), 0u) << lines[0];
    std::set<std::string> names{lines[0].substr(source.size())};
    for (int k = 1; k <= 2; ++k) {
      const std::string duplicate =
          "*** DUPLICATE " + std::to_string(k) + " (SIMILARITY 100.0) *** : " + root;
      ASSERT_EQ(lines[k].rfind(duplicate, 0), 0u) << lines[k];
      names.insert(lines[k].substr(duplicate.size()));
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.png", "a_copy.png", "a_second copy.png"}));
  }
}

TEST_F(ScanTool, UnsetOptionsComeFromTheStoreWhichStaysUnchanged) {
  WriteBool("Settings", "Rotate90", false);
  WriteBool("Settings", "Rotate270", false);
  WriteFloat("Settings", "Similarity", 91.5);

  JsonValue doc = ScanJson({});
  EXPECT_EQ(doc["similarity"].number, 91.5);
  ASSERT_EQ(doc["groups"].size(), 1u);
  EXPECT_EQ(MemberNames(doc["groups"][0]), (std::set<std::string>{"a.png", "a_copy.png"}));

  // Options given win over the store.
  doc = ScanJson({"--rotate90", "--similarity", "97"});
  EXPECT_EQ(doc["similarity"].number, 97.0);
  ASSERT_EQ(doc["groups"].size(), 1u);
  EXPECT_EQ(MemberNames(doc["groups"][0]),
            (std::set<std::string>{"a.png", "a_copy.png", "a_rot90.png"}));

  // The last of two contrary switches counts.
  doc = ScanJson({"--rotate90", "--rotate270", "--no-rotate90", "--no-rotate270"});
  EXPECT_EQ(MemberNames(doc["groups"][0]), (std::set<std::string>{"a.png", "a_copy.png"}));

  EXPECT_FALSE(ReadBool("Settings", "Rotate90", true));
  EXPECT_EQ(ReadFloat("Settings", "Similarity", 0), 91.5);

  // The method comes from the store too: every group of the size method holds equal sizes.
  WriteInt("Settings", "FindMode", 2);
  doc = ScanJson({});
  EXPECT_EQ(doc["method"].text, "size");
  for (size_t g = 0; g < doc["groups"].size(); ++g) {
    const JsonValue& members = doc["groups"][g]["members"];
    for (size_t m = 1; m < members.size(); ++m)
      EXPECT_EQ(members[m]["size"].number, members[0]["size"].number);
  }
  EXPECT_EQ(ScanJson({"--method", "visual"})["method"].text, "visual");
}

TEST_F(ScanTool, RecurseSwitchDecidesOverSubfolders) {
  fs::create_directories(dir_.path() / "sub");
  fs::rename(dir_.path() / "a_copy.png", dir_.path() / "sub/a_copy.png");
  WriteBool("Settings", "Recurse", false);
  EXPECT_EQ(MemberNames(ScanJson({})["groups"][0]),
            (std::set<std::string>{"a.png", "a_rot90.png"}));
  EXPECT_EQ(MemberNames(ScanJson({"--recurse"})["groups"][0]),
            (std::set<std::string>{"a.png", "a_copy.png", "a_rot90.png"}));
}

TEST_F(ScanTool, SampleSearchFindsOnlyTheSamplesCopies) {
  test::TempDir samples("samples");
  const std::string sample = (samples.path() / "wanted.png").string();
  fs::copy_file(a_, sample);
  const JsonValue doc = ScanJson({"--sample", sample, "--no-rotate90", "--no-rotate270"});
  ASSERT_EQ(doc["groups"].size(), 1u);
  EXPECT_EQ(doc["groups"][0]["members"][0]["path"].text, sample);
  EXPECT_EQ(MemberNames(doc["groups"][0]),
            (std::set<std::string>{"wanted.png", "a.png", "a_copy.png"}));
  EXPECT_EQ(doc["counts"]["files"].number, 6);  // the sample and the five files of the folder
}

TEST_F(ScanTool, JsonEscapesQuotesNewlinesAndForeignBytesInPaths) {
  const std::string odd = "we\"ird\nname\\.png";
  const std::string latin1 = "caf\xe9.png";  // not UTF-8
  fs::copy_file(a_, dir_.path() / odd);
  fs::copy_file(a_, dir_.path() / latin1);
  const JsonValue doc = ScanJson({"--no-rotate90", "--no-rotate270"});
  ASSERT_EQ(doc["groups"].size(), 1u);
  EXPECT_EQ(MemberNames(doc["groups"][0]),
            (std::set<std::string>{"a.png", "a_copy.png", odd, "caf\xef\xbf\xbd.png"}));
}

// Reads what the tool writes to the terminal until text appears or the terminal closes.
std::string ReadUntil(int fd, const std::string& text, std::string& seen) {
  char buffer[512];
  while (seen.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the tool has closed the terminal
    seen.append(buffer, static_cast<size_t>(n));
  }
  return seen;
}

TEST_F(ScanTool, ProgressOnATerminalAndInterruptEndsWithThePartialState) {
  // Enough files that the scan is still running when the interrupt arrives.
  for (int i = 0; i < 150; ++i)
    fs::copy_file(a_, dir_.path() / ("many" + std::to_string(i) + ".png"));
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  test::TempDir io("io");
  const pid_t pid = Spawn(dir_.path(), {"--format", "json", "."}, io.path() / "out", terminal);
  ::close(terminal);
  ASSERT_GT(pid, 0);

  std::string seen;
  ReadUntil(master, "\r", seen);
  ::kill(pid, SIGINT);
  ReadUntil(master, "\n", seen);  // nothing more comes; stops when the terminal closes
  const int code = WaitExit(pid);
  ::close(master);

  EXPECT_EQ(code, 130);
  EXPECT_NE(seen.find(": "), std::string::npos) << seen;  // "<phase>: ..." redrawn with "\r"
  EXPECT_EQ(seen.find('\n'), std::string::npos) << seen;
  const JsonValue doc = JsonReader::Parse(ReadFile(io.path() / "out"));
  EXPECT_TRUE(doc["aborted"].boolean);
}

TEST_F(ScanTool, QuietDrawsNoProgressEvenOnATerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  test::TempDir io("io");
  const pid_t pid = Spawn(dir_.path(), {"--quiet", "."}, io.path() / "out", terminal);
  ::close(terminal);
  std::string seen;
  ReadUntil(master, "never written", seen);
  EXPECT_EQ(WaitExit(pid), 0);
  ::close(master);
  EXPECT_EQ(seen, "");
}

}  // namespace
}  // namespace sorvelin

// The scanner run as the real program in a child process, over folders of images made with
// ImageMagick, with the settings store of this test binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_info.h"
#include "app/datetime.h"
#include "app/platform/module.h"
#include "app/registry.h"
#include "app/scoped_env.h"
#include "config/project.h"
#include "config/settings.h"
#include "engine/dvezere.h"
#include "json_value.h"
#include "options.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"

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

// The bytes of a base64 text (standard alphabet, padded).
std::string FromBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<uint32_t>(kAlphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// The file's modification time as the report writes it.
std::string ModifiedText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "no such file";
  std::tm utc{};
  ::gmtime_r(&st.st_mtime, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A pseudo-terminal for the tool's standard error: what the tool writes there is read from
// master.
struct Terminal {
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Terminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  // The tool holds the terminal now; once it ends, reading the master ends too.
  void HandOver() {
    ::close(slave);
    slave = -1;
  }
  int master = -1;
  int slave = -1;
};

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

// The lines a terminal shows in the end: each line as its last redraw left it.
std::vector<std::string> ShownLines(std::string seen) {
  for (size_t p; (p = seen.find("\r\n")) != std::string::npos;) seen.replace(p, 2, "\n");
  std::vector<std::string> lines;
  std::istringstream in(seen);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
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

TEST(ScanToolUsage, HelpShowsTheSavedSettingsAndVersionExitsZero) {
  test::TempDir dir("help");
  ClearSection("Settings");
  WriteFloat("Settings", "Similarity", 91.5);
  WriteInt("Settings", "EXIFTagIndex", 3);
  ToolRun run = RunTool(dir.path(), {"--help"});
  ClearSection("Settings");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.rfind("usage: pictwin-scan", 0), 0u);
  EXPECT_EQ(run.err, "");
  for (const char* shown :
       {"threshold in percent, 50 to 100 [91.5]", "[3 Camera Model]", "32 x 32", "  3 Camera Model",
        " 71 Interoperability Version", "\"path_bytes\"", "Example:", "--read-project FILE"})
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown;

  run = RunTool(dir.path(), {"--version"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "pictwin-scan (Sorvelin) " + GetAppVersion() + "\n");
}

TEST(ScanToolUsage, TagsAreNamedOrNumbered) {
  const std::pair<std::string, int> cases[] = {
      {"3", 3},   {"Camera Model", 3}, {"camera-model", 3}, {"F-Stop", 17}, {"fstop", 17},
      {"71", 71}, {"72", -1},          {"-1", -1},          {"nosuch", -1}, {"", -1},
      {"--", -1},
  };
  for (const auto& [text, tag] : cases) EXPECT_EQ(scan::ExifTagNumber(text), tag) << text;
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
      {"pics", "--version=1"},
      {"pics", "--tag", "nosuch"},
      // A cache name that is a path would write outside the cache folder.
      {"pics", "--cache", "../escaped"},
      {"pics", "--cache", "a/b"},
      {"pics", "--cache", "a\\b"},
      {"pics", "--cache", ".."},
      {"--read-project", "p.kvelt", "pics"},  // a saved result set is shown, not scanned
      {"pics", "--read-project", ""},
      {"pics", "--autocheck", "12"},
      {"pics", "--autocheck", "smallest"},
      {"pics", "--exclude", "*.png"},  // nothing to protect without --autocheck
      {"pics", "--autocheck", "4", "--exclude", "png"},
      {"pics", "--autocheck", "4", "--exclude", "*.png", "--no-exclude"},
      {"pics", "--autocheck", "4", "--exclude", "smaller:10G"},
      {"pics", "--autocheck", "4", "--exclude", "older:2024-02-30"},
      {"pics", "--autocheck", "4", "--exclude", "word:"},
      {"--read-project", "p.kvelt", "--autocheck", "4"},
      // Equal files have equal sizes; the window refuses these two rules for the method too.
      {"pics", "--autocheck", "smaller-size", "--method", "identical"},
      // Acting needs the marks, a known action, and a destination exactly where one is used.
      {"pics", "--perform", "trash"},
      {"pics", "--autocheck", "1", "--perform", "shred"},
      {"pics", "--autocheck", "1", "--perform", "move"},
      {"pics", "--autocheck", "1", "--perform", "copy", "--to", "relative/folder"},
      {"pics", "--autocheck", "1", "--perform", "delete", "--to", "/tmp"},
      {"pics", "--autocheck", "1", "--dry-run"},
      {"pics", "--autocheck", "1", "--flat"},
      {"--read-project", "p.kvelt", "--perform", "trash"},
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

TEST(ScanToolUsage, ExcludeSpecsBuildTheDoNotMarkRules) {
  test::TempDir dir("exclude");
  scan::ScanOptions options;
  std::string error;
  ASSERT_TRUE(scan::ParseScanOptions(
      {dir.path().string(), "--autocheck", "longer-path", "--exclude", "*.PNG", "--exclude",
       "ext:*.tif", "--exclude", "word:a b|DSC*", "--exclude", "full-path", "--exclude",
       "smaller:10k", "--exclude", "bigger:3000M", "--exclude", "older:2024-03-17", "--exclude",
       "newer:2024-03-17T10:30:15"},
      options, error))
      << error;
  EXPECT_EQ(options.autocheck, acLongerPaths);
  ASSERT_TRUE(options.exclude);
  const TExcludeRules& r = *options.exclude;
  EXPECT_EQ(r.Extensions, (std::vector<std::string>{"*.PNG", "*.tif"}));
  EXPECT_TRUE(r.NameWords);
  EXPECT_TRUE(r.FolderWords);
  EXPECT_EQ(r.Words, (std::vector<std::string>{"a b", "DSC*"}));
  EXPECT_TRUE(r.Smaller);
  EXPECT_EQ(r.SmallerSize, 10);
  EXPECT_EQ(r.SmallerUnit, 1);
  EXPECT_TRUE(r.Bigger);
  EXPECT_EQ(r.BiggerSize, 3000);
  EXPECT_EQ(r.BiggerUnit, 2);
  TDateTime day = 0, moment = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 17, 0, 0, 0, 0, day));
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 17, 10, 30, 15, 0, moment));
  EXPECT_TRUE(r.Older);
  EXPECT_EQ(r.OlderDate, day);
  EXPECT_TRUE(r.Newer);
  EXPECT_EQ(r.NewerDate, moment);

  scan::ScanOptions numbered;
  ASSERT_TRUE(scan::ParseScanOptions({dir.path().string(), "--autocheck=8", "--no-exclude"},
                                     numbered, error))
      << error;
  EXPECT_EQ(numbered.autocheck, acLongerNames);
  ASSERT_TRUE(numbered.exclude);
  EXPECT_TRUE(numbered.exclude->Extensions.empty());
  EXPECT_FALSE(numbered.exclude->NameWords);
}

TEST_F(ScanTool, JsonListsTheGroupErrorsAndCounts) {
  // A relative folder, given twice with trailing delimiters, is scanned once as an absolute path.
  const ToolRun run = RunTool(dir_.path(), {"--format=json", ".//", "--quiet", "./"});
  ASSERT_EQ(run.code, 0) << run.err;
  const JsonValue doc = JsonReader::Parse(run.out);
  EXPECT_EQ(doc.keys,
            (std::vector<std::string>{"version", "method", "similarity", "aborted", "folders",
                                      "groups", "corrupt", "access_denied", "cache_repairs",
                                      "cache_write_failures", "collapsed", "counts", "timings"}));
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
    EXPECT_EQ(member["modified"].text, ModifiedText(member["path"].text));
    EXPECT_EQ(member["format"].text, "png");
    EXPECT_FALSE(member["same_file"].boolean);
    EXPECT_FALSE(member.has("path_bytes"));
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

// The decoders are modules loaded on first use: with only the PNG module in the module folder the
// program still starts, reads the PNGs, and lists the other files as corrupt, saying once which
// module failed and why.
TEST_F(ScanTool, MissingDecoderModulesFailOnlyTheirFiles) {
  ASSERT_TRUE(Convert(a_ + " " + (dir_.path() / "a.tif").string()));
  fs::copy_file(dir_.path() / "a.tif", dir_.path() / "a_copy.tif");
  test::TempDir modules("modules");
  fs::copy_file(fs::path(ModuleFolder()) / ModuleFileName("png"),
                modules.path() / ModuleFileName("png"));
  test::ScopedEnv env(kModuleDirVariable, modules.path().c_str());

  const ToolRun run =
      RunTool(dir_.path(), {"--format", "json", "--no-cache", dir_.path().string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const JsonValue doc = JsonReader::Parse(run.out);
  ASSERT_EQ(doc["groups"].size(), 1u) << run.err;
  EXPECT_EQ(MemberNames(doc["groups"][0]),
            (std::set<std::string>{"a.png", "a_copy.png", "a_rot90.png"}));
  std::set<std::string> corrupt;
  for (const auto& path : doc["corrupt"].items)
    corrupt.insert(fs::path(path.text).filename().string());
  EXPECT_EQ(corrupt, (std::set<std::string>{"a.tif", "a_copy.tif", "broken.png"}));
  // One line for the family, naming the module file.
  const std::string module = (modules.path() / ModuleFileName("tiff")).string();
  const size_t line =
      run.err.find("TIFF files cannot be decoded: cannot load the module " + module);
  EXPECT_NE(line, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("TIFF files", line + 1), std::string::npos) << run.err;
}

// Every variant switch and its "--no-" twin reach their setting; the last of two counts.
TEST(ScanToolUsage, VariantSwitchesSetTheirSettings) {
  test::TempDir dir("switches");
  const std::vector<std::pair<std::string, bool TSettings::*>> switches = {
      {"rotate90", &TSettings::Rotate90},   {"rotate180", &TSettings::Rotate180},
      {"rotate270", &TSettings::Rotate270}, {"flip-h", &TSettings::FlipHorizontal},
      {"flip-v", &TSettings::FlipVertical}, {"autocrop", &TSettings::AutoCrop},
      {"autoskew", &TSettings::AutoSkew},   {"crops", &TSettings::Crops},
  };
  for (const auto& [name, field] : switches) {
    for (const bool on : {false, true}) {
      SCOPED_TRACE(name + (on ? " on" : " off"));
      scan::ScanOptions options;
      std::string error;
      const std::string last = on ? "--" + name : "--no-" + name;
      const std::string first = on ? "--no-" + name : "--" + name;
      ASSERT_TRUE(scan::ParseScanOptions({dir.path().string(), first, last}, options, error))
          << error;
      TSettings settings;
      settings.*field = !on;
      scan::ApplyScanOptions(options, settings);
      EXPECT_EQ(settings.*field, on);
    }
  }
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

// "Cropped copies" needs every picture's local features: signatures alone do not serve such a
// scan, and once the features are stored beside them a rescan decodes only what a rescan without
// them does (the damaged file).
TEST_F(ScanTool, ARescanWithCropsServesTheFeaturesFromTheCache) {
  test::TempDir cache("crops-cache");
  WriteString("Settings", "CacheFolder", cache.path().string() + "/");
  const std::vector<std::string> plain{"--cache", "crops", "--quiet", "--no-crops"};
  const std::vector<std::string> crops{"--cache", "crops", "--quiet", "--crops"};
  EXPECT_EQ(ScanJson(plain)["counts"]["decoded"].number, 5);
  EXPECT_EQ(ScanJson(plain)["counts"]["decoded"].number, 1);
  const JsonValue first = ScanJson(crops);
  EXPECT_EQ(first["counts"]["decoded"].number, 5);
  if (!fs::exists(cache.path() / "crops_1.ftr"))
    GTEST_SKIP() << "no features were stored: this build's loader does not extract them";
  const JsonValue second = ScanJson(crops);
  EXPECT_EQ(second["counts"]["decoded"].number, 1);
  ASSERT_EQ(second["groups"].size(), first["groups"].size());
  for (size_t g = 0; g < first["groups"].size(); ++g)
    EXPECT_EQ(MemberNames(second["groups"][g]), MemberNames(first["groups"][g]));
  EXPECT_EQ(ScanJson(plain)["counts"]["decoded"].number, 1);
}

// The check state of every member by file name.
std::map<std::string, int> CheckStates(const JsonValue& doc) {
  std::map<std::string, int> states;
  for (const auto& group : doc["groups"].items)
    for (const auto& member : group["members"].items)
      states[fs::path(member["path"].text).filename().string()] =
          static_cast<int>(member["checked"].number);
  return states;
}

TEST_F(ScanTool, AutocheckMarksTheGroupsForTheOutputAndTheProject) {
  using States = std::map<std::string, int>;
  // Nothing is marked unless asked for.
  EXPECT_EQ(CheckStates(ScanJson({})),
            (States{{"a.png", 0}, {"a_copy.png", 0}, {"a_rot90.png", 0}}));

  // "Longer file names" keeps the shortest name; the project holds the same marks.
  const JsonValue doc = ScanJson({"--autocheck", "longer-name", "--project", "p.kvelt"});
  const States marked{{"a.png", 0}, {"a_copy.png", 1}, {"a_rot90.png", 1}};
  EXPECT_EQ(CheckStates(doc), marked);
  TProjectContent content;
  std::string error;
  ASSERT_TRUE(ReadProjectFile((dir_.path() / "p.kvelt").string(), content, error)) << error;
  States saved;
  for (const auto& image : content.Images) saved[image->FName] = image->FCheckState;
  EXPECT_EQ(saved, marked);
  const ToolRun read = RunTool(dir_.path(), {"--read-project", "p.kvelt", "--format", "json"});
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_EQ(CheckStates(JsonReader::Parse(read.out)), marked);

  // A protected file is the group's unmarked one, so the shortest name is marked too.
  EXPECT_EQ(CheckStates(ScanJson({"--autocheck", "8", "--exclude", "word:COPY"})),
            (States{{"a.png", 1}, {"a_copy.png", 0}, {"a_rot90.png", 1}}));

  // The saved do-not-mark rules apply unless --exclude or --no-exclude replaces them.
  WriteString("Settings", "ExcludeExt", "*.PNG");
  EXPECT_EQ(CheckStates(ScanJson({"--autocheck", "longer-name"})),
            (States{{"a.png", 0}, {"a_copy.png", 0}, {"a_rot90.png", 0}}));
  EXPECT_EQ(CheckStates(ScanJson({"--autocheck", "longer-name", "--no-exclude"})), marked);
  EXPECT_EQ(CheckStates(ScanJson({"--autocheck", "longer-name", "--exclude", "*.jpg"})), marked);
}

TEST_F(ScanTool, PerformActsOnTheMarkedFilesOneLineEach) {
  test::TempDir elsewhere("perform");
  const std::string dest = (elsewhere.path() / "dest").string();
  const std::string root = dir_.path().string() + "/";
  const std::string report = (elsewhere.path() / "report.json").string();
  const auto lines = [](const std::string& text) {
    std::set<std::string> set;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) set.insert(line);
    return set;
  };
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> before = listing();
  // "Longer file names" keeps a.png and marks its copy and its turned copy.
  const std::vector<std::string> move = {".",    "--autocheck", "longer-name", "--perform",
                                         "move", "--to",        dest,          "--format",
                                         "json", "--output",    report};

  std::vector<std::string> args = move;
  args.push_back("--dry-run");
  ToolRun run = RunTool(dir_.path(), args);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(lines(run.out), (std::set<std::string>{
                                "Would move " + root + "a_copy.png to " + dest + "/a_copy.png",
                                "Would move " + root + "a_rot90.png to " + dest + "/a_rot90.png"}));
  EXPECT_EQ(listing(), before);
  EXPECT_FALSE(fs::exists(dest));

  // A file already at the destination is not replaced.
  fs::create_directories(dest);
  std::ofstream(dest + "/a_copy.png") << "someone else's";
  run = RunTool(dir_.path(), move);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(lines(run.out),
            (std::set<std::string>{"Moved " + root + "a_copy.png to " + dest + "/a_copy (2).png",
                                   "Moved " + root + "a_rot90.png to " + dest + "/a_rot90.png"}));
  EXPECT_EQ(listing(), (std::set<std::string>{"a.png", "b.png", "broken.png"}));
  EXPECT_EQ(ReadFile(dest + "/a_copy.png"), "someone else's");
  EXPECT_EQ(ReadFile(dest + "/a_copy (2).png"), ReadFile(a_));

  // A destination that cannot be made fails every file, which stays, and the exit says so.
  fs::copy_file(a_, dir_.path() / "a_copy.png");
  args = move;
  args[6] = dest + "/a_copy.png/sub";
  run = RunTool(dir_.path(), args);
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(run.out, "Could not move " + root + "a_copy.png to " + dest +
                         "/a_copy.png/sub/a_copy.png: Not a directory (error 20)\n");
  EXPECT_TRUE(fs::exists(dir_.path() / "a_copy.png"));
}

TEST_F(ScanTool, TwoRunsAtOnceWithOppositeRulesLeaveAMemberOfTheGroup) {
  // Each keeps what the other removes; both scan before either acts often enough.
  const std::vector<std::string> group = {"a.png", "a_copy.png", "a_rot90.png"};
  test::TempDir originals("originals");
  for (const auto& name : group) fs::copy_file(dir_.path() / name, originals.path() / name);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const auto& name : group)
      if (!fs::exists(dir_.path() / name))
        fs::copy_file(originals.path() / name, dir_.path() / name);
    test::TempDir io("io");
    std::vector<pid_t> runs;
    for (const char* rule : {"longer-name", "shorter-name"}) {
      const int err_fd = ::open((io.path() / rule).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      runs.push_back(Spawn(dir_.path(),
                           {".", "--no-cache", "--autocheck", rule, "--perform", "delete"},
                           io.path() / (std::string(rule) + ".out"), err_fd));
      ::close(err_fd);
    }
    // A file the other run removed first is a failure of this one (status 1), never a loss.
    for (pid_t pid : runs) EXPECT_LE(static_cast<unsigned>(WaitExit(pid)), 1u);
    int left = 0;
    for (const auto& name : group) left += fs::exists(dir_.path() / name) ? 1 : 0;
    EXPECT_GE(left, 1) << ReadFile(io.path() / "longer-name.out")
                       << ReadFile(io.path() / "shorter-name.out");
  }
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

TEST_F(ScanTool, PathsThatAreNotUtf8ComeBackAsTheirExactBytes) {
  const std::string odd = "we\"ird\nname\\.png";
  const std::string latin1 = "caf\xe9.png";  // not UTF-8
  fs::copy_file(a_, dir_.path() / odd);
  fs::copy_file(a_, dir_.path() / latin1);
  fs::rename(dir_.path() / "broken.png", dir_.path() / "bro\xefken.png");
  const JsonValue doc = ScanJson({"--no-rotate90", "--no-rotate270"});
  ASSERT_EQ(doc["groups"].size(), 1u);
  EXPECT_EQ(MemberNames(doc["groups"][0]),
            (std::set<std::string>{"a.png", "a_copy.png", odd, "caf\xef\xbf\xbd.png"}));
  for (const auto& member : doc["groups"][0]["members"].items) {
    if (member["path"].text.find("caf") == std::string::npos) continue;
    // The text is readable, the bytes name the file.
    const std::string bytes = FromBase64(member["path_bytes"].text);
    EXPECT_EQ(bytes, (dir_.path() / latin1).string());
    EXPECT_TRUE(fs::exists(bytes));
  }
  ASSERT_EQ(doc["corrupt"].size(), 1u);
  ASSERT_EQ(doc["corrupt_bytes"].size(), 1u);
  EXPECT_EQ(FromBase64(doc["corrupt_bytes"][0].text), (dir_.path() / "bro\xefken.png").string());
  EXPECT_FALSE(doc.has("folders_bytes"));
}

TEST_F(ScanTool, InterruptWritesThePartialResultBesideAnEarlierFile) {
  // Enough files that the scan is still running when the interrupt arrives.
  for (int i = 0; i < 400; ++i)
    fs::copy_file(a_, dir_.path() / ("many" + std::to_string(i) + ".png"));
  dir_.write("F.json", "an earlier result");
  Terminal terminal;
  ASSERT_GE(terminal.slave, 0);
  test::TempDir io("io");
  const pid_t pid =
      Spawn(dir_.path(), {"--format", "json", "--output", "F.json", "--project", "P.kvelt", "."},
            io.path() / "out", terminal.slave);
  terminal.HandOver();
  ASSERT_GT(pid, 0);

  std::string seen;
  ReadUntil(terminal.master, "\r", seen);  // the progress shows: the scan runs
  ::kill(pid, SIGINT);
  ReadUntil(terminal.master, "never written", seen);  // until the tool closes the terminal
  EXPECT_EQ(WaitExit(pid), 130);

  // The phase line ends where the scan stopped, a note says so, and the summary comes last.
  const std::vector<std::string> lines = ShownLines(seen);
  const auto note =
      std::find(lines.begin(), lines.end(),
                "pictwin-scan: the scan was interrupted; what it had found is written");
  ASSERT_NE(note, lines.end()) << seen;
  ASSERT_NE(note, lines.begin()) << seen;
  EXPECT_NE((note - 1)->find(", interrupted"), std::string::npos) << seen;
  EXPECT_NE(lines.back().find(" files read, "), std::string::npos) << seen;
  // The earlier complete file stays as it was and the partial result goes beside it; where no
  // file was, the partial result takes the name. Standard error tells where each went.
  EXPECT_EQ(ReadFile(dir_.path() / "F.json"), "an earlier result");
  const JsonValue doc = JsonReader::Parse(ReadFile(dir_.path() / "F.json.partial"));
  EXPECT_TRUE(doc["aborted"].boolean);
  TProjectContent project;
  std::string error;
  EXPECT_TRUE(ReadProjectFile((dir_.path() / "P.kvelt").string(), project, error)) << error;
  EXPECT_NE(seen.find("the partial result goes to F.json.partial; the earlier output F.json is "
                      "kept as it was"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("the project P.kvelt holds a partial result"), std::string::npos) << seen;
  std::set<std::string> partial;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    if (entry.path().filename().string().find(".part") != std::string::npos)
      partial.insert(entry.path().filename().string());
  EXPECT_EQ(partial, std::set<std::string>{"F.json.partial"});
  EXPECT_EQ(ReadFile(io.path() / "out"), "");
}

TEST_F(ScanTool, ATerminalShowsEachPhaseAndASummaryAlsoWithoutDuplicates) {
  fs::remove(dir_.path() / "a_copy.png");
  fs::remove(dir_.path() / "a_rot90.png");
  Terminal terminal;
  ASSERT_GE(terminal.slave, 0);
  test::TempDir io("io");
  const pid_t pid = Spawn(dir_.path(), {"."}, io.path() / "out", terminal.slave);
  terminal.HandOver();
  ASSERT_GT(pid, 0);
  std::string seen;
  ReadUntil(terminal.master, "never written", seen);
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(ReadFile(io.path() / "out"), "");  // no group, no line

  // a.png, b.png and the damaged file are considered; the damaged one is not compared.
  const std::vector<std::string> lines = ShownLines(seen);
  ASSERT_EQ(lines.size(), 4u) << seen;
  EXPECT_EQ(lines[0].rfind("Listing files: 3 of 3 files (100%), ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Preprocessing: 3 of 3 files (100%), ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("Comparing: 2 of 2 files (100%), ", 0), 0u) << lines[2];
  EXPECT_EQ(
      lines[3].rfind("pictwin-scan: 0 groups, 0 files in groups, 3 files read, 1 corrupt, ", 0), 0u)
      << lines[3];
  // Each phase line tells the time it took.
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(lines[i].find(" elapsed"), std::string::npos) << i;
}

TEST_F(ScanTool, QuietDrawsNoProgressEvenOnATerminal) {
  Terminal terminal;
  ASSERT_GE(terminal.slave, 0);
  test::TempDir io("io");
  const pid_t pid = Spawn(dir_.path(), {"--quiet", "."}, io.path() / "out", terminal.slave);
  terminal.HandOver();
  std::string seen;
  ReadUntil(terminal.master, "never written", seen);
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(seen, "");
}

TEST_F(ScanTool, CacheNamesAreNamesAndNothingIsWrittenOutsideTheCacheFolder) {
  const fs::path cache_folder = dir_.path() / "caches";
  WriteString("Settings", "CacheFolder", cache_folder.string() + "/");
  auto escaped = [&] {
    size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      found += entry.path().filename().string().rfind("escaped", 0) == 0;
    return found;
  };

  // Given on the command line: refused before anything runs.
  ToolRun run = RunTool(dir_.path(), {"--cache", "../escaped", "."});
  EXPECT_EQ(run.code, 2);
  // Saved in the settings: the scan says so and runs without a cache.
  WriteString("Settings", "CacheName", "../escaped");
  run = RunTool(dir_.path(), {"--format", "json", "."});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.err.find("\"../escaped\" is not a plain name"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(JsonReader::Parse(run.out)["counts"]["decoded"].number, 5);
  EXPECT_EQ(escaped(), 0u);
  EXPECT_FALSE(fs::exists(cache_folder));

  // A plain name lands in the cache folder.
  WriteString("Settings", "CacheName", "plain");
  EXPECT_EQ(RunTool(dir_.path(), {"--quiet", "."}).code, 0);
  EXPECT_TRUE(fs::exists(cache_folder / "plain_1.idx"));
}

TEST_F(ScanTool, TrashFoldersAreNeverScanned) {
  const fs::path b = dir_.path() / "b.png";
  const fs::path share = dir_.path() / "share";
  for (const fs::path& copy :
       {dir_.path() / ".Trash-1000/files/b.png", dir_.path() / "sub/.Trash/0/files/b.png",
        share / "Trash/files/b.png"}) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(b, copy);
  }
  test::ScopedEnv xdg("XDG_DATA_HOME", share.c_str());
  const JsonValue doc = ScanJson({"--recurse", "--no-cache"});
  ASSERT_EQ(doc["groups"].size(), 1u);
  EXPECT_EQ(MemberNames(doc["groups"][0]),
            (std::set<std::string>{"a.png", "a_copy.png", "a_rot90.png"}));
}

// A cache on a full disk: the scan's results stand, and the lost stores are told.
TEST_F(ScanTool, ACacheThatCannotBeWrittenIsTold) {
  test::TempDir cache_dir("fullcache");
  test::TmpfsMount full(cache_dir.path(), "8k");
  if (!full.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  WriteString("Settings", "CacheFolder", cache_dir.path().string() + "/");
  const ToolRun run =
      RunTool(dir_.path(), {"--format", "json", "--cache", "full", dir_.path().string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const JsonValue doc = JsonReader::Parse(run.out);
  EXPECT_EQ(doc["groups"].size(), 1u);
  const JsonValue& failures = doc["cache_write_failures"];
  EXPECT_GT(failures["count"].number, 0);
  EXPECT_NE(failures["error"].text.find(std::strerror(ENOSPC)), std::string::npos)
      << failures["error"].text;
  EXPECT_NE(run.err.find("pictwin-scan: The signature cache could not store "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(failures["error"].text), std::string::npos) << run.err;
  // A cache that can be written has nothing to tell.
  EXPECT_EQ(ScanJson({"--no-cache"})["cache_write_failures"]["count"].number, 0);
}

TEST_F(ScanTool, OutputAndProjectPathsAreCheckedBeforeTheScan) {
  const std::vector<std::vector<std::string>> cases = {
      {".", "--output", "nodir/r.txt"},
      {".", "--project", "nodir/p.kvelt"},
      {".", "--output", "."},
      {"--read-project", "missing.kvelt"},
  };
  for (const auto& args : cases) {
    const ToolRun run = RunTool(dir_.path(), args);
    EXPECT_EQ(run.code, 1) << args[2];
    EXPECT_EQ(run.err.rfind("pictwin-scan: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "nodir"));
}

TEST_F(ScanTool, ReadProjectPrintsTheSavedResultSet) {
  const ToolRun scanned =
      RunTool(dir_.path(), {".", "--project", "p.kvelt", "--output", "scanned.txt"});
  ASSERT_EQ(scanned.code, 0) << scanned.err;
  ToolRun read = RunTool(dir_.path(), {"--read-project", "p.kvelt", "--output", "read.txt"});
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_EQ(ReadFile(dir_.path() / "read.txt"), ReadFile(dir_.path() / "scanned.txt"));

  read = RunTool(dir_.path(), {"--read-project", "p.kvelt", "--format", "json"});
  ASSERT_EQ(read.code, 0) << read.err;
  const JsonValue doc = JsonReader::Parse(read.out);
  EXPECT_EQ(doc["project"].text, "p.kvelt");
  EXPECT_TRUE(doc["method"].is_null());
  EXPECT_TRUE(doc["timings"].is_null());
  ASSERT_EQ(doc["groups"].size(), 1u);
  EXPECT_EQ(MemberNames(doc["groups"][0]),
            (std::set<std::string>{"a.png", "a_copy.png", "a_rot90.png"}));
  EXPECT_EQ(doc["counts"]["files"].number, 3);

  // Two members that are one file (a hard link) say so; the identity is taken from the files.
  fs::create_hard_link(a_, dir_.path() / "a_link.png");
  TDVezere engine;
  auto group = std::make_unique<TDGroup>();
  for (const char* name : {"a.png", "a_link.png", "a_copy.png"}) {
    engine.FImages.push_back(TDImage::Create((dir_.path() / name).string()));
    engine.FImages.back()->FGroup = group.get();
    group->Add(engine.FImages.back().get());
  }
  AppendGroup(engine.FGroups, std::move(group));
  TProject project;
  std::string error;
  ASSERT_TRUE(project.SaveAs((dir_.path() / "linked.kvelt").string(), engine, error)) << error;
  read = RunTool(dir_.path(), {"--read-project", "linked.kvelt", "--format", "json"});
  ASSERT_EQ(read.code, 0) << read.err;
  std::map<std::string, bool> same;
  const JsonValue linked = JsonReader::Parse(read.out);
  for (const auto& member : linked["groups"][0]["members"].items)
    same[fs::path(member["path"].text).filename().string()] = member["same_file"].boolean;
  EXPECT_EQ(same, (std::map<std::string, bool>{
                      {"a.png", true}, {"a_link.png", true}, {"a_copy.png", false}}));
}

}  // namespace
}  // namespace sorvelin

// The result lines of the batch result file, as the command-line search and the scanner write them.
#include "engine/batch_result.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "support/temp_dir.h"

namespace sorvelin {
namespace {

class BatchResult : public ::testing::Test {
 protected:
  TDImage* Image(const std::string& path, float similarity) {
    images_.push_back(TDImage::Create(path, 1));
    images_.back()->FSimilarity = similarity;
    return images_.back().get();
  }
  void Group(std::initializer_list<TDImage*> members) {
    auto group = std::make_unique<TDGroup>();
    for (TDImage* image : members) group->Add(image);
    AppendGroup(groups_, std::move(group));
  }

  std::vector<std::unique_ptr<TDImage>> images_;
  TDGroupList groups_;
};

TEST_F(BatchResult, OneSourceLineThenNumberedDuplicatesPerGroup) {
  Group({Image("/p/a.jpg", 1.0f), Image("/p/sub/a copy.png", 0.973f), Image("/q/a2.jpg", 0.95f)});
  Group({});  // an emptied group writes nothing
  Group({Image("/p/b.jpg", 1.0f), Image("/p/b2.jpg", 0.9996f)});
  EXPECT_EQ(BatchResultLines(groups_),
            (std::vector<std::string>{
                "* DUPLICATES OF SOURCE IMAGE * : /p/a.jpg",
                "*** DUPLICATE 1 (SIMILARITY 97.3) *** : /p/sub/a copy.png",
                "*** DUPLICATE 2 (SIMILARITY 95.0) *** : /q/a2.jpg",
                "* DUPLICATES OF SOURCE IMAGE * : /p/b.jpg",
                "*** DUPLICATE 1 (SIMILARITY 100.0) *** : /p/b2.jpg",
            }));
}

TEST_F(BatchResult, SimilarityComesFromTheCallersFunction) {
  // A target listed under two sources shows its similarity to each line's own source.
  TDImage* shared = Image("/t/shared.jpg", 0.5f);
  Group({Image("/s/one.jpg", 1.0f), shared});
  Group({Image("/s/two.jpg", 1.0f), shared});
  const auto per_group = [](const TDGroup& group, const TDImage&) {
    return group.FNumber == 1 ? 0.91f : 0.88f;
  };
  const auto lines = BatchResultLines(groups_, per_group);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "*** DUPLICATE 1 (SIMILARITY 91.0) *** : /t/shared.jpg");
  EXPECT_EQ(lines[3], "*** DUPLICATE 1 (SIMILARITY 88.0) *** : /t/shared.jpg");
}

TEST(SimilarityPercentText, OneDecimalClampedAndNeverNan) {
  const std::pair<float, const char*> cases[] = {
      {1.0f, "100.0"},
      {0.973f, "97.3"},
      {0.95f, "95.0"},
      {0.5f, "50.0"},
      {0.99949f, "99.9"},
      {0.0f, "0.0"},
      {-0.0f, "0.0"},
      {-0.2f, "0.0"},
      {1.7f, "100.0"},
      {std::numeric_limits<float>::quiet_NaN(), "0.0"},
      {std::numeric_limits<float>::infinity(), "100.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(SimilarityPercentText(value), text) << value;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in the folder, so that a test sees any file a write left behind.
std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(ResultFile, LinesEndInCrLfAndTheFileIsReplacedWhole) {
  EXPECT_EQ(JoinResultLines({}), "");
  EXPECT_EQ(JoinResultLines({"a", "b"}), "a\r\nb\r\n");
  EXPECT_EQ(JoinResultLines({"a"}, "\n"), "a\n");

  test::TempDir dir("result");
  const std::string path = dir.write("out.txt", "an older and much longer content\r\n");
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  std::string error;
  ASSERT_TRUE(WriteResultFile(path, "x\r\n", error)) << error;
  EXPECT_EQ(ReadAll(path), "x\r\n");
  // The new file takes the old one's rights, and no temporary file stays beside it.
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"out.txt"}));

  // A link keeps pointing at the result, which is replaced.
  std::filesystem::create_directory(dir.path() / "real");
  std::filesystem::create_symlink("real/target.txt", dir.path() / "link.txt");
  ASSERT_TRUE(WriteResultFile(dir.file("link.txt"), "through the link", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(ReadAll(dir.path() / "real/target.txt"), "through the link");

  // A folder in the way, a missing folder: the reason names the path.
  EXPECT_FALSE(WriteResultFile(dir.path().string(), "x", error));
  EXPECT_NE(error.find(dir.path().string()), std::string::npos);
  EXPECT_FALSE(WriteResultFile(dir.file("no/such/out.txt"), "x", error));
  EXPECT_NE(error.find("no/such/out.txt: No such file or directory"), std::string::npos) << error;
  // A device is written in place; a full one fails, never silently.
  EXPECT_FALSE(WriteResultFile("/dev/full", "x", error));
  EXPECT_NE(error.find("/dev/full: No space left on device"), std::string::npos) << error;
  EXPECT_TRUE(WriteResultFile("/dev/null", "x", error)) << error;
}

TEST(ResultFile, AWriteThatFailsHalfwayLeavesTheEarlierFileWhole) {
  // A file-size limit makes the write fail after its first bytes, as a full disk does.
  test::TempDir dir("fullwrite");
  const std::string earlier = "* DUPLICATES OF SOURCE IMAGE * : /a.jpg\r\n";
  const std::string path = dir.write("out.txt", earlier);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool written = WriteResultFile(path, std::string(10000, 'x'), error);
    const bool named = error == path + ": File too large";
    ::_exit(written ? 1 : named ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // 1: reported as written, 2: the reason was not named
  EXPECT_EQ(ReadAll(path), earlier);
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"out.txt"}));
}

TEST(ResultFile, ThePathIsCheckedWithoutCreatingAnything) {
  test::TempDir dir("check");
  const std::string existing = dir.write("old.txt", "kept");
  struct Case {
    std::string path;
    bool ok;
    std::string reason;
  };
  const Case cases[] = {
      {existing, true, ""},
      {dir.file("new.txt"), true, ""},
      {"/dev/null", true, ""},
      {dir.file("missing/new.txt"), false, "No such file or directory"},
      {dir.path().string(), false, "Is a directory"},
      {existing + "/below.txt", false, "Not a directory"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(CheckResultPath(c.path, error), c.ok) << c.path;
    if (!c.ok && !c.reason.empty()) {
      EXPECT_EQ(error, c.path + ": " + c.reason);
    }
  }
  EXPECT_EQ(ReadAll(existing), "kept");
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"old.txt"}));
}

}  // namespace
}  // namespace sorvelin

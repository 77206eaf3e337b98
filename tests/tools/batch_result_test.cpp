// The result lines of the batch result file, as the command-line search and the scanner write them.
#include "engine/batch_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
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

TEST(ResultFile, LinesEndInCrLfAndTheFileIsReplaced) {
  EXPECT_EQ(JoinResultLines({}), "");
  EXPECT_EQ(JoinResultLines({"a", "b"}), "a\r\nb\r\n");
  EXPECT_EQ(JoinResultLines({"a"}, "\n"), "a\n");

  test::TempDir dir("result");
  const std::string path = dir.write("out.txt", "an older and much longer content\r\n");
  std::string error;
  ASSERT_TRUE(WriteResultFile(path, "x\r\n", error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "x\r\n");

  // A folder in the way, a missing folder: the reason names the path.
  EXPECT_FALSE(WriteResultFile(dir.path().string(), "x", error));
  EXPECT_NE(error.find(dir.path().string()), std::string::npos);
  EXPECT_FALSE(WriteResultFile(dir.file("no/such/out.txt"), "x", error));
  EXPECT_NE(error.find("no/such/out.txt"), std::string::npos);
  // A full device fails at the write or the close, never silently.
  EXPECT_FALSE(WriteResultFile("/dev/full", "x", error));
}

}  // namespace
}  // namespace sorvelin

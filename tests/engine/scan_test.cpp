// End-to-end visual scans over folders of real image files the test makes with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "engine/scan_flags.h"
#include "engine/scan_thread.h"
#include "imaging/decoder_fixtures.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"
#include "synthetic_images.h"

namespace sorvelin {
namespace {

using test::Convert;
using test::GroupNames;

class VisualScan : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSimilarity(90);
    finder_.SetFilters(test::PictureMasks());
  }

  void SetSimilarity(float percent) {
    options_.Method.Similarity = percent;
    options_.Compare.Threshold = TCompareOptions::FromSimilarity(percent).Threshold;
  }

  void Scan(const std::vector<TFolderEntry>& folders) {
    engine_.FFolders = folders;
    TDVezereThread thread(engine_, options_, finder_);
    thread.Execute();
  }

  test::TempDir dir_{"scan"};
  TScanOptions options_;  // the visual method, the default variant pairs
  TFindFile finder_;
  TDVezere engine_;
};

TEST_F(VisualScan, GroupsExactlyTheTransformedCopies) {
  const auto& d = dir_.path();
  const std::string a = (d / "a.png").string(), b = (d / "sub/b.png").string();
  std::filesystem::create_directories(d / "sub");
  ASSERT_TRUE(Convert("-size 400x300 -seed 11 plasma:fractal -blur 0x2 " + a));
  ASSERT_TRUE(Convert("-size 360x360 -seed 12 plasma:fractal -blur 0x2 " + b));
  ASSERT_TRUE(Convert("-size 300x200 -seed 13 plasma:fractal -blur 0x2 " + (d / "c.jpg").string()));
  ASSERT_TRUE(Convert(a + " -rotate 90 " + (d / "a_rot90.jpg").string()));
  ASSERT_TRUE(Convert(a + " -bordercolor black -border 40 " + (d / "sub/a_border.png").string()));
  ASSERT_TRUE(Convert(a + " -resize 50% -quality 85 " + (d / "a_small.jpg").string()));
  ASSERT_TRUE(Convert(b + " -rotate 180 " + (d / "b_rot180.tif").string()));
  ASSERT_TRUE(Convert(b + " " + (d / "b_copy.webp").string()));
  // Not images: a zero-byte file is skipped by the walk, a damaged one is reported.
  dir_.write("empty.jpg", "");
  dir_.write("broken.png", "\x89PNG\r\n\x1a\n garbage");

  Scan({{d.string() + "/", 0}});

  EXPECT_EQ(GroupNames(engine_), (std::set<std::set<std::string>>{
                                     {"a.png", "a_rot90.jpg", "a_border.png", "a_small.jpg"},
                                     {"b.png", "b_rot180.tif", "b_copy.webp"}}));
  EXPECT_EQ(engine_.FCorruptImages, std::vector<std::string>{(d / "broken.png").string()});
  EXPECT_TRUE(engine_.FAccessDenied.empty());
  EXPECT_EQ(engine_.FImages.size(), 7u);  // ungrouped records are dropped
  EXPECT_EQ(engine_.FPhase.load(), 3);
  for (const auto& group : engine_.FGroups) {
    EXPECT_EQ((*group)[0]->FSimilarity, 1.0f);
    for (const TDImage* image : *group) EXPECT_GT(image->FWidth, 0);
  }
}

TEST_F(VisualScan, FramedPicturesMatchTheirOwnCopiesAndNotEachOther) {
  // Quiet pictures in a wide white frame: the frame is most of what their whole pictures show,
  // so two different ones correlate highly as wholes; inside the frames they differ.
  const auto& d = dir_.path();
  auto path = [&](const char* name) { return (d / name).string(); };
  ASSERT_TRUE(Convert("-size 300x300 -seed 51 plasma:grey45-grey55 -blur 0x3 " + path("a.png")));
  ASSERT_TRUE(Convert("-size 300x300 -seed 52 plasma:grey45-grey55 -blur 0x3 " + path("b.png")));
  for (const char* p : {"a", "b"})
    ASSERT_TRUE(Convert(path((std::string(p) + ".png").c_str()) +
                        " -bordercolor white -border 30 " +
                        path((std::string(p) + "_white.png").c_str())));
  ASSERT_TRUE(Convert(path("a_white.png") + " -rotate 90 " + path("a_white_rot90.png")));
  ASSERT_TRUE(Convert(path("a.png") + " -bordercolor black -border 12 " + path("a_black.png")));

  for (float similarity : {95.0f, 90.0f, 85.0f}) {
    SetSimilarity(similarity);
    Scan({{d.string() + "/", 0}});
    EXPECT_EQ(GroupNames(engine_), (std::set<std::set<std::string>>{
                                       {"a.png", "a_black.png", "a_white.png", "a_white_rot90.png"},
                                       {"b.png", "b_white.png"}}))
        << similarity;
  }
}

TEST_F(VisualScan, SmoothLookAlikesStayOutOfTheGroupOfAPictureAndItsCopies) {
  // Wallpapers of one layout, and a window of the scene drawn as a picture of its own, correlate
  // with the picture at over 90 % as brightness grids.
  const auto& d = dir_.path();
  auto path = [&](const char* name) { return (d / name).string(); };
  test::WritePng(path("a.png"), test::MakeWallpaper(300, 200, 1));
  test::WritePng(path("other.png"), test::MakeWallpaper(300, 200, 2));
  test::WritePng(path("window.png"), test::MakeWallpaper(180, 200, 1, 0, 0.6));
  ASSERT_TRUE(Convert(path("a.png") + " -resize 50% " + path("a_small.jpg")));
  ASSERT_TRUE(Convert(path("a.png") + " -quality 60 " + path("a_q60.jpg")));
  ASSERT_TRUE(Convert(path("a.png") + " -rotate 90 " + path("a_rot90.png")));
  ASSERT_TRUE(Convert(path("a.png") + " -bordercolor white -border 18 " + path("a_white.png")));

  for (float similarity : {95.0f, 90.0f}) {
    SetSimilarity(similarity);
    Scan({{d.string() + "/", 0}});
    EXPECT_EQ(GroupNames(engine_),
              (std::set<std::set<std::string>>{
                  {"a.png", "a_small.jpg", "a_q60.jpg", "a_rot90.png", "a_white.png"}}))
        << similarity;
  }
}

TEST_F(VisualScan, CopiesFormTheSameGroupsInEveryRun) {
  // Many equal pictures compared side by side: the groups must not depend on which comparison
  // task finishes first (one group per picture, founded by its first file in list order).
  const auto& d = dir_.path();
  for (int p = 0; p < 3; ++p) {
    const std::string first = (d / ("p" + std::to_string(p) + "_0.png")).string();
    ASSERT_TRUE(Convert("-size 160x120 -seed " + std::to_string(31 + p) +
                        " plasma:fractal -blur 0x2 " + first));
    for (int k = 1; k < 8; ++k)
      std::filesystem::copy_file(first,
                                 d / ("p" + std::to_string(p) + "_" + std::to_string(k) + ".png"));
  }
  auto ordered_groups = [&] {
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : engine_.FGroups) {
      groups.emplace_back();
      for (const TDImage* image : *group) groups.back().push_back(image->FName);
    }
    return groups;
  };
  Scan({{d.string() + "/", 0}});
  const auto first_run = ordered_groups();
  ASSERT_EQ(first_run.size(), 3u);
  for (const auto& group : first_run) EXPECT_EQ(group.size(), 8u);
  for (int run = 0; run < 4; ++run) {
    Scan({{d.string() + "/", 0}});
    EXPECT_EQ(ordered_groups(), first_run) << "run " << run;
  }
}

TEST_F(VisualScan, SelfScanDisabledFolderKeepsItsCopiesApart) {
  const auto& d = dir_.path();
  std::filesystem::create_directories(d / "keep");
  std::filesystem::create_directories(d / "other");
  const std::string a = (d / "keep/a.png").string();
  ASSERT_TRUE(Convert("-size 200x150 -seed 21 plasma:fractal -blur 0x2 " + a));
  std::filesystem::copy_file(a, d / "keep/a_copy.png");
  Scan({{(d / "keep/").string(), kFolderSelfScanDisabled}});
  EXPECT_TRUE(engine_.FGroups.empty());

  // The same files are compared with images below another folder entry.
  std::filesystem::copy_file(a, d / "other/a_other.png");
  Scan({{(d / "keep/").string(), kFolderSelfScanDisabled}, {(d / "other/").string(), 0}});
  ASSERT_EQ(engine_.FGroups.size(), 1u);
  EXPECT_EQ(engine_.FGroups[0]->Count(), 3u);
}

TEST_F(VisualScan, NestedAndRepeatedFoldersAreWalkedOnce) {
  const auto& d = dir_.path();
  std::filesystem::create_directories(d / "A/B");
  const std::string a = (d / "A/B/x.png").string();
  ASSERT_TRUE(Convert("-size 200x150 -seed 31 plasma:fractal -blur 0x2 " + a));
  std::filesystem::copy_file(a, d / "A/y.png");
  const std::string root = (d / "A/").string();
  Scan({{root, 0}, {(d / "A/B/").string(), 0}, {root, 0}});
  ASSERT_EQ(engine_.FGroups.size(), 1u);
  EXPECT_EQ(engine_.FGroups[0]->Count(), 2u);  // each file found once
}

TEST_F(VisualScan, AbortBeforeComparingLeavesNoGroups) {
  const auto& d = dir_.path();
  ASSERT_TRUE(Convert("-size 200x150 -seed 41 plasma:fractal " + (d / "x.png").string()));
  std::filesystem::copy_file(d / "x.png", d / "y.png");
  engine_.FFolders = {{d.string() + "/", 0}};
  TDVezereThread thread(engine_, options_, finder_);
  // Hold the scan at its first pause point (the walk's first folder), then stop it there.
  thread.Pause();
  thread.Start();
  while (!thread.Held()) std::this_thread::yield();
  AbortRequested = true;
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(engine_.FGroups.empty());
  EXPECT_TRUE(engine_.FImages.empty());
  AbortRequested = false;
}

TEST_F(VisualScan, ASampleThatMatchesNothingIsAGroupOfItsOwnInsideTheSearchedFolders) {
  const auto& d = dir_.path();
  const std::string root = d.string() + "/";
  std::filesystem::create_directories(d / "in");
  std::filesystem::create_directories(d / "out");
  ASSERT_TRUE(Convert("-size 300x200 -seed 71 plasma:fractal -blur 0x2 " + root + "in/a.png"));
  ASSERT_TRUE(Convert(root + "in/a.png -resize 50% -quality 85 " + root + "in/a_small.jpg"));
  ASSERT_TRUE(Convert("-size 300x200 -seed 72 plasma:fractal -blur 0x2 " + root + "in/lone.png"));
  ASSERT_TRUE(Convert("-size 300x200 -seed 73 plasma:fractal -blur 0x2 " + root + "in/other.png"));
  std::filesystem::copy_file(d / "in/other.png", d / "in/other_copy.png");
  ASSERT_TRUE(Convert("-size 300x200 -seed 74 plasma:fractal -blur 0x2 " + root + "out/far.png"));
  engine_.FSampleSearch = true;
  engine_.FSampleFiles = {root + "in/a.png", root + "in/lone.png", root + "out/far.png"};

  Scan({{root + "in/", 0}});

  // The sample outside the searched folder matches nothing and is not reported; files that
  // are not samples are never compared with each other.
  EXPECT_EQ(GroupNames(engine_),
            (std::set<std::set<std::string>>{{"a.png", "a_small.jpg"}, {"lone.png"}}));
  for (const auto& group : engine_.FGroups) EXPECT_TRUE((*group)[0]->FIsSample);
}

}  // namespace
}  // namespace sorvelin

// End-to-end scans with the methods that compare files without decoding them.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <set>
#include <string>

#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "engine/scan_thread.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

using test::GroupNames;

class NonVisualScan : public ::testing::Test {
 protected:
  void SetUp() override { finder_.SetFilters(test::PictureMasks()); }

  void Scan(int method, const std::vector<TFolderEntry>& folders) {
    method_.FindMode = static_cast<uint8_t>(method);
    engine_.FFolders = folders;
    TScanOptions options;
    options.Method = method_;
    TDVezereThread thread(engine_, options, finder_);
    thread.Execute();
  }

  std::string Root() const { return dir_.path().string() + "/"; }

  test::TempDir dir_{"nvscan"};
  // The method's parameters as the settings hold them by default.
  TResultMethod method_{.Similarity = 95, .Duration = 1};
  TFindFile finder_;
  TDVezere engine_;
};

TEST_F(NonVisualScan, IdenticalAndEqualSizeMethods) {
  std::filesystem::create_directories(dir_.path() / "sub");
  const std::string a(40000, 'a');
  std::string a_late = a;
  a_late.back() = 'b';  // differs only in its last byte, in chunk 1
  dir_.write("a.jpg", a);
  dir_.write("sub/a_copy.png", a);
  dir_.write("a_late.gif", a_late);
  dir_.write("b.jpg", std::string(1000, 'x'));
  dir_.write("b_other.tif", std::string(1000, 'y'));
  dir_.write("b_copy.jpg", std::string(1000, 'x'));
  dir_.write("lonely.jpg", std::string(1234, 'z'));
  dir_.write("empty.jpg", "");
  dir_.write("empty2.jpg", "");

  Scan(1, {{Root(), 0}});
  EXPECT_EQ(GroupNames(engine_),
            (std::set<std::set<std::string>>{{"a.jpg", "a_copy.png"}, {"b.jpg", "b_copy.jpg"}}));
  for (const auto& group : engine_.FGroups)
    for (const TDImage* image : *group) EXPECT_EQ(image->FSimilarity, 1.0f);

  Scan(2, {{Root(), 0}});
  EXPECT_EQ(GroupNames(engine_),
            (std::set<std::set<std::string>>{{"a.jpg", "a_copy.png", "a_late.gif"},
                                             {"b.jpg", "b_other.tif", "b_copy.jpg"}}));
  EXPECT_EQ(engine_.FPhase.load(), 3);
}

TEST_F(NonVisualScan, DistinctSizesAreAllDroppedAndSelfScanIsHonoured) {
  dir_.write("one.jpg", "1");
  dir_.write("two.jpg", "22");
  dir_.write("three.jpg", "333");
  Scan(2, {{Root(), 0}});
  EXPECT_TRUE(engine_.FGroups.empty());
  EXPECT_EQ(engine_.FFileCount.load(), 0);

  // Copies below one folder with self-scan disabled are not compared with each other.
  std::filesystem::create_directories(dir_.path() / "keep");
  dir_.write("keep/x.jpg", "same bytes");
  dir_.write("keep/y.jpg", "same bytes");
  Scan(1, {{Root() + "keep/", kFolderSelfScanDisabled}});
  EXPECT_TRUE(engine_.FGroups.empty());
}

TEST_F(NonVisualScan, ImageSizeComesFromTheHeader) {
  const std::string png = dir_.file("p.png");
  ASSERT_EQ(std::system(("convert -size 30x20 xc:red " + png + " >/dev/null 2>&1").c_str()), 0);
  std::filesystem::copy_file(png, dir_.path() / "p_copy.png");
  Scan(1, {{Root(), 0}});
  ASSERT_EQ(engine_.FGroups.size(), 1u);
  for (const TDImage* image : *engine_.FGroups[0]) {
    EXPECT_EQ(image->FWidth, 30);
    EXPECT_EQ(image->FHeight, 20);
  }
}

TEST_F(NonVisualScan, ASampleThatMatchesNothingIsAGroupOfItsOwn) {
  // The lone sample's size is shared with no file: the methods that pair by size would drop
  // it unread, yet a sample is reported whether or not anything matches it.
  std::filesystem::create_directories(dir_.path() / "in");
  dir_.write("in/sample.jpg", std::string(1000, 's'));
  dir_.write("in/copy.jpg", std::string(1000, 's'));
  dir_.write("in/lone.jpg", std::string(1234, 'l'));
  dir_.write("in/x.jpg", std::string(2000, 'x'));
  dir_.write("in/x_copy.jpg", std::string(2000, 'x'));
  for (int method : {1, 2}) {
    engine_.FSampleSearch = true;
    engine_.FSampleFiles = {Root() + "in/sample.jpg", Root() + "in/lone.jpg"};
    Scan(method, {{Root() + "in/", 0}});
    EXPECT_EQ(GroupNames(engine_),
              (std::set<std::set<std::string>>{{"sample.jpg", "copy.jpg"}, {"lone.jpg"}}))
        << method;
  }
}

// A small JPEG with the given EXIF fields written through Exiv2 (none: no EXIF at all).
void MakeJpeg(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& tags) {
  ASSERT_EQ(std::system(("convert -size 16x8 xc:gray " + path + " >/dev/null 2>&1").c_str()), 0);
  if (tags.empty()) return;
  auto image = Exiv2::ImageFactory::open(path);
  Exiv2::ExifData exif;
  for (const auto& [key, value] : tags) exif[key] = value;
  image->setExifData(exif);
  image->writeMetadata();
}

TEST_F(NonVisualScan, ExifDateWindow) {
  MakeJpeg(dir_.file("a.jpg"), {{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:00:00"}});
  MakeJpeg(dir_.file("b.jpg"), {{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:00:01"}});
  MakeJpeg(dir_.file("c.jpg"), {{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:00:03"}});
  MakeJpeg(dir_.file("d.jpg"), {{"Exif.Image.Make", "Canon"}});  // file time instead
  MakeJpeg(dir_.file("none.jpg"), {});
  method_.Duration = 1;
  Scan(3, {{Root(), 0}});
  EXPECT_EQ(GroupNames(engine_), (std::set<std::set<std::string>>{{"a.jpg", "b.jpg"}}));
  for (const TDImage* image : *engine_.FGroups[0]) {
    EXPECT_EQ(image->FWidth, 16);
    EXPECT_EQ(image->FHeight, 8);
  }
  method_.Duration = 3;
  Scan(3, {{Root(), 0}});
  EXPECT_EQ(GroupNames(engine_), (std::set<std::set<std::string>>{{"a.jpg", "b.jpg", "c.jpg"}}));
  method_.Duration = 0;
  Scan(3, {{Root(), 0}});
  EXPECT_TRUE(engine_.FGroups.empty());
}

TEST_F(NonVisualScan, ExifDateGroupsHoldOnlyTimesWithinTheWindowOfTheFirst) {
  // 10:00:01 is within 2 seconds of both others, but 10:00:00 and 10:00:03 are 3 seconds apart:
  // the group founded by the first time does not take the third in through the second. The
  // third and a fourth time near it still make a group of their own.
  // One folder each, listed in this order, so the first time founds the group.
  std::vector<TFolderEntry> folders;
  const char* times[] = {"10:00:00", "10:00:01", "10:00:03", "10:00:05"};
  for (int k = 1; k <= 4; ++k) {
    const std::string sub = Root() + std::to_string(k) + "/";
    std::filesystem::create_directories(sub);
    MakeJpeg(sub + std::to_string(k) + ".jpg",
             {{"Exif.Photo.DateTimeOriginal", std::string("2019:07:14 ") + times[k - 1]}});
    folders.push_back({sub, 0});
  }
  method_.Duration = 2;
  Scan(3, folders);
  EXPECT_EQ(GroupNames(engine_),
            (std::set<std::set<std::string>>{{"1.jpg", "2.jpg"}, {"3.jpg", "4.jpg"}}));
}

TEST_F(NonVisualScan, ExifTagExactAndSimilar) {
  MakeJpeg(dir_.file("a.jpg"), {{"Exif.Image.Make", "Canon"}});
  MakeJpeg(dir_.file("b.jpg"), {{"Exif.Image.Make", "Canon "}});
  MakeJpeg(dir_.file("c.jpg"), {{"Exif.Image.Make", "Canon Inc."}});
  MakeJpeg(dir_.file("d.jpg"), {{"Exif.Image.Make", "Canon Inx"}});
  MakeJpeg(dir_.file("blank.jpg"), {{"Exif.Image.Make", "   "}});
  method_.EXIFTagIndex = 2;
  method_.Similarity = 100;
  Scan(4, {{Root(), 0}});
  EXPECT_EQ(GroupNames(engine_), (std::set<std::set<std::string>>{{"a.jpg", "b.jpg"}}));
  method_.Similarity = 80;  // Canon vs Canon Inc. is 0.5; Canon Inc. vs Canon Inx is 0.9
  Scan(4, {{Root(), 0}});
  EXPECT_EQ(GroupNames(engine_),
            (std::set<std::set<std::string>>{{"a.jpg", "b.jpg"}, {"c.jpg", "d.jpg"}}));
}

TEST_F(NonVisualScan, ExifTagGroupsHoldOnlyTextsSimilarToTheFirst) {
  // Each text is 5/6 like the next, but the ends are only 4/6 alike: at 80 % the third does not
  // join the first's group through the second.
  // One folder each, listed in this order, so the first text founds the group.
  std::vector<TFolderEntry> folders;
  const char* texts[] = {"abcdef", "abcdeX", "abcdXY"};
  for (int k = 1; k <= 3; ++k) {
    const std::string sub = Root() + std::to_string(k) + "/";
    std::filesystem::create_directories(sub);
    MakeJpeg(sub + std::to_string(k) + ".jpg", {{"Exif.Image.Model", texts[k - 1]}});
    folders.push_back({sub, 0});
  }
  method_.EXIFTagIndex = 3;
  method_.Similarity = 80;
  Scan(4, folders);
  EXPECT_EQ(GroupNames(engine_), (std::set<std::set<std::string>>{{"1.jpg", "2.jpg"}}));
}

}  // namespace
}  // namespace sorvelin

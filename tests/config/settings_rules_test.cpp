// The file-type table and masks, the "|" lists and word tests, and the after-scan check.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/bar_list.h"
#include "app/file_times.h"
#include "config/settings.h"
#include "engine/file_types.h"
#include "store_fixture.h"
#include "support/idle_power.h"

namespace sorvelin {
namespace {

using SettingsRulesTest = test::StoreTest;

// The 21 terms of the mask sum add up to 89, the same count FillFileMasks yields with every type
// on; itRAW alone gives 40 of them.
TEST(FileTypeTable, CoversEveryBitOnceWithDicomLast) {
  const auto table = FileTypeTable();
  ASSERT_EQ(table.size(), kFileTypeCount);
  std::set<int> bits;
  size_t masks = 0;
  for (size_t row = 0; row < table.size(); ++row) {
    bits.insert(table[row].type);
    masks += table[row].masks.size();
    // Apart from itDCM, each of the first 16 rows sits at the index equal to its type bit. itDCM
    // is checked on its own to be the last row.
    if (table[row].type != itDCM && row < 16) {
      EXPECT_EQ(table[row].type, static_cast<int>(row));
    }
  }
  EXPECT_EQ(bits.size(), kFileTypeCount);
  EXPECT_EQ(table.back().type, itDCM);
  EXPECT_EQ(FileTypeInfo(itRAW).masks.size(), 40u);
  EXPECT_STREQ(FileTypeInfo(itHEIC).label, "HEIC Files (*.heic; *.heif)");
  EXPECT_EQ(masks,
            5u + 1 + 1 + 6 + 4 + 6 + 1 + 3 + 1 + 1 + 1 + 1 + 1 + 4 + 1 + 40 + 3 + 1 + 3 + 1 + 4);
}

TEST_F(SettingsRulesTest, FillFileMasksFollowsTheTableOrder) {
  TSettings s(&probe_);
  // The "stale" entry shows that FillFileMasks replaces the vector's contents instead of appending
  // to them.
  std::vector<std::string> masks = {"stale"};
  s.FillFileMasks(masks);
  ASSERT_EQ(masks.size(), 89u);
  EXPECT_EQ(masks.front(), "*.jpg");
  EXPECT_EQ(std::vector<std::string>(masks.end() - 5, masks.end()),
            (std::vector<std::string>{"*.avif", "*.dcm", "*.dicom", "*.dic", "*.v2"}));

  // The output follows the table order, not the order of set(): gif (1 mask), then hdp (3 masks),
  // then the 4 itDCM masks last, 8 in all.
  s.FileTypes.reset().set(itDCM).set(itGIF).set(itHDP);
  s.FillFileMasks(masks);
  EXPECT_EQ(masks, (std::vector<std::string>{"*.gif", "*.hdp", "*.wdp", "*.jxr", "*.dcm", "*.dicom",
                                             "*.dic", "*.v2"}));
  s.FileTypes.reset();
  s.FillFileMasks(masks);
  // With no type set the result is empty; no default type is filled in.
  EXPECT_TRUE(masks.empty());
}

// Only "|" splits the text: the blanks around "exf" stay in the entry, and the empty piece after
// the trailing bar is dropped. So two entries result, while SidecarExts keeps the raw text as
// given.
TEST_F(SettingsRulesTest, BarListsSplitOnlyAtTheBarAndCompareIgnoringCase) {
  TSettings s(&probe_);
  s.SetSidecarExts("XMP| exf |");
  EXPECT_EQ(s.SidecarExts(), "XMP| exf |");
  EXPECT_EQ(s.SidecarExtList(), (std::vector<std::string>{"XMP", " exf "}));
  EXPECT_EQ(s.GetSidecarExt(1), " exf ");
  // Any index outside 0..size-1, negative ones included, gives an empty string.
  EXPECT_EQ(s.GetSidecarExt(2), "");
  EXPECT_EQ(s.GetSidecarExt(-1), "");
  EXPECT_EQ(barlist::IndexOf(s.SidecarExtList(), "xmp"), 0);
  EXPECT_EQ(barlist::IndexOf(s.SidecarExtList(), "exf"), -1);  // the blanks belong to the entry

  // Case is ignored for non-ASCII letters too, so "*.ÄPF" matches "*.äpf". A mere prefix such as
  // "*.jp" does not match.
  s.SetExcludeExt("*.JPG|*.ÄPF");
  EXPECT_TRUE(barlist::Contains(s.ExcludeExtList(), "*.jpg"));
  EXPECT_TRUE(barlist::Contains(s.ExcludeExtList(), "*.äpf"));
  EXPECT_FALSE(barlist::Contains(s.ExcludeExtList(), "*.jp"));
}

TEST_F(SettingsRulesTest, WordTestsMatchSubstringsAndMasksIgnoringCase) {
  TSettings s(&probe_);
  struct Case {
    const char* words;
    const char* path;
    bool name_hit;  // NameHasExcludeWord and NameHasQuickCheckWord
  };
  // These tests look at the file name without its folder and extension. A plain word matches as a
  // case-insensitive substring. A word holding "?" or "*" must match the whole name, with "?"
  // taking exactly one character. Empty entries never match, so neither "" nor "x||" gives a hit.
  const Case cases[] = {
      {"copy", "/p/Holiday Copy (2).JPG", true},
      {"DSC????", "/p/dsc0123.jpg", true},    // mask over the whole name
      {"DSC????", "/p/dsc01234.jpg", false},  // one character too many
      {"d*4", "/p/DSC01234.jpg", true},
      {"jpg", "/p/photo.jpg", false},        // the extension is not part of the name
      {"photos", "/photos/img.jpg", false},  // nor is the folder
      {"ÄPFEL", "/p/grüne äpfel.png", true},
      {"a b", "/p/ab.png", false},  // the blank belongs to the word
      {"", "/p/anything.png", false},
      {"x||", "/p/anything.png", false},
      {"[a]", "/p/[a].png", true},  // no character sets: brackets stand for themselves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.words) + " / " + c.path);
    s.SetExcludeFileNameWords(c.words);
    s.SetQuickCheckFileNameWords(c.words);
    EXPECT_EQ(s.NameHasExcludeWord(c.path), c.name_hit);
    EXPECT_EQ(s.NameHasQuickCheckWord(c.path), c.name_hit);
  }
  s.SetExcludeFileNameWords("Backup|*/old/*");
  EXPECT_TRUE(s.PathHasExcludeWord("/home/u/BACKUPS/2020/"));
  EXPECT_TRUE(s.PathHasExcludeWord("/home/u/old/"));
  EXPECT_FALSE(s.PathHasExcludeWord("/home/u/older/"));
  // The quick-check list still holds "[a]" from the last loop case, so the exclude words set above
  // do not reach it.
  EXPECT_FALSE(s.NameHasQuickCheckWord("/home/u/backup.jpg"));  // the other list
}

TEST_F(SettingsRulesTest, ExcludeRulesAndQuickCheckCriteriaComeFromTheSettings) {
  TSettings s(&probe_);
  const TFileTime modified = 133551396000000000ULL;
  const auto image = TDImage::Create("/home/u/backup/IMG_1.jpg", 5000, modified);
  EXPECT_FALSE(s.IsExcludedFromAutoCheck(*image));
  EXPECT_FALSE(s.MatchesQuickCheck(*image));  // no criterion active

  s.SetExcludeFileNameWords("Backup");
  s.DoNotMarkFolders = true;
  EXPECT_FALSE(s.IsExcludedFromAutoCheck(*image));  // the path counts only with the words box
  // With both boxes on, the folder "/home/u/backup/" gives the hit, since the name IMG_1 holds no
  // "Backup".
  s.DoNotMarkFileNames = true;
  EXPECT_TRUE(s.IsExcludedFromAutoCheck(*image));
  s.DoNotMarkFileNames = false;
  s.DoNotMarkBiggerFileSize = true;
  // Type 1 counts in KB, so 4 × 1024 = 4096 bytes, which 5000 exceeds. Type 2 counts in MB, which
  // it does not exceed.
  s.BiggerFileSize = 4;
  s.BiggerFileSizeType = 1;
  EXPECT_TRUE(s.IsExcludedFromAutoCheck(*image));  // 5000 > 4096
  s.BiggerFileSizeType = 2;
  EXPECT_FALSE(s.IsExcludedFromAutoCheck(*image));
  s.DoNotMarkNewerFiles = true;
  // TDateTime counts in days, so subtracting 1 puts the threshold a day before the file's date,
  // which makes the file newer.
  s.NewerFilesDate64 = FileTimeToDateTime(modified) - 1;
  EXPECT_TRUE(s.IsExcludedFromAutoCheck(*image));
  s.DoNotMarkNewerFiles = false;
  // The size rule is still on but does not hit at type 2; the exclusion now comes from the
  // extension mask, matched ignoring case.
  s.SetExcludeExt("*.png|*.JPG");
  EXPECT_TRUE(s.IsExcludedFromAutoCheck(*image));

  // Quick check needs every active criterion to hold: folder and extension come first, then name
  // words, size and date are added one at a time.
  s.QuickCheckFolders = {"/home/u/"};
  s.SetQuickCheckExt("*.png");
  EXPECT_FALSE(s.MatchesQuickCheck(*image));
  s.SetQuickCheckExt("*.png|*.JPG");
  EXPECT_TRUE(s.MatchesQuickCheck(*image));
  s.QuickCheckFileNamesBool = true;
  s.SetQuickCheckFileNameWords("dsc");
  EXPECT_FALSE(s.MatchesQuickCheck(*image));
  s.SetQuickCheckFileNameWords("dsc|img_");
  EXPECT_TRUE(s.MatchesQuickCheck(*image));
  s.QuickCheckSmallerFiles = true;
  s.QuickCheckSmallerFileSize = 4;
  s.QuickCheckSmallerFileSizeType = 1;
  EXPECT_FALSE(s.MatchesQuickCheck(*image));  // 5000 is not below 4096
  s.QuickCheckSmallerFiles = false;
  s.QuickCheckOlderFiles = true;
  s.QuickCheckOlderFilesDate64 = FileTimeToDateTime(modified) + 1;
  EXPECT_TRUE(s.MatchesQuickCheck(*image));
  // Folder comparison keeps case, so "/home/U/" misses the image's folder.
  s.QuickCheckFolders = {"/home/U/"};
  EXPECT_FALSE(s.MatchesQuickCheck(*image));
}

// Actions 0 to 2 need no permission; 3 and 6 share the log-off/shutdown text, and 4 and 5 name
// stand-by and hibernate. With permission every action passes silently. Without it, the silent
// call only returns false, while the non-silent call also sends exactly one message to the sink.
// The check never changes AfterScan.
TEST_F(SettingsRulesTest, AfterScanCheckNamesWhatTheSystemCannotDo) {
  const std::string shutdown =
      "You don't have permissions to log-off or shutdown the system!\r\n"
      "Please change the after scan setting.";
  const std::string standby =
      "Stand-by is not supported on this system!\r\nPlease change the after scan setting.";
  const std::string hibernate =
      "Hibernate is not supported on this system!\r\nPlease change the after scan setting.";
  const std::string expected[] = {"", "", "", shutdown, standby, hibernate, shutdown};
  TSettings s(&probe_);
  test::IdlePower power(true);
  std::vector<std::string> shown;
  auto sink = [&](const std::string& m) { shown.push_back(m); };
  for (int action = 0; action <= 6; ++action) {
    SCOPED_TRACE(action);
    s.AfterScan = static_cast<uint8_t>(action);
    power.allowed = true;
    shown.clear();
    EXPECT_TRUE(s.CheckAfterScanAction(false, power, sink));
    EXPECT_TRUE(shown.empty());

    power.allowed = false;
    EXPECT_EQ(s.CheckAfterScanAction(true, power, sink), expected[action].empty());
    EXPECT_TRUE(shown.empty());  // silent
    EXPECT_EQ(s.CheckAfterScanAction(false, power, sink), expected[action].empty());
    if (expected[action].empty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      EXPECT_EQ(shown, std::vector<std::string>{expected[action]});
    }
    EXPECT_EQ(s.AfterScan, action);
  }
}

}  // namespace
}  // namespace sorvelin

/*
 * Runs AutoCheckGroup over small groups of TDImage and reads back which members each rule marks,
 * then tests TExcludeRules and TQuickCheckCriteria on single images. Marks builds a TDVezere that
 * owns the images and two folders, one flagged kFolderExcludedFromAutoCheck. It fills a TDGroup in
 * the given order and applies one rule together with an exclude rule for "*.KEEP", returning one
 * digit per member. Dates are file ticks of 100 ns counted from kBase, so cases shift them by kMs
 * or kDay.
 */
#include "engine/auto_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/file_times.h"
#include "engine/dvezere.h"

namespace sorvelin {
namespace {

// 2024-03-17 09:00 UTC; dates below are ticks (100 ns) from here.
constexpr TFileTime kBase = 133551396000000000ULL;
// 1 ms is 10,000 ticks of 100 ns.
constexpr int64_t kMs = 10000;
// 86,400 s × 10,000,000 ticks per second = 864,000,000,000 ticks.
constexpr int64_t kDay = 864000000000LL;

// One member: files below /prot/ lie in a folder flagged as excluded from auto-check, files
// named *.keep are protected by the do-not-mark rules of Run.
struct Member {
  std::string path;
  // The defaults give a 100-byte, 100 × 100 file dated at kBase, so a case lists only the fields
  // it varies.
  int64_t size = 100;
  int width = 100, height = 100;
  int64_t ticks = 0;  // from kBase; kNoDate for a file without a date
  uint8_t check = 0;  // the state before the run
};
// Far below any offset the cases use, so it can flag an undated member; Marks turns it into a zero
// file date.
constexpr int64_t kNoDate = INT64_MIN;

// Runs the rule over one group and returns the marks as "0"/"1" per member in group order.
std::string Marks(int rule, const std::vector<Member>& members) {
  TDVezere engine;
  // Each entry pairs a folder with its flags: files under "/prot/" get the
  // excluded-from-auto-check flag, files under "/p/" none.
  engine.FFolders = {{"/p/", 0}, {"/prot/", kFolderExcludedFromAutoCheck}};
  TDGroup group;
  for (const Member& m : members) {
    const TFileTime modified = m.ticks == kNoDate ? 0 : kBase + static_cast<TFileTime>(m.ticks);
    // The engine owns the images through unique_ptr. The group keeps plain pointers, which stay
    // valid as FImages grows because the pointed-to images do not move.
    engine.FImages.push_back(TDImage::Create(m.path, m.size, modified));
    TDImage& image = *engine.FImages.back();
    // FModified is set to 0 directly, so the rule sees an undated image.
    if (m.ticks == kNoDate) image.FModified = 0;
    image.FWidth = m.width;
    image.FHeight = m.height;
    // The mark from before the run is set first, so cases can show which marks a rule clears.
    image.FCheckState = m.check;
    group.Add(&image);
  }
  TExcludeRules rules;
  // The mask is in capitals while members use ".keep", so these cases also rely on masks ignoring
  // case.
  rules.Extensions = {"*.KEEP"};
  AutoCheckGroup(group, rule, rules, engine);
  std::string marks;
  // Each check state becomes '0' plus its value, so a mark left at 2 would show as "2".
  for (const TDImage* image : group) marks += static_cast<char>('0' + image->FCheckState);
  return marks;
}

struct RuleCase {
  const char* what;
  int rule;
  std::vector<Member> members;
  const char* marks;
};

TEST(AutoCheckGroup, RulesMarkAllButTheKeeper) {
  // Most rules keep one file per group and mark the others. In the first case, sizes 100, 200 and
  // 200 under acSmallerSizes make 200 the best value. Of the two files with it the last, c, stays,
  // so a and b are marked: "110". Files under "/prot/" or named *.keep are never marked; the cases
  // show when they replace the kept file.
  const RuleCase cases[] = {
      {"sizes: of two equal best files the last stays",
       acSmallerSizes,
       {{"/p/a.jpg", 100}, {"/p/b.jpg", 200}, {"/p/c.jpg", 200}},
       "110"},
      {"larger sizes keep the smallest",
       acLargerSizes,
       {{"/p/a.jpg", 300}, {"/p/b.jpg", 100}, {"/p/c.jpg", 200}},
       "101"},
      {"size: a protected smaller file is no extra keeper (E = 1 is not above T = 1)",
       acSmallerSizes,
       {{"/prot/a.jpg", 100}, {"/p/b.jpg", 300}},
       "00"},
      {"size: protected files outnumbering the candidates let the best one be marked",
       acSmallerSizes,
       {{"/prot/a.jpg", 300}, {"/p/b.keep", 300}, {"/p/c.jpg", 300}},
       "001"},
      {"size: one protected tie among two candidates marks only the first candidate",
       acSmallerSizes,
       {{"/prot/a.jpg", 300}, {"/p/b.jpg", 300}, {"/p/c.jpg", 300}},
       "010"},
      {"size: the best value counts protected files too",
       acSmallerSizes,
       {{"/p/a.jpg", 100}, {"/p/big.keep", 900}, {"/p/c.jpg", 200}},
       "101"},
      {"names: a protected folder file lets the only candidate be marked",
       acLongerNames,
       {{"/prot/abcd.jpg", 100}, {"/p/a.jpg", 100}},  // "abcd.jpg" 8, "a.jpg" 5
       "01"},
      {"names: a do-not-mark file is the group's unmarked one",
       acLongerNames,
       {{"/p/abcde", 100}, {"/p/fghij", 100}, {"/p/long.keep", 100}},
       "110"},
      {"names: without protection the last shortest stays",
       acLongerNames,
       {{"/p/abcde", 100}, {"/p/fghij", 100}, {"/p/long.jpg", 100}},
       "101"},
      {"shorter names keep the longest",
       acShorterNames,
       {{"/p/ab.jpg"}, {"/p/abcdef.jpg"}, {"/p/abc.jpg"}},
       "101"},
      {"shorter paths keep the longest folder",
       acShorterPaths,
       {{"/p/a.jpg"}, {"/p/deep/er/a.jpg"}, {"/p/x/a.jpg"}},
       "101"},
      {"longer paths keep the shortest folder",
       acLongerPaths,
       {{"/p/x/a.jpg"}, {"/p/a.jpg"}, {"/p/deep/a.jpg"}},
       "101"},
      {"older dates keep the newest; a file without a date is the oldest",
       acOlderDates,
       {{"/p/a.jpg", 100, 100, 100, kNoDate},
        {"/p/b.jpg", 100, 100, 100, kDay},
        {"/p/c.jpg", 100, 100, 100, 0}},
       "101"},
      {"newer dates keep the oldest; equal dates tie",
       acNewerDates,
       {{"/p/a.jpg", 100, 100, 100, 0},
        {"/p/b.jpg", 100, 100, 100, kDay},
        {"/p/c.jpg", 100, 100, 100, 0}},
       "110"},
      {"dates less than 1 ms apart are one date",
       acNewerDates,
       {{"/p/a.jpg", 100, 100, 100, 0}, {"/p/b.jpg", 100, 100, 100, kMs - 1}},
       "10"},
      {"dates 1 ms apart are two dates",
       acNewerDates,
       {{"/p/a.jpg", 100, 100, 100, 0}, {"/p/b.jpg", 100, 100, 100, kMs}},
       "01"},
      {"dates: the best value ignores protected files",
       acOlderDates,
       {{"/prot/new.jpg", 100, 100, 100, kDay},
        {"/p/b.jpg", 100, 100, 100, 0},
        {"/p/c.jpg", 100, 100, 100, -kDay}},
       "011"},
      {"dimensions: smaller areas, then the smaller files of the largest area",
       acSmallerDimensions,
       {{"/p/a.jpg", 50, 100, 100},
        {"/p/b.jpg", 100, 200, 200},
        {"/p/c.jpg", 300, 200, 200},
        {"/p/d.jpg", 300, 200, 200}},
       "1110"},
      {"dimensions: a single image of the largest area is never marked",
       acSmallerDimensions,
       {{"/p/a.jpg", 900, 100, 100}, {"/p/b.jpg", 10, 300, 200}},
       "10"},
      {"dimensions: area is the product, so 400x100 beats 150x150",
       acSmallerDimensionsOrSizes,
       {{"/p/a.jpg", 100, 400, 100}, {"/p/b.jpg", 900, 150, 150}},
       "01"},
      {"dimensions: a protected image of the largest area is no candidate",
       acSmallerDimensions,
       {{"/prot/a.jpg", 300, 200, 200}, {"/p/b.jpg", 100, 200, 200}, {"/p/c.jpg", 100, 100, 100}},
       "001"},
      {"rule 1 with equal dimensions marks nothing",
       acSmallerDimensions,
       {{"/p/a.jpg", 100}, {"/p/b.jpg", 300}, {"/p/c.jpg", 200}},
       "000"},
      {"rule 3 with equal dimensions keeps the largest file",
       acSmallerDimensionsOrSizes,
       {{"/p/a.jpg", 100}, {"/p/b.jpg", 300}, {"/p/c.jpg", 200}},
       "101"},
      {"rule 2 with different dimensions marks nothing",
       acSmallerSizesEqualDimensions,
       {{"/p/a.jpg", 100, 100, 100}, {"/p/b.jpg", 300, 100, 120}},
       "00"},
      {"rule 2 with equal dimensions keeps the largest file",
       acSmallerSizesEqualDimensions,
       {{"/p/a.jpg", 100}, {"/p/b.jpg", 300}},
       "10"},
      {"rule 0 clears every mark, user marks too",
       acNone,
       {{"/p/a.jpg", 100, 100, 100, 0, 2}, {"/p/b.jpg", 300, 100, 100, 0, 1}},
       "00"},
      {"a rule clears user marks before marking",
       acSmallerSizes,
       {{"/p/a.jpg", 300, 100, 100, 0, 2}, {"/p/b.jpg", 100, 100, 100, 0, 2}},
       "01"},
      {"an index outside the list marks nothing", 12, {{"/p/a.jpg", 100}, {"/p/b.jpg", 300}}, "00"},
      {"all files in flagged folders: nothing is marked",
       acSmallerSizes,
       {{"/prot/a.jpg", 100}, {"/prot/b.jpg", 300}},
       "00"},
  };
  // Each failure names its case through the what text.
  for (const RuleCase& c : cases) EXPECT_EQ(Marks(c.rule, c.members), c.marks) << c.what;
}

// Besides marking, AutoCheckGroup stores on each image whether it lies in a flagged folder and
// whether the exclude rules match it, even under acNone.
TEST(AutoCheckGroup, SetsTheProtectionMarksFromRulesAndFolderFlags) {
  TDVezere engine;
  engine.FFolders = {{"/p/", 0}, {"/p/Keep/", kFolderExcludedFromAutoCheck}};
  TDGroup group;
  for (const char* path : {"/p/Keep/sub/a.jpg", "/p/keep/b.jpg", "/p/c.png"}) {
    engine.FImages.push_back(TDImage::Create(path, 100, kBase));
    group.Add(engine.FImages.back().get());
  }
  TExcludeRules rules;
  rules.Extensions = {"*.PNG"};
  AutoCheckGroup(group, acNone, rules, engine);
  // Folder flags follow the file system's rule: "/p/keep/" is another folder than "/p/Keep/".
  EXPECT_EQ(group[0]->FInProtectedFolder, 1);
  EXPECT_EQ(group[1]->FInProtectedFolder, 0);
  EXPECT_EQ(group[2]->FInProtectedFolder, 0);
  EXPECT_EQ(group[0]->FExcludedByRule, 0);
  // "*.PNG" matches c.png ignoring case, so only c is excluded by the rule.
  EXPECT_EQ(group[2]->FExcludedByRule, 1);
}

// An image of the path and size, dated at ticks from kBase.
std::unique_ptr<TDImage> Image(const std::string& path, int64_t size = 100, int64_t ticks = 0) {
  // Create gets kBase plus ticks; callers zero FModified themselves for an undated file.
  auto image = TDImage::Create(path, size, kBase + static_cast<TFileTime>(ticks));
  return image;
}

TEST(ExcludeRules, EachTestOnItsOwn) {
  // The image's own local date-time, so that the date cases hold in every time zone.
  const TDateTime at_base = FileTimeToDateTime(kBase);
  // Date pickers may give fractions of a millisecond.
  const TDateTime at_base_late = at_base + 0.9 / 86400000.0;
  struct Case {
    const char* what;
    TExcludeRules rules;
    std::string path;
    int64_t size;
    int64_t ticks;
    bool excluded;
  };
  auto with = [](auto change) {
    TExcludeRules r;
    change(r);
    return r;
  };
  // Unit 1 is KB and unit 2 is MB, so 1023 lies below 1 KB (1024 bytes) and 2,097,153 lies one
  // byte above 2 MB. A unit of 3, or a bigger threshold left at 0, disables the test. Date cases
  // place the file whole ms around the threshold, and a gap under 1 ms counts as equal. Words need
  // NameWords, and the folder counts only with FolderWords on as well.
  const Case cases[] = {
      {"no rule", {}, "/p/a.jpg", 100, 0, false},
      {"extension mask ignoring case", with([](auto& r) { r.Extensions = {"*.JPG"}; }), "/p/a.jpg",
       100, 0, true},
      {"another extension", with([](auto& r) { r.Extensions = {"*.png"}; }), "/p/a.jpg", 100, 0,
       false},
      {"a mask is no wildcard", with([](auto& r) { r.Extensions = {"*.j*"}; }), "/p/a.jpg", 100, 0,
       false},
      {"words in the name", with([](auto& r) { r.NameWords = true, r.Words = {"Copy"}; }),
       "/p/my copy.jpg", 100, 0, true},
      {"words need their box", with([](auto& r) { r.Words = {"copy"}; }), "/p/my copy.jpg", 100, 0,
       false},
      {"word as a mask", with([](auto& r) { r.NameWords = true, r.Words = {"DSC????"}; }),
       "/p/dsc1234.jpg", 100, 0, true},
      {"the folder counts only with match full path",
       with([](auto& r) { r.NameWords = true, r.Words = {"backup"}; }), "/backup/a.jpg", 100, 0,
       false},
      {"match full path",
       with([](auto& r) { r.NameWords = r.FolderWords = true, r.Words = {"backup"}; }),
       "/home/Backups/a.jpg", 100, 0, true},
      {"match full path needs the words box",
       with([](auto& r) { r.FolderWords = true, r.Words = {"backup"}; }), "/backup/a.jpg", 100, 0,
       false},
      {"smaller than 1 KB",
       with([](auto& r) { r.Smaller = true, r.SmallerSize = 1, r.SmallerUnit = 1; }), "/p/a.jpg",
       1023, 0, true},
      {"not smaller than 1 KB",
       with([](auto& r) { r.Smaller = true, r.SmallerSize = 1, r.SmallerUnit = 1; }), "/p/a.jpg",
       1024, 0, false},
      {"an unknown unit disables the threshold",
       with([](auto& r) { r.Smaller = true, r.SmallerSize = 1, r.SmallerUnit = 3; }), "/p/a.jpg", 1,
       0, false},
      {"bigger than 2 MB",
       with([](auto& r) { r.Bigger = true, r.BiggerSize = 2, r.BiggerUnit = 2; }), "/p/a.jpg",
       2097153, 0, true},
      {"a bigger threshold of 0 is off", with([](auto& r) { r.Bigger = true; }), "/p/a.jpg", 100, 0,
       false},
      {"older by 1 ms", with([&](auto& r) { r.Older = true, r.OlderDate = at_base; }), "/p/a.jpg",
       100, -kMs, true},
      {"within 1 ms is not older",
       with([&](auto& r) { r.Older = true, r.OlderDate = at_base_late; }), "/p/a.jpg", 100, 0,
       false},
      {"newer by 1 ms", with([&](auto& r) { r.Newer = true, r.NewerDate = at_base; }), "/p/a.jpg",
       100, kMs, true},
      {"within 1 ms is not newer", with([&](auto& r) { r.Newer = true, r.NewerDate = at_base; }),
       "/p/a.jpg", 100, kMs - 1, false},
  };
  // Each case gets a fresh image with its own path, size and tick offset.
  for (const Case& c : cases)
    EXPECT_EQ(c.rules.Matches(*Image(c.path, c.size, c.ticks)), c.excluded) << c.what;

  // A file without a date is older than any date.
  TExcludeRules older;
  older.Older = true;
  older.OlderDate = at_base;
  auto undated = Image("/p/a.jpg");
  // With FModified at 0 the file is undated, and the older test treats it as older than at_base.
  undated->FModified = 0;
  EXPECT_TRUE(older.Matches(*undated));
}

TEST(QuickCheckCriteria, EveryActiveCriterionMustHold) {
  const TDateTime at_base = FileTimeToDateTime(kBase);
  auto with = [](auto change) {
    TQuickCheckCriteria c;
    change(c);
    return c;
  };
  const auto photos_png = with([](auto& c) {
    c.Folders = {"/photos/"};
    c.Extensions = {"*.png"};
  });
  // A size threshold of 0 acts differently on each side. Bigger than 0 is active and matches any
  // non-empty file. Smaller than 0 is not active, so it neither matches alone nor blocks another
  // criterion.
  const auto bigger_0 = with([](auto& c) { c.Bigger = true; });
  const auto smaller_0 = with([](auto& c) { c.Smaller = true; });
  const auto smaller_0_bigger_0 = with([](auto& c) { c.Smaller = c.Bigger = true; });
  // 3000 × 1,048,576 = 3,145,728,000 bytes, and the file must be strictly bigger.
  const auto over_3000_mb = with([](auto& c) {
    c.Bigger = true;
    c.BiggerSize = 3000;
    c.BiggerUnit = 2;
  });
  const auto words = with([](auto& c) {
    c.NameWords = true;
    c.Words = {"img_"};
  });
  const auto words_off = with([](auto& c) { c.Words = {"img_"}; });
  // A match must be newer than at_base and older than one day later; within 1 ms of either end
  // counts as on that date and fails.
  const auto between = with([&](auto& c) {
    c.Newer = true;
    c.NewerDate = at_base;
    c.Older = true;
    c.OlderDate = FileTimeToDateTime(kBase + kDay);
  });
  struct Case {
    const char* what;
    // Refers to one of the criteria objects above, which live until the test ends, so the array
    // holds no copies.
    const TQuickCheckCriteria& criteria;
    std::string path;
    int64_t size;
    int64_t ticks;
    bool matches;
  };
  const TQuickCheckCriteria none;
  // Folders match as whole folder prefixes, so subfolders hit while "/photosx/" misses. Folder
  // case counts and extension case does not. Words look at the name only, so an "img_" folder
  // gives no hit.
  const Case cases[] = {
      {"no criterion active", none, "/photos/a.png", 100, 0, false},
      {"folder without the extension", photos_png, "/photos/a.jpg", 100, 0, false},
      {"subfolder with the extension in capitals", photos_png, "/photos/Sub/b.PNG", 100, 0, true},
      {"a folder that only starts alike", photos_png, "/photosx/b.png", 100, 0, false},
      {"folders follow the file system's rule", photos_png, "/Photos/b.png", 100, 0, false},
      {"bigger than 0: any non-empty file", bigger_0, "/p/a.jpg", 1, 0, true},
      {"bigger than 0: not an empty one", bigger_0, "/p/a.jpg", 0, 0, false},
      {"smaller than 0 is not active", smaller_0, "/p/a.jpg", 1, 0, false},
      {"smaller than 0 does not prevent a match", smaller_0_bigger_0, "/p/a.jpg", 1, 0, true},
      {"3000 MB is 3145728000 bytes", over_3000_mb, "/p/a.jpg", 3145728000LL, 0, false},
      {"one byte over 3000 MB", over_3000_mb, "/p/a.jpg", 3145728001LL, 0, true},
      {"word in the name", words, "/p/IMG_0001.jpg", 100, 0, true},
      {"word not in the name", words, "/img_/a.jpg", 100, 0, false},
      {"words need their box", words_off, "/p/IMG_0001.jpg", 100, 0, false},
      {"between the dates", between, "/p/a.jpg", 100, kDay / 2, true},
      {"on the after date (within 1 ms)", between, "/p/a.jpg", 100, kMs - 1, false},
      {"1 ms after the after date", between, "/p/a.jpg", 100, kMs, true},
      {"on the before date", between, "/p/a.jpg", 100, kDay, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.criteria.Matches(*Image(c.path, c.size, c.ticks)), c.matches) << c.what;
}

}  // namespace
}  // namespace sorvelin

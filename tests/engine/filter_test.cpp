/*
 * Checks TFilter::Matches, which decides from a folder path and a directory entry whether a file
 * hits the filter's rules. The rules cover size limits in their units, listed folders and
 * folder-name words, extension masks, file-name words and masks, and date limits on a chosen file
 * time. Word and size rules are switched on by their flags; the folder list and extension masks
 * are active whenever they hold entries. In FilterMode 0, and in the unset mode 5, one matching
 * rule is enough. In mode 1 every active rule must match.
 */
#include "engine/filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/file_times.h"
#include "engine/dimage.h"

namespace sorvelin {
namespace {

// Builds a directory entry with the given size and times. Across the date cases, a zero creation
// time counts as older than the limit and never as newer.
TDirEntry Entry(const std::string& name, int64_t size = 1000, TFileTime write = 0,
                TFileTime creation = 0, TFileTime access = 0) {
  TDirEntry e;
  e.Name = name;
  e.Size = size;
  e.LastWrite = write;
  e.Creation = creation;
  e.LastAccess = access;
  return e;
}

// Encodes a calendar day at midnight. The EXPECT reports any date that TryEncodeDateTime refuses,
// which would otherwise leave 0.
TDateTime Date(int y, int m, int d) {
  TDateTime out = 0;
  EXPECT_TRUE(TryEncodeDateTime(y, m, d, 0, 0, 0, 0, out));
  return out;
}

// Noon UTC of a day; the dates under test lie days apart, so the local zone never decides.
TFileTime FileDay(int y, int m, int d) {
  return DateTimeToFileTime(Date(y, m, d) + 0.5);
}

struct Case {
  const char* what;
  std::string folder;
  TDirEntry entry;
  bool matches;
};

void Expect(const TFilter& f, std::initializer_list<Case> cases) {
  // Matches takes the folder and the entry separately; the failure message joins them into one
  // path.
  for (const Case& c : cases)
    EXPECT_EQ(f.Matches(c.folder, c.entry), c.matches)
        << c.what << ": " << c.folder << c.entry.Name;
}

TEST(FilterMatchesTest, SizeRulesCountInTheirUnits) {
  TFilter f;
  f.FiltDoNotMarkSmallerFileSize = true;
  f.FiltSmallerFileSize = 100;
  // Type 1 counts the limit in KB of 1024 bytes. 100 gives 102400, so 102399 is smaller and 102400
  // is not.
  f.FiltSmallerFileSizeType = 1;
  Expect(f, {{"one byte under 100 KB", "/p/", Entry("a.jpg", 102399), true},
             {"exactly 100 KB", "/p/", Entry("a.jpg", 102400), false}});

  // Type 2 counts in MB: 100 × 1048576 = 104857600.
  f.FiltSmallerFileSizeType = 2;
  Expect(f, {{"under 100 MB", "/p/", Entry("a.jpg", 104857599), true},
             {"100 MB", "/p/", Entry("a.jpg", 104857600), false}});

  f.FiltSmallerFileSize = 0;  // no limit: nothing is smaller
  Expect(f, {{"small limit 0", "/p/", Entry("a.jpg", 0), false}});

  f.FiltDoNotMarkSmallerFileSize = false;
  f.FiltDoNotMarkBiggerFileSize = true;
  f.FiltBiggerFileSize = 0;  // a limit of 0 still applies
  Expect(f, {{"large limit 0, empty file", "/p/", Entry("a.jpg", 0), false},
             {"large limit 0, one byte", "/p/", Entry("a.jpg", 1), true}});
  f.FiltBiggerFileSize = 2000;
  // Type 0 counts in bytes, and the large rule is strict, so exactly 2000 is not bigger.
  f.FiltBiggerFileSizeType = 0;
  Expect(f, {{"at the large limit", "/p/", Entry("a.jpg", 2000), false},
             {"over the large limit", "/p/", Entry("a.jpg", 2001), true}});
  // The limit in MB is multiplied in 64 bits.
  f.FiltBiggerFileSize = 4096;
  f.FiltBiggerFileSizeType = 2;
  // 4096 << 20 is 4294967296 bytes, which is more than 32 bits can hold.
  Expect(f, {{"4 GB is not over 4096 MB", "/p/", Entry("a.jpg", int64_t{4096} << 20), false},
             {"over 4096 MB", "/p/", Entry("a.jpg", (int64_t{4096} << 20) + 1), true}});
}

TEST(FilterMatchesTest, FolderExtensionAndNameRules) {
  TFilter f;
  f.FiltFolders = {"/photos/", "/scans"};  // the second lacks its delimiter
  // A listed folder covers itself and every folder below it, but only at a whole-name boundary. So
  // "/photos2/" is not under "/photos/", and "/scans" acts as "/scans/". Letter case counts.
  Expect(f, {{"listed folder", "/photos/", Entry("a.jpg"), true},
             {"below a listed folder", "/photos/2020/", Entry("a.jpg"), true},
             {"longer sibling name", "/photos2/", Entry("a.jpg"), false},
             {"missing delimiter still marks a folder", "/scans2/", Entry("a.jpg"), false},
             {"entry without delimiter", "/scans/x/", Entry("a.jpg"), true},
             {"case differs: another folder here", "/Photos/", Entry("a.jpg"), false}});

  f.FiltDoNotMarkFolderNames = true;
  // Words are separated by "|". A plain word is searched anywhere in the folder path, ignoring
  // case. A word with "?" must match the whole path, one character per "?". The backslash keeps
  // the two question marks and the slash from forming a trigraph.
  f.SetExcludeFolderNameWords("backup|/tmp/?\?/");
  Expect(f, {{"folder word, any case", "/data/Old BACKUP/", Entry("a.jpg"), true},
             {"folder mask", "/tmp/ab/", Entry("a.jpg"), true},
             {"folder mask, one more character", "/tmp/abc/", Entry("a.jpg"), false}});
  f.FiltDoNotMarkFolderNames = false;
  Expect(f, {{"folder words off", "/data/Old BACKUP/", Entry("a.jpg"), false}});

  TFilter e;
  // "*.tif" matches ignoring case, "*" matches only a name with no dot, and only the text after
  // the last dot is compared.
  e.SetExcludeExt("*.tif|*");
  Expect(e, {{"extension ignoring case", "/p/", Entry("scan.TIF"), true},
             {"other extension", "/p/", Entry("scan.jpg"), false},
             {"no extension matches *", "/p/", Entry("README"), true},
             {"last dot decides", "/p/", Entry("a.tif.jpg"), false}});

  TFilter n;
  n.FiltDoNotMarkFileNames = true;
  n.SetExcludeFileNameWords("copy|img_??|[x");
  Expect(n, {{"word inside the name", "/p/", Entry("Photo COPY 2.jpg"), true},
             {"mask over the base name", "/p/", Entry("IMG_12.jpg"), true},
             {"mask needs the whole base name", "/p/", Entry("img_123.jpg"), false},
             {"the extension is not searched", "/p/", Entry("x.copy"), false},
             {"a bracket is a plain character", "/p/", Entry("a[x.jpg"), true},
             {"no word", "/p/", Entry("holiday.jpg"), false}});
  n.FiltDoNotMarkFileNames = false;
  Expect(n, {{"file-name rule off", "/p/", Entry("copy.jpg"), false}});
}

TEST(FilterMatchesTest, DateRulesReadTheChosenTimeInLocalTime) {
  TFilter f;
  f.FiltDoNotMarkOlderFiles = true;
  // Files dated before 15 June 2020 are older. The test times lie five days on either side of it.
  f.FiltOlderFilesDate64 = Date(2020, 6, 15);
  const TFileTime before = FileDay(2020, 6, 10), after = FileDay(2020, 6, 20);

  struct DateCase {
    uint8_t type;
    TDirEntry entry;
    bool older;
  };
  // Entry takes the write, creation and access times in that order. In each case the chosen time
  // is on one side of the limit and the other two are on the opposite side.
  const DateCase cases[] = {
      {0, Entry("a", 1, after, before, after), true},  // creation
      {0, Entry("a", 1, before, after, before), false},
      {0, Entry("a", 1, after, 0, after), true},       // no birth time: earliest date
      {1, Entry("a", 1, before, after, after), true},  // last write
      {1, Entry("a", 1, after, before, before), false},
      {2, Entry("a", 1, after, after, before), true},  // last access
      {2, Entry("a", 1, before, before, after), false},
      {7, Entry("a", 1, before, after, after), true},  // unknown type: last write
      {7, Entry("a", 1, after, before, before), false},
  };
  for (const DateCase& c : cases) {
    f.FilterDateOlderType = c.type;
    EXPECT_EQ(f.Matches("/p/", c.entry), c.older) << "older, type " << int(c.type);
  }

  TFilter n;
  n.FiltDoNotMarkNewerFiles = true;
  n.FiltNewerFilesDate64 = Date(2020, 6, 15);
  for (const DateCase& c : cases) {
    n.FilterDateNewerType = c.type;
    const bool zero_time = c.type == 0 && c.entry.Creation == 0;
    // A missing time is never newer; otherwise newer is the opposite of older here.
    EXPECT_EQ(n.Matches("/p/", c.entry), !c.older && !zero_time) << "newer, type " << int(c.type);
  }

  // Before 1899-12-30 the day count's fraction runs forward: -1.75 (12-29 18:00) is later than
  // -1.0 (12-29 00:00) although it is the smaller number.
  TFilter old;
  old.FiltDoNotMarkOlderFiles = true;
  old.FilterDateOlderType = 1;
  // Following the rule above, -1.0 is 12-29 00:00, -1.75 falls later that same day, and -3.5 is
  // 12-27 12:00. So only -3.5 is older than the limit.
  old.FiltOlderFilesDate64 = -1.0;
  EXPECT_FALSE(old.Matches("/p/", Entry("a", 1, DateTimeToFileTime(-1.75))));
  EXPECT_TRUE(old.Matches("/p/", Entry("a", 1, DateTimeToFileTime(-3.5))));
}

TEST(FilterMatchesTest, ExcludeModeStopsAtTheFirstYes) {
  TFilter f;
  f.FilterMode = 0;
  f.FiltFolders = {"/keep/"};
  f.SetExcludeExt("*.tif");
  f.FiltDoNotMarkBiggerFileSize = true;
  f.FiltBiggerFileSize = 10;
  // Each case meets exactly one rule, and in mode 0 one is enough.
  Expect(f, {{"folder alone", "/keep/", Entry("a.jpg", 5), true},
             {"extension alone", "/x/", Entry("a.tif", 5), true},
             {"size alone", "/x/", Entry("a.jpg", 50), true},
             {"no rule", "/x/", Entry("a.jpg", 5), false}});
  TFilter none;
  // A default filter has no active rule, so nothing matches.
  Expect(none, {{"no rule at all", "/x/", Entry("a.jpg"), false}});
  // A mode the dialog cannot set reads as "exclude".
  f.FilterMode = 5;
  Expect(f, {{"unknown mode, one yes", "/x/", Entry("a.jpg", 50), true}});
}

TEST(FilterMatchesTest, IncludeOnlyModeNeedsEveryActiveRule) {
  TFilter f;
  f.FilterMode = 1;
  // With no active rule, mode 1 has nothing that could fail, so every file passes.
  Expect(f, {{"no active rule lets everything through", "/x/", Entry("a.jpg"), true}});

  f.FiltFolders = {"/photos/"};
  f.SetExcludeExt("*.jpg|*.png");
  // Both the folder list and the extension list must be met. "a.JPG" passes because extensions are
  // compared ignoring case.
  Expect(f, {{"listed folder and extension", "/photos/a/", Entry("a.JPG"), true},
             {"listed folder, other extension", "/photos/", Entry("a.gif"), false},
             {"extension, other folder", "/photos2/", Entry("a.png"), false}});

  // The folder list and the folder-name words are one rule: either may satisfy it.
  f.FiltDoNotMarkFolderNames = true;
  f.SetExcludeFolderNameWords("best");
  Expect(f, {{"listed folder, no word", "/photos/x/", Entry("a.jpg"), true},
             {"word, not listed", "/other/Best of/", Entry("a.jpg"), true},
             {"neither", "/other/", Entry("a.jpg"), false}});

  // An active rule that cannot say yes lets nothing through.
  f.FiltDoNotMarkFileNames = true;
  Expect(f, {{"file-name rule without words", "/photos/", Entry("a.jpg"), false}});
  f.SetExcludeFileNameWords("a");
  Expect(f, {{"file-name word present", "/photos/", Entry("a.jpg"), true}});

  f.FiltDoNotMarkSmallerFileSize = true;
  // A small-size limit of 0 never says yes, so in this mode it shuts out every file.
  f.FiltSmallerFileSize = 0;
  Expect(f, {{"small-size rule without a limit", "/photos/", Entry("a.jpg"), false}});
  f.FiltSmallerFileSize = 2;
  // 2 KB is 2048 bytes, so 2047 is smaller and passes, while 2048 is not smaller and fails the
  // rule.
  f.FiltSmallerFileSizeType = 1;
  Expect(f, {{"all four rules say yes", "/photos/", Entry("a.jpg", 2047), true},
             {"size fails", "/photos/", Entry("a.jpg", 2048), false}});
}

}  // namespace
}  // namespace sorvelin

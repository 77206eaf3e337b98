/*
 * Checks how TDVezere builds, orders and reads its groups of matching images. Each test creates
 * records with Add, links them through AddMatch, and then checks the groups, the sort orders, the
 * totals, the folder-flag lookups or what removal takes out. Groups are numbered in the order they
 * are founded. Each record points back to its group through FGroup, unless the match that brought
 * it in was non-exclusive.
 */
#include "engine/dvezere.h"

#include <gtest/gtest.h>

namespace sorvelin {
namespace {

// Adds a record the way a scan would register it. FImages owns the record, and the returned raw
// pointer is what AddMatch and the assertions work with. FFileCount is raised here because
// push_back into FImages does not change it; the removal test then checks that it goes down again.
TDImage* Add(TDVezere& engine, const std::string& path, int64_t size = 100,
             TFileTime modified = 1) {
  engine.FImages.push_back(TDImage::Create(path, size, modified));
  engine.FFileCount += 1;
  return engine.FImages.back().get();
}

// Collects each member's FName in the group's iteration order, so a comparison checks the order as
// well as who is in the group. FName is the bare file name, so "/p/a.jpg" gives "a.jpg".
std::vector<std::string> Names(const TDGroup& group) {
  std::vector<std::string> names;
  for (const TDImage* image : group) names.push_back(image->FName);
  return names;
}

// A founder's similarity is 1.0, and each record that joins keeps the similarity of the match that
// brought it in. A match between records that are already in two different groups never merges
// those groups.
TEST(AddMatch, FoundsExtendsAndNeverMergesGroups) {
  TDVezere engine;
  auto* a = Add(engine, "/p/a.jpg");
  auto* b = Add(engine, "/p/b.jpg");
  auto* c = Add(engine, "/p/c.jpg");
  auto* d = Add(engine, "/p/d.jpg");
  auto* e = Add(engine, "/p/e.jpg");

  engine.AddMatch(0.97f, a, b, true);  // founds group 1 with a as its founder
  ASSERT_EQ(engine.FGroups.size(), 1u);
  EXPECT_EQ(engine.FGroups[0]->FNumber, 1u);
  EXPECT_EQ(a->FSimilarity, 1.0f);
  EXPECT_EQ(b->FSimilarity, 0.97f);

  engine.AddMatch(0.96f, c, b, true);  // c joins through b and keeps its similarity to b
  EXPECT_EQ(Names(*engine.FGroups[0]), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(c->FSimilarity, 0.96f);
  EXPECT_EQ(c->FGroup, engine.FGroups[0].get());

  engine.AddMatch(0.99f, d, e, true);  // a second group
  engine.AddMatch(0.95f, b, d, true);  // both grouped: nothing changes
  // Both groups keep their sizes of 3 and 2, and d is still group 2's founder at 1.0.
  ASSERT_EQ(engine.FGroups.size(), 2u);
  EXPECT_EQ(engine.FGroups[1]->FNumber, 2u);
  EXPECT_EQ(engine.FGroups[0]->Count(), 3u);
  EXPECT_EQ(engine.FGroups[1]->Count(), 2u);
  EXPECT_EQ(d->FSimilarity, 1.0f);
}

TEST(AddMatch, WithAFounderTestARecordJoinsOnlyWhenItMatchesTheFirstMember) {
  // A chain a ~ b ~ c ~ d where only b and c resemble a: d is another picture.
  TDVezere engine;
  auto* a = Add(engine, "/p/a.jpg");
  auto* b = Add(engine, "/p/b.jpg");
  auto* c = Add(engine, "/p/c.jpg");
  auto* d = Add(engine, "/p/d.jpg");
  auto* e = Add(engine, "/p/e.jpg");
  // Counts calls to the founder test. Founding the group asks nothing, and c's join and d's
  // attempt each ask once, so the count is 2.
  int asked = 0;
  // The founder test gets the group's first member and the candidate, writes through s the
  // similarity to store, and returns whether the candidate may join. Here only c resembles a, at
  // 0.93.
  const TDVezere::TFounderMatch like_a = [&](const TDImage& founder, const TDImage& x, float& s) {
    ++asked;
    EXPECT_EQ(&founder, a);
    s = &x == c ? 0.93f : 0.5f;
    return &x == c;
  };
  engine.AddMatch(0.97f, a, b, true, like_a);  // founds the group: nothing to ask
  engine.AddMatch(0.96f, b, c, true, like_a);  // c joins, carrying its similarity to a
  engine.AddMatch(0.95f, d, c, true, like_a);  // d resembles c only: stays out
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(engine.FGroups.size(), 1u);
  EXPECT_EQ(Names(*engine.FGroups[0]), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  // c stores the founder test's 0.93, not the 0.96 from its match with b.
  EXPECT_EQ(c->FSimilarity, 0.93f);
  EXPECT_EQ(d->FGroup, nullptr);
  engine.AddMatch(0.99f, d, e, true, like_a);  // d is still free to found its own group
  ASSERT_EQ(engine.FGroups.size(), 2u);
  EXPECT_EQ(Names(*engine.FGroups[1]), (std::vector<std::string>{"d.jpg", "e.jpg"}));
}

TEST(AddMatch, NonExclusiveJoinsLeaveTargetsFreeForOtherSources) {
  TDVezere engine;
  auto* s1 = Add(engine, "/s/1.jpg");
  auto* s2 = Add(engine, "/s/2.jpg");
  auto* t = Add(engine, "/t/t.jpg");
  engine.AddMatch(0.97f, s1, t, false);
  engine.AddMatch(0.98f, s2, t, false);
  ASSERT_EQ(engine.FGroups.size(), 2u);
  // t belongs to both groups, yet its FGroup stays null; this is what left it free to join s2's
  // group too.
  EXPECT_EQ(t->FGroup, nullptr);
  EXPECT_EQ(Names(*engine.FGroups[1]), (std::vector<std::string>{"2.jpg", "t.jpg"}));
  EXPECT_EQ(t->FSimilarity, 0.98f);  // the value of its last join
}

TEST(SortGroups, SortsMembersThenGroupsByFirstMember) {
  TDVezere engine;
  auto* a = Add(engine, "/p/a.jpg", 300);
  auto* b = Add(engine, "/p/B.jpg", 100);
  auto* c = Add(engine, "/p/c.jpg", 200);
  auto* d = Add(engine, "/p/d.jpg", 500);
  engine.AddMatch(0.96f, a, b, true);
  engine.AddMatch(0.99f, c, d, true);

  // Descending by size, the members become d(500), c(200) and a(300), B(100). Groups follow their
  // first members, and 500 comes before 300, so c's group moves to the front.
  engine.SortGroups(smFileSize, true);
  EXPECT_TRUE(engine.FSortDescending);
  EXPECT_EQ(Names(*engine.FGroups[0]), (std::vector<std::string>{"d.jpg", "c.jpg"}));
  EXPECT_EQ(Names(*engine.FGroups[1]), (std::vector<std::string>{"a.jpg", "B.jpg"}));

  engine.SortGroups(smFileName, false);  // ignoring case: a < B < c < d
  EXPECT_EQ(Names(*engine.FGroups[0]), (std::vector<std::string>{"a.jpg", "B.jpg"}));

  engine.SortGroups(smGroup, false);  // creation order, members untouched
  // Group 1 is back in front, so sorting by group restores creation order even after the size sort
  // swapped the groups.
  EXPECT_EQ(engine.FGroups[0]->FNumber, 1u);
  EXPECT_EQ(Names(*engine.FGroups[0]), (std::vector<std::string>{"a.jpg", "B.jpg"}));
  EXPECT_EQ(Names(*engine.FGroups[1]), (std::vector<std::string>{"c.jpg", "d.jpg"}));
}

TEST(SortGroups, DatesAndSimilarities) {
  TDVezere engine;
  const TFileTime day = 864000000000ull;
  auto* a = Add(engine, "/p/a.jpg", 1, 132000000000000000ull + 5 * day);
  auto* b = Add(engine, "/p/b.jpg", 1, 132000000000000000ull + 2 * day);
  auto* c = Add(engine, "/p/c.jpg", 1, 132000000000000000ull + 9 * day);
  engine.AddMatch(0.97f, a, b, true);
  engine.AddMatch(0.99f, b, c, true);  // c joins a's group through b
  // Ascending by modification time gives b (day 2), then a (day 5), then c (day 9).
  engine.SortGroups(smDateTime, false);
  EXPECT_EQ(Names(*engine.FGroups[0]), (std::vector<std::string>{"b.jpg", "a.jpg", "c.jpg"}));
  engine.SortGroups(smSimilarity, true);  // founder (1.0) first, then 0.99, 0.97
  EXPECT_EQ(Names(*engine.FGroups[0]), (std::vector<std::string>{"a.jpg", "c.jpg", "b.jpg"}));
}

TEST(Totals, CountMembersAndCheckedFiles) {
  TDVezere engine;
  auto* a = Add(engine, "/p/a.jpg", 1000);
  auto* b = Add(engine, "/p/b.jpg", 2000);
  auto* c = Add(engine, "/p/c.jpg", 4000);
  engine.AddMatch(0.97f, a, b, true);
  engine.AddMatch(0.97f, a, c, true);
  b->FCheckState = 1;
  // A check state of 1 alone does not count as a user check, but a state of 2 does. Both states
  // count in the checked totals.
  EXPECT_FALSE(engine.HasUserChecked());
  c->FCheckState = 2;
  EXPECT_TRUE(engine.HasUserChecked());
  // All three records are members, so the total is 1000 + 2000 + 4000 = 7000 bytes. b and c are
  // checked, so the checked size is 2000 + 4000 = 6000.
  TTotals t = engine.GetTotals();
  EXPECT_EQ(t.MemberCount, 3);
  EXPECT_EQ(t.TotalSize, 7000);
  EXPECT_EQ(t.CheckedCount, 2);
  EXPECT_EQ(t.CheckedSize, 6000);
  // DuplicateCount includes the founder, so it is 3 here.
  EXPECT_EQ(engine.DuplicateCount(), 3);
}

TEST(Folders, FlagsAndRootsFollowThePathRule) {
  TDVezere engine;
  engine.FFolders = {{"/photos/", 0},
                     {"/photos/keep/", kFolderSelfScanDisabled},
                     {"/Photos/", kFolderExcludedFromAutoCheck | kFolderSelfScanDisabled}};
  struct Case {
    std::string path;
    int root;
    bool self_scan_off;
    bool no_auto_check;
  };
  const Case cases[] = {
      {"/photos/a.jpg", 0, false, false},   {"/photos/keep/sub/a.jpg", 0, true, false},
      {"/Photos/a.jpg", 2, true, true},  // on Linux a folder differing in case is another folder
      {"/photos2/a.jpg", -1, false, false}, {"a.jpg", -1, false, false},
  };
  for (const auto& c : cases) {
    // The folder part keeps its trailing slash. For "a.jpg", find_last_of returns npos, and npos +
    // 1 wraps to 0, so the folder is empty.
    const std::string folder = c.path.substr(0, c.path.find_last_of('/') + 1);
    // "/photos/keep/sub/a.jpg" gives root 0, not 1, even though "/photos/keep/" also holds it.
    // "/photos2/a.jpg" gives -1 because "/photos/" only covers whole folder names.
    EXPECT_EQ(engine.RootIndexOf(c.path), c.root) << c.path;
    // The second argument 1 is paired with the self-scan flag and 0 with the auto-check flag. A
    // flag set on "/photos/keep/" also applies to "/photos/keep/sub/".
    EXPECT_EQ(engine.InFlaggedFolder(folder, 1), c.self_scan_off) << c.path;
    EXPECT_EQ(engine.InFlaggedFolder(folder, 0), c.no_auto_check) << c.path;
  }
}

TEST(RemoveImage, TakesRecordsOutOfTheListAndTheSizeIndex) {
  TDVezere engine;
  auto* a = Add(engine, "/p/a.jpg", 10);
  auto* b = Add(engine, "/p/b.jpg", 10);
  Add(engine, "/p/c.jpg", 20);
  // The size index is filled separately from FImages. Its keys are the size as decimal text, so
  // both 10-byte records share the key "10".
  for (auto& image : engine.FImages) engine.AddToSizeIndex(image.get());
  engine.RemoveImage(a);
  EXPECT_EQ(engine.FImages.size(), 2u);
  EXPECT_EQ(engine.FFileCount.load(), 2);
  // Only a left the "10" bucket; b is still in it.
  EXPECT_EQ(engine.FSizeIndex["10"], std::vector<TDImage*>{b});
  // RemoveImagesIf returns how many records it removed, here the single 20-byte one.
  EXPECT_EQ(engine.RemoveImagesIf([](const TDImage& i) { return i.FFileSize == 20; }), 1u);
  ASSERT_EQ(engine.FImages.size(), 1u);
  EXPECT_EQ(engine.FImages[0].get(), b);
  // operator[] creates an empty bucket if the key is gone, so empty() holds whether the key was
  // removed or its bucket was emptied.
  EXPECT_TRUE(engine.FSizeIndex["20"].empty());
}

}  // namespace
}  // namespace sorvelin

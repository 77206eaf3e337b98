// The results grid's controller over a hand-made result set: texts, colours, sorting, keys, the
// check commands with their questions and modified mark, removal and rename.
#include "ui/results_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/file_times.h"
#include "controller_fixture.h"
#include "ui/rename_form.h"

namespace sorvelin::ui::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// One image of a hand-made group. The defaults give a 100-byte, 100x100, fully similar image in
// /p/ with a fixed time, so a case names only what it varies.
struct Spec {
  std::string name;
  int64_t size = 100;
  int width = 100, height = 100;
  float similarity = 1.0f;
  TFileTime modified = UnixToFileTime(1700000000, 0);
  std::string folder = "/p/";
};

class ResultsGridTest : public ControllerTest {
 protected:
  // With PreserveGroupOrder on, groups stay together when sorted. RemoveSingleFileGroups off keeps
  // groups of one image, and ShowUserCheckedColor turns on the green tested below. The grid then
  // registers as the controller's results view.
  ResultsGridTest() {
    Make();
    controller_->Settings().PreserveGroupOrder = true;
    controller_->Settings().ShowUserCheckedColor = true;
    controller_->Settings().RemoveSingleFileGroups = false;
    grid_ = std::make_unique<TResultsGrid>(*controller_);
    controller_->SetResultsView(grid_.get());
  }
  // Unregisters in the destructor body, which runs before grid_ is destroyed, so the controller
  // never holds a pointer to a destroyed grid.
  ~ResultsGridTest() override { controller_->SetResultsView(nullptr); }

  TDVezere& engine() { return controller_->Engine(); }

  // Appends a group of the given images (none: an empty group) to the engine.
  TDGroup& AddGroup(const std::vector<Spec>& specs) {
    auto group = std::make_unique<TDGroup>();
    for (const Spec& s : specs) {
      auto image = TDImage::Create(s.folder + s.name, s.size, s.modified, 8);
      image->FWidth = s.width;
      image->FHeight = s.height;
      image->FSimilarity = s.similarity;
      image->FGroup = group.get();
      group->Add(image.get());
      // The engine owns the image, and the group keeps only a raw pointer to it.
      engine().FImages.push_back(std::move(image));
    }
    // Hands the group to the engine's group list and returns a reference to it there.
    return AppendGroup(engine().FGroups, std::move(group));
  }
  // Rebuilds the rows from the engine after groups were added; the tests call it before reading
  // any rows.
  void Rebuild() { grid_->DoAutoSelect2(TRebuildSender::None); }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < grid_->RowCount(); ++row) texts.push_back(grid_->CellText(row, column));
    return texts;
  }
  std::vector<int> States() {
    std::vector<int> states;
    for (int row = 0; row < grid_->RowCount(); ++row)
      states.push_back(grid_->Image(row)->FCheckState);
    return states;
  }
  // states needs one entry per grid row; each value is stored in the 8-bit check field.
  void SetStates(const std::vector<int>& states) {
    for (int row = 0; row < grid_->RowCount(); ++row)
      grid_->Image(row)->FCheckState = static_cast<uint8_t>(states[row]);
  }
  // Each pair is a first and a last row, both included; current is the focused row.
  void Select(std::vector<std::pair<int, int>> ranges, int current) {
    grid_->SetSelection(ranges, current);
  }
  // Two groups of two: a (100 bytes), b (300) | c (200), d (50).
  void TwoGroups() {
    AddGroup({{.name = "a.jpg", .size = 100}, {.name = "b.jpg", .size = 300}});
    AddGroup({{.name = "c.jpg", .size = 200}, {.name = "d.jpg", .size = 50}});
    Rebuild();
  }
  bool Modified() { return controller_->Project().Modified; }

  std::unique_ptr<TResultsGrid> grid_;
};

TEST_F(ResultsGridTest, CellTexts) {
  const TFileTime ten = UnixToFileTime(1700000000, 0);
  AddGroup({{.name = "a.jpg", .size = 1536, .width = 640, .height = 480, .similarity = 1.0f},
            {.name = "b.jpg", .similarity = 0.9567f},
            {.name = "c.jpg", .similarity = 0.95f},
            {.name = "d.jpg", .similarity = 0.0f, .modified = ~TFileTime{0}}});
  Rebuild();
  EXPECT_EQ(grid_->CellText(0, 1), "a.jpg");
  EXPECT_EQ(grid_->CellText(0, 2), "/p/");
  // 1536 bytes shows as 1.5 KB.
  EXPECT_EQ(grid_->CellText(0, 3), "640x480");
  EXPECT_EQ(grid_->CellText(0, 4), "1.5 KB");
  EXPECT_EQ(grid_->CellText(0, 5), FileTimeToText(ten));
  // A date that cannot be converted says so rather than showing the current time.
  EXPECT_EQ(grid_->CellText(3, 5), "Unknown.");
  EXPECT_EQ(grid_->CellText(0, 7), "1");
  // 0.9567 and 0.95 both show 95, not 96, and a similarity of 0 shows as 100.
  EXPECT_EQ(Column(6), (std::vector<std::string>{"100", "95", "95", "100"}));
  // Results of the identical-files method are all alike.
  engine().FMethod.FindMode = 1;
  EXPECT_EQ(Column(6), (std::vector<std::string>{"100", "100", "100", "100"}));

  // With the low bound at 96, 100 is green, 97 orange, and 96, equal to the bound, already red.
  grid_->SetSimilarityLowBound(96);
  EXPECT_EQ(grid_->BarColour(100), kBarGreen);
  EXPECT_EQ(grid_->BarColour(97), kBarOrange);
  EXPECT_EQ(grid_->BarColour(96), kBarRed);
}

// With FindMode 3 the first image of a group shows its full date, and each later image shows its
// difference from the first in whole seconds.
TEST_F(ResultsGridTest, ExifDatesShowSecondsFromTheGroupsFirstImage) {
  engine().FMethod.FindMode = 3;
  const int64_t ten = 1700000000;
  AddGroup({{.name = "a", .modified = UnixToFileTime(ten, 0)},
            {.name = "b", .modified = UnixToFileTime(ten + 2, 0)},
            {.name = "c", .modified = UnixToFileTime(ten - 1, 0)},
            {.name = "d", .modified = UnixToFileTime(ten, 500000000)},
            {.name = "e", .modified = 0}});
  Rebuild();
  // b, two seconds later, shows +2 secs. c, one second earlier, shows +1 secs, and d, half a
  // second later, shows 0 secs. e has no time and shows nothing.
  EXPECT_EQ(Column(5), (std::vector<std::string>{FileTimeToText(UnixToFileTime(ten, 0)), "+2 secs",
                                                 "+1 secs", "0 secs", ""}));
}

TEST_F(ResultsGridTest, NumberAreaAndNameLayout) {
  // These 12345 images belong to no group, yet they widen the number area, so its width follows
  // the engine's image total and not the seven rows shown.
  for (int i = 0; i < 12345; ++i)
    engine().FImages.push_back(TDImage::Create("/p/" + std::to_string(i), 1, 1, 8));
  AddGroup({{.name = "a"},
            {.name = "b"},
            {.name = "c"},
            {.name = "d"},
            {.name = "e"},
            {.name = "f"},
            {.name = "g"}});
  Rebuild();
  auto width = [](std::string_view text) { return static_cast<int>(text.size()) * 7; };
  // The fake width gives 7 pixels per character. Row 6 shows the number 7, so rows count from one.
  const TNameCellLayout layout = grid_->NameCellLayout(6, 20, width, 13);
  EXPECT_EQ(grid_->NumberAreaZeros(), "00000");
  // Five zeros of 7 pixels each, plus 2.
  EXPECT_EQ(layout.NumberAreaWidth, 5 * 7 + 2);
  EXPECT_EQ(layout.Number, "7");
  // The number is right-aligned and ends one pixel before the area's edge.
  EXPECT_EQ(layout.NumberX + 7, layout.NumberAreaWidth - 1);
  EXPECT_EQ(layout.NumberY, 4);  // (20 - 13) / 2 rounded
  EXPECT_EQ(layout.IconX, layout.NumberAreaWidth + 1);
  // The icon starts one pixel past the number area, and the name 17 pixels past the icon.
  EXPECT_EQ(layout.NameX, layout.NumberAreaWidth + 18);
  // 50 for the name, plus 35 for the five zeros, plus 20.
  EXPECT_EQ(grid_->NameContentWidth(50, width), 50 + 35 + 20);
}

// The empty group shows no rows, so the colour flips only over groups that do: a/b grey, c/d blue,
// e/f grey.
TEST_F(ResultsGridTest, ColoursAlternateOverGroupsWithRows) {
  AddGroup({{.name = "a"}, {.name = "b"}});
  AddGroup({});
  AddGroup({{.name = "c"}, {.name = "d"}});
  AddGroup({{.name = "e"}, {.name = "f"}});
  grid_->ReapplySort();
  ASSERT_EQ(grid_->RowCount(), 6);
  std::vector<TRgb> colours;
  for (int row = 0; row < 6; ++row) colours.push_back(*grid_->CellColour(row, 2, false, {}));
  const TRgb grey = {224, 224, 224}, blue = {204, 204, 221};
  EXPECT_EQ(colours, (std::vector<TRgb>{grey, grey, blue, blue, grey, grey}));
  // Selected cells keep the grid's own colours, except the drawn name column.
  EXPECT_FALSE(grid_->CellColour(0, 2, true, {1, 2, 3}));
  EXPECT_EQ(*grid_->CellColour(0, 1, true, {0, 0, 255}),
            Blend({0, 0, 0}, {0, 0, 255}, kSortedColumnWeight));  // "File name" is sorted
  // Column 7 shows the engine's group numbers as they are, so the empty group's number 2 never
  // appears.
  EXPECT_EQ(Column(7), (std::vector<std::string>{"1", "1", "3", "3", "4", "4"}));
}

TEST_F(ResultsGridTest, SpaceTogglesAndUserChecksTurnGreenAndBold) {
  controller_->Settings().ShowUserCheckedBold = true;
  TwoGroups();
  // State 1 is the mark left by automatic checks; it changes no colour and Space clears it to 0.
  grid_->Image(0)->FCheckState = 1;
  grid_->SelectRow(0);
  const TRgb grey = {224, 224, 224};
  EXPECT_EQ(*grid_->CellColour(0, 2, false, {}), grey);
  ASSERT_TRUE(grid_->KeyDown(TGridKey::Space));
  EXPECT_EQ(grid_->Image(0)->FCheckState, 0);
  // Clears the modified mark, so the next assertion shows that the second Space sets it again.
  controller_->UpdateCaption(false);
  ASSERT_TRUE(grid_->KeyDown(TGridKey::Space));
  // A second Space gives 2, the user check that turns the row green and bold.
  EXPECT_EQ(grid_->Image(0)->FCheckState, 2);
  EXPECT_TRUE(Modified());
  EXPECT_EQ(*grid_->CellColour(0, 2, false, {}), Blend(kUserCheckedGreen, grey, 25));
  // kUserCheckedGreen blended at 25 with the group grey gives 201, 213, 201.
  EXPECT_EQ(*grid_->CellColour(0, 2, false, {}), (TRgb{201, 213, 201}));
  // Only user-checked rows are bold, and on this row columns 1 and 5 are bold but column 6 is not.
  EXPECT_TRUE(grid_->Bold(0, 1));
  EXPECT_TRUE(grid_->Bold(0, 5));
  EXPECT_FALSE(grid_->Bold(0, 6));
  EXPECT_FALSE(grid_->Bold(1, 1));
  // One file of 100 bytes, a.jpg, is checked. The duplicates are 4 files totalling 100 + 300 + 200
  // + 50 = 650 bytes.
  EXPECT_EQ(grid_->CheckStatus(),
            "Check the files to be moved/deleted: 1 files checked (100 bytes) / Duplicated files: "
            "4 (650 bytes)");
}

TEST_F(ResultsGridTest, CheckStatusBeforeAndAfterTheFirstUpdate) {
  // Before any rebuild, and again after Clear, the status is the plain title.
  EXPECT_EQ(grid_->CheckStatus(), "Duplicates");
  TwoGroups();
  EXPECT_NE(grid_->CheckStatus().find("0 files checked (0 bytes)"), std::string::npos);
  grid_->Clear();
  EXPECT_EQ(grid_->CheckStatus(), "Duplicates");
}

TEST_F(ResultsGridTest, GroupKeysMoveBetweenFirstRows) {
  AddGroup({{.name = "a"}, {.name = "b"}});
  AddGroup({{.name = "c"}, {.name = "d"}, {.name = "e"}});
  AddGroup({{.name = "f"}, {.name = "g"}});
  Rebuild();
  struct Case {
    TGridKey key;
    int from, to;
    bool consumed;
  };
  // Right and F move to the next group's first row, or to the last row from within the last group.
  // Left and B move to the previous group's first row, or to row 0 from within the first group. At
  // either end the key is not consumed.
  for (const Case& c : {Case{TGridKey::Right, 0, 2, true}, Case{TGridKey::F, 3, 5, true},
                        Case{TGridKey::Right, 5, 6, true},  // the last group: the last row
                        Case{TGridKey::Right, 6, 6, false}, Case{TGridKey::Left, 4, 0, true},
                        Case{TGridKey::B, 5, 2, true}, Case{TGridKey::Left, 1, 0, true},
                        Case{TGridKey::Left, 0, 0, false}}) {
    grid_->SelectRow(c.from);
    EXPECT_EQ(grid_->KeyDown(c.key), c.consumed) << c.from;
    EXPECT_EQ(grid_->CurrentRow(), c.to) << c.from;
    // Each move leaves exactly one row selected.
    EXPECT_EQ(grid_->SelectedCount(), 1);
  }
}

TEST_F(ResultsGridTest, SortTearsGroupsApartWithoutGroupIntegrity) {
  controller_->Settings().PreserveGroupOrder = false;
  TwoGroups();
  grid_->HeaderClick(4);
  // Sorted by size alone the groups interleave: d 50, a 100, c 200, b 300.
  EXPECT_EQ(Column(1), (std::vector<std::string>{"d.jpg", "a.jpg", "c.jpg", "b.jpg"}));
  EXPECT_EQ(Column(7), (std::vector<std::string>{"2", "1", "2", "1"}));
  // Parity follows each row's own group: row 0 is d of group 2, row 1 is a of group 1.
  EXPECT_EQ(grid_->Parity(0), 1);
  EXPECT_EQ(grid_->Parity(1), 0);
  // A second click on the same header reverses the direction.
  grid_->HeaderClick(4);
  EXPECT_TRUE(grid_->SortDescending());
  EXPECT_EQ(Column(1), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg", "d.jpg"}));
  // A rebuild keeps the rows in the sorted order.
  Rebuild();
  EXPECT_EQ(Column(1), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg", "d.jpg"}));
  // No sort in this test shows any dialog.
  EXPECT_TRUE(dialogs.calls().empty());
}

// The sort makes each row's key once; whatever the column and direction, the rows come out in
// the order the row compare gives (ties of equal keys included: mixed case, the same folder,
// times within one millisecond, similarities the cells show alike), torn apart or by group.
TEST_F(ResultsGridTest, EveryColumnSortsByTheRowCompare) {
  const TFileTime t = UnixToFileTime(1700000000, 0);
  AddGroup({{.name = "Émile.jpg",
             .size = 300,
             .width = 40,
             .height = 30,
             .similarity = 0.955f,
             .modified = t + 5000,
             .folder = "/Photos/b/"},
            {.name = "b.jpg",
             .size = 100,
             .width = 30,
             .height = 40,
             .similarity = 0.951f,
             .modified = t,
             .folder = "/photos/a/"}});
  AddGroup({{.name = "émile.JPG",
             .size = 100,
             .width = 10,
             .height = 10,
             .similarity = 0,
             .modified = t + 20000000,
             .folder = "/photos/A/"},
            {.name = "a.jpg",
             .size = 200,
             .width = 12,
             .height = 10,
             .similarity = 0.97f,
             .modified = t - 10000,
             .folder = "/Photos/b/"},
            {.name = "B.jpg",
             .size = 300,
             .width = 5,
             .height = 5,
             .similarity = 0.5f,
             .modified = t + 1,
             .folder = "/photos/c/"}});
  Rebuild();
  engine().FPhase = -1;  // no hint
  for (bool preserve : {false, true}) {
    controller_->Settings().PreserveGroupOrder = preserve;
    // Two clicks per column cover both directions, whatever the first click picks.
    for (int column = 1; column < kColumnCount; ++column) {
      for (int click = 0; click < 2; ++click) {
        grid_->HeaderClick(column);
        const int sign = grid_->SortDescending() ? -1 : 1;
        const int rows = grid_->RowCount();
        ASSERT_EQ(rows, 5);
        for (int row = 0; row + 1 < rows; ++row) {
          // With group integrity the rule holds inside each group and between the groups' firsts.
          if (preserve && grid_->Group(row) != grid_->Group(row + 1)) continue;
          EXPECT_LE(sign * grid_->CompareRows(column, row, row + 1), 0)
              << "column " << column << " descending " << (sign < 0) << " preserve " << preserve
              << " row " << row;
        }
        // second becomes the first row of the second group shown, or rows if there is a single
        // group.
        int second = 0;
        while (second < rows && grid_->Group(second) == grid_->Group(0)) ++second;
        if (preserve && column != 7) {
          EXPECT_LE(sign * grid_->CompareRows(column, 0, second), 0) << "column " << column;
        }
      }
    }
  }
}

TEST_F(ResultsGridTest, SortWithGroupIntegrityKeepsGroupsAndMarks) {
  // FPhase 4 stands for a finished scan. With it, and with more than one group, a sort with group
  // integrity shows the hint.
  engine().FPhase = 4;
  TwoGroups();
  grid_->Image(3)->FCheckState = 2;
  grid_->SelectRow(3);  // d.jpg
  // The queued answer is the hint's don't-show box; false keeps the hint for later sorts.
  dialogs.QueueDontShow(false);
  grid_->HeaderClick(4);
  // Groups by their smallest member: c/d first, each group ascending by size.
  EXPECT_EQ(Column(1), (std::vector<std::string>{"d.jpg", "c.jpg", "a.jpg", "b.jpg"}));
  EXPECT_EQ(grid_->CurrentRow(), 0);  // the remembered image is selected again
  EXPECT_EQ(grid_->Image(0)->FCheckState, 2);
  EXPECT_EQ(dialogs.Texts(Kind::InformationWithDontShow), std::vector<std::string>{kGroupSortHint});

  dialogs.QueueDontShow(true);
  // By group number, group 1 comes first. Group 2 keeps the d, c order from the size sort, and d's
  // mark moves with it to row 2.
  grid_->HeaderClick(7);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg", "c.jpg"}));
  EXPECT_EQ(grid_->Image(2)->FCheckState, 2);
  // Answered with don't-show, the hint is suppressed, so the third click below adds no text.
  EXPECT_TRUE(grid_->HintSuppressed());
  grid_->HeaderClick(7);
  EXPECT_EQ(Column(7), (std::vector<std::string>{"2", "2", "1", "1"}));
  EXPECT_EQ(dialogs.Texts(Kind::InformationWithDontShow).size(), 2u);
  // The end of a scan brings the hint back for the next time.
  grid_->ReapplySort();
  EXPECT_FALSE(grid_->HintSuppressed());
  // ReapplySort itself shows no hint.
  EXPECT_EQ(dialogs.Texts(Kind::InformationWithDontShow).size(), 2u);
}

TEST_F(ResultsGridTest, NoHintBeforeTheScanEndsOrWithOneGroup) {
  AddGroup({{.name = "a"}, {.name = "b"}});
  Rebuild();
  engine().FPhase = 4;
  // Only one group exists, so no hint appears even after the scan ended.
  grid_->HeaderClick(2);
  engine().FPhase = -1;
  AddGroup({{.name = "c"}, {.name = "d"}});
  // Two groups, but FPhase -1 means the scan has not ended, so again no hint.
  grid_->HeaderClick(3);
  EXPECT_TRUE(dialogs.Texts(Kind::InformationWithDontShow).empty());
}

TEST_F(ResultsGridTest, RowCompareUsesSixtyFourBitKeys) {
  // 5 << 32 bytes and 70000 x 70000 = 4.9 billion pixels both exceed 32 bits. The compares still
  // put big after small, and column 7 gives 0 within one group.
  AddGroup({{.name = "big", .size = int64_t{5} << 32, .width = 70000, .height = 70000},
            {.name = "small", .size = 1, .width = 1, .height = 1}});
  Rebuild();
  EXPECT_GT(grid_->CompareRows(4, 0, 1), 0);
  EXPECT_LT(grid_->CompareRows(4, 1, 0), 0);
  EXPECT_GT(grid_->CompareRows(3, 0, 1), 0);
  EXPECT_EQ(grid_->CompareRows(7, 0, 1), 0);
}

TEST_F(ResultsGridTest, RebuildWithSenderAsksAndChecksTheFolders) {
  TwoGroups();
  // acSmallerSizes checks the smaller file of each group.
  controller_->Settings().AutoCheckType = acSmallerSizes;
  engine().FFolders = {{"/p/", kFolderExcludedFromAutoCheck}};

  // Every folder flagged: the buttons refuse; the end of a scan runs the rule (and marks
  // nothing in a protected folder).
  grid_->DoAutoSelect2(TRebuildSender::Button);
  EXPECT_EQ(dialogs.Texts(Kind::Error), std::vector<std::string>{kNothingToSelectText});
  grid_->DoAutoSelect2(TRebuildSender::ScanThread);
  // Every folder is flagged, so the scan end marks nothing.
  EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0}));

  engine().FFolders = {{"/p/", 0}};
  grid_->Image(0)->FCheckState = 2;
  // With the folder unflagged the button asks kAutoCheckQuestion. Refused, every mark stays,
  // including a's user check.
  dialogs.QueueConfirm(false);
  grid_->DoAutoSelect2(TRebuildSender::Button);
  EXPECT_EQ(States(), (std::vector<int>{2, 0, 0, 0}));
  dialogs.QueueConfirm(true);
  grid_->DoAutoSelect2(TRebuildSender::Button);
  // Accepted, the rule replaces every mark, a's 2 included. It puts 1 on the smaller file of each
  // group: a (100 against 300) and d (50 against 200).
  EXPECT_EQ(States(), (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(dialogs.Texts(Kind::Confirm),
            (std::vector<std::string>{kAutoCheckQuestion, kAutoCheckQuestion}));
  // Every queued answer was consumed, so each button press asked exactly once.
  EXPECT_EQ(dialogs.unanswered(), 0u);
}

TEST_F(ResultsGridTest, SingleFileGroupsArePrunedFromTheEngine) {
  controller_->Settings().RemoveSingleFileGroups = true;
  AddGroup({{.name = "a"}, {.name = "b"}});
  AddGroup({{.name = "lonely"}});
  AddGroup({{.name = "c"}, {.name = "d"}});
  Rebuild();
  // The lonely group is gone, and c/d, now the second group shown, takes parity 1 at row 2.
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(grid_->Parity(2), 1);
  ASSERT_EQ(engine().FGroups.size(), 2u);
  ASSERT_EQ(engine().FImages.size(), 4u);
  // The lonely group and its image leave the engine too, and each remaining image still points at
  // a group that exists.
  for (const auto& image : engine().FImages)
    EXPECT_TRUE(std::any_of(engine().FGroups.begin(), engine().FGroups.end(),
                            [&](const auto& g) { return g.get() == image->FGroup; }));
}

TEST_F(ResultsGridTest, RemoveGroupsOfSelectionRemovesBothGroups) {
  TwoGroups();
  AddGroup({{.name = "e"}, {.name = "f"}});
  Rebuild();
  // Rows 1 and 2 are b of group 1 and c of group 2, so both groups are removed whole after one
  // question.
  Select({{1, 2}}, 1);
  dialogs.QueueConfirm(true);
  grid_->RemoveGroupsOfSelection();
  EXPECT_EQ(dialogs.Texts(Kind::Confirm), std::vector<std::string>{kRemoveGroupQuestion});
  EXPECT_EQ(Column(1), (std::vector<std::string>{"e", "f"}));
  ASSERT_EQ(engine().FGroups.size(), 1u);
  // The remaining group keeps its number 3; groups are not renumbered.
  EXPECT_EQ(engine().FGroups[0]->FNumber, 3u);
  EXPECT_EQ(engine().FImages.size(), 2u);
  // The selected row's index still exists.
  EXPECT_EQ(grid_->CurrentRow(), 1);
  EXPECT_EQ(grid_->Remembered(), nullptr);
}

TEST_F(ResultsGridTest, RemoveFromListTakesOnlyTheSelectedImages) {
  TwoGroups();
  Select({{1, 1}}, 1);
  dialogs.QueueConfirm(false);
  grid_->KeyDown(TGridKey::Delete);
  EXPECT_EQ(grid_->RowCount(), 4);
  dialogs.QueueConfirm(true);
  grid_->KeyDown(TGridKey::Delete);
  // Delete removes only b's record after the question; a refusal kept all four rows.
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg"}));
  EXPECT_EQ(engine().FImages.size(), 3u);
  // Group 1 keeps its single image because RemoveSingleFileGroups is off.
  EXPECT_EQ(engine().FGroups[0]->Count(), 1u);
  // Row 1 is still current and now holds c.jpg.
  EXPECT_EQ(grid_->CurrentRow(), 1);
  // Deleting from disk needs its deleter; without one nothing happens.
  grid_->RemoveSelectedFromList(1);
  EXPECT_EQ(grid_->RowCount(), 3);
}

// The check commands: what they ask, the marks they leave and whether the project is modified.
TEST_F(ResultsGridTest, CheckCommands) {
  struct Case {
    const char* name;
    std::function<void(TResultsGrid&)> run;
    std::vector<int> before;
    std::optional<bool> answer;  // the question asked and its answer, none when no question
    const char* question;
    std::vector<int> after;
    bool modified;
  };
  // Mark 2 is a user check and 1 an automatic one. Uncheck selected and uncheck all asked only in
  // the cases where a 2 was among the rows they clear. All except excluded asked in both its
  // cases, where a holds a 2, and check all and all except first in group never asked here. A
  // command that changes no mark leaves the project unmodified. Invert turns b's 1 into 0 and c's
  // 0 into 2.
  const std::vector<Case> cases = {
      {"check selected",
       [](TResultsGrid& g) { g.CheckRows(); },
       {0, 0, 0, 0},
       {},
       nullptr,
       {0, 2, 2, 0},
       true},
      {"check selected, all 2 already",
       [](TResultsGrid& g) { g.CheckRows(); },
       {0, 2, 2, 0},
       {},
       nullptr,
       {0, 2, 2, 0},
       false},
      {"uncheck selected, all 0",
       [](TResultsGrid& g) { g.UncheckSelected(); },
       {1, 0, 0, 1},
       {},
       nullptr,
       {1, 0, 0, 1},
       false},
      {"uncheck selected, refused",
       [](TResultsGrid& g) { g.UncheckSelected(); },
       {0, 2, 1, 0},
       false,
       kUncheckSelectedQuestion,
       {0, 2, 1, 0},
       false},
      {"uncheck selected",
       [](TResultsGrid& g) { g.UncheckSelected(); },
       {0, 2, 1, 0},
       true,
       kUncheckSelectedQuestion,
       {0, 0, 0, 0},
       true},
      {"invert",
       [](TResultsGrid& g) { g.InvertSelected(); },
       {1, 1, 0, 0},
       {},
       nullptr,
       {1, 0, 2, 0},
       true},
      // A manual check outside the selection still asks: every row is rewritten.
      {"all except excluded",
       [](TResultsGrid& g) { g.CheckAllExceptExcluded(); },
       {2, 0, 0, 1},
       true,
       kCheckExceptExcludedQuestion,
       {2, 2, 0, 2},
       true},
      {"all except excluded, refused",
       [](TResultsGrid& g) { g.CheckAllExceptExcluded(); },
       {2, 0, 0, 1},
       false,
       kCheckExceptExcludedQuestion,
       {2, 0, 0, 1},
       false},
      {"folder",
       [](TResultsGrid& g) { g.CheckFolder(false); },
       {0, 0, 0, 0},
       {},
       nullptr,
       {2, 2, 0, 0},
       true},
      {"folder and subfolders",
       [](TResultsGrid& g) { g.CheckFolder(true); },
       {0, 0, 0, 1},
       {},
       nullptr,
       {2, 2, 2, 1},
       true},
      {"uncheck all",
       [](TResultsGrid& g) { g.UncheckAll(); },
       {1, 1, 0, 0},
       {},
       nullptr,
       {0, 0, 0, 0},
       true},
      {"uncheck all, refused",
       [](TResultsGrid& g) { g.UncheckAll(); },
       {2, 1, 0, 0},
       false,
       kUncheckAllQuestion,
       {2, 1, 0, 0},
       false},
      {"check all",
       [](TResultsGrid& g) { g.CheckAll(); },
       {2, 1, 0, 0},
       {},
       nullptr,
       {2, 2, 2, 2},
       true},
      {"all except first in group",
       [](TResultsGrid& g) { g.CheckAllExceptFirstInGroup(); },
       {2, 0, 1, 0},
       {},
       nullptr,
       {0, 2, 0, 2},
       true},
  };
  // /p/A/ a, /p/A/ b (current, selected with c), /p/A/B/ c, /p/AB/ d; "c.jpg" is excluded.
  AddGroup({{.name = "a.jpg", .folder = "/p/A/"}, {.name = "b.jpg", .folder = "/p/A/"}});
  // CheckFolder(true) takes /p/A/ and its subfolder /p/A/B/, but not /p/AB/, which only shares the
  // text prefix. CheckFolder(false) takes only /p/A/, the current row's folder.
  AddGroup({{.name = "c.jpg", .folder = "/p/A/B/"}, {.name = "d.jpg", .folder = "/p/AB/"}});
  Rebuild();
  // With no excluded extensions and DoNotMarkFileNames on, the word c excludes c.jpg. So all
  // except excluded leaves row 2 at 0, while CheckRows, invert and the folder commands still mark
  // it.
  controller_->Settings().SetExcludeExt("");
  controller_->Settings().DoNotMarkFileNames = true;
  controller_->Settings().SetExcludeFileNameWords("c");
  for (const Case& c : cases) {
    SetStates(c.before);
    Select({{1, 2}}, 1);
    // Each case starts from its own marks, the same selection, a cleared modified mark and an
    // empty dialog log.
    controller_->UpdateCaption(false);
    dialogs.Clear();
    if (c.answer) dialogs.QueueConfirm(*c.answer);
    c.run(*grid_);
    EXPECT_EQ(States(), c.after) << c.name;
    EXPECT_EQ(Modified(), c.modified) << c.name;
    EXPECT_EQ(dialogs.Texts(Kind::Confirm),
              c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{})
        << c.name;
  }
}

TEST_F(ResultsGridTest, SelectionCommands) {
  TwoGroups();
  SetStates({1, 0, 2, 0});
  grid_->SelectChecked();
  // SelectChecked takes rows with either mark, 1 or 2, as separate ranges.
  EXPECT_EQ(grid_->SelectedRanges(), (std::vector<std::pair<int, int>>{{0, 0}, {2, 2}}));
  TQuickCheckCriteria big;
  big.Bigger = true;
  big.BiggerSize = 150;
  grid_->SelectMatching(big);
  // Bigger than 150 bytes matches b (300) and c (200), rows 1 and 2.
  EXPECT_EQ(grid_->SelectedRanges(), (std::vector<std::pair<int, int>>{{1, 2}}));
  grid_->UncheckMatching(big);
  // Unchecking the matches clears c's 2. Checking them then sets both b and c to 2, and a's 1 is
  // untouched throughout.
  EXPECT_EQ(States(), (std::vector<int>{1, 0, 0, 0}));
  grid_->CheckMatching(big);
  EXPECT_EQ(States(), (std::vector<int>{1, 2, 2, 0}));
  grid_->KeyDown(TGridKey::CtrlA);
  EXPECT_EQ(grid_->SelectedCount(), 4);
  // With rows selected, the context menu is enabled.
  EXPECT_TRUE(grid_->ContextMenuEnabled());
}

TEST_F(ResultsGridTest, KeyUUnchecksTheGroupOutsideTextFields) {
  TwoGroups();
  SetStates({2, 1, 1, 2});
  grid_->SelectRow(3);
  // In a text field, or with Ctrl held, U is not handled and changes nothing.
  EXPECT_FALSE(grid_->KeyU(/*in_text_field=*/true, false, false));
  EXPECT_FALSE(grid_->KeyU(false, /*ctrl=*/true, false));
  EXPECT_EQ(States(), (std::vector<int>{2, 1, 1, 2}));
  controller_->UpdateCaption(false);
  EXPECT_TRUE(grid_->KeyU(false, false, false));
  // Plain U clears every mark in the current row's group, c and d, and leaves the other group
  // alone.
  EXPECT_EQ(States(), (std::vector<int>{2, 1, 0, 0}));
  EXPECT_TRUE(Modified());
}

TEST_F(ResultsGridTest, PropertiesAndNewProjectForgetTheRememberedImage) {
  TwoGroups();
  grid_->SelectRow(2);
  grid_->KeyDown(TGridKey::AltEnter);
  // Alt+Enter asks the dialogs to show the current row's full path.
  EXPECT_EQ(dialogs.Texts(Kind::ShowFileProperties), std::vector<std::string>{"/p/c.jpg"});
  grid_->HeaderClick(2);
  // The header click leaves the current image remembered, so the next steps show that a new
  // project forgets it.
  EXPECT_NE(grid_->Remembered(), nullptr);
  // Discard answers the question about unsaved changes that the new project raises.
  dialogs.QueueSaveChoice(IDialogs::SaveChoice::Discard);
  controller_->NewProject();
  EXPECT_EQ(grid_->RowCount(), 0);
  EXPECT_EQ(grid_->Remembered(), nullptr);
}

TEST_F(ResultsGridTest, AnOpenedProjectKeepsItsMarks) {
  controller_->Settings().AutoCheckType = acSmallerSizes;
  TwoGroups();
  SetStates({2, 0, 1, 0});
  std::string error;
  const std::string file = docs_.path().string() + "/marks.kvelt";
  ASSERT_TRUE(controller_->Project().SaveAs(file, engine(), error)) << error;
  dialogs.QueueSaveChoice(IDialogs::SaveChoice::Discard);
  // Opening the saved project restores its marks, although acSmallerSizes is set, and asks no
  // auto-check question.
  ASSERT_TRUE(controller_->OpenProjectFile(file));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
  EXPECT_EQ(States(), (std::vector<int>{2, 0, 1, 0}));
  EXPECT_TRUE(dialogs.Texts(Kind::Confirm).empty());
  // None of these files exists on disk, so row 0 is flagged as missing.
  EXPECT_TRUE(grid_->Missing(0));
}

class RenameTest : public ResultsGridTest {
 protected:
  void SetUp() override {
    // Only photo.JPG enters the results, and its row is selected. taken.jpg exists so that a
    // rename to that name has a file it must not overwrite.
    std::ofstream(images_.file("photo.JPG")) << "x";
    std::ofstream(images_.file("taken.jpg")) << "y";
    AddGroup({{.name = "photo.JPG", .folder = images_.path().string() + "/"}, {.name = "z"}});
    Rebuild();
    grid_->SelectRow(0);
  }
};

TEST_F(RenameTest, RefusedNamesKeepTheDialogOpen) {
  struct Case {
    std::string name, ext;
  };
  // An empty name, ".", "..", a name with a slash, and a name whose file already exists: each is
  // refused with its own error.
  std::vector<Case> tries = {{"", ""}, {".", ""}, {"..", ""}, {"a/b", ".jpg"}, {"taken", ".jpg"}};
  size_t next = 0;
  // The script runs once per dialog round. Returning true submits the fields and returning false
  // cancels, which happens once every try was used.
  dialogs.QueueRenameScript([&](TRenameForm& form) {
    EXPECT_EQ(form.OldName(), "photo");
    // The old name is split into photo and .JPG, with the extension's case kept.
    EXPECT_EQ(form.OldExtension(), ".JPG");
    if (next == tries.size()) return false;
    form.NewName = tries[next].name;
    form.NewExtension = tries[next].ext;
    ++next;
    return true;
  });
  controller_->UpdateCaption(false);
  grid_->KeyDown(TGridKey::F2);
  const auto errors = dialogs.Texts(Kind::Error);
  ASSERT_EQ(errors.size(), tries.size());
  // The last refusal, the taken name, carries the file system's exists error.
  EXPECT_NE(errors.back().find("File exists"), std::string::npos) << errors.back();
  EXPECT_TRUE(std::filesystem::exists(images_.file("photo.JPG")));
  std::ifstream taken(images_.file("taken.jpg"));
  // Neither file was touched, the row is unchanged and the project is not modified.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "y");
  EXPECT_EQ(grid_->CellText(0, 1), "photo.JPG");
  EXPECT_FALSE(Modified());
}

TEST_F(RenameTest, RenameMovesTheFileAndTheRecord) {
  dialogs.QueueRenameScript([](TRenameForm& form) {
    // Only the name changes. The extension field keeps .JPG, so the file becomes holiday.JPG.
    form.NewName = "holiday";
    return true;
  });
  grid_->KeyDown(TGridKey::F2);
  EXPECT_TRUE(std::filesystem::exists(images_.file("holiday.JPG")));
  EXPECT_FALSE(std::filesystem::exists(images_.file("photo.JPG")));
  EXPECT_EQ(grid_->CellText(0, 1), "holiday.JPG");
  // FExt holds the extension in lower case, while the cell shows the file's own case.
  EXPECT_EQ(grid_->Image(0)->FExt, ".jpg");
  EXPECT_TRUE(Modified());
  // Only with exactly one row selected.
  grid_->SelectAll();
  grid_->KeyDown(TGridKey::F2);
  // The rename dialog opened only once in total, so F2 with every row selected opened nothing.
  EXPECT_EQ(dialogs.Texts(Kind::RenameFile).size(), 1u);
}

}  // namespace
}  // namespace sorvelin::ui::test

// The full preview window's controller: the zoom steps, Previous/Next along the grid, "Mark for
// deletion", the keys, a missing file, and Delete acting on the shown record only.
#include "ui/preview_window.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/settings.h"
#include "controller_fixture.h"
#include "ui/results_grid.h"

namespace sorvelin::ui::test {
namespace {

using Kind = ScriptedDialogs::Kind;

TEST(PreviewZoom, StepsInAndOut) {
  struct Case {
    double from, in, out;
  };
  // Read each case as: 90 goes in to 100 and out to 75; 33.7 goes to 50 and 25. 2000 is the top,
  // so zooming in stays there. 2500, already above it, stays when zooming in and drops 100 when
  // zooming out. 5 is the bottom for zooming out.
  const Case cases[] = {{90, 100, 75},      {100, 200, 75},     {150, 250, 50},     {40, 50, 33},
                        {5, 10, 5},         {33, 50, 25},       {33.7, 50, 25},     {2, 5, 5},
                        {1900, 2000, 1800}, {2000, 2000, 1900}, {2500, 2500, 2400}, {66, 75, 50}};
  for (const Case& c : cases) {
    EXPECT_EQ(ZoomIn(c.from), c.in) << c.from;
    EXPECT_EQ(ZoomOut(c.from), c.out) << c.from;
  }
  // From 90 % up to the top, one step at a time.
  std::vector<double> seen;
  // Twenty-five zoom-ins in a row starting from 90 must climb and then hold at 2000.
  for (double z = 90; seen.size() < 25; z = ZoomIn(z)) seen.push_back(ZoomIn(z));
  EXPECT_EQ(seen[0], 100);
  EXPECT_EQ(seen[1], 200);
  EXPECT_EQ(seen.back(), 2000);
  // 66.6 is shown as 66%, cut rather than rounded.
  EXPECT_EQ(ZoomLabel(66.6), "Zoom Factor: 66%");
}

class PreviewWindowTest : public ControllerTest {
 protected:
  PreviewWindowTest() {
    Make();
    controller_->Settings().PreserveGroupOrder = true;
    controller_->Settings().RemoveSingleFileGroups = false;
    grid_ = std::make_unique<TResultsGrid>(*controller_);
    controller_->SetResultsView(grid_.get());
    const std::string dir = images_.path().string() + "/";
    auto group = std::make_unique<TDGroup>();
    // Each file is written to disk with one byte so that opening finds it. The record size of 1234
    // is what the caption shows.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
      std::ofstream(dir + name) << "x";
      auto image = TDImage::Create(dir + name, 1234, 0, 8);
      image->FGroup = group.get();
      group->Add(image.get());
      controller_->Engine().FImages.push_back(std::move(image));
    }
    AppendGroup(controller_->Engine().FGroups, std::move(group));
    grid_->DoAutoSelect2(TRebuildSender::None);
    window_ = std::make_unique<TPreviewWindow>(*grid_, controller_->Settings(), dialogs);
    // Loading and closing are recorded instead of acting on a real window.
    window_->LoadPicture = [this](const std::string& path) { loaded_.push_back(path); };
    window_->CloseWindow = [this] { closed_ = true; };
  }
  ~PreviewWindowTest() override { controller_->SetResultsView(nullptr); }
  // Moves the grid's cursor first, then opens the window on that row's record.
  void OpenAt(int row) {
    grid_->SelectRow(row);
    window_->Open(grid_->Image(row));
  }
  std::string Path(const char* name) { return images_.path().string() + "/" + name; }

  std::unique_ptr<TResultsGrid> grid_;
  std::unique_ptr<TPreviewWindow> window_;
  std::vector<std::string> loaded_;
  bool closed_ = false;
};

TEST_F(PreviewWindowTest, PreviousAndNextWalkTheGridAndStopAtItsEnds) {
  OpenAt(0);
  EXPECT_EQ(window_->Caption(), Path("a.jpg") + " - 1234 bytes");
  EXPECT_FALSE(window_->PreviousEnabled());
  EXPECT_TRUE(window_->NextEnabled());
  // Right and Enter each step to the next row, so row 0 ends on row 2. The grid's current row
  // follows the window.
  EXPECT_TRUE(window_->Key(TPreviewKey::Right, false, false, false));
  EXPECT_TRUE(window_->Key(TPreviewKey::Enter, false, false, false));
  EXPECT_EQ(window_->CurrentRow(), 2);
  EXPECT_EQ(grid_->CurrentRow(), 2);
  EXPECT_FALSE(window_->NextEnabled());
  // At the last row Next neither moves nor loads, so loaded_ holds four paths and not five.
  window_->Next();
  EXPECT_EQ(window_->CurrentRow(), 2);
  window_->Key(TPreviewKey::PageUp, false, false, false);
  EXPECT_EQ(window_->Current(), grid_->Image(1));
  EXPECT_EQ(loaded_,
            (std::vector<std::string>{Path("a.jpg"), Path("b.jpg"), Path("c.jpg"), Path("b.jpg")}));
}

TEST_F(PreviewWindowTest, MarkAndOptionKeys) {
  OpenAt(1);
  // Space marks the shown record (check state 2) and C clears it (0).
  window_->Key(TPreviewKey::Space, false, false, false);
  EXPECT_TRUE(window_->Mark());
  EXPECT_EQ(grid_->Image(1)->FCheckState, 2);
  window_->Key(TPreviewKey::C, false, false, false);
  EXPECT_EQ(grid_->Image(1)->FCheckState, 0);

  const bool shrink = controller_->Settings().AutoShrinkLarge;
  // With Ctrl the key is not handled and false is returned. Without Ctrl, Q flips the setting.
  EXPECT_FALSE(window_->Key(TPreviewKey::Q, false, true, false));  // with Ctrl: not ours
  window_->Key(TPreviewKey::Q, false, false, false);
  EXPECT_EQ(controller_->Settings().AutoShrinkLarge, !shrink);

  // Both fits off: 100 %.
  window_->SetZoom(40);
  window_->SetAutoShrink(false);
  window_->SetAutoStretch(false);
  EXPECT_EQ(window_->Zoom(), 100);
  window_->Key(TPreviewKey::PadMinus, false, false, false);
  EXPECT_EQ(window_->ZoomText(), "Zoom Factor: 75%");
  window_->Key(TPreviewKey::PadDivide, false, false, false);
  EXPECT_EQ(window_->Zoom(), 100);
  window_->Key(TPreviewKey::Escape, false, false, false);
  EXPECT_TRUE(closed_);
}

TEST_F(PreviewWindowTest, AMissingFileIsReportedAndClosesTheWindow) {
  // The file is gone before opening, so the window reports it and closes.
  std::filesystem::remove(Path("b.jpg"));
  OpenAt(1);
  EXPECT_EQ(dialogs.Texts(Kind::Error), (std::vector<std::string>{kFileNotFound}));
  EXPECT_TRUE(closed_);
}

TEST_F(PreviewWindowTest, DeleteRemovesOnlyTheShownRecordAfterAQuestionNamingIt) {
  // Two rows selected in the grid, the window on the second.
  grid_->SetSelection({{0, 1}}, 1);
  window_->Open(grid_->Image(1));
  dialogs.QueueConfirm(false);
  window_->Key(TPreviewKey::Delete, false, false, false);
  EXPECT_EQ(grid_->RowCount(), 3);
  ASSERT_EQ(dialogs.Texts(Kind::Confirm).size(), 1u);
  EXPECT_NE(dialogs.Texts(Kind::Confirm)[0].find(kRemoveFileQuestion), std::string::npos);
  EXPECT_NE(dialogs.Texts(Kind::Confirm)[0].find(Path("b.jpg")), std::string::npos);

  grid_->SetSelection({{0, 1}}, 1);
  dialogs.QueueConfirm(true);
  window_->Key(TPreviewKey::Delete, false, false, false);
  // Only the shown row goes, although two rows were selected. The file itself stays on disk, and
  // the window moves to the record at the grid's new current row.
  ASSERT_EQ(grid_->RowCount(), 2);
  EXPECT_EQ(grid_->Image(0)->FName, "a.jpg");
  EXPECT_EQ(grid_->Image(1)->FName, "c.jpg");
  EXPECT_TRUE(std::filesystem::exists(Path("b.jpg")));
  EXPECT_EQ(window_->Current(), grid_->Image(grid_->CurrentRow()));

  // Shift+Delete without the grid's deleter: nothing is asked, nothing goes.
  window_->Key(TPreviewKey::Delete, true, false, false);
  // No further question was asked, so the count of questions is still the two from before.
  EXPECT_EQ(dialogs.Texts(Kind::Confirm).size(), 2u);
  EXPECT_EQ(grid_->RowCount(), 2);
}

}  // namespace
}  // namespace sorvelin::ui::test

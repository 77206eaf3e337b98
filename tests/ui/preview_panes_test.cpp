// The "Preview" tab's panels over a hand-made result set: which records they load after the
// pause, the Alt swap, what a loaded result does, forgetting the records; the label's shortened
// path and the information list's Copy text.
#include "ui/preview_panes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "controller_fixture.h"
#include "ui/results_grid.h"

namespace sorvelin::ui::test {
namespace {

using namespace std::chrono_literals;

// Every path handed to one decoder, in call order. The lock is needed because decodes run on the
// loader's own thread while the test reads. Take returns the list and empties it, so each check
// sees only the decodes since the last Take.
struct Calls {
  std::mutex lock;
  std::vector<std::string> paths;
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(lock);
    return std::exchange(paths, {});
  }
};

// Each decode records its path and returns a 4 x 3 bitmap. It never fails. When EXIF is asked for,
// it gives a single row whose value is the decoded path, which shows which panel's picture filled
// the information list.
class RecordingDecoder : public IPreviewDecoder {
 public:
  explicit RecordingDecoder(Calls& calls) : calls_(calls) {}
  bool Decode(const TPreviewRequest& request, TPreviewPicture& out) override {
    {
      std::lock_guard<std::mutex> g(calls_.lock);
      calls_.paths.push_back(request.path);
    }
    out.bitmap.Resize(4, 3);
    if (request.want_exif) out.exif = {{"Camera Model", request.path}};
    return true;
  }

 private:
  Calls& calls_;
};

// The rows are a, b, c (0 to 2) and d, e (3 and 4). The two settings keep groups in the order
// added and keep every group however small. The left panel decodes into left_ and the right into
// right_. The Alt state is read from alt_, and every strip request is recorded by name.
class PreviewPanesTest : public ControllerTest {
 protected:
  PreviewPanesTest() {
    Make();
    controller_->Settings().PreserveGroupOrder = true;
    controller_->Settings().RemoveSingleFileGroups = false;
    grid_ = std::make_unique<TResultsGrid>(*controller_);
    controller_->SetResultsView(grid_.get());
    // Two groups: a, b, c | d, e.
    AddGroup({"a", "b", "c"});
    AddGroup({"d", "e"});
    grid_->DoAutoSelect2(TRebuildSender::None);
    panes_ = std::make_unique<TPreviewPanes>(
        *grid_, nullptr,
        std::array<std::unique_ptr<IPreviewDecoder>, 2>{
            std::make_unique<RecordingDecoder>(left_), std::make_unique<RecordingDecoder>(right_)});
    panes_->AltHeld = [this] { return alt_; };
    panes_->ShowGroupInStrip = [this](TDImage* image) { strip_.push_back(image->FName); };
  }
  // The panes go first, while the grid is still the controller's results view.
  ~PreviewPanesTest() override {
    panes_.reset();
    controller_->SetResultsView(nullptr);
  }

  void AddGroup(const std::vector<std::string>& names) {
    auto group = std::make_unique<TDGroup>();
    for (const std::string& name : names) {
      // Each record lives at /p/<name>.jpg with size 100, so the decoders see those paths.
      auto image = TDImage::Create("/p/" + name + ".jpg", 100, 0, 8);
      image->FGroup = group.get();
      group->Add(image.get());
      controller_->Engine().FImages.push_back(std::move(image));
    }
    AppendGroup(controller_->Engine().FGroups, std::move(group));
  }
  // Makes a one-row selection with the cursor on it, then tells the panes, as the grid's selection
  // event would.
  void SelectRow(int row) {
    grid_->SetSelection({{row, row}}, row);
    panes_->SelectionChanged();
  }
  // Waits until both loaders are done, then collects their results.
  void Settle() {
    // Waits up to 500 polls of 10 ms, about 5 s, before the check fails.
    for (int i = 0; i < 500 && !panes_->LoadersIdle(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(panes_->LoadersIdle());
    panes_->Poll(TPreviewPanes::Left);
    panes_->Poll(TPreviewPanes::Right);
  }
  // The name of the record a panel is tagged with, or empty when it shows none.
  std::string Shown(TPreviewPanes::Side side) {
    const TDImage* tag = panes_->Panel(side).Tag;
    return tag ? tag->FName : "";
  }

  std::unique_ptr<TResultsGrid> grid_;
  Calls left_, right_;
  std::unique_ptr<TPreviewPanes> panes_;
  bool alt_ = false;
  std::vector<std::string> strip_;
};

// Each selection restarts the one-shot timer, so only the last one (row 4, e) is loaded when it
// fires. The left panel gets d, its group's first record; the right panel gets e. The strip is
// asked once, for e.
TEST_F(PreviewPanesTest, RapidSelectionLoadsOnlyTheLastRowAfterThePause) {
  SelectRow(0);
  SelectRow(1);
  SelectRow(4);
  EXPECT_TRUE(panes_->UpdateTimer().Enabled());
  EXPECT_EQ(panes_->UpdateTimer().Interval(), kUpdatePreviewsMs);
  EXPECT_TRUE(panes_->UpdateTimer().OneShot);
  // Nothing is loaded before the timer fires.
  EXPECT_TRUE(left_.Take().empty());
  panes_->UpdateTimer().Fire();
  EXPECT_FALSE(panes_->UpdateTimer().Enabled());
  Settle();
  EXPECT_EQ(left_.Take(), (std::vector<std::string>{"/p/d.jpg"}));
  EXPECT_EQ(right_.Take(), (std::vector<std::string>{"/p/e.jpg"}));
  EXPECT_EQ(strip_, (std::vector<std::string>{"e.jpg"}));
  EXPECT_EQ(panes_->Panel(TPreviewPanes::Right).Path, "/p/e.jpg");
  EXPECT_TRUE(panes_->Panel(TPreviewPanes::Left).HasPicture);
}

TEST_F(PreviewPanesTest, PanelsShowTheGroupsFirstAndTheSelectedImage) {
  struct Case {
    int row;
    bool alt;
    std::string left, right;
  };
  // Left is the group's first record and right is the selected one; Alt swaps them. For row 4 the
  // group begins at row 3, so c in the row above is never reached.
  const Case cases[] = {
      {0, false, "a.jpg", "a.jpg"},  // first row of a group: the same image twice
      {2, false, "a.jpg", "c.jpg"}, {2, true, "c.jpg", "a.jpg"},
      {4, false, "d.jpg", "e.jpg"},  // the walk up stops at the group's edge
      {3, true, "d.jpg", "d.jpg"},
  };
  for (const Case& c : cases) {
    alt_ = c.alt;
    SelectRow(c.row);
    panes_->UpdateTimer().Fire();
    EXPECT_EQ(Shown(TPreviewPanes::Left), c.left) << c.row << c.alt;
    EXPECT_EQ(Shown(TPreviewPanes::Right), c.right) << c.row << c.alt;
  }
  // Only the left panel's hint mentions the swap.
  EXPECT_EQ(panes_->Panel(TPreviewPanes::Left).Hint, kSwapPanelHint);
  EXPECT_EQ(panes_->Panel(TPreviewPanes::Right).Hint, kPanelHint);
}

TEST_F(PreviewPanesTest, NoSelectedRowLoadsNothing) {
  // No range and no current row (-1). Calling UpdatePreviews directly, without the timer, still
  // leaves the panels empty.
  grid_->SetSelection({}, -1);
  panes_->UpdatePreviews();
  EXPECT_EQ(panes_->Panel(TPreviewPanes::Left).Tag, nullptr);
  EXPECT_TRUE(strip_.empty());
}

// Row 1 puts a on the left and b on the right. The single EXIF row carries b's path, so the list
// comes from the right panel's picture only.
TEST_F(PreviewPanesTest, TheRightPanelsPictureFillsTheInformationListAndForgetClearsAll) {
  SelectRow(1);
  panes_->UpdateTimer().Fire();
  Settle();
  ASSERT_EQ(panes_->ExifRows().size(), 1u);
  EXPECT_EQ(panes_->ExifRows()[0].Value, "/p/b.jpg");

  panes_->ForgetRecords();
  for (auto side : {TPreviewPanes::Left, TPreviewPanes::Right}) {
    EXPECT_EQ(panes_->Panel(side).Tag, nullptr);
    EXPECT_FALSE(panes_->Panel(side).HasPicture);
    EXPECT_TRUE(panes_->Panel(side).Path.empty());
  }
  EXPECT_TRUE(panes_->ExifRows().empty());
}

// The predicate says whether a text fits. The 20-character path at width 19 loses "home" and
// becomes "/.../ann/pics/a.jpg", exactly 19. At 10 only "/.../a.jpg" is left. At 9 the leading
// slash goes too. A name directly under the root gets no "..." at all.
TEST(ShortenPath, LeadingFoldersGiveWayAndTheNameStays) {
  struct Case {
    std::string path;
    size_t width;
    std::string shown;
  };
  const Case cases[] = {
      {"/home/ann/pics/a.jpg", 40, "/home/ann/pics/a.jpg"},
      {"/home/ann/pics/a.jpg", 19, "/.../ann/pics/a.jpg"},
      {"/home/ann/pics/a.jpg", 15, "/.../pics/a.jpg"},
      {"/home/ann/pics/a.jpg", 10, "/.../a.jpg"},
      {"/home/ann/pics/a.jpg", 9, ".../a.jpg"},
      // Nothing is left to cut: the whole name even when it is too wide.
      {"/home/ann/pics/a.jpg", 3, ".../a.jpg"},
      {"/a_long_name.jpg", 5, "a_long_name.jpg"},
      {"b.jpg", 2, "b.jpg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenPath(c.path, [&](const std::string& t) { return t.size() <= c.width; }),
              c.shown)
        << c.path << " " << c.width;
}

// "Camera Model:" is 13 characters plus 22 spaces, which makes 35. The 40-character name is not
// padded and takes no space after its colon. Lines are separated by CRLF with none at the end, and
// an empty list gives an empty string.
TEST(ExifCopyText, NamesPaddedTo35AndLinesJoinedByCrLf) {
  EXPECT_EQ(ExifCopyText({}), "");
  const std::string long_name(40, 'N');
  EXPECT_EQ(ExifCopyText({{"Camera Model", "X100"}, {long_name, "v"}}),
            "Camera Model:" + std::string(22, ' ') + "X100\r\n" + long_name + ":v");
}

}  // namespace
}  // namespace sorvelin::ui::test

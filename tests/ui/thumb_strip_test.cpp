// The thumbnail strip over a hand-made result set: filling with the selected image's group, the
// check boxes mirroring the grid both ways, selection into the grid and the information list,
// and thumbnails made off the window thread within the limit.
#include "ui/thumb_strip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "controller_fixture.h"
#include "ui/results_grid.h"

namespace sorvelin::ui::test {
namespace {

using namespace std::chrono_literals;

// The decoder runs off the test thread, so paths is touched only under lock, and Count takes it
// too.
struct Calls {
  std::mutex lock;
  std::vector<std::string> paths;
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return paths.size();
  }
};

class CountingDecoder : public IPreviewDecoder {
 public:
  explicit CountingDecoder(Calls& calls) : calls_(calls) {}
  // Records the path, then sizes the bitmap to the requested size and always succeeds, so each
  // decode call becomes a kept thumbnail.
  bool Decode(const TPreviewRequest& request, TPreviewPicture& out) override {
    {
      std::lock_guard<std::mutex> g(calls_.lock);
      calls_.paths.push_back(request.path);
    }
    out.bitmap.Resize(request.width, request.height);
    return true;
  }

 private:
  Calls& calls_;
};

class ThumbStripTest : public ControllerTest {
 protected:
  ThumbStripTest() {
    Make();
    // The row numbers below rely on these: with z.jpg's one-image group kept ahead of the other
    // group, b.jpg lands on grid row 2.
    controller_->Settings().PreserveGroupOrder = true;
    controller_->Settings().RemoveSingleFileGroups = false;
    grid_ = std::make_unique<TResultsGrid>(*controller_);
    controller_->SetResultsView(grid_.get());
    strip_ = std::make_unique<TThumbStrip>(*grid_, std::make_unique<CountingDecoder>(calls_));
    strip_->SelectGridRow = [this](int row) { selected_rows_.push_back(row); };
    strip_->ReadExif = [](const std::string& path) {
      return std::vector<TExifRow>{{"File", path}};
    };
    strip_->OnExifRows = [this](std::vector<TExifRow> rows) { exif_ = std::move(rows); };
  }
  // The strip is built on *grid_, so it goes first, and the view is detached from the controller
  // before grid_ is destroyed.
  ~ThumbStripTest() override {
    strip_.reset();
    controller_->SetResultsView(nullptr);
  }
  void AddGroup(const std::vector<std::string>& names) {
    auto group = std::make_unique<TDGroup>();
    for (const std::string& name : names) {
      auto image = TDImage::Create("/p/" + name, 100, 0, 8);
      image->FGroup = group.get();
      group->Add(image.get());
      controller_->Engine().FImages.push_back(std::move(image));
    }
    AppendGroup(controller_->Engine().FGroups, std::move(group));
  }
  void Rebuild() { grid_->DoAutoSelect2(TRebuildSender::None); }
  void Settle() {
    // Waits at most 500 × 5 ms for the loader to finish, then Poll on the test thread takes up the
    // finished thumbnails, so Thumbnail is checked only after Settle.
    for (int i = 0; i < 500 && !strip_->LoaderIdle(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(strip_->LoaderIdle());
    strip_->Poll();
  }

  std::unique_ptr<TResultsGrid> grid_;
  Calls calls_;
  std::unique_ptr<TThumbStrip> strip_;
  std::vector<int> selected_rows_;
  std::vector<TExifRow> exif_;
};

TEST_F(ThumbStripTest, ShowsTheGroupOfTheImageAndRefillsOnlyForAnotherGroup) {
  AddGroup({"a.jpg", "b.jpg", "c.jpg"});
  AddGroup({"d.jpg", "e.jpg"});
  Rebuild();
  strip_->ShowGroupInStrip(grid_->Image(1));
  ASSERT_EQ(strip_->Count(), 3);
  EXPECT_EQ(strip_->Text(0), "a.jpg");
  EXPECT_EQ(strip_->Text(2), "c.jpg");
  EXPECT_EQ(strip_->Selected(), 1);
  // Asks for items 0 through 2 inclusive, which is three decodes.
  strip_->Want(0, 2);
  Settle();
  ASSERT_TRUE(strip_->Thumbnail(0));
  EXPECT_EQ(strip_->Thumbnail(0)->width(), kThumbWidth);

  // Same group: only the selection moves, the thumbnails stay.
  strip_->ShowGroupInStrip(grid_->Image(2));
  EXPECT_EQ(strip_->Selected(), 2);
  EXPECT_TRUE(strip_->Thumbnail(0));
  strip_->Want(0, 2);
  Settle();
  // Still three calls: the second Want over the same group found every thumbnail kept and decoded
  // nothing.
  EXPECT_EQ(calls_.Count(), 3u);

  // Image(4) is e.jpg, the second image of the other group, hence selection 1 and a refill that
  // drops the old thumbnails.
  strip_->ShowGroupInStrip(grid_->Image(4));
  ASSERT_EQ(strip_->Count(), 2);
  EXPECT_EQ(strip_->Text(0), "d.jpg");
  EXPECT_EQ(strip_->Selected(), 1);
  EXPECT_FALSE(strip_->Thumbnail(0));
}

TEST_F(ThumbStripTest, CheckBoxesMirrorTheGridBothWays) {
  AddGroup({"a.jpg", "b.jpg", "c.jpg"});
  Rebuild();
  strip_->ShowGroupInStrip(grid_->Image(0));
  controller_->Project().Modified = false;

  strip_->SetChecked(1, true);
  EXPECT_TRUE(grid_->Checked(1));
  // The strip's box writes through to the image: 2 when checked and 0 when cleared, and the
  // project is marked modified.
  EXPECT_EQ(grid_->Image(1)->FCheckState, 2);
  EXPECT_TRUE(controller_->Project().Modified);

  grid_->SetRowChecked(1, false);
  EXPECT_FALSE(strip_->Checked(1));
  grid_->SetRowChecked(2, true);
  EXPECT_TRUE(strip_->Checked(2));

  // Space flips the selected thumbnail's box.
  strip_->Select(2);
  strip_->ToggleSelected();
  EXPECT_FALSE(grid_->Checked(2));
  EXPECT_EQ(grid_->Image(2)->FCheckState, 0);
}

TEST_F(ThumbStripTest, SelectingAThumbnailSelectsItsRowAndFillsTheInformation) {
  AddGroup({"z.jpg"});
  AddGroup({"a.jpg", "b.jpg"});
  Rebuild();
  strip_->ShowGroupInStrip(grid_->Image(1));
  TDImage* opened = nullptr;
  strip_->OpenPreview = [&](TDImage* image) { opened = image; };
  strip_->Select(1);
  // b.jpg is item 1 in the strip but row 2 in the grid, behind z.jpg and a.jpg.
  EXPECT_EQ(selected_rows_, (std::vector<int>{2}));
  ASSERT_EQ(exif_.size(), 1u);
  EXPECT_EQ(exif_[0].Value, "/p/b.jpg");
  // Item 0 of the strip is a.jpg, which is grid row 1.
  strip_->DoubleClick(0);
  EXPECT_EQ(opened, grid_->Image(1));
}

TEST_F(ThumbStripTest, KeepsTheLastThumbnailsWithinTheLimitAndDropsStaleOnes) {
  std::vector<std::string> names;
  // Five more images than the limit, so after asking for all of them the first five made are the
  // ones dropped.
  for (size_t i = 0; i < kMaxThumbnails + 5; ++i) names.push_back(std::to_string(i) + ".jpg");
  AddGroup(names);
  AddGroup({"x.jpg", "y.jpg"});
  Rebuild();
  strip_->ShowGroupInStrip(grid_->Image(0));
  strip_->Want(0, strip_->Count() - 1);
  Settle();
  EXPECT_FALSE(strip_->Thumbnail(0));
  EXPECT_FALSE(strip_->Thumbnail(4));
  EXPECT_TRUE(strip_->Thumbnail(5));
  EXPECT_TRUE(strip_->Thumbnail(strip_->Count() - 1));
  // Scrolled back into view: made again.
  strip_->Want(0, 0);
  Settle();
  EXPECT_TRUE(strip_->Thumbnail(0));

  // Results of the old group that arrive after a refill are not shown.
  strip_->ShowGroupInStrip(grid_->Image(0));
  strip_->Want(1, 3);
  // The refill happens before Settle, while items 1 to 3 of the old group may still be made;
  // names.size() is the grid row of x.jpg.
  strip_->ShowGroupInStrip(grid_->Image(static_cast<int>(names.size())));
  Settle();
  EXPECT_FALSE(strip_->Thumbnail(1));
  EXPECT_EQ(strip_->Count(), 2);
}

TEST_F(ThumbStripTest, ClearForgetsTheGroup) {
  AddGroup({"a.jpg", "b.jpg"});
  Rebuild();
  strip_->ShowGroupInStrip(grid_->Image(0));
  // Clear drops the items, the group and the selection together, leaving -1 as the no-selection
  // value.
  strip_->Clear();
  EXPECT_EQ(strip_->Count(), 0);
  EXPECT_EQ(strip_->Group(), nullptr);
  EXPECT_EQ(strip_->Selected(), -1);
}

}  // namespace
}  // namespace sorvelin::ui::test

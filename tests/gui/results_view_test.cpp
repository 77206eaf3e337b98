// The results view on screen over a hand-made result set: Space and the drawing of a selection
// when the grid does not have the focus.
#include "gui/results_view.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "app/power.h"
#include "support/idle_power.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/main_controller.h"
#include "ui/results_grid.h"

namespace sorvelin::gui {
namespace {

// A window holding the view and a text field that can take the focus from it; two groups of
// two rows.
class ResultsViewTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1);
    main_ = std::make_unique<ui::TMainController>(ui::TMainControllerDeps(dialogs_, power_));
    main_->Settings().PreserveGroupOrder = true;
    main_->Settings().RemoveSingleFileGroups = false;
    TDVezere& e = main_->Engine();
    for (int g = 0; g < 2; ++g) {
      auto group = std::make_unique<TDGroup>();
      for (int i = 0; i < 2; ++i) {
        auto image = TDImage::Create("/p/g" + std::to_string(g) + "_" + std::to_string(i) + ".jpg",
                                     100, 0, 8);
        image->FGroup = group.get();
        group->Add(image.get());
        e.FImages.push_back(std::move(image));
      }
      AppendGroup(e.FGroups, std::move(group));
    }
    grid_ = std::make_unique<ui::TResultsGrid>(*main_);
    main_->SetResultsView(grid_.get());
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    edit_ = new QLineEdit(window_.get());
    layout->addWidget(edit_);
    view_ = new TResultsView(*grid_, window_.get());
    layout->addWidget(view_);
    grid_->SetView(view_);
    grid_->DoAutoSelect2(ui::TRebuildSender::None);
    window_->resize(800, 300);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  void TearDown() override {
    grid_->SetView(nullptr);
    window_.reset();
    main_->SetResultsView(nullptr);
    unsetenv("SORVELIN_CONFIG_HOME");
  }
  QPoint CellCentre(int row, int column) const {
    return view_->visualRect(view_->model()->index(row, column)).center();
  }

  test::TempDir store_{"store"};
  ui::ScriptedDialogs dialogs_;
  test::IdlePower power_;
  std::unique_ptr<ui::TMainController> main_;
  std::unique_ptr<ui::TResultsGrid> grid_;
  std::unique_ptr<QWidget> window_;
  QLineEdit* edit_ = nullptr;
  TResultsView* view_ = nullptr;
};

TEST_F(ResultsViewTest, SpaceMarksTheSelectedRowsOnly) {
  view_->setFocus();
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, CellCentre(0, 2));
  ASSERT_TRUE(grid_->Selected(0));
  // Ctrl+click clears the row's selection; it keeps the focus.
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(0, 2));
  ASSERT_EQ(grid_->SelectedCount(), 0);
  ASSERT_EQ(view_->currentIndex().row(), 0);
  QTest::keyClick(view_, Qt::Key_Space);
  EXPECT_FALSE(grid_->Checked(0));
  EXPECT_EQ(grid_->SelectedCount(), 0);  // nor does Space select it

  // Rows 1 and 2 selected, the focus on row 2: both take the mark; again, both lose it.
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, CellCentre(1, 2));
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(2, 2));
  ASSERT_EQ(grid_->SelectedCount(), 2);
  QTest::keyClick(view_, Qt::Key_Space);
  EXPECT_EQ(grid_->Image(1)->FCheckState, 2);
  EXPECT_EQ(grid_->Image(2)->FCheckState, 2);
  EXPECT_FALSE(grid_->Checked(0));
  EXPECT_FALSE(grid_->Checked(3));
  QTest::keyClick(view_, Qt::Key_Space);
  EXPECT_FALSE(grid_->Checked(1));
  EXPECT_FALSE(grid_->Checked(2));
}

TEST_F(ResultsViewTest, UnfocusedSelectionIsOneGreyAcrossTheRow) {
  view_->setFocus();
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, CellCentre(1, 2));
  ASSERT_TRUE(grid_->Selected(1));
  edit_->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit_->hasFocus(); }, 2000));
  const QImage shot = view_->viewport()->grab().toImage();
  // Well inside each cell, away from the text, the icon and the grid lines.
  auto colour_at = [&](int column) {
    const QRect r = view_->visualRect(view_->model()->index(1, column));
    return QColor(shot.pixel(r.right() - 3, r.top() + 2));
  };
  EXPECT_EQ(colour_at(1), QColor(192, 192, 192));
  for (int column : {2, 3, 4, 5, 7}) EXPECT_EQ(colour_at(column), QColor(192, 192, 192)) << column;
}

}  // namespace
}  // namespace sorvelin::gui

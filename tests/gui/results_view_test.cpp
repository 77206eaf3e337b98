// The results grid in the main window after a real scan of made-up pictures: the groups in the
// view, a header click that sorts, Space and U on the keyboard, the context menu.
#include "gui/results_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/power.h"
#include "gui/main_form.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"

namespace sorvelin::gui {
namespace {

using Kind = ui::ScriptedDialogs::Kind;

class NoPower : public IPowerActions {
 public:
  bool EnableShutdownPrivilege(bool) override { return false; }
  bool ExitSystem(ExitMode) override { return false; }
  bool SuspendSystem(bool) override { return false; }
  bool StandbyAllowed() override { return false; }
  bool HibernateAllowed() override { return false; }
};

class ResultsViewTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1);
    const std::string dir = images_.path().string() + "/";
    // Two pictures, each with a smaller copy: two groups of two.
    ASSERT_TRUE(test::Convert("-size 320x240 -seed 31 plasma:fractal -blur 0x2 " + dir + "a.png"));
    ASSERT_TRUE(test::Convert(dir + "a.png -resize 200x150 " + dir + "a_small.jpg"));
    ASSERT_TRUE(test::Convert("-size 300x300 -seed 32 plasma:fractal -blur 0x2 " + dir + "c.png"));
    ASSERT_TRUE(test::Convert(dir + "c.png -resize 150x150 " + dir + "c_small.jpg"));
  }
  void TearDown() override { unsetenv("SORVELIN_CONFIG_HOME"); }

  QString Cell(TResultsView* view, int row, int column, int role = Qt::DisplayRole) {
    return view->model()->index(row, column).data(role).toString();
  }

  test::TempDir store_{"store"};
  test::TempDir images_{"images"};
  test::TempDir docs_{"docs"};
  ui::ScriptedDialogs dialogs_;
  NoPower power_;
};

TEST_F(ResultsViewTest, ScanSortCheckAndUncheckAGroup) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Controller().Settings().AutoCheckType = 4;  // smaller file sizes
  form.Controller().Folders().DropFolders({images_.path().string()});
  form.findChild<QComboBox*>("CacheList")->setCurrentIndex(0);
  form.Action(ui::TCommand::StartScan)->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.Texts(Kind::ScanSummary).empty(); }, 60000));

  TResultsView* view = form.ResultsView();
  ASSERT_EQ(view->model()->rowCount(), 4);
  // Sorted by name after the scan; the groups told apart by colour; the smaller file of each
  // group checked by the rule.
  EXPECT_EQ(Cell(view, 0, 1), "a.png");
  EXPECT_EQ(Cell(view, 1, 1), "a_small.jpg");
  EXPECT_EQ(Cell(view, 2, 1), "c.png");
  EXPECT_EQ(view->model()->index(0, 2).data(Qt::BackgroundRole).value<QColor>(),
            QColor(224, 224, 224));
  EXPECT_EQ(view->model()->index(2, 2).data(Qt::BackgroundRole).value<QColor>(),
            QColor(204, 204, 221));
  EXPECT_EQ(view->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(view->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(Cell(view, 0, 3), "320x240");
  EXPECT_EQ(Cell(view, 0, 6).toInt(), 100);

  // File size, ascending, groups kept: each group's smaller file first, the group whose smaller
  // file is the smallest first.
  QHeaderView* header = view->horizontalHeader();
  dialogs_.QueueDontShow(false);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(4) + 10, header->height() / 2));
  EXPECT_EQ(dialogs_.Texts(Kind::InformationWithDontShow).size(), 1u);
  EXPECT_EQ(header->sortIndicatorSection(), 4);
  const auto& grid = form.Grid();
  ASSERT_EQ(grid.RowCount(), 4);
  for (int row : {0, 2}) {
    EXPECT_EQ(grid.Group(row), grid.Group(row + 1));
    EXPECT_LE(grid.Image(row)->FFileSize, grid.Image(row + 1)->FFileSize);
  }
  EXPECT_LE(grid.Image(0)->FFileSize, grid.Image(2)->FFileSize);

  // Space on the kept file checks it by hand.
  const int kept = grid.Image(1)->FCheckState == 0 ? 1 : 3;
  view->setFocus();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(view->model()->index(kept, 2)).center());
  EXPECT_EQ(grid.CurrentRow(), kept);
  EXPECT_TRUE(view->ContextMenu()->actions().last()->isEnabled());
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(grid.Image(kept)->FCheckState, 2);
  EXPECT_EQ(view->model()->index(kept, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_NE(form.ResultsCaptionLabel()->text().indexOf("3 files checked"), -1);

  // U typed into a text field is text; in the grid it unchecks the selected row's group.
  auto* spin = form.findChild<QDoubleSpinBox*>("SimilaritySpinEdit");
  spin->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_U);
  EXPECT_EQ(grid.Image(kept)->FCheckState, 2);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_U);
  EXPECT_EQ(grid.Image(kept)->FCheckState, 0);
  EXPECT_EQ(grid.Image(kept - 1)->FCheckState, 0);
  EXPECT_EQ(grid.Image(kept == 1 ? 3 : 1)->FCheckState + grid.Image(kept == 1 ? 2 : 0)->FCheckState,
            1);
  form.Controller().Close();
}

}  // namespace
}  // namespace sorvelin::gui

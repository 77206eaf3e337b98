// The "Preview" tab in the main window over a hand-made result set of real picture files:
// selecting rows in the grid fills both panels (the group's first and the selected image) after
// the pause, with their labels and the "Image Information" list following.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <exiv2/exiv2.hpp>

#include "app/power.h"
#include "engine/dvezere.h"
#include "gui/main_form.h"
#include "gui/preview_form.h"
#include "gui/preview_panels.h"
#include "gui/results_view.h"
#include "gui/thumb_strip_view.h"
#include "support/idle_power.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"

namespace sorvelin::gui {
namespace {

class PreviewTabTest : public testing::Test {
 protected:
  void SetUp() override { setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1); }
  void TearDown() override { unsetenv("SORVELIN_CONFIG_HOME"); }

  // A flat-coloured PNG in the images folder.
  std::string Picture(const std::string& name, QColor colour, int w, int h) {
    const std::string path = images_.path().string() + "/" + name;
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }
  void AddGroup(TMainForm& form, const std::vector<std::string>& paths) {
    TDVezere& engine = form.Controller().Engine();
    auto group = std::make_unique<TDGroup>();
    for (const std::string& path : paths) {
      auto image = TDImage::Create(path, 100, 0, 8);
      image->FGroup = group.get();
      group->Add(image.get());
      engine.FImages.push_back(std::move(image));
    }
    AppendGroup(engine.FGroups, std::move(group));
  }
  static QRgb Centre(const TPictureView* view) {
    const QImage& image = view->Image();
    return image.pixel(image.width() / 2, image.height() / 2);
  }

  test::TempDir store_{"store"};
  test::TempDir images_{"images"};
  test::TempDir docs_{"docs"};
  ui::ScriptedDialogs dialogs_;
  test::IdlePower power_;
};

TEST_F(PreviewTabTest, SelectingRowsUpdatesBothPanels) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.Controller().Settings().PreserveGroupOrder = true;
  const std::string red = Picture("red.png", Qt::red, 64, 48);
  const std::string green = Picture("green.png", Qt::green, 48, 64);
  const std::string blue = Picture("blue.png", Qt::blue, 50, 50);
  AddGroup(form, {red, green});
  AddGroup(form, {blue});
  form.Grid().DoAutoSelect2(ui::TRebuildSender::None);
  ASSERT_EQ(form.Grid().RowCount(), 3);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TPreviewTab* tab = form.PreviewTab();
  ASSERT_TRUE(tab);
  auto* tabs = form.findChild<QTabWidget*>("BottomTabs");
  tabs->setCurrentWidget(tab);

  TResultsView* view = form.ResultsView();
  auto click_row = [&](int row) {
    const QRect cell = view->visualRect(view->model()->index(row, 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  };
  const TPictureView* left = tab->View(ui::TPreviewPanes::Left);
  const TPictureView* right = tab->View(ui::TPreviewPanes::Right);

  // A run over the rows: only the last one selected is shown.
  click_row(0);
  click_row(1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return left->HasPicture() && right->HasPicture() && Centre(right) == qRgb(0, 255, 0); },
      10000));
  EXPECT_EQ(Centre(left), qRgb(255, 0, 0));
  EXPECT_EQ(tab->Label(ui::TPreviewPanes::Left)->Path(), red);
  EXPECT_EQ(tab->Label(ui::TPreviewPanes::Right)->Path(), green);
  EXPECT_TRUE(tab->Label(ui::TPreviewPanes::Right)->text().endsWith("green.png"));
  // A PNG without EXIF data: the list is empty and Copy is off.
  EXPECT_EQ(form.ImageInformation()->rowCount(), 0);
  EXPECT_FALSE(form.ImageInformation()->actions().at(0)->isEnabled());

  // The first row of another group: the same image in both panels.
  click_row(2);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Centre(left) == qRgb(0, 0, 255) && Centre(right) == qRgb(0, 0, 255); }, 10000));

  // The records go: both panels empty.
  form.Grid().Clear();
  EXPECT_FALSE(left->HasPicture());
  EXPECT_FALSE(right->HasPicture());
  EXPECT_TRUE(tab->Label(ui::TPreviewPanes::Left)->text().isEmpty());
}

TEST_F(PreviewTabTest, OptionButtonsAndKeysShareTheSettings) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* shrink = form.findChild<QToolButton*>("Autoshrink");
  ASSERT_TRUE(shrink);
  const bool before = form.Controller().Settings().AutoShrink;
  EXPECT_EQ(shrink->isChecked(), before);
  shrink->click();
  EXPECT_EQ(form.Controller().Settings().AutoShrink, !before);
  // Q on the "Preview" tab flips it back, and the button follows.
  form.findChild<QTabWidget*>("BottomTabs")->setCurrentWidget(form.PreviewTab());
  form.Controller().KeyPreview(ui::TKey::Q, {});
  EXPECT_EQ(form.Controller().Settings().AutoShrink, before);
  EXPECT_EQ(shrink->isChecked(), before);
}

TEST_F(PreviewTabTest, StripShowsTheGroupAndItsBoxesFollowTheGrid) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.Controller().Settings().PreserveGroupOrder = true;
  AddGroup(form, {Picture("red.png", Qt::red, 64, 48), Picture("green.png", Qt::green, 48, 64)});
  AddGroup(form, {Picture("blue.png", Qt::blue, 50, 50)});
  form.Grid().DoAutoSelect2(ui::TRebuildSender::None);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TThumbStripView* view = form.ThumbStrip();
  form.findChild<QTabWidget*>("BottomTabs")->setCurrentWidget(view);
  ui::TThumbStrip& strip = view->Strip();

  form.Grid().SelectRow(1);
  form.PreviewTab()->Panes().UpdateTimer().Fire();
  ASSERT_EQ(strip.Count(), 2);
  EXPECT_EQ(strip.Selected(), 1);
  // Thumbnails of the cells in view come in off the window's thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return strip.Thumbnail(0) && strip.Thumbnail(1); }, 10000));
  EXPECT_FALSE(strip.Thumbnail(0)->empty());

  // A click on a thumbnail's box checks the grid's row; the grid's box clears the thumbnail's.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->CheckRect(0).center());
  EXPECT_TRUE(form.Grid().Checked(0));
  form.Grid().SetRowChecked(0, false);
  EXPECT_FALSE(strip.Checked(0));

  // Selecting a thumbnail selects its row without starting the previews' pause.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->CellRect(0).center());
  EXPECT_EQ(form.Grid().CurrentRow(), 0);
  EXPECT_FALSE(form.PreviewTab()->Panes().UpdateTimer().Enabled());
  // Space flips the selected thumbnail's box.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_TRUE(form.Grid().Checked(0));
}

// A group wider than the strip: the wheel moves it sideways, and a cut name has the whole name as
// its hint (a short one none).
TEST_F(PreviewTabTest, StripScrollsWithTheWheelAndHintsCutNames) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.Controller().Settings().PreserveGroupOrder = true;
  std::vector<std::string> paths = {images_.path().string() + "/a.png"};
  for (int i = 1; i < 16; ++i)
    paths.push_back(images_.path().string() + "/holiday_2024_beach_sunset_" + std::to_string(i) +
                    ".png");
  AddGroup(form, paths);
  form.Grid().DoAutoSelect2(ui::TRebuildSender::None);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TThumbStripView* view = form.ThumbStrip();
  form.findChild<QTabWidget*>("BottomTabs")->setCurrentWidget(view);
  form.Grid().SelectRow(0);
  form.PreviewTab()->Panes().UpdateTimer().Fire();
  ASSERT_EQ(view->Strip().Count(), 16);
  QScrollBar* bar = view->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  ASSERT_EQ(bar->value(), 0);

  const QPoint inside = view->viewport()->rect().center();
  auto wheel = [&](int delta) {
    QWheelEvent event(inside, view->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
  };
  wheel(-120);  // down: on to the right
  const int after_one = bar->value();
  EXPECT_GT(after_one, 0);
  wheel(-60);  // half a notch waits for the other half
  EXPECT_EQ(bar->value(), after_one);
  wheel(-60);
  EXPECT_GT(bar->value(), after_one);
  wheel(240);
  EXPECT_EQ(bar->value(), 0);

  EXPECT_TRUE(view->ToolTipAt(view->CellRect(0).center()).isEmpty());
  const QPoint long_name = view->CellRect(1).center();
  EXPECT_EQ(view->ToolTipAt(long_name), "holiday_2024_beach_sunset_1.png");
  QHelpEvent help(QEvent::ToolTip, long_name, view->viewport()->mapToGlobal(long_name));
  QApplication::sendEvent(view->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), "holiday_2024_beach_sunset_1.png");
  QToolTip::hideText();
}

TEST_F(PreviewTabTest, PreviewWindowOpensOnTheRowAndWalksWithTheKeys) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.Controller().Settings().PreserveGroupOrder = true;
  const std::string red = Picture("red.png", Qt::red, 64, 48);
  const std::string green = Picture("green.png", Qt::green, 48, 64);
  AddGroup(form, {red, green});
  form.Grid().DoAutoSelect2(ui::TRebuildSender::None);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  form.Grid().SelectRow(0);
  form.Grid().DoubleClick(0);
  TPreviewForm* preview = form.PreviewForm();
  ASSERT_TRUE(preview);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
  EXPECT_TRUE(preview->windowTitle().startsWith(QString::fromStdString(red)));
  ASSERT_FALSE(preview->Picture()->pixmap().isNull());
  EXPECT_EQ(preview->Picture()->pixmap().toImage().pixel(1, 1), qRgb(255, 0, 0));

  QTest::keyClick(preview, Qt::Key_Right);
  EXPECT_EQ(form.Grid().CurrentRow(), 1);
  EXPECT_TRUE(preview->windowTitle().startsWith(QString::fromStdString(green)));
  QTest::keyClick(preview, Qt::Key_Space);
  EXPECT_TRUE(form.Grid().Checked(1));
  // Keypad /: 100 %.
  QTest::keyClick(preview, Qt::Key_Slash, Qt::KeypadModifier);
  EXPECT_EQ(preview->ZoomLabel()->text(), "Zoom Factor: 100%");
  EXPECT_EQ(preview->Picture()->pixmap().size(), QSize(48, 64));
  QTest::keyClick(preview, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(preview->ZoomLabel()->text(), "Zoom Factor: 75%");
  // A click on the picture (a press and release in place) zooms; the right button back out.
  QTest::mouseClick(preview->Picture(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(preview->ZoomLabel()->text(), "Zoom Factor: 100%");
  QTest::mouseClick(preview->Picture(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(preview->ZoomLabel()->text(), "Zoom Factor: 75%");
  QTest::keyClick(preview, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->isVisible(); }, 5000));
}

// A 64 x 48 JPEG stored sideways (orientation tag 6): the preview window shows it upright only
// while "Automatically adjust preview images orientation" is on.
TEST_F(PreviewTabTest, PreviewWindowFollowsTheOrientationSetting) {
  const std::string path = images_.path().string() + "/sideways.jpg";
  QImage stored(64, 48, QImage::Format_RGB888);
  stored.fill(Qt::red);
  ASSERT_TRUE(stored.save(QString::fromStdString(path)));
  {
    auto image = Exiv2::ImageFactory::open(path);
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = uint16_t{6};
    image->setExifData(exif);
    image->writeMetadata();
  }
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.Controller().Settings().PreserveGroupOrder = true;
  AddGroup(form, {path, Picture("green.png", Qt::green, 48, 64)});
  form.Grid().DoAutoSelect2(ui::TRebuildSender::None);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  for (bool adjust : {true, false}) {
    form.Controller().Settings().AdjustOrientation = adjust;
    form.Grid().SelectRow(0);
    form.Grid().DoubleClick(0);
    TPreviewForm* preview = form.PreviewForm();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    QTest::keyClick(preview, Qt::Key_Slash, Qt::KeypadModifier);  // 100 %
    EXPECT_EQ(preview->Picture()->pixmap().size(), adjust ? QSize(48, 64) : QSize(64, 48))
        << adjust;
    QTest::keyClick(preview, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->isVisible(); }, 5000));
  }
}

}  // namespace
}  // namespace sorvelin::gui

// The main window over a real scan: folders from the picker and by a drop, the flag columns' header
// clicks, the Scan button, pause, resume and stop, the summary, the auto-saved project and the
// after-scan countdown against a fake login manager, and the results grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "app/app_info.h"
#include "app/power.h"
#include "config/project.h"
#include "gui/main_form.h"
#include "gui/results_view.h"
#include "support/idle_power.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"

namespace sorvelin::gui {
namespace {

namespace fs = std::filesystem;
using Kind = ui::ScriptedDialogs::Kind;

QString Cell(const TResultsView* view, int row, int column) {
  return view->model()->index(row, column).data().toString();
}

class MainWindowScan : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1);
    const std::string dir = images_.path().string() + "/";
    ASSERT_TRUE(test::Convert("-size 320x240 -seed 21 plasma:fractal -blur 0x2 " + dir + "a.png"));
    ASSERT_TRUE(test::Convert(dir + "a.png -resize 200x150 " + dir + "a_small.jpg"));
    ASSERT_TRUE(test::Convert("-size 300x300 -seed 22 plasma:fractal -blur 0x2 " + dir + "c.png"));
  }
  void TearDown() override { unsetenv("SORVELIN_CONFIG_HOME"); }

  test::TempDir store_{"store"};
  test::TempDir images_{"images"};
  test::TempDir docs_{"docs"};
  ui::ScriptedDialogs dialogs_;
  test::IdlePower power_;
};

TEST_F(MainWindowScan, AddFolderScanAndAutoSave) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle().toStdString(), AppTitle + " - [untitled.kvelt] *");

  dialogs_.QueueFolders({images_.path().string()});
  form.Action(ui::TCommand::AddFolder)->trigger();
  ASSERT_EQ(form.FolderGrid()->rowCount(), 1);
  EXPECT_EQ(form.FolderGrid()->item(0, 2)->text().toStdString(), images_.path().string() + "/");

  auto* cache = form.findChild<QComboBox*>("CacheList");
  ASSERT_TRUE(cache);
  cache->setCurrentIndex(0);  // no cache: nothing is written outside the test's folders
  auto* after_scan = form.findChild<QComboBox*>("AfterScan");
  ASSERT_TRUE(after_scan);
  after_scan->setCurrentIndex(1);
  EXPECT_EQ(form.Controller().Settings().AfterScan, 1);

  auto* scan = form.findChild<QPushButton*>("ScanButton");
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->text(), "Start Scan");
  QTest::mouseClick(scan, Qt::LeftButton);
  ASSERT_TRUE(form.Controller().Scanning() || !dialogs_.Texts(Kind::ScanSummary).empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.Texts(Kind::ScanSummary).empty(); }, 60000));

  const std::string summary = dialogs_.Texts(Kind::ScanSummary).front();
  EXPECT_EQ(summary.rfind("Scan finished.\r\n\r\n1 duplicate groups found.\r\n2 duplicate files "
                          "found.",
                          0),
            0u)
      << summary;
  EXPECT_EQ(form.StatusLabel()->text().toStdString(), "Scan finished.");
  EXPECT_EQ(scan->text(), "Start Scan");
  EXPECT_TRUE(form.Action(ui::TCommand::StartScan)->isEnabled());
  EXPECT_FALSE(form.Action(ui::TCommand::Pause)->isEnabled());
  EXPECT_EQ(form.Grid().RowCount(), 2);
  EXPECT_NE(form.ResultsCaptionLabel()->text().toStdString().find("Duplicated files: 2"),
            std::string::npos);
  EXPECT_TRUE(dialogs_.Texts(Kind::Error).empty());

  TProjectContent content;
  std::string error;
  ASSERT_TRUE(ReadProjectFile(docs_.file("AutoSave.kvelt"), content, error)) << error;
  ASSERT_EQ(content.Groups.size(), 1u);
  EXPECT_EQ(content.Groups[0]->Count(), 2u);
  ASSERT_EQ(content.Folders.size(), 1u);
  EXPECT_EQ(content.Folders[0].Path, images_.path().string() + "/");

  // Saved results: the close asks nothing.
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(dialogs_.Texts(Kind::AskSaveChanges).empty());
}

// A window minimised during a scan comes back when the scan ends, before the summary box opens
// (which would otherwise wait unseen); Save Project As... waits for the scan like Save Project.
TEST_F(MainWindowScan, MinimisedWindowComesBackForTheSummary) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  dialogs_.QueueFolders({images_.path().string()});
  form.Action(ui::TCommand::AddFolder)->trigger();
  form.findChild<QComboBox*>("CacheList")->setCurrentIndex(0);
  QAction* save_as = nullptr;
  for (QAction* action : form.findChildren<QAction*>())
    if (action->text() == "Save Project As...") save_as = action;
  ASSERT_TRUE(save_as);
  EXPECT_TRUE(save_as->isEnabled());

  bool minimised_behind_summary = true;
  dialogs_.on_scan_summary = [&] { minimised_behind_summary = form.isMinimized(); };
  form.showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.isMinimized(); }));
  form.findChild<QPushButton*>("ScanButton")->click();
  if (form.Controller().Scanning()) {
    EXPECT_FALSE(save_as->isEnabled());
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.Texts(Kind::ScanSummary).empty(); }, 60000));
  dialogs_.on_scan_summary = nullptr;
  EXPECT_FALSE(minimised_behind_summary);
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(save_as->isEnabled());
  dialogs_.QueueSaveChoice(ui::IDialogs::SaveChoice::Discard);
  form.close();
}

TEST_F(MainWindowScan, RefusedStartShowsTheMessage) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.show();
  form.findChild<QPushButton*>("ScanButton")->click();
  EXPECT_EQ(dialogs_.Texts(Kind::Error),
            std::vector<std::string>{"Please add at least one folder to scan."});
  EXPECT_FALSE(form.Controller().Scanning());
  form.close();
}

// A drop of a folder from the file manager lists it; a click on a flag column's header flips the
// flag of the rows; a real scan pauses (the progress stands), resumes and stops on request.
TEST_F(MainWindowScan, DropHeaderClickPauseResumeStop) {
  // Enough files that the scan is still running when the test pauses it.
  const fs::path many = images_.path() / "many";
  fs::create_directory(many);
  for (int i = 0; i < 400; ++i)
    fs::copy_file(images_.path() / "a.png", many / ("copy" + std::to_string(i) + ".png"));

  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(many.string())),
                QUrl::fromLocalFile(QString::fromStdString((images_.path() / "a.png").string()))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  ASSERT_EQ(form.FolderGrid()->rowCount(), 1);  // the file is not a folder
  EXPECT_EQ(form.FolderGrid()->item(0, 2)->text().toStdString(), many.string() + "/");

  QHeaderView* header = form.FolderGrid()->horizontalHeader();
  for (int column : {0, 1}) {
    const bool before = form.Controller().Folders().RowFlag(0, column);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    EXPECT_NE(form.Controller().Folders().RowFlag(0, column), before) << column;
    EXPECT_EQ(form.FolderGrid()->item(0, column)->checkState() == Qt::Checked, !before) << column;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    EXPECT_EQ(form.Controller().Folders().RowFlag(0, column), before) << column;
  }

  form.findChild<QComboBox*>("CacheList")->setCurrentIndex(0);
  QAction* pause = form.Action(ui::TCommand::Pause);
  form.findChild<QPushButton*>("ScanButton")->click();
  ASSERT_TRUE(form.Controller().Scanning());
  pause->trigger();  // at once, so that most of the work is still ahead
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Controller().Paused(); }, 30000));
  EXPECT_EQ(pause->text().toStdString(), "Resume");
  const int held = form.Controller().Engine().FProcessed;
  QTest::qWait(300);
  EXPECT_EQ(form.Controller().Engine().FProcessed, held);
  EXPECT_TRUE(form.Controller().Scanning());

  pause->trigger();
  EXPECT_FALSE(form.Controller().Paused());
  EXPECT_EQ(pause->text().toStdString(), "Pause");

  dialogs_.QueueConfirm(true);
  form.Action(ui::TCommand::StopScan)->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Controller().Scanning(); }, 60000));
  EXPECT_EQ(dialogs_.Texts(Kind::Confirm),
            std::vector<std::string>{"Do you want to stop the current operation?"});
  EXPECT_TRUE(form.Action(ui::TCommand::StartScan)->isEnabled());
  EXPECT_TRUE(dialogs_.Texts(Kind::ScanSummary).empty());
  EXPECT_EQ(form.Controller().Results().RowCount(), 0);
  form.close();
}

class RecordingPower : public IPowerActions {
 public:
  bool EnableShutdownPrivilege(bool) override { return true; }
  bool ExitSystem(ExitMode mode) override {
    exits.push_back(mode);
    return true;
  }
  bool SuspendSystem(bool) override { return true; }
  bool StandbyAllowed() override { return true; }
  bool HibernateAllowed() override { return true; }
  std::vector<ExitMode> exits;
};

// "Shut down" after the scan: the results are saved first, the countdown runs to its end against
// the fake login manager, which is asked once to power off.
TEST_F(MainWindowScan, ShutDownAfterScanRunsTheCountdown) {
  RecordingPower power;
  TMainForm form(nullptr, &dialogs_, &power, docs_.path().string() + "/");
  form.show();
  dialogs_.QueueFolders({images_.path().string()});
  form.Action(ui::TCommand::AddFolder)->trigger();
  form.findChild<QComboBox*>("CacheList")->setCurrentIndex(0);
  form.findChild<QComboBox*>("AfterScan")->setCurrentIndex(6);
  ASSERT_EQ(form.Controller().Settings().AfterScan, 6);

  form.findChild<QPushButton*>("ScanButton")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Controller().Scanning(); }, 60000));
  ASSERT_EQ(dialogs_.Texts(Kind::Countdown).size(), 1u);
  EXPECT_NE(dialogs_.countdown_texts.front().find("System shut down after 30 sec..."),
            std::string::npos);
  EXPECT_NE(dialogs_.countdown_texts.back().find("System shut down after 0 sec..."),
            std::string::npos);
  EXPECT_EQ(power.exits, std::vector<ExitMode>{ExitMode::Shutdown});
  EXPECT_TRUE(fs::exists(docs_.file("AutoSave.kvelt")));
  EXPECT_TRUE(dialogs_.Texts(Kind::Error).empty());
  form.close();
}

// The results grid after the scan: the groups in the view, a header click that sorts, Space and
// U on the keyboard, the context menu.
TEST_F(MainWindowScan, ResultsGridSortsAndChecks) {
  const std::string dir = images_.path().string() + "/";
  ASSERT_TRUE(test::Convert(dir + "c.png -resize 150x150 " + dir + "c_small.jpg"));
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
  // Two groups of two, sorted by name after the scan; the groups told apart by colour; the smaller
  // file of each group checked by the rule.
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

// The main window over a real scan: folders from the picker, the Scan button, the progress, the
// summary and the auto-saved project.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "app/app_info.h"
#include "app/power.h"
#include "config/project.h"
#include "gui/main_form.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"

namespace sorvelin::gui {
namespace {

namespace fs = std::filesystem;
using Kind = ui::ScriptedDialogs::Kind;

class NoPower : public IPowerActions {
 public:
  bool EnableShutdownPrivilege(bool) override { return false; }
  bool ExitSystem(ExitMode) override { return false; }
  bool SuspendSystem(bool) override { return false; }
  bool StandbyAllowed() override { return false; }
  bool HibernateAllowed() override { return false; }
};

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
  NoPower power_;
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

TEST_F(MainWindowScan, RefusedStartShowsTheMessage) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.show();
  form.findChild<QPushButton*>("ScanButton")->click();
  EXPECT_EQ(dialogs_.Texts(Kind::Error),
            std::vector<std::string>{"Please add at least one folder to scan."});
  EXPECT_FALSE(form.Controller().Scanning());
  form.close();
}

}  // namespace
}  // namespace sorvelin::gui

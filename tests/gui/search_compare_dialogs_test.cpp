// "Search For Images" and "Compare Folders" opened through the main window: a search by samples
// run to its results, and the compare dialog worked and cancelled.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <functional>

#include "app/power.h"
#include "engine/dvezere.h"
#include "gui/compare_folders_dialog.h"
#include "gui/image_search_dialog.h"
#include "gui/main_form.h"
#include "support/idle_power.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/image_search_form.h"
#include "ui/thumbnail_loader.h"

namespace sorvelin::gui {
namespace {

using Kind = ui::ScriptedDialogs::Kind;

// A scripted user whose two dialogs are the real ones.
class RealSearchDialogs : public ui::ScriptedDialogs {
 public:
  bool SearchImages(ui::TSearchForm& form) override {
    TSearchDialog dialog(form, nullptr);
    return dialog.exec() == QDialog::Accepted;
  }
  bool CompareFolders(ui::TCompareFoldersForm& form) override {
    TCompareFoldersDialog dialog(form, nullptr);
    return dialog.exec() == QDialog::Accepted;
  }
};

// Runs act on the modal dialog once it shows and is ready; the caller then opens it. The check is
// made from the event loop's timer, so a dialog that fills itself while letting events run is
// never waited for from inside its own filling.
void WhenModal(
    std::function<void(QDialog*)> act,
    std::function<bool(QDialog*)> ready = [](QDialog*) { return true; }) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act, ready] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || !ready(dialog)) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start(20);
}

QPushButton* Button(QWidget* parent, const QString& text) {
  for (auto* b : parent->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

class SearchCompareWindow : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1);
    const std::string s = samples_.path().string() + "/", f = found_.path().string() + "/";
    ASSERT_TRUE(test::Convert("-size 240x180 -seed 21 plasma:fractal -blur 0x2 " + s + "a.png"));
    ASSERT_TRUE(test::Convert(s + "a.png -resize 160x120 " + f + "a_small.jpg"));
    ASSERT_TRUE(test::Convert("-size 200x200 -seed 22 plasma:fractal -blur 0x2 " + f + "c.png"));
    std::filesystem::copy_file(f + "c.png", f + "c_copy.png");
  }
  void TearDown() override { unsetenv("SORVELIN_CONFIG_HOME"); }

  test::TempDir store_{"store"};
  test::TempDir samples_{"samples"};
  test::TempDir found_{"found"};
  test::TempDir docs_{"docs"};
  RealSearchDialogs dialogs_;
  test::IdlePower power_;
};

TEST_F(SearchCompareWindow, SearchBySamplesAndCompareDialog) {
  TMainForm form(nullptr, &dialogs_, &power_, docs_.path().string() + "/");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.findChild<QComboBox*>("CacheList")->setCurrentIndex(0);
  form.findChild<QComboBox*>("AfterScan")->setCurrentIndex(0);
  const std::string found = found_.path().string() + "/";
  form.Controller().Engine().FFolders = {{found, 0}};
  const std::string sample = samples_.file("a.png");
  form.Controller().Engine().FSampleFiles = {sample, samples_.file("gone.png")};

  // The stored sample shows (the missing one does not); "Start Search" closes with OK.
  ASSERT_TRUE(form.Action(ui::TCommand::ImageSearch)->isEnabled());
  int thumbnails = -1;
  WhenModal(
      [&](QDialog* dialog) {
        auto* strip = dialog->findChild<QListWidget*>("SampleStrip");
        thumbnails = strip->count();
        if (thumbnails > 0) {
          EXPECT_EQ(strip->item(0)->text(), "a.png");
        }
        Button(dialog, "Start Search")->click();
      },
      // The buttons come back once the strip is filled.
      [](QDialog* dialog) { return Button(dialog, "Start Search")->isEnabled(); });
  form.Action(ui::TCommand::ImageSearch)->trigger();
  EXPECT_EQ(thumbnails, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.Texts(Kind::ScanSummary).empty(); }, 60000));
  EXPECT_EQ(form.Grid().RowCount(), 2);
  EXPECT_TRUE(dialogs_.Texts(Kind::Error).empty());
  EXPECT_EQ(form.Controller().Engine().FSampleFiles, std::vector<std::string>{sample});

  // Compare Folders: "Add..." with no valid source is refused, then a target is added; Cancel
  // leaves the folder list as it was.
  dialogs_.QueueFolders({samples_.path().string()});
  QStringList targets;
  WhenModal([&](QDialog* dialog) {
    Button(dialog, "Add...")->click();
    auto* source = dialog->findChild<QLineEdit*>("SourceEdit");
    QTest::keyClicks(source, QString::fromStdString(found));
    Button(dialog, "Add...")->click();
    auto* list = dialog->findChild<QListWidget*>("TargetList");
    for (int i = 0; i < list->count(); ++i) targets << list->item(i)->text();
    Button(dialog, "Cancel")->click();
  });
  form.Action(ui::TCommand::CompareFolders)->trigger();
  EXPECT_EQ(dialogs_.Texts(Kind::Error),
            std::vector<std::string>{"Select valid source folder first."});
  EXPECT_EQ(targets, QStringList{QString::fromStdString(samples_.path().string() + "/")});
  ASSERT_EQ(form.FolderGrid()->rowCount(), 1);
  EXPECT_EQ(form.FolderGrid()->item(0, 2)->text().toStdString(), found);
  EXPECT_FALSE(form.Controller().Scanning());
  form.close();
}

// The sample strip's thumbnails come from the loader's thread (the strip shows the loading icon
// until then), turned upright by the orientation tag as the option says.
TEST_F(SearchCompareWindow, SampleThumbnailsAreMadeOffTheWindowThreadAndTurnedUpright) {
  const std::string sideways = samples_.file("sideways.jpg");
  ASSERT_TRUE(test::Convert("-size 64x48 xc:red " + sideways));
  {
    auto image = Exiv2::ImageFactory::open(sideways);
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = uint16_t{6};
    image->setExifData(exif);
    image->writeMetadata();
  }
  for (bool adjust : {true, false}) {
    TDVezere engine;
    engine.FSampleFiles = {sideways};
    ui::TSearchForm form(engine, dialogs_);
    form.AdjustOrientation = adjust;
    form.Open();
    TSearchDialog dialog(form, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Strip()->count() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Thumbnails().Thumbnail(sideways); }, 10000));
    const imaging::Bitmap* thumb = dialog.Thumbnails().Thumbnail(sideways);
    ASSERT_FALSE(thumb->empty());
    EXPECT_EQ(thumb->height() > thumb->width(), adjust) << thumb->width() << "x" << thumb->height();
    EXPECT_EQ(dialog.Thumbnails().MaxKept(), 50u);
    dialog.reject();
  }
}

}  // namespace
}  // namespace sorvelin::gui

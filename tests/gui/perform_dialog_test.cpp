// The "Deleting..." dialog over a run, and the window's Delete, Move or Copy controls bound to
// their settings.
#include "gui/perform_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>

#include "config/settings.h"
#include "gui/main_form.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"

namespace sorvelin::gui {
namespace {

// Every file goes, but the one named fails.
class OneFailure : public IPerformer {
 public:
  // Each image gets a result carrying its source path; only the image whose FName equals failing_
  // is marked Failed with EACCES, and an empty name matches none of the images here.
  explicit OneFailure(std::string failing) : failing_(std::move(failing)) {}
  std::vector<TPerformResult> Perform(TDImage& image) override {
    TPerformResult result;
    result.Image = &image;
    result.Source = image.FullName();
    if (image.FName == failing_) {
      result.Outcome = TPerformOutcome::Failed;
      result.Error = EACCES;
      result.Message = result.Source + ": Permission denied";
    }
    return {result};
  }
  // No closing results, so the messages come only from the per-image calls.
  std::vector<TPerformResult> Finish() override { return {}; }

 private:
  std::string failing_;
};

class PerformDialogTest : public testing::Test {
 protected:
  // images_ owns the three images and Items hands out raw pointers, so the fixture must outlive
  // every form built from them.
  PerformDialogTest() {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
      images_.push_back(TDImage::Create(std::string("/p/") + name, 1000, 0, 8));
  }
  std::vector<TDImage*> Items() {
    std::vector<TDImage*> items;
    for (auto& image : images_) items.push_back(image.get());
    return items;
  }
  std::vector<std::unique_ptr<TDImage>> images_;
  ui::ScriptedDialogs dialogs_;
};

TEST_F(PerformDialogTest, StaysOpenWithItsMessagesUntilClose) {
  ui::TPerformForm form(TPerformAction::Move, Items(), std::make_unique<OneFailure>("b.jpg"),
                        dialogs_, nullptr);
  // The run starts before the dialog is built, and the dialog then follows the run already in
  // progress.
  form.Start();
  TPerformDialog dialog(form, nullptr);
  dialog.show();
  // The Stop button turning into Close marks the end of the run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.StopButton()->text() == "Close"; }));
  EXPECT_EQ(dialog.windowTitle(), "Deleting...");
  ASSERT_EQ(dialog.Messages()->count(), 1);
  EXPECT_EQ(dialog.Messages()->item(0)->text(), "/p/b.jpg: Permission denied");
  EXPECT_TRUE(dialog.SaveLogButton()->isEnabled());
  // Three images with one failure leaves 2 of 3 moved.
  EXPECT_EQ(dialog.Status()->text(), "Finished: 2 of 3 files moved. 1 failed.");
  EXPECT_TRUE(dialog.isVisible());
  // Close hides the dialog and reports it as accepted.
  dialog.StopButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PerformDialogTest, ClosesByItselfWhenAllWentWell) {
  ui::TPerformForm form(TPerformAction::Trash, Items(), std::make_unique<OneFailure>(""), dialogs_,
                        nullptr);
  form.Start();
  TPerformDialog dialog(form, nullptr);
  // Without failures there is no log to save.
  EXPECT_FALSE(dialog.SaveLogButton()->isEnabled());
  bool timed_out = false;
  // A fallback that ends exec after five seconds; timed_out staying false proves the dialog closed
  // by itself.
  QTimer::singleShot(5000, &dialog, [&] {
    timed_out = true;
    dialog.reject();
  });
  dialog.exec();
  EXPECT_FALSE(timed_out);
  EXPECT_FALSE(form.Running());
  EXPECT_EQ(form.ImagesDone().size(), 3u);
}

TEST(PerformControls, StoreTheirSettingsOnEveryChange) {
  test::TempDir store("store");
  // Settings changes are stored in a temporary folder for this test.
  setenv("SORVELIN_CONFIG_HOME", store.path().c_str(), 1);
  ui::ScriptedDialogs dialogs;
  TMainForm form(nullptr, &dialogs);
  TSettings& s = form.Controller().Settings();
  auto* action = form.findChild<QComboBox*>("PerformActionComboBox");
  auto* edit = form.findChild<QLineEdit*>("MoveToFolder");
  auto* keep = form.findChild<QCheckBox*>("KeepFolderStructure");
  auto* empty = form.findChild<QCheckBox*>("DeleteEmptyFolders");
  auto* perform = form.findChild<QPushButton*>("PerformButton");
  ASSERT_TRUE(action && edit && keep && empty && perform);
  EXPECT_EQ(action->count(), 4);
  // With no results to act on, the Perform button starts disabled.
  EXPECT_FALSE(perform->isEnabled());  // no results
  action->setCurrentIndex(2);
  EXPECT_EQ(s.PerformAction, 2);
  keep->setChecked(!s.KeepFolderStructure);
  EXPECT_EQ(keep->isChecked(), s.KeepFolderStructure);
  empty->setChecked(!s.DeleteEmptyFolders);
  EXPECT_EQ(empty->isChecked(), s.DeleteEmptyFolders);
  edit->setFocus();
  // Each keystroke stores the text as typed, spaces included; only editingFinished trims both the
  // setting and the edit.
  QTest::keyClicks(edit, " /mnt/backup ");
  EXPECT_EQ(s.MoveToFolder, " /mnt/backup ");
  emit edit->editingFinished();
  EXPECT_EQ(s.MoveToFolder, "/mnt/backup");
  EXPECT_EQ(edit->text(), "/mnt/backup");
  unsetenv("SORVELIN_CONFIG_HOME");
}

}  // namespace
}  // namespace sorvelin::gui

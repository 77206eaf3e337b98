/*
 * Drives the real QFileDialog behind QtDialogs' folder picker and file prompt. A polling timer
 * finds the visible file dialog, copies its title, directory, name filters and mode into a
 * SeenDialog, then presses OK or Cancel. Each test arms the timer before the dialog call, because
 * that call does not return until the dialog is answered; the timer still fires inside the
 * dialog's own event loop. The tests check the returned folder's trailing separator, a start
 * folder outside the root, and what the prompt fills in or clears.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>

#include "app/known_folders.h"
#include "gui/qt_dialogs.h"
#include "support/temp_dir.h"

namespace sorvelin::gui {
namespace {

// seen stays false until the timer has found a dialog, so a test can tell a dialog that never
// opened from one that was answered.
struct SeenDialog {
  bool seen = false;
  QString title;
  QString directory;
  QStringList name_filters;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
};

// Answers the next file dialog: OK when accept is true, Cancel otherwise.
void AnswerNextFileDialog(bool accept, SeenDialog* seen) {
  // The timer has no parent; it stops and deletes itself only after it has found a dialog, and
  // polls every 10 ms until then.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, accept, seen] {
    QFileDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* candidate = qobject_cast<QFileDialog*>(widget);
      // If several file dialogs are visible, the last one in the top-level list is answered.
      if (candidate && candidate->isVisible()) dialog = candidate;
    }
    // No dialog is open yet, so the timer keeps polling.
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    *seen = {true, dialog->windowTitle(), dialog->directory().absolutePath(), dialog->nameFilters(),
             dialog->fileMode()};
    // Through QDialog, where accept() is public; the file dialog's own checks still run.
    if (accept)
      static_cast<QDialog*>(dialog)->accept();
    else
      dialog->reject();
  });
  // Started before the blocking call, so it is already ticking when the dialog opens.
  timer->start();
}

TEST(FolderPicker, ReturnsThePreselectedFolderWithATrailingSeparator) {
  test::TempDir temp("browse");
  std::filesystem::create_directories(temp.path() / "photos");
  const std::string photos = temp.file("photos");
  QtDialogs dialogs;

  SeenDialog seen;
  AnswerNextFileDialog(true, &seen);
  // OK with nothing chosen returns the preselected folder, still ending in "/".
  EXPECT_EQ(dialogs.BrowseForFolder("Select target folder", 0, photos + "/"), photos + "/");
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.title, "Select target folder");
  EXPECT_EQ(seen.mode, QFileDialog::Directory);

  seen = SeenDialog{};
  AnswerNextFileDialog(false, &seen);
  // Cancel returns an empty string, whether or not the start folder ends in a separator.
  EXPECT_EQ(dialogs.BrowseForFolder("Select target folder", 0, photos), "");
  EXPECT_TRUE(seen.seen);
}

// The root here is the Pictures special folder, and the start folder is a temporary folder outside
// it, so the dialog opens at the root.
TEST(FolderPicker, StartFolderOutsideTheRootOpensAtTheRoot) {
  const std::string pictures = SpecialFolder(kFolderPictures);
  ASSERT_FALSE(pictures.empty());
  std::filesystem::create_directories(pictures);
  test::TempDir elsewhere("browse");
  QtDialogs dialogs;

  SeenDialog seen;
  AnswerNextFileDialog(true, &seen);
  EXPECT_EQ(dialogs.BrowseForFolder("", kFolderPictures, elsewhere.path().string()), pictures);
  // The dialog's absolute directory has no trailing separator, while pictures has one; appending
  // "/" lets the two compare equal.
  EXPECT_EQ(seen.directory.toStdString() + "/", pictures);
}

TEST(FilePrompt, FillsTheNameBoxWithTheNamePartAndReturnsTheChoice) {
  test::TempDir temp("prompt");
  const std::string catalog = temp.write("Photos.lrcat", "x");
  QtDialogs dialogs;

  SeenDialog seen;
  AnswerNextFileDialog(true, &seen);
  // The folder part does not exist; the dialog opens in the given start folder with "Photos.lrcat"
  // in the name box, and OK picks the existing file there.
  std::string name = "/no/such/folder/Photos.lrcat";
  EXPECT_TRUE(dialogs.PromptForFile(name, nullptr, ".lrcat", "", temp.path().string(), nullptr));
  EXPECT_EQ(name, catalog);
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.mode, QFileDialog::ExistingFile);
  // The extension ".lrcat" becomes the single filter ".lrcat (*.lrcat)".
  EXPECT_EQ(seen.name_filters, QStringList{".lrcat (*.lrcat)"});

  seen = SeenDialog{};
  AnswerNextFileDialog(false, &seen);
  std::vector<std::string> files = {"stale"};
  // Passing a files vector switches to ExistingFiles mode; on Cancel, name becomes empty and the
  // stale entry is cleared.
  EXPECT_FALSE(dialogs.PromptForFile(name, nullptr, "", "Open", temp.path().string(), &files));
  EXPECT_EQ(name, "");
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(seen.mode, QFileDialog::ExistingFiles);
}

}  // namespace
}  // namespace sorvelin::gui

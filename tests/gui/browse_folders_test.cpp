// The checkable multi-folder picker.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "gui/scan_dialogs.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/window_placement.h"

namespace sorvelin::gui {
namespace {

namespace fs = std::filesystem;
using Kind = ui::ScriptedDialogs::Kind;

// Each test gets a temporary folder holding a, a/inner and b, and scripted dialogs that record
// messages instead of showing them.
class BrowseFolders : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b", "a", "a/inner"}) fs::create_directories(dir_.path() / name);
  }
  std::string Dir(const char* name) const { return (dir_.path() / name).string(); }

  test::TempDir dir_{"browse"};
  ui::ScriptedDialogs dialogs_;
};

// Checking b through setData and a/inner through Toggle gives two checked folders. Result returns
// them in name order, each ending in "/", and the current folder a is not among them.
TEST_F(BrowseFolders, CheckedFoldersComeBackSortedWithTheirDelimiter) {
  TBrowseForFoldersForm form(Dir("a"), dialogs_, nullptr);
  TCheckableFolderModel* model = form.Model();
  EXPECT_EQ(model->filePath(form.Tree()->currentIndex()).toStdString(), Dir("a"));
  EXPECT_EQ(form.FolderEdit()->text().toStdString(), Dir("a"));
  model->setData(model->index(QString::fromStdString(Dir("b"))), Qt::Checked, Qt::CheckStateRole);
  model->Toggle(model->index(QString::fromStdString(Dir("a/inner"))));
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Result(), (std::vector<std::string>{Dir("a/inner") + "/", Dir("b") + "/"}));
}

// With no box checked, the accepted result is the folder the form started at, with a separator.
TEST_F(BrowseFolders, WithoutChecksTheSelectedFolderIsTheChoice) {
  TBrowseForFoldersForm form(Dir("b"), dialogs_, nullptr);
  form.accept();
  EXPECT_EQ(form.Result(), std::vector<std::string>{Dir("b") + "/"});
}

// A missing path typed into the edit box brings one error text through the dialogs; a path that
// exists then moves the tree's current folder to it.
TEST_F(BrowseFolders, GoToAMissingFolderIsRefused) {
  TBrowseForFoldersForm form(Dir("a"), dialogs_, nullptr);
  form.FolderEdit()->setText(QString::fromStdString(Dir("missing")));
  form.GoTo();
  EXPECT_EQ(dialogs_.Texts(Kind::Error), std::vector<std::string>{"Folder doesn't exist!"});
  form.FolderEdit()->setText(QString::fromStdString(Dir("b")));
  form.GoTo();
  EXPECT_EQ(form.Model()->filePath(form.Tree()->currentIndex()).toStdString(), Dir("b"));
}

TEST_F(BrowseFolders, RootsAndThePlacementKeptBetweenOpenings) {
  const QSize size(610, 430);
  {
    TBrowseForFoldersForm form(Dir("a/inner"), dialogs_, nullptr);
    QListWidget* roots = form.Roots();
    ASSERT_GE(roots->count(), 2);
    EXPECT_EQ(roots->item(0)->text(), "Home");
    EXPECT_EQ(roots->item(1)->toolTip(), "/");
    // The tree shows the root that holds the start folder.
    const QModelIndex current = form.Tree()->currentIndex();
    ASSERT_TRUE(current.isValid());
    const QString root = roots->currentItem()->toolTip();
    // "/" already ends in a separator, and any other root gets one appended, so a root such as /tm
    // could not match /tmp/… by prefix alone.
    EXPECT_TRUE(QString::fromStdString(Dir("a/inner")).startsWith(root == "/" ? root : root + "/"));
    EXPECT_EQ(form.Model()->filePath(form.Tree()->rootIndex()), root);
    form.resize(size);
    form.reject();
  }
  // The placement was stored even though the first form was closed by reject; the next form,
  // opened at another folder, comes back at 610 x 430.
  const auto record = ui::LoadPlacementRecord("BrowseForm", "BrowseForm");
  ASSERT_TRUE(record);
  TBrowseForFoldersForm form(Dir("a"), dialogs_, nullptr);
  EXPECT_EQ(form.size(), size);
}

}  // namespace
}  // namespace sorvelin::gui

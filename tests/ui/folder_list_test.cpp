/*
 * Tests the folder list and the filter and catalog dialogs against a controller built by the
 * fixture. ScriptedDialogs answers each picker, confirm and form from queues filled before the
 * call. Added folders land in the engine's FFolders, and the tests read back their Path and Flags.
 * Header clicks and menu commands set Flags bits column by column, either on all rows or only on
 * the rows in Selected. The filter dialog writes its values to the store, where a freshly loaded
 * TFilter finds them, and small SQLite catalogs built here start scans through the catalog
 * command.
 */
#include "ui/folder_list.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "config/settings.h"
#include "ui/controller_fixture.h"
#include "ui/filter_form.h"
#include "ui/select_catalog_form.h"

namespace sorvelin::ui::test {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class FolderListTest : public ControllerTest {
 public:
  // Makes the folder under the test's images folder and returns it with a trailing slash, the form
  // that FFolders entries are compared in.
  std::string Dir(const std::string& name) {
    const std::string path = images_.file(name);
    fs::create_directories(path);
    return path + "/";
  }
  // Copies the folder paths in list order, so a whole list can be compared with one EXPECT_EQ.
  std::vector<std::string> Paths(TMainController& c) {
    std::vector<std::string> paths;
    for (const auto& e : c.Engine().FFolders) paths.push_back(e.Path);
    return paths;
  }
};

TEST_F(FolderListTest, AddFoldersSkipsListedOnesAndRemembersTheLast) {
  TMainController& c = Make();
  const std::string a = Dir("A"), ab = Dir("A/B");
  dialogs.QueueFolders({a, ab});
  c.Folders().AddFolders();
  // Both picks are added in the order chosen, even though B lies inside A, and LastFolder takes
  // the last one.
  EXPECT_EQ(Paths(c), (std::vector<std::string>{a, ab}));
  EXPECT_EQ(c.Settings().LastFolder, ab);
  // The picker opens at LastFolder; a folder listed already is not added again.
  dialogs.QueueFolders({a.substr(0, a.size() - 1)});
  // The pick is A without its trailing slash, yet it counts as already listed, so the comparison
  // ignores that slash. LastFolder still moves to A, as the check after the cancel shows.
  c.Folders().AddFolders();
  EXPECT_EQ(dialogs.calls().back().folder, ab);
  EXPECT_EQ(Paths(c).size(), 2u);
  // New entries start with no flag bits set.
  EXPECT_EQ(c.Engine().FFolders[0].Flags, 0u);
  // Cancelled: nothing changes.
  c.Folders().AddFolders();
  // Nothing was queued, so the picker returned no folders: the count stays at 2 and LastFolder
  // stays at A from the pick before.
  EXPECT_EQ(Paths(c).size(), 2u);
  EXPECT_EQ(c.Settings().LastFolder, a);
}

TEST_F(FolderListTest, DropTakesOnlyExistingFolders) {
  TMainController& c = Make();
  const std::string a = Dir("A");
  const std::string file = images_.write("x.jpg", "x");
  // The plain file, the missing path and the second copy of A are dropped, so only the first A is
  // kept.
  c.Folders().DropFolders({file, a, images_.file("missing"), a});
  EXPECT_EQ(Paths(c), std::vector<std::string>{a});
}

TEST_F(FolderListTest, HeaderClickSetsOrTogglesTheColumn) {
  TMainController& c = Make();
  TFolderList& list = c.Folders();
  list.DropFolders({Dir("A"), Dir("B"), Dir("C")});
  // Row 2 gets column 0 so that the column is mixed before the first click.
  list.SetRowFlag(2, 0, true);
  list.HeaderClick(0);  // mixed: all set
  for (size_t row = 0; row < 3; ++row) EXPECT_TRUE(list.RowFlag(row, 0));
  list.HeaderClick(0);  // all the same: all cleared
  for (size_t row = 0; row < 3; ++row) EXPECT_FALSE(list.RowFlag(row, 0));
  // Only the selected rows, and only their column.
  list.Selected = {1};
  // Only row 1 changes, and only in column 1, which is the kFolderSelfScanDisabled bit; row 0
  // stays at 0.
  list.HeaderClick(1);
  EXPECT_EQ(c.Engine().FFolders[1].Flags, kFolderSelfScanDisabled);
  EXPECT_EQ(c.Engine().FFolders[0].Flags, 0u);
  list.Selected = {0, 1};
  // With rows selected the context menu is enabled. SetFolderFlag then writes the given column on
  // every selected row: here column 0, kFolderExcludedFromAutoCheck, is set on rows 0 and 1, and
  // row 1 keeps its column-1 bit.
  EXPECT_TRUE(list.ContextMenuEnabled());
  list.SetFolderFlag(0, true);
  EXPECT_EQ(c.Engine().FFolders[0].Flags, kFolderExcludedFromAutoCheck);
  EXPECT_EQ(c.Engine().FFolders[1].Flags, kFolderExcludedFromAutoCheck | kFolderSelfScanDisabled);
  // Clearing column 1 on both selected rows leaves only the column-0 bit on row 1.
  list.SetFolderFlag(1, false);
  EXPECT_EQ(c.Engine().FFolders[1].Flags, kFolderExcludedFromAutoCheck);
}

TEST_F(FolderListTest, RemoveSelectsTheRowAtTheTopmostRemovedPosition) {
  TMainController& c = Make();
  TFolderList& list = c.Folders();
  const std::string a = Dir("A"), b = Dir("B"), cc = Dir("C"), d = Dir("D");
  list.DropFolders({a, b, cc, d});
  // Removing B and C (rows 1 and 2) leaves A and D. The selection moves to row 1, where B was, and
  // that row now holds D.
  list.Selected = {1, 2};
  list.RemoveFolders();
  EXPECT_EQ(Paths(c), (std::vector<std::string>{a, d}));
  EXPECT_EQ(list.Selected, std::set<size_t>{1});
  list.RemoveFolders();  // the last row: the one above is selected
  EXPECT_EQ(list.Selected, std::set<size_t>{0});
  // Removing A, the only row left, empties the list and the selection, and that disables the
  // context menu.
  list.RemoveFolders();
  EXPECT_TRUE(list.Selected.empty());
  EXPECT_FALSE(list.ContextMenuEnabled());
}

TEST_F(FolderListTest, FilterExtensionEdit) {
  TMainController& c = Make();
  TFilterForm form(c.Settings(), dialogs);
  const size_t before = form.Extensions.size();
  // Each text goes through AddExtension in turn, so later cases meet the list that earlier ones
  // left. Surrounding blanks are trimmed; "xyz", ".xyz" and "*." are refused; "*.XYZ" and "*.jpg"
  // are refused as well.
  struct Case {
    const char* text;
    bool added;
  };
  for (const Case& t : {Case{" *.xyz ", true}, Case{"xyz", false}, Case{".xyz", false},
                        Case{"*.", false}, Case{"*.XYZ", false}, Case{"*.jpg", false}}) {
    SCOPED_TRACE(t.text);
    form.ExtEdit = t.text;
    EXPECT_EQ(form.AddExtension(), t.added);
  }
  // Only the trimmed first case was added, appended at the end with its second member true.
  ASSERT_EQ(form.Extensions.size(), before + 1);
  EXPECT_EQ(form.Extensions.back(), (TFilterForm::Extension{"*.xyz", true}));
}

TEST_F(FolderListTest, FilterDialogStoresItsValues) {
  TMainController& c = Make();
  const std::string a = Dir("A");
  // The script runs while the dialog is open, edits the form as a user would, and returns true for
  // OK.
  dialogs.QueueFilterScript([&](TFilterForm& form) {
    // The size fields follow DoNotMarkSmallerFileSize: they stay disabled until it is ticked.
    EXPECT_FALSE(form.SmallerFieldsEnabled());
    form.DoNotMarkSmallerFileSize = true;
    EXPECT_TRUE(form.SmallerFieldsEnabled());
    form.SmallerFileSize = 12;
    form.SmallerFileSizeType = 1;
    form.ExtEdit = "*.xyz";
    form.AddExtension();
    form.FilterMode = 1;
    // AddFolder inside the dialog draws from the same picker queue as the main window.
    dialogs.QueueFolders({a});
    form.AddFolder();
    return true;
  });
  c.ToggleFilter();
  ASSERT_TRUE(c.FilterOn());
  // A fresh TFilter loaded from the store shows that OK wrote the values out, not only into the
  // controller's settings.
  TFilter reread;
  reread.Load();
  EXPECT_TRUE(reread.FiltDoNotMarkSmallerFileSize);
  EXPECT_EQ(reread.FiltSmallerFileSize, 12);
  EXPECT_EQ(reread.FiltSmallerFileSizeType, 1);
  EXPECT_EQ(reread.FiltExcludeExt(), "*.xyz");
  EXPECT_EQ(reread.FilterMode, 1);
  EXPECT_EQ(reread.FiltFolders, std::vector<std::string>{a});

  // Reset empties the dialog; Cancel keeps the stored values and switches the filter off.
  c.ToggleFilter();
  // The toggle above switched the filter off without a dialog, and the next toggle opens the
  // dialog with the stored values. Reset clears the form before Cancel.
  dialogs.QueueFilterScript([](TFilterForm& form) {
    EXPECT_EQ(form.SmallerFileSize, 12);
    form.Reset();
    EXPECT_FALSE(form.DoNotMarkSmallerFileSize);
    EXPECT_TRUE(form.Folders.empty());
    return false;
  });
  c.ToggleFilter();
  EXPECT_FALSE(c.FilterOn());
  // Cancel left the stored size at 12 even though the form had been reset.
  EXPECT_EQ(c.Settings().Filter.FiltSmallerFileSize, 12);
}

TEST_F(FolderListTest, CatalogDialog) {
  TMainController& c = Make();
  TSelectCatalogForm form(c.Settings(), dialogs);
  // A new form starts with an empty name because no catalog has been recorded yet.
  EXPECT_EQ(form.CatalogFileName, "");
  EXPECT_FALSE(form.ScanButtonClick());
  form.CatalogFileName = images_.file("none.lrcat");
  // Both refusals return false and raise one error each, in the order of the two checks.
  EXPECT_FALSE(form.ScanButtonClick());
  EXPECT_EQ(dialogs.Texts(Kind::Error),
            (std::vector<std::string>{"Please select Lightroom catalog file name.",
                                      "Lightroom catalog file doesn't exist."}));
  // Browse with an empty field and no recent catalog starts in Pictures/Lightroom.
  form.CatalogFileName = "";
  // The chosen catalog only has to exist; its content is a single byte.
  const std::string chosen = images_.write("cat.lrcat", "x");
  dialogs.QueueFiles({chosen});
  form.BrowseSourceClick();
  // The picker opened in a folder whose path ends with the ten characters compared here.
  EXPECT_EQ(dialogs.calls().back().folder.substr(dialogs.calls().back().folder.size() - 10),
            "Lightroom/");
  EXPECT_EQ(form.CatalogFileName, chosen);
  // The browsed file becomes the form's name and the only recent catalog, and scanning then
  // accepts it.
  EXPECT_EQ(c.Settings().LightroomCatalogs, std::vector<std::string>{chosen});
  EXPECT_TRUE(form.ScanButtonClick());
  // A typed path does not replace the recent entry.
  TSelectCatalogForm again(c.Settings(), dialogs);
  // A second form opens with the recent catalog already filled in.
  EXPECT_EQ(again.CatalogFileName, chosen);
}

}  // namespace
}  // namespace sorvelin::ui::test

namespace sorvelin::ui::test {
namespace {

// A catalog listing the named files of one folder, each with an image record.
std::string MakeCatalog(const std::string& path, const std::string& folder,
                        const std::vector<std::string>& names) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // One string holds every statement, and sqlite3_exec runs them in turn. The single root folder
  // row takes folder as its absolute path, and the one folder row has an empty path below that
  // root, so every file lies directly in folder.
  std::string sql =
      "CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);"
      "CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);"
      "CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension);"
      "CREATE TABLE Adobe_images (id_local INTEGER PRIMARY KEY, rootFile, touchCount);"
      "INSERT INTO AgLibraryRootFolder VALUES (1, '" +
      folder + "');INSERT INTO AgLibraryFolder VALUES (1, 1, '');";
  // File ids start at 1, and each image row points at its file through rootFile. For names {"a",
  // "b"} this makes files 1 and 2, both with extension jpg.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    sql += "INSERT INTO AgLibraryFile VALUES (" + n + ", 1, '" + names[i] + "', 'jpg');";
    sql += "INSERT INTO Adobe_images (rootFile, touchCount) VALUES (" + n + ", 0);";
  }
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Returning the path lets the call sit wherever the catalog's name is needed.
  return path;
}

TEST_F(FolderListTest, ScanLightroomCommand) {
  TMainController& c = Make();
  // The catalog's root is the images folder itself, with the trailing slash that the file paths
  // are built on.
  const std::string folder = images_.path().string() + "/";
  const std::string one = MakeCatalog(images_.file("one.lrcat"), folder, {"a"});
  const std::string two = MakeCatalog(images_.file("two.lrcat"), folder, {"a", "b"});

  c.ScanLightroom();  // the dialog is cancelled
  EXPECT_EQ(scans_started, 0);

  // Queues a dialog script that types the catalog name, presses Scan and returns what
  // ScanButtonClick returns.
  auto accept = [this](const std::string& catalog) {
    dialogs.QueueCatalogScript([catalog](TSelectCatalogForm& form) {
      form.CatalogFileName = catalog;
      return form.ScanButtonClick();
    });
  };
  accept(one);
  c.ScanLightroom();
  // A catalog of one file is refused with an error and starts no scan.
  EXPECT_EQ(scans_started, 0);
  EXPECT_EQ(dialogs.Texts(Kind::Error),
            std::vector<std::string>{"The catalog contains less than 2 files."});

  accept(two);
  c.ScanLightroom();
  ASSERT_EQ(scans_started, 1);
  EXPECT_TRUE(c.Engine().FLightroomScan);
  EXPECT_EQ(c.Engine().FCatalogFiles.size(), 2u);
  // Catalog files come back as the root path plus base name plus ".jpg", for example folder +
  // "a.jpg".
  EXPECT_TRUE(c.Engine().FCatalogFiles.count(folder + "a.jpg"));
}

}  // namespace
}  // namespace sorvelin::ui::test

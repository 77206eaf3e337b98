/*
 * Tests the quick check form against a fake command sink and scripted folder pickers. It covers
 * adding and removing folders, how the matching commands commit the form and build their criteria,
 * and which settings are written at once and which only on commit. The fixture points the settings
 * store at a temporary folder through an environment variable, so a fresh TSettings reads back
 * what a commit wrote. Folder() creates each directory on disk and returns its path with a
 * trailing slash, the form in which the folder lists are compared.
 */
#include "ui/quick_check_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/settings.h"
#include "support/temp_dir.h"
#include "ui/check_commands.h"
#include "ui/dialogs.h"

namespace sorvelin::ui {
namespace {

// Records the commands and the criteria they were given.
class FakeCheckCommands : public ICheckCommands {
 public:
  void CheckAll() override { calls.push_back("CheckAll"); }
  void CheckAllExceptFirstInGroup() override { calls.push_back("CheckAllExceptFirstInGroup"); }
  void UncheckAll() override { calls.push_back("UncheckAll"); }
  void CheckMatching(const TQuickCheckCriteria& c) override { Matching("CheckMatching", c); }
  void UncheckMatching(const TQuickCheckCriteria& c) override { Matching("UncheckMatching", c); }
  void SelectMatching(const TQuickCheckCriteria& c) override { Matching("SelectMatching", c); }

  std::vector<std::string> calls;
  TQuickCheckCriteria last;

 private:
  // Shared by the three overrides that take criteria. It keeps only the latest criteria, so a test
  // reads what the most recent matching command received.
  void Matching(const char* name, const TQuickCheckCriteria& c) {
    calls.push_back(name);
    last = c;
  }
};

class QuickCheckForm : public testing::Test {
 protected:
  // The variable is set before any TSettings is built in a test, so every settings object reads
  // and writes the temporary store. The destructor removes it so it does not outlast the fixture.
  QuickCheckForm() { setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1); }
  ~QuickCheckForm() override { unsetenv("SORVELIN_CONFIG_HOME"); }
  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(dirs_.path() / name);
    return dirs_.file(name) + "/";
  }
  test::TempDir store_{"store"};
  test::TempDir dirs_{"dirs"};
  ScriptedDialogs dialogs_;
  FakeCheckCommands commands_;
};

TEST_F(QuickCheckForm, AddFoldersStartsAtLastFolderAndSkipsListedOnes) {
  TSettings settings;
  const std::string a = Folder("a"), b = Folder("b"), upper_a = Folder("A");
  settings.QuickCheckFolders = {a};
  TQuickCheckForm form(settings, dialogs_, commands_);
  // Index 0 names a, so with no LastFolder the first picker opens at a.
  form.SelectedFolders = {0};

  // No LastFolder: the picker starts at the selected entry.
  dialogs_.QueueFolders({a, dirs_.file("b")});
  // The picker returns a, which is already listed and skipped, and b without its trailing slash,
  // which is added as b with one.
  form.AddFolders();
  // Paths follow the file system's rule: on Linux "A" is another folder.
  dialogs_.QueueFolders({upper_a});
  // A differs from a only in case and is added as another folder.
  form.AddFolders();
  EXPECT_EQ(form.Folders, (std::vector<std::string>{a, b, upper_a}));
  EXPECT_EQ(settings.LastFolder, upper_a);
  // Once LastFolder names an existing folder, it wins over the selection.
  dialogs_.QueueFolders({});
  // An empty pick stands for a cancelled picker: nothing is added.
  form.AddFolders();
  std::vector<std::string> starts;
  for (const auto& call : dialogs_.calls()) starts.push_back(call.folder);
  // The first start folder, a, comes from the selection. The next two, b and A, are each the
  // LastFolder left by the previous call.
  EXPECT_EQ(starts, (std::vector<std::string>{a, b, upper_a}));
  // A LastFolder that is gone: back to the selected entry.
  settings.LastFolder = dirs_.file("gone") + "/";
  // Index 1 is b, so the fallback start must be b.
  form.SelectedFolders = {1};
  dialogs_.QueueFolders({});
  form.AddFolders();
  EXPECT_EQ(dialogs_.calls().back().folder, b);
  EXPECT_EQ(settings.LastFolder, dirs_.file("gone") + "/");  // cancelled: unchanged
}

TEST_F(QuickCheckForm, RemoveSelectsTheEntryAtTheTopmostRemovedPosition) {
  struct Case {
    std::set<size_t> selected;
    std::vector<std::string> left;
    std::set<size_t> selection;
  };
  // Worked cases: removing {1,2} drops b and c, and index 1, now d, stays selected. Removing {3}
  // drops d, and index 3 no longer exists, so the selection falls back to 2, the new last entry.
  // Removing {0,3} leaves b and c with 0 selected. Removing all entries, or none being selected,
  // leaves no selection.
  for (const Case& c : {Case{{1, 2}, {"/a/", "/d/"}, {1}}, Case{{3}, {"/a/", "/b/", "/c/"}, {2}},
                        Case{{0, 3}, {"/b/", "/c/"}, {0}}, Case{{0, 1, 2, 3}, {}, {}},
                        Case{{}, {"/a/", "/b/", "/c/", "/d/"}, {}}}) {
    TSettings settings;
    TQuickCheckForm form(settings, dialogs_, commands_);
    form.Folders = {"/a/", "/b/", "/c/", "/d/"};
    form.SelectedFolders = c.selected;
    form.RemoveFolders();
    EXPECT_EQ(form.Folders, c.left);
    EXPECT_EQ(form.SelectedFolders, c.selection);
  }
}

TEST_F(QuickCheckForm, MatchingCommandsCommitFirstAndTakeTheCriteriaFromTheSettings) {
  TSettings settings;
  settings.SetQuickCheckExt("*.gif");
  TQuickCheckForm form(settings, dialogs_, commands_);
  const std::string photos = Folder("photos");
  form.Folders = {photos};
  form.ExtEdit = "*.PNG";
  // The form reads *.gif from the settings, and *.PNG is added to it. Entry 0 is then unchecked,
  // and only *.PNG reaches the criteria and the store, so unchecked entries are left out of both.
  ASSERT_TRUE(form.AddExtension());
  form.Extensions[0].Checked = false;
  form.Rules.SetFileNames(true);
  // The surrounding spaces are trimmed: the criteria and the store both get "dsc*".
  form.Words = " dsc* ";
  form.Rules.SetBigger(true);
  form.Rules.SetBiggerSize(3000);
  form.Rules.SetBiggerUnit(2);

  form.CheckMatching();
  ASSERT_EQ(commands_.calls, std::vector<std::string>{"CheckMatching"});
  const TQuickCheckCriteria& c = commands_.last;
  EXPECT_EQ(c.Folders, std::vector<std::string>{photos});
  EXPECT_EQ(c.Extensions, std::vector<std::string>{"*.PNG"});
  EXPECT_TRUE(c.NameWords);
  EXPECT_EQ(c.Words, std::vector<std::string>{"dsc*"});
  EXPECT_TRUE(c.Bigger);
  EXPECT_EQ(c.BiggerSize, 3000);
  EXPECT_EQ(c.BiggerUnit, 2);
  // Committed and stored.
  TSettings stored;
  EXPECT_EQ(stored.QuickCheckExt(), "*.PNG");
  EXPECT_EQ(stored.QuickCheckFileNameWords(), "dsc*");
  EXPECT_EQ(stored.QuickCheckFolders, std::vector<std::string>{photos});

  form.UncheckMatching();
  form.SelectMatching();
  // The commands without criteria are passed straight through, and the log keeps call order.
  form.CheckAll();
  form.CheckAllExceptFirstInGroup();
  form.UncheckAll();
  EXPECT_EQ(commands_.calls,
            (std::vector<std::string>{"CheckMatching", "UncheckMatching", "SelectMatching",
                                      "CheckAll", "CheckAllExceptFirstInGroup", "UncheckAll"}));
}

TEST_F(QuickCheckForm, EachBoxWritesItsOwnSettingAtOnceAndTheListsWaitForTheCommit) {
  TSettings settings;
  TQuickCheckForm form(settings, dialogs_, commands_);
  // Each Rules setter writes its own setting at once, with no commit in between.
  auto& r = form.Rules;
  // Distinct values, so that two swapped bindings show.
  r.SetSmaller(true);
  r.SetSmallerSize(11);
  r.SetSmallerUnit(1);
  r.SetBigger(true);
  // 2^40 does not fit the setting, which holds 2147483647, the largest 32-bit signed value.
  r.SetBiggerSize(int64_t{1} << 40);  // beyond the field: its largest value
  r.SetBiggerUnit(2);
  r.SetOlder(true);
  r.SetOlderDate(33.5);
  r.SetNewer(true);
  r.SetNewerDate(44.25);
  r.SetFileNames(true);
  const TSettings& s = settings;
  EXPECT_TRUE(s.QuickCheckSmallerFiles && s.QuickCheckBiggerFiles && s.QuickCheckOlderFiles &&
              s.QuickCheckNewerFiles && s.QuickCheckFileNamesBool);
  EXPECT_EQ(s.QuickCheckSmallerFileSize, 11);
  EXPECT_EQ(s.QuickCheckSmallerFileSizeType, 1);
  EXPECT_EQ(s.QuickCheckBiggerFileSize, 2147483647);
  EXPECT_EQ(s.QuickCheckBiggerFileSizeType, 2);
  EXPECT_EQ(s.QuickCheckOlderFilesDate64, 33.5);
  EXPECT_EQ(s.QuickCheckNewerFilesDate64, 44.25);

  form.ExtEdit = "*.tif";
  form.AddExtension();
  form.Words = "x";
  // Before the commit the extension list and the words are still only in the form.
  EXPECT_EQ(settings.QuickCheckExt(), "");
  EXPECT_EQ(settings.QuickCheckFileNameWords(), "");
  // Removing the only extension before the commit leaves the stored extensions empty, while the
  // words are written.
  form.RemoveExtension(0);
  form.Commit();
  EXPECT_EQ(settings.QuickCheckExt(), "");
  EXPECT_EQ(settings.QuickCheckFileNameWords(), "x");
}

}  // namespace
}  // namespace sorvelin::ui

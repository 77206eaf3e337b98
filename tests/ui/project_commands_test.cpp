// The main window's project commands (Open, Reopen, the recent list, loading the last project)
// and the results workspace's rule list and dialogs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_info.h"
#include "app/registry.h"
#include "config/project.h"
#include "engine/auto_check.h"
#include "ui/controller_fixture.h"
#include "ui/exclude_form.h"
#include "ui/main_controller.h"
#include "ui/quick_check_form.h"
#include "ui/results_export.h"
#include "ui/results_grid.h"

namespace sorvelin::ui::test {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class NullCheckCommands : public ICheckCommands {
 public:
  void CheckAll() override {}
  void CheckAllExceptFirstInGroup() override {}
  void UncheckAll() override {}
  void CheckMatching(const TQuickCheckCriteria& c) override { matched.push_back(c.Extensions); }
  void UncheckMatching(const TQuickCheckCriteria&) override {}
  void SelectMatching(const TQuickCheckCriteria&) override {}
  std::vector<std::vector<std::string>> matched;
};

struct Member {
  std::string name;
  int64_t size;
  int32_t w, h;
  uint8_t check;
  float similarity;
};

// A result set as a scan leaves it: groups of records below folder, in the given order.
void Fill(TDVezere& engine, const std::string& folder,
          const std::vector<std::vector<Member>>& groups) {
  for (const auto& members : groups) {
    auto group = std::make_unique<TDGroup>();
    for (const Member& m : members) {
      auto image = TDImage::CreateFromEntry(
          folder,
          {m.name, m.size, TFileTime{132000000000000000} + static_cast<TFileTime>(m.size), 0, 0});
      image->FWidth = m.w;
      image->FHeight = m.h;
      image->FCheckState = m.check;
      image->FSimilarity = m.similarity;
      image->FGroup = group.get();
      group->Add(image.get());
      engine.FImages.push_back(std::move(image));
    }
    AppendGroup(engine.FGroups, std::move(group));
  }
}

// Each group's members as "name check similarity size WxH", in order.
std::vector<std::vector<std::string>> Rows(const TDVezere& engine) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& group : engine.FGroups) {
    rows.emplace_back();
    for (const TDImage* image : group->FItems)
      rows.back().push_back(image->FullName() + " " + std::to_string(image->FCheckState) + " " +
                            std::to_string(image->FSimilarity) + " " +
                            std::to_string(image->FFileSize) + " " + std::to_string(image->FWidth) +
                            "x" + std::to_string(image->FHeight));
  }
  return rows;
}

class ProjectCommands : public ControllerTest {
 protected:
  // Saves a project of two groups below the images folder, where only b.jpg exists.
  std::string SaveSample(const std::string& name, const TResultMethod& method = {}) {
    const std::string folder = images_.path().string() + "/";
    std::ofstream(folder + "b.jpg") << "x";
    TDVezere engine;
    engine.FFolders = {{folder, 1}, {"/elsewhere/", 2}};
    Fill(engine, folder,
         // Neither in name order nor as a rule would mark them.
         {{{"zeta.jpg", 300, 40, 30, 0, 1.0f}, {"b.jpg", 200, 40, 30, 1, 0.97f}},
          {{"e.png", 50, 10, 10, 2, 1.0f},
           {"c.png", 60, 10, 10, 0, 0.955f},
           {"d.png", 70, 10, 10, 2, 0.951f}}});
    engine.FMethod = method;
    TProject project;
    project.CacheName = "Holiday";
    std::string error;
    const std::string path = docs_.file(name);
    EXPECT_TRUE(project.SaveAs(path, engine, error)) << error;
    expected_ = Rows(engine);
    return path;
  }
  std::vector<std::vector<std::string>> expected_;
};

TEST_F(ProjectCommands, ASavedProjectOpensWithTheSameGroupsMarksAndOrder) {
  const std::string path = SaveSample("p.kvelt");
  TMainController& c = Make();
  // The window's grid: it must show the marks as saved, not run the auto-check rule.
  TResultsGrid grid(c);
  c.SetResultsView(&grid);
  dialogs.QueueFiles({path});
  ASSERT_TRUE(c.OpenProject());
  ASSERT_EQ(dialogs.calls().front().kind, Kind::PromptForFile);
  EXPECT_EQ(dialogs.calls().front().filter, "KVELT Files (*.kvelt)|*.kvelt|All Files (*.*)|*.*");

  EXPECT_EQ(Rows(c.Engine()), expected_);
  ASSERT_EQ(grid.RowCount(), 5);
  int row = 0;
  for (const auto& group : c.Engine().FGroups)
    for (const TDImage* image : group->FItems) EXPECT_EQ(grid.Image(row++), image);
  ASSERT_EQ(c.Folders().RowCount(), 2u);
  EXPECT_EQ(c.Folders().Row(0).Flags, 1u);
  EXPECT_EQ(c.Folders().Row(1).Path, "/elsewhere/");
  // Shown as saved: the name in the caption without the modified mark, the cache chosen.
  EXPECT_EQ(c.WindowCaption(), AppTitle + " - [" + path + "]");
  EXPECT_EQ(c.Project().CacheName, "Holiday");
  EXPECT_EQ(c.CacheList()[c.CacheIndex()], "Holiday");
  EXPECT_EQ(c.RecentProjects().front(), path);
  EXPECT_EQ(c.BottomTab(), "Multi Preview");
  // Records whose files are gone stay; the status line counts them.
  EXPECT_EQ(c.MissingFileCount(), 4u);
  EXPECT_FALSE(c.IsMissing(*c.Engine().FGroups[0]->FItems[1]));
  EXPECT_TRUE(c.IsMissing(*c.Engine().FGroups[0]->FItems[0]));
  EXPECT_EQ(c.StatusText(),
            "Project loaded: 2 duplicate groups, 5 files. 4 files no longer exist.");
  // Nothing was asked: no error, no auto-check question.
  EXPECT_EQ(dialogs.calls().size(), 1u);

  // Saved again unchanged, it is the same file.
  std::ifstream in(path, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(c.SaveProject());
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
  c.SetResultsView(nullptr);
}

// Export writes the grid's rows in their order beside the window, from a copy of them; the end
// comes in with the export timer's ticks.
TEST_F(ProjectCommands, ExportWritesTheRowsInGridOrderBesideTheWindow) {
  const std::string path = SaveSample("p.kvelt");
  TMainController& c = Make();
  TResultsGrid grid(c);
  c.SetResultsView(&grid);
  EXPECT_FALSE(c.Command(TCommand::Export).Enabled);  // no rows yet
  ASSERT_TRUE(c.OpenProjectFile(path));
  ASSERT_TRUE(c.Command(TCommand::Export).Enabled);

  const auto run = [&](const std::string& target) {
    dialogs.QueueSaveFile(target);
    c.Export();
    EXPECT_TRUE(c.Exporting());
    for (int i = 0; i < 2000 && c.Exporting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.ExportTimer().Fire();
    }
    EXPECT_FALSE(c.Exporting());
  };
  const std::string csv = docs_.file("rows.csv");
  run(csv);
  EXPECT_EQ(c.StatusText(), "Exported 5 files to " + csv + ".");
  std::ifstream in(csv, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string folder = images_.path().string() + "/";
  EXPECT_EQ(text,
            "Group,Checked,Name,Folder,Width,Height,Bytes,Date,Similarity\r\n"
            "1,0,zeta.jpg," +
                folder + ",40,30,300," + ExportDate(*grid.Image(0)) +
                ",100\r\n"
                "1,1,b.jpg," +
                folder + ",40,30,200," + ExportDate(*grid.Image(1)) +
                ",97\r\n"
                "2,2,e.png," +
                folder + ",10,10,50," + ExportDate(*grid.Image(2)) +
                ",100\r\n"
                "2,0,c.png," +
                folder + ",10,10,60," + ExportDate(*grid.Image(3)) +
                ",95\r\n"
                "2,2,d.png," +
                folder + ",10,10,70," + ExportDate(*grid.Image(4)) + ",95\r\n");

  // A page for a ".html" name; the missing files get placeholders, not a failure.
  const std::string page = docs_.file("rows.HTML");
  run(page);
  std::ifstream html(page, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(html)), {});
  EXPECT_EQ(body.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(body.find("<caption>Group 2</caption>"), std::string::npos);

  // A folder that does not exist: the writer's error, nothing reported as done.
  run(docs_.file("missing/rows.csv"));
  ASSERT_EQ(dialogs.Texts(Kind::Error).size(), 1u);
  EXPECT_EQ(c.StatusText(), "");
  EXPECT_FALSE(fs::exists(docs_.file("missing")));
  c.SetResultsView(nullptr);
}

TEST_F(ProjectCommands, ADamagedFileShowsTheReadersErrorAndChangesNothing) {
  const std::string good = SaveSample("good.kvelt");
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  bytes[bytes.size() / 2] ^= 0x55;  // one character of the document changed
  bytes.resize(bytes.size() - 3);   // and its end cut off
  const std::string damaged = docs_.path().string() + "/damaged.kvelt";
  std::ofstream(damaged, std::ios::binary) << bytes;

  TMainController& c = Make();
  ASSERT_TRUE(c.OpenProjectFile(good));
  const auto rows = Rows(c.Engine());
  const TDImage* first = c.Engine().FGroups[0]->FItems[0];
  c.UpdateCaption(true);
  const std::string caption = c.WindowCaption();

  EXPECT_FALSE(c.OpenProjectFile(damaged));
  const auto errors = dialogs.Texts(Kind::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error while opening " + damaged + "\r\n", 0), 0u) << errors[0];
  EXPECT_EQ(Rows(c.Engine()), rows);
  EXPECT_EQ(c.Engine().FGroups[0]->FItems[0], first);
  EXPECT_EQ(c.Project().FileName, good);
  EXPECT_EQ(c.WindowCaption(), caption);
  EXPECT_EQ(c.RecentProjects().front(), good);
  // Nothing was asked about the current results.
  EXPECT_TRUE(dialogs.Texts(Kind::AskSaveChanges).empty());
}

TEST_F(ProjectCommands, UnsavedResultsAreOfferedForSavingBeforeAnOpen) {
  const std::string path = SaveSample("p.kvelt");
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  Fill(c.Engine(), "/scanned/", {{{"x.jpg", 1, 1, 1, 0, 1.0f}, {"y.jpg", 1, 1, 1, 0, 1.0f}}});
  scan_->End();
  c.Poll();
  dialogs.Clear();

  dialogs.QueueSaveChoice(IDialogs::SaveChoice::Cancel);
  EXPECT_FALSE(c.OpenProjectFile(path));
  EXPECT_EQ(c.Engine().FGroups[0]->FItems[0]->FName, "x.jpg");
  dialogs.QueueSaveChoice(IDialogs::SaveChoice::Discard);
  EXPECT_TRUE(c.OpenProjectFile(path));
  EXPECT_EQ(Rows(c.Engine()), expected_);
}

// The grid and the export show what the method that made the results found (kept in the
// project), whatever the method list shows now.
TEST_F(ProjectCommands, ResultsKeepTheMethodTheyWereMadeWith) {
  struct Case {
    uint8_t made_with;
    int list;
    const char* caption;
    const char* similarity;  // of b.jpg, the second of the first group
    bool time_offsets;
  };
  const Case cases[] = {{0, 1, "Date/Time", "97", false},
                        {0, 3, "Date/Time", "97", false},
                        {3, 0, "EXIF Date/Time", "100", true}};
  for (const Case& t : cases) {
    SCOPED_TRACE(std::to_string(t.made_with) + " shown with " + std::to_string(t.list));
    controller_.reset();
    const std::string path = SaveSample("p.kvelt", {.FindMode = t.made_with, .Duration = 2});
    TMainController& c = Make();
    TResultsGrid grid(c);
    c.SetResultsView(&grid);
    c.SetMethod(t.list);
    ASSERT_TRUE(c.OpenProjectFile(path));
    c.SetMethod(0);
    c.SetMethod(t.list);
    EXPECT_EQ(c.Engine().FMethod.FindMode, t.made_with);
    ASSERT_EQ(grid.Image(1)->FName, "b.jpg");
    EXPECT_EQ(grid.ColumnCaption(5), t.caption);
    EXPECT_EQ(grid.CellText(1, 6), t.similarity);
    EXPECT_EQ(grid.CellText(1, 5).ends_with(" secs"), t.time_offsets) << grid.CellText(1, 5);

    const std::string csv = docs_.file("rows.csv");
    dialogs.QueueSaveFile(csv);
    c.Export();
    for (int i = 0; i < 2000 && c.Exporting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.ExportTimer().Fire();
    }
    std::ifstream in(csv, std::ios::binary);
    std::string header, first, second;
    std::getline(in, header);
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_TRUE(second.ends_with("," + std::string(t.similarity) + "\r")) << second;
    c.SetResultsView(nullptr);
  }
}

// The status line speaks of the results there are: removing rows recounts them, removing the last
// or starting a new project leaves it empty.
TEST_F(ProjectCommands, TheStatusLineFollowsRemovedRowsAndNewProject) {
  const std::string path = SaveSample("p.kvelt");
  TMainController& c = Make();
  TResultsGrid grid(c);
  c.SetResultsView(&grid);
  ASSERT_TRUE(c.OpenProjectFile(path));
  EXPECT_EQ(c.StatusText(),
            "Project loaded: 2 duplicate groups, 5 files. 4 files no longer exist.");
  std::string shown;
  c.OnChanged = [&] { shown = c.StatusText(); };
  // The second group (three missing files).
  grid.SelectRow(2);
  dialogs.QueueConfirm(true);
  grid.RemoveGroupsOfSelection();
  EXPECT_EQ(shown, "Project loaded: 1 duplicate groups, 2 files. 1 file no longer exists.");
  EXPECT_EQ(c.MissingFileCount(), 1u);
  grid.SelectRow(0);
  dialogs.QueueConfirm(true);
  grid.RemoveGroupsOfSelection();
  EXPECT_EQ(grid.RowCount(), 0);
  EXPECT_EQ(shown, "");

  ASSERT_TRUE(c.OpenProjectFile(path));
  EXPECT_NE(shown, "");
  c.NewProject();
  EXPECT_EQ(shown, "");
  c.OnChanged = nullptr;
  c.SetResultsView(nullptr);
}

TEST_F(ProjectCommands, ReopenAndLoadLastProject) {
  const std::string path = SaveSample("p.kvelt");
  const std::string gone = docs_.file("gone.kvelt");
  {
    TMainController& c = Make();
    c.AddRecent(path);
    c.AddRecent(gone);
    EXPECT_FALSE(c.Reopen(0));
    EXPECT_EQ(dialogs.Texts(Kind::Error),
              std::vector<std::string>{"File " + gone + " doesn't exist!"});
    EXPECT_EQ(c.RecentProjects(), (std::vector<std::string>{gone, path}));
    EXPECT_FALSE(c.Reopen(5));
    ASSERT_TRUE(c.Reopen(1));
    EXPECT_EQ(Rows(c.Engine()), expected_);
    EXPECT_EQ(c.RecentProjects(), (std::vector<std::string>{path, gone}));
  }
  // At start: the most recent project comes back when the option is on.
  controller_.reset();
  dialogs.Clear();
  {
    TMainController& c = Make();
    c.LoadLastProject();
    EXPECT_EQ(c.Project().FileName, path);
    EXPECT_EQ(Rows(c.Engine()), expected_);
    c.Settings().LoadLastProject = false;
    c.Settings().Save();
  }
  controller_.reset();
  {
    TMainController& c = Make();
    c.LoadLastProject();
    EXPECT_TRUE(c.Project().IsUntitled());
    EXPECT_TRUE(c.Engine().FGroups.empty());
    // A missing last project is skipped without a word.
    c.Settings().LoadLastProject = true;
    c.AddRecent(gone);
    c.LoadLastProject();
    EXPECT_TRUE(c.Project().IsUntitled());
  }
  EXPECT_TRUE(dialogs.Texts(Kind::Error).empty());
}

// Loading the last project at start moves its own entry, read from the list itself, to the top:
// the list and the stored slots must come out whole, with one entry and with a full list.
TEST_F(ProjectCommands, TheRecentListSurvivesAStartThatLoadsTheLastProject) {
  const std::string path = SaveSample("a-project-with-a-long-name.kvelt");
  for (const int count : {1, 5}) {
    SCOPED_TRACE(count);
    std::vector<std::string> list = {path};
    for (int i = 2; i <= count; ++i)
      list.push_back(docs_.file("another-project-number-" + std::to_string(i) + ".kvelt"));
    for (int slot = 1; slot <= kRecentCount; ++slot)
      WriteString("", "MRU" + std::to_string(slot),
                  slot <= count ? list[static_cast<size_t>(slot - 1)] : std::string());
    controller_.reset();
    TMainController& c = Make();
    c.Settings().LoadLastProject = true;
    c.LoadLastProject();
    EXPECT_EQ(c.Project().FileName, path);
    EXPECT_EQ(c.RecentProjects(), list);
    for (int slot = 1; slot <= count; ++slot)
      EXPECT_EQ(ReadString("", "MRU" + std::to_string(slot), "-"), list[slot - 1]) << slot;
  }
}

TEST_F(ProjectCommands, RecentListIsStoredInFiveSlots) {
  {
    TMainController& c = Make();
    c.AddRecent("/p/1.kvelt");
    c.AddRecent("/p/2.kvelt");
  }
  EXPECT_EQ(ReadString("", "MRU1", "-"), "/p/2.kvelt");
  EXPECT_EQ(ReadString("", "MRU2", "-"), "/p/1.kvelt");
  for (const char* free : {"MRU3", "MRU4", "MRU5"}) {
    EXPECT_EQ(ValueType("", free), RegValueType::String) << free;
    EXPECT_EQ(ReadString("", free, "-"), "") << free;
  }
  // A hole left by another writer does not end the list.
  WriteString("", "MRU2", "");
  WriteString("", "MRU4", "/p/4.kvelt");
  controller_.reset();
  EXPECT_EQ(Make().RecentProjects(), (std::vector<std::string>{"/p/2.kvelt", "/p/4.kvelt"}));
}

TEST_F(ProjectCommands, TheOldRecentListIsTakenOverOnce) {
  WriteStringList(kOldRecentSection, {"/o/1.kvelt", "/o/2.kvelt", "/o/3.kvelt", "/o/4.kvelt",
                                      "/o/5.kvelt", "/o/6.kvelt"});
  EXPECT_EQ(Make().RecentProjects(),
            (std::vector<std::string>{"/o/1.kvelt", "/o/2.kvelt", "/o/3.kvelt", "/o/4.kvelt",
                                      "/o/5.kvelt"}));
  EXPECT_EQ(ReadString("", "MRU1", ""), "/o/1.kvelt");
  EXPECT_TRUE(ReadStringList(kOldRecentSection).empty());
  controller_->AddRecent("/n/new.kvelt");
  controller_.reset();
  EXPECT_EQ(Make().RecentProjects().front(), "/n/new.kvelt");

  // Once slots exist, an old list that shows up again is not taken.
  controller_.reset();
  WriteStringList(kOldRecentSection, {"/o/late.kvelt"});
  EXPECT_EQ(Make().RecentProjects().front(), "/n/new.kvelt");
  EXPECT_TRUE(ReadStringList(kOldRecentSection).empty());
}

TEST_F(ProjectCommands, RuleListRefusesSizeRulesForIdenticalFiles) {
  TMainController& c = Make();
  c.SetAutoCheckType(7);
  EXPECT_EQ(c.AutoCheckIndex(), 7);
  EXPECT_EQ(c.Settings().AutoCheckType, 7);
  EXPECT_EQ(c.AutoCheckHint(), "Newer dates");
  c.SetAutoCheckType(12);
  c.SetAutoCheckType(-1);
  EXPECT_EQ(c.AutoCheckIndex(), 7);

  c.SetMethod(1);
  for (int refused : {4, 5}) {
    c.SetAutoCheckType(refused);
    EXPECT_EQ(c.AutoCheckIndex(), 7);
    EXPECT_EQ(c.AutoCheckHint(), "Newer dates");
  }
  EXPECT_EQ(dialogs.Texts(Kind::Error),
            (std::vector<std::string>(
                2, "The selected auto-check action is not applicable in equal files scan mode.")));
  c.SetAutoCheckType(3);
  EXPECT_EQ(c.AutoCheckHint(), "Smaller dimensions or smaller file sizes if dimensions are equal");
  c.SetMethod(0);
  c.SetAutoCheckType(5);
  EXPECT_EQ(c.AutoCheckIndex(), 5);
  EXPECT_EQ(dialogs.Texts(Kind::Error).size(), 2u);
}

TEST_F(ProjectCommands, ExcludeButtonFollowsTheDialog) {
  TMainController& c = Make();
  EXPECT_FALSE(c.ExcludeOn());
  EXPECT_EQ(c.ExcludeButtonCaption(), "Exclude is OFF");
  // Cancelled: what was written at once stays, the list does not.
  dialogs.QueueExcludeScript([](TExcludeForm& form) {
    form.Rules.SetNewer(true);
    form.ExtEdit = "*.png";
    form.AddExtension();
    return false;
  });
  c.EditExclude();
  EXPECT_TRUE(c.ExcludeOn());
  EXPECT_EQ(c.ExcludeButtonCaption(), "Exclude is ON");
  EXPECT_EQ(c.Settings().ExcludeExt(), "");

  dialogs.QueueExcludeScript([](TExcludeForm& form) {
    form.Rules.SetNewer(false);
    form.ExtEdit = "*.png";
    form.AddExtension();
    return true;
  });
  c.EditExclude();
  EXPECT_EQ(c.Settings().ExcludeExt(), "*.png");
  EXPECT_EQ(TSettings().ExcludeExt(), "*.png");
  EXPECT_TRUE(c.ExcludeOn());
  dialogs.QueueExcludeScript([](TExcludeForm& form) {
    form.Extensions[0].Checked = false;
    return true;
  });
  c.EditExclude();
  EXPECT_EQ(c.ExcludeButtonCaption(), "Exclude is OFF");
}

TEST_F(ProjectCommands, QuickCheckNeedsResultsAndCommandsAndCommitsOnClose) {
  const std::string path = SaveSample("p.kvelt");
  TMainController& c = Make();
  NullCheckCommands commands;
  EXPECT_FALSE(c.Command(TCommand::QuickCheck).Enabled);
  ASSERT_TRUE(c.OpenProjectFile(path));
  EXPECT_FALSE(c.Command(TCommand::QuickCheck).Enabled);  // no grid to act on
  c.SetCheckCommands(&commands);
  EXPECT_TRUE(c.Command(TCommand::QuickCheck).Enabled);

  dialogs.QueueQuickCheckScript([](TQuickCheckForm& form) {
    form.ExtEdit = "*.png";
    form.AddExtension();
    form.CheckMatching();
    form.ExtEdit = "*.JPG";
    form.AddExtension();
  });
  c.QuickCheck();
  EXPECT_EQ(commands.matched, std::vector<std::vector<std::string>>{{"*.png"}});
  // Closing kept the change made after the last command.
  EXPECT_EQ(c.Settings().QuickCheckExt(), "*.png|*.JPG");
  EXPECT_EQ(TSettings().QuickCheckExt(), "*.png|*.JPG");
}

}  // namespace
}  // namespace sorvelin::ui::test

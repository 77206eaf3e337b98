/*
 * Tests TMainController through the fixture's Make, with ScriptedDialogs answering from queues.
 * The fake scan is reached through scan_ and counted in scans_started, and FakePower records every
 * power call. A scan starts with StartScan and is ended by hand with scan_->End(). The controller
 * notices the end on Poll or on a ProgressTimer tick, which moves the window through the idle,
 * scanning, paused, stopping and finished states with their command states and captions. Other
 * tests cover the cache list read from the cache folder, the method-dependent similarity box,
 * after-scan actions, save prompts, keys, tray, help and recent projects.
 */
#include "ui/main_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "app/app_info.h"
#include "app/registry.h"
#include "cache/storage.h"
#include "config/project.h"
#include "engine/scan_flags.h"
#include "ui/controller_fixture.h"

namespace sorvelin::ui::test {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

void Touch(const std::string& path) {
  // The temporary ofstream creates or truncates the file and closes it at the end of the
  // statement.
  std::ofstream(path) << "x";
}

// Two groups of two records, as a scan leaves them.
void LeaveGroups(TDVezere& engine, const std::string& folder) {
  // Names are "img" plus the group and item digits, so group 1, item 0 gives "img10.jpg" with size
  // 1000. group.get() and image.get() are taken before the moves, because the unique_ptrs are
  // empty after them.
  for (int g = 0; g < 2; ++g) {
    auto group = std::make_unique<TDGroup>();
    for (int i = 0; i < 2; ++i) {
      TDirEntry entry{"img" + std::to_string(g) + std::to_string(i) + ".jpg", 1000 + i, 0, 0, 0};
      auto image = TDImage::CreateFromEntry(folder, entry);
      image->FGroup = group.get();
      group->Add(image.get());
      engine.FImages.push_back(std::move(image));
    }
    AppendGroup(engine.FGroups, std::move(group));
  }
}

TEST_F(ControllerTest, NewWindowState) {
  TMainController& c = Make();
  // A new project is untitled, and the trailing asterisk marks it as unsaved.
  EXPECT_EQ(c.WindowCaption(), AppTitle + " - [untitled.kvelt] *");
  EXPECT_TRUE(c.Command(TCommand::StartScan).Enabled);
  EXPECT_FALSE(c.Command(TCommand::StopScan).Enabled);
  EXPECT_FALSE(c.Command(TCommand::Pause).Enabled);
  EXPECT_EQ(c.Command(TCommand::Pause).Caption, "Pause");
  EXPECT_FALSE(c.Command(TCommand::Perform).Enabled);
  EXPECT_TRUE(c.Command(TCommand::NewProject).Enabled);
  EXPECT_TRUE(c.Command(TCommand::Options).Enabled);
  EXPECT_EQ(c.Command(TCommand::Filter).Caption, "Filter is OFF");
  // The two fixed entries come first and cache names follow, so Default sits at index 2 and is
  // selected.
  EXPECT_EQ(c.CacheList(), (std::vector<std::string>{"< No Cache >", "< New Cache >", "Default"}));
  EXPECT_EQ(c.CacheIndex(), 2);
  EXPECT_EQ(c.Project().CacheName, "Default");
  EXPECT_FALSE(c.TagNames().empty());
  EXPECT_TRUE(std::is_sorted(c.TagNames().begin(), c.TagNames().end(),
                             [](auto& a, auto& b) { return a.Name < b.Name; }));
}

TEST_F(ControllerTest, CacheListTakesCompletePairsWithALevelSuffix) {
  const std::string dir = cache_.path().string() + "/";
  // Alpha has pairs at two levels and is listed once. Lonely lacks its .dat, NoLevel lacks the
  // level suffix, and Deep_7 is left out as well.
  for (const char* name :
       {"Alpha_0.idx", "Alpha_0.dat", "Alpha_1.idx", "Alpha_1.dat", "Lonely_1.idx", "NoLevel.idx",
        "NoLevel.dat", "Deep_7.idx", "Deep_7.dat"})
    Touch(dir + name);
  TMainController& c = Make();
  EXPECT_EQ(c.CacheList(),
            (std::vector<std::string>{"< No Cache >", "< New Cache >", "Alpha", "Default"}));

  // A saved name that is no longer there selects "Default".
  c.Settings().CacheName = "Gone";
  // FillCacheList rereads the saved name, falls back to Default and writes that into the project.
  c.FillCacheList();
  EXPECT_EQ(c.CacheList()[c.CacheIndex()], "Default");
  EXPECT_EQ(c.Project().CacheName, "Default");

  // Index 0 stores an empty name in both the settings and the project, and a refill maps the empty
  // name back to index 0.
  c.SelectCache(0);
  EXPECT_EQ(c.Settings().CacheName, "");
  EXPECT_EQ(c.Project().CacheName, "");
  c.FillCacheList();
  EXPECT_EQ(c.CacheIndex(), 0);
}

TEST_F(ControllerTest, DeletingACacheRemovesOnlyTheCurrentLevel) {
  const std::string dir = cache_.path().string() + "/";
  for (const char* name :
       {"Alpha_0.idx", "Alpha_0.dat", "Alpha_0.ftr", "Alpha_1.idx", "Alpha_1.dat", "Alpha_1.ftr"})
    Touch(dir + name);
  TMainController& c = Make();
  // Level 1 decides which files are deleted.
  c.Settings().PrecisionLevel = 1;
  c.SelectCache(2);
  ASSERT_EQ(c.CacheList()[2], "Alpha");
  dialogs.QueueConfirm(true);
  // The confirm is answered Yes. Only the three _1 files go and the _0 files stay, yet the rebuilt
  // list no longer shows Alpha, so the list follows the current level.
  c.DeleteCache();
  EXPECT_EQ(dialogs.Texts(Kind::Confirm).back(), "Do you want to delete cache Alpha?");
  EXPECT_FALSE(fs::exists(dir + "Alpha_1.idx"));
  EXPECT_FALSE(fs::exists(dir + "Alpha_1.dat"));
  EXPECT_FALSE(fs::exists(dir + "Alpha_1.ftr"));
  EXPECT_TRUE(fs::exists(dir + "Alpha_0.idx"));
  EXPECT_TRUE(fs::exists(dir + "Alpha_0.ftr"));
  EXPECT_EQ(c.CacheList(), (std::vector<std::string>{"< No Cache >", "< New Cache >", "Default"}));
  EXPECT_EQ(c.Project().CacheName, "Default");
  // The last named cache gone: "< New Cache >" and no name.
  dialogs.QueueConfirm(true);
  // Deleting Default leaves no named entry, so the selection falls to index 1 with an empty name.
  c.DeleteCache();
  EXPECT_EQ(c.CacheIndex(), 1);
  EXPECT_EQ(c.Project().CacheName, "");
}

TEST_F(ControllerTest, MethodChangeSetsTheSimilarityBoxAndTheRule) {
  TMainController& c = Make();
  c.Settings().Duration = 7;
  c.Settings().Similarity = 91.5f;
  // Method 3 turns the box into a difference in seconds from 0 to 60 that shows Duration, renames
  // the date column and disables the cache list.
  c.SetMethod(3);
  EXPECT_EQ(c.SimilarityLabel(), "Difference:");
  EXPECT_EQ(c.SimilarityUnit(), "second(s)");
  EXPECT_EQ(c.Similarity().Min, 0);
  EXPECT_EQ(c.Similarity().Max, 60);
  EXPECT_EQ(c.Similarity().Decimals, 0);
  EXPECT_EQ(c.Similarity().Value, 7);
  EXPECT_EQ(c.DateColumnCaption(), "EXIF Date/Time");
  EXPECT_FALSE(c.CacheListEnabled());
  // 12.7 is cut to 12 and stored only in Duration; Similarity is untouched.
  c.SetSimilarityValue(12.7);
  EXPECT_EQ(c.Settings().Duration, 12);
  EXPECT_FLOAT_EQ(c.Settings().Similarity, 91.5f);

  // Method 0 shows Similarity again, from 50 with one decimal and its value taken from the
  // setting; the cache list is enabled and the tag list disabled.
  c.SetMethod(0);
  EXPECT_EQ(c.SimilarityLabel(), "Similarity:");
  EXPECT_EQ(c.Similarity().Min, 50);
  EXPECT_EQ(c.Similarity().Decimals, 1);
  EXPECT_DOUBLE_EQ(c.Similarity().Value, 91.5);
  EXPECT_EQ(c.DateColumnCaption(), "Date/Time");
  EXPECT_TRUE(c.CacheListEnabled());
  EXPECT_FALSE(c.TagNamesEnabled());

  // Method 2 disables the box, and method 4 enables it together with the tag list.
  c.SetMethod(2);
  EXPECT_FALSE(c.Similarity().Enabled);
  c.SetMethod(4);
  EXPECT_TRUE(c.Similarity().Enabled);
  EXPECT_TRUE(c.TagNamesEnabled());
  // The index selects the Tag of the fourth TagNames entry; the number 3 itself is not stored.
  c.SetTagIndex(3);
  EXPECT_EQ(c.Settings().EXIFTagIndex, c.TagNames()[3].Tag);

  // Entering method 1 turns an AutoCheckType of 3 into 6 but keeps 8.
  c.Settings().AutoCheckType = 3;
  c.SetMethod(1);
  EXPECT_EQ(c.Settings().AutoCheckType, 6);
  c.Settings().AutoCheckType = 8;
  c.SetMethod(1);
  EXPECT_EQ(c.Settings().AutoCheckType, 8);
}

// Each refusal: its message, no scan, the sample-search flag cleared, the results kept.
TEST_F(ControllerTest, StartScanRefusals) {
  // An empty message means the start is refused silently, "*" means any single error, and any
  // other text must begin the single error.
  struct Case {
    const char* what;
    std::function<void(ControllerTest&, TMainController&)> prepare;
    std::string message;  // empty: refused without a message
  };
  const std::string bad_chars =
      "Cache name cannot contain any of the following characters: \n\r / \\ : * ? \" < > | ";
  const std::vector<Case> cases = {
      {"no folders", [](ControllerTest&, TMainController&) {}, kNoFoldersText},
      {"results kept",
       [](ControllerTest& t, TMainController& c) {
         // Existing results plus a No to the confirm keep the rows and start nothing.
         t.AddFolder(c);
         LeaveGroups(c.Engine(), "/x/");
         c.Results().Fill(c.Engine());
         t.dialogs.QueueConfirm(false);
       },
       ""},
      {"cache folder cannot be made",
       [](ControllerTest& t, TMainController& c) {
         t.AddFolder(c);
         // The path runs below a plain file, so the folder cannot be created.
         c.Settings().CacheFolder = t.cache_.write("file", "x") + "/sub/";
       },
       "Cannot create cache folder: "},
      {"new cache cancelled",
       [](ControllerTest& t, TMainController& c) {
         // Index 1 is "< New Cache >", which asks for a name at the start; the queued nullopt
         // cancels that question.
         t.AddFolder(c);
         c.SelectCache(1);
         t.dialogs.QueueInput(std::nullopt);
       },
       ""},
      {"blank cache name",
       [](ControllerTest& t, TMainController& c) {
         t.AddFolder(c);
         c.SelectCache(1);
         t.dialogs.QueueInput("   ");
       },
       kEmptyCacheNameText},
      {"slash in cache name",
       [](ControllerTest& t, TMainController& c) {
         t.AddFolder(c);
         c.SelectCache(1);
         t.dialogs.QueueInput("a/b");
       },
       bad_chars},
      {"existing cache kept",
       [](ControllerTest& t, TMainController& c) {
         t.AddFolder(c);
         // A name whose _1 index already exists asks a confirm, and No refuses the start.
         Touch(t.cache_.file("Old_1.idx"));
         c.SelectCache(1);
         t.dialogs.QueueInput("Old");
         t.dialogs.QueueConfirm(false);
       },
       ""},
      {"stand-by not possible",
       [](ControllerTest& t, TMainController& c) {
         t.AddFolder(c);
         // After-scan 4 needs stand-by, which the power object reports as unavailable.
         c.SetAfterScan(4);
         t.power.standby = false;
       },
       "*"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    dialogs.Clear();
    // A fresh controller for each case, so no state carries over from the one before.
    controller_.reset();
    TMainController& c = Make();
    c.Settings().PrecisionLevel = 1;
    test.prepare(*this, c);
    const int rows = c.Results().RowCount();
    // Set before the start so each refusal can be seen to clear it.
    c.Engine().FSampleSearch = true;
    scans_started = 0;
    c.StartScan(ScanOrigin::StartScan);
    EXPECT_EQ(scans_started, 0);
    EXPECT_FALSE(c.Engine().FSampleSearch);
    EXPECT_EQ(c.Results().RowCount(), rows);
    EXPECT_TRUE(c.Command(TCommand::StartScan).Enabled);
    const auto errors = dialogs.Texts(Kind::Error);
    if (test.message.empty()) {
      EXPECT_TRUE(errors.empty());
    } else if (test.message != "*") {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].substr(0, test.message.size()), test.message);
    } else {
      EXPECT_EQ(errors.size(), 1u);
    }
    // Each case must use every answer it queued, so a case cannot pass by skipping its question.
    EXPECT_EQ(dialogs.unused_answers(), 0u);
  }
}

TEST_F(ControllerTest, LightroomOriginNeedsNoFolders) {
  TMainController& c = Make();
  c.StartScan(ScanOrigin::Lightroom);
  // The scan starts with no folder listed.
  EXPECT_EQ(scans_started, 1);
  EXPECT_TRUE(c.Engine().FLightroomScan);
}

TEST_F(ControllerTest, NewCacheNameIsUsedWithItsBlanks) {
  TMainController& c = Make();
  AddFolder(c);
  c.SelectCache(1);
  // The blanks around the name are kept everywhere it is used.
  dialogs.QueueInput(" My Cache ");
  c.StartScan(ScanOrigin::StartScan);
  ASSERT_EQ(scans_started, 1);
  EXPECT_EQ(dialogs.Texts(Kind::InputQuery), std::vector<std::string>{"Enter Cache Name"});
  EXPECT_EQ(c.CacheList()[c.CacheIndex()], " My Cache ");
  EXPECT_EQ(c.Project().CacheName, " My Cache ");
  EXPECT_EQ(c.Settings().CacheName, " My Cache ");
  EXPECT_EQ(scan_->request.cache_name, " My Cache ");
  // The index file was made by the writability check.
  EXPECT_TRUE(fs::exists(cache_.file(" My Cache _1.idx")));
}

TEST_F(ControllerTest, NamedCacheMissingFromDiskIsDropped) {
  TMainController& c = Make();
  AddFolder(c);
  c.SelectCache(1);
  // Index 1 with a name written straight into the project, for which no cache files exist.
  c.Project().CacheName = "Lost";
  c.StartScan(ScanOrigin::StartScan);
  EXPECT_EQ(scans_started, 0);
  EXPECT_EQ(dialogs.Texts(Kind::Error), std::vector<std::string>{"Cache file Lost doesn't exist!"});
  // The missing cache is dropped: index 0 and an empty name.
  EXPECT_EQ(c.CacheIndex(), 0);
  EXPECT_EQ(c.Project().CacheName, "");
}

TEST_F(ControllerTest, ScanningStateAndProgressTexts) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  ASSERT_EQ(scans_started, 1);
  // During a scan the start buttons become stop buttons, the timer runs, and the controls that
  // change the project are disabled.
  EXPECT_TRUE(scan_->started);
  EXPECT_TRUE(c.ProgressTimer().Enabled());
  EXPECT_TRUE(c.StartButtonsStop());
  EXPECT_FALSE(c.Command(TCommand::StartScan).Enabled);
  EXPECT_TRUE(c.Command(TCommand::StopScan).Enabled);
  EXPECT_TRUE(c.Command(TCommand::Pause).Enabled);
  EXPECT_FALSE(c.Command(TCommand::AddFolder).Enabled);
  EXPECT_FALSE(c.Command(TCommand::NewProject).Enabled);
  EXPECT_FALSE(c.ControlsEnabled());
  EXPECT_FALSE(c.CacheListEnabled());

  struct Tick {
    int phase, files, processed;
    std::string status;
    bool marquee;
    int position, maximum;
    std::string caption;
  };
  const std::string t = AppTitle;
  // Phase 0 with 7 files shows a marquee with the count. Phase 1 with no files keeps the last text
  // and a 0/0 bar. From then on the bar's maximum is twice the file count: 8 files give 16, 4
  // processed gives 25%, and 13 gives 81% from 81.25. Phase 3 returns to a marquee at 100% without
  // the ESC hint.
  const std::vector<Tick> ticks = {
      {0, 7, 0, "Building files list... (7 files)", true, 0, 100, ""},
      {1, 0, 0, "Building files list... (7 files)", false, 0, 0, ""},
      {1, 8, 4, "Preprocessing files...(25%)", false, 4, 16,
       "(25% done) - " + t + " - Press ESC to abort"},
      {2, 8, 13, "Comparing files... (81%)", false, 13, 16,
       "(81% done) - " + t + " - Press ESC to abort"},
      {3, 8, 16, "Preparing results... Please wait...", true, 0, 16, "(100% done) - " + t},
  };
  for (const Tick& tick : ticks) {
    SCOPED_TRACE(tick.status);
    c.Engine().FPhase = tick.phase;
    c.Engine().FFileCount = tick.files;
    c.Engine().FProcessed = tick.processed;
    // Each tick is driven by firing the timer by hand after the engine counters are set.
    c.ProgressTimer().Fire();
    EXPECT_EQ(c.StatusText(), tick.status);
    EXPECT_EQ(c.ProgressBar(), (TProgressBarState{tick.marquee, tick.position, tick.maximum}));
    if (!tick.caption.empty()) {
      EXPECT_EQ(c.WindowCaption(), tick.caption);
    }
  }
  // No tray hint is set while scanning.
  EXPECT_EQ(c.TrayHint(), "");
}

TEST_F(ControllerTest, ScanEndShowsTheSummaryAndGoesIdle) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  LeaveGroups(c.Engine(), "/pics/");
  c.Engine().FCorruptImages = {"/pics/bad.jpg"};
  c.Engine().FAccessDenied = {"/pics/locked.jpg"};
  // Phase 3 is where the scan leaves it; the end moves it to 4.
  c.Engine().FPhase = 3;
  scan_->End();
  c.ProgressTimer().Fire();
  EXPECT_FALSE(c.Scanning());
  // Summary lines are joined with \r\n, and the counts come from LeaveGroups: two groups of two
  // files.
  EXPECT_EQ(dialogs.Texts(Kind::ScanSummary),
            std::vector<std::string>{"Scan finished.\r\n\r\n2 duplicate groups found.\r\n4 "
                                     "duplicate files found.\r\n\r\n\r\n*** ERROR: Corrupt image "
                                     "files:\r\n/pics/bad.jpg\r\n\r\n*** ERROR: Cannot read file "
                                     "(Access denied):\r\n/pics/locked.jpg\r\n\r\n\r\n"});
  EXPECT_EQ(c.StatusText(), "Scan finished.");
  EXPECT_EQ(c.BottomTab(), "Multi Preview");
  EXPECT_EQ(c.Engine().FPhase, 4);
  EXPECT_EQ(c.Results().RowCount(), 4);
  EXPECT_EQ(c.WindowCaption(), AppTitle + " - [untitled.kvelt] *");
  EXPECT_EQ(c.TrayHint(), ProductName);
  EXPECT_TRUE(c.Command(TCommand::StartScan).Enabled);
  EXPECT_FALSE(c.Command(TCommand::StopScan).Enabled);
  EXPECT_FALSE(c.Command(TCommand::Pause).Enabled);
  EXPECT_FALSE(c.StartButtonsStop());
  EXPECT_FALSE(c.ProgressTimer().Enabled());
  // The window is flashed exactly once.
  EXPECT_EQ(dialogs.Texts(Kind::FlashUntilActive).size(), 1u);
  // No auto-save without an after-scan action.
  EXPECT_FALSE(fs::exists(docs_.file("AutoSave.kvelt")));
}

// Stores the signature cache lost (a full disk, no rights) stay in the status line, so that a
// slow next scan does not come as a surprise.
TEST_F(ControllerTest, ACacheThatCouldNotBeWrittenShowsInTheStatusLine) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  LeaveGroups(c.Engine(), "/pics/");
  c.Engine().FCacheWriteFailures = 3;
  c.Engine().FCacheWriteError = "/cache/Default_1.dat: No space left on device";
  scan_->End();
  c.ProgressTimer().Fire();
  EXPECT_EQ(c.StatusText(),
            "Scan finished. The signature cache could not store 3 signatures "
            "(/cache/Default_1.dat: No space left on device); those images are decoded again "
            "next time.");
}

TEST_F(ControllerTest, PauseHoldsWithoutWaitingAndResumes) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  // Pause only asks. The state stays pending, and the button keeps its old caption and stays
  // disabled until the scan reports that it is held.
  c.PauseResume();
  EXPECT_TRUE(scan_->pause_asked);
  EXPECT_TRUE(c.PausePending());
  EXPECT_FALSE(c.Command(TCommand::Pause).Enabled);
  EXPECT_EQ(c.Command(TCommand::Pause).Caption, "Pause");
  c.ProgressTimer().Fire();  // not held yet
  EXPECT_TRUE(c.PausePending());
  // Once held is set, the next tick sees it.
  scan_->held = true;
  c.ProgressTimer().Fire();
  EXPECT_TRUE(c.Paused());
  EXPECT_EQ(c.Command(TCommand::Pause).Caption, "Resume");
  EXPECT_TRUE(c.Command(TCommand::Pause).Enabled);
  // Entering the paused state stops both the timer and the tray animation.
  EXPECT_FALSE(c.ProgressTimer().Enabled());
  EXPECT_FALSE(c.TrayAnimating());

  // Resume calls the scan's resume once and restarts the timer and the tray animation.
  c.PauseResume();
  EXPECT_FALSE(c.Paused());
  EXPECT_EQ(scan_->resumes, 1);
  EXPECT_EQ(c.Command(TCommand::Pause).Caption, "Pause");
  EXPECT_TRUE(c.ProgressTimer().Enabled());
  EXPECT_TRUE(c.TrayAnimating());
}

TEST_F(ControllerTest, ScanEndingWhilePauseIsPendingFinishesNormally) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  c.PauseResume();
  ASSERT_TRUE(c.PausePending());
  LeaveGroups(c.Engine(), "/pics/");
  scan_->End();
  // Poll finishes the scan normally and drops the pending pause.
  c.Poll();
  EXPECT_FALSE(c.Scanning());
  EXPECT_FALSE(c.PausePending());
  EXPECT_FALSE(c.Paused());
  EXPECT_EQ(c.StatusText(), "Scan finished.");
  EXPECT_EQ(dialogs.Texts(Kind::ScanSummary).size(), 1u);
  EXPECT_EQ(c.Command(TCommand::Pause).Caption, "Pause");
}

TEST_F(ControllerTest, StopAfterPauseResumesTheScanAndEndsAborted) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  c.StopScan();  // answered No
  EXPECT_FALSE(AbortRequested);
  EXPECT_EQ(dialogs.Texts(Kind::Confirm), std::vector<std::string>{kStopText});

  // Pausing first means Stop has to resume the scan so it can stop, which is why resumes is 1.
  c.PauseResume();
  scan_->held = true;
  c.Poll();
  ASSERT_TRUE(c.Paused());
  dialogs.QueueConfirm(true);
  c.StopScan();
  EXPECT_TRUE(AbortRequested);
  EXPECT_EQ(scan_->resumes, 1);
  EXPECT_EQ(c.StatusText(), "Aborted by user...");
  EXPECT_FALSE(c.Command(TCommand::StopScan).Enabled);
  EXPECT_FALSE(c.Command(TCommand::Pause).Enabled);
  c.StopScan();  // already stopping: no second question
  EXPECT_EQ(dialogs.Texts(Kind::Confirm).size(), 2u);

  // While stopping, ticks keep "Aborted by user...". The end turns it into "Aborted by user.",
  // resets AbortRequested and shows no summary.
  c.ProgressTimer().Fire();
  EXPECT_EQ(c.StatusText(), "Aborted by user...");
  scan_->End();
  c.ProgressTimer().Fire();
  EXPECT_FALSE(c.Scanning());
  EXPECT_EQ(c.StatusText(), "Aborted by user.");
  EXPECT_FALSE(AbortRequested);
  EXPECT_TRUE(dialogs.Texts(Kind::ScanSummary).empty());
}

TEST_F(ControllerTest, StopAnsweredAfterTheScanEndedDoesNothing) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  scan_->End();  // ends while the question would be open
  dialogs.QueueConfirm(true);
  // A Yes given after the end requests no abort, and the next Poll reports a normal finish.
  c.StopScan();
  EXPECT_FALSE(AbortRequested);
  c.Poll();
  EXPECT_EQ(c.StatusText(), "Scan finished.");
}

TEST_F(ControllerTest, KeysBeforeTheFocusedControl) {
  TMainController& c = Make();
  AddFolder(c);
  // Esc when idle asks nothing; during a scan it is Stop Scan with its question.
  c.KeyPreview(TKey::Escape, {});
  EXPECT_TRUE(dialogs.calls().empty());
  c.StartScan(ScanOrigin::StartScan);
  dialogs.QueueConfirm(true);
  // Holding Shift does not stop Esc from asking.
  c.KeyPreview(TKey::Escape, {.Shift = true});
  EXPECT_TRUE(AbortRequested);
  scan_->End();
  c.Poll();

  // Q, W, E flip the preview options only on the "Preview" tab without a modifier.
  TSettings& s = c.Settings();
  const auto options = [&] {
    return std::vector<bool>{s.AutoShrink, s.AutoStretch, s.SmoothResize};
  };
  const std::vector<bool> before = options();
  // The preview keys do nothing on other tabs.
  for (const char* tab : {"Multi Preview", "Autocheck && Delete / Move or Copy"}) {
    c.SetBottomTab(tab);
    for (TKey key : {TKey::Q, TKey::W, TKey::E}) c.KeyPreview(key, {});
  }
  c.SetBottomTab(kPreviewTab);
  // They also do nothing with Shift, Ctrl or Alt held, and TKey::Other does nothing either.
  for (TKeyModifiers held :
       {TKeyModifiers{.Shift = true}, TKeyModifiers{.Ctrl = true}, TKeyModifiers{.Alt = true}})
    for (TKey key : {TKey::Q, TKey::W, TKey::E}) c.KeyPreview(key, held);
  c.KeyPreview(TKey::Other, {});
  EXPECT_EQ(options(), before);
  // Each key flips one option: Q flips AutoShrink, W flips AutoStretch and E flips SmoothResize,
  // so two presses of W bring AutoStretch back.
  c.KeyPreview(TKey::W, {});
  EXPECT_EQ(options(), (std::vector<bool>{before[0], !before[1], before[2]}));
  c.KeyPreview(TKey::Q, {});
  c.KeyPreview(TKey::E, {});
  c.KeyPreview(TKey::W, {});
  EXPECT_EQ(options(), (std::vector<bool>{!before[0], before[1], !before[2]}));
}

TEST_F(ControllerTest, MinimisingHidesInTheTrayOnlyWhereOneExists) {
  TMainController& c = Make();
  struct Case {
    bool setting, tray, hides;
  } cases[] = {
      {false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
  // The window hides only when both the setting and a tray are present, and a balloon text exists
  // exactly then.
  for (const Case& k : cases) {
    c.Settings().MinimizeToTray = k.setting;
    const auto r = c.Minimized(k.tray);
    EXPECT_EQ(r.HideToTray, k.hides) << k.setting << k.tray;
    EXPECT_EQ(r.BalloonText.empty(), !k.hides);
  }
  c.Settings().MinimizeToTray = true;
  EXPECT_EQ(c.Minimized(true).BalloonTitle, ProductName);
  EXPECT_EQ(c.Minimized(true).BalloonText,
            ProductName + " is still running\nClick on its icon in the system tray to restore.");
}

// A close request while a preview picture loads is ignored, without a question; once the loaders
// are idle it goes ahead, and the close stops them.
TEST_F(ControllerTest, CloseWaitsForIdlePreviewLoaders) {
  TMainController& c = Make();
  bool idle = false;
  int stops = 0;
  // The two callbacks let the test decide when the preview loaders count as idle, and count the
  // stop calls.
  c.PreviewsIdle = [&] { return idle; };
  c.StopPreviews = [&] { ++stops; };
  // Busy loaders refuse the close without raising any dialog.
  EXPECT_FALSE(c.CanClose());
  EXPECT_TRUE(dialogs.calls().empty());
  idle = true;
  EXPECT_TRUE(c.CanClose());
  // CanClose leaves the loaders running; Close stops them once.
  EXPECT_EQ(stops, 0);
  c.Close();
  EXPECT_EQ(stops, 1);
}

TEST(HelpFile, FoundBelowTheProgramsPrefix) {
  sorvelin::test::TempDir prefix{"prefix"};
  const fs::path bin = prefix.path() / "bin";
  fs::create_directories(bin);
  // With no help folder yet, the result is an empty string.
  EXPECT_EQ(FindHelpFile((bin / "pictwin").string()), "");
  fs::create_directories(prefix.path() / "share/sorvelin/help");
  Touch((prefix.path() / "share/sorvelin/help/index.html").string());
  // The page is found under the prefix one folder above the program's folder, and it is returned
  // as a canonical path.
  EXPECT_EQ(FindHelpFile((bin / "pictwin").string()),
            fs::canonical(prefix.path() / "share/sorvelin/help/index.html").string());
}

TEST_F(ControllerTest, HelpOpensThePagesOrTheHomePageAndAboutNamesTheLicence) {
  const std::string page = docs_.path().string() + "/index.html";
  Touch(page);
  // Each case gives the help file, whether opening it succeeds, and the call kind expected.
  for (const auto& [help_file, opens, expected] :
       {std::tuple{page, true, Kind::OpenDocument},
        {page, false, Kind::OpenWebPage},
        {docs_.path().string() + "/missing.html", true, Kind::OpenWebPage}}) {
    // help_file_ is set before Make so the new controller uses it.
    help_file_ = help_file;
    TMainController& c = Make();
    dialogs.Clear();
    dialogs.document_opens = opens;
    c.ShowHelp();
    ASSERT_FALSE(dialogs.calls().empty());
    EXPECT_EQ(dialogs.calls().back().kind, expected) << help_file << " " << opens;
    // The home page is the fallback both when opening fails and when the file is missing.
    if (expected == Kind::OpenWebPage) {
      EXPECT_EQ(dialogs.calls().back().page, WebPage::Home);
    }
  }
  controller_->ShowAbout();
  const std::string about = dialogs.Texts(Kind::About).at(0);
  for (const std::string& part : {ProductName, AppVersion, std::string("GPL-3.0-or-later")})
    EXPECT_NE(about.find(part), std::string::npos) << part;
}

TEST_F(ControllerTest, AutoSaveAndSummaryAfterSaveAndDisplay) {
  TMainController& c = Make();
  AddFolder(c);
  // After-scan 1 saves the project, and method 2 is the one the scan runs with.
  c.SetAfterScan(1);
  c.SetMethod(2);
  c.StartScan(ScanOrigin::StartScan);
  c.SetMethod(0);  // the after-scan choice and the method list stay open during a scan
  LeaveGroups(c.Engine(), images_.path().string() + "/");
  // A documents folder that does not exist yet is made.
  fs::remove_all(docs_.path());
  // Behind the summary box the window already says the scan has finished.
  std::string shown, behind_summary;
  // OnChanged records the status on every change, and the summary callback copies the last one, so
  // the status was already set when the summary appeared.
  c.OnChanged = [&] { shown = c.StatusText(); };
  dialogs.on_scan_summary = [&] { behind_summary = shown; };
  scan_->End();
  c.Poll();
  c.OnChanged = nullptr;
  EXPECT_EQ(behind_summary, "Scan finished.");
  // The results are those of the method the scan ran with.
  EXPECT_EQ(c.Engine().FMethod.FindMode, 2);
  const std::string saved = docs_.file("AutoSave.kvelt");
  TProjectContent content;
  std::string error;
  // The autosave reads back as a project with both groups and the one folder, and it heads the
  // recent list.
  ASSERT_TRUE(ReadProjectFile(saved, content, error)) << error;
  EXPECT_EQ(content.Groups.size(), 2u);
  EXPECT_EQ(content.Folders.size(), 1u);
  EXPECT_EQ(c.RecentProjects().front(), saved);
  EXPECT_EQ(dialogs.Texts(Kind::ScanSummary).size(), 1u);
  EXPECT_TRUE(dialogs.Texts(Kind::Countdown).empty());
  // Saved results need no question on closing or on a new project.
  EXPECT_TRUE(c.CanClose());
  EXPECT_TRUE(dialogs.Texts(Kind::AskSaveChanges).empty());
}

TEST_F(ControllerTest, CloseAfterCountdownUnlessCancelled) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    dialogs.Clear();
    controller_.reset();
    TMainController& c = Make();
    int close_requests = 0;
    c.OnCloseRequest = [&] { ++close_requests; };
    AddFolder(c);
    // After-scan 2 saves and then counts down to closing.
    c.SetAfterScan(2);
    c.StartScan(ScanOrigin::StartScan);
    LeaveGroups(c.Engine(), images_.path().string() + "/");
    // The cancel comes after three ticks.
    if (cancel) dialogs.QueueCountdownCancelAfter(3);
    scan_->End();
    c.Poll();
    EXPECT_TRUE(fs::exists(docs_.file("AutoSave.kvelt")));
    EXPECT_TRUE(dialogs.Texts(Kind::ScanSummary).empty());
    ASSERT_EQ(dialogs.Texts(Kind::Countdown).size(), 1u);
    EXPECT_EQ(dialogs.countdown_texts.front(),
              "You have set the 'After scan' option to \r\n'Save project and close "
              "application'\r\n\r\nProgram will close after 30 sec...\r\n\r\nPress Cancel button "
              "to abort.");
    EXPECT_NE(dialogs.countdown_texts[1].find("after 29 sec"), std::string::npos);
    EXPECT_EQ(close_requests, cancel ? 0 : 1);
    // Without a cancel the countdown runs from 30 to 0, giving 31 texts and one close request.
    // Cancelling after three ticks leaves 4 texts and no close.
    EXPECT_EQ(dialogs.countdown_texts.size(), cancel ? 4u : 31u);
    if (!cancel) {
      // The results were saved before: the close asks nothing.
      EXPECT_TRUE(c.CanClose());
      EXPECT_TRUE(dialogs.Texts(Kind::AskSaveChanges).empty());
    }
  }
}

TEST_F(ControllerTest, PowerActionsAfterTheCountdown) {
  struct Case {
    int after_scan;
    bool accepted;
    std::string call;
    bool error;
  };
  // After-scan 3 runs logoff, 4 standby, 5 hibernate and 6 shutdown; each refused case raises one
  // error.
  const std::vector<Case> cases = {
      {3, true, "logoff", false},    {6, true, "shutdown", false}, {4, true, "standby", false},
      {5, true, "hibernate", false}, {6, false, "shutdown", true}, {4, false, "standby", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.call + (test.accepted ? " accepted" : " refused"));
    dialogs.Clear();
    controller_.reset();
    power = FakePower();
    power.exit_accepted = power.suspend_accepted = test.accepted;
    TMainController& c = Make();
    int saved_after_scan = -1;
    // on_exit reads AfterScan from the settings store at the moment the power action runs.
    power.on_exit = [&] { saved_after_scan = ReadInt("Settings", "AfterScan", -1); };
    AddFolder(c);
    c.SetAfterScan(test.after_scan);
    c.StartScan(ScanOrigin::StartScan);
    LeaveGroups(c.Engine(), images_.path().string() + "/");
    scan_->End();
    c.Poll();
    EXPECT_EQ(power.calls, std::vector<std::string>{test.call});
    if (test.after_scan == 3 || test.after_scan == 6) {
      // The settings reach the store before the session ends.
      EXPECT_EQ(saved_after_scan, test.after_scan);
    }
    EXPECT_EQ(dialogs.Texts(Kind::Error).size(), test.error ? 1u : 0u);
    // A refused action leaves the countdown standing at 0 (the script then cancels it).
    EXPECT_NE(dialogs.countdown_texts.back().find("after 0 sec"), std::string::npos);
  }
}

TEST_F(ControllerTest, FailedAutoSaveKeepsTheSessionButMaySuspend) {
  for (const int after_scan : {2, 3, 6, 4}) {
    SCOPED_TRACE(after_scan);
    dialogs.Clear();
    controller_.reset();
    power = FakePower();
    TMainController& c = Make();
    int close_requests = 0;
    c.OnCloseRequest = [&] { ++close_requests; };
    AddFolder(c);
    c.SetAfterScan(after_scan);
    c.StartScan(ScanOrigin::StartScan);
    // The documents folder is a file now: the project cannot be written.
    fs::remove_all(docs_.path());
    // A file now sits at the documents path, so neither the folder nor the project file can be
    // made.
    Touch(docs_.path().string());
    LeaveGroups(c.Engine(), images_.path().string() + "/");
    scan_->End();
    c.Poll();
    // Restores the folder for the next case.
    fs::remove(docs_.path());
    fs::create_directories(docs_.path());
    ASSERT_EQ(dialogs.Texts(Kind::Error).size(), 1u);
    EXPECT_EQ(dialogs.Texts(Kind::Error)[0].rfind("Error while saving", 0), 0u);
    EXPECT_EQ(close_requests, 0);
    // Stand-by still runs after the failed save. The other actions leave no countdown and show the
    // summary instead.
    if (after_scan == 4) {
      EXPECT_EQ(power.calls, std::vector<std::string>{"standby"});
    } else {
      EXPECT_TRUE(power.calls.empty());
      EXPECT_TRUE(dialogs.Texts(Kind::Countdown).empty());
      EXPECT_EQ(dialogs.Texts(Kind::ScanSummary).size(), 1u);
    }
  }
}

TEST_F(ControllerTest, ChangedResultsAskBeforeNewProjectAndClose) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  LeaveGroups(c.Engine(), images_.path().string() + "/");
  scan_->End();
  c.Poll();

  dialogs.QueueSaveChoice(IDialogs::SaveChoice::Cancel);
  // Cancel keeps the results.
  c.NewProject();
  EXPECT_EQ(c.Results().RowCount(), 4);
  EXPECT_EQ(dialogs.Texts(Kind::AskSaveChanges),
            std::vector<std::string>{"Do you want to save the changes to untitled.kvelt?"});
  dialogs.QueueSaveChoice(IDialogs::SaveChoice::Cancel);
  // Cancel also refuses the close.
  EXPECT_FALSE(c.CanClose());

  // Save: the save dialog, then the close goes on.
  const std::string target = docs_.file("mine.kvelt");
  dialogs.QueueSaveChoice(IDialogs::SaveChoice::Save);
  dialogs.QueueSaveFile(target);
  // Save asks for a file name and then writes it. The caption shows the path without the asterisk.
  EXPECT_TRUE(c.CanClose());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(c.WindowCaption(), AppTitle + " - [" + target + "]");

  // Saved: New Project asks nothing, empties everything and offers the folder picker.
  dialogs.Clear();
  c.NewProject();
  EXPECT_TRUE(dialogs.Texts(Kind::AskSaveChanges).empty());
  EXPECT_EQ(c.Results().RowCount(), 0);
  EXPECT_TRUE(c.Engine().FFolders.empty());
  EXPECT_EQ(c.WindowCaption(), AppTitle + " - [untitled.kvelt] *");
  EXPECT_EQ(dialogs.calls().back().kind, Kind::BrowseForFolders);
}

TEST_F(ControllerTest, SaveProjectOnANeverSavedProjectAsksForAName) {
  TMainController& c = Make();
  dialogs.QueueSaveFile(std::nullopt);
  // With no name chosen the save fails and the caption is unchanged.
  EXPECT_FALSE(c.SaveProject());
  ASSERT_EQ(dialogs.calls().back().kind, Kind::PromptForSaveFile);
  // A project never saved is offered in the documents folder, not in the working folder.
  EXPECT_EQ(dialogs.calls().back().file_name, docs_.file("untitled.kvelt"));
  EXPECT_EQ(dialogs.calls().back().filter, kProjectFilter);
  EXPECT_EQ(c.WindowCaption(), AppTitle + " - [untitled.kvelt] *");

  // A second save goes to the same file without a dialog.
  dialogs.QueueSaveFile(docs_.file("p.kvelt"));
  ASSERT_TRUE(c.SaveProject());
  dialogs.Clear();
  // The second save writes to p.kvelt without any dialog.
  EXPECT_TRUE(c.SaveProject());
  EXPECT_TRUE(dialogs.calls().empty());
}

// The save and export dialogs open in the project's folder once it has one, else in the
// documents folder.
TEST_F(ControllerTest, SaveAsAndExportOpenInTheProjectsFolder) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  LeaveGroups(c.Engine(), images_.path().string() + "/");
  scan_->End();
  c.Poll();
  // Queues a cancelled save dialog, runs the command and returns the name offered, or an empty
  // string if no dialog came up.
  const auto offered = [&](auto command) {
    dialogs.Clear();
    dialogs.QueueSaveFile(std::nullopt);
    command();
    return dialogs.calls().empty() ? std::string() : dialogs.calls().back().file_name;
  };
  EXPECT_EQ(offered([&] { c.SaveAsProject(); }), docs_.file("untitled.kvelt"));
  // Export offers the project's name with a .csv extension.
  EXPECT_EQ(offered([&] { c.Export(); }), docs_.file("untitled.csv"));
  const std::string saved = images_.path().string() + "/mine.kvelt";
  dialogs.QueueSaveFile(saved);
  // After the project is saved in the images folder, both dialogs offer that folder and name.
  ASSERT_TRUE(c.SaveAsProject());
  EXPECT_EQ(offered([&] { c.SaveAsProject(); }), saved);
  EXPECT_EQ(offered([&] { c.Export(); }), images_.path().string() + "/mine.csv");
}

TEST_F(ControllerTest, LightroomReminderUntilTicked) {
  TMainController& c = Make();
  // Three catalog-origin scans, with "don't show" ticked on the second.
  for (const bool tick : {false, true, false}) {
    c.StartScan(ScanOrigin::Lightroom);
    // From the second round on, results exist, so the start's keep-results question is answered
    // Yes.
    if (c.Results().RowCount() > 0) dialogs.QueueConfirm(true);
    LeaveGroups(c.Engine(), "/pics/");
    dialogs.QueueDontShow(tick);
    scan_->End();
    c.Poll();
    c.Engine().ClearResults();
  }
  // The warning appears on the first two rounds only.
  EXPECT_EQ(dialogs.Texts(Kind::WarningWithDontShow).size(), 2u);
  EXPECT_FALSE(c.Settings().ShowLightroomWarningMsg);
}

TEST_F(ControllerTest, CloseDuringAScanStopsItFirst) {
  TMainController& c = Make();
  AddFolder(c);
  c.StartScan(ScanOrigin::StartScan);
  EXPECT_FALSE(c.CanClose());  // answered No
  EXPECT_TRUE(c.Scanning());
  dialogs.QueueConfirm(true);
  FakeScan* scan = scan_;
  bool terminated = false;
  scan->request.on_terminate = [&] { terminated = true; };
  // Yes stops the scan and allows the close: the status reads "Aborted by user...", AbortRequested
  // is reset and start is enabled again.
  EXPECT_TRUE(c.CanClose());
  EXPECT_FALSE(c.Scanning());
  EXPECT_EQ(c.StatusText(), "Aborted by user...");
  EXPECT_TRUE(c.Command(TCommand::StartScan).Enabled);
  EXPECT_FALSE(AbortRequested);
  (void)terminated;
}

TEST_F(ControllerTest, FilterToggleCancelledStaysOff) {
  TMainController& c = Make();
  c.ToggleFilter();  // the dialog is cancelled
  EXPECT_FALSE(c.FilterOn());
  EXPECT_EQ(c.Command(TCommand::Filter).Caption, "Filter is OFF");
  // While the dialog is open the button already shows the state being edited, and the window
  // was told so before the dialog came up.
  int changes = 0;
  c.OnChanged = [&changes] { ++changes; };
  for (bool ok : {false, true}) {
    // The script checks that while the dialog is open the filter already counts as on, the caption
    // reads ON, and OnChanged has fired at least once.
    dialogs.QueueFilterScript([&c, &changes, ok](TFilterForm&) {
      EXPECT_TRUE(c.FilterOn());
      EXPECT_EQ(c.Command(TCommand::Filter).Caption, "Filter is ON");
      EXPECT_GE(changes, 1);
      return ok;
    });
    changes = 0;
    c.ToggleFilter();
    // OK keeps the filter on, and Cancel turns it back off.
    EXPECT_EQ(c.FilterOn(), ok);
    EXPECT_EQ(c.Command(TCommand::Filter).Caption, ok ? "Filter is ON" : "Filter is OFF");
  }
  // Toggling while on switches off without a dialog, so three EditFilter dialogs appear in all.
  c.ToggleFilter();
  EXPECT_FALSE(c.FilterOn());
  EXPECT_EQ(dialogs.Texts(Kind::EditFilter).size(), 3u);
}

}  // namespace
}  // namespace sorvelin::ui::test

namespace sorvelin::ui::test {
namespace {

TEST_F(ControllerTest, RecentProjectsKeepFiveNewestFirstAcrossRuns) {
  {
    TMainController& c = Make();
    // Six paths against a limit of five push /p/1.kvelt out. Adding /p/3.kvelt again moves it to
    // the front without a duplicate.
    for (int i = 1; i <= 6; ++i) c.AddRecent("/p/" + std::to_string(i) + ".kvelt");
    c.AddRecent("/p/3.kvelt");
    EXPECT_EQ(c.RecentProjects(),
              (std::vector<std::string>{"/p/3.kvelt", "/p/6.kvelt", "/p/5.kvelt", "/p/4.kvelt",
                                        "/p/2.kvelt"}));
  }
  controller_.reset();
  // A new controller reads the same list back, so it is stored outside the controller.
  EXPECT_EQ(Make().RecentProjects().front(), "/p/3.kvelt");
}

}  // namespace
}  // namespace sorvelin::ui::test

namespace sorvelin::ui::test {
namespace {

// The window's states and what each shows: start/stop/pause and the other controls.
TEST_F(ControllerTest, StateTable) {
  struct Row {
    const char* state;
    std::function<void(ControllerTest&, TMainController&)> enter;
    bool start, stop, pause;
    const char* pause_caption;
    bool controls, scanning;
  };
  const std::vector<Row> rows = {
      {"Idle", [](ControllerTest&, TMainController&) {}, true, false, false, "Pause", true, false},
      {"Scanning", [](ControllerTest&, TMainController&) {}, false, true, true, "Pause", false,
       true},
      {"Paused",
       [](ControllerTest& t, TMainController& c) {
         c.PauseResume();
         t.scan_->held = true;
         c.Poll();
       },
       false, true, true, "Resume", false, true},
      {"Stopping",
       [](ControllerTest& t, TMainController& c) {
         t.dialogs.QueueConfirm(true);
         c.StopScan();
       },
       false, false, false, "Pause", false, true},
      {"Finished",
       [](ControllerTest& t, TMainController& c) {
         t.scan_->End();
         c.Poll();
       },
       true, false, false, "Pause", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    controller_.reset();
    dialogs.Clear();
    TMainController& c = Make();
    AddFolder(c);
    // Every state except Idle starts from a running scan, and enter then brings it into its state.
    if (std::string(row.state) != "Idle") c.StartScan(ScanOrigin::StartScan);
    row.enter(*this, c);
    EXPECT_EQ(c.Command(TCommand::StartScan).Enabled, row.start);
    EXPECT_EQ(c.Command(TCommand::StopScan).Enabled, row.stop);
    EXPECT_EQ(c.Command(TCommand::Pause).Enabled, row.pause);
    EXPECT_EQ(c.Command(TCommand::Pause).Caption, row.pause_caption);
    EXPECT_EQ(c.ControlsEnabled(), row.controls);
    EXPECT_EQ(c.Command(TCommand::AddFolder).Enabled, row.controls);
    EXPECT_EQ(c.Command(TCommand::NewProject).Enabled, row.controls);
    EXPECT_EQ(c.Scanning(), row.scanning);
    EXPECT_EQ(c.StartButtonsStop(), row.scanning);
    // The after-scan choice stays open during a scan.
    c.SetAfterScan(1);
    EXPECT_EQ(c.AfterScanIndex(), 1);
    // Reset because the Stopping row leaves it set, and the next row would otherwise start with
    // it.
    AbortRequested = false;
  }
}

}  // namespace
}  // namespace sorvelin::ui::test

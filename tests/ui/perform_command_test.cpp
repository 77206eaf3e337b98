// "Perform" over a scripted user and a scripted engine: the checks and questions in their order,
// the don't-show flags, the run on its worker with Stop between files, the progress dialog's log,
// the list afterwards, and the single-file delete of the preview window.
#include "ui/perform_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "app/perform_lock.h"
#include "config/settings.h"
#include "controller_fixture.h"
#include "ui/perform_form.h"
#include "ui/preview_window.h"
#include "ui/results_grid.h"

namespace sorvelin::ui::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// The engine as the tests script it: every file goes well unless named in failures; with hold
// set, the first file waits inside Perform until the test releases it.
struct FakeEngine {
  // Keyed by the bare FName, not the full path: Perform looks up image.FName here, and a match
  // turns that file's result into Failed with the stored errno and message, while any other file
  // keeps a default result.
  std::map<std::string, std::pair<int, std::string>> failures;  // file name -> errno, message
  // One entry per performer the factory builds, so an empty vector shows the command stopped
  // before any engine existed, and a size of 1 shows a single run.
  std::vector<TPerformOptions> options;

  // Guards every field below it, since Perform runs on the run's worker while WaitUntilInside,
  // Release and Performed run on the test's side.
  std::mutex lock;
  // Notified both when Perform sets inside and when Release clears hold, so the one variable
  // serves waits in both directions.
  std::condition_variable changed;
  std::vector<std::string> performed;  // file names, in order
  std::vector<int> roots;              // their root indexes as the engine saw them
  // Set by Finish, which lets a stopped run show that Finish was still called.
  bool finished = false;
  // While true, Perform blocks after announcing itself and before recording the file, so a held
  // file is not yet in performed.
  bool hold = false;
  // Never set back to false, so once the first file has entered Perform, WaitUntilInside returns
  // at once on any later call.
  bool inside = false;

  // The predicate form rechecks inside under the lock, so a notify that came before the wait, or a
  // spurious wakeup, cannot make it miss or return early.
  void WaitUntilInside() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return inside; });
  }
  // Clearing hold under the lock and then notifying all wakes the Perform call waiting on !hold.
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    hold = false;
    changed.notify_all();
  }
  // Returns a copy taken under the lock, so the test can read it while the worker may still be
  // pushing names.
  std::vector<std::string> Performed() {
    std::lock_guard<std::mutex> guard(lock);
    return performed;
  }
};

// Every instance refers to the fixture's one FakeEngine, so all performers built during a test
// write into the same vectors.
class FakePerformer : public IPerformer {
 public:
  explicit FakePerformer(FakeEngine& engine) : engine_(engine) {}
  // Marks inside and notifies, waits until hold is false, then records the name and root; it
  // returns exactly one result per image.
  std::vector<TPerformResult> Perform(TDImage& image) override {
    std::unique_lock<std::mutex> guard(engine_.lock);
    engine_.inside = true;
    engine_.changed.notify_all();
    // With hold false this wait returns at once, so runs that are not held need nothing from the
    // test.
    engine_.changed.wait(guard, [this] { return !engine_.hold; });
    engine_.performed.push_back(image.FName);
    // FRootIndex is recorded as the engine receives it, which the options test compares with the
    // current folder list.
    engine_.roots.push_back(image.FRootIndex);
    TPerformResult result;
    // Points at the caller's own image, so the command can tie the result back to the grid row it
    // came from.
    result.Image = &image;
    result.Source = image.FullName();
    const auto failure = engine_.failures.find(image.FName);
    if (failure != engine_.failures.end()) {
      result.Outcome = TPerformOutcome::Failed;
      result.Error = failure->second.first;
      result.Message = failure->second.second;
    }
    return {result};
  }
  // Only records that the run was finished; it adds no results of its own.
  std::vector<TPerformResult> Finish() override {
    std::lock_guard<std::mutex> guard(engine_.lock);
    engine_.finished = true;
    return {};
  }

 private:
  FakeEngine& engine_;
};

// Checked members in group order; a group whose every member is checked is a whole group. The
// files named in skipped are the same file as a kept member.
TPerformPlan TestPlan(const TDGroupList& groups, const std::vector<std::string>& skipped) {
  // Stands in for the real planner: an unchecked member (FCheckState 0) only clears all; a checked
  // member named in skipped goes to Skipped and adds no size; any other checked member goes to
  // Items and adds its FFileSize to TotalSize.
  TPerformPlan plan;
  for (const auto& group : groups) {
    bool all = true;
    for (TDImage* image : group->FItems) {
      if (image->FCheckState == 0) {
        all = false;
      } else if (std::find(skipped.begin(), skipped.end(), image->FName) != skipped.end()) {
        plan.Skipped.push_back(image);
      } else {
        plan.Items.push_back(image);
        plan.TotalSize += image->FFileSize;
      }
    }
    // Only an unchecked member clears all, so a group stays whole even when a checked member was
    // skipped: {"*a.jpg","*b.jpg"} with skipped {"b.jpg"} gives Items {a}, Skipped {b}, and the
    // group in WholeGroups.
    if (all) plan.WholeGroups.push_back(group->FNumber);
  }
  return plan;
}

class PerformTest : public ControllerTest {
 protected:
  PerformTest() {
    // Each call logs its options and returns a FakePerformer over engine_, so tests see the
    // options and the files the run reached without touching the disk.
    performer_factory = [this](const TPerformOptions& options) {
      engine_.options.push_back(options);
      return std::make_unique<FakePerformer>(engine_);
    };
    // Captures this, so skipped_ is read when Perform plans and a test may set it after calling
    // Groups.
    perform_planner = [this](const TDGroupList& groups) { return TestPlan(groups, skipped_); };
    Make();
    TSettings& s = controller_->Settings();
    s.PreserveGroupOrder = true;
    s.RemoveSingleFileGroups = false;
    s.ShowDelWholeGroupWarningMsg = true;
    s.ShowMoveWarningMsg = true;
    s.PerformAction = 0;
    // The trailing "/" stays in the setting; the options test shows surrounding spaces are trimmed
    // before the run.
    s.MoveToFolder = dest_.path().string() + "/";
    // The grid is registered as the controller's results view; the destructor removes it again.
    grid_ = std::make_unique<TResultsGrid>(*controller_);
    controller_->SetResultsView(grid_.get());
  }
  // grid_ is destroyed after this body and before the base class's members, so the view is
  // detached first and the controller is left with no pointer to a destroyed grid.
  ~PerformTest() override { controller_->SetResultsView(nullptr); }

  TMainController& c() { return *controller_; }
  TSettings& settings() { return controller_->Settings(); }

  // Groups of the given names, listed; a leading "*" checks the file.
  void Groups(const std::vector<std::vector<std::string>>& groups) {
    // Besides adding data, Groups runs the grid's DoAutoSelect2 and UpdateCaption; AddGroups alone
    // changes only the engine's data, which the enabled test uses while a scan runs.
    AddGroups(groups);
    grid_->DoAutoSelect2(TRebuildSender::None);
    c().UpdateCaption(false);
  }
  void AddGroups(const std::vector<std::vector<std::string>>& groups) {
    TDVezere& e = controller_->Engine();
    // Each call appends folder_ with index 0, so the options test inserts "/q/" in front of it
    // afterwards.
    e.FFolders.push_back({folder_, 0});
    for (const auto& names : groups) {
      auto group = std::make_unique<TDGroup>();
      for (std::string name : names) {
        // A leading "*" is stripped and sets FCheckState 2, otherwise 0: "*a.jpg" becomes a
        // checked file at folder_ + "a.jpg".
        const bool checked = name.front() == '*';
        if (checked) name.erase(0, 1);
        // Each file gets size 1000, which is why one kept file reads "Total size: 1000 bytes" in
        // the confirm text.
        auto image = TDImage::Create(folder_ + name, 1000, 0, 8);
        image->FCheckState = checked ? 2 : 0;
        image->FGroup = group.get();
        // The group keeps the raw pointer while FImages takes ownership below; the pointer taken
        // before the move stays valid.
        group->Add(image.get());
        e.FImages.push_back(std::move(image));
      }
      AppendGroup(e.FGroups, std::move(group));
    }
  }
  // FName of each grid row in display order, so expectations compare what is left in the list.
  std::vector<std::string> Rows() {
    std::vector<std::string> names;
    for (int row = 0; row < grid_->RowCount(); ++row) names.push_back(grid_->Image(row)->FName);
    return names;
  }
  // Kind of every dialog call since the last Clear, in the order they were made.
  std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (const auto& call : dialogs.calls()) kinds.push_back(call.kind);
    return kinds;
  }

  FakeEngine engine_;
  std::string folder_ = "/p/";
  std::vector<std::string> skipped_;
  std::unique_ptr<TResultsGrid> grid_;
  // Serves as the move and copy destination and as the place for the refusal test's plain file and
  // the saved log.
  sorvelin::test::TempDir dest_{"dest"};
};

TEST_F(PerformTest, QuestionsComeInOrderAndANoAtEachStopsWithNothingDone) {
  // A move with a whole group checked asks all three questions.
  struct Case {
    // Questions answered Yes before the No; 0 stops at the first warning and 2 answers both
    // warnings and then says No to the confirm text.
    int answered_yes;  // questions answered Yes before the No (3: all Yes)
    std::vector<Kind> asked;
  };
  // The whole-group warning, then the move warning, then the confirm text; each case expects the
  // prefix ending at the question that got the No.
  const std::vector<Kind> all = {Kind::WarningYesNoWithDontShow, Kind::WarningYesNoWithDontShow,
                                 Kind::ConfirmText};
  const Case cases[] = {
      {0, {all.begin(), all.begin() + 1}},
      {1, {all.begin(), all.begin() + 2}},
      {2, all},
  };
  // Group 1 is all checked, so it is whole, and PerformAction 2 is a move, so both warnings apply.
  Groups({{"*a.jpg", "*b.jpg"}, {"c.jpg", "*d.jpg"}});
  settings().PerformAction = 2;
  for (const Case& k : cases) {
    dialogs.Clear();
    for (int i = 0; i < 2; ++i)
      if (i < k.answered_yes)
        dialogs.QueueWarningYesNo(true, false);
      else if (i == k.answered_yes)
        dialogs.QueueWarningYesNo(false, false);
    if (k.answered_yes == 2) dialogs.QueueConfirmText(false);
    c().Perform();
    EXPECT_EQ(Kinds(), k.asked) << k.answered_yes;
    // No performer was built, so the engine saw nothing; all four rows remain and the project is
    // unchanged.
    EXPECT_TRUE(engine_.options.empty());
    EXPECT_EQ(grid_->RowCount(), 4);
    EXPECT_FALSE(c().Project().Modified);
  }
  const auto warnings = dialogs.Texts(Kind::WarningYesNoWithDontShow);
  // The space after "group 1" keeps it from matching a longer group number; the second warning
  // must name the destination.
  EXPECT_NE(warnings[0].find("group 1 "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find(dest_.path().string()), std::string::npos) << warnings[1];

  // All Yes: the run, under its dialog.
  dialogs.Clear();
  dialogs.QueueWarningYesNo(true, false);
  dialogs.QueueWarningYesNo(true, false);
  dialogs.QueueConfirmText(true);
  // Only the checked files run, in group order, skipping unchecked c.jpg; unanswered 0 shows every
  // queued answer was used.
  c().Perform();
  EXPECT_EQ(Kinds().back(), Kind::Perform);
  EXPECT_EQ(engine_.Performed(), (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg"}));
  EXPECT_EQ(dialogs.unanswered(), 0u);
}

TEST_F(PerformTest, RefusalsBeforeAnyQuestion) {
  Groups({{"a.jpg", "b.jpg"}});
  c().Perform();
  // With nothing checked the command refuses with a single warning, before checking any
  // destination.
  EXPECT_EQ(dialogs.Texts(Kind::Warning), (std::vector<std::string>{kNothingCheckedText}));

  // A plain file, so a destination below it is refused as not a folder.
  std::ofstream(dest_.file("file")) << "x";
  struct Case {
    std::string destination;
    std::string error_part;
  };
  // An empty and an all-blank destination both read as none; a relative path and a path below a
  // file are refused with the named part in the text.
  const Case cases[] = {
      {"", kNoDestinationText},
      {"  ", kNoDestinationText},
      {"backup/pictures", "must be a full path: backup/pictures"},
      {dest_.file("file") + "/sub", dest_.file("file") + " is not a folder"},
  };
  grid_->Image(0)->FCheckState = 2;
  // Both 2 (move) and 3 (copy) need a destination; each bad one yields exactly one Error call and
  // no question.
  for (int action : {2, 3}) {
    settings().PerformAction = static_cast<uint8_t>(action);
    for (const Case& k : cases) {
      dialogs.Clear();
      settings().MoveToFolder = k.destination;
      c().Perform();
      ASSERT_EQ(dialogs.calls().size(), 1u) << k.destination;
      EXPECT_EQ(dialogs.calls()[0].kind, Kind::Error);
      EXPECT_NE(dialogs.calls()[0].text.find(k.error_part), std::string::npos)
          << dialogs.calls()[0].text;
    }
  }
  // A missing destination below a folder is made by the run: no refusal.
  dialogs.Clear();
  // The parent exists but this folder does not; it is accepted, the confirm is asked, and its No
  // leaves the engine untouched.
  settings().MoveToFolder = dest_.file("new/deeper");
  dialogs.QueueConfirmText(false);
  c().Perform();
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::ConfirmText}));
  EXPECT_TRUE(engine_.options.empty());
}

TEST_F(PerformTest, AnotherRunThatActsOnFilesStopsThisOneBeforeAnyFile) {
  Groups({{"a.jpg", "*b.jpg"}});
  // The test holds its own TPerformLock; TryAcquire returning 0 is asserted as success, with Cause
  // printed otherwise.
  TPerformLock other;
  ASSERT_EQ(other.TryAcquire(), 0) << other.Cause();
  dialogs.QueueConfirmText(true);
  c().Perform();
  // The lock is tried only after the confirm, so the user is asked first and then refused with
  // kPerformLockedText.
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::ConfirmText, Kind::Error}));
  EXPECT_EQ(dialogs.Texts(Kind::Error), (std::vector<std::string>{kPerformLockedText}));
  EXPECT_TRUE(engine_.options.empty());
  // The single-file delete honours the same lock: it returns nothing and builds no performer.
  EXPECT_TRUE(c().Performer().DeleteFiles({grid_->Image(1)}).empty());
  EXPECT_TRUE(engine_.options.empty());

  // Once the other lock is released the same command runs normally.
  other.Release();
  dialogs.Clear();
  dialogs.QueueConfirmText(true);
  c().Perform();
  EXPECT_EQ(engine_.Performed(), (std::vector<std::string>{"b.jpg"}));
}

TEST_F(PerformTest, DontShowTicksSwitchTheWarningsOffAndCopyNeverWarns) {
  Groups({{"*a.jpg", "*b.jpg"}});
  settings().PerformAction = 2;
  // Ticked, whatever the answer: the flag goes off.
  dialogs.QueueWarningYesNo(true, true);
  dialogs.QueueWarningYesNo(false, true);
  c().Perform();
  EXPECT_FALSE(settings().ShowDelWholeGroupWarningMsg);
  EXPECT_FALSE(settings().ShowMoveWarningMsg);
  dialogs.Clear();
  dialogs.QueueConfirmText(false);
  // With both flags off, only the confirm text is asked.
  c().Perform();
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::ConfirmText}));

  // A copy loses nothing: no whole-group or move warning even with both flags on.
  settings().ShowDelWholeGroupWarningMsg = settings().ShowMoveWarningMsg = true;
  // Action 3 is a copy, which never asks the whole-group or move warning.
  settings().PerformAction = 3;
  dialogs.Clear();
  dialogs.QueueConfirmText(false);
  c().Perform();
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::ConfirmText}));
  // Trash and delete warn about the whole group only.
  settings().PerformAction = 0;
  dialogs.Clear();
  dialogs.QueueWarningYesNo(true, false);
  dialogs.QueueConfirmText(false);
  c().Perform();
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::WarningYesNoWithDontShow, Kind::ConfirmText}));
}

TEST_F(PerformTest, WarningAndConfirmTexts) {
  // A single group uses the singular "group" and ends with the continue question.
  EXPECT_EQ(WholeGroupWarningText({7}),
            "Every file of group 7 is checked: nothing of it will be kept.\r\n\r\nDo you want to "
            "continue?");
  // Twelve groups are listed only up to the tenth, followed by "..." and the singular "is".
  std::vector<uint32_t> many;
  for (uint32_t g = 1; g <= 12; ++g) many.push_back(g);
  const std::string text = WholeGroupWarningText(many);
  EXPECT_NE(text.find("groups 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ... is"), std::string::npos) << text;

  Groups({{"*a.jpg", "b.jpg", "*c.jpg"}});
  // c.jpg is checked but skipped: it adds nothing to Files or Total size and is left out of the
  // listed paths, with only the skip sentence counting it.
  skipped_ = {"c.jpg"};
  settings().PerformAction = 3;
  // Surrounding spaces are trimmed for the Destination line while the trailing "/" is kept.
  settings().MoveToFolder = "  " + dest_.path().string() + "/  ";
  dialogs.QueueConfirmText(false);
  c().Perform();
  const std::string confirm = dialogs.Texts(Kind::ConfirmText).at(0);
  for (const std::string& part :
       {std::string("copy the checked files"), std::string("Files: 1\r\n"),
        std::string("Total size: 1000 bytes"), "Destination: " + dest_.path().string() + "/\r\n",
        std::string("1 checked file is the same file as an unchecked file of its group and will "
                    "be skipped."),
        std::string("\r\n/p/a.jpg")})
    EXPECT_NE(confirm.find(part), std::string::npos) << part << "\n" << confirm;
  EXPECT_EQ(confirm.find("/p/c.jpg"), std::string::npos);
}

TEST_F(PerformTest, OptionsComeFromTheSettingsAndTheFolderList) {
  Groups({{"*a.jpg", "b.jpg"}});
  // Inserting "/q/" in front moves "/p/" to index 1, although a.jpg was created when "/p/" was
  // index 0.
  controller_->Engine().FFolders.insert(controller_->Engine().FFolders.begin(), {"/q/", 0});
  TSettings& s = settings();
  s.PerformAction = 2;
  s.MoveToFolder = " " + dest_.path().string() + " ";
  s.KeepFolderStructure = false;
  s.DeleteEmptyFolders = true;
  s.EnableSidecars = true;
  s.SetSidecarExts("xmp|exf");
  // Both warnings are off, so the only question is the confirm, answered Yes.
  s.ShowDelWholeGroupWarningMsg = s.ShowMoveWarningMsg = false;
  dialogs.QueueConfirmText(true);
  c().Perform();
  ASSERT_EQ(engine_.options.size(), 1u);
  // The destination arrives trimmed with no slash added, the sidecar list is split at "|", and
  // Roots lists the folders in their current order.
  const TPerformOptions& o = engine_.options[0];
  EXPECT_EQ(o.Action, TPerformAction::Move);
  EXPECT_EQ(o.Destination, dest_.path().string());
  EXPECT_FALSE(o.KeepFolderStructure);
  EXPECT_TRUE(o.DeleteEmptyFolders);
  EXPECT_TRUE(o.Sidecars);
  EXPECT_EQ(o.SidecarExts, (std::vector<std::string>{"xmp", "exf"}));
  EXPECT_EQ(o.Roots, (std::vector<std::string>{"/q/", "/p/"}));
  EXPECT_FALSE(o.DryRun);
  // The record's root index follows the folder list as it is now.
  EXPECT_EQ(engine_.roots, (std::vector<int>{1}));
}

TEST_F(PerformTest, FilesThatWentLeaveTheListFailedOnesStayWithTheirMessage) {
  struct Case {
    int action;
    bool prune;
    std::vector<std::string> rows;
  };
  // action, prune (RemoveSingleFileGroups) and the rows left; with prune, a group left with one
  // member leaves the list, so b.jpg goes too.
  const Case cases[] = {
      // c.jpg failed and stays; a.jpg went, and its group keeps b.jpg alone.
      {0, false, {"b.jpg", "c.jpg", "d.jpg", "e.jpg"}},
      {0, true, {"c.jpg", "d.jpg", "e.jpg"}},
      {1, false, {"b.jpg", "c.jpg", "d.jpg", "e.jpg"}},
      {2, true, {"c.jpg", "d.jpg", "e.jpg"}},
      // A copy leaves every row.
      {3, true, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.action);
    // Engine, grid, options and dialogs are reset so each case starts from the same five rows.
    controller_->Engine().Clear();
    grid_->Clear();
    engine_.options.clear();
    dialogs.Clear();
    Groups({{"*a.jpg", "b.jpg"}, {"*c.jpg", "d.jpg", "e.jpg"}});
    settings().PerformAction = static_cast<uint8_t>(k.action);
    settings().RemoveSingleFileGroups = k.prune;
    // No group is whole, and with the move warning off the move case asks only the confirm.
    settings().ShowMoveWarningMsg = false;
    engine_.failures = {{"c.jpg", {EACCES, "/p/c.jpg: Permission denied"}}};
    dialogs.QueueConfirmText(true);
    std::vector<std::string> messages;
    std::string end_status;
    bool closed_by_itself = true;
    // The script gets the progress form; WaitForEnd blocks until the run is over, and the form's
    // state is read then.
    dialogs.QueuePerformScript([&](TPerformForm& form) {
      form.WaitForEnd();
      messages = form.Messages();
      end_status = form.StatusLine();
      closed_by_itself = form.Closed();
      EXPECT_EQ(form.StopCaption(), "Close");
      EXPECT_TRUE(form.SaveLogEnabled());
    });
    c().Perform();
    EXPECT_EQ(Rows(), k.rows);
    EXPECT_EQ(messages, (std::vector<std::string>{"/p/c.jpg: Permission denied"}));
    // A failure keeps the dialog open, with Close as the button caption and Save Log enabled.
    EXPECT_FALSE(closed_by_itself);
    // Two files were tried and one failed; the status line counts both.
    EXPECT_NE(end_status.find("1 of 2 files"), std::string::npos) << end_status;
    EXPECT_NE(end_status.find("1 failed"), std::string::npos) << end_status;
    // Only a copy leaves the project unmodified.
    EXPECT_EQ(c().Project().Modified, k.action != 3);
    // After a copy both checks remain; otherwise only the failed c.jpg is still checked.
    EXPECT_NE(grid_->CheckStatus().find(k.action == 3 ? "2 files checked" : "1 files checked"),
              std::string::npos)
        << grid_->CheckStatus();
    // Rows remain, so Perform stays enabled.
    EXPECT_TRUE(c().Command(TCommand::Perform).Enabled);
  }

  // When all goes well the dialog closes by itself; a list left empty disables Perform.
  controller_->Engine().Clear();
  grid_->Clear();
  dialogs.Clear();
  Groups({{"*a.jpg", "*b.jpg"}});
  // Action 1 deletes; the whole group asks one warning, answered Yes.
  settings().PerformAction = 1;
  settings().RemoveSingleFileGroups = false;
  engine_.failures.clear();
  dialogs.QueueWarningYesNo(true, false);
  dialogs.QueueConfirmText(true);
  bool closed = false;
  dialogs.QueuePerformScript([&](TPerformForm& form) {
    form.WaitForEnd();
    closed = form.Closed();
    EXPECT_FALSE(form.SaveLogEnabled());
  });
  c().Perform();
  EXPECT_TRUE(closed);
  // Both files went, so no rows remain and Perform is disabled.
  EXPECT_EQ(grid_->RowCount(), 0);
  EXPECT_FALSE(c().Command(TCommand::Perform).Enabled);
}

TEST_F(PerformTest, StopActsBetweenFilesAndTheEmptiedFoldersStillGo) {
  Groups({{"*a.jpg", "b.jpg"}, {"*c.jpg", "d.jpg"}, {"*e.jpg", "f.jpg"}});
  // The first file blocks inside the engine, so the script can act while the run is in the middle
  // of a file.
  engine_.hold = true;
  dialogs.QueueConfirmText(true);
  std::string running_status, stopping_status;
  dialogs.QueuePerformScript([&](TPerformForm& form) {
    // Waiting until the engine is inside before Poll makes the status line name the file being
    // worked on.
    engine_.WaitUntilInside();
    form.Poll();
    running_status = form.StatusLine();
    EXPECT_EQ(form.StopCaption(), "Stop");
    EXPECT_TRUE(form.Marquee());
    // Stop during the first file switches the status to stopping and disables the button; the
    // current file is not interrupted.
    form.StopOrClose();
    stopping_status = form.StatusLine();
    EXPECT_FALSE(form.StopEnabled());
    // Released only after the stop request, so a.jpg completes and the run stops before c.jpg.
    engine_.Release();
    form.WaitForEnd();
    EXPECT_TRUE(form.StopRequested());
    EXPECT_NE(form.StatusLine().find("Stopped: 1 of 3 files moved to the trash."),
              std::string::npos)
        << form.StatusLine();
    // Nothing went wrong: the dialog goes by itself.
    EXPECT_TRUE(form.Closed());
  });
  c().Perform();
  EXPECT_EQ(running_status, "Moving to the trash 1 of 3: /p/a.jpg");
  EXPECT_EQ(stopping_status, "Stopping after the current file...");
  EXPECT_EQ(engine_.Performed(), (std::vector<std::string>{"a.jpg"}));
  // Finish is still called on a stopped run.
  EXPECT_TRUE(engine_.finished);
  // Only a.jpg left the list; the files after the stop keep their rows.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}));
}

TEST_F(PerformTest, SaveLogWritesTheMessagesAsUtf8AndErrorCodesAreShown) {
  const std::string name = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.jpg";  // "été 日.jpg"
  Groups({{"*" + name, "b.jpg"}, {"*c.jpg", "d.jpg"}});
  // c.jpg fails with an empty message, so its log line is its path followed by strerror(ENOSPC).
  engine_.failures = {{name, {EACCES, "/p/" + name + ": Permission denied"}},
                      {"c.jpg", {ENOSPC, ""}}};
  const std::string log = dest_.file("log.txt");
  dialogs.QueueConfirmText(true);
  // The answer for the save prompt that form.SaveLog opens.
  dialogs.QueueSaveFile(log);
  dialogs.QueuePerformScript([](TPerformForm& form) {
    form.WaitForEnd();
    form.SaveLog();
    form.ShowErrorCodes();
  });
  c().Perform();
  // Read as raw bytes: lines end in "\n" alone and the file name's bytes are written unchanged.
  std::ifstream in(log, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(),
            "/p/" + name + ": Permission denied\n/p/c.jpg: " + std::strerror(ENOSPC) + "\n");
  const auto& calls = dialogs.calls();
  const auto save = std::find_if(calls.begin(), calls.end(),
                                 [](auto& call) { return call.kind == Kind::PromptForSaveFile; });
  ASSERT_NE(save, calls.end());
  // The save prompt suggests kPerformLogName as the file name.
  EXPECT_EQ(save->file_name, kPerformLogName);
  // ShowErrorCodes shows exactly one Information dialog with PerformErrorCodesText.
  EXPECT_EQ(dialogs.Texts(Kind::Information), (std::vector<std::string>{PerformErrorCodesText()}));
}

TEST_F(PerformTest, BoundControlsStoreTheirSettings) {
  TPerformCommand& p = c().Performer();
  // Index 3 is stored; the out-of-range 7 is ignored and 3 stays.
  p.SetActionIndex(3);
  EXPECT_EQ(settings().PerformAction, 3);
  p.SetActionIndex(7);
  EXPECT_EQ(p.ActionIndex(), 3);
  p.SetKeepFolderStructure(false);
  p.SetDeleteEmptyFolders(true);
  EXPECT_FALSE(settings().KeepFolderStructure);
  EXPECT_TRUE(settings().DeleteEmptyFolders);
  // As typed on every change; trimmed on leaving; "\" is a file-name character here.
  p.SetDestination(" /a\\b ");
  EXPECT_EQ(settings().MoveToFolder, " /a\\b ");
  // Leaving the edit trims the spaces but keeps the backslash.
  p.DestinationEditingFinished();
  EXPECT_EQ(settings().MoveToFolder, "/a\\b");

  // The browser starts in the edit's folder only when it exists; a cancel keeps the text.
  p.BrowseDestination();
  // The first browse came from "/a\\b", which does not exist, so it started with an empty folder;
  // this path exists, so the next browse starts there.
  p.SetDestination(dest_.path().string());
  dialogs.QueueFolder("/chosen");
  p.BrowseDestination();
  const auto& calls = dialogs.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, kSelectTargetFolderTitle);
  EXPECT_EQ(calls[0].folder, "");
  EXPECT_EQ(calls[1].folder, dest_.path().string());
  // The chosen folder is stored with "/" appended.
  EXPECT_EQ(settings().MoveToFolder, "/chosen/");
}

TEST_F(PerformTest, PerformIsEnabledWithRowsAndNoScan) {
  EXPECT_FALSE(c().Command(TCommand::Perform).Enabled);
  AddFolder(c());
  c().StartScan(ScanOrigin::StartScan);
  AddGroups({{"*a.jpg", "b.jpg"}});
  // A scan is running, so Perform stays disabled though checked rows exist.
  EXPECT_FALSE(c().Command(TCommand::Perform).Enabled);
  // Not even through the button's own call while the scan runs.
  c().Perform();
  EXPECT_TRUE(dialogs.calls().empty());
  scan_->End();
  // After End, Poll lets the controller see that the scan finished, which enables Perform.
  c().Poll();
  EXPECT_TRUE(c().Command(TCommand::Perform).Enabled);
}

// The preview window's Shift+Delete and the grid's delete from disk.
class DeleteFromDiskTest : public PerformTest {
 protected:
  DeleteFromDiskTest() {
    // The preview window shows files that exist; the fake engine leaves them where they are.
    folder_ = images_.path().string() + "/";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) std::ofstream(folder_ + name) << "x";
    Groups({{"a.jpg", "b.jpg", "c.jpg"}});
    // Grid deletes go through Performer().DeleteFiles, the same path as the preview window's
    // delete.
    grid_->DeleteFiles = [this](const std::vector<TDImage*>& images) {
      return c().Performer().DeleteFiles(images);
    };
    window_ = std::make_unique<TPreviewWindow>(*grid_, settings(), dialogs);
  }
  std::unique_ptr<TPreviewWindow> window_;
};

TEST_F(DeleteFromDiskTest, ShiftDeleteActsOnTheShownRecordOnlyAfterAQuestionNamingIt) {
  // Several rows are selected, but only the record shown in the window is named and acted on.
  grid_->SetSelection({{0, 2}}, 1);
  window_->Open(grid_->Image(1));
  dialogs.QueueConfirm(false);
  // The first modifier is Shift, so this is Shift+Delete; the No leaves every file and builds no
  // performer.
  window_->Key(TPreviewKey::Delete, true, false, false);
  EXPECT_TRUE(engine_.options.empty());
  const std::string question = dialogs.Texts(Kind::Confirm).at(0);
  // The question is kDeleteFileQuestion, a blank line, then the full path of the shown file.
  EXPECT_EQ(question, std::string(kDeleteFileQuestion) + "\r\n\r\n" + folder_ + "b.jpg");

  grid_->SetSelection({{0, 2}}, 1);
  dialogs.QueueConfirm(true);
  window_->Key(TPreviewKey::Delete, true, false, false);
  EXPECT_EQ(engine_.Performed(), (std::vector<std::string>{"b.jpg"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.jpg", "c.jpg"}));
  // After the row goes, the window shows the grid's new current row.
  EXPECT_EQ(window_->Current(), grid_->Image(grid_->CurrentRow()));
  EXPECT_TRUE(c().Project().Modified);
  // Other modifiers ask nothing.
  window_->Key(TPreviewKey::Delete, true, true, false);
  EXPECT_EQ(dialogs.Texts(Kind::Confirm).size(), 2u);
}

TEST_F(DeleteFromDiskTest, TheActionDecidesTrashOrDeleteAndAFailureKeepsTheRow) {
  // Only action 1 deletes outright; 0, 2 and 3 all use the trash.
  const std::pair<int, TPerformAction> cases[] = {{0, TPerformAction::Trash},
                                                  {1, TPerformAction::Delete},
                                                  {2, TPerformAction::Trash},
                                                  {3, TPerformAction::Trash}};
  // a.jpg fails in every case: its message appears in one Error dialog, its row stays, and the
  // window keeps showing it.
  engine_.failures = {{"a.jpg", {EXDEV, "a.jpg: the trash cannot take it"}}};
  for (const auto& [setting, action] : cases) {
    engine_.options.clear();
    dialogs.Clear();
    settings().PerformAction = static_cast<uint8_t>(setting);
    // Row 0 is selected again and reopened for each case, so every case acts on a.jpg.
    grid_->SelectRow(0);
    window_->Open(grid_->Image(0));
    dialogs.QueueConfirm(true);
    window_->Key(TPreviewKey::Delete, true, false, false);
    ASSERT_EQ(engine_.options.size(), 1u);
    EXPECT_EQ(engine_.options[0].Action, action) << setting;
    EXPECT_EQ(dialogs.Texts(Kind::Error),
              (std::vector<std::string>{"a.jpg: the trash cannot take it"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(window_->Current(), grid_->Image(0));
  }
}

}  // namespace
}  // namespace sorvelin::ui::test

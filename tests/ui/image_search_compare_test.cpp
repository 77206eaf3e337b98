// The sample dialog and the compare dialog over their controllers, the scans they start through
// the main controller, and one real scan of each on small made-up images.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/dvezere.h"
#include "support/scan_helpers.h"
#include "ui/compare_folders_form.h"
#include "ui/controller_fixture.h"
#include "ui/image_search_form.h"

namespace sorvelin::ui::test {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class SearchAndCompare : public ControllerTest {
 public:
  // A folder below the test's images folder, made, with a trailing delimiter.
  std::string Dir(const std::string& name) {
    // Built with std::filesystem's operator/, so name may hold nested parts such as "Photos/2020";
    // create_directories makes all of them in one call.
    const fs::path path = images_.path() / name;
    fs::create_directories(path);
    return path.string() + "/";
  }
  // Writes a one-byte file and returns its path. The sample list only needs the file to exist.
  std::string File(const std::string& name) { return images_.write(name, "x"); }
};

TEST_F(SearchAndCompare, SampleStripAddsEachReadableFileOnceAndDropsOnlyFiles) {
  TDVezere engine;
  TSearchForm form(engine, dialogs);
  const std::string a = File("a.jpg"), b = File("b.png"), upper = File("A.jpg");
  const std::string folder = Dir("sub");
  int shown = 0;
  // Runs once for each sample actually added, and the buttons are disabled while it runs.
  form.OnSampleAdded = [&] {
    ++shown;
    EXPECT_FALSE(form.ButtonsEnabled());
  };
  // The second a and the missing file are skipped, and files keep the order in which they first
  // appear.
  form.AddFiles({a, a, images_.file("missing.jpg"), b});
  EXPECT_EQ(form.Samples(), (std::vector<std::string>{a, b}));
  // Paths follow the file system's rule: on Linux two names that differ in case are two files.
  form.Drop({folder, upper, b, images_.file("gone.jpg")});
  EXPECT_EQ(form.Samples(), (std::vector<std::string>{a, b, upper}));
  // Three callbacks in all: a, b and A.jpg.
  EXPECT_EQ(shown, 3);
  EXPECT_TRUE(form.ButtonsEnabled());

  dialogs.QueueFiles({b, File("c.gif")});
  // b is listed already, so only c.gif is added, which gives four samples.
  form.AddImages();
  ASSERT_EQ(dialogs.calls().back().kind, Kind::PromptForFile);
  EXPECT_TRUE(dialogs.calls().back().multi_select);
  // The filter string starts with the supported-formats entry and holds an all-files entry further
  // on.
  EXPECT_EQ(dialogs.calls().back().filter.rfind("All Supported Formats|*.jpg;*.jpeg;", 0), 0u);
  EXPECT_NE(dialogs.calls().back().filter.find("|All Files (*.*)|"), std::string::npos);
  EXPECT_EQ(form.Samples().size(), 4u);

  // Selecting a sample shows its path as the status.
  form.SelectSample(1);
  EXPECT_EQ(form.Status(), b);
  form.Selected = {0, 2};
  // Rows 0 and 2 are a and A.jpg. Removing them leaves b and c.gif and clears the status.
  form.RemoveSelected();
  EXPECT_EQ(form.Samples(), (std::vector<std::string>{b, images_.file("c.gif")}));
  EXPECT_EQ(form.Status(), "");
  form.ClearList();
  EXPECT_TRUE(form.Samples().empty());
  EXPECT_FALSE(form.StartSearch());
  EXPECT_EQ(dialogs.Texts(Kind::Error), std::vector<std::string>{kNoSamplesText});
}

TEST_F(SearchAndCompare, SampleListSkipsMissingFilesOnOpenAndDropsThemOnClose) {
  TDVezere engine;
  const std::string a = File("a.jpg"), b = File("b.jpg");
  // The engine's list is filled before the form is built, so Open reads it and skips the missing
  // entry.
  engine.FSampleFiles = {a, images_.file("gone.jpg"), b};
  TSearchForm form(engine, dialogs);
  form.Open();
  EXPECT_EQ(form.Samples(), (std::vector<std::string>{a, b}));
  fs::remove(a);
  // a is deleted while the form is open, and Close writes back only the files still present.
  form.Close();
  EXPECT_EQ(engine.FSampleFiles, std::vector<std::string>{b});
}

// What Image Search leaves behind for each way the dialog and the scan start end.
TEST_F(SearchAndCompare, ImageSearchCommand) {
  TMainController& c = Make();
  // Index 0 is the no-cache entry, and the command is enabled with it.
  c.SelectCache(0);
  EXPECT_TRUE(c.Command(TCommand::ImageSearch).Enabled);
  const std::string sample = File("s.jpg");

  // Closed without "Start Search": the samples are kept, nothing starts.
  dialogs.QueueSearchScript([&](TSearchForm& f) {
    f.AddFiles({sample});
    return false;
  });
  c.ImageSearch();
  // The samples added in the dialog reach the engine even though the dialog closed without
  // starting.
  EXPECT_EQ(c.Engine().FSampleFiles, std::vector<std::string>{sample});
  EXPECT_EQ(scans_started, 0);

  // Samples but no folders: the scan start refuses and takes the flag back.
  dialogs.QueueSearchScript([&](TSearchForm& f) {
    EXPECT_EQ(f.Samples(), std::vector<std::string>{sample});
    return f.StartSearch();
  });
  c.ImageSearch();
  // The refusal comes from the scan start after the dialog returned true, and it resets
  // FSampleSearch.
  EXPECT_EQ(dialogs.Texts(Kind::Error), std::vector<std::string>{kNoFoldersText});
  EXPECT_EQ(scans_started, 0);
  EXPECT_FALSE(c.Engine().FSampleSearch);

  // With a folder: a search by samples starts, and its end clears the flag.
  AddFolder(c);
  dialogs.QueueSearchScript([](TSearchForm& f) { return f.StartSearch(); });
  c.ImageSearch();
  ASSERT_EQ(scans_started, 1);
  EXPECT_TRUE(c.Engine().FSampleSearch);
  // The scan is ended by hand, and Poll is where the controller notices it.
  scan_->End();
  c.Poll();
  EXPECT_FALSE(c.Scanning());
  EXPECT_FALSE(c.Engine().FSampleSearch);
  // Every answer queued in this test was consumed.
  EXPECT_EQ(dialogs.unused_answers(), 0u);
}

TEST_F(SearchAndCompare, AddTargetsLeavesOutTheSourceAndWhatLiesInIt) {
  TDVezere engine;
  TCompareFoldersForm form(engine, dialogs);
  const std::string src = Dir("Photos"), inner = Dir("Photos/2020"), other = Dir("Photos2");
  form.Source = images_.file("nowhere");
  // The source does not exist, so AddTargets shows kInvalidSourceText and opens no picker: the
  // last call is the error.
  form.AddTargets();
  EXPECT_EQ(dialogs.Texts(Kind::Error), std::vector<std::string>{kInvalidSourceText});
  EXPECT_EQ(dialogs.calls().back().kind, Kind::Error);

  form.Source = src;
  dialogs.QueueFolders({src, inner, other});
  dialogs.QueueFolders({other});
  // The first pick offers the source, a folder inside it and a sibling, and only the sibling is
  // kept. The second pick offers the sibling again, and it is not added twice. Photos2 shares the
  // prefix "Photos" without lying inside it.
  form.AddTargets();
  form.AddTargets();
  EXPECT_EQ(form.Targets, std::vector<std::string>{other});

  dialogs.QueueFolder(inner);
  // The source picker carries kSelectSourceTitle as its title.
  form.BrowseSource();
  EXPECT_EQ(dialogs.calls().back().text, kSelectSourceTitle);
  EXPECT_EQ(form.Source, inner);
  form.BrowseSource();  // cancelled: the source stays
  EXPECT_EQ(form.Source, inner);
}

// Every refusal of OK keeps the folder list; the checks run in their order.
TEST_F(SearchAndCompare, CompareOkRefusals) {
  const std::string photos = Dir("Photos"), inner = Dir("Photos/a"), photos2 = Dir("Photos2");
  const std::string missing = images_.file("gone") + "/";
  struct Case {
    std::string source;
    std::vector<std::string> targets;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"  ", {photos2}, kSelectFoldersText},
      {photos, {}, kSelectFoldersText},
      {missing, {photos2}, kSourceMissingText},
      {photos, {photos2, missing}, "Target folder " + missing + " doesn't exist."},
      {photos, {photos2, inner}, kNestedFoldersText},
      {inner, {photos}, kNestedFoldersText},
      {photos, {photos}, kNestedFoldersText},
      {images_.path().string(), {photos2}, kNestedFoldersText},
  };
  // Each case gets a fresh engine holding one entry, so a refusal that touched FFolders would
  // show.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.source + " / " + k.error);
    TDVezere engine;
    engine.FFolders = {{"/kept/", 1}};
    dialogs.Clear();
    // The third argument becomes the owner of the dialogs the form raises, which is checked below.
    TCompareFoldersForm form(engine, dialogs, &engine);
    form.Source = k.source;
    form.Targets = k.targets;
    EXPECT_FALSE(form.Accept());
    // Each case raises exactly one error, so the first failing check decides. Blank sources and
    // empty targets give kSelectFoldersText, and a missing source comes next. Targets are checked
    // one by one, so photos2 passes before the missing target is named. Nesting is then refused
    // either way, for the same folder twice, and for the images folder, which holds Photos2.
    ASSERT_EQ(dialogs.Texts(Kind::Error), std::vector<std::string>{k.error});
    EXPECT_EQ(dialogs.calls().back().owner, &engine);
    ASSERT_EQ(engine.FFolders.size(), 1u);
    EXPECT_EQ(engine.FFolders[0].Path, "/kept/");
  }
}

TEST_F(SearchAndCompare, CompareOkRewritesTheFolderListAndStartsTheScan) {
  TMainController& c = Make();
  c.SelectCache(0);
  EXPECT_TRUE(c.Command(TCommand::CompareFolders).Enabled);
  const std::string photos = Dir("Photos"), photos2 = Dir("Photos2"), other = Dir("Other");
  // Two old entries, one of them flagged, plus a selection, so the rewrite has something to
  // replace.
  c.Engine().FFolders = {{Dir("old"), 0}, {photos2, 2}};
  c.Folders().Selected = {1};

  // Cancelled after editing: the folder list is as it was.
  dialogs.QueueCompareScript([&](TCompareFoldersForm& f) {
    // The source is typed with blanks around it and without its trailing slash.
    f.Source = " " + photos.substr(0, photos.size() - 1) + " ";
    f.Targets = {photos2, other};
    return false;
  });
  c.CompareFolders();
  // After Cancel the list still holds the two old entries.
  ASSERT_EQ(c.Engine().FFolders.size(), 2u);
  EXPECT_EQ(scans_started, 0);

  // Opened again: the last source and targets are there; OK takes them.
  dialogs.QueueCompareScript([&](TCompareFoldersForm& f) {
    // The form opens with the targets left by the cancelled edit.
    EXPECT_EQ(f.Targets, (std::vector<std::string>{photos2, other}));
    return true;
  });
  c.CompareFolders();
  const std::vector<TFolderEntry>& folders = c.Engine().FFolders;
  ASSERT_EQ(folders.size(), 3u);
  // The source comes first, trimmed and with its trailing slash, flagged with both
  // kFolderExcludedFromAutoCheck and kFolderSelfScanDisabled. The targets follow in order with no
  // flags, and photos2 loses the flags it had before.
  EXPECT_EQ(folders[0].Path, photos);
  EXPECT_EQ(folders[0].Flags, kFolderExcludedFromAutoCheck | kFolderSelfScanDisabled);
  EXPECT_EQ(folders[1].Path, photos2);
  EXPECT_EQ(folders[1].Flags, 0u);
  EXPECT_EQ(folders[2].Path, other);
  EXPECT_EQ(folders[2].Flags, 0u);
  // The old selection is cleared, since the rows it named are gone.
  EXPECT_TRUE(c.Folders().Selected.empty());
  EXPECT_EQ(scans_started, 1);
  EXPECT_TRUE(c.Scanning());
  EXPECT_FALSE(c.Engine().FSampleSearch);
}

// The real scan thread on made-up pictures.
class RealScan : public SearchAndCompare {
 public:
  void SetUp() override {
    // samples/a.png is a generated picture and found/a_small.jpg a smaller JPEG of it. found/c.png
    // is a second picture, copied to found/c_copy.png and samples/c.png. target/a_copy.jpg is a
    // copy of a_small.jpg.
    const std::string s = Dir("samples"), f = Dir("found"), t = Dir("target");
    ASSERT_TRUE(
        sorvelin::test::Convert("-size 240x180 -seed 21 plasma:fractal -blur 0x2 " + s + "a.png"));
    ASSERT_TRUE(sorvelin::test::Convert(s + "a.png -resize 160x120 " + f + "a_small.jpg"));
    ASSERT_TRUE(
        sorvelin::test::Convert("-size 200x200 -seed 22 plasma:fractal -blur 0x2 " + f + "c.png"));
    fs::copy_file(f + "c.png", f + "c_copy.png");
    fs::copy_file(f + "c.png", s + "c.png");
    fs::copy_file(f + "a_small.jpg", t + "a_copy.jpg");
  }

  TMainController& MakeReal() {
    // Builds the controller from deps holding only the fixture's dialogs, its power object and the
    // documents folder, so the scan runs on its real thread.
    TMainControllerDeps deps(dialogs, power);
    deps.documents_folder = docs_.path().string() + "/";
    controller_ = std::make_unique<TMainController>(std::move(deps));
    controller_->Settings().CacheFolder = cache_.path().string() + "/";
    // The cache list is read from the new cache folder before index 0, the no-cache entry, is
    // selected.
    controller_->FillCacheList();
    controller_->SelectCache(0);
    // No after-scan action is set, so the end of the scan shows only its summary.
    controller_->Settings().AfterScan = 0;
    return *controller_;
  }

  void WaitForEnd(TMainController& c) {
    // Polls every 100 ms, up to 600 times (about a minute), then fails if the scan is still
    // running.
    for (int i = 0; i < 600 && c.Scanning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      c.Poll();
    }
    ASSERT_FALSE(c.Scanning());
  }
};

TEST_F(RealScan, ImageSearchFindsOnlyTheSamplesMatches) {
  TMainController& c = MakeReal();
  // Only found is searched.
  c.Engine().FFolders = {{Dir("found"), 0}};
  const std::string sample = Dir("samples") + "a.png";
  dialogs.QueueSearchScript([&](TSearchForm& f) {
    f.AddFiles({sample});
    return f.StartSearch();
  });
  c.ImageSearch();
  WaitForEnd(c);
  // c.png and its copy are alike, but neither is a sample.
  EXPECT_EQ(sorvelin::test::GroupNames(c.Engine()),
            (std::set<std::set<std::string>>{{"a.png", "a_small.jpg"}}));
  // The flag is cleared at the end, and the sample list stays.
  EXPECT_FALSE(c.Engine().FSampleSearch);
  EXPECT_EQ(c.Engine().FSampleFiles, std::vector<std::string>{sample});
}

TEST_F(RealScan, CompareFoldersNeverPairsTheSourceWithItself) {
  TMainController& c = MakeReal();
  // The picker answer is queued before the script, which uses it up through AddTargets.
  dialogs.QueueFolders({Dir("target")});
  dialogs.QueueCompareScript([&](TCompareFoldersForm& f) {
    f.Source = Dir("found");
    f.AddTargets();
    return true;
  });
  c.CompareFolders();
  WaitForEnd(c);
  // c.png and c_copy.png both lie in the source.
  EXPECT_EQ(sorvelin::test::GroupNames(c.Engine()),
            (std::set<std::set<std::string>>{{"a_small.jpg", "a_copy.jpg"}}));
}

}  // namespace
}  // namespace sorvelin::ui::test

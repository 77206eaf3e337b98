/*
 * Tests the options dialog's form model. It copies stored settings into editable fields, such as
 * column bit masks unpacked into per-column flags. The tests check that Accept either refuses,
 * with an error, focus and tab request and nothing written, or writes every field to the in-memory
 * settings and the store and then calls the host. FakeHost records the host's folder check, column
 * refresh and cache-list refresh, ScriptedDialogs answers and records dialogs, and FakeCodecProbe
 * decides which formats decode. The last two tests drive the same form through the controller's
 * Options command, with scripted OK and Cancel presses.
 */
#include "ui/options_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "config/store_fixture.h"
#include "controller_fixture.h"
#include "ui/results_grid.h"

namespace sorvelin::ui {
namespace {

using Kind = ScriptedDialogs::Kind;
using sorvelin::test::FakeCodecProbe;

// The main window's side of OK, recorded; the cache folder check answers as told.
struct FakeHost {
  // The answer the folder check gives; false stands for the main window refusing the folder, in
  // which case the form shows no error of its own.
  bool folder_ok = true;
  std::vector<std::string> calls;
  // The three callbacks go in order: folder check, cache-list refresh, column refresh. They
  // capture this, so the FakeHost must outlive the form; assigning a new FakeHost into host_ keeps
  // the captured address valid.
  TOptionsHost Host() {
    return {[this](const std::string& path) {
              calls.push_back("check " + path);
              return folder_ok;
            },
            [this] { calls.push_back("cache list"); }, [this] { calls.push_back("columns"); }};
  }
};

class OptionsForm : public sorvelin::test::StoreTest {
 protected:
  // Settings with a few non-default values, stored, as the window holds them.
  std::unique_ptr<TSettings> Stored() {
    auto s = std::make_unique<TSettings>(&probe_);
    s->Rotate90 = false;
    s->PrecisionLevel = 2;
    s->FileTypes.reset();
    s->FileTypes.set(itPNG).set(itGIF);
    // Bit 0 is the check box and bits 1 to 7 map to VisibleColumns[0..6], so 0x1F makes the first
    // four entries true, as the first test expects.
    s->Columns = 0x1F;  // check box, name, folder, dimensions, size
    s->CacheFolder = MakeFolder("cache");
    s->Save();
    return s;
  }

  ScriptedDialogs dialogs_;
  FakeHost host_;
};

TEST_F(OptionsForm, ShowsTheSettingsAndOkStoresThemAll) {
  auto s = Stored();
  s->ShowDelWholeGroupWarningMsg = false;
  s->SetSidecarExts("xmp");
  // Bit 1 maps to AutoSizeColumns[0]; bit 9 lies beyond the seven columns and must survive Accept
  // unchanged.
  s->ColumnsAutoSize = 2 | (1 << 9);
  TOptionsForm form(*s, dialogs_, host_.Host());
  EXPECT_EQ(form.CurrentTab, TOptionsForm::General);
  EXPECT_FALSE(form.Rotate90);
  EXPECT_EQ(form.PrecisionLevel, 2);
  EXPECT_FALSE(form.DelWholeGroupWarning);
  EXPECT_EQ(form.CacheFolder, s->CacheFolder);
  EXPECT_EQ(form.SidecarExts, "xmp");
  EXPECT_EQ(form.Types, s->FileTypes);
  EXPECT_EQ(form.VisibleColumns,
            (std::array<bool, 7>{true, true, true, true, false, false, false}));
  EXPECT_EQ(form.AutoSizeColumns,
            (std::array<bool, 7>{true, false, false, false, false, false, false}));

  const std::string folder = MakeFolder("other");
  form.Priority = 5;
  form.Rotate90 = true;
  form.FlipVertical = true;
  form.AutoSkew = true;
  EXPECT_EQ(form.Crops, kCropsDefault);
  form.Crops = !kCropsDefault;
  form.PrecisionLevel = 3;
  form.MinimizeToTray = true;
  form.EnableLog = true;
  form.QuickLoad = true;
  form.ShowUserCheckedBold = true;
  form.RemoveSingleFileGroups = true;
  form.LoadLastProject = false;
  form.DelWholeGroupWarning = true;
  form.AdjustOrientation = false;
  form.PreserveGroupOrder = false;
  form.EnableSidecars = true;
  form.SidecarExts = "xmp|EXF";
  // Surrounding spaces and a missing trailing separator: the host check sees this raw text, but
  // the stored value must come back trimmed and separator-terminated, equal to folder.
  form.CacheFolder = "  " + folder.substr(0, folder.size() - 1) + " ";
  // Starting from PNG and GIF, this leaves PNG and RAW.
  form.Types.set(itRAW).reset(itGIF);
  form.VisibleColumns[1] = false;  // "Folder"
  form.VisibleColumns[6] = true;   // "Group"
  form.AutoSizeColumns[0] = false;
  form.AutoSizeColumns[2] = true;
  ASSERT_TRUE(form.Accept());
  // The folder is checked as typed; the grid and the cache list follow the stored settings.
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"check " + form.CacheFolder, "columns", "cache list"}));
  EXPECT_EQ(dialogs_.calls().size(), 0u);

  // Checks the same expectations twice: on the settings object the form edited, and on a fresh
  // TSettings loaded from the store, which the nullptr entry selects.
  for (const TSettings* t :
       {static_cast<const TSettings*>(s.get()), static_cast<const TSettings*>(nullptr)}) {
    std::unique_ptr<TSettings> loaded;
    if (!t) t = (loaded = std::make_unique<TSettings>(&probe_)).get();
    SCOPED_TRACE(loaded ? "store" : "memory");
    EXPECT_EQ(t->Priority, 5);
    EXPECT_TRUE(t->Rotate90 && t->FlipVertical && t->AutoSkew && t->MinimizeToTray &&
                t->EnableLog && t->QuickLoad && t->ShowUserCheckedBold &&
                t->RemoveSingleFileGroups && t->ShowDelWholeGroupWarningMsg && t->EnableSidecars);
    EXPECT_FALSE(t->LoadLastProject || t->AdjustOrientation || t->PreserveGroupOrder);
    EXPECT_EQ(t->Crops, !kCropsDefault);
    EXPECT_EQ(t->PrecisionLevel, 3);
    EXPECT_EQ(t->CacheFolder, folder);
    EXPECT_EQ(t->SidecarExtList(), (std::vector<std::string>{"xmp", "EXF"}));
    EXPECT_EQ(t->FileTypes, TFileTypes().set(itPNG).set(itRAW));
    // Bit 0 and the bits beyond the seven columns are left alone.
    EXPECT_EQ(t->Columns, (0x1F & ~(1 << 2)) | (1 << 7));
    // AutoSizeColumns[0] off clears bit 1 and AutoSizeColumns[2] on sets bit 3, while bit 9 is
    // kept.
    EXPECT_EQ(t->ColumnsAutoSize, (1 << 3) | (1 << 9));
  }
}

// Each case makes valid edits first and then one invalid input. A refused Accept must leave the
// settings, the host and the store bytes exactly as before.
TEST_F(OptionsForm, ARefusedOkChangesNoSettingInMemoryOrInTheStore) {
  const std::string file = MakeFile("plain");
  struct Case {
    const char* name;
    std::function<void(TOptionsForm&)> input;
    bool folder_ok;
    std::string error;  // the form's own error; empty when the window's check refused
    TOptionsForm::Focus focus;
    int tab;
  };
  const Case cases[] = {
      {"no file type", [](TOptionsForm& f) { f.DeselectAll(); }, true, kNoFileTypeText,
       TOptionsForm::Focus::None, TOptionsForm::FileTypes},
      {"bar in the folder", [](TOptionsForm& f) { f.CacheFolder = "/tmp/a|b/"; }, true,
       kBadFolderCharsText, TOptionsForm::Focus::CacheFolder, TOptionsForm::General},
      {"folder not creatable", [&](TOptionsForm& f) { f.CacheFolder = file + "/sub/"; }, false, "",
       TOptionsForm::Focus::CacheFolder, TOptionsForm::General},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.Clear();
    // The form is built after this line, so its callbacks use this case's folder answer and an
    // empty call log.
    host_ = FakeHost{c.folder_ok, {}};
    auto s = Stored();
    // Snapshots the store file's raw bytes so the refused Accept can be shown not to have written
    // anything, not even unchanged values.
    const std::string store_before = [&] {
      std::ifstream in(StorePath(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const TFileTypes types = s->FileTypes;
    const std::string cache = s->CacheFolder;
    TOptionsForm form(*s, dialogs_, host_.Host());
    // Starting on the FileTypes tab shows that a folder error switches to General while the
    // no-type error lands on FileTypes.
    form.CurrentTab = TOptionsForm::FileTypes;
    form.Rotate90 = true;
    form.PrecisionLevel = 0;
    form.VisibleColumns[0] = false;
    form.Types.set(itBMP);
    c.input(form);
    const std::string typed = form.CacheFolder;

    EXPECT_FALSE(form.Accept());
    EXPECT_EQ(dialogs_.Texts(Kind::Error),
              c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    EXPECT_EQ(form.FocusRequest, c.focus);
    EXPECT_EQ(form.CurrentTab, c.tab);
    EXPECT_EQ(form.CacheFolder, typed);  // the user's input stays
    // Nothing reached the settings, the grid, the cache list or the store.
    EXPECT_EQ(s->FileTypes, types);
    EXPECT_FALSE(s->Rotate90);
    EXPECT_EQ(s->PrecisionLevel, 2);
    EXPECT_EQ(s->Columns, 0x1F);
    EXPECT_EQ(s->CacheFolder, cache);
    // The host may have been asked to check the folder, but it must not have been told to refresh
    // columns or the cache list; rfind with position 0 tests for a prefix.
    for (const std::string& call : host_.calls) EXPECT_EQ(call.rfind("check ", 0), 0u) << call;
    std::ifstream in(StorePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), store_before);
    TSettings loaded(&probe_);
    EXPECT_EQ(loaded.FileTypes, types);
    EXPECT_FALSE(loaded.Rotate90);
  }
}

// A refused Accept for no file type ticks JPEG in the form itself, so a second Accept with no
// other change succeeds and stores JPEG only.
TEST_F(OptionsForm, NoFileTypeTicksJpegAndTheNextOkStoresIt) {
  auto s = Stored();
  TOptionsForm form(*s, dialogs_, host_.Host());
  // The error dialog must be owned by whatever Owner the form holds, checked against the first
  // recorded dialog call.
  form.Owner = &form;
  form.DeselectAll();
  ASSERT_FALSE(form.Accept());
  EXPECT_EQ(form.Types, TFileTypes().set(itJPEG));
  EXPECT_EQ(dialogs_.calls().at(0).owner, form.Owner);
  ASSERT_TRUE(form.Accept());
  EXPECT_EQ(TSettings(&probe_).FileTypes, TFileTypes().set(itJPEG));
}

TEST_F(OptionsForm, FolderCharacters) {
  struct Case {
    std::string folder;
    bool bad;
  };
  // Control characters such as tab and 0x7F count as bad along with the listed symbols. The
  // long-path prefix's own '?' is ignored, but a '?' after it is still rejected.
  for (const Case& c :
       {Case{"/home/u/cache/", false}, Case{"/a b/c-d_(1)/", false}, Case{"/a|b/", true},
        Case{"/a*/", true}, Case{"/a?/", true}, Case{"/a\"/", true}, Case{"/a</", true},
        Case{"/a>/", true}, Case{"/a\tb/", true}, Case{std::string("/a\x7f/"), true},
        // The long-path prefix is not part of the name.
        Case{"\\\\?\\C:\\cache\\", false}, Case{"\\\\?\\C:\\a?\\", true}}) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(HasBadFolderChars(c.folder), c.bad);
  }
  EXPECT_EQ(std::string(kBadFolderCharsText),
            "A folder name can't contain any of the following characters: \n\r * ? \" < > | ");
}

TEST_F(OptionsForm, TickingAFormatThatDoesNotDecodeUnticksItWithTheCodecWarning) {
  struct Case {
    int item;
    bool FakeCodecProbe::*fails;
    const char* formats;
  };
  for (const Case& c : {Case{itWEBP, &FakeCodecProbe::webp, "(*.webp)"},
                        Case{itHEIC, &FakeCodecProbe::heic, "(*.heic; *.heif)"},
                        Case{itAVIF, &FakeCodecProbe::avif, "(*.avif)"}}) {
    SCOPED_TRACE(c.item);
    // A fresh probe, with only this format's flag turned off, so that exactly this format fails to
    // decode and the other two succeed.
    probe_ = {};
    probe_.*c.fails = false;
    dialogs_.Clear();
    TSettings s(&probe_);
    TOptionsForm form(s, dialogs_, host_.Host());
    EXPECT_FALSE(form.Types.test(c.item));  // the load dropped it already
    // Ticking runs the probe, gets a failure, returns false, leaves the bit clear and shows the
    // warning naming the format's extensions.
    EXPECT_FALSE(form.CheckFileType(c.item, true));
    EXPECT_FALSE(form.Types.test(c.item));
    EXPECT_EQ(
        dialogs_.Texts(Kind::Warning),
        std::vector<std::string>{
            std::string("To enable support for the following image formats:\r\n\r\n") + c.formats +
            "\r\n\r\nyou have to install a WIC codec that can decode them on your system "
            "and then restart the application"});
    // The extensions label still follows the clicked item even though the tick was refused.
    EXPECT_EQ(form.SupportedExtensions(), TOptionsForm::ItemExtensions(c.item));
    // The other two decode.
    for (int other : {int{itWEBP}, int{itHEIC}, int{itAVIF}})
      if (other != c.item) {
        EXPECT_TRUE(form.CheckFileType(other, true));
      }
    // Unticking and "Select All" run no test.
    const int calls = probe_.calls;
    form.CheckFileType(itHEIC, false);
    form.SelectAll();
    EXPECT_EQ(probe_.calls, calls);
    EXPECT_TRUE(form.Types.all());
    form.DeselectAll();
    EXPECT_TRUE(form.Types.none());
  }
}

TEST_F(OptionsForm, ItemsFollowTheBitNumbers) {
  TSettings s(&probe_);
  TOptionsForm form(s, dialogs_, host_.Host());
  struct Case {
    int item;
    const char* text;
    const char* extensions;
  };
  for (const Case& c :
       {Case{itJPEG, "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;...)", "*.jpg; *.jpeg; *.jpe; *.jif; *.jfif"},
        Case{itDCM, "DICOM Files (*.dcm;*.dicom;...)", "*.dcm; *.dicom; *.dic; *.v2"},
        Case{itHDP, "HDPhoto Files (*.hdp; *.wdp; *.jxr)", "*.hdp; *.wdp; *.jxr"},
        Case{itAVIF, "AV1 Image File Format (*.avif)", "*.avif"}}) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(TOptionsForm::ItemText(c.item), c.text);
    // Clicking an item only selects it for the extensions label; the label lists every extension,
    // while ItemText may shorten them with "...".
    form.ClickFileType(c.item);
    EXPECT_EQ(form.SupportedExtensions(), c.extensions);
  }
  // Ticking an ordinary type shows its extensions and tests nothing.
  form.DeselectAll();
  EXPECT_TRUE(form.CheckFileType(itPCX, true));
  EXPECT_EQ(form.Types, TFileTypes().set(itPCX));
  EXPECT_EQ(form.SupportedExtensions(), "*.pcx");
  // Ticking PCX added no probe call to those the TSettings constructor made.
  EXPECT_EQ(probe_.calls, 3);  // the settings' own load
}

TEST_F(OptionsForm, CacheFolderBrowseAndDefault) {
  auto s = Stored();
  TOptionsForm form(*s, dialogs_, host_.Host());
  const std::string existing = form.CacheFolder;
  const std::string chosen = MakeFolder("chosen");
  // Queued folder answers are used in order: the first browse is cancelled and keeps the edit, the
  // second takes the chosen folder.
  dialogs_.QueueFolder("");  // cancelled
  dialogs_.QueueFolder(chosen);
  form.BrowseCacheFolder();
  EXPECT_EQ(form.CacheFolder, existing);
  form.BrowseCacheFolder();
  EXPECT_EQ(form.CacheFolder, chosen);
  form.CacheFolder = "/no/such/folder/";
  form.BrowseCacheFolder();  // unanswered: cancelled
  const auto& calls = dialogs_.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.kind, Kind::BrowseForFolder);
    EXPECT_EQ(call.text, "Select cache folder");
    EXPECT_EQ(call.root, 0);
  }
  // It starts in the edit's folder only when that folder exists.
  EXPECT_EQ(calls[0].folder, existing);
  // The edit's folder does not exist, so the browse starts with an empty folder, and cancelling
  // leaves the typed text untouched.
  EXPECT_EQ(calls[2].folder, "");
  EXPECT_EQ(form.CacheFolder, "/no/such/folder/");

  form.DefaultCacheFolder();
  EXPECT_EQ(form.CacheFolder, DefaultCacheFolder());
  EXPECT_NE(form.CacheFolder.find("Torvanel/KVELT/"), std::string::npos);
}

// Through the main window: the command, its OK's effects on the grid and the cache list.
class OptionsCommand : public test::ControllerTest {};

// Counts how often the controller applies column visibility after OK.
struct ColumnsView : TCountingResultsView {
  int applied = 0;
  void ApplyColumnVisibility() override { ++applied; }
};

TEST_F(OptionsCommand, OkAppliesColumnsAndRefreshesTheCacheList) {
  TMainController& c = Make();
  ColumnsView view;
  c.SetResultsView(&view);
  c.Settings().Save();
  // A default cache folder that already holds a cache.
  const std::string def = DefaultCacheFolder();
  std::filesystem::create_directories(def);
  // An index and data file pair whose names share a prefix makes a cache that the cache list shows
  // as "Mine", after the two fixed entries.
  for (const char* name : {"Mine_1.idx", "Mine_1.dat"}) std::ofstream(def + name) << "x";

  dialogs.QueueOptionsScript([](TOptionsForm& form) {
    form.VisibleColumns[1] = false;  // "Folder"
    form.DefaultCacheFolder();
    return true;
  });
  // The script runs inside Options, edits the form and returns true for OK. One OK must apply
  // columns once, store the default folder and refresh the cache list.
  c.Options();
  EXPECT_EQ(view.applied, 1);
  EXPECT_EQ(c.Settings().CacheFolder, def);
  EXPECT_EQ(c.CacheList(),
            (std::vector<std::string>{kNoCacheEntry, kNewCacheEntry, "Mine", "Default"}));
  EXPECT_EQ(TSettings().CacheFolder, def);

  // The grid hides the folder column.
  TResultsGrid grid(c);
  // Grid column 2 is the folder column, because VisibleColumns[1] maps to bit 2; column 0 (check
  // box) and column 1 stay visible.
  EXPECT_FALSE(grid.ColumnVisible(2));
  EXPECT_TRUE(grid.ColumnVisible(1) && grid.ColumnVisible(0));
  // Detaches the stack-allocated view before it goes out of scope.
  c.SetResultsView(nullptr);
}

TEST_F(OptionsCommand, AnUncreatableFolderShowsTheWindowsErrorAndCancelKeepsEverything) {
  TMainController& c = Make();
  c.Settings().Save();
  const std::string cache = c.Settings().CacheFolder;
  const std::string file = (images_.path() / "plain").string();
  std::ofstream(file) << "x";
  int presses = 0;
  // Returning true presses OK and false presses Cancel. A refused OK keeps the dialog open and
  // reruns the script, so it runs twice.
  dialogs.QueueOptionsScript([&](TOptionsForm& form) {
    form.CacheFolder = file + "/sub";
    form.Rotate90 = false;
    return ++presses == 1;  // OK, then Cancel
  });
  c.Options();
  EXPECT_EQ(presses, 2);
  const auto errors = dialogs.Texts(Kind::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The error is the host's, not the form's: it begins with the failing path as typed, without a
  // trailing separator, followed by CRLF.
  EXPECT_EQ(errors[0].rfind("Cannot create cache folder: " + file + "/sub\r\n", 0), 0u);
  EXPECT_EQ(c.Settings().CacheFolder, cache);
  EXPECT_TRUE(c.Settings().Rotate90);
  // Cancel after the refused OK leaves both the in-memory settings and the store with the earlier
  // Rotate90 value.
  EXPECT_TRUE(TSettings().Rotate90);
}

}  // namespace
}  // namespace sorvelin::ui

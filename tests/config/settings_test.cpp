/*
 * Checks how TSettings loads and saves against a settings store placed in a fresh temp folder for
 * each test through SORVELIN_CONFIG_HOME, which StoreTest sets. Each test seeds the store, either
 * with the Write* helpers or with a first TSettings and Save. It then builds a new TSettings,
 * whose constructor reads the store, and compares its fields or the stored values. Covered are
 * round trips, a second process, repairs of missing or odd values, the codec probe deciding WebP,
 * HEIC and AVIF, numbered list sections, legacy date keys, and a store file that is not a
 * database.
 */
#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "app/datetime.h"
#include "app/registry.h"
#include "app/known_folders.h"
#include "store_fixture.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
constexpr const char* S = TSettings::kSection;

using SettingsTest = test::StoreTest;

TEST_F(SettingsTest, SavedSettingsAreReadBackByANewObject) {
  const std::string quick = MakeFolder("quick");
  const std::string catalog = MakeFile("lr/Catalog.lrcat");
  // These paths must exist, because loading drops folder and catalog entries whose path is
  // missing.
  const std::string filt = MakeFolder("filt");
  {
    TSettings s(&probe_);
    s.FindMode = 3;
    s.Similarity = 87.25f;
    s.CacheFolder = "/srv/cache/";
    s.SmallerFileSize = 1234;
    s.OlderFilesDate64 = 43000.5;
    s.ShowLightroomWarningMsg = false;
    s.SetExcludeFileNameWords("copy of|DSC????");
    s.QuickCheckFolders = {quick};
    s.LightroomCatalogs = {catalog};
    // reset(itPNG) clears only the PNG bit, so GIF is still on after the reload.
    s.FileTypes.reset(itPNG);
    s.Filter.FiltFolders = {filt};
    s.Filter.SetExcludeExt("*.bmp");
    s.Save();
  }
  TSettings r(&probe_);
  EXPECT_EQ(r.FindMode, 3);
  EXPECT_EQ(r.Similarity, 87.25f);
  EXPECT_EQ(r.CacheFolder, "/srv/cache/");
  EXPECT_EQ(r.SmallerFileSize, 1234);
  EXPECT_EQ(r.OlderFilesDate64, 43000.5);
  EXPECT_FALSE(r.ShowLightroomWarningMsg);
  // Never set here, so it shows that an untouched field comes back with its default, true.
  EXPECT_TRUE(r.ShowMoveWarningMsg);
  EXPECT_EQ(r.ExcludeFileNameWordsList(), (std::vector<std::string>{"copy of", "DSC????"}));
  EXPECT_EQ(r.QuickCheckFolders, std::vector<std::string>{quick});
  EXPECT_EQ(r.LightroomCatalogs, std::vector<std::string>{catalog});
  EXPECT_FALSE(r.FileTypes.test(itPNG));
  EXPECT_TRUE(r.FileTypes.test(itGIF));
  EXPECT_EQ(r.Filter.FiltFolders, std::vector<std::string>{filt});
  EXPECT_EQ(r.Filter.FiltExcludeExtList(), std::vector<std::string>{"*.bmp"});
}

TEST_F(SettingsTest, AnotherProcessSeesTheSavedValues) {
  {
    TSettings s(&probe_);
    s.Similarity = 81.5f;
    s.CacheName = "Other";
    s.Save();
  }
  // The child builds its own probe and TSettings, so it can learn the values only from the store
  // written above.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    test::FakeCodecProbe probe;
    TSettings s(&probe);
    // _exit ends the child without running exit handlers or flushing stdio buffers it shares with
    // the parent; the exit code carries the result.
    _exit(s.Similarity == 81.5f && s.CacheName == "Other" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SettingsTest, AllFileTypesOffIsRepairedToJpegAtOnce) {
  // Every table row's key, "itJPEG" among them, is written false, so no type is left on.
  for (const auto& row : FileTypeTable()) WriteBool(S, row.key, false);
  TSettings s(&probe_);
  EXPECT_EQ(s.FileTypes, TFileTypes().set(itJPEG));
  EXPECT_EQ(ValueType(S, "itJPEG"), RegValueType::Dword);
  // The repair is written during loading: the key already holds a Dword 1 before any Save.
  EXPECT_EQ(ReadInt(S, "itJPEG", -1), 1);  // written by loading, without a save
}

TEST_F(SettingsTest, CodecProbesDecideWebpHeicAvif) {
  probe_.webp = false;
  {
    TSettings s(&probe_);
    EXPECT_FALSE(s.FileTypes.test(itWEBP));
    EXPECT_TRUE(s.FileTypes.test(itHEIC));
    EXPECT_TRUE(s.FileTypes.test(itAVIF));
    s.Save();
  }
  EXPECT_EQ(ReadInt(S, "itWEBP", -1), 0);
  EXPECT_EQ(ReadInt(S, "itHEIC", -1), 1);

  // A type switched off is not probed; without a probe the three types are off.
  probe_.calls = 0;
  TSettings again(&probe_);
  // With itWEBP stored as 0, only HEIC and AVIF are probed, hence two calls.
  EXPECT_EQ(probe_.calls, 2);
  TSettings none(nullptr);
  EXPECT_FALSE(none.FileTypes.test(itHEIC));
  EXPECT_FALSE(none.FileTypes.test(itAVIF));
  // itDCM needs no probe and stays on, and the nullptr probe makes CanDecodeWebP answer false.
  EXPECT_TRUE(none.FileTypes.test(itDCM));
  EXPECT_FALSE(none.CanDecodeWebP());
}

TEST_F(SettingsTest, DefaultProbeIsTheInstalledOne) {
  test::FakeCodecProbe installed;
  installed.heic = false;
  // The default constructor takes the probe installed here. It is removed right after, so the next
  // object and later tests get no probe.
  SetDefaultCodecProbe(&installed);
  TSettings s;
  SetDefaultCodecProbe(nullptr);
  EXPECT_TRUE(s.FileTypes.test(itWEBP));
  EXPECT_FALSE(s.FileTypes.test(itHEIC));
  TSettings without;
  EXPECT_FALSE(without.FileTypes.test(itWEBP));
}

// Entries are read from index "0" upward until the first missing index, so "3" after the gap at
// "2" is never read. Entries whose path is missing, or for catalogs is a folder, are dropped
// without ending the read. Save writes the survivors again from index 0 and removes the rest.
TEST_F(SettingsTest, ListSectionsKeepExistingEntriesUpToTheFirstGap) {
  const std::string a = MakeFolder("a"), b = MakeFolder("b"), d = MakeFolder("d");
  WriteString("QuickCheckFolders", "0", a);
  WriteString("QuickCheckFolders", "1", b);
  WriteString("QuickCheckFolders", "3", d);
  const std::string cat = MakeFile("one.lrcat");
  WriteString("LightroomCatalogs", "0", (dir_.path() / "gone.lrcat").string());
  WriteString("LightroomCatalogs", "1", MakeFolder("dir.lrcat"));  // a folder is no catalog
  WriteString("LightroomCatalogs", "2", cat);
  WriteString("FiltFolders", "0", (dir_.path() / "missing/").string());
  WriteString("FiltFolders", "1", a);

  TSettings s(&probe_);
  EXPECT_EQ(s.QuickCheckFolders, (std::vector<std::string>{a, b}));
  EXPECT_EQ(s.LightroomCatalogs, std::vector<std::string>{cat});
  EXPECT_EQ(s.Filter.FiltFolders, std::vector<std::string>{a});
  s.Save();
  EXPECT_EQ(ReadStringList("QuickCheckFolders"), (std::vector<std::string>{a, b}));
  EXPECT_EQ(ValueType("QuickCheckFolders", "3"), RegValueType::None);
  EXPECT_EQ(ReadStringList("LightroomCatalogs"), std::vector<std::string>{cat});
  EXPECT_EQ(ValueType("LightroomCatalogs", "1"), RegValueType::None);
  EXPECT_EQ(ReadStringList("FiltFolders"), std::vector<std::string>{a});
}

TEST_F(SettingsTest, LegacyDatesWinOnceAndAreDeleted) {
  // 2003-04-05 06:07:08 as a packed MS-DOS date-time.
  const uint32_t packed = ((23u << 9 | 4u << 5 | 5u) << 16) | (6u << 11 | 7u << 5 | 4u);
  double legacy = 0;
  // The conversion must report success; its result is the value the legacy keys should yield.
  ASSERT_TRUE(DosDateTimeToDateTime(packed, legacy));
  const char* pairs[][2] = {{"OlderFilesDate64", "OlderFilesDate"},
                            {"NewerFilesDate64", "NewerFilesDate"},
                            {"QuickCheckOlderFilesDate64", "QuickCheckOlderFilesDate"},
                            {"QuickCheckNewerFilesDate64", "QuickCheckNewerFilesDate"},
                            {"FiltOlderFilesDate64", "FiltOlderFilesDate"},
                            {"FiltNewerFilesDate64", "FiltNewerFilesDate"}};
  for (const auto& p : pairs) {
    // The 64 key gets a different value than its legacy key, so the loaded value shows which one
    // won.
    WriteDateTime(S, p[0], 40000.0);
    WriteInt(S, p[1], static_cast<int32_t>(packed));
  }
  TSettings s(&probe_);
  for (double v :
       {s.OlderFilesDate64, s.NewerFilesDate64, s.QuickCheckOlderFilesDate64,
        s.QuickCheckNewerFilesDate64, s.Filter.FiltOlderFilesDate64, s.Filter.FiltNewerFilesDate64})
    EXPECT_DOUBLE_EQ(v, legacy);
  // Loading deletes each legacy key at once, before any Save.
  for (const auto& p : pairs) EXPECT_EQ(ValueType(S, p[1]), RegValueType::None) << p[1];
  // Not saved yet: the next load falls back to the 64 keys.
  TSettings again(&probe_);
  EXPECT_DOUBLE_EQ(again.OlderFilesDate64, 40000.0);
}

// Any text other than "0" hides a warning, "yes" and the empty text included. Save then writes
// "-1" for hidden and "0" for shown.
TEST_F(SettingsTest, WarningTextOtherThanZeroMeansSuppressed) {
  WriteString(S, "HideMoveWarningMsg", "yes");
  WriteString(S, "HideDelWholeGroupWarningMsg", "");
  WriteString(S, "HideLightroomWarningMsg", "0");
  TSettings s(&probe_);
  EXPECT_FALSE(s.ShowMoveWarningMsg);
  EXPECT_FALSE(s.ShowDelWholeGroupWarningMsg);
  EXPECT_TRUE(s.ShowLightroomWarningMsg);
  s.Save();
  EXPECT_EQ(ReadString(S, "HideMoveWarningMsg", ""), "-1");
  EXPECT_EQ(ReadString(S, "HideDelWholeGroupWarningMsg", ""), "-1");
  EXPECT_EQ(ReadString(S, "HideLightroomWarningMsg", ""), "0");
}

TEST_F(SettingsTest, OddStoredValuesLoadSafely) {
  WriteInt(S, "FindMode", 300);  // outside a byte: the default, not 300 mod 256
  WriteFloat(S, "Similarity", std::numeric_limits<double>::quiet_NaN());
  WriteString(S, "CacheFolder", "  ");
  WriteString(S, "ExcludeExt", "  *.png|*.gif \t");
  WriteString(S, "QuickCheckExt", "*.a||*.b|");
  // Each odd value yields its default or a cleaned form. NaN Similarity becomes 95, and a blank
  // CacheFolder becomes the per-user default. Blanks around ExcludeExt are trimmed, and empty
  // pieces in QuickCheckExt are dropped.
  TSettings s(&probe_);
  EXPECT_EQ(s.FindMode, 0);
  EXPECT_EQ(s.Similarity, 95.0f);
  EXPECT_EQ(s.CacheFolder, SpecialFolder(kFolderLocalAppData) + "Torvanel/KVELT/");
  EXPECT_EQ(s.ExcludeExt(), "*.png|*.gif");
  EXPECT_EQ(s.ExcludeExtList(), (std::vector<std::string>{"*.png", "*.gif"}));
  EXPECT_EQ(s.QuickCheckExtList(), (std::vector<std::string>{"*.a", "*.b"}));

  // A folder without a closing "/" gets one on load.
  WriteString(S, "CacheFolder", "/srv/no-slash");
  TSettings t(&probe_);
  EXPECT_EQ(t.CacheFolder, "/srv/no-slash/");
}

TEST_F(SettingsTest, GarbageStoreGivesDefaultsAndIsKeptUntilTheNextSave) {
  fs::create_directories(folder_);
  // The bytes are written where the store file is expected, so loading meets a file that is not a
  // database.
  const std::string garbage = "this is not a database, just some bytes\x01\x02\xff";
  { std::ofstream(StorePath(), std::ios::binary) << garbage; }
  {
    TSettings s(&probe_);
    EXPECT_EQ(s.Similarity, 95.0f);
    EXPECT_EQ(s.CacheName, "Default");
    EXPECT_TRUE(s.FileTypes.all());
    std::ifstream in(StorePath(), std::ios::binary);
    // Loading leaves the unreadable file exactly as it was.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
    s.Similarity = 70.0f;
    // After this save, r reads the new value, and a file whose name starts with
    // "registry.sqlite.damaged-" remains in the store folder.
    s.Save();
  }
  TSettings r(&probe_);
  EXPECT_EQ(r.Similarity, 70.0f);
  bool kept = false;
  for (const auto& e : fs::directory_iterator(folder_))
    kept |= e.path().filename().string().rfind("registry.sqlite.damaged-", 0) == 0;
  EXPECT_TRUE(kept);
}

TEST_F(SettingsTest, SampleSizeFollowsPrecisionLevel) {
  TSettings s(&probe_);
  // Levels 0 to 3 give 48, 64, 96 and 128; any other level, such as 7 or 255, gives 64, the same
  // as level 1.
  const int cases[][2] = {{0, 48}, {1, 64}, {2, 96}, {3, 128}, {7, 64}, {255, 64}};
  for (const auto& c : cases) {
    s.PrecisionLevel = static_cast<uint8_t>(c[0]);
    EXPECT_EQ(s.SampleSize(), c[1]) << c[0];
  }
}

}  // namespace
}  // namespace sorvelin

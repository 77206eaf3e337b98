// Every key of the "Settings" section: its name, kind, default and the field it feeds, checked
// through the store as another program version (or a registry editor) would see it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/datetime.h"
#include "app/known_folders.h"
#include "app/registry.h"
#include "config/settings.h"
#include "store_fixture.h"

namespace sorvelin {
namespace {

// Picks how a key is stored and compared: Stored reads Bool and Int keys as DWORDs, Float and Date
// keys as 8-byte binaries, and Text keys as strings.
enum class Kind { Bool, Int, Float, Date, Text };

// Both sides of every float or date comparison pass through this with %.17g, which is enough
// digits for a double to round-trip exactly. So 77.5 gives "77.5" and 95.0 gives "95" whether it
// came from the table or from the store.
std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
// Bool fields become the same "1"/"0" text that the table uses and that Stored produces from a
// DWORD through I.
std::string B(bool v) {
  return v ? "1" : "0";
}
// Widens to int64_t so DWORDs read back by ReadInt and the integer fields of TSettings format the
// same way, e.g. 2147483647 stays "2147483647".
std::string I(int64_t v) {
  return std::to_string(v);
}

// One key of the section. def and other are kept in the same text form that Stored and field
// return, so all three compare as plain strings.
struct KeyRow {
  const char* key;
  Kind kind;
  std::string def;                                     // "now" for the dates
  std::string other;                                   // a valid value other than the default
  std::function<std::string(const TSettings&)> field;  // the field, in the stored form
};

// Rebuilds the whole table on each call, and each test calls it several times, so rows must not
// depend on earlier calls. The fixed rows come first, then one Bool row for each file type.
std::vector<KeyRow> Rows() {
  using S = const TSettings&;
  // Most rows map a key straight to a field. The Hide...WarningMsg keys are Text "0"/"-1" and map
  // to the inverted Show... booleans. Keys such as SidecarExts or ExcludeExt go through accessor
  // methods that return the stored text. Crops follows kCropsDefault either way, and CacheFolder's
  // default is built from SpecialFolder at run time.
  std::vector<KeyRow> rows = {
      {"FindMode", Kind::Int, "0", "4", [](S s) { return I(s.FindMode); }},
      {"Similarity", Kind::Float, "95", "77.5", [](S s) { return Num(s.Similarity); }},
      {"Duration", Kind::Int, "1", "4", [](S s) { return I(s.Duration); }},
      {"EXIFTagIndex", Kind::Int, "0", "4", [](S s) { return I(s.EXIFTagIndex); }},
      {"PrecisionLevel", Kind::Int, "1", "3", [](S s) { return I(s.PrecisionLevel); }},
      {"Rotate90", Kind::Bool, "1", "0", [](S s) { return B(s.Rotate90); }},
      {"Rotate180", Kind::Bool, "1", "0", [](S s) { return B(s.Rotate180); }},
      {"Rotate270", Kind::Bool, "1", "0", [](S s) { return B(s.Rotate270); }},
      {"FlipHorizontal", Kind::Bool, "0", "1", [](S s) { return B(s.FlipHorizontal); }},
      {"FlipVertical", Kind::Bool, "0", "1", [](S s) { return B(s.FlipVertical); }},
      {"AutoSkew", Kind::Bool, "0", "1", [](S s) { return B(s.AutoSkew); }},
      {"AutoCrop", Kind::Bool, "1", "0", [](S s) { return B(s.AutoCrop); }},
      {"Crops", Kind::Bool, B(kCropsDefault), B(!kCropsDefault), [](S s) { return B(s.Crops); }},
      {"Recurse", Kind::Bool, "1", "0", [](S s) { return B(s.Recurse); }},
      {"Priority", Kind::Int, "2", "5", [](S s) { return I(s.Priority); }},
      {"CacheName", Kind::Text, "Default", "Photos", [](S s) { return s.CacheName; }},
      {"CacheFolder", Kind::Text, SpecialFolder(kFolderLocalAppData) + "Torvanel/KVELT/",
       "/srv/cache/", [](S s) { return s.CacheFolder; }},
      {"EnableFilter", Kind::Bool, "0", "1", [](S s) { return B(s.Filter.EnableFilter); }},
      {"AfterScan", Kind::Int, "0", "6", [](S s) { return I(s.AfterScan); }},
      {"EnableLog", Kind::Bool, "0", "1", [](S s) { return B(s.EnableLog); }},

      {"AutoCheckType", Kind::Int, "3", "11", [](S s) { return I(s.AutoCheckType); }},
      {"Columns", Kind::Int, "2147483647", "5", [](S s) { return I(s.Columns); }},
      {"ColumnsAutoSize", Kind::Int, "2", "6", [](S s) { return I(s.ColumnsAutoSize); }},
      {"PreserveGroupOrder", Kind::Bool, "1", "0", [](S s) { return B(s.PreserveGroupOrder); }},
      {"ShowUserCheckedColor", Kind::Bool, "1", "0", [](S s) { return B(s.ShowUserCheckedColor); }},
      {"ShowUserCheckedBold", Kind::Bool, "0", "1", [](S s) { return B(s.ShowUserCheckedBold); }},
      {"RemoveSingleFileGroups", Kind::Bool, "0", "1",
       [](S s) { return B(s.RemoveSingleFileGroups); }},
      {"PerformAction", Kind::Int, "0", "3", [](S s) { return I(s.PerformAction); }},
      {"MoveToFolder", Kind::Text, "", "/srv/moved/", [](S s) { return s.MoveToFolder; }},
      {"KeepFolderStructure", Kind::Bool, "1", "0", [](S s) { return B(s.KeepFolderStructure); }},
      {"DeleteEmptyFolders", Kind::Bool, "0", "1", [](S s) { return B(s.DeleteEmptyFolders); }},
      {"EnableSidecars", Kind::Bool, "0", "1", [](S s) { return B(s.EnableSidecars); }},
      {"SidecarExts", Kind::Text, "", " xmp|exf", [](S s) { return s.SidecarExts(); }},
      {"HideMoveWarningMsg", Kind::Text, "0", "-1",
       [](S s) { return std::string(s.ShowMoveWarningMsg ? "0" : "-1"); }},
      {"HideDelWholeGroupWarningMsg", Kind::Text, "0", "-1",
       [](S s) { return std::string(s.ShowDelWholeGroupWarningMsg ? "0" : "-1"); }},
      {"HideLightroomWarningMsg", Kind::Text, "0", "-1",
       [](S s) { return std::string(s.ShowLightroomWarningMsg ? "0" : "-1"); }},
      {"LastFolder", Kind::Text, "", "/srv/last/", [](S s) { return s.LastFolder; }},
      {"MinimizeToTray", Kind::Bool, "0", "1", [](S s) { return B(s.MinimizeToTray); }},
      {"LoadLastProject", Kind::Bool, "1", "0", [](S s) { return B(s.LoadLastProject); }},

      {"AdjustOrientation", Kind::Bool, "1", "0", [](S s) { return B(s.AdjustOrientation); }},
      {"QuickLoad", Kind::Bool, "0", "1", [](S s) { return B(s.QuickLoad); }},
      {"AutoShrink", Kind::Bool, "1", "0", [](S s) { return B(s.AutoShrink); }},
      {"AutoStretch", Kind::Bool, "1", "0", [](S s) { return B(s.AutoStretch); }},
      {"SmoothResize", Kind::Bool, "1", "0", [](S s) { return B(s.SmoothResize); }},
      {"AutoShrinkLarge", Kind::Bool, "0", "1", [](S s) { return B(s.AutoShrinkLarge); }},
      {"AutoStretchLarge", Kind::Bool, "0", "1", [](S s) { return B(s.AutoStretchLarge); }},
      {"SmoothResizeLarge", Kind::Bool, "0", "1", [](S s) { return B(s.SmoothResizeLarge); }},

      {"ExcludeExt", Kind::Text, "", "*.png|*.gif", [](S s) { return s.ExcludeExt(); }},
      {"DoNotMarkSmallerFileSize", Kind::Bool, "0", "1",
       [](S s) { return B(s.DoNotMarkSmallerFileSize); }},
      {"SmallerFileSize", Kind::Int, "0", "100", [](S s) { return I(s.SmallerFileSize); }},
      {"SmallerFileSizeType", Kind::Int, "0", "2", [](S s) { return I(s.SmallerFileSizeType); }},
      {"DoNotMarkBiggerFileSize", Kind::Bool, "0", "1",
       [](S s) { return B(s.DoNotMarkBiggerFileSize); }},
      {"BiggerFileSize", Kind::Int, "0", "200", [](S s) { return I(s.BiggerFileSize); }},
      {"BiggerFileSizeType", Kind::Int, "0", "1", [](S s) { return I(s.BiggerFileSizeType); }},
      {"DoNotMarkOlderFiles", Kind::Bool, "0", "1", [](S s) { return B(s.DoNotMarkOlderFiles); }},
      {"OlderFilesDate64", Kind::Date, "now", "40000.25",
       [](S s) { return Num(s.OlderFilesDate64); }},
      {"DoNotMarkNewerFiles", Kind::Bool, "0", "1", [](S s) { return B(s.DoNotMarkNewerFiles); }},
      {"NewerFilesDate64", Kind::Date, "now", "40001.25",
       [](S s) { return Num(s.NewerFilesDate64); }},
      {"DoNotMarkFileNames", Kind::Bool, "0", "1", [](S s) { return B(s.DoNotMarkFileNames); }},
      {"DoNotMarkFolders", Kind::Bool, "0", "1", [](S s) { return B(s.DoNotMarkFolders); }},
      {"ExcludeFileNameWords", Kind::Text, "", "copy|DSC*",
       [](S s) { return s.ExcludeFileNameWords(); }},

      {"QuickCheckExt", Kind::Text, "", "*.bmp", [](S s) { return s.QuickCheckExt(); }},
      {"QuickCheckSmallerFiles", Kind::Bool, "0", "1",
       [](S s) { return B(s.QuickCheckSmallerFiles); }},
      {"QuickCheckSmallerFileSize", Kind::Int, "0", "300",
       [](S s) { return I(s.QuickCheckSmallerFileSize); }},
      {"QuickCheckSmallerFileSizeType", Kind::Int, "0", "1",
       [](S s) { return I(s.QuickCheckSmallerFileSizeType); }},
      {"QuickCheckBiggerFiles", Kind::Bool, "0", "1",
       [](S s) { return B(s.QuickCheckBiggerFiles); }},
      {"QuickCheckBiggerFileSize", Kind::Int, "0", "400",
       [](S s) { return I(s.QuickCheckBiggerFileSize); }},
      {"QuickCheckBiggerFileSizeType", Kind::Int, "0", "2",
       [](S s) { return I(s.QuickCheckBiggerFileSizeType); }},
      {"QuickCheckOlderFiles", Kind::Bool, "0", "1", [](S s) { return B(s.QuickCheckOlderFiles); }},
      {"QuickCheckOlderFilesDate64", Kind::Date, "now", "40002.25",
       [](S s) { return Num(s.QuickCheckOlderFilesDate64); }},
      {"QuickCheckNewerFiles", Kind::Bool, "0", "1", [](S s) { return B(s.QuickCheckNewerFiles); }},
      {"QuickCheckNewerFilesDate64", Kind::Date, "now", "40003.25",
       [](S s) { return Num(s.QuickCheckNewerFilesDate64); }},
      {"QuickCheckFileNamesBool", Kind::Bool, "0", "1",
       [](S s) { return B(s.QuickCheckFileNamesBool); }},
      {"QuickCheckFileNameWords", Kind::Text, "", "old",
       [](S s) { return s.QuickCheckFileNameWords(); }},

      {"FilterMode", Kind::Int, "0", "1", [](S s) { return I(s.Filter.FilterMode); }},
      {"FiltExcludeExt", Kind::Text, "", "*.tif", [](S s) { return s.Filter.FiltExcludeExt(); }},
      {"FiltDoNotMarkSmallerFileSize", Kind::Bool, "0", "1",
       [](S s) { return B(s.Filter.FiltDoNotMarkSmallerFileSize); }},
      {"FiltSmallerFileSize", Kind::Int, "0", "10",
       [](S s) { return I(s.Filter.FiltSmallerFileSize); }},
      {"FiltSmallerFileSizeType", Kind::Int, "0", "1",
       [](S s) { return I(s.Filter.FiltSmallerFileSizeType); }},
      {"FiltDoNotMarkBiggerFileSize", Kind::Bool, "0", "1",
       [](S s) { return B(s.Filter.FiltDoNotMarkBiggerFileSize); }},
      {"FiltBiggerFileSize", Kind::Int, "0", "20",
       [](S s) { return I(s.Filter.FiltBiggerFileSize); }},
      {"FiltBiggerFileSizeType", Kind::Int, "0", "2",
       [](S s) { return I(s.Filter.FiltBiggerFileSizeType); }},
      {"FiltDoNotMarkOlderFiles", Kind::Bool, "0", "1",
       [](S s) { return B(s.Filter.FiltDoNotMarkOlderFiles); }},
      {"FiltOlderFilesDate64", Kind::Date, "now", "40004.25",
       [](S s) { return Num(s.Filter.FiltOlderFilesDate64); }},
      {"FiltDoNotMarkNewerFiles", Kind::Bool, "0", "1",
       [](S s) { return B(s.Filter.FiltDoNotMarkNewerFiles); }},
      {"FiltNewerFilesDate64", Kind::Date, "now", "40005.25",
       [](S s) { return Num(s.Filter.FiltNewerFilesDate64); }},
      {"FiltDoNotMarkFileNames", Kind::Bool, "0", "1",
       [](S s) { return B(s.Filter.FiltDoNotMarkFileNames); }},
      {"FiltDoNotMarkFolderNames", Kind::Bool, "0", "1",
       [](S s) { return B(s.Filter.FiltDoNotMarkFolderNames); }},
      {"FiltExcludeFileNameWords", Kind::Text, "", "tmp",
       [](S s) { return s.Filter.FiltExcludeFileNameWords(); }},
      {"FiltExcludeFolderNameWords", Kind::Text, "", "cache|thumbs",
       [](S s) { return s.Filter.FiltExcludeFolderNameWords(); }},
      {"FilterDateOlderType", Kind::Int, "0", "2",
       [](S s) { return I(s.Filter.FilterDateOlderType); }},
      {"FilterDateNewerType", Kind::Int, "0", "1",
       [](S s) { return I(s.Filter.FilterDateNewerType); }},
  };
  // Each file type becomes a Bool key named by the table's key, on by default. Its other value
  // switches the type off, except for JPEG.
  for (const auto& type : FileTypeTable()) {
    // The bit is copied into the lambda, so the row does not refer to the loop variable once Rows
    // returns.
    const TFileType bit = type.type;
    // All types off would be repaired to JPEG, so JPEG keeps its default in the round trip.
    rows.push_back({type.key, Kind::Bool, "1", bit == itJPEG ? "1" : "0",
                    [bit](S s) { return B(s.FileTypes.test(bit)); }});
  }
  // The vector goes to the caller by value, so each call's rows are independent.
  return rows;
}

// The stored value in the form of the table, or a note of what else is there.
std::string Stored(const KeyRow& row) {
  const char* section = TSettings::kSection;
  // The value type is read once and used both for the DWORD and string checks and for the note
  // built at the end.
  const RegValueType type = ValueType(section, row.key);
  switch (row.kind) {
    case Kind::Bool:
    case Kind::Int:
      // A value of the wrong type falls through to the note. A coerced read could make a
      // wrong-typed value look correct.
      if (type != RegValueType::Dword) break;
      // The fallback 0 is never used here, because the type was checked to be a DWORD just before.
      return I(ReadInt(section, row.key, 0));
    case Kind::Float:
    case Kind::Date: {
      // Float and date keys are checked by binary length rather than by the reported type. A
      // 4-byte binary, as written in the wrong-type test, therefore ends up in the note.
      const auto bytes = ReadBinary(section, row.key);
      if (!bytes || bytes->size() != 8) break;
      return Num(ReadFloat(section, row.key, 0));
    }
    // Text keys must be real string values. A DWORD 7 holding a text key is reported, not read as
    // "7".
    case Kind::Text:
      if (type != RegValueType::String) break;
      return ReadString(section, row.key, "");
  }
  // No table value begins with '<', so this note can never equal an expected value and always
  // fails the comparison. It names the enum's integer value to show what was found.
  return "<type " + std::to_string(static_cast<int>(type)) + ">";
}

// Writes a table value in its kind's native store type. Ints and bools are parsed with std::stoi
// and floats and dates with std::stod, so every value passed must be numeric text for those kinds.
void Store(const KeyRow& row, const std::string& value) {
  const char* section = TSettings::kSection;
  switch (row.kind) {
    case Kind::Bool:
    case Kind::Int:
      // Bool and Int share the DWORD path. The "1"/"0" of a Bool row is parsed like any other
      // integer.
      WriteInt(section, row.key, std::stoi(value));
      break;
    case Kind::Float:
    case Kind::Date:
      WriteFloat(section, row.key, std::stod(value));
      break;
    case Kind::Text:
      WriteString(section, row.key, value);
      break;
  }
}

// Shares the default check between the first-start test and the wrong-type test, which both expect
// the same result after one load and one save.
class SettingsKeysTest : public test::StoreTest {
 protected:
  // Loads, saves, and checks that every key holds its default with its kind.
  void ExpectDefaultsSaved() {
    // The times taken before and after bracket the load and save. Date keys that default to "now"
    // must land between them.
    const TDateTime before = NowDateTime();
    // The settings object is local, so each call loads from whatever is in the store at that
    // moment.
    TSettings settings(&probe_);
    settings.Save();
    const TDateTime after = NowDateTime();
    for (const auto& row : Rows()) {
      SCOPED_TRACE(row.key);
      // A "now" default cannot be compared as text, so its length and range are checked instead.
      // The 1e-6 margin allows for rounding in the stored double.
      if (row.def == "now") {
        const auto bytes = ReadBinary(TSettings::kSection, row.key);
        // ASSERT stops this row before ReadDateTime is reached when the value is missing or not 8
        // bytes. SCOPED_TRACE still names the key.
        ASSERT_TRUE(bytes && bytes->size() == 8);
        const double v = ReadDateTime(TSettings::kSection, row.key, 0);
        EXPECT_GE(v, before - 1e-6);
        EXPECT_LE(v, after + 1e-6);
      } else {
        // Float defaults are normalized through Num so "95" meets the stored 95.0 formatted the
        // same way. Other kinds are already in stored form.
        EXPECT_EQ(Stored(row), row.kind == Kind::Float ? Num(std::stod(row.def)) : row.def);
      }
    }
  }
};

// Nothing is written by this test before loading, so every key must be created by the first Save
// with its kind and default.
TEST_F(SettingsKeysTest, FirstStartSavesEveryKeyWithItsKindAndDefault) {
  ExpectDefaultsSaved();
}

// Every key is preloaded with a value of some other type. Loading must ignore all of them, and
// Save must replace them with defaults of the right kind.
TEST_F(SettingsKeysTest, ValuesOfTheWrongTypeLoadAsDefaults) {
  {
    // The inner block ends the batch's lifetime before ExpectDefaultsSaved constructs TSettings
    // and loads.
    RegistryBatch batch;
    for (const auto& row : Rows()) {
      switch (row.kind) {
        case Kind::Bool:
        case Kind::Int:
          // "7" is valid number text, so this also shows that a string is not accepted for an
          // integer or boolean key just because it parses.
          WriteString(TSettings::kSection, row.key, "7");
          break;
        // A DWORD is never a float (Similarity 90 as a DWORD reads as 95), nor a short binary.
        case Kind::Float:
          // Similarity's default is 95, so reading the DWORD 90 would show up as a mismatch.
          WriteInt(TSettings::kSection, row.key, 90);
          break;
        case Kind::Date:
          // Four bytes instead of eight, so both the loader and Stored must treat it as the wrong
          // kind.
          WriteBinary(TSettings::kSection, row.key, {1, 2, 3, 4});
          break;
        case Kind::Text:
          // Text keys get a DWORD, so the saved value must come back as a string default such as
          // "" or "Default".
          WriteInt(TSettings::kSection, row.key, 7);
          break;
      }
    }
  }
  ExpectDefaultsSaved();
}

// Checks each key in both directions: other values written to the store must reach their fields on
// load, and Save must write those same values back in the right kind.
TEST_F(SettingsKeysTest, EveryKeyFeedsItsFieldAndIsSavedBack) {
  {
    RegistryBatch batch;
    // Writes every non-default value in one batch before anything loads. The JPEG row keeps "1",
    // so the file-type set is never empty.
    for (const auto& row : Rows()) Store(row, row.other);
  }
  // Loads once from the prepared store. The same object is checked and then saved.
  TSettings settings(&probe_);
  for (const auto& row : Rows()) {
    SCOPED_TRACE(row.key);
    // Float and date values are normalized through Num, so "40000.25" compares with the field's
    // double formatted the same way.
    const std::string want =
        row.kind == Kind::Float || row.kind == Kind::Date ? Num(std::stod(row.other)) : row.other;
    // field returns the value in stored form, so a bool field reads as "1"/"0" and an inverted
    // Show... flag reads as "-1" when hidden.
    EXPECT_EQ(row.field(settings), want);
  }
  // Cleared in between, so that only what Save writes is there afterwards.
  ClearSection(TSettings::kSection);
  // Save works from the fields loaded above, not from the earlier store contents, which were
  // cleared.
  settings.Save();
  for (const auto& row : Rows()) {
    SCOPED_TRACE(row.key);
    const std::string want =
        row.kind == Kind::Float || row.kind == Kind::Date ? Num(std::stod(row.other)) : row.other;
    // Stored returns a note for any key written with the wrong type or binary length, so this
    // checks the kind as well as the value.
    EXPECT_EQ(Stored(row), want);
  }
}

}  // namespace
}  // namespace sorvelin

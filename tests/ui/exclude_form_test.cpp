/*
 * Tests TExcludeForm over TSettings kept in a temporary store named by SORVELIN_CONFIG_HOME, so a
 * fresh TSettings reads back only what Save wrote. The checkbox and field setters on Rules write
 * to the settings at once, while the mask list and the name words reach them only through Accept.
 * ExcludeIsOn and ExcludeCaption judge the settings alone.
 */
#include "ui/exclude_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "config/settings.h"
#include "support/temp_dir.h"

namespace sorvelin::ui {
namespace {

class ExcludeForm : public testing::Test {
 protected:
  // store_ is built before the constructor body runs, so every test's settings read and write its
  // own empty folder.
  ExcludeForm() { setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1); }
  ~ExcludeForm() override { unsetenv("SORVELIN_CONFIG_HOME"); }
  test::TempDir store_{"store"};
};

TEST_F(ExcludeForm, AddTakesOnlyNewStarDotMasks) {
  TSettings settings;
  settings.SetExcludeExt("*.png");
  TExcludeForm form(settings);
  struct Case {
    const char* typed;
    bool added;
  };
  // In order: each row sees the list the rows before it left.
  for (const Case& c :
       {Case{"jpg", false}, Case{".jpg", false}, Case{"*.", false}, Case{"  *.JPG ", true},
        Case{"*.jpg", false}, Case{"*.PNG", false}, Case{"*.j", true}}) {
    SCOPED_TRACE(c.typed);
    form.ExtEdit = c.typed;
    // Only masks of the form "*." plus at least one character are taken, after trimming spaces. A
    // mask already listed in any letter case is refused, so "*.jpg" fails after "*.JPG" and
    // "*.PNG" fails against "*.png".
    EXPECT_EQ(form.AddExtension(), c.added);
  }
  // Added masks keep the case they were typed in and follow the ones read from settings.
  EXPECT_EQ(form.Extensions, (std::vector<TCheckedMask>{{"*.png"}, {"*.JPG"}, {"*.j"}}));
}

TEST_F(ExcludeForm, OkStoresTickedMasksAndTrimmedWordsAndSaves) {
  TSettings settings;
  settings.SetExcludeExt("*.png|*.gif");
  settings.SetExcludeFileNameWords("old");
  TExcludeForm form(settings);
  // Masks read from the settings start ticked.
  EXPECT_EQ(form.Extensions, (std::vector<TCheckedMask>{{"*.png", true}, {"*.gif", true}}));
  EXPECT_EQ(form.Words, "old");
  form.ExtEdit = "*.JPG";
  ASSERT_TRUE(form.AddExtension());
  // Unticked masks are left out on Accept, which joins the ticked ones with "|" and trims the
  // words.
  form.Extensions[0].Checked = false;
  form.Words = "  copy|backup  ";
  form.Rules.SetFileNames(true);
  form.Accept();
  EXPECT_EQ(settings.ExcludeExt(), "*.gif|*.JPG");
  EXPECT_EQ(settings.ExcludeFileNameWords(), "copy|backup");

  // A fresh TSettings reads the store, which shows that Accept also saved; the word list splits on
  // "|".
  TSettings stored;
  EXPECT_EQ(stored.ExcludeExt(), "*.gif|*.JPG");
  EXPECT_EQ(stored.ExcludeFileNameWordsList(), (std::vector<std::string>{"copy", "backup"}));
  EXPECT_TRUE(stored.DoNotMarkFileNames);
  // The mask typed in capitals protects lower-case files.
  auto image = TDImage::CreateFromEntry("/p/", {"a.jpg", 10, 0, 0, 0});
  // "*.JPG" excludes "a.jpg" because masks match regardless of case.
  EXPECT_TRUE(stored.IsExcludedFromAutoCheck(*image));
}

TEST_F(ExcludeForm, CancelKeepsTheImmediateWritesButNotTheListOrWords) {
  TSettings settings;
  TExcludeForm form(settings);
  form.Rules.SetSmaller(true);
  form.Rules.SetSmallerSize(5000000000);  // beyond the field's range
  form.Rules.SetSmallerUnit(7);
  form.Rules.SetOlder(true);
  form.Rules.SetOlderDate(40000.5);
  form.ExtEdit = "*.raw";
  form.AddExtension();
  form.Words = "tmp";
  // Cancel: the form is dropped without Accept.
  EXPECT_TRUE(settings.DoNotMarkSmallerFileSize);
  // The size 5000000000 is stored as 2147483647, the largest int.
  EXPECT_EQ(settings.SmallerFileSize, 2147483647);
  // Unit 7 is stored as 2.
  EXPECT_EQ(settings.SmallerFileSizeType, 2);
  EXPECT_TRUE(settings.DoNotMarkOlderFiles);
  EXPECT_EQ(settings.OlderFilesDate64, 40000.5);
  EXPECT_EQ(settings.ExcludeExt(), "");
  EXPECT_EQ(settings.ExcludeFileNameWords(), "");
  // Nothing is stored until the next save.
  EXPECT_FALSE(TSettings().DoNotMarkSmallerFileSize);
  settings.Save();
  EXPECT_TRUE(TSettings().DoNotMarkSmallerFileSize);
}

TEST_F(ExcludeForm, EachBoxWritesItsOwnSettingAndEnablesItsFields) {
  TSettings settings;
  TExcludeForm form(settings);
  auto& r = form.Rules;
  EXPECT_FALSE(r.SmallerFieldsEnabled() || r.BiggerFieldsEnabled() || r.OlderFieldEnabled() ||
               r.NewerFieldEnabled() || r.WordsEnabled() || form.MatchFullPathEnabled());
  // Distinct values, so that two swapped bindings show.
  r.SetSmaller(true);
  r.SetSmallerSize(11);
  r.SetSmallerUnit(1);
  r.SetBigger(true);
  r.SetBiggerSize(22);
  r.SetBiggerUnit(2);
  r.SetOlder(true);
  r.SetOlderDate(33.5);
  r.SetNewer(true);
  r.SetNewerDate(44.25);
  r.SetFileNames(true);
  form.SetMatchFullPath(true);
  const TSettings& s = settings;
  EXPECT_TRUE(s.DoNotMarkSmallerFileSize && s.DoNotMarkBiggerFileSize && s.DoNotMarkOlderFiles &&
              s.DoNotMarkNewerFiles && s.DoNotMarkFileNames && s.DoNotMarkFolders);
  EXPECT_EQ(s.SmallerFileSize, 11);
  EXPECT_EQ(s.SmallerFileSizeType, 1);
  EXPECT_EQ(s.BiggerFileSize, 22);
  EXPECT_EQ(s.BiggerFileSizeType, 2);
  EXPECT_EQ(s.OlderFilesDate64, 33.5);
  EXPECT_EQ(s.NewerFilesDate64, 44.25);
  EXPECT_TRUE(r.SmallerFieldsEnabled() && r.BiggerFieldsEnabled() && r.OlderFieldEnabled() &&
              r.NewerFieldEnabled() && r.WordsEnabled() && form.MatchFullPathEnabled());

  // "Match full path" follows "File names containing", not its own tick.
  r.SetFileNames(false);
  EXPECT_FALSE(r.WordsEnabled() || form.MatchFullPathEnabled());
  // Unticking Older disables only its own field; Newer keeps its own.
  r.SetOlder(false);
  EXPECT_FALSE(r.OlderFieldEnabled());
  EXPECT_TRUE(r.NewerFieldEnabled());
}

// Exclude is on with any mask, any size or date rule, or words together with their box. Words
// alone, the box alone, or full path alone leave it off.
TEST_F(ExcludeForm, ExcludeButtonState) {
  struct Case {
    const char* name;
    std::function<void(TSettings&)> set;
    bool on;
  };
  const std::vector<Case> cases = {
      {"nothing", [](TSettings&) {}, false},
      {"extensions", [](TSettings& s) { s.SetExcludeExt("*.png"); }, true},
      {"words without their box", [](TSettings& s) { s.SetExcludeFileNameWords("x"); }, false},
      {"box without words", [](TSettings& s) { s.DoNotMarkFileNames = true; }, false},
      {"words with their box",
       [](TSettings& s) {
         s.DoNotMarkFileNames = true;
         s.SetExcludeFileNameWords("x");
       },
       true},
      {"full path alone", [](TSettings& s) { s.DoNotMarkFolders = true; }, false},
      {"smaller", [](TSettings& s) { s.DoNotMarkSmallerFileSize = true; }, true},
      {"bigger", [](TSettings& s) { s.DoNotMarkBiggerFileSize = true; }, true},
      {"older", [](TSettings& s) { s.DoNotMarkOlderFiles = true; }, true},
      {"newer", [](TSettings& s) { s.DoNotMarkNewerFiles = true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh settings over the fixture's empty store, so no case inherits
    // another's flags.
    TSettings settings;
    c.set(settings);
    EXPECT_EQ(ExcludeIsOn(settings), c.on);
    // The caption follows ExcludeIsOn exactly.
    EXPECT_STREQ(ExcludeCaption(settings), c.on ? "Exclude is ON" : "Exclude is OFF");
  }
}

}  // namespace
}  // namespace sorvelin::ui

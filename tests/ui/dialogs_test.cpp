/*
 * Tests the file-filter parser and ScriptedDialogs, which answer each question from queues filled
 * beforehand and record every call with its owner and arguments. Questions with nothing queued get
 * the refusing answer and are counted as unanswered.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

namespace sorvelin::ui {
namespace {

using Entries = std::vector<FileFilterEntry>;

// A filter is split on "|" into description and mask pairs, and the masks are split on ";" with
// spaces trimmed. "*.*" becomes "*", and an empty filter, or one holding only empty pairs, gives a
// single "All Files" entry.
TEST(ParseFileFilter, ReadsDescriptionAndMaskPairs) {
  struct Case {
    const char* filter;
    Entries expected;
  } cases[] = {
      {"", {{"All Files", {"*"}}}},
      {"KVELT Files (*.kvelt)|*.kvelt|QOBAN Files (*.qoban)|*.qoban|All Files (*.*)|*.*",
       {{"KVELT Files (*.kvelt)", {"*.kvelt"}},
        {"QOBAN Files (*.qoban)", {"*.qoban"}},
        {"All Files (*.*)", {"*"}}}},
      {"Images|*.jpg; *.png ;*.gif", {{"Images", {"*.jpg", "*.png", "*.gif"}}}},
      // A bare extension shows the files it names.
      {".lrcat", {{".lrcat", {"*.lrcat"}}}},
      {"*.txt", {{"*.txt", {"*.txt"}}}},
      // A trailing description without masks stands for itself; empty pairs are skipped.
      {"Text|*.txt|*.log", {{"Text", {"*.txt"}}, {"*.log", {"*.log"}}}},
      {"|", {{"All Files", {"*"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFileFilter(c.filter), c.expected) << c.filter;
}

TEST(ScriptedDialogs, AnswersFromQueuesAndRecordsCalls) {
  ScriptedDialogs dialogs;
  int owner = 0;
  dialogs.QueueConfirm(true);
  dialogs.QueueFolder("/data/photos");
  dialogs.QueueFolder("");
  dialogs.QueueFiles({"/data/a.lrcat", "/data/b.lrcat"});

  dialogs.ShowError("Nothing to do.", &owner);
  EXPECT_TRUE(dialogs.Confirm("Remove?", nullptr));
  // A queued folder comes back with a trailing slash.
  EXPECT_EQ(dialogs.BrowseForFolder("Select target folder", 0, "/data/"), "/data/photos/");
  // A queued empty answer stays empty, as when the user cancels.
  EXPECT_EQ(dialogs.BrowseForFolder("Select target folder", 39, ""), "");

  std::string name = "old.lrcat";
  std::vector<std::string> files;
  // The first queued file goes into name and all of them into files; the call records name as it
  // stood before.
  EXPECT_TRUE(dialogs.PromptForFile(name, nullptr, ".lrcat", "", "/data/", &files));
  EXPECT_EQ(name, "/data/a.lrcat");
  EXPECT_EQ(files, (std::vector<std::string>{"/data/a.lrcat", "/data/b.lrcat"}));
  EXPECT_EQ(dialogs.unanswered(), 0u);
  EXPECT_EQ(dialogs.unused_answers(), 0u);

  // The five calls are, in order: the error, the confirm, two folder prompts and the file prompt.
  ASSERT_EQ(dialogs.calls().size(), 5u);
  EXPECT_EQ(dialogs.calls()[0].owner, &owner);
  EXPECT_EQ(dialogs.Texts(ScriptedDialogs::Kind::Error),
            std::vector<std::string>{"Nothing to do."});
  const auto& prompt = dialogs.calls()[4];
  EXPECT_EQ(prompt.kind, ScriptedDialogs::Kind::PromptForFile);
  EXPECT_EQ(prompt.file_name, "old.lrcat");
  EXPECT_EQ(prompt.filter, ".lrcat");
  EXPECT_TRUE(prompt.multi_select);
}

TEST(ScriptedDialogs, UnscriptedQuestionsGetTheCautiousAnswer) {
  ScriptedDialogs dialogs;
  EXPECT_FALSE(dialogs.Confirm("Delete 3 files?", nullptr));
  EXPECT_EQ(dialogs.BrowseForFolder("t", 0, ""), "");
  std::string name = "/data/x.lrcat";
  // An unanswered file prompt returns false and also clears name.
  EXPECT_FALSE(dialogs.PromptForFile(name, nullptr, "", "", "", nullptr));
  EXPECT_EQ(name, "");
  EXPECT_EQ(dialogs.unanswered(), 3u);
}

}  // namespace
}  // namespace sorvelin::ui

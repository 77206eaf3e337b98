// The exclude and quick-check dialogs, alone and opened through the main window, and reopening a
// project from the File menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "config/project.h"
#include "config/settings.h"
#include "gui/exclude_dialog.h"
#include "gui/main_form.h"
#include "gui/quick_check_dialog.h"
#include "support/temp_dir.h"
#include "ui/check_commands.h"
#include "ui/dialogs.h"
#include "ui/exclude_form.h"
#include "ui/quick_check_form.h"

namespace sorvelin::gui {
namespace {

// Returns the first child of type T, at any depth below parent, whose text() equals text exactly,
// or nullptr if none does. Callers then either assert on the result or dereference it, relying on
// the caption being present.
template <class T>
T* ByText(QWidget& parent, const QString& text) {
  for (T* widget : parent.findChildren<T*>())
    if (widget->text() == text) return widget;
  return nullptr;
}

// The spin box in the same row as the check box.
QSpinBox* SizeOf(QCheckBox* box) {
  // Searches the check box's parent's descendants for the first spin box whose vertical centre is
  // within 8 pixels of the box's centre. This depends on both widgets being laid out in one row,
  // and it returns nullptr when none qualifies.
  for (QSpinBox* spin : box->parentWidget()->findChildren<QSpinBox*>())
    if (std::abs(spin->geometry().center().y() - box->geometry().center().y()) < 8) return spin;
  return nullptr;
}

// Runs act on the modal dialog once it shows; the caller then opens it.
void WhenModal(std::function<void(QDialog*)> act) {
  // The timer has no parent and lives on the heap because WhenModal returns before the dialog
  // exists. It frees itself with deleteLater once it has fired on a visible modal dialog.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    // Polls every 20 ms from the event loop that the dialog's exec() runs. Ticks that come before
    // any modal dialog is visible simply return and wait for the next tick.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // The timer is stopped before act runs, so act runs only once even if it closes the dialog or
    // lets events run.
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start(20);
}

// Appends each command's name to calls in arrival order. From the criteria it keeps only the
// extensions of the last CheckMatching, so a test can see which extension list was committed.
class Recorder : public ui::ICheckCommands {
 public:
  void CheckAll() override { calls.push_back("CheckAll"); }
  void CheckAllExceptFirstInGroup() override { calls.push_back("ExceptFirst"); }
  void UncheckAll() override { calls.push_back("UncheckAll"); }
  void CheckMatching(const TQuickCheckCriteria& c) override {
    calls.push_back("Check");
    extensions = c.Extensions;
  }
  void UncheckMatching(const TQuickCheckCriteria&) override { calls.push_back("Uncheck"); }
  void SelectMatching(const TQuickCheckCriteria&) override { calls.push_back("Select"); }
  std::vector<std::string> calls, extensions;
};

class ResultsDialogs : public testing::Test {
 protected:
  // Each test points the settings store at its own temporary directory. Any TSettings made here,
  // including the fresh one read back in the quick-check test, then sees only what that test
  // wrote.
  void SetUp() override { setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1); }
  void TearDown() override { unsetenv("SORVELIN_CONFIG_HOME"); }

  // A saved project of one group of two.
  std::string SaveProject() {
    // Builds one group holding a.jpg and b.png under /photos/. The engine owns the images through
    // FImages, while the group and each image's FGroup link only by raw pointer.
    TDVezere engine;
    auto group = std::make_unique<TDGroup>();
    for (const char* name : {"a.jpg", "b.png"}) {
      auto image = TDImage::CreateFromEntry("/photos/", {name, 100, 0, 0, 0});
      image->FGroup = group.get();
      group->Add(image.get());
      engine.FImages.push_back(std::move(image));
    }
    AppendGroup(engine.FGroups, std::move(group));
    TProject project;
    std::string error;
    const std::string path = files_.file("p.kvelt");
    // EXPECT rather than ASSERT, since this helper returns a value. A failed save is reported with
    // its error text, and the path is returned anyway.
    EXPECT_TRUE(project.SaveAs(path, engine, error)) << error;
    return path;
  }

  test::TempDir store_{"store"};
  test::TempDir files_{"files"};
};

TEST_F(ResultsDialogs, ExcludeDialogWritesBoxesAtOnceAndTheListOnOk) {
  TSettings settings;
  ui::TExcludeForm form(settings);
  TExcludeDialog dialog(form, nullptr);
  // Controls are found by their exact on-screen captions, so these strings must match the dialog's
  // text character for character.
  auto* smaller = ByText<QCheckBox>(dialog, "File size smaller than:");
  auto* names = ByText<QCheckBox>(dialog, "File names containing (separate the words with | )");
  auto* full_path = ByText<QCheckBox>(dialog, "Match full path");
  auto* words = dialog.findChild<QLineEdit*>("FileNameWords");
  ASSERT_TRUE(smaller && names && full_path && words);
  QSpinBox* size = SizeOf(smaller);
  ASSERT_TRUE(size);
  // A field that depends on a check box starts disabled while that box is clear.
  EXPECT_FALSE(size->isEnabled());
  EXPECT_FALSE(words->isEnabled() || full_path->isEnabled());
  // Ticking the box enables its spin box. The setting and the new value reach settings at once,
  // without waiting for OK.
  smaller->click();
  EXPECT_TRUE(size->isEnabled());
  size->setValue(42);
  EXPECT_TRUE(settings.DoNotMarkSmallerFileSize);
  EXPECT_EQ(settings.SmallerFileSize, 42);
  names->click();
  EXPECT_TRUE(words->isEnabled() && full_path->isEnabled());

  auto* edit = dialog.findChild<QLineEdit*>("ExtEdit");
  auto* exts = dialog.findChild<QListWidget*>("ExtCheckListBox");
  // The three spellings count as one extension: after all three are entered, the list holds a
  // single entry that reads "*.JPG".
  for (const char* typed : {"jpg", ".jpg", "*.JPG"}) {
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  ASSERT_EQ(exts->count(), 1);
  EXPECT_EQ(exts->item(0)->text(), "*.JPG");
  EXPECT_NE(dialog.result(), QDialog::Accepted);  // Enter added; it did not close the dialog
  // Unlike the check boxes, the extension list is written to settings only on OK, so it is still
  // empty here.
  EXPECT_EQ(settings.ExcludeExt(), "");
  ByText<QPushButton>(dialog, "OK")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ResultsDialogs, QuickCheckDialogDeleteKeysAndButtons) {
  TSettings settings;
  // Three folders and two extensions are seeded into settings before the form reads them.
  settings.QuickCheckFolders = {"/a/", "/b/", "/c/"};
  settings.SetQuickCheckExt("*.png|*.gif");
  ui::ScriptedDialogs dialogs;
  Recorder commands;
  ui::TQuickCheckForm form(settings, dialogs, commands);
  TQuickCheckDialog dialog(form, nullptr);
  auto* folders = dialog.findChild<QListWidget*>("FoldersListBox");
  auto* exts = dialog.findChild<QListWidget*>("ExtCheckListBox");
  ASSERT_TRUE(folders && exts);
  ASSERT_EQ(folders->count(), 3);
  folders->item(0)->setSelected(true);
  folders->item(1)->setSelected(true);
  // Delete removes every selected folder from both the widget and form.Folders. The one that
  // remains ("/c/") becomes selected.
  QTest::keyClick(folders, Qt::Key_Delete);
  EXPECT_EQ(form.Folders, std::vector<std::string>{"/c/"});
  ASSERT_EQ(folders->count(), 1);
  EXPECT_TRUE(folders->item(0)->isSelected());

  // Makes "*.png" current so that Delete removes it, leaving "*.gif".
  exts->setCurrentRow(0);
  QTest::keyClick(exts, Qt::Key_Delete);
  ASSERT_EQ(exts->count(), 1);
  EXPECT_EQ(exts->item(0)->text(), "*.gif");

  // Each button is clicked once, in this order; the recorder must see the same sequence of
  // commands.
  for (const char* caption : {"Check All", "Check All Except First in Group", "Uncheck All",
                              "Check", "Uncheck", "Select"})
    ByText<QPushButton>(dialog, caption)->click();
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"CheckAll", "ExceptFirst", "UncheckAll",
                                                      "Check", "Uncheck", "Select"}));
  // "Check" committed the list first.
  EXPECT_EQ(commands.extensions, std::vector<std::string>{"*.gif"});
  // A new TSettings reads the per-test store, which shows that "Check" saved the list to settings
  // and did not only pass it to the command.
  EXPECT_EQ(TSettings().QuickCheckExt(), "*.gif");
}

TEST_F(ResultsDialogs, BothDialogsOpenThroughTheMainWindow) {
  // The project is saved before the window opens and loaded later, because Quick Check is enabled
  // only once there are results.
  const std::string project = SaveProject();
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  // The exclude button on the auto-check tab.
  auto* exclude = form.findChild<QPushButton*>("ExcludeButton");
  ASSERT_TRUE(exclude);
  EXPECT_EQ(exclude->text(), "Exclude is OFF");
  bool seen = false;
  // WhenModal must be armed before the click, because click() does not return until the dialog's
  // exec() ends, and act is what closes it.
  WhenModal([&](QDialog* dialog) {
    seen = dialog->windowTitle() == "Exclude Files From Auto Check";
    auto* edit = dialog->findChild<QLineEdit*>("ExtEdit");
    edit->setText("*.png");
    QTest::keyClick(edit, Qt::Key_Return);
    ByText<QPushButton>(*dialog, "OK")->click();
  });
  exclude->click();
  EXPECT_TRUE(seen);
  // After OK with one extension in the list, the button becomes checked and its caption changes to
  // ON.
  EXPECT_EQ(exclude->text(), "Exclude is ON");
  EXPECT_TRUE(exclude->isChecked());
  EXPECT_EQ(form.Controller().Settings().ExcludeExt(), "*.png");

  // Quick Check needs results and a grid to act on.
  ui::TMainController& c = form.Controller();
  // Still disabled at this point, because no project or results are loaded yet.
  EXPECT_FALSE(form.Action(ui::TCommand::QuickCheck)->isEnabled());
  Recorder commands;
  // The recorder takes the place of the grid's check commands. It is cleared at the end of the
  // test, before this stack object is destroyed.
  c.SetCheckCommands(&commands);
  ASSERT_TRUE(c.OpenProjectFile(project));
  ASSERT_TRUE(form.Action(ui::TCommand::QuickCheck)->isEnabled());
  seen = false;
  WhenModal([&](QDialog* dialog) {
    seen = dialog->windowTitle() == "Quick Check/Uncheck";
    auto* edit = dialog->findChild<QLineEdit*>("ExtEdit");
    edit->setText("*.jpg");
    QTest::keyClick(edit, Qt::Key_Return);
    ByText<QPushButton>(*dialog, "Check")->click();
    edit->setText("*.gif");
    QTest::keyClick(edit, Qt::Key_Return);
    // Esc comes after a second extension was added without pressing "Check". The final assertion
    // shows that closing the dialog still kept "*.gif".
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  form.Action(ui::TCommand::QuickCheck)->trigger();
  EXPECT_TRUE(seen);
  EXPECT_EQ(commands.calls, std::vector<std::string>{"Check"});
  EXPECT_EQ(commands.extensions, std::vector<std::string>{"*.jpg"});
  // Esc closed it, and closing kept the change made after "Check".
  EXPECT_EQ(c.Settings().QuickCheckExt(), "*.jpg|*.gif");
  // Drops the controller's pointer to the local recorder before the recorder goes out of scope.
  c.SetCheckCommands(nullptr);
  form.close();
}

TEST_F(ResultsDialogs, ReopenFromTheFileMenuAndTheRuleList) {
  const std::string project = SaveProject();
  ui::ScriptedDialogs dialogs;
  // ScriptedDialogs is passed in so that error messages are recorded instead of shown on screen.
  TMainForm form(nullptr, &dialogs);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.Controller().AddRecent(project);
  // This file never exists. It is added last, so it is listed first, which puts the saved project
  // at menu index 1.
  form.Controller().AddRecent(files_.file("gone.kvelt"));
  // OnChanged rebuilds the Reopen menu from the recent list.
  form.Controller().OnChanged();
  auto* reopen = form.findChild<QMenu*>("ReopenMenu");
  ASSERT_TRUE(reopen);
  ASSERT_EQ(reopen->actions().size(), 2);
  EXPECT_TRUE(reopen->isEnabled());
  reopen->actions()[1]->trigger();
  // The project may finish loading over later event-loop runs, so the test waits for its single
  // group to appear.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Controller().Engine().FGroups.size() == 1; }));
  EXPECT_TRUE(form.windowTitle().endsWith("p.kvelt]"));
  // The list now starts with the reopened project; the menu follows.
  EXPECT_TRUE(reopen->actions()[0]->text().endsWith("p.kvelt"));

  auto* rules = form.findChild<QComboBox*>("AutoCheckCombo");
  ASSERT_TRUE(rules);
  // There are 12 rules, and index 8 has the tooltip "Longer file names".
  ASSERT_EQ(rules->count(), 12);
  rules->setCurrentIndex(8);
  EXPECT_EQ(form.Controller().Settings().AutoCheckType, 8);
  EXPECT_EQ(rules->toolTip(), "Longer file names");
  // After SetMethod(1), choosing rule 4 is refused. The combo returns to 8, and the error text is
  // recorded through the scripted dialogs.
  form.Controller().SetMethod(1);
  rules->setCurrentIndex(4);
  EXPECT_EQ(rules->currentIndex(), 8);
  EXPECT_EQ(dialogs.Texts(ui::ScriptedDialogs::Kind::Error),
            std::vector<std::string>{
                "The selected auto-check action is not applicable in equal files scan mode."});
  form.close();
}

}  // namespace
}  // namespace sorvelin::gui

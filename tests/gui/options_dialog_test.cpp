// The options dialog opened through the main window: a refused OK brings the cache folder back
// into view, an accepted one hides the unticked column of the results grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "config/project.h"
#include "config/settings.h"
#include "gui/main_form.h"
#include "gui/results_view.h"
#include "support/temp_dir.h"
#include "ui/main_controller.h"
#include "ui/options_form.h"

namespace sorvelin::gui {
namespace {

// Runs act on the first visible modal dialog other than skip.
void WhenModal(std::function<void(QDialog*)> act, QWidget* skip = nullptr) {
  // Polls the active modal widget every 20 ms; skip lets a watcher armed from inside one dialog
  // wait for the box that dialog raises instead.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act, skip] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog == skip || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    // act runs inside the dialog's modal loop, so a click in it that raises another box nests a
    // further loop and blocks until that box closes.
    act(dialog);
  });
  timer->start(20);
}

// Returns null when no push button carries the text; the test dereferences the result directly.
QPushButton* Button(QWidget& parent, const QString& text) {
  for (auto* button : parent.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

class OptionsDialog : public testing::Test {
 protected:
  // Points the settings store at a temporary folder, so saved options land there; TearDown removes
  // the variable again.
  void SetUp() override { setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1); }
  void TearDown() override { unsetenv("SORVELIN_CONFIG_HOME"); }

  // Builds an engine with one group of two images, saves it as a project and returns its path;
  // EXPECT is used because ASSERT can't return a value.
  std::string SaveProject() {
    TDVezere engine;
    auto group = std::make_unique<TDGroup>();
    for (const char* name : {"a.jpg", "b.png"}) {
      auto image = TDImage::CreateFromEntry("/photos/", {name, 100, 0, 0, 0});
      // Each image gets its group back-pointer as well as membership; the engine keeps ownership
      // through FImages.
      image->FGroup = group.get();
      group->Add(image.get());
      engine.FImages.push_back(std::move(image));
    }
    AppendGroup(engine.FGroups, std::move(group));
    TProject project;
    std::string error;
    const std::string path = files_.file("p.kvelt");
    EXPECT_TRUE(project.SaveAs(path, engine, error)) << error;
    return path;
  }

  test::TempDir store_{"store"};
  test::TempDir files_{"files"};
};

TEST_F(OptionsDialog, OpensFromTheWindowRefusesABadFolderAndHidesAColumnOnOk) {
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ui::TMainController& c = form.Controller();
  ASSERT_TRUE(c.OpenProjectFile(SaveProject()));
  auto* grid = form.findChild<TResultsView*>();
  ASSERT_TRUE(grid);
  EXPECT_FALSE(grid->isColumnHidden(2));
  ASSERT_TRUE(form.Action(ui::TCommand::Options)->isEnabled());
  // Kept so that the second OK can restore a folder that is accepted.
  const std::string cache = c.Settings().CacheFolder;

  bool seen = false;
  QString error, tab_after_refusal;
  bool edit_focused = false;
  WhenModal([&](QDialog* dialog) {
    seen = dialog->windowTitle() == "Options";
    auto* tabs = dialog->findChild<QTabWidget*>("PageControl");
    auto* edit = dialog->findChild<QLineEdit*>("CacheFolder");
    auto* folder_column = dialog->findChild<QCheckBox*>("Visible2");
    auto* types = dialog->findChild<QListWidget*>("FileTypesList");
    // Rejecting when a widget is missing makes trigger return, so the checks below fail instead of
    // leaving the test hanging.
    if (!tabs || !edit || !folder_column || !types) return dialog->reject();
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "General");
    EXPECT_EQ(folder_column->text(), "Folder");
    EXPECT_EQ(types->count(), 21);

    // A bar in the folder: the box, then the "General" tab and the edit again.
    edit->setText(edit->text() + "a|b");
    // setText doesn't emit textEdited, so the signal is sent by hand for the dialog to treat it as
    // a user edit.
    emit edit->textEdited(edit->text());
    // The tab is moved and the column unticked before OK, so the refusal must bring back "General"
    // and leave the column setting unstored.
    tabs->setCurrentIndex(2);
    folder_column->setChecked(false);
    // The nested watcher skips the Options dialog itself and waits for the error box; it is armed
    // before the click that raises the box.
    WhenModal(
        [&](QDialog* box) {
          error = box->findChild<QLabel*>("qt_msgbox_label")
                      ? box->findChild<QLabel*>("qt_msgbox_label")->text()
                      : QString();
          box->accept();
        },
        dialog);
    // Blocks until the nested watcher accepts the error box, after which the dialog's state can be
    // read.
    Button(*dialog, "OK")->click();
    tab_after_refusal = tabs->tabText(tabs->currentIndex());
    edit_focused = dialog->focusWidget() == edit;
    EXPECT_TRUE(dialog->isVisible());
    // Bit 2 (value 4) is still set, showing that the refused OK stored nothing.
    EXPECT_EQ(c.Settings().Columns & (1 << 2), 1 << 2);  // nothing stored yet

    edit->setText(QString::fromStdString(cache));
    emit edit->textEdited(edit->text());
    // This OK has a folder that is accepted, so the dialog closes and trigger returns.
    Button(*dialog, "OK")->click();
  });
  form.Action(ui::TCommand::Options)->trigger();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(error.startsWith("A folder name can't contain any of the following characters:"))
      << error.toStdString();
  EXPECT_EQ(tab_after_refusal, "General");
  EXPECT_TRUE(edit_focused);
  EXPECT_EQ(c.Settings().Columns & (1 << 2), 0);
  EXPECT_TRUE(grid->isColumnHidden(2));
  EXPECT_FALSE(grid->isColumnHidden(1));
  // A fresh TSettings reads the temporary store, so this shows the cleared column was also saved.
  EXPECT_EQ(TSettings().Columns & (1 << 2), 0);
}

}  // namespace
}  // namespace sorvelin::gui

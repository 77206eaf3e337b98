#include "gui/main_form.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/app_info.h"
#include "gui/app_icon.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/window_placement.h"

namespace sorvelin::gui {
namespace {

TEST(MainForm, CaptionIsTheTitleAndTheUnsavedProject) {
  TMainForm form;
  ASSERT_FALSE(AppTitle.empty());
  EXPECT_EQ(form.windowTitle().toStdString(), AppTitle + " - [untitled.kvelt] *");
  // The built-in icon renders (the resource is linked and the SVG support is there).
  EXPECT_FALSE(AppIcon().pixmap(32).isNull());
  EXPECT_FALSE(form.windowIcon().pixmap(32).isNull());
}

// Each test gets an empty settings store of its own.
class MainFormPlacement : public testing::Test {
 protected:
  void SetUp() override { setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1); }

  test::TempDir store_{"store"};
};

bool WaitForGeometry(QWidget& widget, const QRect& expected) {
  return QTest::qWaitFor([&] { return widget.geometry() == expected; });
}

TEST_F(MainFormPlacement, RoundTripThroughTheStore) {
  // No smaller than the window's minimum size.
  const QRect bounds(120, 90, 960, 660);
  {
    TMainForm form;
    form.show();
    // Nothing stored yet: the main window opens maximised.
    EXPECT_TRUE(form.isMaximized());
    form.showNormal();
    form.setGeometry(bounds);
    ASSERT_TRUE(WaitForGeometry(form, bounds));
    form.close();
  }
  EXPECT_EQ(ui::LoadPlacementRecord("MainForm", "MainForm"),
            (ui::PlacementRecord{120, 90, 1080, 750}));
  {
    TMainForm form;
    form.show();
    EXPECT_FALSE(form.isMaximized());
    EXPECT_TRUE(WaitForGeometry(form, bounds))
        << form.geometry().x() << "," << form.geometry().y() << " " << form.geometry().width()
        << "x" << form.geometry().height();
    form.setWindowState(Qt::WindowMaximized);
    form.close();
  }
  const auto record = ui::LoadPlacementRecord("MainForm", "MainForm");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->top, ui::kMaximisedTop);
  {
    TMainForm form;
    form.show();
    EXPECT_TRUE(form.isMaximized());
    form.close();
  }
}

TEST_F(MainFormPlacement, WindowStoredOffEveryMonitorIsCentred) {
  // A placement from a monitor that is gone: left of and above this desktop.
  ui::StorePlacementRecord("MainForm", "MainForm", {-3000, -2000, -2360, -1520});
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_FALSE(form.isMaximized());
  // The stored edges lie beyond the desktop's left and top, so the size is kept.
  EXPECT_EQ(form.size(), TMainForm::DefaultSize());
  const QRect screen = form.screen()->availableGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(form.frameGeometry()); }))
      << form.frameGeometry().x() << "," << form.frameGeometry().y();
  form.close();
}

TEST_F(MainFormPlacement, RightPanelCollapsedStaysSoAndComesBackFromTheGrip) {
  const auto splitter_of = [](TMainForm& form) {
    return form.findChild<QSplitter*>("MainSplitter");
  };
  {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QSplitter* splitter = splitter_of(form);
    ASSERT_TRUE(splitter);
    EXPECT_GE(splitter->sizes().last(), 280);
    QSplitterHandle* handle = splitter->handle(1);
    // A double click off the grip (near the handle's top) collapses the panel.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(handle->width() / 2, 5));
    EXPECT_EQ(splitter->sizes().last(), 0);
    form.close();
  }
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QSplitter* splitter = splitter_of(form);
  EXPECT_EQ(splitter->sizes().last(), 0);
  QSplitterHandle* handle = splitter->handle(1);
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(handle->width() / 2, handle->height() / 2));
  EXPECT_GE(splitter->sizes().last(), 280);
  form.close();
}

TEST_F(MainFormPlacement, KeysReachTheWindowAndTheFocusedControl) {
  ui::ScriptedDialogs dialogs;
  TMainForm form(nullptr, &dialogs);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* tabs = form.findChild<QTabWidget*>("BottomTabs");
  ASSERT_TRUE(tabs);
  tabs->setCurrentIndex(1);
  ASSERT_EQ(tabs->tabText(1), "Preview");
  form.FolderGrid()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form.FolderGrid(); }));
  TSettings& settings = form.Controller().Settings();
  const bool stretch = settings.AutoStretch;
  QTest::keyClick(form.FolderGrid(), Qt::Key_W);
  EXPECT_EQ(settings.AutoStretch, !stretch);
  QTest::keyClick(form.FolderGrid(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(settings.AutoStretch, !stretch);
  form.close();
}

// The cache list is not cut: the closed box is as wide as its longest name needs, and the open
// list shows every name whole.
TEST_F(MainFormPlacement, CacheListShowsWholeNames) {
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* cache = form.findChild<QComboBox*>("CacheList");
  ASSERT_TRUE(cache);
  ASSERT_GE(cache->count(), 3);
  EXPECT_GE(cache->width(), cache->sizeHint().width());
  const QFontMetrics fm(cache->view()->font());
  for (int i = 0; i < cache->count(); ++i)
    EXPECT_GT(cache->view()->minimumWidth(), fm.horizontalAdvance(cache->itemText(i)))
        << cache->itemText(i).toStdString();
  EXPECT_EQ(cache->view()->textElideMode(), Qt::ElideNone);
}

// Every key combination of the window belongs to one action: Qt takes a shared one for none. And
// Ctrl+O opens a project.
TEST_F(MainFormPlacement, NoTwoActionsShareAShortcut) {
  ui::ScriptedDialogs dialogs;
  TMainForm form(nullptr, &dialogs);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  std::map<QString, QString> owners;
  std::vector<std::string> shared;
  const auto take = [&](const QKeySequence& key, const QString& owner) {
    const auto [at, fresh] = owners.emplace(key.toString(), owner);
    if (!fresh)
      shared.push_back((key.toString() + ": " + at->second + " and " + owner).toStdString());
  };
  for (const QAction* action : form.findChildren<QAction*>()) {
    // A widget's own keys reach only that widget.
    if (action->shortcutContext() == Qt::WidgetShortcut) continue;
    for (const QKeySequence& key : action->shortcuts()) take(key, action->text());
  }
  for (const QShortcut* shortcut : form.findChildren<QShortcut*>())
    if (shortcut->context() != Qt::WidgetShortcut)
      for (const QKeySequence& key : shortcut->keys()) take(key, shortcut->objectName());
  EXPECT_TRUE(shared.empty()) << shared.front();
  EXPECT_EQ(owners.count("Ctrl+O"), 1u);

  QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(std::count_if(dialogs.calls().begin(), dialogs.calls().end(),
                          [](const auto& call) {
                            return call.kind == ui::ScriptedDialogs::Kind::PromptForFile;
                          }),
            1);
  form.close();
}

}  // namespace
}  // namespace sorvelin::gui

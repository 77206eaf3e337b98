// The scan dialogs follow their controllers.
#include "gui/scan_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>

#include "config/settings.h"
#include "support/idle_power.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/filter_form.h"
#include "ui/select_catalog_form.h"
#include "ui/shut_form.h"

namespace sorvelin::gui {
namespace {

// Returns the first child of type T below parent whose text() matches exactly, or nullptr if there
// is none.
template <class T>
T* ByText(QWidget& parent, const QString& text) {
  for (T* widget : parent.findChildren<T*>())
    if (widget->text() == text) return widget;
  return nullptr;
}

// Each test gets its own settings directory, plus a ScriptedDialogs that records any dialog the
// forms ask for.
class ScanDialogs : public testing::Test {
 protected:
  void SetUp() override { setenv("SORVELIN_CONFIG_HOME", store_.path().c_str(), 1); }
  void TearDown() override { unsetenv("SORVELIN_CONFIG_HOME"); }
  test::TempDir store_{"store"};
  ui::ScriptedDialogs dialogs_;
};

TEST_F(ScanDialogs, FilterDialogEnablesFieldsAndStoresIntoItsForm) {
  TSettings settings;
  ui::TFilterForm form(settings, dialogs_);
  TFilterFormDialog dialog(form, nullptr);
  auto* smaller = ByText<QCheckBox>(dialog, "File size smaller than:");
  ASSERT_TRUE(smaller);
  // Takes the first spin box among the check box's parent's descendants. value(0) gives nullptr
  // when there is none, which the next assertion catches.
  auto* size = smaller->parentWidget()->findChildren<QSpinBox*>().value(0);
  ASSERT_TRUE(size);
  EXPECT_FALSE(size->isEnabled());
  smaller->click();
  EXPECT_TRUE(size->isEnabled());
  size->setValue(42);

  auto* exts = dialog.findChild<QListWidget*>("ExtCheckListBox");
  const int before = exts->count();
  dialog.findChild<QLineEdit*>("ExtEdit")->setText("*.abc");
  QTest::keyClick(dialog.findChild<QLineEdit*>("ExtEdit"), Qt::Key_Return);
  // A new extension is appended at the end of the list and starts out checked.
  ASSERT_EQ(exts->count(), before + 1);
  EXPECT_EQ(exts->item(before)->checkState(), Qt::Checked);

  ByText<QPushButton>(dialog, "OK")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Only after OK do the form's fields hold the size setting and the new extension as the last,
  // checked entry.
  EXPECT_TRUE(form.DoNotMarkSmallerFileSize);
  EXPECT_EQ(form.SmallerFileSize, 42);
  EXPECT_EQ(form.Extensions.back(), (ui::TFilterForm::Extension{"*.abc", true}));
}

// On the dialog as the user has it (shown and active): Return in the extension edit adds the
// extension and presses no button; Delete clears the selected entries of either list.
TEST_F(ScanDialogs, FilterDialogKeysOnTheShownDialog) {
  TSettings settings;
  settings.Filter.FiltFolders = {"/a/", "/b/", "/c/"};
  ui::TFilterForm form(settings, dialogs_);
  TFilterFormDialog dialog(form, nullptr);
  // The dialog is shown and activated so that key presses go through the real window's
  // default-button handling.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  auto* exts = dialog.findChild<QListWidget*>("ExtCheckListBox");
  auto* edit = dialog.findChild<QLineEdit*>("ExtEdit");
  const int before = exts->count();
  edit->setFocus();
  edit->setText("*.abc");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(exts->count(), before + 1);
  EXPECT_EQ(exts->item(before)->text(), "*.abc");
  // A keypad Enter with the same text leaves the count unchanged and the dialog open.
  QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(exts->count(), before + 1);
  EXPECT_TRUE(dialog.isVisible());
  // dialogs_ records every dialog a form requests. An empty record means Enter pressed no button
  // that opens another dialog.
  EXPECT_TRUE(dialogs_.calls().empty());  // "Browse For Folders" was not opened

  exts->setFocus();
  // Selects the entry just added. Deleting it must also shrink form.Extensions back to the
  // original size.
  exts->setCurrentRow(before);
  QTest::keyClick(exts, Qt::Key_Delete);
  EXPECT_EQ(exts->count(), before);
  EXPECT_EQ(form.Extensions.size(), static_cast<size_t>(before));

  auto* folders = dialog.findChild<QListWidget*>("FoldersListBox");
  folders->setFocus();
  // Rows 0 and 2 are not next to each other, so Delete has to remove the whole selection, not just
  // a single range.
  folders->item(0)->setSelected(true);
  folders->item(2)->setSelected(true);
  QTest::keyClick(folders, Qt::Key_Delete);
  ASSERT_EQ(folders->count(), 1);
  EXPECT_EQ(folders->item(0)->text(), "/b/");
  EXPECT_TRUE(folders->item(0)->isSelected());
  EXPECT_TRUE(dialog.isVisible());
  // Closes the dialog without accepting it.
  dialog.reject();
}

TEST_F(ScanDialogs, CountdownShowsItsMessageAndCancels) {
  TSettings settings;
  settings.AfterScan = 2;
  test::IdlePower power(true);
  ui::TShutForm form(settings, power, nullptr, nullptr);
  TShutFormDialog dialog(form, nullptr);
  dialog.show();
  auto* label = dialog.findChild<QLabel*>("ShutLabel");
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->text().contains("Program will close after 30 sec..."));
  // The countdown runs in real time; allow up to 3 s for it to go from 30 to 29.
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().contains("after 29 sec"); }, 3000));
  ByText<QPushButton>(dialog, "Cancel")->click();
  // Cancel sets both the form's result and the dialog's result, so each side can see that the
  // countdown was cancelled.
  EXPECT_EQ(form.result(), ui::TShutForm::Result::Cancelled);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The dialogs with no system buttons: a title and nothing else in their frame (no minimise,
// maximise, close or window menu), and a fixed size.
TEST_F(ScanDialogs, DialogsWithoutSystemButtons) {
  TSettings settings;
  ui::TSelectCatalogForm catalog(settings, dialogs_);
  test::IdlePower power(true);
  settings.AfterScan = 2;
  ui::TShutForm shut(settings, power, nullptr, nullptr);
  // Both dialogs are checked in the same loop through QDialog pointers, and the unique_ptrs delete
  // them when the test ends.
  std::unique_ptr<QDialog> dialogs[] = {std::make_unique<TSelectCatalogDialog>(catalog, nullptr),
                                        std::make_unique<TShutFormDialog>(shut, nullptr)};
  for (auto& dialog : dialogs) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const Qt::WindowFlags flags = dialog->windowFlags();
    // The object name in each failure message shows which dialog broke the rule.
    EXPECT_TRUE(flags & Qt::WindowTitleHint) << dialog->objectName().toStdString();
    for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint})
      EXPECT_FALSE(flags & hint) << dialog->objectName().toStdString() << " " << hint;
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << dialog->objectName().toStdString();
    dialog->reject();
  }
}

}  // namespace
}  // namespace sorvelin::gui

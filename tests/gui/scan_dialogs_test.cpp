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

#include "config/settings.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/filter_form.h"
#include "ui/shut_form.h"

namespace sorvelin::gui {
namespace {

template <class T>
T* ByText(QWidget& parent, const QString& text) {
  for (T* widget : parent.findChildren<T*>())
    if (widget->text() == text) return widget;
  return nullptr;
}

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
  ASSERT_EQ(exts->count(), before + 1);
  EXPECT_EQ(exts->item(before)->checkState(), Qt::Checked);

  ByText<QPushButton>(dialog, "OK")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(form.DoNotMarkSmallerFileSize);
  EXPECT_EQ(form.SmallerFileSize, 42);
  EXPECT_EQ(form.Extensions.back(), (ui::TFilterForm::Extension{"*.abc", true}));
}

TEST_F(ScanDialogs, CountdownShowsItsMessageAndCancels) {
  TSettings settings;
  settings.AfterScan = 2;
  class NoPower : public IPowerActions {
    bool EnableShutdownPrivilege(bool) override { return true; }
    bool ExitSystem(ExitMode) override { return false; }
    bool SuspendSystem(bool) override { return false; }
    bool StandbyAllowed() override { return true; }
    bool HibernateAllowed() override { return true; }
  } power;
  ui::TShutForm form(settings, power, nullptr, nullptr);
  TShutFormDialog dialog(form, nullptr);
  dialog.show();
  auto* label = dialog.findChild<QLabel*>("ShutLabel");
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->text().contains("Program will close after 30 sec..."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().contains("after 29 sec"); }, 3000));
  ByText<QPushButton>(dialog, "Cancel")->click();
  EXPECT_EQ(form.result(), ui::TShutForm::Result::Cancelled);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace sorvelin::gui

/*
 * Exercises the QtDialogs message and input boxes by arming a polling timer before each blocking
 * call. The timer fires inside the box's own modal event loop, finds the visible box among the
 * top-level widgets, records what it shows into a SeenBox and then answers it, which lets the call
 * return. Each watcher must be armed before the call, because the call doesn't come back until its
 * box closes. The fixture shows and exposes an owner window first, so every box has a parent whose
 * centre can be compared.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "gui/qt_dialogs.h"

namespace sorvelin::gui {
namespace {

// Record of one answered box; seen stays false when no box appeared, so each test asserts it
// before trusting the other fields.
struct SeenBox {
  bool seen = false;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QPoint centre;
};

// Watches for the next message box, records what it shows and answers it by clicking `button`
// (or by Escape when button is NoButton). Runs from the box's own modal event loop.
void AnswerNextBox(QMessageBox::StandardButton button, SeenBox* seen) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, button, seen] {
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* candidate = qobject_cast<QMessageBox*>(widget);
      // Hidden boxes are skipped; if several are visible, the last one in the top-level list is
      // the one answered.
      if (candidate && candidate->isVisible()) box = candidate;
    }
    if (!box) return;
    // Stopping before answering gives exactly one answer per watcher, so a later AnswerNextBox
    // call arms a fresh timer for the next box.
    timer->stop();
    timer->deleteLater();
    *seen = {true,        box->windowTitle(),     box->text(),
             box->icon(), box->standardButtons(), box->frameGeometry().center()};
    // NoButton stands for dismissing the box with Escape, which lets Confirm be checked for what a
    // dismissal returns.
    if (button == QMessageBox::NoButton)
      QTest::keyClick(box, Qt::Key_Escape);
    else
      box->button(button)->click();
  });
  timer->start();
}

class MessageBoxes : public testing::Test {
 protected:
  // Waiting for exposure lets the owner's frame geometry settle before a box is centred over it.
  void SetUp() override {
    owner_ = std::make_unique<QWidget>();
    owner_->setWindowTitle("Owner");
    owner_->setGeometry(200, 150, 700, 500);
    owner_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner_.get()));
  }
  ui::WindowRef owner() { return ToWindowRef(owner_.get()); }

  QtDialogs dialogs_;
  std::unique_ptr<QWidget> owner_;
};

TEST_F(MessageBoxes, ErrorAndWarningHaveTheirCaptionIconAndOk) {
  SeenBox seen;
  AnswerNextBox(QMessageBox::Ok, &seen);
  dialogs_.ShowError("The catalog contains less than 2 files.", owner());
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.caption, "Error");
  EXPECT_EQ(seen.text, "The catalog contains less than 2 files.");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  // Reset so that a warning box that never appears can't pass on the error box's leftover record.
  seen = SeenBox{};
  AnswerNextBox(QMessageBox::Ok, &seen);
  dialogs_.ShowWarning(
      "Stand-by is not supported on this system!\r\nPlease change the after scan "
      "setting.",
      owner());
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.caption, "Warning");
  // The expected text shows that the \r\n pair reaches the box as a single \n.
  EXPECT_EQ(seen.text,
            "Stand-by is not supported on this system!\nPlease change the after scan setting.");
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  // Centred over the owner, which is the only window and so also the active one if any.
  const QPoint owner_centre = owner_->frameGeometry().center();
  // Allows two pixels of rounding; for example, a centre off by one in both x and y gives a
  // Manhattan length of 2 and still passes.
  EXPECT_LE((seen.centre - owner_centre).manhattanLength(), 2)
      << seen.centre.x() << "," << seen.centre.y();
}

TEST_F(MessageBoxes, ConfirmAsksYesOrNo) {
  struct Case {
    QMessageBox::StandardButton answer;
    bool expected;
  } cases[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}, {QMessageBox::NoButton, false}};
  for (const auto& c : cases) {
    SeenBox seen;
    AnswerNextBox(c.answer, &seen);
    EXPECT_EQ(dialogs_.Confirm("Remove the selected folders?", owner()), c.expected) << c.answer;
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.caption, "Confirm");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
  }
}

// The input box is wide enough for its whole title beside the title bar's buttons, and gives
// back what was typed.
TEST_F(MessageBoxes, InputBoxFitsItsTitle) {
  // Captured by reference; the lambda runs inside InputQuery's modal loop, so both values are set
  // before the checks below read them.
  int width = 0, title = 0;
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    QInputDialog* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QInputDialog*>(widget);
          candidate && candidate->isVisible())
        box = candidate;
    if (!box) return;
    timer->stop();
    timer->deleteLater();
    QFont bold = box->font();
    bold.setBold(true);
    width = box->width();
    // The title is measured in a bold copy of the dialog's font.
    title = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
    auto* edit = box->findChild<QLineEdit*>();
    edit->setText("Holidays");
    // Accepting after setText makes InputQuery return true and overwrite "Default" with
    // "Holidays".
    box->accept();
  });
  timer->start();
  std::string value = "Default";
  ASSERT_TRUE(dialogs_.InputQuery("Enter Cache Name", "Cache Name", value));
  EXPECT_EQ(value, "Holidays");
  EXPECT_GE(width, title + kTitleBarReserve);
}

}  // namespace
}  // namespace sorvelin::gui

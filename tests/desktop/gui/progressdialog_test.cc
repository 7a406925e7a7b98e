// The progress window: hidden until its own delay passes (the base's show
// timer disarmed), a cancel that keeps it hidden, a reject that can be
// switched off, the width hint and the modality without a parent.

#include "desktop/gui/progressdialog.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "desktop/settings/platform.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using Gui::ProgressDialog;

// The dialog's armed timers, the base's own show timer among them.
int ArmedTimers(const ProgressDialog& dialog) {
  int n = 0;
  for (const QTimer* t : dialog.findChildren<QTimer*>())
    if (t->isActive()) ++n;
  return n;
}

TEST(ProgressDialogTest, ADelayOfZeroShowsTheDialogOnceTheEventLoopRuns) {
  ProgressDialog dialog;
  // QProgressDialog arms a show of its own at construction, which would
  // show the window after its minimum duration, delay or not.
  EXPECT_EQ(ArmedTimers(dialog), 0);
  dialog.setDelayInSeconds(0);
  dialog.startAutoShowTimer();
  EXPECT_EQ(ArmedTimers(dialog), 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return dialog.isVisible(); }, 2000));
  EXPECT_EQ(dialog.objectName(), "progress");
}

TEST(ProgressDialogTest, ASecondStartDoesNotRestartTheDelay) {
  ProgressDialog dialog;
  dialog.setDelayInSeconds(1);
  dialog.startAutoShowTimer();
  QTimer* first = nullptr;
  for (QTimer* t : dialog.findChildren<QTimer*>())
    if (t->isActive()) first = t;
  ASSERT_TRUE(first);
  const int left = first->remainingTime();
  QTest::qWait(30);
  dialog.startAutoShowTimer();
  EXPECT_EQ(ArmedTimers(dialog), 1);
  EXPECT_TRUE(first->isActive());
  EXPECT_LT(first->remainingTime(), left);
}

TEST(ProgressDialogTest, ACancelBeforeTheDelayKeepsTheDialogHidden) {
  ProgressDialog dialog;
  dialog.setDelayInSeconds(0);
  dialog.startAutoShowTimer();
  dialog.cancel();
  QTest::qWait(50);
  EXPECT_FALSE(dialog.isVisible());
  // After a cancel a new start arms nothing.
  dialog.stopAutoShowTimer();
  dialog.startAutoShowTimer();
  EXPECT_EQ(ArmedTimers(dialog), 0);
  QTest::qWait(20);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(ProgressDialogTest, AStoppedTimerNeverShowsTheDialogAndANewOneCanBeArmed) {
  ProgressDialog dialog;
  dialog.setDelayInSeconds(0);
  dialog.startAutoShowTimer();
  dialog.stopAutoShowTimer();
  QTest::qWait(50);
  EXPECT_FALSE(dialog.isVisible());
  dialog.startAutoShowTimer();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return dialog.isVisible(); }, 2000));
}

TEST(ProgressDialogTest, WithRejectSwitchedOffRejectLeavesTheDialogAsItIs) {
  ProgressDialog dialog;
  dialog.show();
  dialog.enableReject(false);
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  ProgressDialog hidden;
  hidden.enableReject(false);
  hidden.reject();
  EXPECT_FALSE(hidden.isVisible());
  dialog.enableReject(true);
  dialog.reject();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(ProgressDialogTest, TheHintWidthFixesTheWidthAndNoneTakesTheBasesProposal) {
  ProgressDialog dialog;
  EXPECT_EQ(dialog.width(), 500);
  EXPECT_EQ(dialog.sizeHint().width(), 500);
  const int proposed = dialog.QProgressDialog::sizeHint().width();
  for (int hint : {0, -20}) {
    dialog.setHintWidth(hint);
    dialog.lockSize();
    EXPECT_EQ(dialog.width(), proposed) << hint;
    EXPECT_EQ(dialog.minimumWidth(), dialog.maximumWidth()) << hint;
  }
  dialog.setHintWidth(640);
  dialog.lockSize();
  EXPECT_EQ(dialog.width(), 640);
  EXPECT_EQ(dialog.size(), dialog.minimumSize());
}

TEST(ProgressDialogTest, ModalOnlyWithAParentAndBusyWithoutAnEnd) {
  ProgressDialog alone;
  EXPECT_EQ(alone.windowModality(), Qt::NonModal);
  EXPECT_EQ(alone.windowTitle(), Platform::ApplicationName());
  QWidget parent;
  ProgressDialog child(&parent);
  EXPECT_EQ(child.windowModality(), Qt::WindowModal);
  EXPECT_TRUE(child.windowFlags().testFlag(Qt::WindowSystemMenuHint));
  child.setIndeterminate();
  EXPECT_EQ(child.minimum(), 0);
  EXPECT_EQ(child.maximum(), 0);
}

}  // namespace

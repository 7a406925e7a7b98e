// The shell workspace while a server command hangs (a scripted peer that
// never answers): the question before the commands are stopped, and the
// bounded wait of a switch that does not ask, which cancels what still
// runs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspacemanager.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/shell/testutil_hungcommand.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

// Keeps a server command running while the workspace is told to switch or to stop its commands,
// and checks what the user is asked, how long the caller waits and whether the command is
// cancelled. StartHungCommand puts a gated task on the workspace's context and collects its
// messages, where the cancellation text later turns up. Each test calls it first, because without
// a running command there is no question. The drain time is cut to 300 ms where commands really
// get stopped.
class HungCommandTest : public HungCommandFixture {
 protected:
  // A command that has its first row and then waits for the server.
  bool StartHungCommand() {
    auto* task = new GatedTask(Op::OP_FILES, &gate);
    // Connected before the task is scheduled, so no message is missed. Trimmed, because the tests
    // look for a whole list entry equal to kCancelled.
    QObject::connect(task, &Op::Operation::message,
                     [this](const Op::Operation&, const Op::Message& m) { messages << m.formatted().trimmed(); });
    ws->context()->scheduleTask(task);
    // The task has to be at the gate before it is opened. A false result stops the calling test at
    // its ASSERT_TRUE.
    if (!QxTest::WaitUntil([&] { return gate.waiting == 1; }, 20000)) return false;
    gate.open();
    return ws->inProgress();
  }

  QStringList messages;
};

const char kCancelled[] = "Operation cancelled by user.";

TEST_F(HungCommandTest, ASwitchThatDoesNotAskWaitsWithinItsBoundAndCancels) {
  ASSERT_TRUE(StartHungCommand());
  ws->setQueueDrainMsForTesting(300);
  QSignalSpy cancels(ws.get(), &Shell::Workspace::cancelOperations);
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(ws->changeWorkspace("", Shell::Workspace::IgnoreRunningOperations));
  // The command never ends by itself, so at least one drain period passes in full. The upper limit
  // leaves wide room above the expected 600 ms.
  EXPECT_GE(timer.elapsed(), 300);
  EXPECT_LT(timer.elapsed(), 5000) << "two waits of 300 ms";
  EXPECT_EQ(cancels.count(), 1);
  // The switch is complete although the command may still be ending, which is waited for next.
  EXPECT_EQ(ws->configuration().client(), "");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !ws->inProgress(); }, 20000));
  EXPECT_TRUE(messages.contains(kCancelled)) << messages.join(" | ").toStdString();
}

TEST_F(HungCommandTest, TheQuestionBeforeStoppingCommandsWhenSwitchingAndWhenQuitting) {
  const QString name = Platform::ApplicationName();
  // The name appears in the window title and in the question on quitting, so it is fixed here and
  // put back at the end.
  Platform::SetApplicationName("QXSandboxConfig");
  const struct {
    bool quitting;
    const char* click;
    bool stopped;
    const char* text;
    const char* informative;
    const char* accept;
    const char* reject;
  } cases[] = {
      {false, "dontSwitch", false, "Do you want to switch workspaces?",
       "This operation will stop currently running server commands but will not corrupt data.", "Switch",
       "Don't Switch"},
      {true, "no", false,
       "QXSandboxConfig is still running server commands.  Do you want to stop those commands?\nStopping may result "
       "in partial completion of commands, but will not corrupt your data.",
       "", "Yes", "No"},
      {true, "yes", true, nullptr, nullptr, nullptr, nullptr},
  };
  ASSERT_TRUE(StartHungCommand());
  ws->setQueueDrainMsForTesting(300);
  QSignalSpy cancels(ws.get(), &Shell::Workspace::cancelOperations);
  // The two refusals come first because they leave the command running for the next row. The
  // acceptance comes last; the cancel count therefore goes 0, 0, 1.
  for (const auto& c : cases) {
    QStringList seen;
    GuiTest::ModalWatch watch(GuiTest::ClickButton(c.click, [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_TRUE(box);
      // The accepting row only has its button clicked; its texts were compared in the row before.
      if (!c.text) return;
      EXPECT_EQ(box->text(), c.text);
      EXPECT_EQ(box->informativeText(), c.informative);
      EXPECT_EQ(box->windowTitle(), "QXSandboxConfig");
      EXPECT_EQ(box->icon(), QMessageBox::Warning);
      ASSERT_EQ(box->buttons().size(), 2);
      // The refusing button is both default and escape button, so neither Enter nor Escape stops a
      // command.
      EXPECT_EQ(box->defaultButton()->text(), c.reject);
      EXPECT_EQ(box->escapeButton()->text(), c.reject);
      for (QAbstractButton* b : box->buttons()) seen << b->text();
    }));
    EXPECT_EQ(ws->stopRunningOperations(c.quitting), c.stopped) << c.click;
    EXPECT_EQ(watch.seen(), 1) << c.click;
    if (c.text) {
      EXPECT_EQ(seen, QStringList({c.accept, c.reject}));
    }
    EXPECT_EQ(cancels.count(), c.stopped ? 1 : 0) << c.click;
  }
  EXPECT_TRUE(messages.contains(kCancelled)) << messages.join(" | ").toStdString();
  // Nothing runs: no question.
  GuiTest::ModalWatch none([](QWidget* modal) { modal->close(); });
  // With no command left the answer is true at once. Had a box come up, the watch would close it
  // and count it.
  EXPECT_TRUE(ws->stopRunningOperations(false));
  EXPECT_EQ(none.seen(), 0);
  Platform::SetApplicationName(name);
}

TEST_F(HungCommandTest, OnScreenTheSwitchQuestionWhileACommandRuns) {
  ASSERT_TRUE(StartHungCommand());
  // Filled in while the box is open and compared after changeWorkspace has returned, when the box
  // may be gone.
  QString grab, informative, defaultButton;
  bool informativeShown = false;
  GuiTest::ModalWatch watch(GuiTest::ClickButton("dontSwitch", [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_TRUE(box);
    grab = GuiTest::SaveGrab(box);
    // Found by the object name Qt gives the label inside its message box; without informative text
    // there may be no such label, hence the null checks.
    const auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    informativeShown = label && label->isVisible();
    informative = label ? label->text() : QString();
    defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
  }));
  // A refused question makes the switch fail: the client stays and the command is not touched.
  EXPECT_FALSE(ws->changeWorkspace("", Shell::Workspace::CheckRunningOperations));
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_FALSE(grab.isEmpty());
  EXPECT_TRUE(informativeShown);
  EXPECT_EQ(informative, "This operation will stop currently running server commands but will not corrupt data.");
  EXPECT_EQ(defaultButton, "Don't Switch");
  EXPECT_EQ(ws->configuration().client(), "ws");
  EXPECT_TRUE(ws->inProgress()) << "the command runs on";
}

}  // namespace

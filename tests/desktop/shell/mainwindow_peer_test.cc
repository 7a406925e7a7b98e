// The main window's cancel command against a command that hangs at a
// scripted server: enabled while it runs, and cancelling it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <memory>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/mainwindow.h"
#include "desktop/shell/workspacemanager.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/shell/testutil_hungcommand.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

// A command that hangs at a scripted server after its first row.
class MainWindowCancelTest : public HungCommandFixture {
 protected:
  void SetUp() override {
    HungCommandFixture::SetUp();
    // The global store outlives a single test, so the commands are defined only if an earlier test
    // has not done so.
    if (!ActionStore::Global()->findAction(CMD_CANCEL_OPERATION))
      ObjectCommandGlobals::DefineObjectCommands(qApp, ActionStore::Global());
  }
};

TEST_F(MainWindowCancelTest, TheCancelActionIsEnabledWhileACommandRunsAndCancelsIt) {
  Shell::MainWindow main(nullptr, {}, ws.get());
  auto* focus = new QLineEdit;
  main.setCentralWidget(focus);
  main.show();
  QApplication::setActiveWindow(&main);
  focus->setFocus();
  // Focus arrives through the event loop, so it has to be waited for.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return focus->hasFocus(); }, 5000));
  CmdAction* clone = main.cloneCancelAction(&main);
  ASSERT_TRUE(clone);
  clone->validate();
  EXPECT_FALSE(clone->isEnabled());

  QStringList messages;
  auto* task = new GatedTask(Op::OP_FILES, &gate);
  QObject::connect(task, &Op::Operation::message,
                   [&](const Op::Operation&, const Op::Message& m) { messages << m.formatted().trimmed(); });
  ws->context()->scheduleTask(task);
  // No validate() call comes before this check or the last one: the clone must follow the start
  // and end of the context's work by itself.
  EXPECT_TRUE(clone->isEnabled()) << "revalidated as the context began";
  // The gate is opened only once the task is known to be waiting at it, so the cancel below meets
  // a command that has really started.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return gate.waiting == 1; }, 20000));
  gate.open();

  EXPECT_TRUE(main.handleCommand(CMD_CANCEL_OPERATION, QVariant()));
  // The cancel command returns before the work has necessarily ended. Waiting for an idle context
  // makes sure that the messages are complete, and that nothing writes to the local list later.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !ws->context()->isBusy(); }, 20000));
  EXPECT_TRUE(messages.contains("Operation cancelled by user.")) << messages.join(" | ").toStdString();
  EXPECT_FALSE(clone->isEnabled()) << "revalidated as the context ended";
}

}  // namespace

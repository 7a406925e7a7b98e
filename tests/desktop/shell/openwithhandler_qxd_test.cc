// The open-with handler against the built qxd: an older revision of a
// depot file is printed by the agent into the engine's private folder and
// the helper application is started once with the printed copy.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/stash.h"
#include "desktop/op/filesystem.h"
#include "desktop/shell/openwithhandler.h"
#include "desktop/shell/workspaceid.h"
#include "tests/desktop/shell/testutil_openwith.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class OpenWithHandlerAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so this check is
    // what stops the rest from running without a server.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(records.isValid());
    // Set before any helper starts, because a child process takes its environment from this one at
    // launch.
    qputenv("QX_OPEN_RECORD", records.path().toUtf8());
    ASSERT_TRUE(MakeClient("ws1"));
    WriteFile("ws1/a.txt", "first text\n");
    Ok({"add", "a.txt"});
    Ok({"submit", "-d", "first"});
    Ok({"edit", "a.txt"});
    WriteFile("ws1/a.txt", "second text\n");
    // The depot now holds "first text" as revision 1 and "second text" as revision 2, so a print
    // that ignored the requested revision would show the wrong text below.
    Ok({"submit", "-d", "second"});
  }
  void TearDown() override {
    qunsetenv("QX_OPEN_RECORD");
    ShellWorkspaceOnQxdTest::TearDown();
  }

  QTemporaryDir records;
};

TEST_F(OpenWithHandlerAgainstQxdTest, AnOlderRevisionIsPrintedPrivatelyAndOpenedOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  Ptr<Obj::FileRevision> first = ws->stash()->createFileRevision("//depot/a.txt", "1");
  ASSERT_TRUE(first);
  OpenWithTest::NotingHandler handler;
  QAction action(nullptr);
  const Gui::Command command(CMD_OPEN_WITH_APP, QVector<Ptr<Obj::Object>>{Ptr<Obj::Object>(first.get())}, 0);
  handler.customizeAction(command, ws.get(), &action);
  EXPECT_TRUE(action.isEnabled());
  EXPECT_TRUE(handler.handle(command, ws.get(), QStringLiteral(OPENHELPER_PROGRAM)));
  // The copy exists once the agent has answered, which is after handle() has returned, so the test
  // waits for the opening.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !handler.opened.isEmpty(); }, 20000));
  ASSERT_EQ(handler.opened.size(), 1);
  ASSERT_EQ(handler.opened[0].size(), 1);
  const QString copy = handler.opened[0][0];
  const QString privateFolder = Op::FileSystem::TmpDirName();
  ASSERT_FALSE(privateFolder.isEmpty());
  // The closing slash matters: without it a sibling folder whose name begins with the private
  // folder's name would pass too.
  EXPECT_TRUE(QFileInfo(copy).absoluteFilePath().startsWith(QDir(privateFolder).absolutePath() + "/"))
      << copy.toStdString();
  EXPECT_EQ(OpenWithTest::Contents(copy), "first text\n");
  const QList<QStringList> starts = OpenWithTest::Starts(records.path(), 1);
  // One start with one argument: the outer list counts the launches, the inner one holds that
  // launch's arguments.
  EXPECT_EQ(starts, QList<QStringList>{{copy}});
}

}  // namespace

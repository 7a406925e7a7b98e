// The applets' suites against the built qxd.

#ifndef QX_TESTS_DESKTOP_APPLETS_TESTUTIL_APPLETSQXD_H
#define QX_TESTS_DESKTOP_APPLETS_TESTUTIL_APPLETSQXD_H

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "desktop/applets/applets.h"
#include "desktop/op/context.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspaceapplets.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace AppletsTest {

// Alice's workspace ws1 on a fresh qxd.
class OnQxd : public ShellWorkspaceOnQxdTest {
 protected:
  OnQxd() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
  }
  // Opens ws1 and waits for its first exchange with the server.
  void OpenAndWait() {
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    ASSERT_TRUE(ws->context()->wait(20000));
  }
  // Writes the file under ws1's root, making its folders.
  void write(const QString& name, const QByteArray& bytes) {
    const QString path = QString::fromStdString(Path("ws1")) + "/" + name;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
};

// The same, with the applets installed for the suite.
class InstalledOnQxd : public OnQxd {
 protected:
  static void SetUpTestSuite() { Applets::Install(); }
  static void TearDownTestSuite() {
    Shell::WorkspaceApplets::Install(nullptr);
    Gui::PaneAppletFactory::Install(nullptr);
    Platform::SetWebkitCompatible(false);
  }
};

}  // namespace AppletsTest

#endif

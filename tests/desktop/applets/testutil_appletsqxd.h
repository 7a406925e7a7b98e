// The applets' suites against the built qxd: alice's workspace ws1 made on a
// fresh server, and the applets installed for the suite.

#ifndef QX_TESTS_DESKTOP_APPLETS_TESTUTIL_APPLETSQXD_H
#define QX_TESTS_DESKTOP_APPLETS_TESTUTIL_APPLETSQXD_H

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "desktop/applets/applets.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspaceapplets.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace AppletsTest {

class InstalledOnQxd : public ShellWorkspaceOnQxdTest {
 protected:
  InstalledOnQxd() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  static void SetUpTestSuite() { Applets::Install(); }
  static void TearDownTestSuite() {
    Shell::WorkspaceApplets::Install(nullptr);
    Gui::PaneAppletFactory::Install(nullptr);
    Platform::SetWebkitCompatible(false);
  }
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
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

}  // namespace AppletsTest

#endif

// The applets' suites against the built qxd.

#ifndef QX_TESTS_DESKTOP_APPLETS_TESTUTIL_APPLETSQXD_H
#define QX_TESTS_DESKTOP_APPLETS_TESTUTIL_APPLETSQXD_H

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QString>

#include <memory>

#include "desktop/applets/applets.h"
#include "desktop/applets/qxcentralsettingsfile.h"
#include "desktop/gui/panes/centralsettingsfile.h"
#include "desktop/op/context.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/shell/workspaceapplets.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace AppletsTest {

// Alice's workspace ws1 on a fresh qxd.
class OnQxd : public ShellWorkspaceOnQxdTest {
 protected:
  OnQxd() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    // What the applets keep beside the settings (web storage, cookies) goes
    // into the test's folder too.
    configDir = Platform::ConfigDir().path();
    Platform::SetConfigDirPath(settings.path());
    pageState.reset(new GlobalPageState);
    ASSERT_TRUE(MakeClient("ws1"));
  }
  void TearDown() override {
    if (Op::Context* c = ws ? ws->context() : nullptr) c->shutdown(20000);
    ws.reset();
    if (pageState) pageState->restore();
    pageState.reset();
    ShellWorkspaceOnQxdTest::TearDown();
    Platform::SetConfigDirPath(configDir);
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

 private:
  QString configDir;
  std::unique_ptr<GlobalPageState> pageState;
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
  // Names //depot/settings/settings.js everyone's central settings file,
  // allows and trusts this server's applets, and opens ws1 anew until its
  // settings load ends; loaded holds the load's signals.
  void OpenWithCentralSettings(std::unique_ptr<QSignalSpy>* loaded) {
    QxOptions o;
    o.input =
        "Protections:\n\twrite user * * //...\n\tsuper user alice * //...\n"
        "\tread user * centralsettings //depot/settings/settings.js\n";
    const QxResult r = Qx({"protect", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    Shell::AppletPermissions p;
    p.restore();
    p.setAppletsAllowed(true);
    p.addTrustedServer(Config().port());
    p.save();

    const Shell::WorkspaceScopeName scope(Config());
    ASSERT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    QXCentralSettingsFile* file = QXCentralSettingsFile::Of(ws.get());
    ASSERT_TRUE(file);
    *loaded = std::make_unique<QSignalSpy>(file, &CentralSettingsFile::loaded);
    ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !(*loaded)->isEmpty(); }, 30000))
        << file->startupInfo().join('\n').toStdString();
  }
};

}  // namespace AppletsTest

#endif

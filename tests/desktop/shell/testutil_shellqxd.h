// Shell workspaces against the built qxd: a private settings folder, a
// preferences manager and the application the test names for the whole
// test; the workspace ws goes, its connection closed, before the server
// stops. A test's SetUp prepares the server after this one's.
// Ws1OnQxdTest: alice's empty workspace ws1 made, ws open on it and
// connected.

#ifndef QX_TESTS_DESKTOP_SHELL_TESTUTIL_SHELLQXD_H
#define QX_TESTS_DESKTOP_SHELL_TESTUTIL_SHELLQXD_H

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "desktop/op/configuration.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "tests/e2e/e2etest.h"

class ShellWorkspaceOnQxdTest : public QxdTest {
 protected:
  explicit ShellWorkspaceOnQxdTest(Platform::AppKey app = Platform::QXSandboxConfigAppKey) : app(app) {}
  void SetUp() override {
    QxdTest::SetUp();
    ASSERT_TRUE(settings.isValid());
    XMLManager::setConfigDir(settings.path());
    Prefs::pRawManager = new Prefs::Manager;
    appKey = Platform::getAppKey();
    Platform::SetApplication(app);
  }
  void TearDown() override {
    if (Op::Context* c = ws ? ws->context() : nullptr) c->shutdown(20000);
    ws.reset();
    Platform::SetApplication(appKey);
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
    XMLManager::unloadModule(QLatin1String(Shell::CONNECTIONMAPMODULE));
    XMLManager::setConfigDir(QString());
    QxdTest::TearDown();
  }
  // Makes alice's workspace name, rooted at the scratch folder of its name
  // and mapping the whole depot; whether the server took it.
  bool MakeClient(const std::string& name) {
    QxOptions o;
    o.input = "Client: " + name + "\nOwner: alice\nRoot: " + Path(name) + "\nView:\n\t//depot/... //" + name + "/...\n";
    return Qx({"client", "-i"}, o).status == 0;
  }
  // alice on this server, in client.
  Op::Configuration Config(const QString& client = QStringLiteral("ws1")) const {
    Op::Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser("alice");
    c.setClient(client);
    return c;
  }
  // A command as alice in client, run in its root folder, which must
  // succeed.
  void Ok(const std::vector<std::string>& command, const std::string& client = "ws1") {
    QxOptions o;
    o.client = client;
    o.dir = client;
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
  }
  // ws as alice's shell workspace on client, connected.
  void OpenWorkspace(const QString& client = QStringLiteral("ws1")) {
    const Shell::WorkspaceScopeName scope(Config(client));
    ASSERT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    ASSERT_EQ(ws->init(Config(client), false), Op::CCS_Ok);
  }

  QTemporaryDir settings;
  std::unique_ptr<Shell::Workspace> ws;

 private:
  Platform::AppKey app;
  Platform::AppKey appKey = Platform::NoAppKey;
};

class Ws1OnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    ASSERT_TRUE(ws->context()->wait(20000));
  }
};

#endif

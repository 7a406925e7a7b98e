// The central server page pointed at a sandbox's broker port: a sandbox
// cannot be made from a sandbox.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "desktop/sandboxconfig/hostandport.h"
#include "desktop/sandboxconfig/sandboxcentralserverpage.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/connectionmap.h"
#include "tests/desktop/sandboxconfig/testutil_centralpage.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/desktop/sandboxconfig/testutil_wizard.h"
#include "tests/support/scratch_dir.h"

namespace {

// The settings a shell workspace reads, private to one case.
struct ScopedShellSettings {
  ScopedShellSettings() {
    XMLManager::setConfigDir(dir.path());
    Prefs::pRawManager = new Prefs::Manager;
    appKey = Platform::getAppKey();
    Platform::SetApplication(Platform::QXSandboxConfigAppKey);
  }
  ~ScopedShellSettings() {
    Platform::SetApplication(appKey);
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
    XMLManager::unloadModule(QLatin1String(Shell::CONNECTIONMAPMODULE));
    XMLManager::setConfigDir(QString());
  }
  QTemporaryDir dir;
  Platform::AppKey appKey = Platform::NoAppKey;
};

// Whatever user is typed: the sandbox's own, whom its protections admit,
// none (the one running the wizard, whom they do not) or another; at its
// broker port or its local server's. A central server is no sandbox for a
// user it does not know either.
TEST_F(WizardSandboxTest, TheCentralPageRefusesASandboxBroker) {
  ScopedShellSettings settings;
  EnvGuard env{{"QXUSER"}};
  setenv("QXUSER", "somebody-else", 1);
  const QString sandbox = "The selected connection is a QXSandbox instance. Cannot create a sandbox from a sandbox.";
  const QString localServer = QStringLiteral("localhost:%1").arg(Sandbox().qxdPort);
  struct Case {
    const char* name;
    QString address;
    QString user;
    bool refusedAsSandbox;
  } cases[] = {
      {"the sandbox's user", BrokerPort(), "alice", true},
      {"no user", BrokerPort(), "", true},
      {"another user", BrokerPort(), "bob", true},
      {"its local server", localServer, "bob", true},
      {"a central server", QString::fromStdString(CentralPort()), "nobody-here", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList address = toHostAndPort(c.address);
    ASSERT_EQ(address.size(), 2);
    RecordingCentralProvider provider;
    SandboxCentralServerPage page(&provider);
    page.init(address[0], address[1], c.user, QString(), "alice-ws", QString());
    QString error;
    EXPECT_FALSE(page.validate(address[0], address[1], c.user, QString(), "alice-ws", QString(), error));
    if (c.refusedAsSandbox)
      EXPECT_EQ(error, sandbox);
    else
      EXPECT_NE(error, sandbox);
    EXPECT_TRUE(provider.replications.isEmpty());
    EXPECT_FALSE(page.getWorkspace());
  }
}

}  // namespace

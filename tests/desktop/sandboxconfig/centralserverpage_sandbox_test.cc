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

TEST_F(WizardSandboxTest, TheCentralPageRefusesASandboxBroker) {
  ScopedShellSettings settings;
  // Every check names the typed user, the sandbox's own, whom its
  // protections admit; the one running the wizard they do not.
  EnvGuard env{{"QXUSER"}};
  setenv("QXUSER", "somebody-else", 1);
  const QStringList address = toHostAndPort(BrokerPort());
  ASSERT_EQ(address.size(), 2);
  RecordingCentralProvider provider;
  SandboxCentralServerPage page(&provider);
  page.init(address[0], address[1], "alice", QString(), "alice-ws", QString());
  QString error;
  EXPECT_FALSE(page.validate(address[0], address[1], "alice", QString(), "alice-ws", QString(), error));
  EXPECT_EQ(error, "The selected connection is a QXSandbox instance. Cannot create a sandbox from a sandbox.");
  EXPECT_TRUE(provider.replications.isEmpty());
  EXPECT_FALSE(page.getWorkspace());
}

}  // namespace

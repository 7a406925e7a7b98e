// The central server page against the client library's scripted peer, for
// what qxd cannot be made to say: an old protocol level, a list that never
// comes.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "desktop/sandboxconfig/sandboxcentralserverpage.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/sandboxconfig/testutil_centralpage.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"

namespace {

class CentralServerPageOnPeerTest : public ClientEnvTest {};

TEST_F(CentralServerPageOnPeerTest, ProtocolLevel29IsTooOldAnd30Passes) {
  struct Case {
    const char* level;
    bool ok;
  };
  for (const Case& c : {Case{"29", false}, Case{"30", true}}) {
    SCOPED_TRACE(c.level);
    ScriptedPeer peer;
    peer.SetProtocol("server2", c.level);
    peer.On("info").Send("client-FstatInfo", {{"userName", "dev"}, {"clientName", "*unknown*"}});
    peer.Start(1);
    const QString port = QString::fromStdString(peer.Port().substr(peer.Port().rfind(':') + 1));
    RecordingCentralProvider provider;
    SandboxCentralServerPage page(&provider);
    page.init("127.0.0.1", port, "dev", QString(), QString(), QString());
    QString error;
    EXPECT_EQ(page.validatePort("127.0.0.1", port, error), c.ok);
    const QString tooOld(
        "The server you have chosen does not meet minimal QXSandbox requirements.\n"
        "QXSandbox can only be connected to Vostrell Servers of version 2010.2 or greater.");
    EXPECT_EQ(error, c.ok ? QString() : tooOld);
    peer.Join();
  }
}

// The page opens several connections (checks, then the workspace's list);
// the peer serves them all and holds the list's connection unanswered.
TEST_F(CentralServerPageOnPeerTest, WorkspaceListThatNeverComesTimesOut) {
  ScriptedPeer peer;
  peer.SetProtocol("server2", "30");
  peer.On("info").Send("client-FstatInfo", {{"userName", "dev"}, {"clientName", "ws"}});
  peer.On("clients").Hold();
  peer.StartEach();
  const QString port = QString::fromStdString(peer.Port().substr(peer.Port().rfind(':') + 1));
  RecordingCentralProvider provider;
  QString error;
  QElapsedTimer timer;
  {
    SandboxCentralServerPage page(&provider);
    page.init("127.0.0.1", port, "dev", "ws", QString(), QString());
    SandboxCentralServerPage::SetListBudgetMsForTesting(300);
    timer.start();
    const bool ok = page.validate("127.0.0.1", port, "dev", QString(), "ws", QString(), error);
    SandboxCentralServerPage::SetListBudgetMsForTesting(15000);
    EXPECT_FALSE(ok);
  }
  EXPECT_EQ(error, QString("The attempt to obtain information from the central server timed out."));
  EXPECT_FALSE(peer.Received("user-clients").empty());
  EXPECT_TRUE(provider.replications.isEmpty());
  // The budget ended the wait, not the 15 s default.
  EXPECT_LT(timer.elapsed(), 14000);
}

}  // namespace

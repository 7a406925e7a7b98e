// The central server page against the client library's scripted peer, for
// what qxd cannot be made to say: an old protocol level.

#include <gtest/gtest.h>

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
    EXPECT_EQ(error, c.ok ? QString()
                          : QString("The server you have chosen does not meet minimal QXSandbox requirements.\n"
                                    "QXSandbox can only be connected to servers of protocol level 30 or later."));
    peer.Join();
  }
}

}  // namespace

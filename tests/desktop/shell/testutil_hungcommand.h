// A shell workspace connected to a scripted server at which "files" sends
// its first row and then never answers: the fixture of the tests of what a
// hung command does to the workspace and its windows.

#ifndef QX_TESTS_DESKTOP_SHELL_TESTUTIL_HUNGCOMMAND_H
#define QX_TESTS_DESKTOP_SHELL_TESTUTIL_HUNGCOMMAND_H

#include <memory>

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/workspacemanager.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/op/testutil_op.h"

class HungCommandFixture : public ClientEnvTest {
 protected:
  void SetUp() override {
    ClientEnvTest::SetUp();
    peer.On("files").Send("client-OutputInfo", {{"data", "row"}}).Await("never-sent");
    peer.Start();
    Op::Configuration c;
    c.setPort(QString::fromStdString(peer.Port()));
    c.setUser("bob");
    c.setClient("ws");
    auto* stash = new Obj::Stash();
    stash->setCheckConnectionAfterConfigChange(false);
    ws.reset(new Shell::DummyWorkspace(stash));
    ws->setConfiguration(c);
    stash->setConfiguration(c);
    ws->context()->workConnected();
  }
  void TearDown() override {
    gate.open(10);
    if (ws) {
      ws->context()->cancelTasks();
      ws->context()->wait(20000);
      ws->context()->scheduler()->connectionPool()->flushConnections();
    }
    ws.reset();
    ClientEnvTest::TearDown();
  }

  ScriptedPeer peer;
  Gate gate;
  std::unique_ptr<Shell::DummyWorkspace> ws;
};

#endif

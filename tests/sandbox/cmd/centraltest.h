// Broker command tests against two real qxds: the test's own as the
// sandbox's local server, a second one as the central server, which a
// remote depot of the local server may point at. The configured central
// service user is svc; the broker runs in this process and keeps its
// central logins in the test's own ticket file.

#ifndef QX_TESTS_SANDBOX_CMD_CENTRALTEST_H
#define QX_TESTS_SANDBOX_CMD_CENTRALTEST_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "sandbox/const.h"
#include "server/dm/dmcontext.h"
#include "tests/sandbox/cmd/probetest.h"
#include "tests/support/freeport.h"

class CentralTest : public ProbeTest {
 protected:
  void SetUp() override {
    // The broker runs in this process: its central logins are looked up here.
    setenv("QXTICKETS", (dir.path() + "/broker-tickets").c_str(), 1);
    ProbeTest::SetUp();
    Workspace("ws", "alice");
    centralRoot = Path("central");
    central = StartOtherServer(centralRoot);
    ASSERT_FALSE(central.empty());
    deadPort = "localhost:" + std::to_string(FreeLocalPort());
    SetServiceUser("svc");
    StartBroker();
  }
  void TearDown() override {
    ProbeTest::TearDown();
    unsetenv("QXTICKETS");
  }

  void SetServiceUser(const std::string& user) {
    InRoot([&](DmContext& dm, Error& e) {
      dm.SetConfig(StrRef("any"), StrRef(Const::Config::ServiceUser.c_str()), StrRef(user.c_str()), &e);
    });
  }
  // A command on the central server.
  QxResult QxCentral(const std::vector<std::string>& command, const QxOptions& opts = QxOptions()) {
    const std::string saved = port;
    port = central;
    QxResult r = Qx(command, opts);
    port = saved;
    return r;
  }
  void Spec(bool onCentral, const std::string& type, const std::string& form) {
    QxOptions o;
    o.input = form;
    const QxResult r = onCentral ? QxCentral({type, "-i"}, o) : Qx({type, "-i"}, o);
    ASSERT_EQ(r.status, 0) << form << r.out << r.err;
  }
  void LocalRemoteDepot(const std::string& name, const std::string& address) {
    Spec(false, "depot", "Depot: " + name + "\nType: remote\nAddress: " + address + "\nMap: //...\n");
  }
  void LocalBranch(const std::string& name, const std::string& view) {
    Spec(false, "branch", "Branch: " + name + "\nDescription:\n\tMade by hand.\nView:\n" +
                              (view.empty() ? "" : "\t" + view + "\n"));
  }
  void CentralClient(const std::string& name) {
    InRootOf(centralRoot, [&](DmContext& dm, Error& e) {
      DmrDomain c;
      c.DOname = name.c_str();
      c.DOtype = 'c';
      c.DOowner = "svc";
      c.DOmount = Path("cws").c_str();
      dm.PutDomain(c, 1, &e);
    });
  }
  size_t CentralLines() const { return LinesAfter("", "cent").size(); }
  // Central's changes 1, 2, ... of f.txt with these descriptions, submitted
  // by svc through its workspace cws.
  void CentralChanges(const std::vector<std::string>& descriptions) {
    WriteFile("cws/f.txt", "f\n");
    QxOptions o = As("svc", "Client: cws\nOwner: svc\nRoot: " + Path("cws") + "\nView:\n\t//depot/... //cws/...\n");
    o.client = "cws";
    o.dir = "cws";
    o.input = o.answers;
    ASSERT_EQ(QxCentral({"client", "-i"}, o).status, 0);
    o.input.clear();
    for (size_t i = 0; i < descriptions.size(); ++i) {
      ASSERT_EQ(QxCentral({i ? "edit" : "add", "f.txt"}, o).status, 0);
      ASSERT_EQ(QxCentral({"submit", "-d", descriptions[i]}, o).status, 0);
    }
  }

  std::string centralRoot;
  std::string central;
  std::string deadPort;
};

#endif

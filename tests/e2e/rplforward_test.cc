// Commands that go on to another server: a server naming an authentication
// server relays the user, group, login and protection commands to it, and
// a forwarding replica logs its users in on its master as well.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "tests/e2e/e2etest.h"

namespace {

const char kPassword[] = "Secret123";

class RplForwardTest : public QxdTest {
 protected:
  void Configure(const std::string& rootDir, const char* name, const char* value) {
    mkdir(rootDir.c_str(), 0700);
    InRootOf(rootDir, [&](DmContext& dm, Error& e) {
      dm.SetConfig(StrRef("any"), StrRef(name), StrRef(value), &e);
    });
  }
  void AddUser(const std::string& rootDir, const char* name) {
    mkdir(rootDir.c_str(), 0700);
    InRootOf(rootDir, [&](DmContext& dm, Error& e) {
      DmrUser u;
      u.USuser = name;
      u.USemail = (std::string(name) + "@here").c_str();
      u.USfullname = name;
      dm.PutUser(u, 1, 1, &e);
    });
  }
  // One line: write access for everyone to the path.
  void Protect(const std::string& rootDir, const char* path) {
    InRootOf(rootDir, [&](DmContext& dm, Error& e) {
      DbArray rows(DmtTableList()[kDmtTabProtect].schema);
      DmrProtect p;
      p.PRuser = "*";
      p.PRhost = "*";
      p.PRperm = 0x1f;
      p.PRdfile = path;
      rows.Put(Rec(&p), &e);
      dm.PutProtections(rows, &e);
    });
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(RplForwardTest, UserCommandsRunOnTheAuthenticationServer) {
  std::string authRoot = Path("auth");
  AddUser(authRoot, "bob");
  AddUser(authRoot, "carol");
  std::string auth = StartOtherServer(authRoot);
  ASSERT_FALSE(auth.empty());
  std::string here = port;

  Configure(root, "QXAUTH", auth.c_str());
  KillServer();
  RestartServer();
  QxResult r = Qx({"users"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "bob <bob@here>")) << r.out;
  EXPECT_TRUE(Has(r.out, "carol <carol@here>")) << r.out;

  r = Qx({"user", "-o", "bob"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "User:\tbob")) << r.out;

  // The protections listed are this server's: they travel with the command.
  Protect(root, "//depot/here/...");
  r = Qx({"protects"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "//depot/here/...")) << r.out;
  port = auth;
  r = Qx({"protects"});
  EXPECT_FALSE(Has(r.out, "//depot/here/...")) << r.out;
  port = here;
}

TEST_F(RplForwardTest, AnUnreachableAuthenticationServerFailsTheCommand) {
  Configure(root, "QXAUTH", "127.0.0.1:1");
  KillServer();
  RestartServer();
  QxResult r = Qx({"users"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "Remote authorization server access failed.")) << r.err;
}

TEST_F(RplForwardTest, AForwardingReplicaLogsInOnItsMasterToo) {
  QxOptions o;
  o.answers = std::string(kPassword) + "\n" + kPassword + "\n";
  ASSERT_EQ(Qx({"counters"}).status, 0);
  ASSERT_EQ(Qx({"passwd"}, o).status, 0);
  std::string master = port;

  std::string replicaRoot = Path("replica");
  Configure(replicaRoot, "QXTARGET", master.c_str());
  Configure(replicaRoot, "rpl.forward.all", "1");
  Configure(replicaRoot, "db.replication", "readonly");
  Configure(replicaRoot, "lbr.replication", "readonly");
  // A forwarded command waits until the replica has replayed what it
  // wrote, so the replica pulls as a service user of the master.
  InRoot([&](DmContext& dm, Error& e) {
    DmrUser svc;
    svc.USuser = "svc";
    svc.UStype = kDmUserService;
    dm.PutUser(svc, 1, 1, &e);
  });
  Configure(replicaRoot, "serviceUser", "svc");
  Configure(replicaRoot, "startup.1", "pull -I 50");
  std::string replica = StartOtherServer(replicaRoot);
  ASSERT_FALSE(replica.empty()) << ReadFile("qxd2.log") << ReadFile("qxd2.err");
  port = replica;
  // The replica's own copy of the user, as its journal pull would bring.
  InRoot([&](DmContext& dm, Error& e) {
    DmrUser u;
    dm.GetUser(StrRef("alice"), u, &e);
    if (!e.Test()) {
      InRootOf(replicaRoot, [&](DmContext& rdm, Error& re) { rdm.PutUser(u, 1, 1, &re); });
    }
  });

  QxResult r = Qx({"login"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Enter password: Enter password: User alice logged in.\n");
  std::string tickets = ReadFile(".tickets");
  EXPECT_TRUE(Has(tickets, master.substr(master.find(':')))) << tickets;
  EXPECT_TRUE(Has(tickets, replica.substr(replica.find(':')))) << tickets;
}

}  // namespace

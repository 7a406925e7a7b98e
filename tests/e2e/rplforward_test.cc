// Commands that go on to another server: a server naming an authentication
// server relays the user, group, login and protection commands to it, and
// a forwarding replica logs its users in on its master as well.

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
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
  // A user of the root of the type, with the password set (none: empty).
  void PutUser(const std::string& rootDir, const char* name, int type) {
    mkdir(rootDir.c_str(), 0700);
    InRootOf(rootDir, [&](DmContext& dm, Error& e) {
      DmrUser u;
      u.USuser = name;
      u.UStype = type;
      dm.PutUser(u, 1, 1, &e);
    });
  }
  QxResult As(const std::string& user, const std::vector<std::string>& command,
              const std::string& answers = "") {
    QxOptions o;
    o.user = user;
    o.answers = answers;
    return Qx(command, o);
  }
  // This server names the authentication server and proves itself there
  // as svc (empty: as no one).
  void UseAuthServer(const std::string& auth, const char* serviceUser) {
    Configure(root, "QXAUTH", auth.c_str());
    Configure(root, "serviceUser", serviceUser);
    InRoot([&](DmContext& dm, Error& e) { dm.SetCounter(StrRef("here"), StrRef("7"), 0, 0, &e); });
    KillServer();
    RestartServer();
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
  SeedReplicaRoot(replicaRoot);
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
  // The replica's copy of the user comes with its journal pull. Writing it
  // here by hand raced that pull, which replayed the row from before the
  // password was set over it.
  std::string masterPassword;
  InRoot([&](DmContext& dm, Error& e) {
    DmrUser u;
    dm.GetUser(StrRef("alice"), u, &e);
    masterPassword = u.USpassword.Text();
  });
  ASSERT_FALSE(masterPassword.empty());
  bool pulled = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !pulled && std::chrono::steady_clock::now() < end;) {
    InRootOf(replicaRoot, [&](DmContext& dm, Error& e) {
      DmrUser u;
      Error ue;
      dm.GetUser(StrRef("alice"), u, &ue);
      pulled = !ue.Test() && masterPassword == u.USpassword.Text();
      (void)e;
    });
    if (!pulled) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(pulled) << "the replica never pulled alice's password";

  // The password once: the replica asks for it, then its master does.
  QxOptions once;
  once.answers = std::string(kPassword) + "\n";
  QxResult r = Qx({"login"}, once);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Enter password: Enter password: User alice logged in.\n");
  std::string tickets = ReadFile(".tickets");
  EXPECT_TRUE(Has(tickets, master.substr(master.find(':')))) << tickets;
  EXPECT_TRUE(Has(tickets, replica.substr(replica.find(':')))) << tickets;
}

TEST_F(RplForwardTest, UsersOfTheAuthenticationServerLogInAndWorkThroughAnother) {
  const std::string here = port;
  const std::string twice = std::string(kPassword) + "\n" + kPassword + "\n";
  std::string authRoot = Path("auth");
  PutUser(authRoot, "svc", kDmUserService);
  PutUser(authRoot, "alice", kDmUserStandard);
  port = StartOtherServer(authRoot);
  ASSERT_FALSE(port.empty());
  const std::string auth = port;
  // This server proves its service user with the ticket it holds for the
  // authentication server.
  ASSERT_EQ(As("svc", {"passwd"}, twice).status, 0);
  ASSERT_EQ(As("alice", {"passwd"}, twice).status, 0);
  ASSERT_EQ(As("svc", {"login"}, std::string(kPassword) + "\n").status, 0);
  port = here;
  UseAuthServer(auth, "svc");

  // Without a ticket the client has no answer to the challenge.
  QxResult r = Qx({"counters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Vostrell password (QXPASSWD) invalid or unset.\n");

  r = As("alice", {"login"}, "Wrong123\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Password invalid.\n");

  r = As("alice", {"login"}, std::string(kPassword) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Enter password: User alice logged in.\n");
  r = Qx({"counters"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "here = 7\nupgrade = 23\n");
  // The user is the authentication server's alone.
  EXPECT_EQ(Rows(kDmtTabUser), 0);

  // A ticket that the authentication server no longer holds proves
  // nothing here either.
  std::string tickets = ReadFile(".tickets");
  ASSERT_EQ(Qx({"logout", "-a"}).status, 0);
  WriteFile(".tickets", tickets);
  r = Qx({"counters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Your session has expired, please login again.\n");
}

TEST_F(RplForwardTest, OnlyAServiceUserMayAskTheAuthenticationServer) {
  const std::string here = port;
  std::string authRoot = Path("auth");
  PutUser(authRoot, "bob", kDmUserStandard);
  PutUser(authRoot, "alice", kDmUserStandard);
  std::string auth = StartOtherServer(authRoot);
  ASSERT_FALSE(auth.empty());
  port = here;
  // A standard user, and no one at all.
  for (const char* caller : {"bob", ""}) {
    UseAuthServer(auth, caller);
    QxResult r = Qx({"counters"});
    EXPECT_EQ(r.status, 1) << caller;
    EXPECT_TRUE(Has(r.err, "Only a service user that has logged in may call this "
                           "server-to-server function.")) << caller << r.err;
    EXPECT_TRUE(Has(r.err, "Remote authorization server access failed.")) << caller << r.err;
  }
}

}  // namespace

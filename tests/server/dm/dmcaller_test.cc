/*
 * Checks how a DmCaller settles who runs a command and how much the command may use: row and lock
 * limits, login answers, client checks, path translation and a remote authentication server. The
 * first tests drive IsAlive on a bare caller. The Callers fixture adds a DmContext, into which its
 * helpers write user, group and client rows before Authenticate or SetClient reads them. Probe,
 * FakeAuthLink and FakeExternal take the place of the connection and the remote server and record
 * what they are asked. Tunables and the external hook outlive a test, so the tests that set them
 * also reset them.
 */
#include "server/dm/dmcaller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmexternal.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "support/datetime.h"
#include "support/mangle.h"
#include "support/md5.h"
#include "support/msgdm.h"
#include "support/tunable.h"
#include "tests/server/dm/dmtest.h"

namespace {

// Returns the digest as text, because the answers below are chained that way: Md5(token +
// Md5("secret")) hashes the characters of the inner digest, not its raw bytes.
std::string Md5(const std::string& text) {
  MD5 m;
  m.Update(StrRef(text.c_str()));
  StrBuf out;
  m.Final(out);
  return out.Text();
}

// The key the stored secrets of these tests are scrambled with.
std::string ServerKey() {
  int values[Mangle::KeyTableSize];
  Mangle::DefaultKeyTable(values);
  std::string key;
  // One table value becomes one byte, so the key is binary, and Auth passes it with its size
  // instead of as a C string.
  for (int v : values) key += static_cast<char>(v);
  return key;
}

// A keep-alive that records its calls and answers as told.
class Probe : public DbKeepAlive {
 public:
  // The count is recorded before anything is decided, so a test can tell a probe that was made
  // from one that was skipped. With fail set, an error is raised although the answer may still be
  // true.
  bool IsAlive(Opt, int count, Error* e) override {
    counts.push_back(count);
    if (fail) e->Set(MsgDm::NotAsService);
    return alive;
  }
  std::vector<int> counts;
  bool alive = true;
  bool fail = false;
};

TEST(DmCallerIsAlive, LimitsStopAtTheRowAfterTheLimitAnd111NeverStops) {
  struct Case {
    // Zero sets no limit, and a limit applies to its own kind of count: 2000 scanned rows do not
    // stop 5000 returned ones. Lock time is in milliseconds, so a limit of 3000 appears in the
    // message as 3.00 seconds.
    int results, scan, lock;
    DbKeepAlive::Opt opt;
    int count;
    bool alive;
    // 0 while the command may go on, otherwise 1 for results, 2 for scanned rows and 3 for lock
    // time.
    int killedBy;
    const char* message;
  } cases[] = {
      {110, 0, 0, DbKeepAlive::Returned, 110, true, 0, ""},
      {110, 0, 0, DbKeepAlive::Returned, 111, false, 1,
       "Request too large (over 110); see 'qx help maxresults'."},
      {111, 0, 0, DbKeepAlive::Returned, 2000000, true, 0, ""},
      {0, 2000, 0, DbKeepAlive::Scanned, 2001, false, 2,
       "Too many rows scanned (over 2000); see 'qx help maxscanrows'."},
      {0, 111, 0, DbKeepAlive::Scanned, 2000000, true, 0, ""},
      {0, 2000, 0, DbKeepAlive::Returned, 5000, true, 0, ""},
      {0, 0, 3000, DbKeepAlive::LockTime, 3000, true, 0, ""},
      {0, 0, 3000, DbKeepAlive::LockTime, 3001, false, 3,
       "Operation took too long (over 3.00 seconds); see 'qx help maxlocktime'."},
      {0, 0, 0, DbKeepAlive::Progress, 90000000, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.results << "/" << c.scan << "/" << c.lock << " at "
                                      << c.count);
    DmCaller caller;
    caller.SetLimits(c.results, c.scan, c.lock);
    Error e;
    EXPECT_EQ(caller.IsAlive(c.opt, c.count, &e), c.alive);
    EXPECT_EQ(caller.WasKilled(), c.killedBy);
    EXPECT_EQ(Messages(e), c.message[0] ? std::string(c.message) + "\n" : "");
  }
}

TEST(DmCallerIsAlive, ProbesTheConnectionEveryIsAliveCountAndOnEveryCallAt111) {
  Probe conn;
  DmCaller caller;
  caller.SetConnection(&conn);
  Error e;
  // Of these counts just 50000 and 100000 reach the connection. 0 is skipped although it divides
  // evenly too, and so are the neighbours 49999 and 50001.
  for (int count : {0, 1, 49999, 50000, 50001, 100000})
    EXPECT_TRUE(caller.IsAlive(DbKeepAlive::Scanned, count, &e));
  EXPECT_EQ(conn.counts, (std::vector<int>{50000, 100000}));

  // Lock-time reports never probe.
  conn.counts.clear();
  caller.IsAlive(DbKeepAlive::LockTime, 50000, &e);
  EXPECT_TRUE(conn.counts.empty());

  // A limit of 111 probes at small counts as well, but for its own kind: with results at 111 the
  // returned 3 is probed and the scanned 4 is not. With scan at 111, a Progress call at 5 is
  // probed.
  DmCaller results111;
  results111.SetConnection(&conn);
  results111.SetLimits(111, 0, 0);
  results111.IsAlive(DbKeepAlive::Returned, 3, &e);
  results111.IsAlive(DbKeepAlive::Scanned, 4, &e);
  DmCaller scan111;
  scan111.SetConnection(&conn);
  scan111.SetLimits(0, 111, 0);
  scan111.IsAlive(DbKeepAlive::Progress, 5, &e);
  EXPECT_EQ(conn.counts, (std::vector<int>{3, 5}));
  EXPECT_FALSE(e.Test());
}

TEST(DmCallerIsAlive, AGoneClientOrAStoppingMonitorKillsTheCommand) {
  Probe conn, monitor;
  conn.alive = false;
  DmCaller caller;
  caller.SetConnection(&conn);
  caller.SetMonitor(&monitor);
  Error e;
  // The connection is asked first. Once it reports the client gone, the monitor is not asked at
  // all, hence its empty list.
  EXPECT_FALSE(caller.IsAlive(DbKeepAlive::Scanned, 50000, &e));
  EXPECT_EQ(caller.WasKilled(), kDmKilledDisconnect);
  EXPECT_EQ(Messages(e), "Command terminated because client closed connection.\n");
  EXPECT_TRUE(monitor.counts.empty());

  conn.alive = true;
  monitor.fail = true;
  // Drops the disconnect reason, so that the one read below can come from the second call alone;
  // e2 keeps its messages apart in the same way.
  caller.ClearKilled();
  Error e2;
  // The monitor still answers true here, so the error it raises is enough to end the command.
  EXPECT_FALSE(caller.IsAlive(DbKeepAlive::Scanned, 50000, &e2));
  EXPECT_EQ(caller.WasKilled(), kDmKilledMonitor);
  EXPECT_EQ(monitor.counts, std::vector<int>{50000});
}

TEST(DmCaller, KilledByTextNamesTheReason) {
  struct Case {
    DbKeepAlive::Opt opt;
    int results, scan, lock, count;
    const char* text;
  } cases[] = {
      {DbKeepAlive::Returned, 5, 0, 0, 6, "--- killed by MaxResults\n"},
      {DbKeepAlive::Scanned, 0, 5, 0, 6, "--- killed by MaxScanRows\n"},
      {DbKeepAlive::LockTime, 0, 0, 5, 6, "--- killed by MaxLockTime\n"},
      {DbKeepAlive::Returned, 5, 0, 0, 5, ""},
  };
  for (const Case& c : cases) {
    DmCaller caller;
    caller.SetLimits(c.results, c.scan, c.lock);
    Error e;
    caller.IsAlive(c.opt, c.count, &e);
    // Starts with one character to show that the text is appended. A caller that was not killed,
    // at 5 rows with a limit of 5, adds nothing.
    StrBuf text("x");
    caller.KilledByText(text);
    EXPECT_EQ(std::string(text.Text()), std::string("x") + c.text);
  }
  Probe gone, stop;
  gone.alive = false;
  stop.fail = true;
  DmCaller a, b;
  a.SetConnection(&gone);
  b.SetMonitor(&stop);
  Error e;
  // The count matters: 50000 is one at which the connection and the monitor are asked, without any
  // limit being set.
  a.IsAlive(DbKeepAlive::Scanned, 50000, &e);
  b.IsAlive(DbKeepAlive::Scanned, 50000, &e);
  StrBuf ta, tb;
  a.KilledByText(ta);
  b.KilledByText(tb);
  EXPECT_STREQ(ta.Text(), "--- killed by client disconnect\n");
  EXPECT_STREQ(tb.Text(), "--- killed by 'qx monitor stop'\n");
}

// Gives a test its own context and helpers that put rows straight into the tables, so no command
// has to create users or clients first. The context is made after the base's set-up and deleted
// before its tear-down, so it does not outlive what the base provides.
class Callers : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    dm = new DmContext(DmtTableList());
  }
  void TearDown() override {
    delete dm;
    DmRootTest::TearDown();
  }

  void Group(const char* user, const char* group, int maxr, int maxs, int maxl, int timeout,
             int passTimeout = 0) {
    DmrGroup g;
    g.GRuser = user;
    g.GRgroup = group;
    g.GRtype = 1;
    g.GRmaxr = maxr;
    g.GRmaxs = maxs;
    g.GRmaxl = maxl;
    g.GRtimeout = timeout;
    g.GRpasstimeout = passTimeout;
    PutRow(dm->Tables(), kDmtTabGroup, g);
  }

  // Type 0 is a standard user and 1 a service user. A null password or ticket leaves that field
  // empty, and enddate is the time in seconds at which the ticket ends.
  void User(const char* name, int type, const char* password = nullptr,
            const char* ticket = nullptr, int enddate = 0) {
    DmrUser u;
    u.USuser = name;
    u.UStype = type;
    u.USaccess = static_cast<int>(DateTime::Now());
    // The user name is passed along with the secret, so USuser has to be set before these calls.
    if (password) DmtSetPassword(u.USpassword, StrRef(password), u.USuser);
    if (ticket) DmtSetPassword(u.USticket, StrRef(ticket), u.USuser);
    u.USenddate = enddate;
    u.USpassdate = static_cast<int>(DateTime::Now());
    PutRow(dm->Tables(), kDmtTabUser, u);
  }

  // An empty host or server id leaves the client unbound, and an empty alt1 leaves it with a
  // single root.
  void Client(const char* name, const char* owner, int options, const char* host,
              const char* serverId, const char* root, const char* alt1 = "") {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = 'c';
    d.DOowner = owner;
    d.DOoptions = options;
    d.DOextra = host;
    d.DOserverid = serverId;
    d.DOmount = root;
    d.DOmount2 = alt1;
    d.DOaccess = static_cast<int>(DateTime::Now());
    PutRow(dm->Tables(), kDmtTabDomain, d);
  }

  void Auth(DmCaller& c, const char* user, int mode, const char* func, Error* e,
            unsigned kinds = 0, const DmForwarder* fwd = nullptr,
            const std::string& key = ServerKey()) {
    c.Authenticate(dm, mode, &server, StrRef(user), StrRef("10.0.0.5"), StrRef("ws"),
                   StrRef("app"), StrRef(func), StrRef(key.data(), static_cast<int>(key.size())),
                   kinds, fwd, e);
  }

  DmContext* dm = nullptr;
  DmServer server;
};

TEST_F(Callers, LimitsTakeTheLargestGroupValueAndALowerClientValue) {
  struct Case {
    // The largest value among the groups wins, with 0 as unset and -1 as unlimited: 1000 and -1
    // scanned rows give 0, which is no limit. A user in no group gets a ticket time of 43200,
    // while one whose group leaves it at 0 gets 0.
    std::vector<std::vector<int>> groups;  // maxr, maxs, maxl, timeout
    // What the client sends can lower a group limit but not raise it: against 2000, a sent 500
    // gives 500 and a sent 5000 gives 2000. A sent 111 does not lower a group's limit, though it
    // is the smaller number; it stands where the groups set none.
    int sentResults, sentScan, sentLock;
    int results, scan, lock, timeout;
  } cases[] = {
      {{}, 0, 0, 0, 0, 0, 0, 43200},
      {{{0, 1000, 0, 0}, {0, -1, 0, 0}}, 0, 0, 0, 0, 0, 0, 0},
      {{{1000, 0, 0, 0}, {2000, 0, 0, 0}}, 0, 0, 0, 2000, 0, 0, 0},
      {{{1000, 0, 0, 0}, {2000, 0, 0, 0}}, 500, 0, 0, 500, 0, 0, 0},
      {{{1000, 0, 0, 0}, {2000, 0, 0, 0}}, 5000, 0, 0, 2000, 0, 0, 0},
      {{{1000, 1000, 0, 0}, {2000, 2000, 0, 0}}, 111, 111, 0, 2000, 2000, 0, 0},
      {{{0, 0, 0, 0}}, 111, 111, 111, 111, 111, 111, 0},
      {{{0, 0, 9000, 100}, {0, 0, 4000, 200}}, 0, 0, 20000, 0, 0, 9000, 200},
      {{{0, 0, 0, -1}, {0, 0, 0, 300}}, 0, 0, 0, 0, 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A new user for each case, because the group rows of the earlier cases stay in the table and
    // would be merged in.
    std::string user = "u" + std::to_string(n++);
    int g = 0;
    for (const auto& v : c.groups)
      Group(user.c_str(), ("g" + std::to_string(g++)).c_str(), v[0], v[1], v[2], v[3]);
    DmCaller caller;
    Error e;
    Auth(caller, user.c_str(), 0, "user-files", &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // Comes after Authenticate, which loads the groups that the sent values are weighed against.
    caller.SetLimits(c.sentResults, c.sentScan, c.sentLock);
    EXPECT_EQ(caller.MaxResults(), c.results);
    EXPECT_EQ(caller.MaxScanRows(), c.scan);
    EXPECT_EQ(caller.MaxLockTime(), c.lock);
    EXPECT_EQ(caller.TicketTimeout(), c.timeout);
    EXPECT_EQ(DmCaller::TicketTimeoutOf(dm, StrRef(user.c_str()), &e), c.timeout);
  }
}

TEST_F(Callers, AnswersDigestAnUnpredictableTokenWithTheStoredSecrets) {
  const std::string ticket = "0123456789ABCDEF0123456789ABCDEF";
  int now = static_cast<int>(DateTime::Now());
  User("ann", 0, "secret", ticket.c_str(), now + 100);
  Group("ann", "g", 0, 0, 0, 0, 1000);

  DmCaller a, b;
  Error e;
  // Both callers log in as the same user from the same address, so any difference between their
  // tokens comes from the token itself, and an answer to one does not fit the other.
  Auth(a, "ann", 2, "user-files", &e);
  Auth(b, "ann", 2, "user-files", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  std::string token = a.Token().Text();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, b.Token().Text());
  EXPECT_EQ(token.find("10.0.0.5"), std::string::npos);
  // Three answers to one token: 0 from the password, 1 from the ticket joined with the client's
  // address, and 2 from the ticket alone.
  EXPECT_EQ(a.Answer(0).Text(), Md5(token + Md5("secret")));
  EXPECT_EQ(a.Answer(1).Text(), Md5(token + Md5(ticket + "10.0.0.5")));
  EXPECT_EQ(a.Answer(2).Text(), Md5(token + Md5(ticket)));
  // Allows two seconds to pass between writing the row, which set the end to now + 100, and this
  // check. The password's 1000 seconds get the same margin.
  EXPECT_GE(a.TicketLeft(), 98);
  EXPECT_LE(a.TicketLeft(), 100);
  EXPECT_GE(a.PasswordLeft(), 998);
  EXPECT_LE(a.PasswordLeft(), 1000);

  // Copied first, because ChainAnswers replaces the answers in place. The new answer is the digest
  // of the old one's text followed by the chained string.
  std::string a0 = a.Answer(0).Text();
  a.ChainAnswers(StrRef("more"));
  EXPECT_EQ(a.Answer(0).Text(), Md5(a0 + "more"));

  // Another server key unscrambles to something else.
  DmCaller wrong;
  Auth(wrong, "ann", 2, "user-files", &e, 0, nullptr, std::string(8, '\x01'));
  EXPECT_NE(wrong.Answer(0).Text(), Md5(std::string(wrong.Token().Text()) + Md5("secret")));
}

TEST_F(Callers, ExternalAuthenticationLeavesNoPasswordAnswer) {
  User("std", 0, "pw");
  User("svc", 1, "pw");
  struct Case {
    const char* user;
    // Says which users are checked outside the server. kDmAuthCheck takes the password answer from
    // the standard user and kDmServiceCheck from the service user, and neither touches the
    // other's; the token is made in all cases.
    unsigned kinds;
    bool passwordAnswer;
  } cases[] = {
      {"std", 0, true},
      {"std", kDmAuthCheck, false},
      {"std", kDmServiceCheck, true},
      {"svc", kDmAuthCheck, true},
      {"svc", kDmServiceCheck, false},
      {"svc", kDmAuthCheckSso, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.user << " " << c.kinds);
    DmCaller caller;
    Error e;
    Auth(caller, c.user, 2, "user-login", &e, c.kinds);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(caller.Token().Length(), 32);
    EXPECT_EQ(caller.Answer(0).Length() != 0, c.passwordAnswer);
  }
}

TEST_F(Callers, ServiceUsersRunOnlyTheirCommands) {
  User("svc", 1);
  User("std", 0);
  struct Case {
    const char* user;
    // Matched as a whole name: user-login is allowed, but user-loginx is refused although it
    // begins the same way.
    const char* func;
    bool allowed;
  } cases[] = {
      {"svc", "user-login", true},  {"svc", "user-logout", true}, {"svc", "user-user", true},
      {"svc", "user-passwd", true}, {"svc", "user-export", true}, {"svc", "user-dbschema", true},
      {"svc", "rmt-DbPipe", true},  {"svc", "user-sync", false},  {"svc", "user-loginx", false},
      {"std", "user-sync", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.user << " " << c.func);
    DmCaller caller;
    Error e;
    Auth(caller, c.user, 2, c.func, &e);
    EXPECT_EQ(Messages(e), c.allowed ? "" : "Command not allowed for a service user.\n");
  }
}

TEST_F(Callers, BadNamesStopBeforeAnyTableWork) {
  // One name with a leading dash and one made of digits alone; both are refused.
  for (const char* user : {"-bob", "123"}) {
    DmCaller caller;
    Error e;
    Auth(caller, user, 2, "user-files", &e);
    ASSERT_TRUE(e.Test());
    EXPECT_NE(Messages(e).find("Invalid user (QXUSER) or client (QXCLIENT) name.\n"),
              std::string::npos);
    // Null groups show that Authenticate gave up before loading them.
    EXPECT_EQ(caller.Groups(), nullptr);
  }
  DmCaller caller;
  Error e;
  // The '@' in the client name brings the same message from SetClient.
  caller.SetClient(dm, 0, StrRef("ws@1"), StrRef("/"), nullptr, StrRef("UNIX"), nullptr, &e);
  EXPECT_NE(Messages(e).find("Invalid user (QXUSER) or client (QXCLIENT) name.\n"),
            std::string::npos);
}

TEST_F(Callers, AForwardedAddressStandsOnlyFromAnAuthenticatedServiceUser) {
  User("proxy", 1);
  User("bob", 0);
  struct Case {
    const char* forwarderUser;
    // When set, ProtectionHost puts "proxy-" before a forwarded address; ClientAddress stays plain
    // either way.
    int proxyProtects;
    const char* address;
    const char* host;
  } cases[] = {
      {"proxy", 1, "10.0.0.5", "proxy-10.0.0.5"},
      {"proxy", 0, "10.0.0.5", "10.0.0.5"},
      {"bob", 1, "192.168.1.1", "192.168.1.1"},
      {"", 1, "192.168.1.1", "192.168.1.1"},
      {"nobody", 1, "192.168.1.1", "192.168.1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forwarderUser);
    qxtunable.Set(c.proxyProtects ? "dm.proxy.protects=1" : "dm.proxy.protects=0");
    DmForwarder fwd;
    fwd.peerAddress = "192.168.1.1";
    fwd.user = c.forwarderUser;
    DmCaller caller;
    Error e;
    Auth(caller, "bob", 0, "user-files", &e, 0, &fwd);
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_STREQ(caller.ClientAddress().Text(), c.address);
    EXPECT_STREQ(caller.ProtectionHost().Text(), c.host);
  }
  // The tunable is process-wide, so it has to be unset before the direct login below and before
  // later tests.
  qxtunable.Unset("dm.proxy.protects");

  DmCaller direct;
  Error e;
  Auth(direct, "bob", 0, "user-files", &e);
  EXPECT_STREQ(direct.ProtectionHost().Text(), "10.0.0.5");
}

TEST_F(Callers, ClientChecksComeInOrderLockThenHostThenServer) {
  Client("locked", "ann", 0x08, "hostA", "", "/ws");
  Client("bound", "ann", 0, "", "S1", "/ws");
  struct Case {
    const char* client;
    const char* user;
    const char* host;
    // Null means that the server has no id of its own; a client bound to S1 is then refused, just
    // as on S2. Ids match without regard to case, so "s1" passes, and host names do too.
    const char* serverId;
    // Mode 2 enforces the checks and 0 skips them: bob on hostB is refused in the one and let
    // through in the other.
    int checkMode;
    // A single message even where several rules are broken. bob on hostB fails both the lock and
    // the host check, and getting the lock message alone proves which comes first.
    const char* message;
  } cases[] = {
      {"locked", "ann", "hostA", nullptr, 2, ""},
      {"locked", "ann", "HOSTA", nullptr, 2, ""},
      {"locked", "bob", "hostB", nullptr, 2,
       "Locked client 'locked' can only be used by owner 'ann'.\n"},
      {"locked", "ann", "hostB", nullptr, 2,
       "Client 'locked' can only be used from host 'hostA'.\n"},
      {"locked", "bob", "hostB", nullptr, 0, ""},
      {"bound", "ann", "h", nullptr, 2, "Client 'bound' is restricted to use on server 'S1'.\n"},
      {"bound", "ann", "h", "S2", 2, "Client 'bound' is restricted to use on server 'S1'.\n"},
      {"bound", "ann", "h", "s1", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.client << " " << c.user << " " << c.host);
    DmCaller caller;
    // The lock check compares this name with the client's owner. It is set by hand because no
    // Authenticate runs here.
    caller.User().USuser = c.user;
    Error e;
    StrRef host(c.host);
    StrRef sid(c.serverId ? c.serverId : "");
    caller.SetClient(dm, c.checkMode, StrRef(c.client), StrRef("/ws"), &host, StrRef("UNIX"),
                     c.serverId ? &sid : nullptr, &e);
    EXPECT_EQ(Messages(e), c.message);
  }
}

TEST_F(Callers, AClientOfThisServerUsesTheReplicaHaveAndViewTables) {
  Client("bound", "ann", 0, "", "S1", "/ws");
  Client("free", "ann", 0, "", "", "/ws");
  StrRef sid("S1");
  DmCaller a, b;
  a.User().USuser = "ann";
  Error e;
  // The two callers share dm, and SetClient can change which tables it names. The unbound client
  // goes first, while the context still names the plain have table.
  a.SetClient(dm, 0, StrRef("free"), StrRef("/ws"), nullptr, StrRef("UNIX"), &sid, &e);
  EXPECT_EQ(dm->HaveTable(), kDmtTabHave);
  b.SetClient(dm, 0, StrRef("bound"), StrRef("/ws"), nullptr, StrRef("UNIX"), &sid, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(dm->HaveTable(), kDmtTabHaveRp);
  EXPECT_EQ(dm->ViewTable(), kDmtTabViewRp);
}

TEST_F(Callers, RootIndexIsTheFirstRootHoldingTheDirectory) {
  Client("alt", "ann", 0, "", "", "/ws", "/alt");
  Client("plain", "ann", 0, "", "", "/ws");
  struct Case {
    const char* client;
    const char* cwd;
    // 0 is the main root and 1 the alternate. A directory under neither, such as /other, falls
    // back to 0, and so does /alt/sub for the client without an alternate.
    int root;
  } cases[] = {
      {"alt", "/ws/sub", 0}, {"alt", "/alt/sub", 1}, {"alt", "/alt", 1},
      {"alt", "/other", 0},  {"plain", "/alt/sub", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.client << " " << c.cwd);
    DmCaller caller;
    Error e;
    caller.SetClient(dm, 0, StrRef(c.client), StrRef(c.cwd), nullptr, StrRef("UNIX"), nullptr,
                     &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(caller.RootIndex(), c.root);
  }
}

TEST_F(Callers, PathsTranslateBetweenClientAndLocalSyntax) {
  Client("ws", "ann", 0, "", "", "/home/ann/ws");
  DmCaller caller;
  Error e;
  caller.SetClient(dm, 0, StrRef("ws"), StrRef("/home/ann/ws/sub"), nullptr, StrRef("UNIX"),
                   nullptr, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  struct ToLocal {
    const char* path;
    // In client syntax %40 stands for '@', so a%40b names the local file a@b. The path //wsx/a
    // checks that the client name has to match up to the slash and not merely as a prefix. Null is
    // expected together with a message.
    const char* local;
    const char* message;
  } toLocal[] = {
      {"//ws/a/b.c", "/home/ann/ws/a/b.c", ""},
      {"//ws", "/home/ann/ws", ""},
      {"//ws/a%40b", "/home/ann/ws/a@b", ""},
      {"//wsx/a", nullptr, "Path '//wsx/a' is not under client '//ws'.\n"},
      {"//other/a", nullptr, "Path '//other/a' is not under client '//ws'.\n"},
  };
  for (const ToLocal& c : toLocal) {
    SCOPED_TRACE(c.path);
    Error pe;
    const StrPtr* local = caller.ClientPathToLocal(StrRef(c.path), &pe);
    EXPECT_EQ(Messages(pe), c.message);
    if (c.local) {
      ASSERT_NE(local, nullptr);
      EXPECT_STREQ(local->Text(), c.local);
    } else {
      EXPECT_EQ(local, nullptr);
    }
  }

  struct ToClient {
    // A relative path starts from the directory given to SetClient: a/b.c in /home/ann/ws/sub
    // becomes //ws/sub/a/b.c. A path that already begins with // comes back unchanged, even though
    // it names a depot and not this client.
    const char* path;
    int ok;
    const char* result;
    const char* message;
  } toClient[] = {
      {"a/b.c", 1, "//ws/sub/a/b.c", ""},
      {"/home/ann/ws/x", 1, "//ws/x", ""},
      {"//depot/x", 1, "//depot/x", ""},
      {"/etc/passwd", 0, "", "Path '/etc/passwd' is not under client's root '/home/ann/ws'.\n"},
  };
  for (const ToClient& c : toClient) {
    SCOPED_TRACE(c.path);
    Error pe;
    StrBuf out;
    EXPECT_EQ(caller.LocalPathToClient(StrRef(c.path), out, &pe), c.ok);
    EXPECT_EQ(Messages(pe), c.message);
    if (c.ok) {
      EXPECT_STREQ(out.Text(), c.result);
    }
  }

  DmCaller none;
  // SetClient accepts a client that has no row. The failure comes later, from each translation
  // that needs its root, and both messages gather in the same Error.
  none.SetClient(dm, 0, StrRef("nosuch"), StrRef("/tmp"), nullptr, StrRef("UNIX"), nullptr, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  StrBuf out;
  EXPECT_EQ(none.ClientPathToLocal(StrRef("//nosuch/a"), &e), nullptr);
  EXPECT_EQ(none.LocalPathToClient(StrRef("a"), out, &e), 0);
  EXPECT_EQ(Messages(e),
            "//nosuch/a - can't translate to local path -- no client!\n"
            "a - must create client 'nosuch' to access local files.\n");
}

TEST_F(Callers, StreamSpecWithAChange) {
  DmCaller caller;
  EXPECT_FALSE(DmtStreamSpecHasChange(caller));
  caller.Client().DOstream = "//s/main";
  EXPECT_FALSE(DmtStreamSpecHasChange(caller));
  // The part after '@' is the change; an empty stream and a plain one have none.
  caller.Client().DOstream = "//s/main@120";
  EXPECT_TRUE(DmtStreamSpecHasChange(caller));
}

// A central authentication server that answers with fixed rows.
class FakeAuthLink : public DmRemoteLink {
 public:
  explicit FakeAuthLink(const char* type) : type(type) {}
  void Auth(const StrPtr& user, const StrPtr& peer, const StrPtr&, int create, const StrPtr&,
            DmRemoteAuthAnswer& out, DbArray& groups, DbArray& protects, Error*) override {
    // Keeps the arguments as one line, so the test can check the user, the address and the create
    // flag together.
    seen = std::string(user.Text()) + " " + peer.Text() + " " + std::to_string(create);
    out.token = "T";
    out.ticketLeft = "77";
    out.strength = "1";
    out.jobview = "status=open";
    out.userType = type;
    out.serverAddress = "auth:1666";
    DmrGroup g;
    g.GRuser = user;
    g.GRgroup = "remote";
    g.GRtype = 1;
    // Comes back as MaxResults in the test, which shows that the remote's group rows feed the
    // limits like local ones.
    g.GRmaxr = 42;
    Error ge;
    groups.Put(reinterpret_cast<char*>(&g), &ge);
    DmrProtect p;
    p.PRuser = "*";
    p.PRhost = "*";
    p.PRperm = 0x1f;
    p.PRdfile = "//...";
    Error pe;
    protects.Put(reinterpret_cast<char*>(&p), &pe);
  }
  // The answer the remote checks; the fake takes "good" as a ticket
  // that has expired.
  void AuthCheck(const StrPtr& response, const StrPtr*, const StrPtr& chain,
                 DmRemoteAuthVerdict& out, Error*) override {
    // Recorded before the response is examined, so an empty string afterwards means that the link
    // was not asked. A response other than "good" leaves the verdict as it was passed in.
    checked = std::string(response.Text()) + " " + chain.Text();
    if (response == "good") {
      out.matched = DmRemoteAuthVerdict::kTicket;
      out.ticketValid = -1;
      out.passwordExpired = 1;
    }
  }
  void Sequence(const StrPtr&, int, StrBuf&, Error*) override {}
  int DbPipe(const StrPtr&, DbArray&, Error*) override { return 0; }
  const char* type;
  // Static because DmCaller gets its link through NewLink and the test has no pointer to it.
  static std::string seen;
  static std::string checked;
};
std::string FakeAuthLink::seen;
std::string FakeAuthLink::checked;

class FakeExternal : public DmExternal {
 public:
  Lbr* NewLbr(int, const StrPtr&, const StrPtr&, const StrPtr&, int, Error*) override {
    return nullptr;
  }
  DmRemoteLink* NewLink(const StrPtr& label, const StrPtr& addr, int, DmServer*) override {
    link = std::string(label.Text()) + "@" + addr.Text();
    return new FakeAuthLink(type);
  }
  DmRemoteDepotSet* NewDepotSet(int, int, DmServer*) override { return nullptr; }
  // Handed to a link when it is created, so a change here shows at the next NewLink and not in
  // links already made.
  const char* type = "";
  std::string link;
};

TEST_F(Callers, AnAuthenticationServerAnswersForTheUser) {
  Error e;
  server.SetConfigurable(StrRef("QXAUTH"), StrRef("auth:1666"), &e);
  // No external hook is installed yet, so there is no link to the configured server. Authenticate
  // must then fail, not fall back to the local tables.
  DmCaller unreachable;
  Auth(unreachable, "bob", 2, "user-files", &e);
  EXPECT_EQ(Messages(e), "Remote authorization server access failed.\n");

  FakeExternal x;
  DmSetExternal(&x);
  Error ok;
  DmCaller caller;
  Auth(caller, "bob", 2, "user-files", &ok);
  EXPECT_FALSE(ok.Test()) << Messages(ok);
  EXPECT_EQ(x.link, "authServer@auth:1666");
  EXPECT_EQ(FakeAuthLink::seen, "bob 10.0.0.5 1");
  EXPECT_STREQ(caller.Token().Text(), "T");
  EXPECT_TRUE(caller.AuthenticatedRemotely());
  // No answer came here: the client's goes to the remote, once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(caller.Answer(i).Length(), 0) << i;
  DmRemoteAuthVerdict v;
  caller.CheckRemoteAnswer(StrRef("good"), nullptr, StrRef("10.0.0.1:1666"), v, &ok);
  EXPECT_EQ(FakeAuthLink::checked, "good 10.0.0.1:1666");
  EXPECT_EQ(v.matched, DmRemoteAuthVerdict::kTicket);
  EXPECT_EQ(caller.RemoteTicketValidity(), -1);
  EXPECT_LT(caller.PasswordLeft(), 0);
  FakeAuthLink::checked.clear();
  // The same response a second time: the link is not asked again, and v, which still held kTicket
  // from the first check, is set back to kNone.
  caller.CheckRemoteAnswer(StrRef("good"), nullptr, StrRef(""), v, &ok);
  EXPECT_EQ(FakeAuthLink::checked, "");
  EXPECT_EQ(v.matched, DmRemoteAuthVerdict::kNone);
  // Still the 77 that came with the token. The expired verdict shows in RemoteTicketValidity and
  // leaves this number alone.
  EXPECT_EQ(caller.TicketLeft(), 77);
  EXPECT_EQ(caller.User().USstrength, 1);
  EXPECT_STREQ(caller.User().USjobview.Text(), "status=open");
  EXPECT_STREQ(caller.AuthServerAddress().Text(), "auth:1666");
  ASSERT_EQ(caller.Protections()->Count(), 1);
  // The client sends no limits of its own, so the 42 of the remote group stands.
  caller.SetLimits(0, 0, 0);
  EXPECT_EQ(caller.MaxResults(), 42);
  // Nothing was looked up or created locally.
  EXPECT_TRUE(AllRows<DmrUser>(dm->Tables(), kDmtTabUser).empty());

  // The user type now comes from the remote, and the rule for service users has to hold for it
  // just as for a type read from the local table.
  x.type = "service";
  Error refused;
  DmCaller svc;
  Auth(svc, "bob", 2, "user-sync", &refused);
  EXPECT_EQ(Messages(refused), "Command not allowed for a service user.\n");
  // x lives on this test's stack, so the hook must be cleared before it goes, or later tests would
  // reach a destroyed object.
  DmSetExternal(nullptr);
}

}  // namespace

/*
 * Each test talks to a served connection as a client: Connect sends the protocol variables, Call
 * sends one function and returns the messages that came back, and Finish ends the connection and
 * must give 0. State asks the server side what it now holds, so a "state" answer also proves that
 * the connection still works. Whatever shapes the service, such as the environment, the tables or
 * the server id, is set before the connection that depends on it. The read-only replica test has
 * no client; it builds a service directly and looks at its start-up error and the tables.
 */
#include "server/rh/rh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmupgrade.h"
#include "server/rh/rhservice.h"
#include "support/error.h"
#include "support/strdict.h"
#include "support/version.h"
#include "tests/server/rh/rhtest.h"

namespace {


// Carries no newline: the formatted message matches it as it stands, while the plain text form of
// client-OutputError adds one.
const char kUnknown[] = "Unknown command.  Try 'qx help' for info.";

// Read from the schema table, so the expected default and upper bound of revver move with the
// schema instead of being fixed here.
int CurrentRevVersion() { return DmtTableList()[kDmtTabRev].schema->Version(); }

TEST_F(RhServerTest, ProtocolVariablesSetTheHandlersState) {
  const int cur = CurrentRevVersion();
  // The proxy rows expect 3 and 4. With a current version of 4 or less those values could not be
  // told from the server's own default or bound.
  ASSERT_GT(cur, 4);
  // Rows worth knowing before a change: just the exact word "no" turns streams off, so "No" and
  // "no " both give 1. Proxy 2 gets revver 3 whether it asks for 9 or 1, while proxy 3 gets 4
  // unless it names a version itself. A revver of 99999 is cut to the current one, and dbstat sent
  // after track 3 leaves track at -1.
  struct Case {
    const char* what;
    Vars protocol;
    const char* var;
    // A std::string because two rows hold std::to_string(cur); a const char* into that temporary
    // would dangle once the table is built.
    std::string want;
  } cases[] = {
      {"no variables", {}, "streams", "0"},
      {"no variables", {}, "revver", std::to_string(cur)},
      {"no variables", {}, "track", "0"},
      {"enableStreams no", {{"enableStreams", "no"}}, "streams", "0"},
      {"enableStreams empty", {{"enableStreams", ""}}, "streams", "1"},
      {"enableStreams No", {{"enableStreams", "No"}}, "streams", "1"},
      {"enableStreams 'no '", {{"enableStreams", "no "}}, "streams", "1"},
      {"enableStreams yes", {{"enableStreams", "yes"}}, "streams", "1"},
      {"proxy 2 asking more", {{"proxy", "2"}, {"revver", "9"}}, "revver", "3"},
      {"proxy 2 asking less", {{"proxy", "2"}, {"revver", "1"}}, "revver", "3"},
      {"proxy 3 without revver", {{"proxy", "3"}}, "revver", "4"},
      {"proxy 3 with revver", {{"proxy", "3"}, {"revver", "2"}}, "revver", "2"},
      {"revver above current", {{"proxy", "1"}, {"revver", "99999"}}, "revver", std::to_string(cur)},
      {"proxy file size", {{"proxy", "1"}, {"fileSize", "4096"}}, "fileSize", "4096"},
      {"replica lowers revver", {{"replica", "1"}, {"revver", "5"}}, "revver", "5"},
      {"replica level", {{"replica", "2"}}, "replicaLevel", "2"},
      {"track empty", {{"track", ""}}, "track", "1"},
      {"track 3", {{"track", "3"}}, "track", "3"},
      {"dbstat after track", {{"track", "3"}, {"dbstat", ""}}, "track", "-1"},
      {"client level as api", {{"client", "20"}}, "api", "20"},
      {"api given", {{"client", "20"}, {"api", "70"}}, "api", "70"},
      {"tag flag", {{"tag", ""}}, "tag", "1"},
      {"sendspec flag", {{"sendspec", ""}}, "sendspec", "1"},
      {"application", {{"app", "wizard"}}, "app", "wizard"},
      {"proxied address", {{"ipaddr", "10.1.2.3"}}, "proxied", "1"},
      {"proxied address", {{"ipaddr", "10.1.2.3"}}, "peer", "127.0.0.1"},
      {"proxied address", {{"ipaddr", "10.1.2.3"}}, "clientAddress", "10.1.2.3"},
      {"direct peer", {}, "clientAddress", "127.0.0.1"},
      {"reported server address", {{"serverAddress", "central:1666"}}, "serverAddress",
       "central:1666"},
  };
  for (auto& c : cases) {
    // A new connection per row, since protocol variables are given at connect time and one row's
    // state must not reach the next.
    Connect(c.protocol);
    Seen s = State();
    EXPECT_EQ(s.Var(c.var), c.want) << c.what;
    EXPECT_EQ(Finish(), 0) << c.what;
  }
}

TEST_F(RhServerTest, UnknownFunctionsAnswerAndTheConnectionGoesOn) {
  // Connected once, outside the loop, so the second and third names also show that the earlier
  // unknown ones left the connection usable.
  Connect();
  // Not in any table and letter-case variants of a row: all answered the
  // same way.
  for (const char* func : {"user-nosuch", "user-INFO", "User-info"}) {
    std::vector<Seen> got = Call(func);
    // ASSERT rather than EXPECT, because got[0] is read next and would be out of bounds if nothing
    // came back.
    ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-Message"}) << func;
    EXPECT_EQ(got[0].Var("fmt0"), kUnknown) << func;
    EXPECT_EQ(MessageText(got[0]), kUnknown) << func;
    // The exchange ended with a release, not a broken connection.
    EXPECT_FALSE(client->Dropped()) << func;
    EXPECT_EQ(State().func, "state") << func;
  }
  EXPECT_EQ(Finish(), 0);
}

// The levels sit on both sides of each change of form: 6 still gets plain text and 7 a marshalled
// error, 53 is the last to get that and 54 gets client-Message, as level 0 does.
TEST_F(RhServerTest, ErrorsTakeTheFormOfTheClientLevel) {
  struct Case {
    const char* level;
    const char* func;
    const char* dataVar;  // the variable that carries the text, or null
  } cases[] = {
      {"0", "client-Message", nullptr},
      {"5", "client-OutputError", "data"},
      {"6", "client-OutputError", "data"},
      {"7", "client-HandleError", "data"},
      {"53", "client-HandleError", "data"},
      {"54", "client-Message", nullptr},
  };
  for (auto& c : cases) {
    Connect({{"client", c.level}});
    std::vector<Seen> got = Call("user-nosuch");
    ASSERT_EQ(Funcs(got), std::vector<std::string>{c.func}) << c.level;
    if (std::string(c.func) == "client-OutputError")
      EXPECT_EQ(got[0].Var("data"), std::string(kUnknown) + "\n") << c.level;
    else if (std::string(c.func) == "client-HandleError") {
      Error e;
      std::string data = got[0].Var("data");
      // The length goes along with the pointer, so a null byte inside the marshalled error would
      // not cut it short.
      ASSERT_TRUE(e.UnMarshall0(StrRef(data.data(), static_cast<int>(data.size())))) << c.level;
      StrBuf b;
      e.Fmt(b);
      EXPECT_STREQ(b.Text(), kUnknown) << c.level;
    } else {
      EXPECT_EQ(MessageText(got[0]), kUnknown) << c.level;
    }
    EXPECT_EQ(Finish(), 0);
  }
}

TEST_F(RhServerTest, WarningsGoToTheErrorHookAndInformationDoesNot) {
  // Level 5 selects the plain text form, so the warning can be compared as a string without
  // unmarshalling.
  Connect({{"client", "5"}});
  std::vector<Seen> got = Call("test-warn");
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-OutputError"});
  EXPECT_TRUE(got[0].Has("warning"));
  EXPECT_EQ(got[0].Var("data"), "No Translation for parameter 'arg' value 'value'!\n");
  // Information sends no message at all here, so the State call after it is what shows that the
  // server is still answering.
  EXPECT_TRUE(Call("test-info").empty());
  EXPECT_EQ(State().func, "state");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhServerTest, ReplicaRefusesAChainedReplica) {
  UpgradeTables();
  // Must precede StartService: the settings read there have to carry the ReplicaTarget flag
  // asserted below.
  env.Update("QXTARGET", "127.0.0.1:1999");
  StartService();
  ASSERT_TRUE(settings->ReplicaFlags() & DmServer::ReplicaTarget);

  Connect({{"replica", "1"}});
  std::vector<Seen> got = Call("test-state");
  // Refused at the protocol message: the probe never runs.
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-Message"});
  EXPECT_EQ(MessageText(got[0]), "Replica servers may not be chained.");
  EXPECT_EQ(Finish(), 0);

  // An ordinary client of the same replica is served.
  Connect();
  EXPECT_EQ(State().func, "state");
  EXPECT_EQ(Finish(), 0);
}

// A read-only replica may not change the tables its master gave it: it
// starts on tables at this server's level and refuses to start on older
// ones, leaving them as they were; a replica in update mode upgrades them.
TEST_F(RhServerTest, AReadOnlyReplicaStartsOnlyOnTablesThatNeedNoUpgrade) {
  static const RhVersion kStartVersion = {"QXD/" QX_VERSION_STRING("QXD"), QX_VERSION_DATE};
  struct Case {
    const char* what;
    const char* mode;
    int level;
    const char* err;
    int levelAfter;
  } cases[] = {
      {"read-only, current", "readonly", kDmUpgradeLevel, "", kDmUpgradeLevel},
      {"read-only, older", "readonly", kDmUpgradeLevel - 1,
       "Replica can not upgrade automatically.", kDmUpgradeLevel - 1},
      {"update mode, older", "update", kDmUpgradeLevel - 1, "", kDmUpgradeLevel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Repeated per row because the read-only, older row leaves the counter one below
    // kDmUpgradeLevel.
    UpgradeTables();
    {
      // Scoped so that this context is gone before the service opens the same tables.
      DmContext dm(DmtTableList());
      Error e;
      dm.SetConfig(StrRef("any"), StrRef("db.replication"), StrRef(c.mode), &e);
      dm.SetCounterInt(StrRef("upgrade"), c.level, 1, 0, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
    Error e;
    DmServer* s = new DmServer;
    s->Configure(s, nullptr, DmtTableList(), &env, nullptr, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // Shows that the mode written above was read; without replica flags the rows would be testing
    // an ordinary start.
    ASSERT_TRUE(s->ReplicaFlags());
    RhService started(DmtTableList(), s, &kStartVersion, 1, nullptr, &env, &e);
    std::string text = e.Test() ? Messages(e) : "";
    // Drops trailing newlines. For an empty text find_last_not_of gives npos, npos + 1 wraps to 0,
    // and the result is the empty string the successful rows expect.
    EXPECT_EQ(text.substr(0, text.find_last_not_of('\n') + 1), c.err);
    Error re;
    // A context of its own reads the counter back from the tables, so the check does not rest on
    // what the service holds in memory.
    DmContext dm(DmtTableList());
    EXPECT_EQ(dm.GetCounterInt(StrRef("upgrade"), 0, &re), c.levelAfter);
  }
}

TEST_F(RhServerTest, ServerRefusesAPeerClaimingItsOwnId) {
  {
    // The id is written through a separate DmServer that is gone before Connect, so the refusal
    // below shows the service finds the id by itself.
    DmServer id;
    Error e;
    id.WriteServerId(StrRef("alpha"), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  Connect({{"serverID", "alpha"}});
  std::vector<Seen> got = Call("test-state");
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-Message"});
  EXPECT_EQ(MessageText(got[0]), "Server alpha may not send a message to itself.");
  EXPECT_EQ(Finish(), 0);

  // The counterpart: a different id passes, so it is the match that is refused and not the mere
  // presence of serverID.
  Connect({{"serverID", "beta"}});
  EXPECT_EQ(State().func, "state");
  EXPECT_EQ(Finish(), 0);
}

}  // namespace

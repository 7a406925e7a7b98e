// The command table and the frame its handlers share: the names bound to
// each handler, the protection checks, and the two listings served through
// the frame, counters and configure show.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmupgrade.h"
#include "server/rh/rhdispatch.h"
#include "tests/server/dm/dmtest.h"
#include "tests/server/rh/rhtest.h"

namespace {

const char kUnknown[] = "Unknown command.  Try 'qx help' for info.";
const char kNoPerm[] = "You don't have permission for this operation.";
// Every root is upgraded at start-up, so counters always lists its level.
const std::string kUpgradeRow = "upgrade = " + std::to_string(kDmUpgradeLevel);

const RpcDispatch kTaggedClient[] = {{"client-FstatInfo", RhRecord}, {nullptr, nullptr}};

TEST(RhCommandTable, CallbacksThenFileChecksThenCommandsEachSharingTheirHandler) {
  std::vector<std::string> prefixes;
  std::map<std::string, int> counts;
  std::map<std::string, void (*)(Rpc*, Error*)> handler;
  for (int i = 0; rhCommandTable[i].opName; ++i) {
    std::string name = rhCommandTable[i].opName;
    std::string prefix = name.substr(0, name.find('-'));
    // A prefix is compared with the last one added, not with every one seen, so a dm row after the
    // user rows would give a fourth entry and fail the comparison below.
    if (prefixes.empty() || prefixes.back() != prefix) prefixes.push_back(prefix);
    ++counts[prefix];
    handler[name] = rhCommandTable[i].function;
  }
  EXPECT_EQ(prefixes, (std::vector<std::string>{"dm", "server", "user"}));
  EXPECT_EQ(counts["dm"], 45);
  EXPECT_EQ(counts["server"], 7);
  // 45, 7 and 130 add up to the 182 rows that the dispatch test expects of this table, so a new
  // command changes the numbers in both tests.
  EXPECT_EQ(counts["user"], 130);

  // Names of one group share one handler; no two groups share one.
  std::vector<std::vector<std::string>> groups = {
      {"user-add", "user-delete", "user-edit", "user-open"},
      {"user-move", "user-rename"},
      {"user-sync", "user-get", "user-update", "user-refresh", "user-flush"},
      {"user-files", "user-list", "user-print", "user-sizes", "user-du"},
      {"user-clients", "user-workspaces", "user-branches", "user-labels"},
      {"user-change", "user-changelist"},
      {"user-changes", "user-changelists"},
      {"user-client", "user-workspace"},
      {"user-integ", "user-integrate", "user-copy", "user-merge"},
      {"user-integed", "user-integrated"},
      {"user-ichanges", "user-interchanges"},
      {"user-passwd", "user-password"},
      {"user-resolve", "user-reresolve"},
      {"user-reconcile", "user-status"},
      {"user-df", "user-diskspace"},
      {"user-have", "user-got"},
      {"user-jobspec", "user-spec"},
      {"user-labelsync", "user-tag"},
      {"user-attrib", "user-attribute", "user-trait"},
      {"dm-UpdateBranchSpec", "dm-UpdateBranchSpecF"},
      {"dm-UpdateUserSpec", "dm-UpdateUserSpecF"},
  };
  std::set<void (*)(Rpc*, Error*)> seen;
  for (auto& g : groups) {
    ASSERT_TRUE(handler.count(g[0])) << g[0];
    auto first = handler[g[0]];
    // The map's index operator adds a missing name with a null handler, so a name absent from the
    // table differs from a non-null first.
    for (auto& n : g) EXPECT_EQ(handler[n], first) << n;
    EXPECT_TRUE(seen.insert(first).second) << g[0];
  }
  // The singular names are in no group above, so the set of seen handlers does not cover them.
  EXPECT_NE(handler["user-label"], handler["user-labels"]);
  EXPECT_NE(handler["user-branch"], handler["user-branches"]);
}

class RhFrameTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    clientTables.push_back(kTaggedClient);
  }

  // Writes the table directly rather than through a command, so a test can call it before Connect.
  void StoreConfig(const char* server, const char* name, const char* value) {
    DmContext dm(DmtTableList());
    Error e;
    dm.SetConfig(StrRef(server), StrRef(name), StrRef(value), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  // The texts of the messages a command got, or "tag:" and the fields of
  // its tagged rows.
  static std::vector<std::string> Lines(const std::vector<Seen>& got) {
    std::vector<std::string> out;
    for (const Seen& s : got) {
      if (s.func == "client-Message") {
        out.push_back(MessageText(s));
      } else if (s.func == "client-FstatInfo") {
        std::string row = "tag:";
        for (auto& v : s.vars)
          if (v.first != "func") row += " " + v.first + "=" + v.second;
        out.push_back(row);
      } else {
        // Any other call appears as its name in angle brackets, so an unexpected one breaks the
        // comparison instead of being passed over.
        out.push_back("<" + s.func + ">");
      }
    }
    return out;
  }

  // The arguments go as variables with an empty name, in their order, followed by the named ones
  // in more, such as "tag", which makes a listing answer in tagged rows.
  std::vector<std::string> Run(const std::string& user, const std::vector<std::string>& args,
                               const std::string& func, Vars more = {}) {
    Vars v;
    for (auto& a : args) v.push_back({"", a});
    v.insert(v.end(), more.begin(), more.end());
    return Lines(Call(func, CommandVars(user, v)));
  }
};

TEST_F(RhFrameTest, AnUnknownFunctionIsAnsweredAsSuchAndLeavesNoCommandRunning) {
  AddUser("alice");
  Connect();
  for (const char* func : {"user-nosuchcommand", "dm-NoSuchCallback"}) {
    std::vector<Seen> got = Call(func, CommandVars("alice"));
    ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-Message"}) << func;
    EXPECT_EQ(MessageText(got[0]), kUnknown) << func;
  }
  // None of them left a command running: the next one starts.
  EXPECT_EQ(Run("alice", {}, "user-counters"), std::vector<std::string>{kUpgradeRow});
  EXPECT_EQ(Finish(), 0);
}

// Each case gives pat one user type and one protection line, then runs one command. The mask 0xbf
// is 0xff without 0x40, so those two cases show that a standard user needs that bit for configure,
// while an operator gets through with 0x01 alone. Being an operator does not replace 0x01: with
// 0x02 both commands are refused.
TEST_F(RhFrameTest, ProtectionLevelsAndTheOperatorsWayThrough) {
  struct Case {
    const char* what;
    int type;
    int perm;  // of the user's only protection line
    const char* func;
    bool allowed;
  } cases[] = {
      {"operator with list", kDmUserOperator, 0x01, "user-configure", true},
      {"standard with list", kDmUserStandard, 0x01, "user-configure", false},
      {"standard with super", kDmUserStandard, 0xff, "user-configure", true},
      {"standard with admin", kDmUserStandard, 0xbf, "user-configure", false},
      {"operator without list", kDmUserOperator, 0x02, "user-configure", false},
      {"level 1, standard without list", kDmUserStandard, 0x02, "user-counters", false},
      {"level 1, operator without list", kDmUserOperator, 0x02, "user-counters", false},
      {"level 1, standard with list", kDmUserStandard, 0x01, "user-counters", true},
  };
  // Stored once for all the cases: without it, configure would have no row to show and the search
  // for monitor would fail.
  StoreConfig("any", "monitor", "1");
  for (auto& c : cases) {
    DmContext dm(DmtTableList());
    Error e;
    // The case before left a pat who may be of another type, so the table is emptied before the
    // user is added again.
    dm.ClearTable(kDmtTabUser, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    AddUser("pat", nullptr, c.type);
    Protect({"pat"}, c.perm);
    Connect();
    std::vector<std::string> args;
    if (std::string(c.func) == "user-configure") args = {"show", "allservers"};
    std::vector<std::string> got = Run("pat", args, c.func);
    if (c.allowed) {
      // configure shows the one configurable; counters adds the upgrade level.
      EXPECT_EQ(got.size(), std::string(c.func) == "user-counters" ? 2u : 1u) << c.what;
      // EXPECT_EQ does not end the test, so an empty answer has to be kept away from got[0]. For
      // counters, monitor is listed before upgrade and is the first row too.
      if (!got.empty()) {
        EXPECT_NE(got[0].find("monitor"), std::string::npos) << c.what;
      }
    } else {
      EXPECT_EQ(got, std::vector<std::string>{kNoPerm}) << c.what;
    }
    EXPECT_EQ(Finish(), 0) << c.what;
  }
}

// No protection line is stored here, yet the listing is answered, while above a standard user
// whose one line grants 0x01 is refused it.
TEST_F(RhFrameTest, AnEmptyProtectionsTableGrantsEverything) {
  StoreConfig("any", "security", "0");
  AddUser("alice");
  Connect();
  EXPECT_EQ(Run("alice", {"show", "allservers"}, "user-configure"),
            std::vector<std::string>{"any: security = 0"});
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhFrameTest, CountersListTextOrTaggedRows) {
  DmContext dm(DmtTableList());
  Error e;
  // The last argument decides the listing: change, with 0, is shown by plain counters, and mine,
  // with 1, only under -u.
  dm.SetCounter(StrRef("change"), StrRef("7"), 1, 0, &e);
  dm.SetCounter(StrRef("mine"), StrRef("x"), 0, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  AddUser("bob");
  // Configurables stored for "any" appear among the counters under their bare names, without the
  // "any: " that configure puts before them.
  StoreConfig("any", "security", "0");
  StoreConfig("any", "minClientMessage", "hello");

  // Text rows are expected in name order. A usage error is one message with a line break inside,
  // so it counts as one string.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Vars more;
    std::vector<std::string> want;
  } cases[] = {
      {"text", {}, {}, {"change = 7", "minClientMessage = hello", "security = 0", kUpgradeRow}},
      {"name-value table", {"-u"}, {}, {"mine = x"}},
      {"tagged", {"-u"}, {{"tag", ""}}, {"tag: counter=mine value=x"}},
      {"an argument", {"extra"}, {}, {"Usage: counters\nUnexpected arguments."}},
      {"a bad flag", {"-x"}, {}, {"Usage: counters\nInvalid option: -x."}},
  };
  Connect({{"client", "70"}});
  for (auto& c : cases) EXPECT_EQ(Run("bob", c.args, "user-counters", c.more), c.want) << c.what;
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhFrameTest, ConfigureShowsStoredConfigurablesOfEveryOrOneServer) {
  AddUser("alice");
  // The order matters: the first two cases need a table without configurables, and the last one
  // stores the monitor = 1 that the listings further down expect for "any".
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Vars more;
    std::vector<std::string> want;
  } cases[] = {
      {"none yet", {"show", "allservers"}, {}, {"No configurables have been set."}},
      {"none for a server", {"show", "alpha"}, {}, {"No configurables have been set for server 'alpha'."}},
      {"unknown subcommand", {"list"}, {}, {"Usage: configure { show [ allservers | <QXNAME> | <variable> ] | set [<QXNAME>#]variable=value | unset [<QXNAME>#]variable }"}},
      // A variable with no value anywhere shows nothing.
      {"show a variable", {"show", "monitor"}, {}, {}},
      {"set", {"set", "monitor=1"}, {}, {"For server 'any', configuration variable 'monitor' set to '1'"}},
  };
  Connect({{"client", "70"}});
  for (auto& c : cases) EXPECT_EQ(Run("alice", c.args, "user-configure", c.more), c.want) << c.what;
  EXPECT_EQ(Finish(), 0);

  // Setting a configurable also counts its server's configuration
  // version, which is never listed.
  StoreConfig("alpha", "monitor", "2");
  StoreConfig("any", "filesys.depot.min", "20M");
  // This name begins with "alpha", so the listing for alpha alone shows that the server name is
  // compared whole.
  StoreConfig("alphabet", "monitor", "0");
  // Rows are expected by server, then by variable: alpha, alphabet, any, and within any
  // filesys.depot.min before monitor.
  struct Listing {
    std::vector<std::string> args;
    Vars more;
    std::vector<std::string> want;
  } listings[] = {
      {{"show", "allservers"}, {},
       {"alpha: monitor = 2", "alphabet: monitor = 0", "any: filesys.depot.min = 20M",
        "any: monitor = 1"}},
      {{"show", "alpha"}, {}, {"alpha: monitor = 2"}},
      {{"show", "alpha"}, {{"tag", ""}},
       {"tag: Name=monitor ServerName=alpha Type=configure Value=2"}},
  };
  Connect({{"client", "70"}});
  for (auto& l : listings) EXPECT_EQ(Run("alice", l.args, "user-configure", l.more), l.want);
  EXPECT_EQ(Finish(), 0);
}

}  // namespace

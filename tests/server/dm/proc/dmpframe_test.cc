// The shape every procedure shares, through the two simplest ones: the
// configurables and counters listings, with their lock sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/proc/dmpconfig.h"
#include "server/dm/proc/dmpcounters.h"
#include "support/msgdb.h"
#include "tests/server/dm/dmtest.h"

namespace {

class ProcFrame : public DmContextTest {
 protected:
  void Config(const char* server, const char* name, const char* value) {
    DmrConfig r;
    r.CFsname = server;
    r.CFname = name;
    r.CFvalue = value;
    PutRow(dm->Tables(), kDmtTabConfig, r);
  }
  void Counter(int table, const char* name, const char* value) {
    DmrCounters r;
    r.COname = name;
    r.COvalue = value;
    PutRow(dm->Tables(), table, r);
  }

  // The formatted rows of each listing, one string per row.
  std::vector<std::string> ConfigLines(Error* e) {
    std::vector<std::string> out;
    DmpConfig p(dm, e);
    while (DmrConfig* r = p.Next()) out.push_back(Line(*r));
    return out;
  }
  std::vector<std::string> CounterLines(int nameval, Error* e) {
    std::vector<std::string> out;
    DmpCounters p(dm, nameval, e);
    while (DmrCounters* r = p.Next()) out.push_back(Line(*r));
    return out;
  }
  template <class Row>
  static std::string Line(const Row& r) {
    Error m;
    Format(r, &m);
    StrBuf b;
    m.Fmt(b);
    return b.Text();
  }
  static void Format(const DmrConfig& r, Error* e) { DmpConfig::FormatRow(r, e); }
  static void Format(const DmrCounters& r, Error* e) { DmpCounters::FormatRow(r, e); }
};

TEST_F(ProcFrame, ConfigurablesComeInServerThenNameOrder) {
  Error e;
  EXPECT_TRUE(ConfigLines(&e).empty());
  EXPECT_FALSE(e.Test()) << Messages(e);

  Config("zeta", "monitor", "1");
  Config("any", "security", "2");
  Config("alpha", "QXLOG", "log");
  Config("any", "filesys.depot.min", "10M");
  std::vector<std::string> want = {"alpha: QXLOG = log", "any: filesys.depot.min = 10M",
                                   "any: security = 2", "zeta: monitor = 1"};
  EXPECT_EQ(ConfigLines(&e), want);
  EXPECT_FALSE(e.Test()) << Messages(e);
}

TEST_F(ProcFrame, CountersTakeTheConfigurablesAmongThemInNameOrder) {
  Counter(kDmtTabCounters, "change", "12");
  Counter(kDmtTabCounters, "upgrade", "40");
  Counter(kDmtTabCounters, "journal", "3");
  Counter(kDmtTabNameval, "mine", "x");
  // The configurables that stand in for counters are read for "any" only;
  // one set for another server is not a counter.
  Config("any", "security", "2");
  Config("any", "minClientMessage", "upgrade please");
  Config("elsewhere", "monitor", "1");
  Config("any", "QXLOG", "log");

  struct Case {
    int nameval;
    std::vector<std::string> lines;
  } cases[] = {
      {0,
       {"change = 12", "journal = 3", "minClientMessage = upgrade please", "security = 2",
        "upgrade = 40"}},
      {1, {"mine = x"}},
  };
  for (auto& c : cases) {
    Error e;
    EXPECT_EQ(CounterLines(c.nameval, &e), c.lines) << c.nameval;
    EXPECT_FALSE(e.Test()) << Messages(e);
  }
}

TEST_F(ProcFrame, EmptyTablesGiveNoRowsAndNoMessage) {
  for (int nameval : {0, 1}) {
    Error e;
    EXPECT_TRUE(CounterLines(nameval, &e).empty());
    EXPECT_FALSE(e.Test()) << Messages(e);
  }
}

// A table needed after a later one is already held cannot be locked any
// more: the engine takes locks in table order and upgrades none.
TEST_F(ProcFrame, ATableNamedTooLateEndsTheWork) {
  DbQuery outer(dm->Tables());
  outer.GetDb(kDmtTabChange, 1);
  Error e;
  ASSERT_TRUE(outer.LockAll(&e)) << Messages(e);
  dm->GetCounterInt(StrRef("change"), 0, &e);
  ASSERT_TRUE(e.CheckId(MsgDb::LockOrder)) << Messages(e);
  EXPECT_TRUE(e.IsFatal());
  EXPECT_EQ(Messages(e), "Locking failure: db.counters locked after db.change!\n");
}

// Inside an outer lock set each listing names only what it reads: the
// name-value listing never touches db.config, while the counters listing
// needs db.config before db.counters and so fails once db.counters is held.
TEST_F(ProcFrame, ListingsLockOnlyTheirTablesAndFailCleanly) {
  Counter(kDmtTabNameval, "mine", "x");
  Counter(kDmtTabCounters, "change", "1");
  struct Case {
    int held;
    int nameval;
    bool works;
  } cases[] = {
      {kDmtTabNameval, 1, true},
      {kDmtTabCounters, 0, false},
  };
  for (auto& c : cases) {
    DbQuery outer(dm->Tables());
    outer.GetDb(c.held, 1);
    Error e;
    ASSERT_TRUE(outer.LockAll(&e));
    std::vector<std::string> lines = CounterLines(c.nameval, &e);
    if (c.works) {
      EXPECT_FALSE(e.Test()) << Messages(e);
      EXPECT_EQ(lines, std::vector<std::string>{"mine = x"});
    } else {
      EXPECT_TRUE(e.CheckId(MsgDb::LockOrder)) << Messages(e);
      EXPECT_TRUE(lines.empty());
    }
  }
  // The configurables listing refused its lock: no rows, the message kept.
  DbQuery outer(dm->Tables());
  outer.GetDb(kDmtTabCounters, 2);
  Error e;
  ASSERT_TRUE(outer.LockAll(&e));
  EXPECT_TRUE(ConfigLines(&e).empty());
  EXPECT_EQ(Messages(e), "Locking failure: db.config locked after db.counters!\n");
}

}  // namespace

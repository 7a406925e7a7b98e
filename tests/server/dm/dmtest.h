// Helpers of the data-manager tests: a fresh server root as the current
// directory (table files are named relative to it), removed afterwards, and
// direct table access that bypasses the operations under test.

#ifndef QX_TESTS_SERVER_DM_DMTEST_H
#define QX_TESTS_SERVER_DM_DMTEST_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"
#include "support/maptable.h"
#include "tests/server/db/dbtest.h"

class DmRootTest : public DbRootTest {};

// A data-manager object over the fresh root, with the value kinds
// installed.
class DmContextTest : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    DmvInstallTypes();
    dm = new DmContext(DmtTableList());
  }
  void TearDown() override {
    delete dm;
    DmRootTest::TearDown();
  }
  DmContext* dm = nullptr;
};

// Writes one row of a table under a lock set of its own.
template <class Row>
void PutRow(DbTables* t, int table, const Row& row) {
  DbQuery q(t);
  DbTable* d = q.GetDb(table, 2);
  Error e;
  ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
  d->Put(reinterpret_cast<const char*>(&row), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

// Every row of a table in key order.
template <class Row>
std::vector<Row> AllRows(DbTables* t, int table) {
  std::vector<Row> out;
  DbQuery q(t);
  DbTable* d = q.GetDb(table, 1);
  Error e;
  EXPECT_TRUE(q.LockAll(&e)) << Messages(e);
  DbCursor c(d);
  Row r;
  while (c.Scan(reinterpret_cast<char*>(&r), &e)) out.push_back(r);
  EXPECT_FALSE(e.Test()) << Messages(e);
  return out;
}

// Stores the view of name from (depot, client) lines, in their order; "$"
// before the depot path makes a havemap line.
inline void PutViewLines(DmContext& dm, const char* name,
                         const std::vector<std::pair<const char*, const char*>>& lines,
                         Error* e) {
  DbArray rows(DmtTableList()[kDmtTabView].schema);
  for (auto& l : lines) {
    DmrView v;
    // A leading '$' makes a havemap line, a '+' an overlay line.
    bool havemap = l.first[0] == '$';
    bool overlay = l.first[0] == '+';
    v.VImapflag = havemap ? MapFlagHavemap : overlay ? MapFlagOverlay : MapFlagMap;
    v.VIdfile = l.first + (havemap || overlay ? 1 : 0);
    v.VIvfile = l.second;
    rows.Add(reinterpret_cast<const char*>(&v));
  }
  dm.PutView(StrRef(name), rows, e);
}

#endif

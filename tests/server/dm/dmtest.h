// Helpers of the data-manager tests: a fresh server root as the current
// directory (table files are named relative to it), removed afterwards, and
// direct table access that bypasses the operations under test.

#ifndef QX_TESTS_SERVER_DM_DMTEST_H
#define QX_TESTS_SERVER_DM_DMTEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "support/error.h"

class DmRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qx-dm-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldDir), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  static std::string Contents(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const char* name) { return access(name, F_OK) == 0; }

  std::string dir;
  char oldDir[4096];
};

inline std::string Messages(const Error& e) {
  std::string out;
  for (int i = 0; i < e.GetErrorCount(); ++i) {
    StrBuf b;
    e.Fmt(i + 1, b, Error::FmtNoLocal);
    out += b.Text();
    out += "\n";
  }
  return out;
}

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

#endif

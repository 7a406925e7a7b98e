#include "server/db/dbtables.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "server/db/btformat.h"
#include "server/db/btree.h"
#include "server/db/dbatomic.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "support/strbuf.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"

namespace {

// Every test runs in a fresh directory: table files are named relative to
// the current directory.
class Tables : public DbRootTest {
 protected:
  void TearDown() override {
    qxtunable.Unset("db.trylock");
    DbRootTest::TearDown();
  }
};

int Index(const char* name) { return DbTableIndex(name); }
DbSchema* Schema(const char* name) { return DmtTableList()[Index(name)].schema; }

void Counter(TestRecord& r, const char* name, const char* value) {
  r.set("COname", name);
  r.set("COvalue", value);
}

TEST_F(Tables, FindIsExact) {
  DbTables t(DmtTableList());
  EXPECT_EQ(t.Count(), kDbTableCount);
  Error e;
  EXPECT_EQ(t.Find("db.rev", &e), Index("db.rev"));
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(t.Find("db.Rev", &e), 0);
  EXPECT_EQ(Messages(e), "Table db.Rev not known.\n");
  e.Clear();
  t.FindLive("db.archive", &e);
  EXPECT_EQ(Messages(e), "Table db.archive is obsolete.\n");
}

TEST_F(Tables, PutsAndDeletesAreJournalledByWhatHappened) {
  StrBuf path("journal");
  DbJournalFile jnl(path, FileText);
  Error e;
  jnl.Open(OpenWrite, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DbTables t(DmtTableList());
  t.SetJournal(&jnl);
  {
    DbQuery q(&t);
    DbTable* c = q.GetDb(Index("db.counters"), 2);
    ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
    TestRecord r(*Schema("db.counters"));
    Counter(r, "change", "1");
    c->Put(r.get(), &e);
    Counter(r, "change", "2");
    c->Put(r.get(), &e);
    Counter(r, "missing", "0");
    EXPECT_FALSE(c->Del(r.get(), &e));
    Counter(r, "change", "0");
    EXPECT_TRUE(c->Get(r.get(), &e));
    EXPECT_STREQ(r.str("COvalue")->Text(), "2");
    EXPECT_TRUE(c->Del(r.get(), &e));
    EXPECT_FALSE(c->Get(r.get(), &e));
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  jnl.Close(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::string text = Contents("journal");
  EXPECT_EQ(text.find("@missing@"), std::string::npos) << text;
  size_t pv = text.find("@pv@ 1 @db.counters@ @change@ @1@");
  size_t rv = text.find("@rv@ 1 @db.counters@ @change@ @2@");
  size_t dv = text.find("@dv@ 1 @db.counters@ @change@ @2@");
  ASSERT_NE(pv, std::string::npos) << text;
  ASSERT_NE(rv, std::string::npos) << text;
  ASSERT_NE(dv, std::string::npos) << text;
  EXPECT_LT(pv, rv);
  EXPECT_LT(rv, dv);
}

// A handful of rows passes the thresholds of levels 0 and 1 only; level 2
// needs a thousand lock acquisitions or ten thousand rows.
TEST_F(Tables, TrackingFollowsTheLevelThresholds) {
  DbTables t(DmtTableList());
  Error e;
  {
    DbQuery q(&t);
    DbTable* c = q.GetDb(Index("db.counters"), 2);
    ASSERT_TRUE(q.LockAll(&e));
    TestRecord r(*Schema("db.counters"));
    for (const char* n : {"a", "b", "c"}) {
      Counter(r, n, n);
      c->Put(r.get(), &e);
    }
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  DbTable* c = t.Table(Index("db.counters"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->TrackOver(1));
  EXPECT_FALSE(c->TrackOver(2));
  EXPECT_FALSE(t.TrackOver(2));

  StrBuf report;
  t.TrackReport(2, &report);
  EXPECT_EQ(report.Length(), 0) << report.Text();
  t.TrackReport(1, &report);
  std::string text = report.Text();
  EXPECT_EQ(text.find("--- db.counters\n---   pages in+out+cached "), 0u) << text;
  EXPECT_NE(text.find("---   locks read/write 0/1 rows get+pos+scan put+del 0+0+0 3+0\n"),
            std::string::npos)
      << text;

  DbTableStats s;
  c->Stats(2, &s);
  EXPECT_FALSE(s.reported);
  c->Stats(1, &s);
  EXPECT_TRUE(s.reported);
  EXPECT_EQ(s.puts, 3);

  t.ResetTrack();
  EXPECT_FALSE(c->TrackOver(1));
}

TEST_F(Tables, ScanReadsInKeyOrderFromAPosition) {
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  DbTable* c = q.GetDb(Index("db.counters"), 2);
  ASSERT_TRUE(q.LockAll(&e));
  TestRecord r(*Schema("db.counters"));
  for (const char* n : {"d", "b", "a", "c"}) {
    Counter(r, n, n);
    c->Put(r.get(), &e);
  }
  DbCursor cur(c);
  std::string all;
  while (cur.Scan(r.get(), &e)) all += r.str("COname")->Text();
  EXPECT_EQ(all, "abcd");
  Counter(r, "bb", "");
  cur.Pos(r.get());
  all.clear();
  while (cur.Scan(r.get(), &e)) all += r.str("COname")->Text();
  EXPECT_EQ(all, "cd");
  EXPECT_FALSE(e.Test()) << Messages(e);
}

// Packing walks a table from its empty start key; the rows, their order
// and their values survive it, small tables and ones deep enough to move.
TEST_F(Tables, PackKeepsEveryRowInOrder) {
  for (int rows : {3, 20000}) {
    DbTables t(DmtTableList());
    Error e;
    DbQuery q(&t);
    DbTable* c = q.GetDb(Index("db.counters"), 2);
    ASSERT_TRUE(q.LockAll(&e));
    TestRecord r(*Schema("db.counters"));
    for (int i = rows - 1; i >= 0; --i) {
      char name[32];
      std::snprintf(name, sizeof name, "counter%06d", i);
      Counter(r, name, name + 7);
      c->Put(r.get(), &e);
    }
    StrBuf report;
    c->Reorder(&report, 0, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(std::string(report.Text()).find("db.counters reordered "), 0u) << report.Text();
    DbCursor cur(c);
    int n = 0;
    bool ordered = true;
    while (cur.Scan(r.get(), &e)) {
      char name[32];
      std::snprintf(name, sizeof name, "counter%06d", n);
      ordered = ordered && !strcmp(r.str("COname")->Text(), name) &&
                !strcmp(r.str("COvalue")->Text(), name + 7);
      ++n;
    }
    EXPECT_EQ(n, rows);
    EXPECT_TRUE(ordered);
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(c->Validate(&e, 0), 0) << Messages(e);
  }
}

// A table file cut short or with a broken root is refused at its first
// lock, and at every one after, naming the table, what is wrong and the
// cure that exists (the journal only where there is one); the validator
// still reads it whole, and the start's look over every table finds it.
TEST_F(Tables, ADamagedTableIsRefusedAtItsFirstLockWithItsCure) {
  {
    DbTables t(DmtTableList());
    Error e;
    DbQuery q(&t);
    DbTable* c = q.GetDb(Index("db.counters"), 2);
    ASSERT_TRUE(q.LockAll(&e));
    TestRecord r(*Schema("db.counters"));
    for (int i = 0; i < 3000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "counter%06d", i);
      Counter(r, name, "a longer value that fills the pages sooner");
      c->Put(r.get(), &e);
    }
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  const std::string whole = Contents("db.counters");
  const size_t page = 8192;
  ASSERT_GT(whole.size(), 8 * page);
  struct Case {
    const char* name;
    std::string file;
    std::string damage;  // empty: sound
  } cases[] = {
      {"sound", whole, ""},
      // What a writer killed while it appended a page leaves: no damage.
      {"part of a page past its end", whole + std::string(100, 'x'), ""},
      {"its last page cut to part", whole.substr(0, whole.size() - 100),
       "its root names page " + std::to_string(whole.size() / page - 1) + ", past its end (" +
           std::to_string(whole.size() / page - 1) + " pages)"},
      {"cut to its first pages", whole.substr(0, 3 * page), "its root names page "},
      {"its root page zeroed", whole.substr(0, page) + std::string(page, '\0') + whole.substr(2 * page),
       "its root page is not the root of a tree"},
  };
  for (const Case& c : cases) {
    for (bool journal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (journal ? "" : ", no journal"));
      std::ofstream("db.counters", std::ios::binary | std::ios::trunc) << c.file;
      DbTables t(DmtTableList());
      if (journal) t.SetJournalPath(StrRef("journal"));
      const std::string cure = journal ? "from the last checkpoint and the journal (qxd -jr)"
                                       : "No journal is kept here";
      for (int round = 0; round < 2; ++round) {
        Error e;
        DbQuery q(&t);
        q.GetDb(Index("db.counters"), 1);
        const bool locked = q.LockAll(&e);
        const std::string said = Messages(e);
        if (c.damage.empty()) {
          EXPECT_TRUE(locked) << said;
          continue;
        }
        EXPECT_FALSE(locked);
        EXPECT_NE(said.find("db.counters is damaged (" + c.damage), std::string::npos) << said;
        EXPECT_NE(said.find(cure), std::string::npos) << said;
      }
      Error start;
      EXPECT_EQ(DbTables(DmtTableList()).OpenExisting(&start), c.damage.empty()) << Messages(start);
      Error v;
      DbTables validated(DmtTableList());
      validated.Validate("db.counters", 0, &v);
      EXPECT_EQ(Messages(v).find("is damaged"), std::string::npos) << Messages(v);
      EXPECT_TRUE(Contents("db.counters") == c.file) << "the file was changed";
    }
  }
}

// Opens db.counters for writing and puts the names not yet there; the
// names found afterwards, in key order, or the open's messages.
std::string PutCounters(std::initializer_list<const char*> names) {
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  DbTable* c = q.GetDb(Index("db.counters"), 2);
  if (!q.LockAll(&e) || e.Test()) return Messages(e);
  TestRecord r(*Schema("db.counters"));
  for (const char* n : names) {
    Counter(r, n, "1");
    if (!c->Get(r.get(), &e)) c->Put(r.get(), &e);
  }
  DbCursor cur(c);
  std::string all;
  while (cur.Scan(r.get(), &e)) all += std::string(r.str("COname")->Text()) + " ";
  return e.Test() ? Messages(e) : all;
}

uint32_t CaseWord(const char* file) {
  uint32_t word = 0;
  std::ifstream in(file, std::ios::binary);
  in.seekg(BTFmt::MoCaseOrder);
  in.read(reinterpret_cast<char*>(&word), sizeof word);
  return word;
}

TEST_F(Tables, AFileKeepsTheCaseModeItWasMadeWithAndRefusesAnother) {
  int savedMode = StrPtr::caseUse, savedFixed = StrPtr::foldingSet;
  struct {
    int mode;
    std::string names;
  } modes[] = {
      {0, "Change Zeta alpha change "},
      {1, "alpha change Zeta "},
      {2, "alpha Change change Zeta "},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    std::remove("db.counters");
    StrPtr::SetCaseUse(m.mode);
    EXPECT_EQ(PutCounters({"change", "Change", "Zeta", "alpha"}), m.names);
    EXPECT_EQ(CaseWord("db.counters"), static_cast<uint32_t>(m.mode + 1));

    int other = (m.mode + 1) % 3;
    StrPtr::SetCaseUse(other);
    EXPECT_EQ(PutCounters({}),
              "BTree Case Order Mismatch! Check qxd -Cx flag usage.\n"
              "Database open error on db.counters!\n");

    // Not fixed yet: the first file opened decides.
    StrPtr::foldingSet = 0;
    EXPECT_EQ(PutCounters({}), m.names);
    EXPECT_EQ(StrPtr::caseUse, m.mode);
    EXPECT_EQ(StrPtr::foldingSet, 1);
  }
  StrPtr::caseUse = savedMode;
  StrPtr::foldingSet = savedFixed;
}

TEST_F(Tables, UnknownRecordVersionGivesTwoMessages) {
  // A row written with version byte 9, which db.counters never had.
  {
    DbTables t(DmtTableList());
    Error e;
    DbQuery q(&t);
    DbTable* c = q.GetDb(Index("db.counters"), 2);
    ASSERT_TRUE(q.LockAll(&e));
    TestRecord r(*Schema("db.counters"));
    Counter(r, "x", "1");
    c->Put(r.get(), &e);
    ASSERT_FALSE(e.Test());
  }
  {
    Error e;
    BTree raw("db.counters", O_RDWR, 0666, 8192 * 8, 0, 8192, BTree::OptFormat, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    TestRecord r(*Schema("db.counters"));
    Counter(r, "x", "1");
    StrBuf k;
    Schema("db.counters")->Pack(r.get(), 0, 1, k);
    BTBytes key(k.Text(), k.Length()), data("\x09", 1);
    ASSERT_EQ(raw.Lock(true, false, &e), 0);
    EXPECT_EQ(raw.Put(key, data, &e), BTree::Replaced);
    ASSERT_EQ(raw.Unlock(&e), 0);
  }
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  DbTable* c = q.GetDb(Index("db.counters"), 1);
  ASSERT_TRUE(q.LockAll(&e));
  TestRecord r(*Schema("db.counters"));
  Counter(r, "x", "");
  EXPECT_FALSE(c->Get(r.get(), &e));
  EXPECT_EQ(Messages(e),
            "Database must be 98.1 through 2012.1 format.\n"
            "dbget: db.counters record format 9 unsupported!\n");
  e.Clear();
  DbCursor cur(c);
  EXPECT_FALSE(cur.Scan(r.get(), &e));
  EXPECT_EQ(Messages(e),
            "Database must be 98.1 through 2012.1 format.\n"
            "dbscan: db.counters record format 9 unsupported!\n");
}

TEST_F(Tables, WorkWithoutTheNeededLockFails) {
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  DbTable* c = q.GetDb(Index("db.counters"), 1);
  ASSERT_TRUE(q.LockAll(&e));
  // Asking for write after the read lock was taken changes nothing.
  EXPECT_EQ(q.GetDb(Index("db.counters"), 2), c);
  TestRecord r(*Schema("db.counters"));
  Counter(r, "x", "1");
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* want;
  } cases[] = {
      {"flush", [&] { c->Flush(&e); }, "dbscan db.counters: no read lock!\n"},
      {"put", [&] { c->Put(r.get(), &e); }, "dbput db.counters: no write lock!\n"},
      {"del", [&] { c->Del(r.get(), &e); }, "dbdel db.counters: no write lock!\n"},
      {"repair", [&] { EXPECT_EQ(c->Validate(&e, 1), 1); }, "dbscan db.counters: no read lock!\n"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    e.Clear();
    k.run();
    EXPECT_EQ(Messages(e), k.want);
  }
  q.UnlockAll();
  e.Clear();
  EXPECT_FALSE(c->Get(r.get(), &e));
  EXPECT_EQ(Messages(e), "dbget db.counters: no read lock!\n");
}

TEST_F(Tables, NestedLockSets) {
  const int counters = Index("db.counters"), rev = Index("db.rev");
  ASSERT_LT(counters, rev);
  struct Case {
    const char* what;
    int outerMode;
    int innerLow;  // mode asked for db.counters, 0 none
    int innerRev;
    const char* want;
  } cases[] = {
      {"order", 1, 1, 1, "Locking failure: db.counters locked after db.rev!\n"},
      {"upgrade", 1, 0, 2, "Locking failure: no upgrading db.rev's lock!\n"},
      {"shared", 2, 0, 1, ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    DbTables t(DmtTableList());
    Error e;
    DbQuery outer(&t);
    outer.GetDb(rev, k.outerMode);
    ASSERT_TRUE(outer.LockAll(&e));
    {
      DbQuery inner(&t);
      if (k.innerLow) inner.GetDb(counters, k.innerLow);
      inner.GetDb(rev, k.innerRev);
      EXPECT_EQ(inner.LockAll(&e), !*k.want);
      EXPECT_EQ(Messages(e), k.want);
    }
    // The inner set gave back exactly what it took.
    EXPECT_EQ(t.GetSlot(rev).heldMode, k.outerMode);
    EXPECT_EQ(t.GetSlot(rev).lockCount, 1);
    EXPECT_EQ(t.GetSlot(counters).heldMode, 0);
    EXPECT_EQ(t.GetSlot(counters).lockCount, 0);
  }
}

TEST_F(Tables, AKeepingLockSetHoldsAnothersLocksPastItsEnd) {
  const int counters = Index("db.counters"), user = Index("db.user"), rev = Index("db.rev");
  DbTables t(DmtTableList());
  Error e;
  DbQuery keep(&t);
  {
    DbQuery first(&t);
    first.GetDb(user, 2);
    first.GetDb(rev, 1);
    first.GetDb(counters, 1);
    first.Release(counters);  // named, then given back before locking
    ASSERT_TRUE(first.LockAll(&e)) << Messages(e);
    ASSERT_TRUE(keep.Keep(first, &e)) << Messages(e);
    EXPECT_TRUE(keep.Covers(first));
  }
  EXPECT_EQ(t.GetSlot(user).heldMode, 2);
  EXPECT_EQ(t.GetSlot(rev).heldMode, 1);
  EXPECT_EQ(t.GetSlot(counters).heldMode, 0);
  struct Case {
    const char* what;
    int table, mode;
    bool covered;
  } cases[] = {
      {"same read", rev, 1, true},
      {"write under write", user, 2, true},
      {"write over read", rev, 2, false},
      {"a table not kept", counters, 1, false},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    DbQuery next(&t);
    next.GetDb(k.table, k.mode);
    EXPECT_EQ(keep.Covers(next), k.covered);
    if (k.covered) {
      ASSERT_TRUE(next.LockAll(&e)) << Messages(e);
    }
  }
  // The covered lock sets only counted further uses, and gave them back.
  EXPECT_EQ(t.GetSlot(rev).lockCount, 1);
  EXPECT_EQ(t.GetSlot(user).lockCount, 1);
  keep.UnlockAll();
  EXPECT_EQ(t.GetSlot(user).heldMode, 0);
  EXPECT_EQ(t.GetSlot(rev).heldMode, 0);
}

TEST_F(Tables, ModesAskedTwiceTakeTheHigherAndPendingReleaseOnlyClears) {
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  q.GetDb(Index("db.user"), 1);
  q.GetDb(Index("db.user"), 2);
  q.GetDb(Index("db.rev"), 1);
  q.Release(Index("db.rev"));
  ASSERT_TRUE(q.LockAll(&e));
  EXPECT_EQ(t.GetSlot(Index("db.user")).heldMode, 2);
  EXPECT_EQ(t.GetSlot(Index("db.rev")).heldMode, 0);
}

TEST_F(Tables, NoTryLockRoundsMeansBlockingAndTheFlag) {
  qxtunable.Set("db.trylock=0");
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  q.GetDb(Index("db.user"), 2);
  ASSERT_TRUE(q.LockAll(&e));
  EXPECT_TRUE(t.Blocked());
  StrBuf report;
  t.TrackReport(1, &report);
  EXPECT_NE(std::string(report.Text()).find("locks acquired by blocking after 0 non-blocking attempts\n"),
            std::string::npos);
}

TEST_F(Tables, LockStateSeesOtherProcesses) {
  const int user = Index("db.user");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);
    DbTables t(DmtTableList());
    Error e;
    DbQuery q(&t);
    q.GetDb(user, 2);
    char c = q.LockAll(&e) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    DbTables t(DmtTableList());
    Error e;
    DbQuery q(&t);
    q.GetDb(user, 0);
    EXPECT_EQ(q.LockState(user, &e), 2);
    // Another busy table makes a never-waiting LockAll give up quietly.
    q.GetDb(Index("db.counters"), 1);
    q.GetDb(user, 1);
    EXPECT_FALSE(q.LockAll(&e, DbQuery::BlockNever));
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(t.GetSlot(Index("db.counters")).heldMode, 0) << "locks below the busy one go back";
  }
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  q.GetDb(user, 0);
  EXPECT_EQ(q.LockState(user, &e), 0);
}

// Each worker increments a shared counter under lock sets of overlapping
// tables in different mixes; a lost update or a deadlock shows up as a
// wrong total or a worker killed by its alarm.
TEST_F(Tables, ConcurrentLockSetsNeitherDeadlockNorLoseWrites) {
  const int workers = 4, rounds = 40;
  const int counters = Index("db.counters"), user = Index("db.user"), rev = Index("db.rev");
  pid_t pids[workers];
  for (int w = 0; w < workers; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w]) continue;
    alarm(60);
    DbTables t(DmtTableList());
    for (int i = 0; i < rounds; ++i) {
      Error e;
      DbQuery q(&t);
      // Tables asked for in different orders and modes per round.
      int mix = (w + i) % 3;
      if (mix == 0) q.GetDb(rev, 2);
      if (mix != 2) q.GetDb(user, mix == 0 ? 1 : 2);
      DbTable* c = q.GetDb(counters, 2);
      if (mix == 2) q.GetDb(rev, 1);
      if (!q.LockAll(&e)) _exit(3);
      TestRecord r(*Schema("db.counters"));
      Counter(r, "n", "0");
      c->Get(r.get(), &e);
      StrBuf v;
      v << (r.str("COvalue")->Atoi() + 1);
      Counter(r, "n", v.Text());
      c->Put(r.get(), &e);
      if (e.Test()) _exit(4);
    }
    _exit(0);
  }
  for (int w = 0; w < workers; ++w) {
    int status = 0;
    ASSERT_EQ(waitpid(pids[w], &status, 0), pids[w]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << w << " " << status;
  }
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  DbTable* c = q.GetDb(counters, 1);
  ASSERT_TRUE(q.LockAll(&e));
  TestRecord r(*Schema("db.counters"));
  Counter(r, "n", "");
  ASSERT_TRUE(c->Get(r.get(), &e));
  EXPECT_EQ(r.str("COvalue")->Atoi(), workers * rounds);
}

// The live journal, failing every write while full is set, as a disk
// that has filled up does.
class FullDiskJournal : public DbJournalFile {
 public:
  FullDiskJournal() : DbJournalFile(StrRef("journal"), FileAppend) { file->perms = PermReadWrite; }
  void Write(const StrPtr& text, Error* e) override {
    if (!full) {
      DbJournalFile::Write(text, e);
      return;
    }
    errno = ENOSPC;
    e->Sys("write", Name());
  }
  bool full = false;
};

// The rows of a table of the counters' layout as name=value pairs, read
// by a lock set of its own.
std::string CounterRows(DbTables& t, const char* table) {
  std::string rows;
  Error e;
  DbQuery q(&t);
  DbTable* c = q.GetDb(Index(table), 1);
  if (!q.LockAll(&e)) return Messages(e);
  DbCursor cur(c);
  TestRecord r(*Schema("db.counters"));
  while (cur.Scan(r.get(), &e))
    rows += std::string(r.str("COname")->Text()) + "=" + r.str("COvalue")->Text() + ";";
  return rows;
}

// A transaction whose journal write fails is undone, also when the first
// change of its second table (whose writer's mark goes to the file at
// once) came after its first record: both tables keep what the journal
// says, writes go on, and the next writer finds no unlock missing.
TEST_F(Tables, AFailedJournalWriteLeavesTheTablesAsTheJournalSays) {
  const int counters = Index("db.counters"), nameval = Index("db.nameval");
  for (bool atomic : {false, true}) {
    SCOPED_TRACE(atomic ? "an atomic group" : "a lock set");
    ASSERT_EQ(system("rm -f db.* journal"), 0);
    FullDiskJournal jnl;
    Error e;
    jnl.Open(OpenWrite, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    TestRecord r(*Schema("db.counters"));
    // Puts name=value into each table of the lock set, then ends it.
    auto put = [&](DbTables& t, const char* name, const char* value, Error* failed) {
      DbQuery q(&t);
      DbTable* tables[] = {q.GetDb(counters, 2), q.GetDb(nameval, 2)};
      ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
      std::unique_ptr<DbAtomic> group(atomic ? new DbAtomic(&t, false) : nullptr);
      Counter(r, name, value);
      for (DbTable* c : tables) c->Put(r.get(), &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
      for (DbTable* c : tables) EXPECT_EQ(c->UnlockCount(), 0) << c->Name();
      if (group) group->Commit(failed);
    };
    {
      DbTables t(DmtTableList());
      t.SetJournal(&jnl);
      put(t, "kept", "1", &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }

    DbTables t(DmtTableList());
    t.SetJournal(&jnl);
    jnl.full = true;
    Error failed;
    put(t, "lost", "2", &failed);
    // A group hands its failure to its caller, which tells the client; a
    // lock set leaves it to the end of the command. Either way it is
    // reported once.
    if (atomic) t.NoteReported(failed);
    Error unreported;
    EXPECT_EQ(t.TakeUnreported(&unreported), !atomic);
    if (!atomic) failed = unreported;
    EXPECT_NE(Messages(failed).find("write: journal: No space left on device"), std::string::npos)
        << Messages(failed);
    EXPECT_FALSE(Exists(DbTables::kHaltFile)) << Contents(DbTables::kHaltFile);
    EXPECT_FALSE(Exists(DbAtomic::kRedoFile));

    jnl.full = false;
    DbTables after(DmtTableList());
    after.SetJournal(&jnl);
    for (const char* table : {"db.counters", "db.nameval"})
      EXPECT_EQ(CounterRows(after, table), "kept=1;") << table;
    put(t, "next", "3", &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    for (const char* table : {"db.counters", "db.nameval"})
      EXPECT_EQ(CounterRows(after, table), "kept=1;next=3;") << table;
    jnl.Close(&e);
    const std::string text = Contents("journal");
    EXPECT_EQ(text.find("@lost@"), std::string::npos) << text;
    EXPECT_NE(text.find("@next@"), std::string::npos) << text;
  }
}

// A transaction larger than the journal's buffer still reaches the live
// journal in one append at its end, before any of its pages reaches a
// table: a journal that fails then undoes it whole, nothing of it in the
// journal or the tables, and writes go on (no halt) once it takes text.
// So does one whose held pages pass their bound (512 bytes a byte of the
// buffer): they wait in the spill file. Only where staging is allowed (a
// restore, which completes itself after a failure) is its text so far
// appended first past the bound, and its pages may go: a journal that
// fails after that can no longer undo it, and writes stop, saying why.
// Pages written before it outside the journal (tables it does not keep)
// count for no transaction.
TEST_F(Tables, AJournalFailureAfterPartOfALargeTransactionUndoesItWholeWithinItsBound) {
  struct Case {
    const char* bufsize;
    bool staged;  // staging allowed: its first part reached the journal before the failure
    int before;   // rows written outside the journal first
  } cases[] = {{"dbjournal.bufsize=80", false, 0},
               {"dbjournal.bufsize=80", false, 400},
               {"dbjournal.bufsize=1", false, 0},
               {"dbjournal.bufsize=1", true, 0}};
  const int counters = Index("db.counters");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bufsize) + (c.staged ? ", staging" : "") + ", rows before: " +
                 std::to_string(c.before));
    ASSERT_EQ(system("rm -f db.* journal"), 0);
    qxtunable.Set(c.bufsize);
    if (c.before) {
      DbTables plain(DmtTableList());
      DbQuery q(&plain);
      DbTable* table = q.GetDb(Index("db.nameval"), 2);
      Error pe;
      ASSERT_TRUE(q.LockAll(&pe)) << Messages(pe);
      TestRecord r(*Schema("db.counters"));
      const std::string value(300, 'v');
      for (int i = 0; i < c.before && !pe.Test(); ++i) {
        Counter(r, ("n" + std::to_string(i)).c_str(), value.c_str());
        table->Put(r.get(), &pe);
      }
      ASSERT_FALSE(pe.Test()) << Messages(pe);
    }
    FullDiskJournal jnl;
    Error e;
    jnl.Open(OpenWrite, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    jnl.AllowStaging(c.staged);
    TestRecord r(*Schema("db.counters"));
    DbTables t(DmtTableList());
    t.SetJournal(&jnl);
    {
      DbQuery q(&t);
      DbTable* table = q.GetDb(counters, 2);
      ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
      for (const char* name : {"first", "second", "third"}) {
        jnl.full = !std::strcmp(name, "third");
        Counter(r, name, "1");
        table->Put(r.get(), &e);
        if (!c.staged) {
          ASSERT_FALSE(e.Test()) << "nothing is written before the end: " << Messages(e);
        }
      }
    }
    qxtunable.Unset("dbjournal.bufsize");
    jnl.full = false;
    const std::string told = Messages(t.GetError());
    const std::string text = Contents("journal");
    EXPECT_NE(told.find("write: journal: No space left on device"), std::string::npos) << told;
    EXPECT_EQ(text.find("@third@"), std::string::npos) << text;
    DbTables other(DmtTableList());
    other.SetJournal(&jnl);
    Error again;
    if (c.staged) {
      const std::string why = "Writes refused: a journal write failed";
      EXPECT_NE(text.find("@first@"), std::string::npos) << text;
      EXPECT_NE(text.find("@second@"), std::string::npos) << text;
      EXPECT_NE(told.find(why), std::string::npos) << told;
      EXPECT_NE(Contents(DbTables::kHaltFile).find(why), std::string::npos);
      DbQuery q(&other);
      q.GetDb(counters, 2);
      EXPECT_FALSE(q.LockAll(&again));
      EXPECT_NE(Messages(again).find(why), std::string::npos) << Messages(again);
      continue;
    }
    EXPECT_NE(told.find("None of this command's changes took effect"), std::string::npos) << told;
    EXPECT_FALSE(Exists(DbTables::kHaltFile)) << Contents(DbTables::kHaltFile);
    EXPECT_EQ(text.find("@first@"), std::string::npos) << text;
    EXPECT_EQ(CounterRows(other, "db.counters"), "") << "nothing of it stands";
    {
      DbQuery q(&other);
      DbTable* table = q.GetDb(counters, 2);
      ASSERT_TRUE(q.LockAll(&again)) << Messages(again);
      Counter(r, "later", "3");
      table->Put(r.get(), &again);
    }
    other.Flush(&again);
    EXPECT_FALSE(again.Test()) << Messages(again);
    EXPECT_EQ(CounterRows(other, "db.counters"), "later=3;");
  }
}

// Past its bound a live transaction's pages wait in the spill file, or,
// where staging is allowed (a restore), go to their tables: either way
// every table it holds keeps its cache to its size, so a transaction over
// many tables keeps no more than the bound, not the bound per table.
TEST_F(Tables, ALargeTransactionOverTablesKeepsItsCachesToTheirSize) {
  for (int staging : {0, 1}) {
    SCOPED_TRACE(staging ? "staging" : "whole");
    ASSERT_EQ(system("rm -f db.* journal"), 0);
    qxtunable.Set("dbopen.cache=4");
    qxtunable.Set("dbjournal.bufsize=16");
    DbJournalFile jnl(StrRef("journal"), FileAppend);
    Error e;
    jnl.Open(OpenWrite, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    jnl.AllowStaging(staging);
    const int counters = Index("db.counters"), nameval = Index("db.nameval");
    const std::string value(300, 'v');
    const int rows = 2000;
    TestRecord r(*Schema("db.counters"));
    DbTables t(DmtTableList());
    t.SetJournal(&jnl);
    unsigned cachedAfter[2] = {0, 0};
    {
      DbQuery q(&t);
      DbTable* tables[] = {q.GetDb(counters, 2), q.GetDb(nameval, 2)};
      ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
      for (DbTable* c : tables) {
        for (int i = 0; i < rows; ++i) {
          Counter(r, ("n" + std::to_string(10000 + i)).c_str(), value.c_str());
          c->Put(r.get(), &e);
          ASSERT_FALSE(e.Test()) << Messages(e);
        }
      }
      for (int k = 0; k < 2; ++k) {
        DbTableStats s;
        tables[k]->Stats(1, &s);
        ASSERT_TRUE(s.reported);
        cachedAfter[k] = s.pagesCached;
      }
    }
    qxtunable.Unset("dbjournal.bufsize");
    qxtunable.Unset("dbopen.cache");
    ASSERT_FALSE(t.GetError().Test()) << Messages(t.GetError());
    // The first table, done with while the second passed the bound again
    // and again, is back to its 4 pages (8192 bytes each at the default),
    // or, its pages waiting in the spill file, holds the bound's one more.
    EXPECT_LE(cachedAfter[0], staging ? 4u : 4u + 1u);
    // The second holds at most the bound's pages (16 * 512 bytes) beyond its own.
    EXPECT_LE(cachedAfter[1], 4u + 1u + 2u);
    DbTables after(DmtTableList());
    after.SetJournal(&jnl);
    for (const char* table : {"db.counters", "db.nameval"}) {
      const std::string got = CounterRows(after, table);
      EXPECT_EQ(std::count(got.begin(), got.end(), ';'), rows) << table;
    }
  }
}

}  // namespace

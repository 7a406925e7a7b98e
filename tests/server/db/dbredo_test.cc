// A writer killed inside its commit leaves a redo file; the writers that
// meet it must complete that group before they read its tables, get
// every group into the journal once and the tables in the journal's order,
// and never let a group's text reach the journal before its own redo file
// is in place. The writers are child processes, killed at the crash points.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbatomic.h"
#include "server/db/dbckpfile.h"
#include "server/db/dbreplay.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "tests/server/db/dbtest.h"
#include "tests/server/db/testutil_bt.h"

namespace {

typedef std::map<std::string, std::string> Rows;

// The tables used here and the fields that hold a row's name and value.
struct Table {
  const char* name;
  const char* key;
  const char* value;
  const char* scope;  // a second key field, set to "any", or null
};
const Table kConfig = {"db.config", "CFname", "CFvalue", "CFsname"};
const Table kCounters = {"db.counters", "COname", "COvalue", nullptr};
const Table kNameval = {"db.nameval", "COname", "COvalue", nullptr};

int Index(const Table& t) { return DbTableIndex(t.name); }
DbSchema* Schema(const Table& t) { return DmtTableList()[Index(t)].schema; }

// Puts one row, named and valued, into an opened table.
void PutRow(DbTable* opened, const Table& table, const std::string& name,
            const std::string& value, Error* e) {
  TestRecord r(*Schema(table));
  if (table.scope) r.set(table.scope, "any");
  r.set(table.key, name.c_str());
  r.set(table.value, value.c_str());
  opened->Put(r.get(), e);
}

// Puts rows into every one of tables as one atomic group; beforeCommit runs
// once the rows are in and before the commit.
void Group(const std::vector<Table>& tables, const Rows& rows, Error* e,
           const std::function<void()>& beforeCommit = nullptr, bool crashPoints = false) {
  LiveJournal j;
  DbTables t(DmtTableList());
  t.SetJournal(&j.file);
  DbQuery q(&t);
  std::vector<DbTable*> opened;
  for (const Table& table : tables) opened.push_back(q.GetDb(Index(table), 2));
  if (!q.LockAll(e)) return;
  DbAtomic group(&t, crashPoints);
  for (size_t i = 0; i < tables.size() && !e->Test(); ++i) {
    for (const auto& row : rows) PutRow(opened[i], tables[i], row.first, row.second, e);
  }
  if (beforeCommit) beforeCommit();
  if (!e->Test()) group.Commit(e);
}

Rows Read(const Table& table) {
  DbTables t(DmtTableList());
  Error e;
  DbQuery q(&t);
  DbTable* c = q.GetDb(Index(table), 1);
  Rows out;
  if (!q.LockAll(&e)) return {{"error", Messages(e)}};
  DbCursor cur(c);
  TestRecord r(*Schema(table));
  while (cur.Scan(r.get(), &e)) out[r.str(table.key)->Text()] = r.str(table.value)->Text();
  if (e.Test()) out["error"] = Messages(e);
  return out;
}

Rows Named(const std::string& prefix, int n, const std::string& value) {
  Rows out;
  for (int i = 0; i < n; ++i) out[prefix + std::to_string(i)] = value;
  return out;
}

Rows Merged(Rows a, const Rows& b) {
  for (const auto& row : b) a[row.first] = row.second;
  return a;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A one-way channel of single bytes between processes; a read gives up
// after a minute so that no child outlives a failed test for long.
struct Channel {
  Channel() { EXPECT_EQ(pipe(fd), 0); }
  ~Channel() {
    close(fd[0]);
    close(fd[1]);
  }
  void Tell() {
    if (write(fd[1], "x", 1) != 1) _exit(5);
  }
  bool Heard() {
    pollfd p = {fd[0], POLLIN, 0};
    char c;
    return poll(&p, 1, 60000) == 1 && read(fd[0], &c, 1) == 1;
  }
  int fd[2];
};

// Runs body in a child process; its pid. The child ends with exit status 0
// when body returns.
pid_t Start(const std::function<void()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

bool Killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// Whether process pid waits for a file lock: the kernel lists a waiter with
// "->" before its lock.
bool WaitsForALock(pid_t pid) {
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    bool waiting = false;
    while (words >> word) {
      if (word == "->") waiting = true;
      if (waiting && word == std::to_string(pid)) return true;
    }
  }
  return false;
}

bool UntilWaiting(pid_t pid) {
  for (int i = 0; i < 30000; ++i) {
    if (WaitsForALock(pid)) return true;
    usleep(2000);
  }
  return false;
}

class Redo : public DbRootTest {
 protected:
  void TearDown() override {
    unsetenv("QX_CRASH_AT");
    DbRootTest::TearDown();
  }
  // A fresh root whose journal holds one committed group of one row.
  void Reset() {
    ASSERT_EQ(system("rm -f db.* journal"), 0);
    Error e;
    Group({kCounters}, {{"kept", "k"}}, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
};

// The dead writer held both tables; the second writer was already waiting
// for them when it died with its group's redo file in place, so it finds the
// tables as the kill left them (the first one written back, or none). The
// second writer may itself be killed right after it completed the dead one's
// group: then that group is in whole, and the second one not at all. A row
// both groups write keeps the later one's value.
TEST_F(Redo, AWriterWaitingForTheLocksOfOneKilledInItsCommitCompletesThatGroupFirst) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "crash points only in debug builds";
#endif
  struct Case {
    const char* deadAt;
    bool secondKilled;
  } cases[] = {
      {"redo", false},    {"journal", false}, {"table:1", false},
      {"redo", true},     {"table:1", true},
  };
  const Rows dead = Merged(Named("dead", 20, "d"), {{"both", "dead"}});
  const Rows live = Merged(Named("live", 20, "l"), {{"both", "live"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deadAt) + (c.secondKilled ? ", second writer killed" : ""));
    Reset();
    if (HasFatalFailure()) return;
    Channel holding, go;
    pid_t first = Start([&] {
      setenv("QX_CRASH_AT", c.deadAt, 1);
      Error e;
      Group({kCounters, kNameval}, dead, &e, [&] {
        holding.Tell();
        if (!go.Heard()) _exit(7);
      }, true);
      _exit(e.Test() ? 2 : 3);
    });
    ASSERT_TRUE(holding.Heard()) << "the first writer did not get its locks";
    pid_t second = Start([&] {
      if (c.secondKilled) setenv("QX_CRASH_AT", "recovered", 1);
      Error e;
      Group({kCounters, kNameval}, live, &e);
      if (e.Test()) fputs(Messages(e).c_str(), stderr);
      _exit(e.Test() ? 2 : 0);
    });
    const bool waiting = UntilWaiting(second);
    go.Tell();
    const int firstStatus = Wait(first), secondStatus = Wait(second);
    ASSERT_TRUE(waiting) << "the second writer never waited for the locks";
    ASSERT_TRUE(Killed(firstStatus)) << firstStatus;
    if (c.secondKilled) {
      EXPECT_TRUE(Killed(secondStatus)) << secondStatus;
    } else {
      EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;
    }

    EXPECT_FALSE(Exists(DbAtomic::kRedoFile));
    const Rows want = c.secondKilled ? Merged({{"kept", "k"}}, dead)
                                     : Merged(Merged({{"kept", "k"}}, dead), live);
    EXPECT_EQ(Read(kCounters), want);
    Rows wantNameval = want;
    wantNameval.erase("kept");
    EXPECT_EQ(Read(kNameval), wantNameval);
    const std::string journal = Contents("journal");
    for (const char* table : {"@db.counters@", "@db.nameval@"}) {
      EXPECT_EQ(Count(journal, table + std::string(" @dead0@")), 1u) << table;
      EXPECT_EQ(Count(journal, table + std::string(" @live0@")), c.secondKilled ? 0u : 1u) << table;
    }
    // The groups whole and in order: kept, dead, live.
    EXPECT_EQ(Count(journal, "@ex@"), c.secondKilled ? 2u : 3u) << journal;
    if (!c.secondKilled) {
      EXPECT_LT(journal.rfind("dead"), journal.find("live"));
    }
  }
}

// A reader that comes after a writer killed inside its commit must see
// what stands: the whole group, which the next writer would otherwise make
// appear only later (killed before the journal held it), or complete in the
// tables not yet written back. It completes the group first, as a writer
// would.
TEST_F(Redo, AReaderAfterAWriterKilledInItsCommitSeesTheGroupWhole) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "crash points only in debug builds";
#endif
  const Rows dead = Named("dead", 10, "d");
  for (const char* deadAt : {"redo", "journal", "table:1"}) {
    SCOPED_TRACE(deadAt);
    Reset();
    if (HasFatalFailure()) return;
    pid_t first = Start([&] {
      setenv("QX_CRASH_AT", deadAt, 1);
      Error e;
      Group({kCounters, kNameval}, dead, &e, nullptr, true);
      _exit(3);
    });
    ASSERT_TRUE(Killed(Wait(first)));
    ASSERT_TRUE(Exists(DbAtomic::kRedoFile));

    // Both tables under one read query, as a command reading them together,
    // with the journal a server's reader has.
    LiveJournal j;
    DbTables t(DmtTableList());
    t.SetJournal(&j.file);
    DbQuery q(&t);
    const Table* kinds[2] = {&kCounters, &kNameval};
    DbTable* opened[2] = {q.GetDb(Index(kCounters), 1), q.GetDb(Index(kNameval), 1)};
    Error e;
    ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
    Rows seen[2];
    for (int i = 0; i < 2; ++i) {
      DbCursor cur(opened[i]);
      TestRecord r(*Schema(*kinds[i]));
      while (cur.Scan(r.get(), &e)) seen[i][r.str(kinds[i]->key)->Text()] = r.str(kinds[i]->value)->Text();
    }
    q.UnlockAll();
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(seen[0], Merged({{"kept", "k"}}, dead));
    EXPECT_EQ(seen[1], dead);
    EXPECT_FALSE(Exists(DbAtomic::kRedoFile));
    EXPECT_EQ(Count(Contents("journal"), "@db.nameval@ @dead0@"), 1u);
  }
}

// Whether a redo file needs completing is told by its lock: its live
// writer holds it; a recoverer must not while it waits for the tables, or a
// writer that has just taken one of them would take the file for a live
// writer's and go on over the dead group's half-written tables.
TEST_F(Redo, ARedoFileLooksLeftUntilCompletedAlsoWhileItsRecovererWaits) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "crash points only in debug builds";
#endif
  Reset();
  if (HasFatalFailure()) return;
  const Rows dead = Named("dead", 10, "d");
  pid_t first = Start([&] {
    setenv("QX_CRASH_AT", "table:1", 1);
    Error e;
    Group({kCounters, kNameval}, dead, &e, nullptr, true);
    _exit(3);
  });
  ASSERT_TRUE(Killed(Wait(first)));
  ASSERT_TRUE(Exists(DbAtomic::kRedoFile));

  {
    // As its writer holds it while it commits.
    int writer = open(DbAtomic::kRedoFile, O_RDONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    EXPECT_FALSE(DbAtomic::Orphaned());
    close(writer);
  }
  EXPECT_TRUE(DbAtomic::Orphaned());

  // A writer holding the table written back last, not yet looking.
  int table = open("db.nameval", O_RDWR);
  ASSERT_GE(table, 0);
  ASSERT_EQ(flock(table, LOCK_EX), 0);
  pid_t recoverer = Start([&] {
    close(table);  // the lock is the parent's, not shared with this process
    LiveJournal j;
    DbTables t(DmtTableList());
    t.SetJournal(&j.file);
    Error e;
    const bool done = DbAtomic::Recover(&t, &e);
    if (e.Test()) fputs(Messages(e).c_str(), stderr);
    _exit(e.Test() ? 2 : done ? 0 : 4);
  });
  const bool waiting = UntilWaiting(recoverer);
  const bool orphaned = DbAtomic::Orphaned();
  close(table);
  const int status = Wait(recoverer);
  ASSERT_TRUE(waiting) << "the recoverer never waited for the table";
  EXPECT_TRUE(orphaned);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(Exists(DbAtomic::kRedoFile));
  EXPECT_FALSE(DbAtomic::Orphaned());
  EXPECT_EQ(Read(kCounters), Merged({{"kept", "k"}}, dead));
  EXPECT_EQ(Read(kNameval), dead);
}

// A group that finds another writer's redo file in place when it commits
// (that writer killed meanwhile, its group on another table) is the one
// case in which two groups could meet at the redo file. Whether the group
// is refused or lands, its text is in the journal only with its rows in
// the tables, and the dead writer's group is in whole once the next writer
// has been.
TEST_F(Redo, AGroupMeetingARedoFileAtItsCommitNeverJournalsAheadOfItsOwn) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "crash points only in debug builds";
#endif
  Reset();
  if (HasFatalFailure()) return;
  const std::string before = Contents("journal");
  Channel open, go;
  pid_t live = Start([&] {
    // Killed right after a completion, should it complete the dead group.
    setenv("QX_CRASH_AT", "recovered", 1);
    Error e;
    Group({kConfig}, Named("live", 5, "l"), &e, [&] {
      open.Tell();
      if (!go.Heard()) _exit(7);
    });
    if (e.Test()) fputs(Messages(e).c_str(), stderr);
    _exit(e.Test() ? 2 : 0);
  });
  ASSERT_TRUE(open.Heard()) << "the live writer did not open its group";
  pid_t dead = Start([&] {
    setenv("QX_CRASH_AT", "redo", 1);
    Error e;
    Group({kCounters}, Named("dead", 5, "d"), &e, nullptr, true);
    _exit(3);
  });
  ASSERT_TRUE(Killed(Wait(dead)));
  ASSERT_TRUE(Exists(DbAtomic::kRedoFile));
  go.Tell();
  const int status = Wait(live);

  const std::string journal = Contents("journal");
  const Rows config = Read(kConfig);
  const bool landed = config.count("live0") != 0;
  EXPECT_EQ(Count(journal, "@live0@") != 0, landed) << "status " << status << "\n" << journal;
  if (!landed) {
    // Refused whole: nothing of it anywhere, the dead group still to do.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(config, Rows());
    EXPECT_TRUE(journal == before) << journal;
    EXPECT_TRUE(Exists(DbAtomic::kRedoFile));
  }
  // What the dead writer's tables hold must match its journal: in the
  // journal means in the table.
  const bool deadJournalled = Count(journal, "@dead0@") != 0;
  if (deadJournalled) {
    EXPECT_EQ(Read(kCounters).count("dead0"), 1u) << journal;
  }

  // The next writer completes whatever is left.
  Error e;
  Group({kCounters}, {{"next", "n"}}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_FALSE(Exists(DbAtomic::kRedoFile));
  EXPECT_EQ(Read(kCounters), Merged(Merged({{"kept", "k"}}, Named("dead", 5, "d")), {{"next", "n"}}));
  const std::string after = Contents("journal");
  EXPECT_EQ(Count(after, "@dead0@"), 1u) << after;
  EXPECT_LT(after.find("@dead0@"), after.find("@next@"));
}

// The answer to a redo file met at commit: a clear message, the group
// undone, and the next group of the same writer lands.
// The writer of tables t, after a group of it failed, commits the next
// one: db.config's row "next".
void NextGroupCommits(DbTables* t) {
  Error next;
  {
    DbQuery q(t);
    DbTable* c = q.GetDb(Index(kConfig), 2);
    ASSERT_TRUE(q.LockAll(&next)) << Messages(next);
    DbAtomic group(t, false);
    PutRow(c, kConfig, "next", "2", &next);
    group.Commit(&next);
  }
  ASSERT_FALSE(next.Test()) << Messages(next);
}

TEST_F(Redo, AGroupRefusedAtARedoFileSaysWhyAndLeavesTheWriterUsable) {
  Reset();
  if (HasFatalFailure()) return;
  const std::string before = Contents("journal");
  LiveJournal j;
  DbTables t(DmtTableList());
  t.SetJournal(&j.file);
  Error e;
  {
    DbQuery q(&t);
    DbTable* c = q.GetDb(Index(kConfig), 2);
    ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
    DbAtomic group(&t, false);
    PutRow(c, kConfig, "refused", "1", &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // Another writer's, not a dead one's: its writer holds it.
    std::ofstream(DbAtomic::kRedoFile) << "redo " << before.size() << "\n";
    int held = open(DbAtomic::kRedoFile, O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    group.Commit(&e);
    close(held);
  }
  const std::string m = Messages(e);
  EXPECT_TRUE(e.Test());
  EXPECT_NE(m.find("db.redo"), std::string::npos) << m;
  EXPECT_NE(m.find("not made"), std::string::npos) << m;
  Error unreported;
  t.TakeUnreported(&unreported);
  EXPECT_TRUE(Contents("journal") == before);
  EXPECT_EQ(Read(kConfig), Rows());
  EXPECT_FALSE(Exists(DbTables::kHaltFile));
  ASSERT_EQ(unlink(DbAtomic::kRedoFile), 0);

  NextGroupCommits(&t);
  EXPECT_EQ(Read(kConfig), Rows({{"next", "2"}}));
}

// Whether the group is undone by its caller, or ended without a Commit as
// a caller returning early on its failure does: neither leaves any of it.
// One left before its first change (a refusal) has nothing to undo, and
// writes go on.
TEST_F(Redo, AGroupUndoneOrLeftAfterItsWorkFailedLeavesNoneOfItAndTheWriterUsable) {
  const struct {
    const char* name;
    bool undo;
    bool changed;
  } cases[] = {
      {"undone", true, true},
      {"left without a commit", false, true},
      {"left before its first change", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    if (HasFatalFailure()) return;
    Error seed;
    Group({kConfig, kNameval}, {{"seed", "0"}}, &seed);
    ASSERT_FALSE(seed.Test()) << Messages(seed);
    const std::string before = Contents("journal");
    LiveJournal j;
    DbTables t(DmtTableList());
    t.SetJournal(&j.file);
    Error e;
    {
      DbAtomic group(&t, false);
      // Two lock sets, the first given back inside the group.
      for (const Table& table : {kConfig, kNameval}) {
        DbQuery q(&t);
        DbTable* opened = q.GetDb(Index(table), 2);
        ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
        if (c.changed) PutRow(opened, table, "undone", "1", &e);
        ASSERT_FALSE(e.Test()) << Messages(e);
      }
      errno = EIO;
      e.Sys("write", "the work");
      if (c.undo) group.Undo(&e);
    }
    EXPECT_NE(Messages(e).find("the work: Input/output error"), std::string::npos) << Messages(e);
    Error unreported;
    t.TakeUnreported(&unreported);
    EXPECT_TRUE(Contents("journal") == before);
    EXPECT_EQ(Read(kConfig), Rows({{"seed", "0"}}));
    EXPECT_EQ(Read(kNameval), Rows({{"seed", "0"}}));
    EXPECT_FALSE(Exists(DbTables::kHaltFile));

    NextGroupCommits(&t);
    EXPECT_EQ(Read(kConfig), Rows({{"seed", "0"}, {"next", "2"}}));
  }
}

}  // namespace

namespace {

// Puts rows into and deletes the named rows from one table as one group.
void Change(const Table& table, const Rows& put, const std::vector<std::string>& del, Error* e,
            bool crashPoints) {
  LiveJournal j;
  DbTables t(DmtTableList());
  t.SetJournal(&j.file);
  DbQuery q(&t);
  DbTable* opened = q.GetDb(Index(table), 2);
  if (!q.LockAll(e)) return;
  DbAtomic group(&t, crashPoints);
  for (const auto& row : put) PutRow(opened, table, row.first, row.second, e);
  for (const std::string& name : del) {
    TestRecord r(*Schema(table));
    if (table.scope) r.set(table.scope, "any");
    r.set(table.key, name.c_str());
    opened->Del(r.get(), e);
  }
  if (!e->Test()) group.Commit(e);
}

// Runs write in a child process killed at the crash point at; whether it
// was killed there (else it must have ended without an error).
bool KilledAt(const std::string& at, const std::function<void(Error*)>& write) {
  pid_t writer = Start([&] {
    setenv("QX_CRASH_AT", at.c_str(), 1);
    Error we;
    write(&we);
    _exit(we.Test() ? 2 : 0);
  });
  const int status = Wait(writer);
  if (Killed(status)) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return false;
}

// The validator's findings on a table file; empty when it is sound. The
// count of writers that died holding the lock is no finding here.
std::string Findings(const std::string& file) {
  Error e;
  auto tree = OpenTree(file, &e);
  if (e.Test()) return Messages(e);
  if (tree->Lock(false, false, &e)) return Messages(e);
  DebugCapture cap(1);
  const int r = tree->Validate(0, nullptr);
  std::string out;
  for (const std::string& line : cap.lines)
    if (line.find("UnlockCount=") == std::string::npos) out += line + "\n";
  tree->Unlock(&e);
  if (r) out += "validation failed\n";
  return out;
}

}  // namespace

// A writer killed at any page write of a group's commit (or at any write of
// its record of pages in flight), of many pages put or many deleted, leaves every page of the table in its tree or free
// records once the next writer has completed or undone the group.
TEST_F(Redo, AGroupKilledAtAnyPageWriteLeavesNoPageOutsideTreeAndFreeRecords) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "crash points only in debug builds";
#endif
  const std::string value(180, 'v');
  const Rows many = Named("row", 400, value);
  std::vector<std::string> names;
  for (const auto& row : many) names.push_back(row.first);
  struct Case {
    const char* what;
    Rows before, put;
    std::vector<std::string> del;
  } cases[] = {
      {"insert", {}, many, {}},
      {"delete", many, {{"kept", "k"}}, names},
  };
  for (const char* cut : {"page", "inflight"})
  for (const Case& c : cases) {
    int kills = 0;
    for (int n = 1; n < 400; ++n) {
      SCOPED_TRACE(std::string(c.what) + ", killed at " + cut + " write " + std::to_string(n));
      ASSERT_EQ(system("rm -f db.* journal"), 0);
      Error e;
      Change(kCounters, Merged({{"kept", "k"}}, c.before), {}, &e, false);
      ASSERT_FALSE(e.Test()) << Messages(e);
      const Rows before = Read(kCounters);
      bool killed = false;
      ASSERT_NO_FATAL_FAILURE(killed = KilledAt(cut + (":" + std::to_string(n)), [&](Error* we) {
        Change(kCounters, c.put, c.del, we, true);
      }));
      if (!killed) break;
      ++kills;
      // What the kill left is no damage to a server's start.
      Error start;
      EXPECT_TRUE(DbTables(DmtTableList()).OpenExisting(&start)) << Messages(start);
      Error next;
      Change(kCounters, {{"next", "n"}}, {}, &next, false);
      ASSERT_FALSE(next.Test()) << Messages(next);
      EXPECT_FALSE(Exists(DbAtomic::kRedoFile));
      EXPECT_EQ(Findings("db.counters"), "");
      Rows after = before;
      for (const auto& row : c.put) after[row.first] = row.second;
      for (const std::string& name : c.del) after.erase(name);
      const Rows got = Read(kCounters);
      const bool landed = Contents("journal").find("@row0@") != std::string::npos &&
                          (c.del.empty() || Count(Contents("journal"), "@row0@") > 1);
      EXPECT_EQ(got, Merged(landed ? after : before, {{"next", "n"}}));
      if (HasFailure()) return;
    }
    EXPECT_GT(kills, 0) << c.what << " " << cut;
  }
}

// A group over two tables that both grow, killed at any page write of its
// commit: the table not yet written back when the writer died holds only
// its writer's mark, no page the dead writer meant to take, so once the
// next writer has completed the group no page of either is left outside
// its tree and free records. Lock sets inside the group that change a
// table and end before the commit keep its pages out of the file too.
TEST_F(Redo, AGroupOverTablesKilledAtAnyPageWriteLeavesEveryTableWhole) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "crash points only in debug builds";
#endif
  const std::string value(180, 'v');
  const Rows many = Named("row", 300, value);
  // The rows that fill the second table's first leaf but for one, so that
  // the group's first change to it is a split, which takes a page first.
  auto fileSize = [](const char* name) {
    struct stat st;
    return stat(name, &st) == 0 ? st.st_size : -1;
  };
  ASSERT_EQ(system("rm -f db.* journal"), 0);
  Rows full;
  for (int i = 0; i < 200 && fileSize("db.nameval") <= 16384; ++i) {
    Error e;
    Group({kNameval}, {{"pre" + std::to_string(1000 + i), value}}, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    if (fileSize("db.nameval") <= 16384) full["pre" + std::to_string(1000 + i)] = value;
  }
  ASSERT_GT(full.size(), 2u);
  const Rows before = Merged({{"kept", "k"}}, full);
  int kills = 0;
  for (int n = 1; n < 400; ++n) {
    SCOPED_TRACE("killed at page write " + std::to_string(n));
    ASSERT_EQ(system("rm -f db.* journal"), 0);
    Error e;
    Group({kCounters, kNameval}, {{"kept", "k"}}, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    Group({kNameval}, full, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    ASSERT_EQ(fileSize("db.nameval"), 16384);
    bool killed = false;
    ASSERT_NO_FATAL_FAILURE(killed = KilledAt("page:" + std::to_string(n), [&](Error* we) {
      LiveJournal j;
      DbTables t(DmtTableList());
      t.SetJournal(&j.file);
      DbQuery q(&t);
      DbTable* counters = q.GetDb(Index(kCounters), 2);
      if (!q.LockAll(we)) return;
      DbAtomic group(&t, true);
      for (const auto& row : many) PutRow(counters, kCounters, row.first, row.second, we);
      {
        // Its own lock set, ended inside the group.
        DbQuery inner(&t);
        DbTable* nameval = inner.GetDb(Index(kNameval), 2);
        if (inner.LockAll(we))
          for (const auto& row : many) PutRow(nameval, kNameval, row.first, row.second, we);
      }
      if (!we->Test()) group.Commit(we);
    }));
    if (!killed) break;
    ++kills;
    Error start;
    EXPECT_TRUE(DbTables(DmtTableList()).OpenExisting(&start)) << Messages(start);
    Error next;
    Group({kCounters, kNameval}, {{"next", "n"}}, &next);
    ASSERT_FALSE(next.Test()) << Messages(next);
    EXPECT_FALSE(Exists(DbAtomic::kRedoFile));
    EXPECT_EQ(Findings("db.counters"), "");
    EXPECT_EQ(Findings("db.nameval"), "");
    const bool landed = Contents("journal").find("@row0@") != std::string::npos;
    const Rows put = landed ? many : Rows();
    EXPECT_EQ(Read(kCounters), Merged(Merged({{"kept", "k"}}, put), {{"next", "n"}}));
    EXPECT_EQ(Read(kNameval), Merged(Merged(before, put), {{"next", "n"}}));
    if (HasFailure()) return;
  }
  EXPECT_GT(kills, 0);
}

// A writer killed inside its append of a group leaves part of the group's
// text in the journal, cut anywhere; its completion writes the group there
// once, not a part and then the whole, so a later restore never meets a
// record (a delete) twice, and says nothing of a torn record: nothing
// was lost. CI cuts at the record boundaries that matter and a dozen
// places between; QX_REDO_CUT_ALL=1 cuts at every byte of the text.
TEST_F(Redo, AGroupCutInsideItsJournalAppendStandsInTheJournalOnce) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "crash points only in debug builds";
#endif
  Reset();
  if (HasFatalFailure()) return;
  const std::string before = Contents("journal");
  const Rows dead = Named("dead", 30, "d");
  pid_t first = Start([&] {
    setenv("QX_CRASH_AT", "redo", 1);
    Error e;
    Change(kCounters, dead, {"kept"}, &e, true);
    _exit(e.Test() ? 2 : 3);
  });
  ASSERT_TRUE(Killed(Wait(first)));
  ASSERT_EQ(Contents("journal"), before);
  // What the dead writer left, put back before every cut.
  std::map<std::string, std::string> left;
  for (const char* f : {"db.counters", "db.counters.inflight", DbAtomic::kRedoFile})
    if (Exists(f)) left[f] = Contents(f);
  const std::string redo = left[DbAtomic::kRedoFile];
  const std::string text = redo.substr(redo.find('\n') + 1);
  ASSERT_GT(text.size(), 100u);

  std::vector<size_t> cuts;
  if (getenv("QX_REDO_CUT_ALL")) {
    for (size_t n = 1; n < text.size(); ++n) cuts.push_back(n);
  } else {
    const size_t nl = text.find('\n');
    cuts = {1, nl / 2, nl, nl + 1, text.rfind('\n', text.size() - 2) + 1, text.size() - 1};
    for (size_t n = 1; n < 12; ++n) cuts.push_back(text.size() * n / 12);
  }
  const Rows want = Merged(dead, {{"next", "n"}});
  int held[2] = {0, 0};  // cuts inside a record, at a record boundary
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(text.size()) +
                 " bytes");
    ASSERT_EQ(system("rm -f db.*"), 0);
    for (const auto& f : left) std::ofstream(f.first, std::ios::binary) << f.second;
    std::ofstream("journal", std::ios::binary | std::ios::trunc) << before << text.substr(0, cut);

    testing::internal::CaptureStderr();
    Error e;
    Group({kCounters}, {{"next", "n"}}, &e);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(said.find("torn"), std::string::npos) << said;
    const std::string journal = Contents("journal");
    EXPECT_EQ(journal.compare(0, before.size() + text.size(), before + text), 0) << journal;
    EXPECT_EQ(Count(journal, "@dv@"), 1u) << journal;
    EXPECT_EQ(Count(journal, "@dead7@"), 1u) << journal;
    EXPECT_EQ(Read(kCounters), want);

    // The journal replays to the same rows.
    ASSERT_EQ(system("rm -f db.*"), 0);
    {
      DbTables t(DmtTableList());
      const char* files[] = {"journal"};
      Error re;
      DbRestoreFiles(&t, 1, files, DbReplayLockAll, 5000, 0, 1, &re);
      EXPECT_FALSE(re.Test()) << Messages(re);
    }
    EXPECT_EQ(Read(kCounters), want);
    if (HasFailure()) break;
    ++held[text[cut - 1] == '\n'];
  }
  if (getenv("QX_REDO_CUT_ALL"))
    std::printf("cut inside a record: %d held; at a record boundary: %d held; of %zu cuts\n",
                held[0], held[1], cuts.size());
}

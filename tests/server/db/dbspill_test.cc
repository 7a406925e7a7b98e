// Atomic groups whose journal text outgrows memory: the spilled text must
// reach the redo file and the journal byte for byte as an unspilled group's
// does, a failure or a crash anywhere must leave what a failed or killed
// group leaves, and nothing of the spill may outlive the writer.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/db/btcache.h"
#include "server/db/btfile.h"
#include "server/db/btspill.h"
#include "server/db/dbatomic.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbquery.h"
#include "server/db/dbspilllist.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"
#include "tests/support/liveheap.h"

namespace {

int Counters() { return DbTableIndex("db.counters"); }
int Nameval() { return DbTableIndex("db.nameval"); }
DbSchema* Schema() { return DmtTableList()[Counters()].schema; }

// Puts rows prefix0 .. prefix<n-1>, each value width bytes, into table as
// one atomic group; the group is committed unless a put failed (or, with
// always, whatever happened, as a caller that reports both does).
void Group(DbTables& t, int table, const std::string& prefix, int n, int width, Error* e,
           bool crashPoints = false, bool always = false) {
  DbQuery q(&t);
  DbTable* c = q.GetDb(table, 2);
  if (!q.LockAll(e)) return;
  DbAtomic group(&t, crashPoints);
  TestRecord r(*Schema());
  const std::string value(static_cast<size_t>(width), 'v');
  for (int i = 0; i < n && !e->Test(); ++i) {
    r.set("COname", (prefix + std::to_string(i)).c_str());
    r.set("COvalue", value.c_str());
    c->Put(r.get(), e);
  }
  if (always) {
    Error ce;
    group.Commit(&ce);
    if (ce.Test() && !e->Test()) *e = ce;
  } else if (!e->Test()) {
    group.Commit(e);
  }
}

// The rows of table as name=value-length pairs.
std::string Rows(int table) {
  LiveJournal j;
  DbTables t(DmtTableList());
  t.SetJournal(&j.file);
  Error e;
  DbQuery q(&t);
  DbTable* c = q.GetDb(table, 1);
  if (!q.LockAll(&e)) return Messages(e);
  DbCursor cur(c);
  TestRecord r(*Schema());
  std::string out;
  while (cur.Scan(r.get(), &e))
    out += std::string(r.str("COname")->Text()) + "=" +
           std::to_string(r.str("COvalue")->Length()) + ";";
  return out + Messages(e);
}

std::string Expected(const std::string& prefix, int n, int width) {
  std::set<std::string> names;
  for (int i = 0; i < n; ++i) names.insert(prefix + std::to_string(i));
  std::string out;
  for (const std::string& s : names) out += s + "=" + std::to_string(width) + ";";
  return out;
}

// The text with the time of each marker taken out: two runs of one group
// differ in nothing else.
std::string WithoutTimes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const bool marker = !text.compare(at, 5, "@ex@ ") || !text.compare(at, 5, "@mx@ ");
    const size_t time = marker ? text.find(' ', at + 5) : std::string::npos;
    if (time != std::string::npos && time < end) out.append(text, at, time - at).append(" T\n");
    else out.append(text, at, end - at);
    at = end;
  }
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The names in the current folder other than table files, the journal and
// the file by which processes hold their temporaries.
std::set<std::string> Strays() {
  std::set<std::string> out;
  DIR* d = opendir(".");
  while (dirent* ent = d ? readdir(d) : nullptr) {
    std::string name = ent->d_name;
    if (name == "." || name == ".." || name == "journal" || name == "server.temps") continue;
    const size_t dot = name.find('.', 3);  // a table's own companions ("db.rev.inflight")
    if (DbTableIndex(name.substr(0, dot).c_str()) >= 0) continue;
    out.insert(name);
  }
  if (d) closedir(d);
  return out;
}

// The rows of table as the journal's text puts them into an empty root.
std::string Replayed(const std::string& text, int table) {
  char tmpl[] = "replayed.XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl)) return "no root";
  std::string rows;
  {
    DbTables t(DmtTableList());
    Error e;
    DbJournalStrPtr j{StrRef(text.c_str())};
    t.Replay(&j, 0, 5000, nullptr, &e);
    rows = Messages(e);
  }
  rows += Rows(table);
  if (chdir("..")) return "lost the root";
  return rows;
}

// Runs body in a child process (fault points fire only in one) and gives
// its wait status.
template <class F>
int InChild(F body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

class Spill : public DbRootTest {
 protected:
  void TearDown() override {
    DbJournalBuf::SetSpillSize(256 << 10);
    unsetenv("QX_CRASH_AT");
    unsetenv("QX_FAIL_AT");
    DbRootTest::TearDown();
  }
  void Reset() { ASSERT_EQ(system("rm -f db.* journal"), 0); }
  // A fresh root whose journal holds one committed group of one row; the
  // journal's text then.
  std::string ResetToOneKeptRow() {
    Reset();
    LiveJournal j;
    DbTables t(DmtTableList());
    t.SetJournal(&j.file);
    Group(t, Counters(), "kept", 1, 1, &j.e);
    EXPECT_FALSE(j.e.Test()) << Messages(j.e);
    return Contents("journal");
  }
};

// The group's text is about 2.2 MB, so its copy crosses blocks of the
// spill file; the spill sizes put the last spill at every record, at the
// group's end (nothing left in memory but the end marker) and past it.
TEST_F(Spill, ASpilledGroupWritesTheBytesOfOneHeldInMemory) {
  const int n = 8000, width = 240;
  std::string unspilled;
  {
    DbJournalBuf::SetSpillSize(0);
    LiveJournal j;
    DbTables t(DmtTableList());
    t.SetJournal(&j.file);
    Group(t, Counters(), "row", n, width, &j.e);
    ASSERT_FALSE(j.e.Test()) << Messages(j.e);
    unspilled = WithoutTimes(Contents("journal"));
  }
  const int length = static_cast<int>(unspilled.size());
  ASSERT_GT(length, 2 << 20);
  const int marker = static_cast<int>(unspilled.size() - unspilled.rfind("@ex@"));
  const int text = length - marker;  // the records: the spill size the last one reaches
  for (int size : {1, 300, 1 << 20, text - 300, text, text + 1, length + 1}) {
    SCOPED_TRACE("spill size " + std::to_string(size));
    Reset();
    DbJournalBuf::SetSpillSize(size);
    LiveJournal j;
    DbTables t(DmtTableList());
    t.SetJournal(&j.file);
    Group(t, Counters(), "row", n, width, &j.e);
    ASSERT_FALSE(j.e.Test()) << Messages(j.e);
    EXPECT_TRUE(WithoutTimes(Contents("journal")) == unspilled);
    EXPECT_EQ(j.file.PendingLength(), 0);
    EXPECT_EQ(Rows(Counters()), Expected("row", n, width));
    EXPECT_EQ(Strays(), std::set<std::string>());
  }
}

// A writer killed at each point of a spilled group's commit leaves what an
// unspilled one leaves: before the redo file nothing, after it a redo file
// holding the group's text as the journal gets it, which the next writer
// completes, the journal getting the group once. So does one whose pages
// past the memory bound wait in the spill file too (a small
// dbjournal.bufsize).
TEST_F(Spill, AKilledWriterOfASpilledGroupIsCompletedOrUndoneWhole) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "crash points only in debug builds";
#endif
  const int n = 3000, width = 100;
  struct Case {
    const char* at;
    bool completed;
  };
  std::vector<std::pair<Case, const char*>> cases;
  for (const char* bound : {"", "dbjournal.bufsize=16"})
    for (Case c : {Case{"record:2500", false}, Case{"redo", true}, Case{"journal", true},
                   Case{"table:1", true}, Case{"done", true}})
      cases.emplace_back(c, bound);
  for (const auto& item : cases) {
    const Case& c = item.first;
    const char* bound = item.second;
    SCOPED_TRACE(std::string(c.at) + " " + bound);
    const std::string before = ResetToOneKeptRow();
    if (HasFailure()) return;
    int status = InChild([&] {
      DbJournalBuf::SetSpillSize(4096);
      if (*bound) qxtunable.Set(bound);
      setenv("QX_CRASH_AT", c.at, 1);
      LiveJournal j;
      DbTables t(DmtTableList());
      t.SetJournal(&j.file);
      Group(t, Counters(), "row", n, width, &j.e, true);
      _exit(3);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::set<std::string> left;
    if (c.completed && std::string(c.at) != "done") left.insert(DbAtomic::kRedoFile);
    EXPECT_EQ(Strays(), left);
    if (left.size()) {
      // The redo file: its head, then the group's text as the journal has
      // it (or gets it: the journal ends with it or lacks it).
      const std::string redo = Contents(DbAtomic::kRedoFile);
      const std::string head = "redo " + std::to_string(before.size()) + "\n";
      ASSERT_EQ(redo.compare(0, head.size(), head), 0) << redo.substr(0, 40);
      const std::string journal = Contents("journal");
      if (journal.size() > before.size()) {
        EXPECT_TRUE(journal.substr(before.size()) == redo.substr(head.size()));
      }
      EXPECT_EQ(Count(redo, "@pv@"), static_cast<size_t>(n));
    }

    {
      LiveJournal j;
      DbTables t(DmtTableList());
      t.SetJournal(&j.file);
      DbAtomic::Recover(&t, &j.e);
      ASSERT_FALSE(j.e.Test()) << Messages(j.e);
    }
    EXPECT_EQ(Strays(), std::set<std::string>());
    const std::string journal = Contents("journal");
    if (c.completed) {
      EXPECT_EQ(Rows(Counters()), Expected("kept", 1, 1) + Expected("row", n, width));
      EXPECT_EQ(Count(journal, "@ex@"), 2u);
      EXPECT_EQ(Count(journal, "@pv@"), static_cast<size_t>(n) + 1);
    } else {
      EXPECT_EQ(Rows(Counters()), Expected("kept", 1, 1));
      EXPECT_TRUE(journal == before);
    }
  }
}

// A full disk while the text is spilled, or while it is copied into the
// journal (its first piece or a later one), fails the group as a failed
// journal write does: the tables and the journal as they were, no redo
// file, no halt, nothing left of the spill.
TEST_F(Spill, AFailedSpillOrCopyUndoesTheGroup) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "fault points only in debug builds";
#endif
  // About 2.5 MB: the copy into the journal comes in four pieces.
  const int n = 3000, width = 800;
  struct Case {
    const char* at;
    bool commitAnyway;
  };
  for (Case c : {Case{"spill:1", false}, Case{"spill:3", false}, Case{"spill:3", true},
                 Case{"journal:1", false}, Case{"journal:3", false}}) {
    const char* at = c.at;
    SCOPED_TRACE(std::string(at) + (c.commitAnyway ? ", committed anyway" : ""));
    const std::string before = ResetToOneKeptRow();
    if (HasFailure()) return;
    int status = InChild([&] {
      DbJournalBuf::SetSpillSize(64 << 10);
      setenv("QX_FAIL_AT", at, 1);
      LiveJournal j;
      DbTables t(DmtTableList());
      t.SetJournal(&j.file);
      Error e;
      Group(t, Counters(), "row", n, width, &e, false, c.commitAnyway);
      Error unreported;
      t.TakeUnreported(&unreported);
      const std::string m = Messages(e) + Messages(unreported);
      // 2: the failure was reported as a full disk; 4: something else.
      _exit(m.find("No space left on device") != std::string::npos ? 2 : 4);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(Contents("journal") == before);
    EXPECT_EQ(Strays(), std::set<std::string>());
    EXPECT_EQ(Rows(Counters()), Expected("kept", 1, 1));

    // The next group goes in as if nothing had happened.
    LiveJournal j;
    DbTables t(DmtTableList());
    t.SetJournal(&j.file);
    Group(t, Counters(), "next", 2, 1, &j.e);
    ASSERT_FALSE(j.e.Test()) << Messages(j.e);
    EXPECT_EQ(Rows(Counters()), Expected("kept", 1, 1) + Expected("next", 2, 1));
  }
}

// A lock set's transaction whose journal text could not be moved out of
// memory fails at that write, and is undone at its end: the command that
// tells its client of the failure (as the request handler does) is then
// told that none of its changes took effect too, and the journal and the
// table are as they were.
TEST_F(Spill, ALockSetWhoseSpillFailsIsToldItWasUndone) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "fault points only in debug builds";
#endif
  const std::string before = ResetToOneKeptRow();
  if (HasFailure()) return;
  int status = InChild([&] {
    DbJournalBuf::SetSpillSize(4096);
    setenv("QX_FAIL_AT", "spill:1", 1);
    LiveJournal j;
    DbTables t(DmtTableList());
    t.SetJournal(&j.file);
    Error e;
    {
      DbQuery q(&t);
      DbTable* c = q.GetDb(Counters(), 2);
      if (!q.LockAll(&e)) _exit(5);
      TestRecord r(*Schema());
      const std::string value(300, 'v');
      for (int i = 0; i < 200 && !e.Test(); ++i) {
        r.set("COname", ("row" + std::to_string(i)).c_str());
        r.set("COvalue", value.c_str());
        c->Put(r.get(), &e);
      }
    }
    t.HandOutUnreported(&e);
    t.NoteReported(e);
    Error rest;
    t.TakeUnreported(&rest);
    const std::string told = Messages(e) + Messages(rest);
    // 2: told the failure and that nothing took effect; 3: the failure
    // alone; 4: something else.
    const bool full = told.find("No space left on device") != std::string::npos;
    const bool undone = told.find("None of this command's changes took effect") != std::string::npos;
    _exit(full && undone ? 2 : full ? 3 : 4);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(Contents("journal") == before);
  EXPECT_EQ(Rows(Counters()), Expected("kept", 1, 1));
}

// A list's entries bound for its file go there a block at a time: those
// of a block the file does not take (a full disk at its second write) stay
// in memory, replaced and dropped ones too, and every entry reads back as
// it went in, from the file, from memory, or still gathered.
TEST_F(Spill, AListsBlockTheFileDoesNotTakeStaysInMemory) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "fault points only in debug builds";
#endif
  int status = InChild([] {
    setenv("QX_FAIL_AT", "listspill:2", 1);
    auto entry = [](size_t i, size_t v) {
      return std::string(100 + (i * 37) % 1900, static_cast<char>('a' + v % 26)) + std::to_string(i);
    };
    const size_t n = 400;
    std::vector<size_t> version(n, 0);
    DbSpillList list("test.spill", 1);
    for (size_t i = 0; i < n; ++i) {
      list.Append(entry(i, 0));
      // Replaced while its block gathers, and again after it went.
      if (i % 7 == 0) list.Set(i, entry(i, ++version[i]));
      if (i >= 50 && i % 11 == 0) list.Set(i - 50, entry(i - 50, ++version[i - 50]));
    }
    list.Truncate(n - 20);
    for (size_t i = n - 20; i < n; ++i) {
      version[i] = 5;
      list.Append(entry(i, 5));
    }
    Error e;
    std::string got;
    for (size_t i = 0; i < n; ++i)
      if (!list.Get(i, got, &e) || got != entry(i, version[i])) _exit(3);
    // 2: all read back, some from the file and some kept in memory.
    _exit(list.InFile() > 0 && list.InFile() < n ? 2 : 4);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// Another writer's group lands whole, before the spilled group that was
// open meanwhile, which lands whole after it.
TEST_F(Spill, AnotherWritersGroupGoesInWholeBesideASpilledOne) {
  DbJournalBuf::SetSpillSize(4096);
  const int n = 2000, width = 100;
  LiveJournal j;
  DbTables t(DmtTableList());
  t.SetJournal(&j.file);
  {
    DbQuery q(&t);
    DbTable* c = q.GetDb(Counters(), 2);
    ASSERT_TRUE(q.LockAll(&j.e)) << Messages(j.e);
    DbAtomic group(&t, false);
    TestRecord r(*Schema());
    for (int i = 0; i < n; ++i) {
      r.set("COname", ("row" + std::to_string(i)).c_str());
      r.set("COvalue", std::string(width, 'v').c_str());
      c->Put(r.get(), &j.e);
    }
    ASSERT_FALSE(j.e.Test()) << Messages(j.e);
    ASSERT_GT(j.file.PendingLength(), j.file.Pending().Length()) << "nothing was spilled";

    int status = InChild([] {
      LiveJournal other;
      DbTables ot(DmtTableList());
      ot.SetJournal(&other.file);
      Group(ot, Nameval(), "other", 50, 10, &other.e);
      _exit(other.e.Test() ? 4 : 0);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    group.Commit(&j.e);
    ASSERT_FALSE(j.e.Test()) << Messages(j.e);
  }
  const std::string journal = Contents("journal");
  const size_t mine = journal.find("@db.counters@");
  ASSERT_NE(mine, std::string::npos);
  // Each group's records lie between markers, the other's first.
  EXPECT_EQ(journal.rfind("@db.nameval@"), journal.rfind("@db.nameval@", mine));
  EXPECT_EQ(Count(journal.substr(0, mine), "@ex@"), 1u);
  EXPECT_EQ(Count(journal.substr(mine), "@ex@"), 1u);
  EXPECT_EQ(Count(journal, "@db.counters@"), static_cast<size_t>(n));
  EXPECT_EQ(Rows(Counters()), Expected("row", n, width));
  EXPECT_EQ(Rows(Nameval()), Expected("other", 50, 10));
}

// A transaction far larger than the memory bound of held pages (1024
// bytes a byte of dbjournal.bufsize), as an atomic group or as a lock
// set's one journal append, keeps the process's memory under it from its
// first row to the end of its write-back: the pages past it wait in the
// spill file, as do the pages a whole table's write-back sets aside. The
// journal and the tables hold it whole, replaying the journal gives the
// same rows, and nothing of the spill is left. So does a replay's lock
// set, whose text waits in memory instead, appended before its end.
TEST_F(Spill, ATransactionPastTheMemoryBoundKeepsTheProcessUnderIt) {
  const int n = 9000, width = 300;
  struct Case {
    const char* what;
    bool atomic, replay;
  } cases[] = {{"an atomic group", true, false},
               {"a lock set", false, false},
               {"a replay's lock set", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool atomic = c.atomic;
    Reset();
    qxtunable.Set("dbjournal.bufsize=16");
    qxtunable.Set("dbopen.cache=4");
    DbJournalBuf::SetSpillSize(4096);
    static size_t peak;
    size_t before;
    {
      LiveJournal j;
      j.file.AllowStaging(c.replay);
      DbTables t(DmtTableList());
      t.SetJournal(&j.file);
      before = peak = LiveHeap();
      // Also inside the write-back, after each run of pages.
      BTFile::SetWriteHook(
          [](void*, unsigned, const unsigned char*, unsigned) { peak = std::max(peak, LiveHeap()); },
          nullptr);
      {
        DbQuery q(&t);
        DbTable* tables[] = {q.GetDb(Counters(), 2), q.GetDb(Nameval(), 2)};
        ASSERT_TRUE(q.LockAll(&j.e)) << Messages(j.e);
        std::unique_ptr<DbAtomic> group(atomic ? new DbAtomic(&t, false) : nullptr);
        TestRecord r(*Schema());
        const std::string value(width, 'v');
        for (int i = 0; i < n && !j.e.Test(); ++i) {
          r.set("COname", ("row" + std::to_string(i)).c_str());
          r.set("COvalue", value.c_str());
          for (DbTable* table : tables) table->Put(r.get(), &j.e);
          peak = std::max(peak, LiveHeap());
        }
        if (group) group->Commit(&j.e);
      }
      t.Flush(&j.e);
      BTFile::SetWriteHook(nullptr, nullptr);
      EXPECT_FALSE(j.e.Test()) << Messages(j.e);
      EXPECT_FALSE(t.GetError().Test()) << Messages(t.GetError());
    }
    qxtunable.Unset("dbjournal.bufsize");
    qxtunable.Unset("dbopen.cache");
    // Held in memory its pages would take several times what it may.
    const size_t allowed = size_t(3) << 19;
    struct stat a, b;
    ASSERT_EQ(stat("db.counters", &a) | stat("db.nameval", &b), 0);
    EXPECT_GT(static_cast<size_t>(a.st_size + b.st_size), 4 * allowed);
    EXPECT_LT(peak - before, allowed) << "the transaction's peak, past what was before it";
    EXPECT_EQ(BTSpill::InUse(), 0u);
    EXPECT_EQ(BTCache::SpilledPages(), 0u);
    const std::string rows = Expected("row", n, width);
    EXPECT_TRUE(Rows(Counters()) == rows);
    EXPECT_TRUE(Rows(Nameval()) == rows);
    const std::string journal = Contents("journal");
    EXPECT_EQ(Count(journal, "@pv@"), 2u * n);
    EXPECT_TRUE(Replayed(journal, Counters()) == rows);
    EXPECT_TRUE(Replayed(journal, Nameval()) == rows);
    std::set<std::string> strays = Strays();
    for (auto it = strays.begin(); it != strays.end();)
      it = it->compare(0, 9, "replayed.") ? std::next(it) : strays.erase(it);
    EXPECT_EQ(strays, std::set<std::string>());
  }
}

}  // namespace

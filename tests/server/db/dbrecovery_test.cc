// Recovery after a crash: a child process applying journalled changes is
// killed with SIGKILL at random points; the last checkpoint restored and
// the journal replayed into an empty root must validate clean and hold
// every change whose transaction reached the journal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbckpfile.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtables.h"
#include "tests/server/db/dbtest.h"

namespace {

// Not a static: the catalogue must not be built before main.
int Counters() { return DbTableIndex("db.counters"); }
DbSchema* Schema() { return DmtTableList()[Counters()].schema; }

typedef std::map<std::string, std::string> Rows;

Rows ReadCounters(DbTables& t, Error* e) {
  Rows out;
  DbQuery q(&t);
  DbTable* c = q.GetDb(Counters(), 1);
  if (!q.LockAll(e)) return out;
  DbCursor cur(c);
  TestRecord r(*Schema());
  while (cur.Scan(r.get(), e)) out[r.str("COname")->Text()] = r.str("COvalue")->Text();
  return out;
}

// One transaction: two puts and the delete of an earlier row.
void Apply(DbTables& t, int i, Error* e) {
  DbQuery q(&t);
  DbTable* c = q.GetDb(Counters(), 2);
  if (!q.LockAll(e)) return;
  TestRecord r(*Schema());
  for (const char* kind : {"a", "b"}) {
    r.set("COname", (kind + std::to_string(i)).c_str());
    r.set("COvalue", std::to_string(i * 7).c_str());
    c->Put(r.get(), e);
  }
  r.set("COname", ("a" + std::to_string(i - 1)).c_str());
  c->Del(r.get(), e);
}

// The tables over the folder's live journal, opened as a server opens
// them: the journal stays writable when closed.
struct Journaled {
  DbJournalFile jnl;
  DbTables t;
  explicit Journaled(Error* e, const char* path = "journal") : jnl(StrRef(path), FileAppend), t(DmtTableList()) {
    jnl.File()->perms = PermReadWrite;
    jnl.Open(OpenWrite, e);
    t.SetJournal(&jnl);
  }
};

// The child: applies transactions forever, telling the parent after each.
[[noreturn]] void Child(int notify) {
  Error e;
  Journaled j(&e);
  DbTables& t = j.t;
  for (int i = 1; i < 1000000 && !e.Test(); ++i) {
    Apply(t, i, &e);
    if (write(notify, "x", 1) != 1) break;
  }
  if (e.Test()) fputs(Messages(e).c_str(), stderr);
  _exit(e.Test() ? 2 : 0);
}

struct Record {
  bool put;
  std::string name, value;
};

// The counters records of the journal text in order, and how many of them
// lie before the last end-of-transaction marker.
std::vector<Record> JournalRecords(const std::string& text, size_t* committed) {
  std::vector<Record> out;
  *committed = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a torn last line
    if (!line.compare(0, 4, "@ex@")) *committed = out.size();
    bool put = !line.compare(0, 4, "@pv@");
    bool del = !line.compare(0, 4, "@dv@");
    if (!put && !del) continue;
    std::vector<std::string> words;
    size_t p = 0;
    while ((p = line.find('@', p)) != std::string::npos) {
      size_t q = line.find('@', p + 1);
      words.push_back(line.substr(p + 1, q - p - 1));
      p = q + 1;
    }
    // op, table, name, value
    if (words.size() >= 4 && words[1] == "db.counters")
      out.push_back({put, words[2], words[3]});
  }
  return out;
}

// One transaction of a writer of its own, putting name, in the journal at
// path (the tables are those of the current folder).
void PutInJournal(const std::string& path, const char* name, Error* e) {
  Journaled j(e, path.c_str());
  {
    DbQuery q(&j.t);
    DbTable* c = q.GetDb(Counters(), 2);
    if (!q.LockAll(e)) return;
    TestRecord r(*Schema());
    r.set("COname", name);
    r.set("COvalue", "1");
    c->Put(r.get(), e);
  }
  j.jnl.Flush(e);
  j.jnl.Close(e);
}

class Recovery : public DbRootTest {};

TEST_F(Recovery, KilledWritersAreRecoveredFromCheckpointAndJournal) {
  std::mt19937 rng(20261215);
  const int kKills = 20;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string root = dir + "/r" + std::to_string(round);
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(chdir(root.c_str()), 0);

    // A checkpoint of a few rows, with the journal rotated after it.
    Rows start;
    {
      Error e;
      Journaled j(&e);
      ASSERT_FALSE(e.Test()) << Messages(e);
      DbTables& t = j.t;
      Apply(t, 0, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
      DbCheckpointOptions o;
      o.quiet = 1;
      DbQuery q(&t);
      ASSERT_TRUE(q.LockAllTables(1, &e)) << Messages(e);
      DbCheckpointFiles(&t, StrRef(root.c_str()), StrRef("journal"), StrRef(""), 1, o, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
      q.UnlockAll();
      start = ReadCounters(t, &e);
      j.jnl.Close(&e);
    }

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (!pid) {
      close(fds[0]);
      Child(fds[1]);
    }
    close(fds[1]);
    int wanted = std::uniform_int_distribution<int>(1, 40)(rng);
    char c;
    int told = 0;
    while (told < wanted && read(fds[0], &c, 1) == 1) ++told;
    ASSERT_EQ(told, wanted) << "the writer stopped early";
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself: " << status;
    {
      // What the kill left is no damage to a server's start.
      Error e;
      EXPECT_TRUE(DbTables(DmtTableList()).OpenExisting(&e)) << Messages(e);
    }
    {
      // As in a server, another writer comes next: a record the kill cut
      // short goes then (a journal that ends in one is refused by replay).
      ASSERT_EQ(mkdir("next", 0700), 0);
      ASSERT_EQ(chdir("next"), 0);
      Error e;
      PutInJournal("../journal", "next", &e);
      ASSERT_EQ(chdir(".."), 0);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }

    size_t committed = 0;
    std::vector<Record> records = JournalRecords(Contents("journal"), &committed);
    ASSERT_GE(committed, static_cast<size_t>(wanted) * 3) << Contents("journal").substr(0, 600);

    ASSERT_EQ(mkdir("restore", 0700), 0);
    ASSERT_EQ(chdir("restore"), 0);
    DbTables t(DmtTableList());
    Error e;
    std::string ckp = root + "/checkpoint.1", jnl = root + "/journal";
    const char* files[] = {ckp.c_str(), jnl.c_str()};
    DbRestoreFiles(&t, 2, files, DbReplayLockAll, 5000, 0, 1, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    testing::internal::CaptureStdout();  // a line per table validated
    int problems = t.Validate(nullptr, 0, &e);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(problems, 0);
    EXPECT_FALSE(e.Test()) << Messages(e);
    Rows got = ReadCounters(t, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);

    // The restored rows are the checkpoint followed by a prefix of the
    // journal's records that covers every committed transaction.
    Rows state = start;
    bool matched = false;
    for (size_t n = 0; n <= records.size() && !matched; ++n) {
      if (n >= committed && state == got) matched = true;
      if (n == records.size()) break;
      if (records[n].put)
        state[records[n].name] = records[n].value;
      else
        state.erase(records[n].name);
    }
    EXPECT_TRUE(matched) << got.size() << " rows restored, " << committed
                         << " committed records of " << records.size();
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
}

// A writer killed inside its write leaves part of a record at the end of
// the journal; the next writer's records must not follow it on its line.
TEST_F(Recovery, ARecordCutShortIsDroppedByTheNextWriter) {
  ASSERT_EQ(chdir(dir.c_str()), 0);
  auto write = [](const char* name) {
    Error e;
    PutInJournal("journal", name, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  };
  write("x1");
  const std::string torn = "@pv@ 3 @db.counters@ @x9";
  FILE* f = fopen("journal", "a");
  ASSERT_TRUE(f);
  fputs(torn.c_str(), f);
  fclose(f);
  write("x2");
  const std::string text = Contents("journal");
  EXPECT_EQ(text.find(torn), std::string::npos) << text;

  ASSERT_EQ(mkdir("restore", 0700), 0);
  ASSERT_EQ(chdir("restore"), 0);
  DbTables t(DmtTableList());
  Error e;
  std::string jnl = dir + "/journal";
  const char* files[] = {jnl.c_str()};
  DbRestoreFiles(&t, 1, files, DbReplayLockAll, 5000, 0, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  Rows got = ReadCounters(t, &e);
  EXPECT_EQ(got, (Rows{{"x1", "1"}, {"x2", "1"}}));
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

// A writer that died after the journal took its rows but before they
// reached the table leaves the table behind its journal mark. A completion
// that fails part-way (here a record of another table name, which none
// reads) must write none of what it put in and keep the mark: once the
// journal reads again, the next use completes the table whole.
TEST_F(Recovery, AFailedCompletionFromTheJournalKeepsTheTableBehindItsMark) {
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Error e;
  PutInJournal("journal", "seed", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (!pid) {
    Error child;
    Journaled j(&child);
    DbQuery q(&j.t);
    DbTable* c = q.GetDb(Counters(), 2);
    if (!q.LockAll(&child)) _exit(2);
    TestRecord r(*Schema());
    for (const char* name : {"r1", "r2", "r3"}) {
      r.set("COname", name);
      r.set("COvalue", "2");
      c->Put(r.get(), &child);
    }
    // The rows reach the journal; the writer dies before its unlock.
    j.jnl.Flush(&child);
    _exit(child.Test() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string text = Contents("journal");
  const std::string row = "@db.counters@ @r2@";
  const size_t at = text.find(row);
  ASSERT_NE(at, std::string::npos) << text;
  auto rewrite = [](const std::string& with) {
    FILE* f = fopen("journal", "w");
    ASSERT_TRUE(f);
    fputs(with.c_str(), f);
    fclose(f);
  };
  std::string unreadable = text;
  unreadable.replace(at, row.size(), "@db.counterx@ @r2@");
  rewrite(unreadable);
  {
    DbTables t(DmtTableList());
    Error failed;
    ReadCounters(t, &failed);
    EXPECT_TRUE(failed.Test()) << "the completion took a record of no table";
  }
  rewrite(text);
  DbTables t(DmtTableList());
  const Rows got = ReadCounters(t, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(got, (Rows{{"r1", "2"}, {"r2", "2"}, {"r3", "2"}, {"seed", "1"}}));
}

}  // namespace

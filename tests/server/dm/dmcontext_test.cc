/*
 * Exercises a DmContext through its table choices, replica flag, change log queue and journal.
 * LogChange, LogKey and LogJob only queue entries in memory; WriteLogger turns the queue into
 * numbered rows of the logger table, counting up from the "logger" row of the counters table. That
 * row has to exist first, so the tests plant it before they expect output. Results are read back
 * from the tables or from the journal file, which is flushed before it is read.
 */
#include "server/dm/dmcontext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "server/db/dbjournalfile.h"
#include "server/db/dbtables.h"
#include "server/dm/dmtables.h"
#include "support/msgdb.h"
#include "tests/server/dm/dmtest.h"

namespace {

class Context : public DmRootTest {
 protected:
  // Puts the row straight into the table, so a starting number can be planted without the checks
  // of DmContext::SetCounter.
  void SetCounter(DmContext& dm, const char* name, const char* value) {
    DmrCounters c;
    c.COname = name;
    c.COvalue = value;
    PutRow(dm.Tables(), kDmtTabCounters, c);
  }
  // "(none)" keeps an absent row apart from one whose value is empty.
  std::string Counter(DmContext& dm, const char* name) {
    for (const DmrCounters& c : AllRows<DmrCounters>(dm.Tables(), kDmtTabCounters))
      if (c.COname == name) return c.COvalue.Text();
    return "(none)";
  }
  // The logger rows as "seq kind name" lines.
  std::vector<std::string> Logged(DmContext& dm) {
    std::vector<std::string> out;
    for (const DmrLogger& r : AllRows<DmrLogger>(dm.Tables(), kDmtTabLogger))
      out.push_back(std::to_string(r.LGseq) + " " + r.LGkey.Text() + " " + r.LGattr.Text());
    return out;
  }
};

TEST_F(Context, StartsWithDefaultTablesAndNoJournal) {
  DmContext dm(DmtTableList());
  EXPECT_EQ(dm.HaveTable(), kDmtTabHave);
  EXPECT_EQ(dm.ViewTable(), kDmtTabView);
  EXPECT_EQ(dm.Options(), 0);
  EXPECT_EQ(dm.Journal(), nullptr);
  dm.SetHaveTable(kDmtTabHaveRp);
  dm.SetViewTable(kDmtTabViewRp);
  EXPECT_EQ(dm.HaveTable(), kDmtTabHaveRp);
  EXPECT_EQ(dm.ViewTable(), kDmtTabViewRp);
}

TEST_F(Context, AnyReplicaFlagTurnsReplicaModeOn) {
  DmContext dm(DmtTableList());
  dm.SetReplicaMode(0);
  EXPECT_EQ(dm.Options(), 0);
  // The setter returns the context, so calls chain. The flag only goes on: 4 sets it and the 0
  // that follows does not clear it.
  dm.SetReplicaMode(4).SetReplicaMode(0);
  EXPECT_EQ(dm.Options(), DmContext::OptReplica);
  EXPECT_TRUE(dm.IsReplica());
}

TEST_F(Context, NothingQueuedTakesNoLock) {
  DmContext dm(DmtTableList());
  // Change 0 is dropped instead of queued, so WriteLogger has nothing to do.
  dm.LogChange(0);
  EXPECT_EQ(dm.QueuedLogEntries(), 0);
  Error e;
  dm.WriteLogger(&e);
  EXPECT_FALSE(e.Test());
  // Locking would have opened, and so created, the table files.
  EXPECT_FALSE(Exists("db.counters"));
  EXPECT_FALSE(Exists("db.logger"));
}

TEST_F(Context, EntriesWaitForTheLoggerCounter) {
  DmContext dm(DmtTableList());
  dm.LogChange(12);
  dm.LogKey(StrRef("job"), StrRef("job000001"));
  Error e;
  // With no "logger" row in the counters table, nothing is written and both entries stay queued,
  // without an error.
  dm.WriteLogger(&e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(dm.QueuedLogEntries(), 2);
  EXPECT_TRUE(Logged(dm).empty());

  // From 5 the three waiting entries get 6, 7 and 8 in the order they were queued, and the counter
  // ends on the last number used.
  SetCounter(dm, "logger", "5");
  dm.LogChange(13);
  dm.WriteLogger(&e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(dm.QueuedLogEntries(), 0);
  EXPECT_EQ(Logged(dm), (std::vector<std::string>{"6 change 12", "7 job job000001", "8 change 13"}));
  EXPECT_EQ(Counter(dm, "logger"), "8");
}

// Only a repeat directly after its equal is dropped. "change 12" comes back after "job J" in the
// second case and is kept, and "job 12" differs from "change 12" by its kind.
TEST_F(Context, ConsecutiveDuplicatesAreWrittenOnce) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> queued;
    std::vector<std::string> want;
  } cases[] = {
      {{{"change", "12"}, {"change", "12"}}, {"1 change 12"}},
      {{{"change", "12"}, {"job", "J"}, {"change", "12"}},
       {"1 change 12", "2 job J", "3 change 12"}},
      {{{"change", "12"}, {"job", "12"}}, {"1 change 12", "2 job 12"}},
  };
  for (const Case& c : cases) {
    DmContext dm(DmtTableList());
    Error e;
    // Table files outlive the context that wrote them, so rows and counter from the previous case
    // must be reset here.
    dm.ClearLogger(&e);
    SetCounter(dm, "logger", "0");
    for (const auto& q : c.queued) {
      if (!std::string("job").compare(q.first)) {
        DmrJob job;
        job.JOjob = q.second;
        dm.LogJob(job);
      } else {
        dm.LogKey(StrRef(q.first), StrRef(q.second));
      }
    }
    dm.WriteLogger(&e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Logged(dm), c.want);
    // A dropped duplicate uses up no number: the first case queues two entries, writes one row and
    // leaves the counter at 1.
    EXPECT_EQ(Counter(dm, "logger"), std::to_string(c.want.size()));
  }
}

TEST_F(Context, ClearLoggerDeletesEveryRow) {
  DmContext dm(DmtTableList());
  SetCounter(dm, "logger", "0");
  // Enough rows to span several pages of the table file.
  for (int i = 1; i <= 600; ++i) dm.LogChange(i);
  Error e;
  dm.WriteLogger(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  ASSERT_EQ(Logged(dm).size(), 600u);
  dm.ClearLogger(&e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(Logged(dm).empty());
  // Clearing leaves the counter alone, so numbering would go on at 601 and not reuse old numbers.
  EXPECT_EQ(Counter(dm, "logger"), "600");
}

TEST_F(Context, JournalReceivesEveryChange) {
  {
    DmContext dm(DmtTableList());
    Error e;
    // A null path installs no journal, and the same context can still open one afterwards.
    dm.OpenJournal(nullptr, &e);
    EXPECT_EQ(dm.Journal(), nullptr);
    StrRef path("journal");
    dm.OpenJournal(&path, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    ASSERT_NE(dm.Journal(), nullptr);
    SetCounter(dm, "logger", "0");
    dm.LogChange(7);
    dm.WriteLogger(&e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    dm.Flush(&e);
    EXPECT_FALSE(e.Test()) << Messages(e);
  }
  std::string j = Contents("journal");
  size_t logRow = j.find("@db.logger@");
  // Planting the counter already went through the journalled table set, so the last counters
  // record is the one WriteLogger caused.
  size_t counterRow = j.rfind("@db.counters@");
  ASSERT_NE(logRow, std::string::npos) << j;
  ASSERT_NE(counterRow, std::string::npos) << j;
  // The numbered rows are journalled before the counter that numbers them.
  EXPECT_LT(logRow, counterRow) << j;
}

TEST_F(Context, UnjournalledWithoutAPath) {
  {
    DmContext dm(DmtTableList());
    SetCounter(dm, "logger", "3");
  }
  // The table file proves that a write took place, which gives the missing journal its meaning.
  EXPECT_TRUE(Exists("db.counters"));
  EXPECT_FALSE(Exists("journal"));
}

TEST_F(Context, JournalThatCannotOpenIsStillInstalled) {
  DmContext dm(DmtTableList());
  StrRef path("no-such-dir/journal");
  Error e;
  // The object is installed even though opening failed, so a caller has to look at the Error and
  // not at the pointer.
  dm.OpenJournal(&path, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_NE(dm.Journal(), nullptr);
  // The two Journal() methods return different pointer types; the cast lets the addresses be
  // compared.
  EXPECT_EQ(dm.Tables()->Journal(), reinterpret_cast<DbJournalFile*>(dm.Journal()));
}

TEST_F(Context, TheJournalIsTheOwnersAloneAndNeverWrittenThroughALink) {
  // Umask 022 removes only write permission for group and others, so a mode of 0600 below has to
  // come from the journal code.
  mode_t old = umask(022);
  struct Case {
    const char* what;
    const char* existing;  // what is at the path before: "", "file" or "link"
  } cases[] = {{"new", ""}, {"kept from before", "file"}, {"a link", "link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case left; for a link this takes away the link and not its target.
    unlink("journal");
    std::ofstream("victim") << "keep\n";
    if (!strcmp(c.existing, "file")) {
      std::ofstream("journal") << "";
      chmod("journal", 0644);
    }
    if (!strcmp(c.existing, "link")) {
      ASSERT_EQ(symlink("victim", "journal"), 0);
    }
    DmContext dm(DmtTableList());
    StrRef path("journal");
    Error e;
    dm.OpenJournal(&path, &e);
    struct stat sb;
    // lstat describes the link itself, where stat would follow it to "victim".
    ASSERT_EQ(lstat("journal", &sb), 0);
    if (!strcmp(c.existing, "link")) {
      EXPECT_TRUE(e.Test());
      EXPECT_TRUE(S_ISLNK(sb.st_mode));
    } else {
      ASSERT_FALSE(e.Test()) << Messages(e);
      // A new journal is private while it is written, an old one once closed.
      if (!*c.existing) {
        EXPECT_EQ(sb.st_mode & 0777, 0600u);
      }
      SetCounter(dm, "logger", "0");
      dm.Flush(&e);
      dm.Journal()->Close(&e);
      ASSERT_EQ(stat("journal", &sb), 0);
      EXPECT_EQ(sb.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(Contents("victim"), "keep\n");
  }
  umask(old);
}

TEST_F(Context, FlushReportsTheTableSetError) {
  DmContext dm(DmtTableList());
  // Plants an error in the table set by hand; Flush has to hand it on to the caller's Error.
  dm.Tables()->GetError().Set(MsgDb::TableUnknown) << "db.nothing";
  Error e;
  dm.Flush(&e);
  EXPECT_EQ(Messages(e), "Table db.nothing not known.\n");
}

}  // namespace

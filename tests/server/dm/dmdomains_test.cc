/*
 * Covers domain records (clients, labels, branches) and depots: lookup and its messages, the
 * refresh of access times, writes that are skipped when nothing changed, and deletion. Tests plant
 * rows with a chosen age through PutRow, call the context, then read the table directly with
 * Stored. The mode given to a lookup runs from 0, silent about a missing spec, over 1, which
 * reports it, to 2, which also names the command that creates it and, for domains, may refresh the
 * access time. Contention is made with a second table set that holds the lock on db.domain.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmtables.h"
#include "support/datetime.h"
#include "tests/server/dm/dmtest.h"

namespace {

int Now() { return static_cast<int>(DateTime::Now()); }

// Owner and description are fixed, so two rows built from the same name and type differ only in
// what a test changes.
DmrDomain Domain(const char* name, char type, int access = 0) {
  DmrDomain d;
  d.DOname = name;
  d.DOtype = static_cast<unsigned char>(type);
  d.DOowner = "bob";
  d.DOdesc = "spec\n";
  d.DOaccess = access;
  return d;
}

DmrDomain Stored(DmContext& dm, const char* name) {
  for (const DmrDomain& d : AllRows<DmrDomain>(dm.Tables(), kDmtTabDomain))
    if (d.DOname == name) return d;
  // The failure is recorded without stopping the test, and the empty row lets the caller's
  // comparisons go on.
  ADD_FAILURE() << "no domain " << name;
  return DmrDomain();
}

int Count(const std::string& text, const std::string& word) {
  int n = 0;
  // Restarting one character after each hit finds overlapping matches too, and ends when find
  // returns npos.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Holds a lock on db.domain through a table set of its own, as another
// process would.
class DomainHolder {
 public:
  explicit DomainHolder(int mode) : other(DmtTableList()), q(other.Tables()) {
    q.GetDb(kDmtTabDomain, mode);
    Error e;
    // EXPECT is used because the fatal ASSERT macros need a function returning void and so cannot
    // stand in a constructor.
    EXPECT_TRUE(q.LockAll(&e)) << Messages(e);
  }
  void Release() { q.UnlockAll(); }

 private:
  // Must stay declared before the query: members are built in this order and destroyed in reverse,
  // and the query uses this context's tables.
  DmContext other;
  DbQuery q;
};

using Domains = DmRootTest;

TEST_F(Domains, LookupsReportWrongTypesMissingSpecsAndBadNames) {
  DmContext dm(DmtTableList());
  // A current access time keeps the mode 2 lookup of "main" from having anything to refresh.
  PutRow(dm.Tables(), kDmtTabDomain, Domain("main", 'l', Now()));
  PutRow(dm.Tables(), kDmtTabDomain, Domain("-dash", 'c', Now()));
  PutRow(dm.Tables(), kDmtTabDomain, Domain("123", 'c', Now()));
  // A wrong type is reported in every mode, even 0. "depot" and "typemap" have a built-in type
  // although no row is stored. Slashes are refused for clients and depots but allowed for labels.
  // Names such as "-dash" and "123" are found because their rows exist, while "-new" has no row
  // and fails the name check.
  struct Case {
    char type;
    const char* name;
    int mode;
    int found;
    const char* message;
    // The row carries the looked-up name even when nothing is found, with blanks already replaced:
    // "my client" comes back as "my_client".
    const char* rowName;
  } cases[] = {
      {'c', "main", 1, 0, "main is a label, not a client.\n", "main"},
      {'c', "main", 0, 0, "main is a label, not a client.\n", "main"},
      {'l', "main", 2, 1, "", "main"},
      {'c', "x", 2, 0, "Client 'x' unknown - use 'client' command to create it.\n", "x"},
      {'c', "x", 1, 0, "Client 'x' doesn't exist.\n", "x"},
      {'c', "x", 0, 0, "", "x"},
      {'c', "my client", 0, 0, "", "my_client"},
      {'b', "depot", 0, 0, "depot is a depot, not a branch.\n", "depot"},
      {'c', "typemap", 0, 0, "typemap is a typemap, not a client.\n", "typemap"},
      {'d', "depot", 0, 0, "", "depot"},
      {'t', "typemap", 0, 0, "", "typemap"},
      {'c', "a/b", 0, 0, "Slashes (/) not allowed in 'a/b'.\n", "a/b"},
      {'d', "a/b", 0, 0, "Slashes (/) not allowed in 'a/b'.\n", "a/b"},
      {'l', "a/b", 0, 0, "", "a/b"},
      {'l', "a,b", 0, 0, "Commas (,) not allowed in 'a,b'.\n", "a,b"},
      {'c', "-dash", 1, 1, "", "-dash"},
      {'c', "123", 1, 1, "", "123"},
      {'c', "-new", 0, 0, "Initial dash character not allowed in '-new'.\n", "-new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + c.name + " mode " + std::to_string(c.mode));
    DmrDomain row;
    Error e;
    EXPECT_EQ(dm.GetDomain(c.type, StrRef(c.name), row, c.mode, &e), c.found);
    EXPECT_EQ(Messages(e), c.message);
    EXPECT_EQ(std::string(row.DOname.Text()), c.rowName);
  }
}

// age: seconds since the stored access time; holder: 0 none, 1 another
// table set holds db.domain for reading.
TEST_F(Domains, AccessTimeRefreshIsThrottledAndNeverWaitsWhileRecent) {
  struct Case {
    int age;
    int busy;
    bool written;
  } cases[] = {
      {100, 0, false},   // refreshed recently
      {400, 0, true},    // past dm.domain.accessupdate
      {400, 1, false},   // busy table: skipped, not waited for
      {3000, 1, false},  // still within dm.domain.accessforce
      {4000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.age) + (c.busy ? " busy" : ""));
    DmContext dm(DmtTableList());
    int then = Now() - c.age;
    PutRow(dm.Tables(), kDmtTabDomain, Domain("ws", 'c', then));
    DmrDomain row;
    Error e;
    {
      // Without contention the pointer stays null and no lock is taken. The block ends the lock
      // before the row is written again below.
      std::unique_ptr<DomainHolder> holder(c.busy ? new DomainHolder(1) : nullptr);
      // Taken just before the call, so the comparison still holds if the clock ticks meanwhile.
      int before = Now();
      EXPECT_EQ(dm.GetDomain('c', StrRef("ws"), row, 2, &e), 1);
      EXPECT_FALSE(e.Test()) << Messages(e);
      int stored = Stored(dm, "ws").DOaccess;
      if (c.written) {
        EXPECT_GE(stored, before);
        // The caller's row must carry the refreshed time as well, not the one first read.
        EXPECT_EQ(row.DOaccess, stored);
      } else {
        EXPECT_EQ(stored, then);
      }
    }
    // A plain lookup never refreshes.
    DmrDomain plain;
    // Puts the old time back, since the lookup above may have replaced it.
    PutRow(dm.Tables(), kDmtTabDomain, Domain("ws", 'c', then));
    EXPECT_EQ(dm.GetDomain('c', StrRef("ws"), plain, 1, &e), 1);
    EXPECT_EQ(Stored(dm, "ws").DOaccess, then);
  }
}

TEST_F(Domains, OldAccessTimeWaitsForTheLockAndIsWritten) {
  DmContext dm(DmtTableList());
  // An age of 4000 seconds is past the limit up to which a busy table is skipped, so the lookup
  // must wait for the lock.
  int then = Now() - 4000;
  PutRow(dm.Tables(), kDmtTabDomain, Domain("ws", 'c', then));
  DomainHolder holder(1);
  // The value -1 is no result of the lookup, so a 1 afterwards comes from the thread.
  int result = -1;
  Error e;
  std::thread user([&] {
    DmrDomain row;
    result = dm.GetDomain('c', StrRef("ws"), row, 2, &e);
  });
  // Must come before the join: the thread may be waiting for this very lock and would otherwise
  // never finish. The outcome is the same if the thread has not reached the lock yet.
  holder.Release();
  user.join();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_GT(Stored(dm, "ws").DOaccess, then);
}

TEST_F(Domains, TwoUsesWithinTheUpdateIntervalWriteTheAccessTimeOnce) {
  DmContext dm(DmtTableList());
  StrRef path("journal");
  Error e;
  dm.OpenJournal(&path, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  PutRow(dm.Tables(), kDmtTabDomain, Domain("ws", 'c', Now() - 4000));
  // Flushing before measuring keeps the journal record of the planted row out of the count.
  dm.Flush(&e);
  size_t start = Contents("journal").size();
  DmrDomain row;
  // This first use writes the new time; the two calls after it find it fresh and write nothing.
  EXPECT_EQ(dm.GetDomain('c', StrRef("ws"), row, 2, &e), 1);
  EXPECT_EQ(dm.TouchClientOrLabel(StrRef("ws"), row, &e), 1);
  EXPECT_EQ(dm.GetDomain('c', StrRef("ws"), row, 2, &e), 1);
  ASSERT_FALSE(e.Test()) << Messages(e);
  dm.Flush(&e);
  std::string j = Contents("journal").substr(start);
  EXPECT_EQ(Count(j, "@db.domain@"), 1) << j;
}

TEST_F(Domains, TouchClientOrLabel) {
  struct Case {
    const char* name;
    char type;
    bool replica;
    int result;
    bool written;
  } cases[] = {
      {"ws", 'c', false, 1, true},
      {"rel", 'l', false, 1, true},
      {"ws", 'c', true, 1, false},  // a replica reads but never writes
      {"dev", 'b', false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DmContext dm(DmtTableList());
    // The flag is never cleared on a context, which is one reason each case has its own.
    dm.SetReplicaMode(c.replica);
    int then = Now() - 4000;
    DmrDomain stored = Domain(c.name, c.type, then);
    stored.DOdesc = "kept\n";
    PutRow(dm.Tables(), kDmtTabDomain, stored);
    DmrDomain row;
    Error e;
    // A branch gives 0 because only clients and labels qualify. The replica case still returns 1,
    // although the stored time stays old.
    EXPECT_EQ(dm.TouchClientOrLabel(StrRef(c.name), row, &e), c.result);
    EXPECT_TRUE(e.IsEmpty()) << Messages(e);
    DmrDomain after = Stored(dm, c.name);
    EXPECT_EQ(after.DOaccess != then, c.written);
    // Refreshing the time must keep the rest of the spec.
    EXPECT_EQ(after.DOdesc, "kept\n");
  }
  DmContext dm(DmtTableList());
  DmrDomain row;
  Error e;
  // A bad name is no client or label, and not an error either.
  EXPECT_EQ(dm.TouchClientOrLabel(StrRef(""), row, &e), 0);
  EXPECT_TRUE(e.IsEmpty()) << Messages(e);
  EXPECT_EQ(dm.TouchClientOrLabel(StrRef("missing"), row, &e), 0);
  EXPECT_TRUE(e.IsEmpty()) << Messages(e);
}

TEST_F(Domains, PutWritesOnlyChangesUnlessForcedAndKeepsTheAccessTime) {
  DmContext dm(DmtTableList());
  Error e;
  // The access time 5 given here is ignored: a new row gets the current time.
  DmrDomain fresh = Domain("ws", 'c', 5);
  int before = Now();
  EXPECT_EQ(dm.PutDomain(fresh, 0, &e), 1);
  int access = Stored(dm, "ws").DOaccess;
  EXPECT_GE(access, before);

  // Same spec, another update time: nothing written.
  DmrDomain same = Domain("ws", 'c', 7);
  same.DOupdate = 99;
  // Access and update times do not count as changes, so this put returns 0 and the stored update
  // time stays 0.
  EXPECT_EQ(dm.PutDomain(same, 0, &e), 0);
  EXPECT_EQ(Stored(dm, "ws").DOupdate, 0);

  // Force writes the new update time, yet the stored access time is kept over the caller's.
  EXPECT_EQ(dm.PutDomain(same, 1, &e), 1);
  EXPECT_EQ(Stored(dm, "ws").DOupdate, 99);
  EXPECT_EQ(Stored(dm, "ws").DOaccess, access);

  // One entry per field whose change alone must cause a write. "Bob" against "bob" shows that the
  // owner is compared with regard to case.
  struct Change {
    const char* what;
    void (*apply)(DmrDomain&);
  } changes[] = {
      {"extra", [](DmrDomain& d) { d.DOextra = "host"; }},
      {"root 3", [](DmrDomain& d) { d.DOmount3 = "/alt"; }},
      {"owner", [](DmrDomain& d) { d.DOowner = "Bob"; }},
      {"options", [](DmrDomain& d) { d.DOoptions = 1; }},
      {"description", [](DmrDomain& d) { d.DOdesc = "other\n"; }},
      {"stream", [](DmrDomain& d) { d.DOstream = "//s/main"; }},
      {"server", [](DmrDomain& d) { d.DOserverid = "edge"; }},
      {"partition", [](DmrDomain& d) { d.DOpartition = 2; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Starts from the stored row, so the changes pile up and each step differs from the table in
    // one field.
    DmrDomain next = Stored(dm, "ws");
    c.apply(next);
    // A wrong access time on purpose: it must neither reach the table nor make the second put
    // count as a change.
    next.DOaccess = 1;
    EXPECT_EQ(dm.PutDomain(next, 0, &e), 1);
    EXPECT_EQ(Stored(dm, "ws").DOaccess, access);
    EXPECT_EQ(dm.PutDomain(next, 0, &e), 0);
  }
  EXPECT_FALSE(e.Test()) << Messages(e);

  dm.DeleteDomain(Domain("ws", 'c'), &e);
  // Deleting a domain that is already gone is no error.
  dm.DeleteDomain(Domain("ws", 'c'), &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(AllRows<DmrDomain>(dm.Tables(), kDmtTabDomain).empty());
}

TEST_F(Domains, TouchDomainUpdate) {
  DmContext dm(DmtTableList());
  PutRow(dm.Tables(), kDmtTabDomain, Domain("ws", 'c', 3));
  Error e;
  int before = Now();
  dm.TouchDomainUpdate(StrRef("ws"), &e);
  // A missing name is passed over silently; the row count at the end shows that no row was created
  // for it.
  dm.TouchDomainUpdate(StrRef("missing"), &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  DmrDomain after = Stored(dm, "ws");
  EXPECT_GE(after.DOupdate, before);
  EXPECT_EQ(after.DOaccess, 3);
  EXPECT_EQ(AllRows<DmrDomain>(dm.Tables(), kDmtTabDomain).size(), 1u);
}

TEST_F(Domains, Depots) {
  DmContext dm(DmtTableList());
  Error e;
  DmrDepot row;
  struct Case {
    int mode;
    const char* message;
  } missing[] = {
      {0, ""},
      {1, "Depot 'nope' doesn't exist.\n"},
      {2, "Depot 'nope' unknown - use 'depot' to create it.\n"},
  };
  for (const Case& c : missing) {
    Error me;
    EXPECT_EQ(dm.GetDepot(StrRef("nope"), row, c.mode, &me), 0);
    EXPECT_EQ(Messages(me), c.message);
  }

  DmrDepot depot;
  depot.DPname = "depot";
  depot.DPmap = "depot/...";
  // The return value tells whether something was written: 1 for the new depot, 0 for the identical
  // one after it.
  EXPECT_EQ(dm.PutDepot(depot, &e), 1);
  EXPECT_EQ(dm.PutDepot(depot, &e), 0);
  DmrDepot remote = depot;
  remote.DPname = "far";
  remote.DPtype = 1;
  remote.DPextra = "far:1666";
  EXPECT_EQ(dm.PutDepot(remote, &e), 1);
  remote.DPextra = "far:1667";
  EXPECT_EQ(dm.PutDepot(remote, &e), 1);
  // A different type is enough for a write, just as the changed extra field was above.
  remote.DPtype = 2;
  EXPECT_EQ(dm.PutDepot(remote, &e), 1);

  EXPECT_EQ(dm.GetDepot(StrRef("far"), row, 1, &e), 1);
  EXPECT_EQ(row.DPextra, "far:1667");
  EXPECT_EQ(row.DPtype, 2);

  // The caller owns the returned array, so it is held in a unique_ptr. Two entries show that the
  // repeated puts for "far" replaced its row and added none.
  std::unique_ptr<DbArray> all(dm.GetAllDepots(&e));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->Count(), 2);
  // The array hands out untyped items, so each has to be cast to the row type it was filled with.
  EXPECT_EQ(reinterpret_cast<const DmrDepot*>(all->Get(0))->DPname, "depot");
  EXPECT_EQ(reinterpret_cast<const DmrDepot*>(all->Get(1))->DPname, "far");

  dm.DeleteDepot(remote, &e);
  // As with domains, the second delete finds nothing and stays silent.
  dm.DeleteDepot(remote, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(dm.GetDepot(StrRef("far"), row, 0, &e), 0);
  EXPECT_EQ(DmtAllFilesPath(), "//...");
}

}  // namespace

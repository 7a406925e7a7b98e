/*
 * Calls the job methods of DmContext directly and checks the tables they write: body text and its
 * word index, job rows, fixes in both orders, and old descriptions. The helpers turn rows into
 * short strings in key order, so a whole table can be compared with one list. Changes also queue
 * logger entries in the context, which reach their table only when Logged() writes them out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "support/msgdm.h"
#include "tests/server/dm/dmtest.h"

namespace {

using Strings = std::vector<std::string>;

class Jobs : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    DmvInstallTypes();
    dm = new DmContext(DmtTableList());
    // The logger keeps entries only once its counter exists.
    DmrCounters logger;
    logger.COname = "logger";
    logger.COvalue = "0";
    PutRow(dm->Tables(), kDmtTabCounters, logger);
  }
  // Takes things down in the reverse order of SetUp: the context goes before the root that its
  // tables were opened in.
  void TearDown() override {
    delete dm;
    DmRootTest::TearDown();
  }

  // The caller owns the array. It has the layout of the body text table, so rows added to it can
  // be passed to PutJobText as one version of a job.
  DbArray* Body() { return new DbArray(dm->Tables()->Info(kDmtTabBodtext)->schema); }
  static void AddBody(DbArray& rows, const char* job, int attr, const char* text, int bulk = 0) {
    DmrBodText r;
    r.BTkey = job;
    r.BTattr = attr;
    r.BTbulk = bulk;
    r.BTtext = text;
    rows.Add(reinterpret_cast<const char*>(&r));
  }
  // The word index as "word/attr/job" entries in key order.
  Strings Index() {
    Strings out;
    for (const DmrIxText& r : AllRows<DmrIxText>(dm->Tables(), kDmtTabIxtext))
      out.push_back(std::string(r.ITword.Text()) + "/" + std::to_string(r.ITattr) + "/" +
                    r.ITvalue.Text());
    return out;
  }
  Strings BodyRows() {
    Strings out;
    for (const DmrBodText& r : AllRows<DmrBodText>(dm->Tables(), kDmtTabBodtext))
      out.push_back(std::string(r.BTkey.Text()) + "/" + std::to_string(r.BTattr) + "/" +
                    r.BTtext.Text());
    return out;
  }
  // Fixes of a table as "job@change" entries in key order.
  Strings Fixes(int table) {
    Strings out;
    for (const DmrFix& r : AllRows<DmrFix>(dm->Tables(), table))
      out.push_back(std::string(r.FXjob.Text()) + "@" + std::to_string(r.FXchange));
    return out;
  }
  // Writes the queued logger entries and returns every entry written so far
  // as "kind name".
  Strings Logged() {
    // Besides reading, this empties the queue. The table itself is never cleared, so a later call
    // returns the earlier entries again with the new ones after them.
    Error e;
    dm->WriteLogger(&e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    Strings out;
    for (const DmrLogger& r : AllRows<DmrLogger>(dm->Tables(), kDmtTabLogger))
      out.push_back(std::string(r.LGkey.Text()) + " " + r.LGattr.Text());
    return out;
  }
  // Writes past the context straight into the table, so no logger entry is queued and tests start
  // with an empty log.
  void PutJobRow(const char* name, const char* user = "bob", unsigned char status = 0) {
    DmrJob j;
    j.JOjob = name;
    j.JOuser = user;
    j.JOstatus = status;
    j.JOdesc = "a job";
    PutRow(dm->Tables(), kDmtTabJob, j);
  }

  // A plain pointer, because one test deletes the context and makes another. TearDown deletes
  // whichever is current.
  DmContext* dm = nullptr;
};

TEST_F(Jobs, ChangedTextMovesOnlyTheWordsThatChanged) {
  // A neighbouring job indexed under the same words must keep its rows.
  DmrIxText other;
  other.ITword = "in";
  other.ITattr = 105;
  other.ITvalue = "job2";
  PutRow(dm->Tables(), kDmtTabIxtext, other);

  // The empty array serves as the old version of a job that doesn't exist yet, so each row of v1
  // counts as added.
  std::unique_ptr<DbArray> none(Body()), v1(Body()), v2(Body());
  AddBody(*v1, "job1", 101, "job1");
  AddBody(*v1, "job1", 105, "Crash in Parser");
  // The last argument marks the text as bulk: it is stored in the body rows, but none of its words
  // appear in the index.
  AddBody(*v1, "job1", 106, "old bulk words", 1);
  AddBody(*v1, "job1", 107, "gone");
  AddBody(*v2, "job1", 101, "job1");
  AddBody(*v2, "job1", 103, "fresh");
  AddBody(*v2, "job1", 105, "crash on parser");
  AddBody(*v2, "job1", 106, "new bulk words", 1);
  Error e;
  dm->PutJobText(*none, *v1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Index(), (Strings{"crash/105/job1", "gone/107/job1", "in/105/job1", "in/105/job2",
                              "job1/101/job1", "parser/105/job1"}));

  // Between the versions 103 is added, 107 is dropped, 106 changes only bulk text, and 105 goes
  // from "Crash in Parser" to "crash on parser". In 105 just "in" leaves and "on" arrives, since
  // case doesn't count. The row in/105/job2 stays, because the job is part of the key.
  dm->PutJobText(*v1, *v2, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Index(), (Strings{"crash/105/job1", "fresh/103/job1", "in/105/job2",
                              "job1/101/job1", "on/105/job1", "parser/105/job1"}));
  EXPECT_EQ(BodyRows(), (Strings{"job1/101/job1", "job1/103/fresh", "job1/105/crash on parser",
                                 "job1/106/new bulk words"}));

  std::unique_ptr<DbArray> back(Body());
  dm->GetJobText(StrRef("job1"), *back, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Rows come back in attribute order, 101, 103, 105 and 106, so Get(3) is the bulk row. The count
  // is asserted first to keep that index in range.
  ASSERT_EQ(back->Count(), 4);
  const DmrBodText& bulk = *reinterpret_cast<const DmrBodText*>(back->Get(3));
  EXPECT_EQ(bulk.BTattr, 106);
  EXPECT_EQ(bulk.BTbulk, 1);
}

// The result is the number of words added plus the number removed: swapping "in" for "on" gives 2,
// and the same words in another order or case give 0. An overlong word is counted but never
// stored, so "ok", the huge word and "fine" give 3 with two index rows.
TEST_F(Jobs, WordIndexCountsTheWordsHandledAndSkipsOnesTooLongForAKey) {
  const std::string huge(6000, 'x');
  // Kept in a variable because the cases hold its c_str() pointer, which must stay valid until the
  // loop ends.
  const std::string withHuge = "ok " + huge + " fine";
  struct Case {
    const char* name;
    const char* newText;
    const char* oldText;
    int handled;
    Strings index;
  } cases[] = {
      {"first text", "Crash in Parser", nullptr, 3, {"crash/1/j", "in/1/j", "parser/1/j"}},
      {"one word swapped", "crash on parser", "Crash in Parser", 2,
       {"crash/1/j", "on/1/j", "parser/1/j"}},
      {"same words", "PARSER on crash", "crash on parser", 0,
       {"crash/1/j", "on/1/j", "parser/1/j"}},
      {"text removed", nullptr, "crash on parser", 3, {}},
      {"too long a word", withHuge.c_str(), nullptr, 3, {"fine/1/j", "ok/1/j"}},
      {"too long a word removed", nullptr, withHuge.c_str(), 3, {}},
  };
  // The cases share one index and build on each other: the old text of each must have the words
  // that the case before left there. Reordering them breaks the expected lists.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing text is passed as a null pointer and not as an empty string. Null for the old text
    // means all words are new, and null for the new text removes them all.
    StrRef n(c.newText ? c.newText : ""), o(c.oldText ? c.oldText : "");
    Error e;
    EXPECT_EQ(dm->UpdateWordIndex(c.newText ? &n : nullptr, c.oldText ? &o : nullptr, 1,
                                  StrRef("j"), &e),
              c.handled);
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Index(), c.index);
  }
}

// Mode 0 says nothing about a missing job, mode 1 reports it, and mode 2 also tells how to create
// it. A space in the name matches an underscore, so "my job" finds my_job, while messages quote
// the name as it was given. In mode 1 names such as "12345" or "a/b" are reported just as missing
// ones are.
TEST_F(Jobs, GetJobChecksTheNameAndReportsAMissingJobByMode) {
  PutJobRow("my_job");
  struct Case {
    const char* name;
    int mode;
    int found;
    const char* message;
  } cases[] = {
      {"my_job", 1, 1, ""},
      {"my job", 0, 1, ""},
      {"nojob", 0, 0, ""},
      {"nojob", 1, 0, "Job 'nojob' doesn't exist."},
      {"no job", 2, 0, "Job 'no job' unknown - use 'job' to create it."},
      {"12345", 1, 0, "Job '12345' doesn't exist."},
      {"a/b", 1, 0, "Job 'a/b' doesn't exist."},
      {"", 1, 0, "Job '' doesn't exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DmrJob row;
    Error e;
    EXPECT_EQ(dm->GetJob(StrRef(c.name), row, c.mode, &e), c.found);
    EXPECT_EQ(Messages(e), c.message[0] ? std::string(c.message) + "\n" : "");
    if (c.found) {
      // The row carries the stored name, also when the lookup was made with "my job".
      EXPECT_STREQ(row.JOjob.Text(), "my_job");
    }
  }
  // A new job needs a name; the checker says why.
  DmrJob row;
  // Mode 0 is silent for "nojob" above, which is a usable name for a new job. An empty name is
  // not, so here the error is the name checker's and not NoSuchJob.
  Error e;
  EXPECT_EQ(dm->GetJob(StrRef(""), row, 0, &e), 0);
  EXPECT_TRUE(e.Test());
  EXPECT_FALSE(e.CheckId(MsgDm::NoSuchJob));
}

// Each case starts from the row the last one left. The first differs only in its description, so
// it is skipped and the old text stays. The last keeps status 2 from the case before, so the user
// alone makes it a change.
TEST_F(Jobs, PutJobWithoutForceSkipsARowOfTheSameUserAndStatus) {
  PutJobRow("j1", "bob", 1);
  struct Case {
    const char* name;
    const char* user;
    unsigned char status;
    int force;
    int written;
  } cases[] = {
      {"description only", "bob", 1, 0, 0},
      {"forced", "bob", 1, 1, 1},
      {"other status", "bob", 2, 0, 1},
      {"other user", "ann", 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing writes the queue out inside the loop, so the entries pile up and each case compares
    // with its own starting count.
    int queued = dm->QueuedLogEntries();
    DmrJob j;
    j.JOjob = "j1";
    j.JOuser = c.user;
    j.JOstatus = c.status;
    j.JOdesc = c.name;
    Error e;
    EXPECT_EQ(dm->PutJob(j, c.force, &e), c.written);
    ASSERT_FALSE(e.Test()) << Messages(e);
    auto rows = AllRows<DmrJob>(dm->Tables(), kDmtTabJob);
    ASSERT_EQ(rows.size(), 1u);
    // The description is the case's own name, so finding it in the table proves that this very
    // write went through.
    EXPECT_EQ(rows[0].JOdesc == c.name, c.written == 1);
    EXPECT_EQ(dm->QueuedLogEntries(), queued + c.written);
  }

  DmrJob gone;
  gone.JOjob = "j1";
  Error e;
  // Three entries for j1 are queued by now, yet the list below has two in all: repeats within one
  // batch are written once. Writing them out here puts the delete in a batch of its own.
  Logged();
  dm->DeleteJob(gone, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(AllRows<DmrJob>(dm->Tables(), kDmtTabJob).empty());
  EXPECT_EQ(Logged(), (Strings{"job j1", "job j1"}));
}

TEST_F(Jobs, FixesAreWrittenAndDeletedInBothTables) {
  PutJobRow("J");
  DmrChange change;
  change.CHchange = 12;
  DmrJob job;
  job.JOjob = "J";
  DmrJob missing;
  missing.JOjob = "K";
  Error e;

  // The job is checked before anything is written, so an unknown one leaves both tables and the
  // log empty. The change is not checked: no row for change 12 exists in this test.
  dm->PutFix(change, missing, StrRef("bob"), StrRef("ws"), StrRef("closed"), &e);
  EXPECT_EQ(Messages(e), "Job 'K' doesn't exist.\n");
  EXPECT_TRUE(Fixes(kDmtTabFix).empty());
  EXPECT_TRUE(Fixes(kDmtTabFixrev).empty());
  EXPECT_TRUE(Logged().empty());

  Error ok;
  dm->PutFix(change, job, StrRef("bob"), StrRef("ws"), StrRef("closed"), &ok);
  ASSERT_FALSE(ok.Test()) << Messages(ok);
  EXPECT_EQ(Fixes(kDmtTabFix), Strings{"J@12"});
  EXPECT_EQ(Fixes(kDmtTabFixrev), Strings{"J@12"});
  // Read from the second table on purpose, to show that it holds the full row and not just the
  // key.
  DmrFix stored = AllRows<DmrFix>(dm->Tables(), kDmtTabFixrev)[0];
  EXPECT_STREQ(stored.FXstatus.Text(), "closed");
  EXPECT_STREQ(stored.FXclient.Text(), "ws");
  EXPECT_STREQ(stored.FXuser.Text(), "bob");
  // No date is passed to PutFix, so it must have stamped the row itself.
  EXPECT_GT(stored.FXdate, 0);
  EXPECT_EQ(Logged(), (Strings{"job J", "change 12"}));

  DmrChange other;
  other.CHchange = 13;
  Error none;
  // The job has a fix, but for change 12. Both parts of the key must match, so asking for 13 is an
  // error and the stored fix stays.
  dm->DeleteFix(other, job, &none);
  EXPECT_EQ(Messages(none), "No such fix.\n");
  EXPECT_EQ(Fixes(kDmtTabFixrev), Strings{"J@12"});

  Error del;
  dm->DeleteFix(change, job, &del);
  ASSERT_FALSE(del.Test()) << Messages(del);
  EXPECT_TRUE(Fixes(kDmtTabFix).empty());
  EXPECT_TRUE(Fixes(kDmtTabFixrev).empty());
  EXPECT_EQ(Logged(), (Strings{"job J", "change 12", "job J", "change 12"}));
}

TEST_F(Jobs, RenumberingMovesTheFixOfARenumberedChange) {
  PutJobRow("J");
  PutJobRow("K");
  DmrJob j, k;
  j.JOjob = "J";
  k.JOjob = "K";
  DmrChange c10, c11;
  c10.CHchange = 10;
  c11.CHchange = 11;
  Error e;
  dm->PutFix(c10, j, StrRef("bob"), StrRef("ws"), StrRef("closed"), &e);
  dm->PutFix(c10, k, StrRef("bob"), StrRef("ws"), StrRef("open"), &e);
  dm->PutFix(c11, j, StrRef("bob"), StrRef("ws"), StrRef("closed"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Writes out the entries of the three PutFix calls, so that the renumbering starts with an empty
  // queue.
  Logged();

  // Works on a copy of the stored row, because the renumbered fix must keep its status and date.
  // The call also sets the new number in this copy.
  DmrFix fix;
  for (const DmrFix& r : AllRows<DmrFix>(dm->Tables(), kDmtTabFix))
    if (r.FXjob == "J" && r.FXchange == 10) fix = r;
  // Fails if the loop found no matching row, in which case fix would still hold its initial
  // values.
  ASSERT_EQ(fix.FXchange, 10);
  dm->RenumberFix(fix, 12, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(fix.FXchange, 12);
  // db.fix by job, db.fixrev by change (both newest change first).
  EXPECT_EQ(Fixes(kDmtTabFix), (Strings{"J@12", "J@11", "K@10"}));
  EXPECT_EQ(Fixes(kDmtTabFixrev), (Strings{"J@12", "J@11", "K@10"}));
  // The highest change comes first in this table, so row 0 is the moved fix J@12.
  DmrFix moved = AllRows<DmrFix>(dm->Tables(), kDmtTabFixrev)[0];
  EXPECT_STREQ(moved.FXstatus.Text(), "closed");
  EXPECT_EQ(moved.FXdate, fix.FXdate);
  Strings logged = Logged();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "job J");
}

TEST_F(Jobs, OldDescriptionsAreReadAndDeletedByJobName) {
  // db.jobdesc is obsolete: only a table set opened for replay creates and
  // writes it, as the conversion of old jobs does.
  delete dm;
  // The first context has already had its tables used by SetUp, so a new one is made and the mode
  // is set before any of its tables is touched.
  dm = new DmContext(DmtTableList());
  dm->Tables()->SetReplayMode();
  DmrJobDesc d;
  d.JDjob = "J";
  d.JDdesc = "from before";
  PutRow(dm->Tables(), kDmtTabJobdesc, d);
  DmrJobDesc row;
  Error e;
  EXPECT_EQ(dm->GetJobDesc(StrRef("J"), row, &e), 1);
  EXPECT_STREQ(row.JDdesc.Text(), "from before");
  // Only the name is filled in and no job row is stored, so the delete goes by name alone.
  DmrJob job;
  job.JOjob = "J";
  dm->DeleteJobDesc(job, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Reading a description that is gone returns 0 and also sets an error, unlike a missing job in
  // mode 0 of GetJob.
  EXPECT_EQ(dm->GetJobDesc(StrRef("J"), row, &e), 0);
  EXPECT_TRUE(e.CheckId(MsgDm::DescMissing));
  EXPECT_EQ(Messages(e), "J description missing!\n");
}

}  // namespace

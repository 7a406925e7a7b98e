/*
 * Saves a few jobs, parses query text into a tree and runs it with JobSearch against the word
 * index. Find() turns each outcome into one string, the names found or the error text, so tests
 * can be tables of queries. The spec from the job manager is used both to save the jobs and to
 * resolve field names in the queries.
 */
#include "server/dm/dmjobsearch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/qryparse.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"
#include "support/spec.h"
#include "tests/server/dm/dmspectest.h"

namespace {

using Strings = std::vector<std::string>;

struct JobRow {
  const char* name;
  const char* status;
  const char* user;
  const char* date;
  const char* desc;
};

// Dates around the day boundary that whole-day queries must get right.
const JobRow kJobs[] = {
    {"job1", "open", "bob", "2011/11/30 23:59:59", "fix the parser"},
    {"job2", "closed", "ann", "2011/12/01 00:00:00", "fixed crash"},
    {"job3", "open", "ann", "2011/12/01 23:59:59", "prefix words"},
    {"job4", "suspended", "bob", "2011/12/02 00:00:00", "closed form"},
    {"job5", "closed", "eve", "2011/12/02 00:00:01", "nothing"},
};

class Search : public SpecTest {
 protected:
  void SetUp() override {
    DmvInstallTypes();
    SpecTest::SetUp();
    Error e;
    mgr.reset(new JobMgr(dm.get(), &caller, nullptr, &e));
    // A fatal failure in SetUp keeps the test body from running, so no query runs without a spec.
    ASSERT_FALSE(e.Test()) << Messages(e);
    for (const JobRow& j : kJobs) AddJob(j);
  }

  void AddJob(const JobRow& j) {
    Spec* s = mgr->GetSpec();
    // The empty second body stands for the old version, so all fields count as new and their words
    // are indexed.
    DmxBody body(dm.get()), none(dm.get());
    Error e;
    body.Add(s->Find(kJobFieldJob), StrRef(j.name), &e);
    body.Add(s->Find(kJobFieldStatus), StrRef(j.status), &e);
    body.Add(s->Find(kJobFieldUser), StrRef(j.user), &e);
    body.Add(s->Find(kJobFieldDate), StrRef(j.date), &e);
    body.Add(s->Find(kJobFieldDescription), StrRef(j.desc), &e);
    body.Save(StrRef(j.name), none, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  // The names found, or the messages when the search failed.
  std::string Find(const char* query, int withSpec = 1, long long* rows = nullptr) {
    Error e;
    QryParser parser;
    // The tree belongs to this function and is used by the search, so it has to live until Run
    // returns.
    std::unique_ptr<QryParse> tree(parser.Parse(query, &e, 1));
    if (e.Test()) return Messages(e);
    // Without a spec a query can't use field names and gives the code instead, as in "102=open".
    JobSearch search(dm.get(), withSpec ? mgr->GetSpec() : nullptr);
    std::unique_ptr<DbArray> names(search.Run(tree.get(), &e));
    // Set before the error check, so a failed search reports its count too. A query that doesn't
    // parse returns earlier and leaves the caller's value alone.
    if (rows) *rows = search.RowsRead();
    if (e.Test()) return Messages(e);
    std::string out;
    for (int i = 0; i < names->Count(); ++i) {
      if (i) out += " ";
      out += reinterpret_cast<const DmrJob*>(names->Get(i))->JOjob.Text();
    }
    return out;
  }

  std::unique_ptr<JobMgr> mgr;
};

// Terms side by side mean "and", and a bare word matches in any field: "closed" finds job2 and
// job5 by status and job4 by description. "fix*" matches from the start of a word, so "prefix" in
// job3 doesn't count. A date without a time covers the day: "=" finds job2, job3 and job4, which
// lies on the midnight that ends it, "<=" stops at job3, and ">" begins with job4.
TEST_F(Search, QueriesFindTheJobsOfTheirTerms) {
  struct Case {
    const char* query;
    int withSpec;
    const char* found;
  } cases[] = {
      {"status=open", 1, "job1 job3"},
      {"Status=OPEN", 1, "job1 job3"},
      {"fix*", 1, "job1 job2"},
      {"status=clo*", 1, "job2 job5"},
      {"closed", 1, "job2 job4 job5"},
      {"status=open user=ann", 1, "job3"},
      {"status=open & ^user=ann", 1, "job1"},
      {"^user=ann status=open", 1, "job1"},
      {"user=eve | user=bob", 1, "job1 job4 job5"},
      {"user=nobody | user=eve", 1, "job5"},
      {"status=open (user=bob | user=eve)", 1, "job1"},
      {"user=nobody status=open", 1, ""},
      {"user>bob", 1, "job5"},
      {"user<bob", 1, "job2 job3"},
      {"102=open", 0, "job1 job3"},
      {"date=2011/12/01", 1, "job2 job3 job4"},
      {"date>2011/12/01", 1, "job4 job5"},
      {"date<=2011/12/01", 1, "job1 job2 job3"},
      {"date<2011/12/01", 1, "job1"},
      {"date>=2011/12/02:00:00:01", 1, "job5"},
      {"date>2011/12/02:00:00:00", 1, "job5"},
      // A wildcard with "<" ends at the first word without its prefix.
      {"user<b*", 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.query, c.withSpec), c.found) << c.query;
}

// A negation only takes names away from the result of another term, so it needs a positive term
// joined by "and". Alone, beside another negation or in an "or" there is nothing to take from.
TEST_F(Search, NegationsStandOnlyBesideAnAnd) {
  struct Case {
    const char* query;
    const char* messages;
  } cases[] = {
      {"^closed", "Can't handle ^ (not) operator there.\n"},
      {"^status=open ^user=bob", "Can't handle ^ (not) operator there.\n"},
      {"user=eve | ^user=bob", "Can't handle ^ (not) operator there.\n"},
      {"colour=red", "Unknown field name 'colour'.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.query), c.messages) << c.query;
}

TEST_F(Search, ATermReadsOnlyTheIndexRangeOfItsWord) {
  // Many jobs whose words sort around the searched one.
  for (int i = 0; i < 200; ++i) {
    // The status alternates between "aaa" and "zzz", which sort before and after "open", so a scan
    // that ran past its range would read many more rows. All 200 jobs belong to ann.
    std::string name = "bulk" + std::to_string(i);
    AddJob({name.c_str(), i % 2 ? "aaa" : "zzz", "ann", "2012/01/01", "noise words"});
  }
  struct Case {
    const char* query;
    // For "status=open ^user=ann" the first term reads job1, job3 and an end row. The second reads
    // job2, job3, the 200 added jobs and an end row, which makes 3 + 203 = 206. With user=nobody
    // the single row read ends the range, and the 100 "zzz" rows are never visited.
    long long rows;  // of the matching words, plus the one that ends each range
  } cases[] = {
      {"status=open", 2 + 1},
      {"user=eve", 1 + 1},
      {"fix*", 2 + 1},
      {"status=open user=eve", 2 + 1 + 1 + 1},
      // An empty first operand ends the and.
      {"user=nobody status=zzz", 1},
      {"status=open ^user=ann", 2 + 1 + 202 + 1},
  };
  for (const Case& c : cases) {
    // No search can report -1, so a query that failed to parse shows up as a mismatch.
    long long rows = -1;
    Find(c.query, 1, &rows);
    EXPECT_EQ(rows, c.rows) << c.query;
  }
}

}  // namespace

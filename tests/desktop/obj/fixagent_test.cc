// The fix and fixes agents: the commands, the refusals without a command,
// the confirmations turned into links, the jobs and changes brought up to
// date after a fix, and the fixes query kept out of the log for many paths;
// and the jobs of changes gathered from one fixes query.

#include "desktop/obj/fixagent.h"

#include <gtest/gtest.h>

#include "desktop/obj/change.h"
#include "desktop/obj/changejobfixes.h"
#include "desktop/obj/job.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// Runs the fix and fixes agents against a fake context and checks the commands sent, the links
// reported and the jobs and changes updated afterwards. Answers are scripted under the exact
// command line and must be in place before the agent runs. The fix helper turns the agent's
// signals into strings in the order they arrive, ending with the outcome, and then delivers the
// follow-up commands so that tests can look at them. The last test covers a table of jobs by
// change, which is filled by one query at a time.
struct FixStore : FormStore {
  FixStore() : FormStore(true, 31, false) {
    context.script("spec -o job", Spec({"Job 101 word", "Status 102 select"}));
  }
  // Runs a fix of the jobs with the change; what it reported.
  QStringList fix(const QString& change, const QStringList& jobs, const QString& status = QString()) {
    QStringList got;
    auto* agent = new Obj::FixAgent(stash.get());
    agent->limitToChangelist(change);
    agent->limitToJobs(jobs);
    agent->setStatus(status);
    QObject::connect(agent, &Obj::FixAgent::jobFixed, [&](const QString& j, const QString& c, const QString& s) {
      got << "fixed " + j + " " + c + " " + s;
    });
    QObject::connect(agent, &Obj::FixAgent::jobRemoved,
                     [&](const QString& j, const QString& c) { got << "removed " + j + " " + c; });
    bool ended = false;
    QObject::connect(agent, &Obj::AgentSingleShot::done, [&](bool ok, const Obj::Agent&) {
      // Recorded like the links, so the last entry of the result tells whether the fix succeeded.
      got << (ok ? "done 1" : "done 0");
      ended = true;
    });
    // The slots are connected before this call, so a refusal that ends without sending a command
    // is still recorded.
    agent->run();
    QxTest::WaitUntil([&] { return ended; });
    // Bringing jobs and changes up to date sends commands of its own after the fix. They are
    // delivered here, before the caller reads the records.
    context.deliver();
    return got;
  }
};

Op::Message Confirmation(const ErrorId& id, const char* job, const char* change, const char* status = nullptr) {
  Error e;
  // FixAdd has a status and FixDelete has none, so a null status leaves out the third argument
  // instead of streaming a null pointer.
  if (status)
    e.Set(id) << job << change << status;
  else
    e.Set(id) << job << change;
  return Op::Message(&e, StringTranslator());
}

TEST(FixAgentTest, TheFixCommandAndItsRefusals) {
  struct Case {
    const char* change;
    QStringList jobs;
    const char* status;
    // Null marks a refusal: no fix is sent and done reports failure. This is expected for an empty
    // change, for no jobs and for the default change, which has no number to fix against.
    const char* command;
  } cases[] = {{"123", {"jobA", "jobB"}, "", "fix -c 123 jobA jobB"},
               {"123", {"jobA", "jobB"}, "closed", "fix -s closed -c 123 jobA jobB"},
               {"", {"jobA"}, "", nullptr},
               {"123", {}, "", nullptr},
               {"default", {"jobA"}, "", nullptr}};
  for (const Case& c : cases) {
    // A new store for each case keeps the commands of one case out of the count of the next.
    FixStore store;
    const QStringList got = store.fix(c.change, c.jobs, c.status);
    const QStringList expected = c.command ? QStringList{c.command} : QStringList();
    EXPECT_EQ(store.commands("fix"), expected) << c.change;
    EXPECT_EQ(got.last(), c.command ? "done 1" : "done 0") << c.change;
    if (c.command) {
      // The fix is sent tagged, which is why confirmations can arrive as rows as well as messages.
      EXPECT_TRUE(store.context.records.last().tagged);
    }
  }
}

TEST(FixAgentTest, ConfirmationsBecomeLinksOfThisChangeOnly) {
  FixStore store;
  // Mixes both forms of confirmation. The rows name their action, and the one with the action
  // "other" must give no link; the messages carry the change as a phrase, such as "change 123".
  store.context.script(
      "fix -c 123 jobA jobB jobC",
      FakeContext::Answer{{FormStore::Row({{"action", "fixed"}, {"job", "jobD"}, {"change", "123"}, {"status", "open"}}),
                           FormStore::Row({{"action", "unfixed"}, {"job", "jobE"}, {"change", "123"}}),
                           FormStore::Row({{"action", "other"}, {"job", "jobF"}})},
                          {Confirmation(MsgDm::FixAdd, "jobA", "change 123", "open"),
                           Confirmation(MsgDm::FixAdd, "jobB", "change 124", "open"),
                           Confirmation(MsgDm::FixDelete, "jobC", "change 123")}});
  // The rows are reported before the messages. The message for jobB names change 124 while the fix
  // was for 123, so its change is passed on empty, which explains the two spaces in "fixed jobB
  // open".
  EXPECT_EQ(store.fix("123", {"jobA", "jobB", "jobC"}),
            (QStringList{"fixed jobD 123 open", "removed jobE 123", "fixed jobA 123 open", "fixed jobB  open",
                         "removed jobC 123", "done 1"}));
}

TEST(FixAgentTest, AFixBringsTheJobsAndTheChangeUpToDate) {
  FixStore store;
  // The list loads jobA and not jobB, which decides further down which of the two is fetched
  // again.
  store.context.script("jobs -r -m 100", FakeContext::Answer{{FormStore::Row({{"Job", "jobA"}})}, {}});
  Ptr<Obj::FormList> jobs = store.stash->formListForType(Obj::JOB);
  jobs->dirty(store.stash.get());
  store.context.deliver();
  auto* pending = qobject_cast<Obj::ChangeFormList*>(store.stash->formListForType(Obj::PENDING_CHANGE).get());
  auto* submitted = qobject_cast<Obj::ChangeFormList*>(store.stash->formListForType(Obj::CHANGE).get());
  // Both as the lists' rows left them.
  Ptr<Obj::PendingChange> twelve = pending->pendingChangeForID("12");
  twelve->markListed();
  twelve->setValue("User", "bob");
  Ptr<Obj::Change> ten = submitted->changeForID("10");
  ten->markListed();
  // Forgets the commands that loaded the list, so that the checks below see just those caused by
  // the fix.
  store.context.records.clear();
  EXPECT_EQ(store.fix("12", {"jobA", "jobB"}).last(), "done 1");
  // This is a copy, so sorting it leaves the change alone. The test does not depend on the order
  // in which the jobs were added.
  QStringList added = twelve->jobList();
  added.sort();
  EXPECT_EQ(added, (QStringList{"jobA", "jobB"}));
  // Only the job the list had loaded is fetched again.
  EXPECT_EQ(store.commands("job"), QStringList{"job -o jobA"});
  store.context.records.clear();
  EXPECT_EQ(store.fix("10", {"jobA"}).last(), "done 1");
  // The submitted change is handled differently from the pending one: the job is not written into
  // it, but the change is described again. No jobs are scripted for that describe, so its list
  // stays empty.
  EXPECT_EQ(store.commands("describe"), QStringList{"describe -s 10"});
  EXPECT_TRUE(ten->jobList().isEmpty());
  // A failed fix touches nothing.
  store.context.script("fix -c 12 jobC", FakeContext::Answer{{}, {FakeContext::Failure("no")}});
  EXPECT_EQ(store.fix("12", {"jobC"}).last(), "done 0");
  EXPECT_FALSE(twelve->jobList().contains("jobC"));
}

TEST(FixesAgentTest, TheQueryItsLinksAndItsLog) {
  struct Case {
    // Five paths leave the arguments in the log and seven keep them out, so the switch lies
    // between the two.
    int paths;
    bool quiet;
  } cases[] = {{5, false}, {7, true}};
  for (const Case& c : cases) {
    FixStore store;
    QList<bool> suppressed;
    // Reads the flag at the moment of scheduling, so the agent has to have set it by then.
    QObject::connect(&store.context, &Op::Context::schedulingOperation,
                     [&](const Op::Operation& op) { suppressed << op.suppressArgumentsInLog(); });
    // The options come first, in a fixed order, and the paths follow in the order they were added.
    // The script finds its answer by this whole line, so a different order would go unanswered.
    QString line = "fixes -i -j job1 -c 12";
    for (int i = 0; i < c.paths; ++i) line += QStringLiteral(" //depot/p%1/...").arg(i);
    store.context.script(line, FakeContext::Answer{{FormStore::Row({{"Job", "job1"}, {"Change", "12"}, {"Status", "open"}}),
                                                    FormStore::Row({{"Job", "job2"}, {"Change", "12"}})},
                                                   {}});
    auto* agent = new Obj::FixesAgent(store.stash.get());
    agent->setIncludeIntegrated(true);
    agent->limitToJob("job1");
    agent->limitToChangelist("12");
    for (int i = 0; i < c.paths; ++i)
      agent->addPathArgument(Op::QXPath::FromUnescapedPath(QStringLiteral("//depot/p%1/...").arg(i)));
    QStringList got;
    QObject::connect(agent, &Obj::FixesAgent::jobFix, [&](const QString& j, const QString& ch, const QString& s) {
      got << j + " " + ch + " " + s;
    });
    bool ok = false, ended = false;
    QObject::connect(agent, &Obj::AgentSingleShot::done, [&](bool success, const Obj::Agent&) {
      ok = success;
      ended = true;
    });
    agent->run();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return ended; }));
    EXPECT_EQ(store.commands("fixes"), QStringList{line});
    // The list holds one entry per scheduled operation, so this also shows that the paths were
    // sent in a single query.
    EXPECT_EQ(suppressed, QList<bool>{c.quiet}) << c.paths;
    // The row for job2 is passed on although the query was limited to job1: the agent reports what
    // it is given. Without a Status field the status is empty, which leaves the space at the end
    // of "job2 12 ".
    EXPECT_EQ(got, (QStringList{"job1 12 open", "job2 12 "}));
    EXPECT_TRUE(ok);
  }
}

}  // namespace

namespace {

TEST(ChangeJobFixesTest, JobsByChangeAndARequestDuringAFetch) {
  FixStore store;
  store.context.script("fixes //depot/a/...",
                       FakeContext::Answer{{FormStore::Row({{"Job", "A"}, {"Change", "12"}}),
                                            FormStore::Row({{"Job", "B"}, {"Change", "12"}}),
                                            FormStore::Row({{"Job", "C"}, {"Change", "13"}})},
                                           {}});
  // Gives a row and a failure together, to show what is kept from a query that ends badly.
  store.context.script("fixes -i //depot/b/...",
                       FakeContext::Answer{{FormStore::Row({{"Job", "D"}, {"Change", "14"}})},
                                           {FakeContext::Failure("no")}});
  Obj::ChangeJobFixes fixes(store.stash.get());
  EXPECT_EQ(Obj::ChangeJobFixes::JobProperty(), "Jobs");
  // What the table held at each end: changes 12, 13, 14 and 99.
  QList<QStringList> ends;
  // The table is read inside the slot because the second query replaces its contents; reading it
  // after the wait would show just the last state.
  QObject::connect(&fixes, &Obj::ChangeJobFixes::jobsFetched, [&](const Obj::ChangeJobFixes& f) {
    ends << QStringList{f.jobs("12").join(','), f.jobs("13").join(','), f.jobs("14").join(','), f.jobs("99").join(',')};
  });
  fixes.computeJobs(Op::QXPath::FromUnescapedPath("//depot/a/..."), false);
  EXPECT_TRUE(fixes.isFetching());
  fixes.computeJobs(Op::QXPath::FromUnescapedPath("//depot/b/..."), true);
  // The request made during the fetch runs after it; it fails, still ending.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ends.size() == 2; }));
  // The two rows for change 12 are joined in the order they came. Change 99 appears in no row and
  // gives an empty list.
  EXPECT_EQ(ends[0], (QStringList{"A,B", "C", "", ""}));
  // The second query starts from an empty table, so 12 and 13 are gone. Job D stays although the
  // query failed after its row.
  EXPECT_EQ(ends[1], (QStringList{"", "", "D", ""}));
  EXPECT_FALSE(fixes.isFetching());
  // Each request was sent once, in the order made. The -i comes from the true passed with the
  // second one.
  EXPECT_EQ(store.commands("fixes"), (QStringList{"fixes //depot/a/...", "fixes -i //depot/b/..."}));
}

}  // namespace

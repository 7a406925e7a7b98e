// Jobs and their lists: empty fields, the list commands by fetch count and
// filter, the key field the job spec numbers 101, and the existence test,
// which only a row naming the very job answers true and which never sends
// a name that could rewrite the search.

#include "desktop/obj/job.h"

#include <gtest/gtest.h>

#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;
using Obj::Testing::InListAnswers;

namespace {

// A form store whose server answers the job spec. The key field's name can be chosen while its
// number stays 101, which lets a test tell lookup by number from lookup by name.
struct JobStore : FormStore {
  explicit JobStore(const QString& keyField = "Job", bool caseSensitive = true) : FormStore(caseSensitive, 31, false) {
    context.script("spec -o job",
                   Spec({keyField + " 101 word", "Status 102 select", "User 103 word", "Description 105 text"}));
  }
  Ptr<Obj::JobFormList> jobs() {
    return Ptr<Obj::JobFormList>(qobject_cast<Obj::JobFormList*>(stash->formListForType(Obj::JOB).get()));
  }
  // The in-list answer for the name, with the jobs commands it sent.
  QString ask(const QString& name, QStringList* sent) {
    InListAnswers answers;
    // Marks where the log stands, so that commands sent by earlier steps are not counted. The type
    // check below leaves out other commands, such as the spec's.
    const int before = context.records.size();
    jobs()->inList(name, stash.get(), &answers, SLOT(result(bool, QString)));
    QxTest::WaitUntil([&] { return !answers.got.isEmpty(); });
    context.deliver();
    for (int i = before; i < context.records.size(); ++i) {
      const FakeContext::Record& r = context.records[i];
      if (r.type == Op::OP_JOBS) *sent << r.commandLine + (r.tagged ? " (tagged)" : "");
    }
    // The answer has the form name:1 or name:0. If none arrived, value(0) gives an empty string,
    // which fails the comparison instead of reading past the end.
    return answers.got.value(0);
  }
};

TEST(JobTest, FieldsTheSpecLacksReadEmpty) {
  JobStore store;
  Ptr<Obj::Job> job = store.jobs()->jobForID("job000001");
  ASSERT_TRUE(job);
  // The job is made from its name alone, before any data has come, so its fields must read as
  // empty strings.
  EXPECT_EQ(job->status(), "");
  EXPECT_EQ(job->description(), "");
  job->updateData(FormStore::Row({{"Job", "job000001"}, {"Status", "open"}, {"Description", "broken\n"}}));
  EXPECT_EQ(job->status(), "open");
  EXPECT_EQ(job->description(), "broken\n");
  // An empty name gives no job at all.
  EXPECT_FALSE(store.jobs()->jobForID(""));
}

TEST(JobTest, TheListAsksForAPageOrForEverything) {
  struct Case {
    // Mode 2 fetches a page of 100 and mode 0 sends no limit.
    int fetchMode;
    const char* command;
  } cases[] = {{2, "jobs -r -m 100"}, {0, "jobs -r"}};
  for (const Case& c : cases) {
    JobStore store;
    store.stash->setSpecListFetchMode(c.fetchMode);
    Ptr<Obj::JobFormList> jobs = store.jobs();
    // A new list is valid and empty: only dirtying fetches it.
    EXPECT_TRUE(jobs->isValid());
    EXPECT_TRUE(store.commands("jobs").isEmpty());
    // The limit is reset after the mode is chosen and before the list is dirtied, because the
    // fetch carries it as its -m argument.
    jobs->manager()->resetLimit();
    jobs->dirty(store.stash.get());
    store.context.deliver();
    EXPECT_EQ(store.commands("jobs"), QStringList{c.command}) << c.fetchMode;
  }
}

TEST(JobTest, RowsAreKeyedByTheFieldNumbered101) {
  JobStore store("Name");
  store.context.script("jobs -r -m 100",
                       FakeContext::Answer{{FormStore::Row({{"Name", "fix-1"}, {"Status", "open"}}),
                                            FormStore::Row({{"Job", "ignored"}, {"Status", "closed"}})},
                                           {}});
  Ptr<Obj::JobFormList> jobs = store.jobs();
  jobs->dirty(store.stash.get());
  store.context.deliver();
  // The second row has a field called Job but none called Name, which is number 101 here. It
  // therefore has no key and is left out.
  EXPECT_EQ(jobs->identifiers(), QStringList{"fix-1"});
  EXPECT_EQ(jobs->jobForID("fix-1")->status(), "open");
  QStringList sent;
  store.ask("fix-2", &sent);
  // The existence test builds its search from the same numbered field, so it asks for Name=fix-2
  // and not Job=fix-2.
  EXPECT_EQ(sent, QStringList{"jobs -m 1 -e Name=fix-2 (tagged)"});
}

TEST(JobTest, TheExistenceTestAnswersOnlyForTheJobItNames) {
  struct Case {
    const char* name;
    // With case kept apart, a row JOB000012 does not prove that job000012 exists; on a server that
    // folds case it does.
    bool caseSensitive;
    QList<Op::TagDict> rows;
    bool sends;
    bool answer;
  } cases[] = {
      {"job000012", true, {FormStore::Row({{"Job", "job000012"}})}, true, true},
      {"job000012", true, {}, true, false},
      // A row of another job, and one that differs in case on a server
      // that keeps case apart.
      {"job000012", true, {FormStore::Row({{"Job", "job000013"}})}, true, false},
      {"job000012", true, {FormStore::Row({{"Job", "JOB000012"}})}, true, false},
      {"job000012", false, {FormStore::Row({{"Job", "JOB000012"}})}, true, true},
      // Names that would change the search expression.
      {"a|b", true, {FormStore::Row({{"Job", "a|b"}})}, false, false},
      {"a b", true, {}, false, false},
      {"x*", true, {}, false, false},
      {"a=b", true, {}, false, false},
      {"(a)", true, {}, false, false},
      {"a...", true, {}, false, false},
      {"a\"b", true, {}, false, false},
      {"", true, {}, false, false},
  };
  for (const Case& c : cases) {
    JobStore store("Job", c.caseSensitive);
    const QString name = QString::fromUtf8(c.name);
    // The answer is scripted even for names that must not be sent. For a|b it holds a row that
    // matches exactly, so the negative result can only come from refusing to ask.
    store.context.script("jobs -m 1 -e Job=" + name, FakeContext::Answer{c.rows, {}});
    QStringList sent;
    EXPECT_EQ(store.ask(name, &sent), name + (c.answer ? ":1" : ":0")) << c.name;
    // A refused name still gets its answer, name:0, but leaves no jobs command in the log.
    const QStringList expected = c.sends ? QStringList{"jobs -m 1 -e Job=" + name + " (tagged)"} : QStringList();
    EXPECT_EQ(sent, expected) << c.name;
  }
}

TEST(JobTest, ALoadedJobAnswersWithoutACommand) {
  JobStore store;
  store.context.script("jobs -r -m 100", FakeContext::Answer{{FormStore::Row({{"Job", "job000012"}})}, {}});
  // Fetches the list first, so the job is already known when the question comes and the answer
  // needs no server.
  store.jobs()->dirty(store.stash.get());
  store.context.deliver();
  QStringList sent;
  EXPECT_EQ(store.ask("job000012", &sent), "job000012:1");
  EXPECT_TRUE(sent.isEmpty());
}

TEST(JobTest, TheFilteredListSendsViewIntegrationsAndFolderPaths) {
  JobStore store;
  Ptr<Obj::FormList> list = store.stash->filterFormListForType(Obj::JOB);
  ASSERT_TRUE(qobject_cast<Obj::JobFilterFormList*>(list.get()));
  // Each call makes a new filtered list, so one caller's filter does not change the list of
  // another.
  EXPECT_NE(store.stash->filterFormListForType(Obj::JOB), list);
  list->filter()->setJobView("status=open");
  list->filter()->setServerOption(Obj::FormListFilter::ServerOptionFollowsIntegrations, true);
  // Only the folder path reaches the command below; the bare // adds no argument.
  list->filter()->setPaths(Op::QXPathList::FromUnescaped({"//", "//depot/dir/..."}));
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_EQ(store.commands("jobs"), QStringList{"jobs -r -m 100 -e status=open -i //depot/dir/..."});
  // Its jobs are the per-server list's objects.
  Ptr<Obj::Job> mine = static_cast<Obj::JobFilterFormList*>(list.get())->jobForID("job000001");
  EXPECT_EQ(mine, store.jobs()->jobForID("job000001"));
}

}  // namespace

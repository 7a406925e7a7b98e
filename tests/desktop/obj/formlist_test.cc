// Form lists: the row limit, partial notices, rows merged into one shared
// form per name, name checks, the filter's keys and the lists that refresh
// after their main list.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/obj/formlist.h"
#include "desktop/obj/formlistfilter.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;
using Obj::Testing::TestClientList;

namespace {

FakeContext::Answer Rows(int count, int first = 0) {
  FakeContext::Answer a;
  for (int i = first; i < first + count; ++i)
    a.rows << FormStore::Row({{"client", QStringLiteral("ws%1").arg(i)}, {"Update", "1700000000"}});
  return a;
}

Ptr<TestClientList> MainList(FormStore& store) {
  Ptr<Obj::FormList> list = store.stash->formListForType(Obj::CLIENT);
  return Ptr<TestClientList>(static_cast<TestClientList*>(list.get()));
}

TEST(FormListLimitTest, TheLimitFollowsTheFetchCountTheHeldFormsAndExtending) {
  FormStore store;
  Ptr<TestClientList> list = MainList(store);
  ASSERT_TRUE(list);
  store.context.script("clients -m 100", Rows(150));
  list->manager()->setPartialUpdatesPermitted(false);
  // A first fetch that ignores its limit leaves 150 forms.
  list->manager()->setLimit(1000);
  store.context.script("clients -m 1000", Rows(150));
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  ASSERT_EQ(list->count(), 150);
  const struct {
    unsigned limitBefore;
    bool extend;
    const char* command;
  } steps[] = {{0, false, "clients -m 151"}, {100, true, "clients -m 200"}, {200, false, "clients -m 200"}};
  for (const auto& s : steps) {
    list->manager()->setLimit(s.limitBefore);
    store.context.records.clear();
    if (s.extend)
      list->extendList(store.stash.get());
    else
      list->validate(store.stash.get(), 0, true);
    store.context.deliver();
    EXPECT_EQ(store.commands("clients"), QStringList{s.command});
    list->markValid(true);
  }
  // Mode 0 asks for everything and the list is complete.
  store.stash->setSpecListFetchMode(0);
  store.context.script("clients", Rows(120));
  store.context.records.clear();
  list->validate(store.stash.get(), 0, true);
  store.context.deliver();
  EXPECT_EQ(store.commands("clients"), QStringList{"clients"});
  EXPECT_TRUE(list->hasFinishedLoading());
  EXPECT_EQ(list->count(), 120);
}

TEST(FormListLimitTest, AServerLimitMessageLeavesAValidCompleteList) {
  FormStore store;
  Ptr<TestClientList> list = MainList(store);
  FakeContext::Answer a = Rows(80);
  Error e;
  e.Set(MsgDm::MaxResults) << "80";
  a.messages << Op::Message(&e, StringTranslator());
  store.context.script("clients -m 100", a);
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_TRUE(list->isValid());
  EXPECT_TRUE(list->hasFinishedLoading());
  EXPECT_EQ(list->count(), 80);
}

TEST(FormListTest, PartialNoticesComeOnAGrowingSchedule) {
  FormStore store;
  store.stash->setSpecListFetchMode(0);
  Ptr<TestClientList> list = MainList(store);
  store.context.script("clients", Rows(6000));
  QList<int> seen;
  QObject::connect(list.get(), QOverload<>::of(&Obj::Object::updated), [&] { seen << list->count(); });
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  // After 100 rows, 1,000 more, 4,000 more, then the end.
  EXPECT_EQ(seen, (QList<int>{100, 1100, 5100, 6000}));
}

TEST(FormListTest, RowsWithoutTheKeyAreDroppedAndNamesShareOneForm) {
  FormStore store(false);
  Ptr<TestClientList> list = MainList(store);
  FakeContext::Answer a;
  a.rows << FormStore::Row({{"client", "Main"}, {"Update", "1"}}) << FormStore::Row({{"Update", "2"}})
         << FormStore::Row({{"client", ""}});
  store.context.script("clients -m 100", a);
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_EQ(list->manager()->rowCount(), 1u);
  Ptr<Obj::Form> main = list->formForID("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->name(), "Main");
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(store.stash->formForID(Obj::CLIENT, "MAIN"), main);
  EXPECT_TRUE(list->inListCache("mAiN"));
}

TEST(FormListTest, NameFiltersFollowTheLevelAndTheCase) {
  const struct {
    int level;
    Qt::CaseSensitivity cs;
    Query::ComparisonType comparison;
    const char* command;
  } cases[] = {
      {31, Qt::CaseInsensitive, Query::ComparisonTypeContains, "clients -m 100 -E *abc*"},
      {30, Qt::CaseInsensitive, Query::ComparisonTypeContains, "clients -m 100 -e *abc*"},
      {31, Qt::CaseSensitive, Query::ComparisonTypeBeginsWith, "clients -m 100 -e abc*"},
      {31, Qt::CaseSensitive, Query::ComparisonTypeEndsWith, "clients -m 100 -e *abc"},
      {31, Qt::CaseInsensitive, Query::ComparisonTypeEqualTo, "clients -m 100 -E abc"},
  };
  for (const auto& c : cases) {
    FormStore store(true, c.level);
    Ptr<TestClientList> list = MainList(store);
    Query q = Query::ComparisonQuery("client", c.comparison, QVariant("abc"));
    q.setCaseSensitivity(c.cs);
    list->filter()->setQuery(q);
    list->validate(store.stash.get(), -1, true);
    store.context.deliver();
    EXPECT_EQ(store.commands("clients"), QStringList{c.command}) << c.command;
  }
}

TEST(FormListTest, TheCurrentUserQueryBecomesTheConnectionsUser) {
  FormStore store;
  Ptr<Obj::FormList> owned(new Obj::Testing::TestOwnedClientList(store.stash.get()));
  owned->filter()->setQuery(Obj::FormListFilter::CurrentUserQuery());
  owned->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_EQ(store.commands("clients"), QStringList{"clients -u alice"});
}

TEST(FormListTest, InListAnswersFromTheCacheOrFromTheFormsFetch) {
  FormStore store;
  Ptr<TestClientList> list = MainList(store);
  store.context.script("clients -m 100", Rows(2));
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  FakeContext::Answer found;
  found.rows << FormStore::Row({{"Client", "there"}, {"Update", "1"}});
  store.context.script("client -o there", found);
  store.context.records.clear();
  Obj::Testing::InListAnswers answers;
  list->inList("ws1", store.stash.get(), &answers, SLOT(result(bool, QString)));
  EXPECT_TRUE(store.context.records.isEmpty());
  list->inList("there", store.stash.get(), &answers, SLOT(result(bool, QString)));
  list->inList("gone", store.stash.get(), &answers, SLOT(result(bool, QString)));
  list->inList("", store.stash.get(), &answers, SLOT(result(bool, QString)));
  store.context.deliver();
  QCoreApplication::processEvents();
  EXPECT_EQ(answers.got, (QStringList{"ws1:1", ":0", "there:1", "gone:0"}));
  EXPECT_EQ(store.commands("client"), (QStringList{"client -o there", "client -o gone"}));
  EXPECT_TRUE(list->inListCache("there"));
  EXPECT_FALSE(list->inListCache("gone"));
}

TEST(FormListTest, ANameOnlyLookedUpIsNotInTheCacheUntilTheServerShowsIt) {
  FormStore store;
  Ptr<TestClientList> list = MainList(store);
  store.context.script("clients -m 100", Rows(1));
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  FakeContext::Answer found;
  found.rows << FormStore::Row({{"Client", "there"}, {"Update", "1"}});
  store.context.script("client -o there", found);
  FakeContext::Answer missing;
  missing.rows << FormStore::Row({{"Client", "typo"}});
  store.context.script("client -o typo", missing);
  // Looked up through the store and through the list, as views and pickers do.
  ASSERT_TRUE(store.stash->formForID(Obj::CLIENT, "typo"));
  ASSERT_TRUE(list->formForID("there"));
  EXPECT_TRUE(list->inListCache("ws0"));
  EXPECT_FALSE(list->inListCache("typo"));
  EXPECT_FALSE(list->inListCache("there"));
  for (const char* name : {"typo", "there"}) store.stash->formForID(Obj::CLIENT, name)->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_FALSE(list->inListCache("typo"));
  EXPECT_TRUE(list->inListCache("there"));
  // The asynchronous check asks the server for the name only looked up.
  ASSERT_TRUE(list->formForID("other"));
  store.context.records.clear();
  Obj::Testing::InListAnswers answers;
  list->inList("other", store.stash.get(), &answers, SLOT(result(bool, QString)));
  store.context.deliver();
  QCoreApplication::processEvents();
  EXPECT_EQ(answers.got, QStringList{"other:0"});
  EXPECT_EQ(store.commands("client"), QStringList{"client -o other"});
}

TEST(FormListTest, AChangeListHasNoFormForTheDefaultChange) {
  FormStore store;
  Obj::FormList changes(Obj::CHANGE, nullptr, store.stash.get());
  EXPECT_FALSE(changes.formForID("default"));
  EXPECT_FALSE(changes.formForID("0"));
  EXPECT_EQ(Obj::FormList::Name(Obj::CHANGE, true), "Submitted Changelists");
  EXPECT_TRUE(Obj::FormList::Name(Obj::DEPOT, true).isNull());
}

TEST(FormListFilterTest, ValuesReportOnlyTheKeyThatChanged) {
  Obj::FormListFilter filter;
  QList<Obj::QStringSet> reports;
  QObject::connect(&filter, &Obj::FormListFilter::dataChanged, [&](const Obj::QStringSet& k) { reports << k; });
  filter.setClient("ws1");
  filter.setClient("ws1");
  filter.setClient("ws2");
  EXPECT_EQ(reports, (QList<Obj::QStringSet>{{"Client"}, {"Client"}}));
  reports.clear();
  filter.setValue("Owner", "alice");
  EXPECT_EQ(filter.user(), "alice");
  filter.setValue("User", "bob");
  EXPECT_EQ(filter.user(), "bob");
  reports.clear();

  Obj::FormListFilter twoKeys;
  twoKeys.setValue("Owner", "alice");
  twoKeys.setClient("ws1");
  QObject::connect(&twoKeys, &Obj::FormListFilter::dataChanged, [&](const Obj::QStringSet& k) { reports << k; });
  twoKeys.setQuery(Query::ComparisonQuery("Owner", Query::ComparisonTypeEqualTo, QVariant("alice")));
  twoKeys.setValue("Client", "ws1");
  twoKeys.setQuery(Query::ComparisonQuery("Owner", Query::ComparisonTypeEqualTo, QVariant("bob")));
  EXPECT_EQ(reports, (QList<Obj::QStringSet>{{"Client"}, {"Client"}, {"Owner", "Client"}}));

  // Equal paths are reported again.
  reports.clear();
  const Op::QXPathList paths = Op::QXPathList::FromQXEscaped({"//depot/a/..."});
  QSignalSpy spy(&filter, &Obj::FormListFilter::dataChanged);
  filter.setPaths(paths);
  filter.setPaths(paths);
  EXPECT_EQ(spy.count(), 2);
  ASSERT_EQ(filter.paths().size(), 1);
  EXPECT_EQ(filter.path().qxEscapedPath(), "//depot/a/...");
}

TEST(FormListFilterTest, AStreamConstrainedOtherwiseThanByEqualityHasNoValue) {
  Obj::FormListFilter filter;
  filter.setStream("//s/main");
  EXPECT_EQ(filter.stream(), "//s/main");
  Query negated = Query::ComparisonQuery("Stream", Query::ComparisonTypeEqualTo, QVariant("//s/main"));
  negated.setNegatesResult(true);
  Query prefix = Query::ComparisonQuery("Stream", Query::ComparisonTypeBeginsWith, QVariant("//s/"));
  for (const Query& q : {negated, prefix}) {
    filter.setQuery(q);
    EXPECT_TRUE(filter.stream().isNull());
  }
}

TEST(SelfDirtyingListTest, ItFollowsItsMainListOnlyWhileWatchedAndAfterTheMainFetch) {
  FormStore store;
  store.stash->setSpecListFetchMode(0);
  store.context.script("clients", Rows(300));
  Ptr<TestClientList> main = MainList(store);
  Ptr<Obj::FormList> owned(new Obj::Testing::TestOwnedClientList(store.stash.get()));
  owned->filter()->setValue("Owner", "alice");
  // Unwatched, the main list's refresh leaves it alone.
  main->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_EQ(store.commands("clients"), QStringList{"clients"});

  store.context.records.clear();
  QStringList calls;
  Obj::Testing::Receiver watcher("w", &calls);
  QObject::connect(owned.get(), SIGNAL(updated()), &watcher, SLOT(plain()));
  store.context.deliver();
  // Its own first fetch, none of the main list's.
  EXPECT_EQ(store.commands("clients"), QStringList{"clients -u alice"});

  store.context.records.clear();
  main->validate(store.stash.get(), 0, true);
  store.context.deliver();
  QCoreApplication::processEvents();
  store.context.deliver();
  // A partial notice at 100 rows and the end of the main fetch: one refetch.
  EXPECT_EQ(store.commands("clients"), (QStringList{"clients", "clients -u alice"}));

  QObject::disconnect(owned.get(), SIGNAL(updated()), &watcher, SLOT(plain()));
  store.context.records.clear();
  main->validate(store.stash.get(), 0, true);
  store.context.deliver();
  EXPECT_EQ(store.commands("clients"), QStringList{"clients"});
}

}  // namespace

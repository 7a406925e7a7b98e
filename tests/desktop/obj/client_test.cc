// Workspaces: the answers derived from their spec values, the filtered
// list's command, the watch on a workspace's stream, and the stream
// fetcher's one report per fetch.

#include "desktop/obj/client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>

#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// Each entry is one field line of the form, and Spec() gets the list whole. Tests that play a
// server lacking a field drop the entry with removeAll(), which compares entire strings, so the
// text here and in those calls must stay identical.
const QStringList kClientFields = {
    "Client 301 word",    "Update 302 date",    "Owner 304 word",   "Host 305 word",
    "Root 307 line",      "AltRoots 308 llist", "Options 309 line", "SubmitOptions 313 select",
    "LineEnd 310 select", "Stream 314 word",    "View 311 wlist"};

// A store with the model's own lists and the server's workspace form.
struct ClientStore : FormStore {
  // The form is scripted in the constructor, so it is in place before a test asks the stash for
  // its workspace list.
  explicit ClientStore(int level = 31, const QStringList& fields = kClientFields) : FormStore(true, level, false) {
    context.script("spec -o client", Spec(fields));
  }
  // The cast gives null if the stash's list is of another class. One test asserts on that;
  // client() relies on it without a check.
  Ptr<Obj::ClientFormList> clients() {
    return Ptr<Obj::ClientFormList>(qobject_cast<Obj::ClientFormList*>(stash->formListForType(Obj::CLIENT).get()));
  }
  // A workspace filled from a list row.
  Ptr<Obj::Client> client(const QString& name, std::initializer_list<std::pair<const char*, QString>> tags) {
    // clientForID() hands back the same object for the same name, so a test that runs several
    // cases against one store must use a fresh name for each, or the values of one case could
    // reach the next.
    Ptr<Obj::Client> c = clients()->clientForID(name);
    Op::TagDict row = Row(tags);
    // The name and the update time go in after the caller's tags and therefore win over any the
    // caller passed.
    row.insert("Client", name);
    row.insert("Update", "1700000000");
    c->updateData(row);
    return c;
  }
};

// A value in LineEnd wins: "win" with nocrlf stays "win". With LineEnd empty, the exact lower-case
// word nocrlf gives "unix", and anything else gives "local", including NOCRLF and the longer word
// nocrlfx.
TEST(ClientTest, TheLineEndComesFromLineEndElseFromTheNocrlfOption) {
  ClientStore store;
  const struct {
    const char* lineEnd;
    const char* options;
    const char* expected;
  } cases[] = {{"", "allwrite nocrlf", "unix"},
               {"", "NOCRLF", "local"},
               {"win", "nocrlf", "win"},
               {"", "", "local"},
               {"", "nocrlfx", "local"}};
  int i = 0;
  for (const auto& c : cases) {
    Ptr<Obj::Client> ws = store.client(QString("ws%1").arg(i++), {{"LineEnd", c.lineEnd}, {"Options", c.options}});
    EXPECT_EQ(ws->lineEnd(), c.expected) << c.lineEnd << "/" << c.options;
  }
}

// The two answers are read independently from one string. "revertunchanged+reopen" gives 2 and
// true, while "submitunchanged+reopen" gives 0 and true. Zero is also the answer for an empty
// value and for a misspelt word: "Leaveunchanged" with a capital does not count as 1.
TEST(ClientTest, SubmitOptionsGiveTheBehaviourAndTheReopenFlag) {
  ClientStore store;
  const struct {
    const char* options;
    int behaviour;
    bool reopen;
  } cases[] = {{"revertunchanged+reopen", 2, true},
               {"leaveunchanged", 1, false},
               {"", 0, false},
               {"submitunchanged+reopen", 0, true},
               {"Leaveunchanged", 0, false}};
  int i = 0;
  for (const auto& c : cases) {
    Ptr<Obj::Client> ws = store.client(QString("ws%1").arg(i++), {{"SubmitOptions", c.options}});
    EXPECT_EQ(ws->submitBehavior(), c.behaviour) << c.options;
    EXPECT_EQ(ws->reOpenFiles(), c.reopen) << c.options;
  }
}

// The lines arrive as the numbered tags View0, View1 and View2 and are joined in that order, so
// three lines carry two newlines. The minus of an exclusion line stays in front of its depot path.
TEST(ClientTest, TheViewLinesJoinWithoutATrailingNewline) {
  ClientStore store;
  Ptr<Obj::Client> ws = store.client("ws1", {{"View0", "//depot/a/... //ws1/a/..."},
                                             {"View1", "-//depot/a/x/... //ws1/a/x/..."},
                                             {"View2", "//depot/b //ws1/b"}});
  EXPECT_EQ(ws->view(), "//depot/a/... //ws1/a/...\n-//depot/a/x/... //ws1/a/x/...\n//depot/b //ws1/b");
}

TEST(ClientTest, TheStreamNameIsNullOnAServerWithoutStreamsAndEmptyForAClassicWorkspace) {
  {
    ClientStore store;
    Ptr<Obj::Client> classic = store.client("ws1", {{"Root", "/ws1"}});
    EXPECT_TRUE(classic->streamName().isEmpty());
    // isEmpty() is true for a null string as well, so this second check is what separates a
    // classic workspace (empty) from a server without streams (null).
    EXPECT_FALSE(classic->streamName().isNull());
    EXPECT_FALSE(classic->stream());
    Ptr<Obj::Client> onStream = store.client("ws2", {{"Stream", "//s/dev"}});
    EXPECT_EQ(onStream->streamName(), "//s/dev");
    // Stops here on null, because the next line goes through the pointer.
    ASSERT_TRUE(onStream->stream());
    EXPECT_EQ(onStream->stream()->name(), "//s/dev");
  }
  QStringList noStream = kClientFields;
  // The level stays at 31 and the row below still carries a Stream tag. The missing form field
  // alone therefore turns the name to null, which shows that the form decides and not the row.
  noStream.removeAll("Stream 314 word");
  ClientStore old(31, noStream);
  Ptr<Obj::Client> ws = old.client("ws2", {{"Stream", "//s/dev"}});
  EXPECT_TRUE(ws->streamName().isNull());
  EXPECT_FALSE(ws->stream());
  EXPECT_TRUE(ws->streamTitle().isNull());
}

// The same query is sent at both levels, and the one difference is the switch for the name: -E at
// 31 and -e at 30. Owner becomes -u, the stream becomes -S, and "begins with ab" becomes the
// pattern ab*.
TEST(ClientListTest, TheFilteredListSendsOwnerNameAndStreamByLevel) {
  for (int level : {30, 31}) {
    ClientStore store(level);
    Ptr<Obj::FormList> list = store.stash->filterFormListForType(Obj::CLIENT);
    ASSERT_TRUE(qobject_cast<Obj::ClientFilterFormList*>(list.get()));
    Query q = Query::CompoundQuery(Query::CompoundTypeAnd, {});
    q << Query::ComparisonQuery("Owner", Query::ComparisonTypeEqualTo, QVariant("o"));
    Query name = Query::ComparisonQuery("Client", Query::ComparisonTypeBeginsWith, QVariant("ab"));
    // The name is compared without regard to case here, the condition under which the table of
    // expected commands shows -E at level 31.
    name.setCaseSensitivity(Qt::CaseInsensitive);
    q << name << Query::ComparisonQuery("Stream", Query::ComparisonTypeEqualTo, QVariant("s"));
    list->filter()->setQuery(q);
    // The fetch mode is left as the store sets it up, which is where the -m 100 in the expected
    // text comes from. Tests that call setSpecListFetchMode(0) see the command without it.
    list->validate(store.stash.get(), -1, true);
    store.context.deliver();
    const char* expected = level >= 31 ? "clients -m 100 -u o -E ab* -S s" : "clients -m 100 -u o -e ab* -S s";
    // Comparing with a list of one also proves that the query caused a single clients command.
    EXPECT_EQ(store.commands("clients"), QStringList{expected}) << level;
  }
}

TEST(ClientListTest, TheMainListHandsOutOneWorkspacePerNameAndTheFilteredListSharesIt) {
  ClientStore store;
  Ptr<Obj::ClientFormList> main = store.clients();
  ASSERT_TRUE(main);
  // An empty name makes no workspace.
  EXPECT_FALSE(main->clientForID(""));
  Ptr<Obj::Client> ws = main->clientForID("ws1");
  ASSERT_TRUE(ws);
  EXPECT_EQ(main->clientForID("ws1"), ws);
  // Asking for a name makes the object but does not fill it; it turns valid later, from data.
  EXPECT_FALSE(ws->isValid());
  // Without the row limit the command is exactly "clients -u o", the text scripted below.
  store.stash->setSpecListFetchMode(0);
  FakeContext::Answer rows;
  rows.rows << FormStore::Row({{"Client", "ws1"}, {"Owner", "o"}, {"Update", "1700000000"}});
  store.context.script("clients -u o", rows);
  Ptr<Obj::FormList> filtered = store.stash->filterFormListForType(Obj::CLIENT);
  filtered->filter()->setValue("Owner", "o");
  filtered->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_EQ(store.commands("clients"), QStringList{"clients -u o"});
  // The filtered list holds the very object the main list handed out before the fetch. That is why
  // the owner from the row can be read through ws on the next line.
  EXPECT_EQ(filtered->list().value("ws1"), Ptr<Obj::Form>(ws));
  EXPECT_EQ(ws->owner(), "o");
  // Each request makes a new filtered list, so two views can filter differently. A type without a
  // filtered list, here groups, gives null.
  EXPECT_NE(store.stash->filterFormListForType(Obj::CLIENT), filtered);
  EXPECT_FALSE(store.stash->filterFormListForType(Obj::GROUP));
}

// Counts the updates one workspace reports.
struct UpdateCount : QObject {
  // The QObject base lets this serve as the receiver of a connection and ends that connection when
  // the counter is destroyed. No slot declaration is needed, since add() is connected by member
  // pointer.
  int count = 0;
  void add() { ++count; }
};

TEST(ClientTest, AWorkspaceReportsTheUpdatesOfItsCurrentStreamOnly) {
  ClientStore store;
  // The streams must be in the stash's list before the workspace names them, because a stream the
  // list does not hold is not watched.
  Ptr<Obj::StreamFormList> streams(qobject_cast<Obj::StreamFormList*>(store.stash->formListForType(Obj::STREAM).get()));
  ASSERT_TRUE(streams);
  Ptr<Obj::Stream> first = streams->streamForID("//s/a");
  Ptr<Obj::Stream> second = streams->streamForID("//s/b");
  first->markValid(true);
  second->markValid(true);
  // Filling the workspace with a Stream value starts the watch on that stream; nothing in the test
  // connects the two.
  Ptr<Obj::Client> ws = store.client("ws1", {{"Stream", "//s/a"}});
  UpdateCount seen;
  // updated is overloaded, so the version without arguments has to be picked explicitly.
  QObject::connect(ws.get(), QOverload<>::of(&Obj::Object::updated), &seen, &UpdateCount::add);
  first->markValid(true);
  EXPECT_EQ(seen.count, 1);
  ws->updateData(FormStore::Row({{"Client", "ws1"}, {"Stream", "//s/b"}, {"Update", "1700000001"}}));
  // The refill above may itself report an update. Clearing the count leaves just what the streams
  // cause from here on.
  seen.count = 0;
  first->markValid(true);
  EXPECT_EQ(seen.count, 0);
  second->markValid(true);
  EXPECT_EQ(seen.count, 1);
  // A stream the list does not hold is not watched, nor made.
  ws->updateData(FormStore::Row({{"Client", "ws1"}, {"Stream", "//s/c"}, {"Update", "1700000002"}}));
  EXPECT_FALSE(streams->inListCache("//s/c"));
  seen.count = 0;
  // The workspace now names a stream that is not watched, yet the earlier watch on //s/b must
  // still have ended.
  second->markValid(true);
  EXPECT_EQ(seen.count, 0);
}

// With a null workspace there is nothing to wait for, so both entry points must emit before they
// return. The spy is connected first for that reason, and no deliver() call follows.
TEST(StreamFetcherTest, WithoutAWorkspaceBothFetchesReportNullAtOnce) {
  ClientStore store;
  for (bool wait : {true, false}) {
    Obj::StreamFetcher fetcher(Ptr<Obj::Client>(), store.stash.get());
    QSignalSpy spy(&fetcher, &Obj::StreamFetcher::streamFetched);
    if (wait)
      fetcher.fetch();
    else
      fetcher.fetchStream();
    // An ASSERT, because the lines below index the first report.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<Obj::Stream*>(), nullptr);
    EXPECT_EQ(spy[0][1].value<Obj::Client*>(), nullptr);
  }
}

TEST(StreamFetcherTest, AFailedWorkspaceFetchReportsNullOnceAndTheFetcherGoes) {
  ClientStore store;
  // An answer with no rows and one error.
  store.context.script("client -o ws1", FakeContext::Answer{{}, {FakeContext::Failure("no such workspace")}});
  Ptr<Obj::Client> ws = store.clients()->clientForID("ws1");
  // The QPointer turns null when the fetcher deletes itself, which is how the test sees it go. A
  // plain pointer would dangle after that.
  QPointer<Obj::StreamFetcher> fetcher = new Obj::StreamFetcher(ws, store.stash.get());
  fetcher->deleteWhenDone = true;
  QList<QPair<Obj::Stream*, Obj::Client*>> reports;
  // The reports are kept outside the fetcher, so they can still be read once it is gone.
  QObject::connect(fetcher.data(), &Obj::StreamFetcher::streamFetched,
                   [&](Obj::Stream* s, Obj::Client* c) { reports << qMakePair(s, c); });
  fetcher->fetch();
  store.context.deliver();
  // Waits instead of checking at once, since the deletion may come with a later event.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return fetcher.isNull(); }));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].first, nullptr);
  // The report still names the workspace that failed; the stream alone is null.
  EXPECT_EQ(reports[0].second, ws.get());
  // A later good refresh of the workspace reports nothing more.
  ws->markValid(true);
  EXPECT_EQ(reports.size(), 1);
}

// The row for ws2 names //s/dev, which makes the fetcher ask for that stream next. The report may
// come only after both answers, with the stream already valid and its fields readable.
TEST(StreamFetcherTest, AWorkspaceAndThenItsStreamAreFetchedBeforeTheReport) {
  ClientStore store;
  store.context.script(
      "client -o ws2",
      FakeContext::Answer{{FormStore::Row({{"Client", "ws2"}, {"Update", "1700000000"}, {"Stream", "//s/dev"}})}, {}});
  store.context.script("spec -o stream", FormStore::Spec({"Stream 701 word", "Update 705 date", "Name 703 line",
                                                          "Parent 702 word", "Type 708 word"}));
  store.context.script("stream -o -v //s/dev", FakeContext::Answer{{FormStore::Row({{"Stream", "//s/dev"},
                                                                                    {"Update", "1700000000"},
                                                                                    {"Name", "dev"},
                                                                                    {"Parent", "//s/main"},
                                                                                    {"Type", "development"}})},
                                                                   {}});
  Ptr<Obj::Client> ws = store.clients()->clientForID("ws2");
  // This fetcher lives on the stack, so deleteWhenDone must not be set on it.
  Obj::StreamFetcher fetcher(ws, store.stash.get());
  QSignalSpy spy(&fetcher, &Obj::StreamFetcher::streamFetched);
  fetcher.fetch();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return spy.count() > 0; }));
  // Lets anything still pending arrive after the first report, so the count below would catch a
  // second one.
  store.context.deliver();
  ASSERT_EQ(spy.count(), 1);
  auto* stream = spy[0][0].value<Obj::Stream*>();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->name(), "//s/dev");
  EXPECT_TRUE(stream->isValid());
  EXPECT_EQ(stream->nickname(), "dev");
  // The workspace takes its title from the stream's Name field, not from its path.
  EXPECT_EQ(ws->streamTitle(), "dev");
}

// The workspaces a filtered list of this host shows, after "clients" with
// the rows given.
QStringList HostFiltered(ClientStore& store, const QList<Op::TagDict>& rows) {
  // Without a row limit the command is the bare "clients" that is scripted next.
  store.stash->setSpecListFetchMode(0);
  store.context.script("clients", FakeContext::Answer{rows, {}});
  Ptr<Obj::FormList> list = store.stash->filterFormListForType(Obj::CLIENT);
  list->filter()->setQuery(Obj::FormListFilter::ValidHostQuery());
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  QStringList shown;
  for (const Ptr<Obj::Form>& f : list->list()) shown << f->name();
  // Sorted so that callers can compare with a fixed list, whatever order the list keeps its forms
  // in.
  std::sort(shown.begin(), shown.end());
  return shown;
}

TEST(ClientPostFilterTest, AHostListShowsHostlessWorkspacesOnlyWhenARootExistsHere) {
  ClientStore store;
  QTemporaryDir here;
  ASSERT_TRUE(here.isValid());
  // This machine's name as the server reports it.
  const QString host = "thishost";
  // The host name comes from the answer to info and has to be known before the list is filtered,
  // or no row could match by host.
  store.context.script("info", FakeContext::Answer{{FormStore::Row({{"clientHost", host}})}, {}});
  store.context.scheduleTask(Op::Operation::Create(Op::OP_INFO));
  store.context.deliver();
  ASSERT_EQ(store.context.querySubstitutionVariables().value("QXHOST").toString(), host);
  // Never created, so it stands for a root that is not on this machine.
  const QString missing = here.path() + "/gone";
  auto row = [](const char* name, std::initializer_list<std::pair<const char*, QString>> tags) {
    Op::TagDict r = FormStore::Row(tags);
    r.insert("Client", name);
    r.insert("Update", "1700000000");
    return r;
  };
  // "mine" passes by its host although its root is missing, and "other" fails by its host although
  // its root exists. The three rows with no host depend on their roots: "root" has an existing
  // one, "alt" finds one in its second alternate, and "none" has a missing path and a relative
  // one, neither of which counts.
  const QStringList shown = HostFiltered(
      store, {row("mine", {{"Host", host}, {"Root", missing}}),
              row("other", {{"Host", "elsewhere"}, {"Root", here.path()}}), row("root", {{"Root", here.path()}}),
              row("alt", {{"Host", ""}, {"Root", missing}, {"AltRoots0", missing}, {"AltRoots1", here.path()}}),
              row("none", {{"Root", missing}, {"AltRoots0", "relative/root"}})});
  EXPECT_EQ(shown, QStringList({"alt", "mine", "root"}));
  // The host condition stays on this side.
  EXPECT_EQ(store.commands("clients"), QStringList{"clients"});
}

// The form here has no root fields, so a row without a host cannot be judged from the list data.
// Looking at its roots must then ask for the full workspace.
TEST(ClientPostFilterTest, ReadingTheRootsOfAPartlyFilledWorkspaceFetchesItWhole) {
  QStringList withoutRoots = kClientFields;
  withoutRoots.removeAll("Root 307 line");
  withoutRoots.removeAll("AltRoots 308 llist");
  ClientStore store(31, withoutRoots);
  Op::TagDict r = FormStore::Row({{"Client", "ws1"}, {"Update", "1700000000"}});
  // The names returned do not matter; the call is made for the fetch that the filter sets off.
  HostFiltered(store, {r});
  // Runs what was posted to the event loop before the answers are delivered.
  QCoreApplication::processEvents();
  store.context.deliver();
  EXPECT_EQ(store.commands("client"), QStringList{"client -o ws1"});
}

}  // namespace

// Streams and their lists: parents and firmness (cycles included), the
// options, display names, the view map, the stream types, and the list
// commands with their filter, depot and refused-filter rules.

#include "desktop/obj/stream.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <vector>

#include "desktop/obj/postfilter.h"
#include "desktop/obj/streamlist.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// The field names matter to the tests below, which set Type, Parent, Options, Name and View by
// these words. Depot is not among them, although it can be read and filtered by.
const QStringList kStreamFields = {"Stream 701 word", "Update 705 date", "Owner 704 word",   "Name 703 line",
                                   "Parent 702 word", "Type 708 word",   "Options 707 line", "View 713 wlist"};

struct StreamStore : FormStore {
  // The base class has already built the context at this point, so the spec can be scripted here,
  // before a test first asks for a stream list.
  StreamStore() : FormStore(true, 31, false) { context.script("spec -o stream", Spec(kStreamFields)); }
  Ptr<Obj::StreamFormList> streams() {
    return Ptr<Obj::StreamFormList>(qobject_cast<Obj::StreamFormList*>(stash->formListForType(Obj::STREAM).get()));
  }
  // A stream of the connection's list with these values.
  Ptr<Obj::Stream> stream(const QString& path, const QString& type, const QString& parent,
                          const QString& options = QString()) {
    // Asking for a path the list lacks creates the stream, so this helper serves both to add a
    // stream and to change one that was made earlier as somebody's parent.
    Ptr<Obj::Stream> s = streams()->streamForID(path);
    s->markListed();  // as a row of the list would
    s->setStreamType(type);
    s->setValue("Parent", parent);
    // A null string leaves Options unset, while an empty one is stored. The row with "" in the
    // options test takes the second way, because a QString made from "" is empty but not null.
    if (!options.isNull()) s->setValue("Options", options);
    return s;
  }
  // Runs a filtered stream list with the query; the command line sent.
  QString fetch(const Query& q) {
    Ptr<Obj::FormList> list = stash->filterFormListForType(Obj::STREAM);
    list->filter()->setQuery(q);
    // Drops what earlier calls sent, so the command returned at the end belongs to this query. If
    // no streams command went out, the result is a null string.
    context.records.clear();
    list->validate(stash.get(), -1, true);
    context.deliver();
    const QStringList sent = commands("streams");
    return sent.isEmpty() ? QString() : sent.last();
  }
};

// The tests wrap even a single condition in this, so the queries they hand to a filter are
// compounds throughout.
Query And(std::initializer_list<Query> subs) { return Query::CompoundQuery(Query::CompoundTypeAnd, subs); }
Query Eq(const char* key, const QVariant& v) { return Query::ComparisonQuery(key, Query::ComparisonTypeEqualTo, v); }

TEST(StreamTest, NoneMeansMainlineAndAnEmptyParentMeansNoParent) {
  StreamStore store;
  Ptr<Obj::Stream> main = store.stream("//s/main", "mainline", "none");
  EXPECT_TRUE(main->isMainline());
  EXPECT_FALSE(main->parentStream());
  EXPECT_EQ(main->parentNickname(), "");
  // An empty parent and the word "none" both lead to no parent object, but only the stream with
  // "none" counts as mainline here. Code that merely tests parentStream for null cannot tell the
  // two apart.
  Ptr<Obj::Stream> orphan = store.stream("//s/o", "development", "");
  EXPECT_FALSE(orphan->isMainline());
  EXPECT_FALSE(orphan->parentStream());
  // A named parent exists, not yet valid, before its own data comes.
  Ptr<Obj::Stream> dev = store.stream("//s/dev", "development", "//s/main");
  // The name is set after dev was given its parent, and dev still reports "main" below. The
  // nickname is therefore not a copy taken when the Parent field was set.
  main->setValue("Name", "main");
  ASSERT_EQ(dev->parentStream(), main);
  EXPECT_EQ(dev->parentNickname(), "main");
  Ptr<Obj::Stream> child = store.stream("//s/child", "development", "//s/unknown");
  ASSERT_TRUE(child->parentStream());
  EXPECT_FALSE(child->parentStream()->isValid());
  // The placeholder for the unknown parent is the list's own object. When its data comes later,
  // the child sees it without being linked again.
  EXPECT_EQ(child->parentStream(), store.streams()->streamForID("//s/unknown"));
}

TEST(StreamTest, FirmnessTakesTheNearestNonVirtualAncestor) {
  StreamStore store;
  store.stream("//s/main", "mainline", "none");
  store.stream("//s/dev", "development", "//s/main");
  store.stream("//s/rel", "release", "//s/main");
  store.stream("//s/v1", "virtual", "//s/dev");
  store.stream("//s/vv", "virtual", "//s/v1");
  // Names its parent one line before that parent gets its values. This works because parents are
  // looked up by path in the list, so the order in which streams arrive does not matter.
  store.stream("//s/va", "virtual", "//s/vb");
  store.stream("//s/vb", "virtual", "none");
  store.stream("//s/task", "task", "//s/dev");
  const struct {
    const char* path;
    int firmness;
  } cases[] = {{"//s/rel", 2},  {"//s/v1", 3},   {"//s/vv", 3}, {"//s/va", 0},
               {"//s/main", 1}, {"//s/task", 3}, {"//s/dev", 3}};
  // For //s/vv the walk goes over the virtual //s/v1 to //s/dev, a development stream, and gives
  // 3. For //s/va it goes to the virtual //s/vb, whose parent is "none", finds no stream that is
  // not virtual and gives 0.
  for (const auto& c : cases) EXPECT_EQ(store.streams()->streamForID(c.path)->firmness(), c.firmness) << c.path;
  // The numbers are not a plain ranking. Release (2) below mainline (1) is firmer than its parent,
  // while development (3) below the same mainline is not, so comparing the two firmness values
  // directly would give a wrong answer for one of them.
  EXPECT_TRUE(store.streams()->streamForID("//s/rel")->isFirmerThanParent());
  EXPECT_FALSE(store.streams()->streamForID("//s/dev")->isFirmerThanParent());
}

TEST(StreamTest, StreamsThatNameEachOtherAsParentEndTheirWalks) {
  StreamStore store;
  const struct {
    const char* stream;
    const char* parent;
  } pairs[] = {{"//s/a", "//s/b"}, {"//s/b", "//s/a"}};
  for (const auto& p : pairs) {
    FakeContext::Answer a;
    a.rows << FormStore::Row(
        {{"Stream", p.stream}, {"Update", "1700000000"}, {"Type", "virtual"}, {"Parent", p.parent}});
    // Each spec read names the other stream as parent again, so the cycle is still there after the
    // answers have replaced the values set by hand.
    store.context.script(QString("stream -o -v ") + p.stream, a);
  }
  Ptr<Obj::Stream> a = store.stream("//s/a", "virtual", "//s/b");
  Ptr<Obj::Stream> b = store.stream("//s/b", "virtual", "//s/a");
  // Both streams are virtual, so the walk finds nothing to stop at except a stream it has already
  // met. It has to end there with 0 instead of running round the cycle.
  EXPECT_EQ(a->firmness(), 0);
  a->validate(store.stash.get(), 0, true);
  store.context.deliver();
  // Validating a stream also reads its parent. From a the walk reaches b, whose parent is a again,
  // and stops, so each spec is read once and both streams end up valid.
  EXPECT_EQ(store.commands("stream"), QStringList({"stream -o -v //s/a", "stream -o -v //s/b"}));
  EXPECT_TRUE(a->isValid());
  EXPECT_TRUE(b->isValid());
  // A new refresh is a new walk.
  store.context.records.clear();
  b->validate(store.stash.get(), 0, true);
  store.context.deliver();
  // The order is turned round because the walk starts at b. Both streams were valid already and
  // are read all the same, so the record of visited streams must not outlast one refresh.
  EXPECT_EQ(store.commands("stream"), QStringList({"stream -o -v //s/b", "stream -o -v //s/a"}));
}

TEST(StreamTest, OptionsGiveThePredicatesAndOptionsMatchWholeWords) {
  StreamStore store;
  // The last row fixes the defaults. Without any words a stream counts as locked and its changes
  // flow both ways, while submitting by all is off. isLocked can therefore not be replaced by
  // hasOption("locked").
  const struct {
    const char* options;
    bool allSubmit, locked, toParent, fromParent;
  } cases[] = {{"allsubmit unlocked toparent fromparent", true, false, true, true},
               {"ownersubmit locked notoparent nofromparent", false, true, false, false},
               {"", false, true, true, true}};
  int i = 0;
  for (const auto& c : cases) {
    Ptr<Obj::Stream> s = store.stream(QString("//s/o%1").arg(i++), "development", "//s/main", c.options);
    EXPECT_EQ(s->canAllSubmit(), c.allSubmit) << c.options;
    EXPECT_EQ(s->isLocked(), c.locked) << c.options;
    EXPECT_EQ(s->changeFlowsToParent(), c.toParent) << c.options;
    EXPECT_EQ(s->changeFlowsFromParent(), c.fromParent) << c.options;
  }
  Ptr<Obj::Stream> unlocked = store.stream("//s/u", "development", "//s/main", "allsubmit unlocked");
  Ptr<Obj::Stream> locked = store.stream("//s/l", "development", "//s/main", "allsubmit locked");
  // "unlocked" contains "locked", so a plain substring search would take this stream for a locked
  // one.
  EXPECT_FALSE(unlocked->hasOption("locked"));
  EXPECT_TRUE(unlocked->hasOption("unlocked"));
  EXPECT_TRUE(locked->hasOption("locked"));
  // The null entry in the middle must be skipped, neither followed nor passed on to the result.
  const QList<Ptr<Obj::Stream>> kept = Obj::Stream::HasOptions("locked", {unlocked, Ptr<Obj::Stream>(), locked});
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(kept[0], locked);
}

TEST(StreamTest, DisplayNamesCarryThePathInBrackets) {
  StreamStore store;
  Ptr<Obj::Stream> main = store.stream("//depot/main", "mainline", "none");
  main->setValue("Name", "main");
  EXPECT_EQ(main->displayName(), "main (//depot/main)");
  EXPECT_EQ(Obj::Stream::StreamFromDisplayName("main (//depot/main)"), "//depot/main");
  // Without a path in brackets the result is null and not the text that was passed in, so a caller
  // can tell that the name held no path.
  EXPECT_TRUE(Obj::Stream::StreamFromDisplayName("main").isNull());
  EXPECT_EQ(main->depotName(), "depot");
  EXPECT_EQ(main->streamDirectoryName(), "main");
  // Depot is worked out from the stream's path, "//depot/main" giving "depot", and comes after the
  // names of the spec's own fields. The depot conditions in the list tests use the same name.
  EXPECT_EQ(main->readQueryProperty("Depot").toString(), "depot");
  EXPECT_EQ(main->propertyNames().last(), QByteArray("Depot"));
}

TEST(StreamTest, TheViewMapHoldsTheLinesOfTheLastValidation) {
  StreamStore store;
  Ptr<Obj::Stream> s = store.stream("//s/dev", "development", "none");
  s->setValue("View", QStringList{"//s/dev/... a/..."});
  s->markValid(true);
  // The logical path is matched against the right side of the view line: "a/x.c" fits "a/..." with
  // "x.c" left over, which goes in place of the dots in "//s/dev/...".
  EXPECT_EQ(s->mappedDepotPathFromLogicalPath("a/x.c"), "//s/dev/x.c");
  s->setValue("View", QStringList{"//s/other/... b/..."});
  s->markValid(true);
  // The second validation replaces the map instead of adding to it, so a path that only the old
  // view covered now gives an empty string.
  EXPECT_EQ(s->mappedDepotPathFromLogicalPath("a/x.c"), "");
  EXPECT_EQ(s->mappedDepotPathFromLogicalPath("b/x.c"), "//s/other/x.c");
}

TEST(StreamTypesTest, WordsTranslateToThemselvesAndUnknownWordsPassThrough) {
  EXPECT_EQ(Obj::StreamTypeList(), QStringList({"mainline", "development", "release", "virtual", "task"}));
  // Compares addresses, not contents: the function returns a reference to one list, so callers may
  // take iterators from separate calls and use them together.
  EXPECT_EQ(&Obj::StreamTypeList(), &Obj::StreamTypeList());
  const struct {
    const char* word;
    const char* display;
    int firmness;
  } cases[] = {{"mainline", "mainline", 1}, {"release", "release", 2}, {"development", "development", 3},
               {"task", "task", 3},         {"virtual", "virtual", 0}, {"Mainline", "Mainline", 0}};
  // The capitalised "Mainline" shows that words are compared by case. It passes through both
  // translations unchanged and gets firmness 0, the same as "virtual", so a 0 does not prove that
  // the type was known.
  for (const auto& c : cases) {
    EXPECT_EQ(Obj::StreamTypeTR(c.word), c.display);
    EXPECT_EQ(Obj::StreamTypeUNTR(c.display), c.word);
    EXPECT_EQ(Obj::StreamTypeToChildFirmness(c.word), c.firmness) << c.word;
  }
}

TEST(StreamListTest, TheMainListSendsTheLimitOnlyWhenThereIsOne) {
  StreamStore store;
  for (int mode : {0, 2}) {
    store.stash->setSpecListFetchMode(mode);
    store.context.records.clear();
    store.streams()->validate(store.stash.get(), 0, true);
    store.context.deliver();
    // Mode 0 means a count of 0, and then the option is left out altogether instead of being sent
    // as "-m 0". Mode 2 sends the default limit of 100.
    EXPECT_EQ(store.commands("streams"), QStringList{mode == 0 ? "streams" : "streams -m 100"});
  }
  // No dialog for the stream-spec refusals.
  std::unique_ptr<Op::Operation> op(store.streams()->buildOperation());
  for (const ErrorId& id : Obj::StreamFormList::InvalidStreamErrorIDList())
    EXPECT_TRUE(op->suppressErrorDialogForMessage(id.code)) << id.fmt;
  // A control: the suppression covers the listed messages and not whatever the operation may
  // report. This message is handled as a failed filter in a later test.
  EXPECT_FALSE(op->suppressErrorDialogForMessage(MsgDm::ReferClient.code));
}

TEST(StreamListTest, AnEmptyParentConditionAsksForStreamsWithoutParent) {
  StreamStore store;
  store.stash->setSpecListFetchMode(0);
  // Differs from allowsEmpty only in how the empty string is wrapped. With false as the last
  // argument the condition is sent as "Parent=none"; the plain value passed through Eq adds
  // nothing to the command.
  Query emptyParent = Query::ComparisonQuery("Parent", Query::ComparisonTypeEqualTo,
                                             QueryExpression(QueryExpression::TypeConstantValue, QString(""), false));
  const Query allowsEmpty = Eq("Parent", QString(""));
  Query negated = emptyParent;
  negated.setNegatesResult(true);
  EXPECT_EQ(store.fetch(And({emptyParent})), "streams -F Parent=none");
  EXPECT_EQ(store.fetch(And({Eq("Parent", QString("//s/main"))})), "streams -F Parent=//s/main");
  // Sending the negated condition as "Parent=none" would fetch exactly the streams it is meant to
  // leave out. The test pins only that, not which command is sent instead.
  EXPECT_NE(store.fetch(And({negated})), "streams -F Parent=none");
  EXPECT_EQ(store.fetch(And({allowsEmpty})), "streams");
}

TEST(StreamListTest, TheDepotComesLastAndAsWritten) {
  StreamStore store;
  store.stash->setSpecListFetchMode(0);
  // The depot does not become a -F condition. It is turned into a path argument, "depot" giving
  // "//depot/...", and such arguments have to follow the options.
  EXPECT_EQ(store.fetch(And({Eq("Type", QString("development")), Eq("Depot", QString("depot"))})),
            "streams -F Type=development //depot/...");
  // A variable's name goes into the path as it stands, "QXUSER" giving "//QXUSER/...", and is not
  // replaced by a value at this stage.
  QueryExpression variable(QueryExpression::TypeVariableName, QString("QXUSER"), false);
  EXPECT_EQ(store.fetch(And({Query::ComparisonQuery("Depot", Query::ComparisonTypeEqualTo, variable)})),
            "streams //QXUSER/...");
  EXPECT_EQ(store.fetch(And({Eq("Type", QString("task"))})), "streams -F Type=task");
}

TEST(StreamListTest, ARefusedDepotFilterIsReportedOncePerMessage) {
  StreamStore store;
  store.stash->setSpecListFetchMode(0);
  Error refer;
  refer.Set(MsgDm::ReferClient) << "//depot/..."
                                << "ws";
  Error other;
  other.Set(MsgDm::StreamOverflow);
  // Three messages but two different ones, since refer comes twice. With a depot the spy must
  // count 2: one signal for each distinct message.
  FakeContext::Answer a;
  a.messages << Op::Message(&refer, StringTranslator()) << Op::Message(&other, StringTranslator())
             << Op::Message(&refer, StringTranslator());
  store.context.script("streams //depot/...", a);
  // The same refusals are scripted for the command without a depot, so the depot filter is the
  // only difference between the two rounds and accounts for 2 against 0 signals.
  store.context.script("streams", a);
  for (bool withDepot : {true, false}) {
    Ptr<Obj::FormList> list = store.stash->filterFormListForType(Obj::STREAM);
    if (withDepot) list->filter()->setDepot("depot");
    QSignalSpy failed(list.get(), &Obj::FormList::filterFailed);
    list->validate(store.stash.get(), -1, true);
    store.context.deliver();
    EXPECT_EQ(failed.count(), withDepot ? 2 : 0);
  }
}

// Qt guards connections with a pool of locks chosen by address; a receiver
// whose lock is the list's deadlocked its own destruction when the list
// counted its receivers from the disconnect. Among this many receivers one
// shares the list's lock, but for a chance well under one in a thousand.
TEST(StreamListTest, ReceiversGoingAwayLeaveTheListUsable) {
  StreamStore store;
  store.stash->setSpecListFetchMode(0);
  Ptr<Obj::FormList> list = store.stash->filterFormListForType(Obj::STREAM);
  {
    // The inner block ends while the list is still alive, so all the spies disconnect from a
    // living sender. That moment is what this test is about.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 1000; ++i)
      spies.push_back(std::make_unique<QSignalSpy>(list.get(), &Obj::FormList::filterFailed));
  }
  // Runs whatever the disconnects have posted before the list is used again. A deadlock would show
  // as a test that hangs, not as a failed expectation.
  QCoreApplication::processEvents();
  QSignalSpy failed(list.get(), &Obj::FormList::filterFailed);
  EXPECT_TRUE(failed.isValid());
}

TEST(StreamListTest, AStreamAskedForBeforeAnyFetchIsOneInvalidObject) {
  StreamStore store;
  Ptr<Obj::StreamFormList> list = store.streams();
  // An empty path gives null and leaves no object behind, as the set of display names further down
  // confirms.
  EXPECT_FALSE(list->streamForID(""));
  Ptr<Obj::Stream> s = list->streamForID("//d/s");
  ASSERT_TRUE(s);
  EXPECT_EQ(list->streamForID("//d/s"), s);
  EXPECT_FALSE(s->isValid());
  // The streams have no name yet, so the display name starts with the space that stands before the
  // bracket.
  EXPECT_EQ(list->displayNames(), QSet<QString>{" (//d/s)"});
  // Called only for its effect: asking for a path adds it to the list. Code that merely wants to
  // know whether a stream is there should use inListCache.
  list->streamForID("//d/t");
  EXPECT_EQ(list->displayNames(), (QSet<QString>{" (//d/s)", " (//d/t)"}));
  EXPECT_EQ(Obj::StreamFormList::InvalidStreamErrorIDList().size(), 7);
}

TEST(StreamListTest, ExistenceComesFromTheStreamListNotFromASpecRead) {
  StreamStore store;
  Ptr<Obj::StreamFormList> list = store.streams();
  // The server's spec of a stream it lacks carries dates all the same.
  store.context.script("stream -o -v //s/nope", FakeContext::Answer{{FormStore::Row(
                                                   {{"Stream", "//s/nope"}, {"Update", "1"}, {"Access", "1"}})},
                                               {}});
  // Only //s/dev gets a row from the streams command. The same question about //s/nope brings
  // none, and that counts as absent even though its scripted spec looks like that of a real
  // stream.
  store.context.script("streams -m 1 //s/dev", FakeContext::Answer{{FormStore::Row(
                                                  {{"Stream", "//s/dev"}, {"Name", "dev"}, {"Update", "1"}})},
                                              {}});
  Obj::Testing::InListAnswers answers;
  for (const char* path : {"//s/dev", "//s/nope", "//s/...", "//s/d*", "dev"})
    list->inList(path, store.stash.get(), &answers, SLOT(result(bool, QString)));
  store.context.deliver();
  QCoreApplication::processEvents();
  QStringList got = answers.got;
  // Patterns and the bare name need no server answer, so results may come in another order than
  // the paths were asked. Sorting makes the comparison independent of that.
  got.sort();
  EXPECT_EQ(got, (QStringList{"//s/...:0", "//s/d*:0", "//s/dev:1", "//s/nope:0", "dev:0"}));
  EXPECT_EQ(store.commands("streams"), (QStringList{"streams -m 1 //s/dev", "streams -m 1 //s/nope"}))
      << "patterns and names without the depot root ask nothing";
  EXPECT_TRUE(store.commands("stream").isEmpty());
  // A positive answer also puts the stream into the list, along with the name from its row, so no
  // second read is needed to show it.
  EXPECT_TRUE(list->inListCache("//s/dev"));
  EXPECT_EQ(list->streamForID("//s/dev")->displayName(), "dev (//s/dev)");
}

TEST(StreamListTest, OnlyParentRelationsGiveAPostFilterAndItKeepsTheMatchingStreams) {
  // A type condition can be sent to the server and needs no second pass. The parent relations do
  // need one, and only for streams: the same condition on clients gives no filter.
  EXPECT_TRUE(Obj::MakeQueryPostFilters(Obj::STREAM, And({Eq("Type", QString("release"))})).isEmpty());
  EXPECT_TRUE(Obj::MakeQueryPostFilters(Obj::CLIENT, And({Eq("firmerThanParent", true)})).isEmpty());
  EXPECT_EQ(Obj::MakeQueryPostFilters(Obj::STREAM, And({Eq("changeFlowsToParent", true)})).size(), 1);
  StreamStore store;
  store.stash->setSpecListFetchMode(0);
  FakeContext::Answer rows;
  for (const char* t : {"release", "development"})
    rows.rows << FormStore::Row({{"Stream", QString("//s/") + t},
                                 {"Type", t},
                                 {"Parent", "//s/main"},
                                 {"Update", "1700000000"},
                                 {"Options", "allsubmit unlocked toparent fromparent"}});
  // Both forms of the command get the same two rows, so the test does not fix which one is sent.
  // As the fake server returns the development stream either way, only the filter applied
  // afterwards can remove it.
  store.context.script("streams -F firmerThanParent=true", rows);
  store.context.script("streams", rows);
  Ptr<Obj::FormList> list = store.stash->filterFormListForType(Obj::STREAM);
  list->filter()->setQuery(And({Eq("firmerThanParent", true)}));
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  QStringList kept = list->list().keys();
  EXPECT_EQ(kept, QStringList{"//s/release"}) << store.context.commandLines().join(",").toStdString();
}

}  // namespace

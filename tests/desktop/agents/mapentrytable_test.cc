// The stream branch view agent and the map entry tables on the test store:
// the command the agent sends, its lines in number order and their split
// into sides; the table's entries, flags and common prefixes; and the three
// builders, which always end with done, after an error when they cannot.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <QSignalSpy>

#include "desktop/agents/mapentrytable.h"
#include "desktop/agents/streambranchviewagent.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/client.h"
#include "desktop/obj/stream.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// Ends the branch commands in the place of a branch name; the streams after -F and -P are what
// select the view.
const char kUnset[] = "_____CLIENT_UNSET_____";

// What a table announced, in order.
struct TableSpy {
  // Both lambdas hold this and have no context object to end them early. The spy must therefore
  // stay where it is, and the table must not signal after the spy is gone.
  explicit TableSpy(MapEntryTable* table) {
    QObject::connect(table, &MapEntryTable::error, [this](const QString& e) { events << "error: " + e; });
    // The count is taken at the moment of the signal, so "done 3" also shows that the entries were
    // in the table before done was sent.
    QObject::connect(table, &MapEntryTable::done, [this](MapEntryTable* t) { events << QString("done %1").arg(t->count()); });
  }
  QStringList events;
};

// "left right state" for every entry.
QStringList Entries(const MapEntryTable& t) {
  QStringList out;
  for (int i = 0; i < t.count(); ++i)
    out << QString("%1|%2|%3").arg(t.leftSideAtPosition(i), t.rightSideAtPosition(i)).arg(t.mapEntryAtPosition(i)->state());
  return out;
}

TEST(StreamBranchViewAgentTest, AskTheServerForTheViewAndSplitItsLinesInNumberOrder) {
  FormStore store;
  Obj::StreamBranchViewAgent agent(store.stash.get());
  QSignalSpy done(&agent, &Obj::StreamBranchViewAgent::done);
  agent.run();
  // Without a stream the agent gives up inside run(), so done is there at once and nothing has to
  // be delivered.
  ASSERT_EQ(done.size(), 1);
  EXPECT_FALSE(done[0][0].toBool()) << "no stream, no command";
  EXPECT_TRUE(store.commands("branch").isEmpty());

  const QString line = QString("branch -o -F //S/dev ") + kUnset;
  // The fields are out of order on purpose, and View10 would come before View2 if the names were
  // sorted as text. Branch and Options must not end up in the view. The lines cover quotes on both
  // sides, quotes on one side, an exclusion and a line that does not split in two.
  Op::TagDict row = FormStore::Row({{"Branch", kUnset},
                                    {"View10", "//S/dev/k/... //S/main/k/..."},
                                    {"View2", "\"//S/dev/a b/...\" //S/main/ab/..."},
                                    {"View1", "\"//S/dev/x y/...\" \"//S/main/x y/...\""},
                                    {"View0", "//S/dev/... //S/main/..."},
                                    {"View3", "-//S/dev/tmp/... //S/main/tmp/..."},
                                    {"View4", "no sides here"},
                                    {"Options", "unlocked"}});
  store.context.script(line, FakeContext::Answer{{row}, {}});
  agent.setStreamName("//S/dev");
  agent.run();
  // The fake holds its answer until deliver(), so the second done arrives here and not in run().
  ASSERT_TRUE(store.context.deliver());
  ASSERT_EQ(done.size(), 2);
  EXPECT_TRUE(done[1][0].toBool());
  ASSERT_EQ(store.context.records.size(), 1);
  EXPECT_EQ(store.context.records[0].commandLine, line);
  EXPECT_TRUE(store.context.records[0].tagged);
  // Counts View0 to View4 and View10. The gap in the numbers leaves no empty lines behind.
  EXPECT_EQ(agent.map().size(), 6);
  // The left side keeps its quotes and its minus sign; taking them off is left to whoever builds
  // entries from it. The line of three words goes whole into both lists, which keeps left and
  // right the same length and in step by index.
  EXPECT_EQ(agent.left(), QStringList({"//S/dev/...", "\"//S/dev/x y/...\"", "\"//S/dev/a b/...\"", "-//S/dev/tmp/...",
                                       "no sides here", "//S/dev/k/..."}));
  EXPECT_EQ(agent.right(), QStringList({"//S/main/...", "\"//S/main/x y/...\"", "//S/main/ab/...", "//S/main/tmp/...",
                                        "no sides here", "//S/main/k/..."}));

  agent.setStreamNames("//S/dev", "//S/other");
  // New stream names clear the old view at once, before any run, so lines of the earlier stream
  // cannot be read as those of the new one.
  EXPECT_TRUE(agent.map().isEmpty());
  agent.run();
  ASSERT_TRUE(store.context.deliver());
  // The second stream follows -P, after the first stream and before the branch name.
  EXPECT_EQ(store.context.records.last().commandLine, QString("branch -o -F //S/dev -P //S/other ") + kUnset);
}

TEST(MapEntryTest, StatesEmbeddedWildcardsAndCommonPrefixes) {
  const struct {
    const char* text;
    MapEntry::State state;
    const char* rest;
  } states[] = {{"-//a/...", MapEntry::Exclude, "//a/..."},
                {"+//a/...", MapEntry::Plus, "//a/..."},
                {"//a/...", MapEntry::Include, "//a/..."},
                {"--//a", MapEntry::Exclude, "-//a"}};
  for (const auto& c : states) {
    // ExtractState() cuts the sign from the string it is given, so every case works on a fresh
    // copy.
    QString t = c.text;
    EXPECT_EQ(MapEntry::ExtractState(t), c.state) << c.text;
    EXPECT_EQ(t, c.rest) << c.text;
  }

  const struct {
    const char* left;
    bool embedded;
  } wilds[] = {{"//depot/main/...", false}, {"//depot/x/%%1", false}, {"//depot/main/*.c", false},
               {"//depot/.../x", true},     {"//depot/main/a...", true}, {"//depot/%%1/x", true}};
  for (const auto& c : wilds) EXPECT_EQ(MapEntry(c.left, "r", MapEntry::Include).hasEmbeddedWild(), c.embedded) << c.left;

  const MapEntry e("//a", "//b", MapEntry::Plus);
  // A plus line maps files just as a plain one does, so it counts as included.
  EXPECT_TRUE(e.isIncluded());
  EXPECT_FALSE(e.isExcluded());
  EXPECT_TRUE(e.isEqual("//a", true, "//b", true, MapEntry::Plus));
  EXPECT_FALSE(e.isEqual("//a", true, "//c", false, MapEntry::Plus));
  EXPECT_TRUE(e.isEqual("//a", false, "//c", false, MapEntry::Exclude));

  const struct {
    QStringList lefts;
    QString lhs;
  } prefixes[] = {{{}, QString()},
                  {{""}, QString()},
                  {{"//depot/main/x", "//depot/main/y"}, "//depot/main/"},
                  {{"//depot/main/x", "//depot/mainline/y"}, "//depot/main"},
                  {{"//depot/a", "//other/a"}, "//"},
                  {{"//depot/a", "x"}, QString()}};
  for (const auto& c : prefixes) {
    MapEntryTable t;
    QList<Ptr<MapEntry>> list;
    for (const QString& l : c.lefts) list << Ptr<MapEntry>(new MapEntry(l, "//r/" + l, MapEntry::Include));
    t.set(list);
    EXPECT_EQ(t.commonLHS(), c.lhs) << c.lefts.join(',').toStdString();
    EXPECT_TRUE(t.commonLHS().isEmpty() == c.lhs.isEmpty());
  }

  MapEntryTable t;
  // The null pointer in the middle is dropped by set(), so three items make two entries, and the
  // order of the others is kept.
  t.set({Ptr<MapEntry>(new MapEntry("//a/x", "//b/x", MapEntry::Include)), Ptr<MapEntry>(),
         Ptr<MapEntry>(new MapEntry("//a/y", "//b/y", MapEntry::Plus))});
  EXPECT_EQ(Entries(t), QStringList({"//a/x|//b/x|1", "//a/y|//b/y|1"}));
  EXPECT_TRUE(t.hasPlusMappings());
  EXPECT_EQ(t.commonRHS(), "//b/");
  // A second set() replaces the entries and works out the plus flag anew, so it does not stay on
  // from the list before.
  t.set({Ptr<MapEntry>(new MapEntry("//a/x", "//b/x", MapEntry::Exclude))});
  EXPECT_FALSE(t.hasPlusMappings());
  EXPECT_TRUE(t.isExcluded(0));
}

// Makes a branch that a builder can use without asking the server, provided the view has lines.
// With an empty view it is still fetched, by the name rel.
Ptr<Obj::Branch> ValidBranch(Obj::Stash* stash, const QStringList& view) {
  Ptr<Obj::Branch> b(new Obj::Branch(stash, "rel"));
  b->setValue("View", view);
  b->markValid(true);
  return b;
}

TEST(MapEntryTableTest, ABranchsTwoWordLinesBecomeEntries) {
  FormStore store;
  MapEntryTable table;
  TableSpy spy(&table);
  // The builder is made with new and never deleted by the test. The guarded pointer turns null
  // when the object goes, which is how the test sees it delete itself.
  QPointer<MapEntryTableFromBranch> builder = new MapEntryTableFromBranch;
  builder->start(store.stash.get(),
                 ValidBranch(store.stash.get(), {"-//depot/a/... //depot/b/...", "+//depot/c/... //depot/d/...",
                                                 "//depot/one", "//depot/x //depot/y //depot/z",
                                                 "\"//depot/s p/...\" //depot/t/..."}),
                 &table);
  // The branch is valid and has a view, so the table is filled and done is sent before start()
  // returns.
  EXPECT_EQ(spy.events, QStringList({"done 3"}));
  EXPECT_EQ(Entries(table), QStringList({"//depot/a/...|//depot/b/...|2", "//depot/c/...|//depot/d/...|1",
                                         "//depot/s p/...|//depot/t/...|1"}));
  EXPECT_TRUE(table.hasPlusMappings());
  EXPECT_FALSE(table.hasEmbeddedWilds());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return builder.isNull(); }, 2000)) << "the builder lets itself go";
  EXPECT_TRUE(store.commands("branch").isEmpty()) << "a valid branch is not fetched again";

  // A valid branch without a view is fetched first; the table follows the
  // fetch.
  MapEntryTable empty;
  TableSpy emptySpy(&empty);
  (new MapEntryTableFromBranch)->start(store.stash.get(), ValidBranch(store.stash.get(), {}), &empty);
  // Nothing may be announced yet: the fetch is still under way, and an early done would report a
  // table that was not built from the server's answer.
  EXPECT_TRUE(emptySpy.events.isEmpty());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !emptySpy.events.isEmpty(); }, 5000));
  EXPECT_EQ(store.commands("branch"), QStringList({"branch -o rel"}));
  EXPECT_EQ(emptySpy.events, QStringList({"done 0"}));
}

TEST(MapEntryTableTest, EveryBuilderEndsWithDoneEvenWhenItCannotBuild) {
  FormStore store;
  const QString branchError = "error: Need a valid stash and branch to build the map table.";
  const QString clientError = "error: Need a valid stash and client to build the map table.";
  {
    MapEntryTable table;
    TableSpy spy(&table);
    (new MapEntryTableFromBranch)->start(nullptr, ValidBranch(store.stash.get(), {"//a/... //b/..."}), &table);
    (new MapEntryTableFromBranch)->start(store.stash.get(), Ptr<Obj::Branch>(), &table);
    (new MapEntryTableFromClient)->start(store.stash.get(), Ptr<Obj::Client>(), &table);
    // Each refusal gives its error and then done, all within start(). A missing stash and a
    // missing branch share one message. Code waiting for done is therefore released even when
    // nothing could be built.
    EXPECT_EQ(spy.events, QStringList({branchError, "done 0", branchError, "done 0", clientError, "done 0"}));
  }
  {
    // No table: nothing is announced and the builder stays the caller's.
    QPointer<MapEntryTableFromBranch> builder = new MapEntryTableFromBranch;
    builder->start(store.stash.get(), ValidBranch(store.stash.get(), {"//a/... //b/..."}), nullptr);
    QCoreApplication::processEvents();
    ASSERT_FALSE(builder.isNull());
    delete builder.data();
  }
  {
    // A branch whose refresh fails: an error, then done with no entries.
    store.context.script("branch -o gone", FakeContext::Answer{{}, {FakeContext::Failure("no such branch")}});
    MapEntryTable table;
    TableSpy spy(&table);
    // This branch is never marked valid, so the builder has to fetch it and runs into the scripted
    // failure.
    Ptr<Obj::Branch> gone(new Obj::Branch(store.stash.get(), "gone"));
    (new MapEntryTableFromBranch)->start(store.stash.get(), gone, &table);
    // The error comes first, so waiting for just any event could stop between the two. The wait
    // ends only once the last event is a done.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !spy.events.isEmpty() && spy.events.last().startsWith("done"); }, 5000));
    EXPECT_EQ(store.commands("branch"), QStringList({"branch -o gone"}));
    ASSERT_EQ(spy.events.size(), 2);
    EXPECT_TRUE(spy.events[0].startsWith("error: ")) << spy.events[0].toStdString();
    EXPECT_EQ(spy.events[1], "done 0");
  }
}

TEST(MapEntryTableTest, AWorkspaceTheServerDoesNotHaveBuildsNoTableAndSaysWhy) {
  QTemporaryDir root;
  FormStore store(true, 31, false);
  // The store's own workspace is valid: its table must not stand in.
  store.workspace(root.path());
  ASSERT_TRUE(store.stash->client());
  // The answer is no failure: it holds a row with the name and no other field. The builder has to
  // conclude from it that the workspace does not exist.
  store.context.script("client -o ghost", FakeContext::Answer{{FormStore::Row({{"Client", "ghost"}})}, {}});
  const struct {
    const char* what;
    // In the first case the client is not valid and gets refreshed. In the second it is already
    // valid and marked as not existing, so the builder must look at that mark too and not at
    // validity alone.
    bool fetched;
  } cases[] = {{"refreshed", false}, {"already known", true}};
  for (const auto& c : cases) {
    // The records are emptied for each case, so the check for "where" below covers the current
    // builder only.
    store.context.records.clear();
    Ptr<Obj::Client> ghost(new Obj::Client(store.stash.get(), "ghost"));
    if (c.fetched) {
      ghost->setExists(false);
      ghost->markValid(true);
    }
    MapEntryTable table;
    TableSpy spy(&table);
    (new MapEntryTableFromClient)->start(store.stash.get(), ghost, &table);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !spy.events.isEmpty() && spy.events.last().startsWith("done"); }, 5000))
        << c.what;
    EXPECT_EQ(spy.events, QStringList({"error: Workspace 'ghost' does not exist; no map table was built.", "done 0"}))
        << c.what;
    EXPECT_TRUE(store.commands("where").isEmpty()) << c.what;
  }
}

TEST(MapEntryTableTest, WhereRowsOnOneLocalPathMakePlusLinesAndUnmapResetsTheComparison) {
  FormStore store;
  Ptr<Obj::Client> ws(new Obj::Client(store.stash.get(), "ws"));
  ws->markValid(true);
  auto row = [](const char* depot, const char* path, bool unmap = false) {
    // clientFile is the same in each row, while the expected right sides differ. They can only
    // come from path, so the table maps depot paths to local ones.
    Op::TagDict r = FormStore::Row({{"depotFile", depot}, {"clientFile", "//ws/x"}, {"path", path}});
    if (unmap) r.insert("unmap", "");
    return r;
  };
  store.context.script("where -T tag //ws/...",
                       FakeContext::Answer{{row("//depot/a/...", "/r/a/..."), row("//depot/b/...", "/r/a/..."),
                                            row("//depot/a/x/...", "/r/a/x/...", true),
                                            row("//depot/c/...", "/r/a/x/..."), row("//depot/.../x", "/r/y")},
                                           {}});
  MapEntryTable table;
  TableSpy spy(&table);
  auto* builder = new MapEntryTableFromClient;
  builder->start(store.stash.get(), ws, &table);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !spy.events.isEmpty(); }, 5000));
  EXPECT_EQ(spy.events, QStringList({"done 5"}));
  const FakeContext::Record& where = store.context.records.last();
  EXPECT_EQ(where.commandLine, "where -T tag //ws/...");
  // The words -T tag in the command already ask for tagged output, so the operation's own tagged
  // flag stays off.
  EXPECT_FALSE(where.tagged);
  EXPECT_EQ(Entries(table), QStringList({"//depot/a/...|/r/a/...|1", "//depot/b/...|/r/a/...|1",
                                         "//depot/a/x/...|/r/a/x/...|2", "//depot/c/...|/r/a/x/...|1",
                                         "//depot/.../x|/r/y|1"}));
  EXPECT_TRUE(table.hasPlusMappings());
  EXPECT_TRUE(table.hasEmbeddedWilds());
}

TEST(MapEntryTableTest, AStreamsBranchViewLosesOneLevelOfQuotes) {
  FormStore store;
  const QString line = QString("branch -o -F //S/dev ") + kUnset;
  // View1 is given before View0, yet the table below starts with View0, because the lines come
  // from the agent in number order.
  store.context.script(line, FakeContext::Answer{{FormStore::Row({{"View1", "-//S/dev/tmp/... //S/main/tmp/..."},
                                                                   {"View0", "\"//S/dev/a b/...\" \"//S/main/a b/...\""}})},
                                                 {}});
  Ptr<Obj::Stream> stream(new Obj::Stream(store.stash.get(), "//S/dev"));
  MapEntryTable table;
  TableSpy spy(&table);
  QPointer<MapEntryTableFromStream> builder = new MapEntryTableFromStream(store.stash.get(), stream, &table);
  builder->start();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !spy.events.isEmpty(); }, 5000));
  EXPECT_EQ(spy.events, QStringList({"done 2"}));
  // The agent keeps quotes and minus signs in its sides; this builder strips the quotes and turns
  // the minus into state 2, so the entries hold bare paths.
  EXPECT_EQ(Entries(table), QStringList({"//S/dev/a b/...|//S/main/a b/...|1", "//S/dev/tmp/...|//S/main/tmp/...|2"}));
  EXPECT_TRUE(QxTest::WaitUntil([&] { return builder.isNull(); }, 2000));
}

}  // namespace

// The fstat file agent against the fake context: the words of a listing,
// batches of rows, case-folded entries, files deleted at head, the queue,
// the have-any-files check without a workspace, and a failed local run
// followed by a good one.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/agents/fstatfileagent.h"
#include "desktop/op/resultitem.h"
#include "desktop/op/task.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::FstatFileAgent;
using Obj::Testing::FormStore;

namespace {

// The exact text the agent must put after -F, which keeps out files whose head action is a delete
// or a move/delete. Tests compare it as one argument and inside whole command lines, so any change
// of spacing or order makes them fail.
const char kFilter[] = "^headAction=delete & ^headAction=move/delete";

// Answers every fstat scheduled on the store's context with the rows.
struct FstatRows {
  // The lambda holds this and reads rows only when an operation is scheduled, so a test may fill
  // rows after construction but must do so before the run. The object must not be copied or moved.
  // The connection hangs on guard and ends with it.
  FstatRows(FakeContext* context) {
    QObject::connect(context, &Op::Context::schedulingOperation, &guard, [this](const Op::Operation& op) {
      // The signal hands out a const reference, while posting a result needs a mutable task. An
      // operation that is not a task gives null here and is passed over, as is any command but
      // fstat.
      auto* task = qobject_cast<Op::Task*>(const_cast<Op::Operation*>(&op));
      if (!task || op.command() != QLatin1String("fstat")) return;
      for (const Op::Fstat& r : rows) {
        Op::ResultItem item(Op::ResultItem::FstatData);
        item.fstat = r;
        task->postResult(item);
      }
    });
  }
  // The defaults describe a file edited at head, had at revision 1 of 2 and not open. Tests change
  // just the arguments that matter to them.
  static Op::Fstat Row(const QString& depot, Op::FileOpenAction head = Op::FileAction_Edit, int have = 1,
                       Op::FileOpenAction open = Op::FileAction_None) {
    Op::Fstat r;
    r.disposition = Op::FileDisp_InDepot;
    r.depotPath = depot;
    // The replacement works on a copy because replace() changes its string in place:
    // //depot/d/f1.c gives //ws/d/f1.c. It minds case, so //Depot/A/x.c stays as it is.
    r.clientPath = QString(depot).replace("//depot/", "//ws/");
    r.haveRevision = have;
    r.headRevision = 2;
    r.headAction = head;
    r.openAction = open;
    return r;
  }

  QObject guard;
  QList<Op::Fstat> rows;
};

Op::QXPath Path(const char* p) { return Op::QXPath::FromQXEscapedPath(p); }

// Returns as soon as one done is in the spy, so it serves the first run only. A second run has to
// wait for a count of two, because the spy keeps the first signal.
bool Finish(QSignalSpy& done) { return QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000); }

TEST(FstatFileAgentTest, AWorkspaceListingSendsItsWordsAndNoPathsSendNothing) {
  FormStore store(true, 32, false);
  store.workspace("/ws");
  FstatFileAgent agent(store.stash.get());
  agent.setListType(Core::ClientPathSyntax);
  agent.setIncludeDirs(true);
  QSignalSpy done(&agent, &FstatFileAgent::done);
  agent.run(-1);
  // With no paths done comes from inside run(), so nothing waits here. The assertion is fatal
  // because the next line reads the first signal.
  ASSERT_EQ(done.size(), 1);
  EXPECT_FALSE(done[0][0].toBool());
  EXPECT_TRUE(store.commands("fstat").isEmpty());

  agent.addPathArgument(Path("//ws/dir/*"));
  agent.run(-1);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return done.size() == 2; }, 5000));
  const FakeContext::Record& r = store.context.records.last();
  // The client syntax gives -Olhp and the folders give -Dl. The filter goes out because deleted
  // files are hidden by default, and the paths come last.
  EXPECT_EQ(r.args, QStringList({"-Olhp", "-Dl", "-F", kFilter, "//ws/dir/*"}));
  EXPECT_TRUE(r.tagged);
  EXPECT_TRUE(done[1][0].toBool());

  // Below level 32 the folders are not asked for.
  FormStore old(true, 31, false);
  FstatFileAgent plain(old.stash.get());
  plain.setIncludeDirs(true);
  EXPECT_FALSE(plain.includeDirs());
}

TEST(FstatFileAgentTest, RowsAreAnnouncedInGrowingBatches) {
  const struct {
    int rows, announced;
  } cases[] = {{99, 1}, {100, 2}, {1099, 2}, {1100, 3}, {5100, 4}};
  for (const auto& c : cases) {
    FormStore store;
    FstatRows answer(&store.context);
    // Each row needs a path of its own, since rows with the same path would share an entry and
    // fileCount() would fall short of the number of rows.
    for (int i = 0; i < c.rows; ++i) answer.rows << FstatRows::Row(QString("//depot/d/f%1.c").arg(i));
    FstatFileAgent agent(store.stash.get());
    agent.setListType(Core::DepotPathSyntax);
    QSignalSpy ready(&agent, &FstatFileAgent::filesReady);
    QSignalSpy done(&agent, &FstatFileAgent::done);
    agent.addPathArgument(Path("//depot/d/*"));
    agent.run(-1);
    ASSERT_TRUE(Finish(done)) << c.rows;
    EXPECT_EQ(ready.size(), c.announced) << c.rows;
    EXPECT_EQ(agent.fileCount(), c.rows);
  }
}

TEST(FstatFileAgentTest, PathsDifferingInCaseShareAnEntryOnACaseIgnoringServer) {
  FormStore store(false);
  FstatRows answer(&store.context);
  // The two spellings differ in the folder as well as in the file name, so both levels of the tree
  // have to fold case for one entry to remain.
  answer.rows << FstatRows::Row("//Depot/A/x.c") << FstatRows::Row("//depot/a/X.C");
  FstatFileAgent agent(store.stash.get());
  agent.setListType(Core::DepotPathSyntax);
  EXPECT_FALSE(agent.caseSensitive());
  QSignalSpy done(&agent, &FstatFileAgent::done);
  agent.addPathArgument(Path("//depot/a/*"));
  agent.run(-1);
  ASSERT_TRUE(Finish(done));
  ASSERT_EQ(agent.fileCount(), 1);
  const Obj::ChildTable* folder = agent.tree()->value("//depot/a");
  ASSERT_TRUE(folder);
  // The key is the path in lower case, which matches neither row as it was sent. Lookups in the
  // tree need the same folding, as with //depot/a above.
  EXPECT_EQ(folder->keys(), QStringList({"//depot/a/x.c"}));
}

TEST(FstatFileAgentTest, FilesDeletedAtHeadShowWhenAskedOrWhenTheWorkspaceHasThem) {
  const struct {
    int level;
    int showDeleted;
    int have;
    Op::FileOpenAction open;
    bool shown;
  } cases[] = {{31, 0, 0, Op::FileAction_None, false},   {31, 1, 0, Op::FileAction_None, true},
               {26, 0, 1, Op::FileAction_None, true},    {26, 0, 0, Op::FileAction_Add, true},
               {26, 0, 0, Op::FileAction_Branch, true},  {26, 0, 0, Op::FileAction_Import, true},
               {26, 0, 0, Op::FileAction_MoveAdd, true}, {26, 0, 0, Op::FileAction_Edit, false}};
  for (const auto& c : cases) {
    FormStore store(true, c.level, false);
    FstatRows answer(&store.context);
    // The fake posts this row whether or not -F was sent, so in the first case it is the agent
    // itself that has to leave the file out.
    answer.rows << FstatRows::Row("//depot/d/gone.c", Op::FileAction_Delete, c.have, c.open);
    FstatFileAgent agent(store.stash.get());
    agent.setListType(Core::DepotPathSyntax);
    agent.setShowsDeletedFiles(c.showDeleted);
    QSignalSpy done(&agent, &FstatFileAgent::done);
    agent.addPathArgument(Path("//depot/d/*"));
    agent.run(-1);
    ASSERT_TRUE(Finish(done));
    EXPECT_EQ(agent.fileCount(), c.shown ? 1 : 0) << c.level << " " << c.open;
    // The server filter goes out from level 27 while deleted files are hidden.
    EXPECT_EQ(store.context.records.last().args.contains("-F"), c.level >= 27 && c.showDeleted == 0);
  }
}

TEST(FstatFileAgentTest, AQueuedBurstIsOneRunAndTheDepotRootIsNotQueued) {
  FormStore store;
  FstatFileAgent agent(store.stash.get());
  agent.setListType(Core::DepotPathSyntax);
  QSignalSpy done(&agent, &FstatFileAgent::done);
  // Nothing calls run() here: queueing starts the run by itself, after the loop has put all the
  // paths in.
  for (const char* p : {"//depot/a/*", "//", "//depot/b/*", "//depot/c/*"}) agent.queuePathArgument(Path(p));
  ASSERT_TRUE(Finish(done));
  const QStringList sent = store.commands("fstat");
  ASSERT_EQ(sent.size(), 1);
  // The root was queued between a and b, so sending it in its place would break this ending.
  EXPECT_TRUE(sent[0].endsWith(" //depot/a/* //depot/b/* //depot/c/*")) << sent[0].toStdString();
}

TEST(FstatFileAgentTest, TheHaveAnyFilesCheckWithoutAWorkspaceSendsNothing) {
  FormStore store;
  FstatFileAgent agent(store.stash.get());
  QSignalSpy done(&agent, &FstatFileAgent::done);
  agent.runHaveAnyFiles();
  // As with the empty path list, done comes within the call. Its flag is true, so having no
  // workspace is not reported as an empty one.
  ASSERT_EQ(done.size(), 1);
  EXPECT_TRUE(done[0][0].toBool());
  EXPECT_TRUE(store.commands("fstat").isEmpty());
}

TEST(FstatFileAgentTest, AWorkspaceWithoutFilesIsEmpty) {
  FormStore store(true, 31, false);
  store.workspace("/ws");
  Error e;
  e.Set(MsgDm::ExFILE) << "//...@ws";
  // Answers are looked up by the whole command line; the first list holds rows, the second
  // messages. One row would settle the question, hence -m1.
  store.context.script("fstat -Rh -m1 //...@ws", FakeContext::Answer{{}, {Op::Message(&e, StringTranslator())}});
  FstatFileAgent agent(store.stash.get());
  QSignalSpy done(&agent, &FstatFileAgent::done);
  agent.runHaveAnyFiles();
  ASSERT_TRUE(Finish(done));
  EXPECT_FALSE(done[0][0].toBool());
  EXPECT_EQ(store.commands("fstat"), QStringList({"fstat -Rh -m1 //...@ws"}));
  // Without an answer of none the workspace holds files.
  store.context.script("fstat -Rh -m1 //...@ws", FakeContext::Answer{});
  agent.runHaveAnyFiles();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return done.size() == 2; }, 5000));
  // This answer has neither rows nor messages and still gives true, so the "no such file" message
  // is what makes a workspace empty, not a lack of rows.
  EXPECT_TRUE(done[1][0].toBool());
}

TEST(FstatFileAgentTest, ALocalListingReportsFoldersOutsideTheViewAndMustReferToClientIsNoFailure) {
  FormStore store;
  store.workspace("/ws");
  const QString line = QString("fstat -Olhp -F %1 /out/* /ws/a/*").arg(kFilter);
  Error outside;
  outside.Set(MsgDm::ExVIEW) << "/out/*";
  Error refer;
  refer.Set(MsgDm::ReferClient) << "/ws/a/*" << "ws";
  store.context.script(line, FakeContext::Answer{{}, {Op::Message(&outside, StringTranslator()),
                                                      Op::Message(&refer, StringTranslator())}});
  FstatFileAgent agent(store.stash.get());
  agent.setListType(Core::LocalPathSyntax);
  QStringList notMapped;
  // The signal passes its path by reference, and the lambda copies it into the list while the
  // signal is being sent.
  QObject::connect(&agent, &FstatFileAgent::directoryNotMapped, [&notMapped](QString& p) { notMapped << p; });
  QSignalSpy done(&agent, &FstatFileAgent::done);
  agent.addPathArguments(Op::QXPathList() << Path("/out/*") << Path("/ws/a/*"));
  agent.run(-1);
  ASSERT_TRUE(Finish(done));
  EXPECT_EQ(store.commands("fstat"), QStringList({line}));
  EXPECT_TRUE(done[0][0].toBool());
  EXPECT_EQ(notMapped, QStringList({"/out/*"}));
  EXPECT_EQ(agent.unmappedDirectories(), QStringList({"/out"}));
  EXPECT_EQ(agent.fileCount(), 0) << "a local listing fills nothing";
}

TEST(FstatFileAgentTest, AFailedLocalRunDoesNotFailTheNext) {
  FormStore store;
  store.workspace("/ws");
  FstatFileAgent agent(store.stash.get());
  agent.setListType(Core::LocalPathSyntax);
  QSignalSpy done(&agent, &FstatFileAgent::done);
  // Only the line for the bad path is scripted to fail. The good path gets the fake's standard
  // answer, so a false flag on the second run could only be left over from the first.
  store.context.script(QString("fstat -Olhp -F %1 /ws/bad/*").arg(kFilter),
                       FakeContext::Answer{{}, {FakeContext::Failure("refused")}});
  agent.addPathArgument(Path("/ws/bad/*"));
  agent.run(-1);
  ASSERT_TRUE(Finish(done));
  EXPECT_FALSE(done[0][0].toBool());
  agent.addPathArgument(Path("/ws/good/*"));
  agent.run(-1);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return done.size() == 2; }, 5000));
  EXPECT_TRUE(done[1][0].toBool());
}

}  // namespace

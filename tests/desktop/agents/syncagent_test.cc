// The sync agent against the fake context: direct syncs and the list phase
// with its in-memory label, the sync limit by level, preview flags, the
// messages it turns into signals or lists (clobbered files only inside the
// workspace), reruns after the maximum duration, and list phases that fail
// or give no label.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "desktop/agents/syncagent.h"
#include "desktop/op/connectionpool.h"
#include "desktop/op/context.h"
#include "desktop/op/scheduler.h"
#include "support/msgclient.h"
#include "support/msgdm.h"
#include "support/msgrpc.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::SyncAgent;
using Obj::Testing::FormStore;

namespace {

Op::QXPath Path(const QString& p) { return Op::QXPath::FromUnescapedPath(p); }

using Obj::Testing::Msg;

// A sync agent on a store; the agency deletes it after done.
struct Syncer {
  explicit Syncer(int level = 32, bool workspace = false) : store(true, level, false) {
    if (workspace) store.workspace(root.path());
    agent = new SyncAgent(store.stash.get(), nullptr);
    QObject::connect(agent, &SyncAgent::done, &guard, [this](bool ok, const Obj::Agent&) { done << ok; });
    QObject::connect(&store.context, &Op::Context::schedulingOperation, &guard, [this](const Op::Operation& op) {
      if (op.command() == QLatin1String("sync")) limits << op.input(QStringLiteral("syncLimit"));
    });
  }
  bool finished() { return QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000); }
  QStringList sent() const {
    QStringList out;
    for (const QString& c : store.context.commandLines())
      if (c.startsWith("sync") || c.startsWith("list")) out << c;
    return out;
  }
  int poolLimit() { return store.context.scheduler()->connectionPool()->limit(); }

  QTemporaryDir root;
  FormStore store;
  SyncAgent* agent;
  QList<bool> done;
  QObject guard;
  QStringList limits;
};

TEST(SyncAgentTest, SeveralPathsOnLevel32GoThroughALabelAndOtherwiseStraightToSync) {
  const struct {
    int level;
    int paths;
    bool bypass;
    bool replica;
    QStringList sent;
  } cases[] = {
      {32, 1, false, false, {"sync //d/p0"}},
      {31, 2, false, false, {"sync //d/p0 //d/p1"}},
      {32, 2, true, false, {"sync //d/p0 //d/p1"}},
      {32, 2, false, true, {"sync //d/p0 //d/p1"}},
      {32, 2, false, false, {"list //d/p0 //d/p1", "sync @L,L"}},
  };
  for (const auto& c : cases) {
    Syncer s(c.level);
    if (c.replica) {
      s.store.context.script("info", FakeContext::Answer{{FormStore::Row({{"replica", "central:1666"}})}, {}});
      s.store.context.scheduleTask(Op::Operation::Create(Op::OP_INFO));
      s.store.context.deliver();
      ASSERT_TRUE(s.store.context.isTalkingToReplica());
    }
    s.store.context.script("list //d/p0 //d/p1", FakeContext::Answer{{FormStore::Row({{"label", "L"}})}, {}});
    for (int i = 0; i < c.paths; ++i) s.agent->addPathArgument(Path(QString("//d/p%1").arg(i)));
    s.agent->setBypassInMemoryLabels(c.bypass);
    s.agent->run();
    ASSERT_TRUE(s.finished()) << c.level << c.paths;
    EXPECT_TRUE(s.done[0]);
    EXPECT_EQ(s.sent(), c.sent) << c.level << c.paths << c.bypass << c.replica;
    EXPECT_EQ(s.poolLimit(), 8);
  }
}

TEST(SyncAgentTest, FlagsFollowTheModeAndTheLimitTheLevel) {
  const struct {
    int level;
    bool preview;
    bool force;
    int limit;
    const char* sent;
    const char* input;
  } cases[] = {
      {27, false, false, 10, "sync //d/f", "10"},
      {28, false, false, 10, "sync -m 10 //d/f", ""},
      {31, true, true, -1, "sync -f -n //d/f", ""},
      {31, false, true, -1, "sync -f //d/f", ""},
  };
  for (const auto& c : cases) {
    Syncer s(c.level);
    s.agent->addPathArgument(Path("//d/f"));
    s.agent->setForceSync(c.force);
    s.agent->syncLimit = c.limit;
    if (c.preview)
      s.agent->preview();
    else
      s.agent->run();
    ASSERT_TRUE(s.finished()) << c.sent;
    EXPECT_EQ(s.sent(), QStringList(c.sent));
    EXPECT_EQ(s.limits, QStringList(c.input)) << c.sent;
  }
}

TEST(SyncAgentTest, MessagesBecomeFileSignalsAndClobberedFilesInsideTheWorkspace) {
  Syncer s(31, true);
  const QString inside = QDir(s.root.path()).filePath("a.c");
  QFile(inside).open(QIODevice::WriteOnly);
  QTemporaryDir elsewhere;
  const QString outside = QDir(elsewhere.path()).filePath("b.c");
  QFile(outside).open(QIODevice::WriteOnly);
  // A link in the workspace to a file outside it is no workspace file.
  const QString link = QDir(s.root.path()).filePath("link.c");
  ASSERT_TRUE(QFile::link(outside, link));

  s.store.context.script(
      "sync //d/...",
      FakeContext::Answer{{},
                          {Msg(MsgDm::SyncAdd, "//d/n.c", "#3", "/ws/n.c"),
                           Msg(MsgDm::SyncDelete, "//d/old.c", "#4", "/ws/old.c"),
                           Msg(MsgDm::SyncIntegDelete, "//d/del.c", "#1", "move/delete"),
                           Msg(MsgDm::SyncIntegDelete, "//d/ed.c", "#1", "edit"),
                           Msg(MsgDm::ExUPTODATE, "//d/f.c#head"),
                           Msg(MsgClient::ClobberFile, inside.toStdString().c_str()),
                           Msg(MsgClient::ClobberFile, outside.toStdString().c_str()),
                           Msg(MsgClient::ClobberFile, link.toStdString().c_str())}});
  qRegisterMetaType<SyncAgent::FileAction>();
  QSignalSpy added(s.agent, &SyncAgent::fileAdded);
  QSignalSpy deleted(s.agent, &SyncAgent::fileDeleted);
  QSignalSpy unchanged(s.agent, &SyncAgent::fileUnchanged);
  s.agent->addPathArgument(Path("//d/..."));
  s.agent->run();
  ASSERT_TRUE(s.finished());
  ASSERT_EQ(added.size(), 1);
  EXPECT_EQ(added[0], QVariantList({"//d/n.c", 3, "/ws/n.c"}));
  ASSERT_EQ(deleted.size(), 1);
  EXPECT_EQ(deleted[0], QVariantList({"//d/old.c", 4, "/ws/old.c"})) << "the workspace's revision";
  ASSERT_EQ(unchanged.size(), 3);
  EXPECT_EQ(unchanged[0][0].toString(), "//d/del.c");
  EXPECT_EQ(unchanged[0][1].value<SyncAgent::FileAction>(), SyncAgent::OpenedForDelete);
  EXPECT_EQ(unchanged[1][1].value<SyncAgent::FileAction>(), SyncAgent::OpenedNotChanged);
  EXPECT_EQ(unchanged[2][0].toString(), "//d/f.c");
  EXPECT_EQ(unchanged[2][1].value<SyncAgent::FileAction>(), SyncAgent::UpToDate);
  EXPECT_TRUE(s.agent->openedFilesSkipped());
  EXPECT_EQ(s.agent->clobberedFiles, QStringList({inside}));
}

TEST(SyncAgentTest, ASyncCutOffByTheMaximumDurationRunsAgainThreeTimes) {
  Syncer s(31);
  s.store.context.script("sync -n //d/f", FakeContext::Answer{{}, {Msg(MsgRpc::MaxWait, "read", "10")}});
  int passed = 0;
  QObject::connect(s.agent, &Obj::Agent::message, &s.guard, [&] { ++passed; });
  s.agent->addPathArgument(Path("//d/f"));
  s.agent->preview();
  ASSERT_TRUE(s.finished());
  EXPECT_EQ(s.done, QList<bool>({false})) << "no done between the runs";
  EXPECT_EQ(s.sent(), QStringList({"sync -n //d/f", "sync -n //d/f", "sync -n //d/f", "sync -n //d/f"})) << "the same mode each time";
  EXPECT_EQ(passed, 1) << "the last cut-off is reported";
}

TEST(SyncAgentTest, AListPhaseThatFailsOrGivesNoLabelStillEnds) {
  const struct {
    FakeContext::Answer list;
    bool success;
    QStringList sent;
  } cases[] = {
      {FakeContext::Answer{{}, {FakeContext::Failure("no such file")}}, false, {"list //d/a //d/b"}},
      {FakeContext::Answer{{FormStore::Row({{"other", "x"}})}, {}}, true, {"list //d/a //d/b", "sync //d/a //d/b"}},
  };
  for (const auto& c : cases) {
    Syncer s(33);
    s.store.context.script("list //d/a //d/b", c.list);
    s.agent->addPathArguments(Op::QXPathList::FromUnescaped({"//d/a", "//d/b"}));
    s.agent->run();
    ASSERT_TRUE(s.finished()) << c.success;
    EXPECT_EQ(s.done[0], c.success);
    EXPECT_EQ(s.sent(), c.sent);
    EXPECT_EQ(s.poolLimit(), 8);
  }
}

TEST(SyncAgentTest, NoPathsEndsAtOnceWithFalse) {
  Syncer s;
  s.agent->run();
  ASSERT_EQ(s.done.size(), 1);
  EXPECT_FALSE(s.done[0]);
  EXPECT_TRUE(s.sent().isEmpty());
}

}  // namespace

namespace {

TEST(SyncAgentTest, SkippedOpenedFilesReloadThePendingChangesAfterARealSyncOnly) {
  for (bool preview : {false, true}) {
    Syncer s(31);
    s.store.context.script("sync //d/f", FakeContext::Answer{{}, {Msg(MsgDm::SyncIntegUpdate, "//d/f", "#2")}});
    s.store.context.script("sync -n //d/f", FakeContext::Answer{{}, {Msg(MsgDm::SyncIntegUpdate, "//d/f", "#2")}});
    s.agent->addPathArgument(Path("//d/f"));
    if (preview)
      s.agent->preview();
    else
      s.agent->run();
    ASSERT_TRUE(s.finished());
    s.store.context.deliver();
    const QStringList after = s.store.context.commandLines().mid(s.store.context.commandLines().indexOf(
        preview ? "sync -n //d/f" : "sync //d/f") + 1);
    EXPECT_EQ(after.filter(QRegularExpression("^changes ")).size(), preview ? 0 : 1)
        << preview << after.join(",").toStdString();
  }
}

}  // namespace

// The reconcile agent against the fake context: the command line it builds,
// wildcard add paths expanded from a real folder tree into depot paths that
// keep their folders, what is logged, opened and refused files, and the
// handler's answers to a sync first.

#include "desktop/windows/diff/reconcileagent.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "desktop/op/context.h"
#include "support/msgclient.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::ReconcileAgent;
using Obj::Testing::FormStore;
using Obj::Testing::Msg;

namespace {

// Answers every question with a set decision.
class SyncHandler : public QObject {
  Q_OBJECT
 public:
  // The agent cannot know this test class, so the method has to be invokable by name. With the
  // answers used below, 0 ends the run, 1 syncs and then reconciles, and 2 reconciles without the
  // sync.
  Q_INVOKABLE int handleFilesNeedingSync(int count, QObject*) {
    calls << QString("sync:%1").arg(count);
    return answer;
  }
  // Notes the number of files, not their names: one kept file gives "writable:1".
  Q_INVOKABLE int handleWritableFiles(const QStringList files, QObject*) {
    calls << "writable:" + QString::number(files.size());
    return answer;
  }
  QStringList calls;
  // 0 is the answer that stops a run waiting on a sync.
  int answer = 0;
};

// A reconcile agent on a store with the workspace ws over a temporary root.
struct Reconciler {
  // The handler member exists either way, but the agent learns of it only with withHandler;
  // without it handler.calls has to stay empty.
  explicit Reconciler(bool withHandler = false) : store(true, 32, false) {
    store.workspace(root.path());
    agent = new ReconcileAgent(store.stash.get(), withHandler ? &handler : nullptr);
    QObject::connect(agent, &ReconcileAgent::done, &guard, [this](bool ok, const Obj::Agent&) { done << ok; });
    // Read when the operation is scheduled, one entry for each reconcile command.
    QObject::connect(&store.context, &Op::Context::schedulingOperation, &guard, [this](const Op::Operation& op) {
      if (op.command() == QLatin1String("reconcile")) argsHidden << op.suppressArgumentsInLog();
    });
  }
  // The QPointer is null if the agent is already gone, and a finished agent is left alone. What
  // remains is one still running, say after a wait that timed out; it is deleted here, while the
  // store it works on still exists.
  ~Reconciler() {
    if (agent && !agent->isFinished()) delete agent.data();
  }
  // done gets an entry for every signal, so comparing the whole list also catches an agent that
  // ends twice.
  bool finished() { return QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000); }
  QString local(const QString& rel) const { return QDir(root.path()).filePath(rel); }
  bool file(const QString& rel) {
    // The folders have to exist before a file can be written into them.
    QDir().mkpath(QFileInfo(local(rel)).absolutePath());
    return WriteFile(local(rel), "x\n");
  }
  QStringList sent() const { return store.commands("reconcile"); }
  // Built from the escaped form, so that "..." stands for a wildcard and not for three dots in a
  // name. The depot path is the base under which the files found are sent: "src..." with
  // //depot/src turns src/sub/a.c into //depot/src/sub/a.c.
  Op::QXPath wildcard(const QString& rel, const QString& depot) const {
    Op::QXPath p = Op::QXPath::FromQXEscapedPath(local(rel));
    p.setUnescapedDepotPathForAdd(depot);
    return p;
  }

  // The first member, so it is destroyed last and the folder outlives the store and the agent.
  QTemporaryDir root;
  FormStore store;
  SyncHandler handler;
  QPointer<ReconcileAgent> agent;
  QList<bool> done;
  QList<bool> argsHidden;
  // Context object of the connections. As the last member it is destroyed first, which cuts them
  // before the lists they write to are gone.
  QObject guard;
};

// The add path is handed over last and still has to come first on the line. A preview adds -n, and
// a change adds -c with its number.
TEST(ReconcileAgentTest, TheCommandLineCarriesTheFlagsThenTheAddPathsThenThePathArguments) {
  const struct {
    bool preview;
    const char* change;
    const char* sent;
  } cases[] = {
      {true, "12", "reconcile -ead -f -n -c 12 //depot/new.c //depot/a.c //depot/gone.c"},
      {false, "", "reconcile -ead -f //depot/new.c //depot/a.c //depot/gone.c"},
  };
  for (const auto& c : cases) {
    Reconciler r;
    r.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/a.c"));
    r.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/gone.c"));
    r.agent->addAddPathArguments(Op::QXPathList(Op::QXPath::FromUnescapedPath("//depot/new.c")));
    // The empty string of the second case must leave out -c altogether, not send it without a
    // number.
    r.agent->limitToPendingChange(c.change);
    if (c.preview)
      r.agent->preview();
    else
      r.agent->run();
    ASSERT_TRUE(r.finished()) << c.sent;
    EXPECT_TRUE(r.done[0]);
    // Comparing with a list of one also proves that no second reconcile was sent.
    EXPECT_EQ(r.sent(), QStringList(c.sent));
  }
}

TEST(ReconcileAgentTest, RunsWithOnlyOneKindOfPathStillRunAndNoPathsFail) {
  {
    Reconciler r;
    r.agent->addAddPathArguments(Op::QXPathList(Op::QXPath::FromUnescapedPath("//depot/new.c")));
    r.agent->run();
    ASSERT_TRUE(r.finished());
    EXPECT_EQ(r.sent(), QStringList("reconcile -ead -f //depot/new.c"));
  }
  {
    Reconciler r;
    r.agent->run();
    ASSERT_TRUE(r.finished());
    // Without any path the agent still reports its end, as a failure, and sends nothing.
    EXPECT_FALSE(r.done[0]);
    EXPECT_TRUE(r.sent().isEmpty());
  }
}

TEST(ReconcileAgentTest, AWildcardAddPathSendsEachFileUnderItsDepotBaseWithItsFolders) {
  Reconciler r;
  ASSERT_TRUE(r.file("src/sub/a.c"));
  // srcx begins with src, so a plain comparison of prefixes would take this file for the first
  // wildcard as well.
  ASSERT_TRUE(r.file("srcx/b.c"));
  // "src..." reads the folder src; srcx/b.c is the second path's.
  r.agent->addAddPathArguments(
      QList<Op::QXPath>{r.wildcard("src...", "//depot/src"), r.wildcard("srcx/...", "//depot/srcx/")});
  r.agent->run();
  ASSERT_TRUE(r.finished());
  EXPECT_TRUE(r.done[0]);
  // Two wildcards still make a single command.
  ASSERT_EQ(r.sent().size(), 1);
  // The scan's order is the file system's.
  QStringList words = r.sent()[0].split(' ');
  // Three words for the command and its flags, two for the files found.
  ASSERT_EQ(words.size(), 5) << r.sent()[0].toStdString();
  EXPECT_EQ(words.mid(0, 3).join(' '), "reconcile -ead -f");
  words = words.mid(3);
  words.sort();
  EXPECT_EQ(words, QStringList({"//depot/src/sub/a.c", "//depot/srcx/b.c"}));
}

// Differs from a run without paths: here a path was given and merely matched no file, so the run
// counts as successful.
TEST(ReconcileAgentTest, AWildcardThatFindsNothingFinishesWithoutTheServer) {
  Reconciler r;
  ASSERT_TRUE(QDir().mkpath(r.local("empty")));
  r.agent->addAddPathArguments(Op::QXPathList(r.wildcard("empty/...", "//depot/empty")));
  r.agent->run();
  ASSERT_TRUE(r.finished());
  EXPECT_TRUE(r.done[0]);
  EXPECT_TRUE(r.sent().isEmpty()) << r.sent().join(",").toStdString();
}

TEST(ReconcileAgentTest, MoreThanFivePathArgumentsAreNotLogged) {
  // The two sides of the limit: with 5 paths the arguments are logged, with 6 they are suppressed.
  for (int n : {5, 6}) {
    Reconciler r;
    for (int i = 0; i < n; ++i) r.agent->addPathArgument(Op::QXPath::FromUnescapedPath(QString("//depot/f%1").arg(i)));
    r.agent->run();
    ASSERT_TRUE(r.finished());
    EXPECT_EQ(r.argsHidden, QList<bool>({n > 5})) << n;
  }
}

// Three different messages count as a refusal: opened elsewhere, already opened, and a remote
// file. One of them is enough to fail the run, but files reported after it are still passed on, as
// r.c is in the second case.
TEST(ReconcileAgentTest, OpenedFilesAreReportedAndOneRefusalFailsTheRunOnce) {
  const struct {
    const char* what;
    QList<Op::Message> messages;
    bool ok;
    int locked;
  } cases[] = {
      {"opened and reopened",
       {Msg(MsgDm::OpenSuccess, "//depot/a%40b.c", "#3", "edit"),
        Msg(MsgDm::ReopenData, "//depot/r.c", "#1", "", "", "")},
       true,
       0},
      {"one refused",
       {Msg(MsgDm::OpenSuccess, "//depot/a%40b.c", "#3", "edit"), Msg(MsgDm::OpenXOpened, "//depot/x.c", "edit"),
        Msg(MsgDm::ReopenData, "//depot/r.c", "#1", "", "", "")},
       false,
       1},
      {"already opened", {Msg(MsgDm::OpenAlready, "//depot/x.c", "edit")}, false, 1},
      {"remote", {Msg(MsgDm::NoDelete, "//remote/x.c")}, false, 1},
  };
  for (const auto& c : cases) {
    Reconciler r;
    // The answer is tied to this exact command line, so the agent must send precisely that to
    // receive the messages.
    r.store.context.script("reconcile -ead -f //depot/...", FakeContext::Answer{{}, c.messages});
    QSignalSpy opened(r.agent, &ReconcileAgent::fileCheckedOut);
    QSignalSpy locked(r.agent, &ReconcileAgent::fileLocked);
    // Escaped on purpose: "..." has to reach the server as a wildcard.
    r.agent->addPathArgument(Op::QXPath::FromQXEscapedPath("//depot/..."));
    r.agent->run();
    ASSERT_TRUE(r.finished()) << c.what;
    EXPECT_EQ(r.done, QList<bool>({c.ok})) << c.what;
    EXPECT_EQ(locked.size(), c.locked) << c.what;
    // The cases with one message hold just a refusal; the longer ones contain both an opened and a
    // reopened file.
    if (c.messages.size() > 1) {
      ASSERT_EQ(opened.size(), 2) << c.what;
      // The server's %40 arrives decoded as @. The last value tells a reopened file, true, from a
      // newly opened one, false.
      EXPECT_EQ(opened[0], QVariantList({"//depot/a@b.c", "#3", false})) << c.what;
      EXPECT_EQ(opened[1], QVariantList({"//depot/r.c", "#1", true})) << c.what;
    }
  }
}

TEST(ReconcileAgentTest, WritableFilesTheCommandKeptGoToTheHandlerOnly) {
  for (bool withHandler : {false, true}) {
    Reconciler r(withHandler);
    r.store.context.script("reconcile -ead -f //depot/a.c",
                           FakeContext::Answer{{}, {Msg(MsgClient::ClobberFile, "/ws/a.c")}});
    r.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/a.c"));
    r.agent->run();
    ASSERT_TRUE(r.finished());
    // Without a handler the run ends all the same and nobody is asked.
    EXPECT_EQ(r.handler.calls, withHandler ? QStringList("writable:1") : QStringList()) << withHandler;
  }
}

// previewSync first sends sync -n and then lets the handler decide. Having no handler has the same
// effect as the answer 0: nothing but the preview is sent, and the run fails.
TEST(ReconcileAgentTest, ASyncFirstReconcilesOnlyWhenTheHandlerSaysSo) {
  const struct {
    bool handler;
    int answer;
    QStringList sent;
    bool ok;
  } cases[] = {
      {false, 0, {"sync -n //depot/a.c"}, false},
      {true, 0, {"sync -n //depot/a.c"}, false},
      {true, 1, {"sync -n //depot/a.c", "sync //depot/a.c", "reconcile -ead -f //depot/a.c"}, true},
      {true, 2, {"sync -n //depot/a.c", "reconcile -ead -f //depot/a.c"}, true},
      // No answer of the protocol: the run ends, failed.
      {true, 5, {"sync -n //depot/a.c"}, false},
  };
  for (const auto& c : cases) {
    Reconciler r(c.handler);
    r.handler.answer = c.answer;
    // One file in the preview's answer, hence the "sync:1" expected from the handler.
    r.store.context.script("sync -n //depot/a.c",
                           FakeContext::Answer{{FormStore::Row({{"depotFile", "//depot/a.c"}, {"rev", "2"},
                                                                {"action", "updated"}})},
                                               {}});
    r.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/a.c"));
    r.agent->previewSync();
    ASSERT_TRUE(r.finished()) << c.answer;
    r.store.context.deliver();
    QStringList sent;
    // Other commands on the connection are left out, while the order of these two kinds is kept
    // and compared.
    for (const QString& s : r.store.context.commandLines())
      if (s.startsWith("sync") || s.startsWith("reconcile")) sent << s;
    EXPECT_EQ(sent, c.sent) << c.answer;
    // One entry in each case: even a run that was stopped has to report its end, and just once.
    EXPECT_EQ(r.done, QList<bool>({c.ok})) << c.answer;
    EXPECT_EQ(r.handler.calls, c.handler ? QStringList("sync:1") : QStringList()) << c.answer;
  }
}

}  // namespace

#include "reconcileagent_test.moc"

// The revert agent against the fake context: the command it builds from its
// flags, pending change and paths, a reset, nothing to revert, and the
// messages it turns into signals.

#include "desktop/agents/revertagent.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "desktop/obj/stash.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::RevertAgent;
using Obj::Testing::FormStore;

namespace {

using Obj::Testing::Msg;

// Holds a store, one revert agent and the results of its runs. The agent is made from the store's
// stash, so it has to go first: the destructor's body deletes it before any member is destroyed.
struct Reverter {
  Reverter() : store(true, 33, false) {
    Op::Configuration c = store.context.configuration();
    c.setClient("ws");
    store.context.setConfiguration(c);
    agent = new RevertAgent(store.stash.get());
    // With guard as the receiver, the connection ends when guard is destroyed. It is declared last
    // and so goes before done, which the lambda writes to.
    QObject::connect(agent, &RevertAgent::done, &guard, [this](bool ok) { done << ok; });
  }
  // Agents that are not single shots live until their user ends them.
  ~Reverter() { delete agent.data(); }
  // Here n counts the runs since the fixture was made, not since the last wait, so a second run is
  // awaited with finished(2).
  bool finished(int n = 1) { return QxTest::WaitUntil([&] { return done.size() >= n; }, 5000); }
  QStringList sent() const { return store.commands("revert"); }

  FormStore store;
  // Turns null when the agent deletes itself; the destructor then deletes a null pointer, which
  // does nothing.
  QPointer<RevertAgent> agent;
  QList<bool> done;
  QObject guard;
};

TEST(RevertAgentTest, TheCommandFollowsTheFlagsTheChangeAndThePaths) {
  // With -a the change alone is enough, while a plain revert of change 12 gets the whole
  // workspace, //ws/..., as its path. Paths that were given take the place of that one. An empty
  // change adds no -c, and an @ in a path is sent as %40.
  const struct {
    const char* what;
    bool preview;
    bool unchanged;
    bool keep;
    const char* change;
    QStringList paths;
    const char* sent;
  } cases[] = {
      {"unchanged files of a change, previewed", true, true, false, "12", {}, "revert -a -n -c 12"},
      {"a whole change", false, false, false, "12", {}, "revert -c 12 //ws/..."},
      {"a change limited to paths", false, false, false, "12", {"//depot/a.c"}, "revert -c 12 //depot/a.c"},
      {"records only", false, false, true, "", {"//depot/p 1", "//depot/p@2"}, "revert -k //depot/p 1 //depot/p%402"},
  };
  for (const auto& c : cases) {
    Reverter r;
    if (c.unchanged) r.agent->limitToUnchanged();
    if (c.keep) r.agent->revertNoRefresh();
    r.agent->limitToPendingChange(c.change);
    r.agent->addPathArguments(Op::QXPathList::FromUnescaped(c.paths));
    // Either call starts the run, and preview() adds -n. It comes after the change was set, yet -n
    // stands before -c, so the order of the flags does not follow the order of the calls.
    if (c.preview)
      r.agent->preview();
    else
      r.agent->run();
    ASSERT_TRUE(r.finished()) << c.what;
    EXPECT_EQ(r.sent(), QStringList(c.sent)) << c.what;
  }
}

TEST(RevertAgentTest, AResetClearsEverythingAndNothingToRevertSendsNothing) {
  Reverter r;
  r.agent->limitToUnchanged();
  r.agent->revertNoRefresh();
  r.agent->limitToPendingChange("12");
  r.agent->reset();
  EXPECT_TRUE(r.agent->getPendingChangeLimit().isEmpty());
  // With no path and no change there is nothing to revert, so done comes with false and no command
  // is sent.
  r.agent->run();
  ASSERT_TRUE(r.finished());
  EXPECT_EQ(r.done, QList<bool>({false}));
  EXPECT_TRUE(r.sent().isEmpty());
  r.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/a.c"));
  r.agent->run();
  ASSERT_TRUE(r.finished(2));
  // The bare command shows that the reset cleared the two flags as well as the change, since -a,
  // -k and -c are all absent. It also shows that the agent can be used again after a run that
  // failed.
  EXPECT_EQ(r.sent(), QStringList({"revert //depot/a.c"}));
}

TEST(RevertAgentTest, MessagesBecomeRevertedMovedAndPurgedFiles) {
  Reverter r;
  // One message for each way out: the first two become fileReverted, the next two fileMoved and
  // purgedFile. Of the last two only ExHAVE is passed on through the message signal.
  r.store.context.script("revert //depot/...",
                         FakeContext::Answer{{},
                                             {Msg(MsgDm::ReleaseRevert, "//depot/a%40b.c", "#2", "edit"),
                                              Msg(MsgDm::ReleaseAbandon, "//depot/n.c", "#none", "add"),
                                              Msg(MsgDm::ReleaseHasMoved, "//depot/m.c", "#1"),
                                              Msg(MsgServer::CantRevertToPurged, "//depot/p.c"),
                                              Msg(MsgDm::ExHAVE, "//depot/x.c"),
                                              Msg(MsgDm::ExVIEW, "//depot/y.c")}});
  QSignalSpy reverted(r.agent, &RevertAgent::fileReverted);
  QSignalSpy moved(r.agent, &RevertAgent::fileMoved);
  QSignalSpy purged(r.agent, &RevertAgent::purgedFile);
  QStringList passed;
  QObject::connect(r.agent, &Obj::Agent::message, &r.guard,
                   [&](const Op::Message& m, const Op::Operation*) { passed << m.formatted().trimmed(); });
  // Starts as true, so the check below also fails if the handler did not run. The handler asks the
  // operation itself whether it keeps the purged file's error out of the dialog.
  bool purgedDialog = true;
  QObject::connect(&r.store.context, &Op::Context::schedulingOperation, &r.guard, [&](const Op::Operation& op) {
    purgedDialog = !op.suppressErrorDialogForMessage(MsgServer::CantRevertToPurged.code);
  });
  r.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/..."));
  r.agent->run();
  ASSERT_TRUE(r.finished());
  ASSERT_EQ(reverted.size(), 2);
  // The %40 of the message is an @ again in the signal, and the revision #2 is left out.
  EXPECT_EQ(reverted[0], QVariantList({"//depot/a@b.c", "edit"}));
  EXPECT_EQ(reverted[1], QVariantList({"//depot/n.c", "add"}));
  ASSERT_EQ(moved.size(), 1);
  // The message names only the one path, and the signal's second argument is empty.
  EXPECT_EQ(moved[0], QVariantList({"//depot/m.c", ""}));
  ASSERT_EQ(purged.size(), 1);
  EXPECT_EQ(purged[0][0].toString(), "//depot/p.c");
  EXPECT_FALSE(purgedDialog);
  EXPECT_EQ(passed, QStringList({"//depot/x.c - file(s) not on client."}));
}

TEST(RevertAgentTest, AnAutoDeletingAgentGoesAfterItsDone) {
  Reverter r;
  QPointer<RevertAgent> agent = r.agent;
  agent->setAutoDelete();
  agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/a.c"));
  agent->run();
  ASSERT_TRUE(r.finished());
  // The deletion may need more turns of the event loop after done, hence a second wait. The
  // fixture's own pointer is null by then as well.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return agent.isNull(); }, 5000));
  EXPECT_EQ(r.done, QList<bool>({true}));
}

}  // namespace

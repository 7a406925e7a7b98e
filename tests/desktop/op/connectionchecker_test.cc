// The connection checker against the client library's scripted peer: which
// commands each request runs and the status each kind of answer gives.

#include "desktop/op/connectionchecker.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <functional>

#include "support/msgdm.h"
#include "support/msgserver.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

// Adds nothing to its base and only gives the suite its name. Answers are scripted before Connect
// points the context at the peer, and Finish comes before Commands reads what the peer received.
class ConnectionCheckerTest : public PeerContextTest {};

// Names both a user and a client, so a check gets past its info step. In the cases below,
// *unknown* in either place stands for a missing one.
const ScriptedPeer::Vars kKnownUser = {{"userName", "bob"}, {"clientName", "ws"}};

// The script gives the peer's answers to particular commands; a command it leaves out still ends
// without error, which is how protects passes in the password-only case. The expected commands
// prove both the order of the steps and that nothing runs after the one that decides the status.
TEST_F(ConnectionCheckerTest, EachRequestRunsItsStepsAndEndsWithOneStatus) {
  struct Case {
    const char* what;
    CheckConnectionRequest request;
    // Matters behind an authentication server: at 29 the step after users is spec -o job, at 33 it
    // is protects -m.
    const char* serverLevel;  // "server2" of the peer; null: none
    std::function<void(ScriptedPeer&)> script;
    CheckConnectionStatus status;
    QStringList commands;
  } cases[] = {
      {"nothing to check", CheckNone, nullptr, [](ScriptedPeer&) {}, CheckOk, {}},
      {"port only", CheckPortOnly, nullptr,
       [](ScriptedPeer& p) { p.On("info").Send("client-FstatInfo", {{"userName", "*unknown*"}}); },
       CheckOk, {"info"}},
      {"a known user", CheckPortAndUser, nullptr,
       [](ScriptedPeer& p) { p.On("info").Send("client-FstatInfo", kKnownUser); }, CheckOk, {"info"}},
      {"a missing user, no authentication server", CheckAll, nullptr,
       [](ScriptedPeer& p) { p.On("info").Send("client-FstatInfo", {{"userName", "*unknown*"}}); },
       CheckBadUser, {"info"}},
      {"everything", CheckAll, nullptr,
       [](ScriptedPeer& p) {
         p.On("info").Send("client-FstatInfo", kKnownUser);
         p.On("protects").Send("client-FstatInfo", {{"permMax", "write"}});
         p.On("client").Send("client-FstatInfo", {{"Client", "ws"}, {"Root", "/nowhere/ws"}});
       },
       CheckOk, {"info", "protects -m", "client -o"}},
      {"the password only", CheckPortUserAndPassword, nullptr,
       [](ScriptedPeer& p) { p.On("info").Send("client-FstatInfo", kKnownUser); }, CheckOk,
       {"info", "protects -m"}},
      {"no permission still proves the password", CheckAll, nullptr,
       [](ScriptedPeer& p) {
         // A refusal for lack of permission comes from a server that has accepted the login, so
         // the check goes on to the client step instead of stopping.
         p.On("info").Send("client-FstatInfo", kKnownUser);
         p.On("protects").Send("client-Message", ErrorVars(MakeError(MsgDm::NoPerms)));
       },
       CheckOk, {"info", "protects -m", "client -o"}},
      {"an unknown client", CheckAll, nullptr,
       [](ScriptedPeer& p) {
         // The missing client is known from info already, but protects still runs before it is
         // reported. With the client known to be missing, client -o is not sent.
         p.On("info").Send("client-FstatInfo", {{"userName", "bob"}, {"clientName", "*unknown*"}});
       },
       CheckBadClient, {"info", "protects -m"}},
      {"a must-set password", CheckAll, nullptr,
       [](ScriptedPeer& p) {
         p.On("info").Send("client-FstatInfo", kKnownUser);
         p.On("protects").Send("client-Message", ErrorVars(MakeError(MsgServer::MustSetPassword)));
       },
       CheckPasswordMustBeSet, {"info", "protects -m"}},
      {"a weak password", CheckAll, nullptr,
       [](ScriptedPeer& p) {
         p.On("info").Send("client-FstatInfo", kKnownUser);
         p.On("protects").Send("client-Message", ErrorVars(MakeError(MsgServer::WeakPassword)));
       },
       CheckPasswordMustBeReset, {"info", "protects -m"}},
      {"a workspace locked to another host", CheckAll, nullptr,
       [](ScriptedPeer& p) {
         // The host shows up only in the workspace's own fields, so this status needs the last
         // step; info and protects give no hint of it.
         p.On("info").Send("client-FstatInfo", kKnownUser);
         p.On("client").Send("client-FstatInfo", {{"Client", "ws"}, {"Host", "elsewhere"}, {"Root", "/w"}});
       },
       CheckClientLockedToHost, {"info", "protects -m", "client -o"}},
      {"an unexpected failure", CheckPortOnly, nullptr,
       [](ScriptedPeer& p) { p.On("info").Send("client-Message", ErrorVars(MakeError(MsgDm::ProtectsEmpty))); },
       CheckFailed, {"info"}},
      {"a missing user behind an old authentication server", CheckAll, "29",
       [](ScriptedPeer& p) {
         // info does not know the user but names an authentication server, so the verdict is put
         // off: users bob asks again, and its answer without an error lets the check go on.
         p.On("info").Send("client-FstatInfo", {{"userName", "*unknown*"}, {"authServer", "auth:1666"}});
       },
       CheckOk, {"info", "users bob", "spec -o job", "client -o"}},
      {"a missing user behind a newer authentication server", CheckAll, "33",
       [](ScriptedPeer& p) {
         p.On("info").Send("client-FstatInfo", {{"userName", "*unknown*"}, {"authServer", "auth:1666"}});
       },
       CheckOk, {"info", "users bob", "protects -m", "client -o"}},
      {"a user the authentication server does not know", CheckAll, "33",
       [](ScriptedPeer& p) {
         p.On("info").Send("client-FstatInfo", {{"userName", "*unknown*"}, {"authServer", "auth:1666"}});
         // Here users answers that there is no bob, which settles the status as a bad user before
         // any later step runs.
         Error none;
         none.Set(MsgDm::ExUSER) << "bob";
         p.On("users").Send("client-Message", ErrorVars(none));
       },
       CheckBadUser, {"info", "users bob"}},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer;
    if (c.serverLevel) peer.SetProtocol("server2", c.serverLevel);
    c.script(peer);
    Connect(peer);
    ConnectionChecker checker(&context);
    QSignalSpy done(&checker, &ConnectionChecker::done);
    EXPECT_EQ(checker.check(c.request), c.status) << c.what;
    // Asserted because the next line indexes the first entry. One signal is expected even for a
    // blocking check and for CheckNone, which runs no command.
    ASSERT_EQ(done.size(), 1) << c.what;
    EXPECT_EQ(done[0][0].value<CheckConnectionStatus>(), c.status) << c.what;
    EXPECT_FALSE(checker.isBusy()) << c.what;
    Finish();
    EXPECT_EQ(Commands(peer), c.commands) << c.what;
  }
}

// The server's error is turned into a status alone: the listener hears nothing, and the caller has
// the result of check to go by.
TEST_F(ConnectionCheckerTest, AUnicodeServerIsReportedWithoutPassingItsMessageOn) {
  ScriptedPeer peer;
  peer.On("info").Send("client-Message", ErrorVars(MakeError(MsgServer::Unicode)));
  Connect(peer);
  ConnectionChecker checker(&context);
  QStringList passed;
  QObject::connect(&checker, &ConnectionChecker::message,
                   [&](const Operation&, const Op::Message& m) { passed << m.formatted().trimmed(); });
  EXPECT_EQ(checker.check(CheckAll), CheckUnicodeRequired);
  EXPECT_TRUE(passed.isEmpty());
  Finish();
}

TEST_F(ConnectionCheckerTest, ABadPasswordIsReported) {
  ScriptedPeer peer;
  peer.On("info").Send("client-FstatInfo", kKnownUser);
  peer.On("protects").Send("client-Message", ErrorVars(MakeError(MsgServer::BadPassword)));
  Connect(peer);
  ConnectionChecker checker(&context);
  EXPECT_EQ(checker.check(CheckAll), CheckBadPassword);
  Finish();
  EXPECT_EQ(Commands(peer), QStringList({"info", "protects -m"}));
}

TEST_F(ConnectionCheckerTest, OneCheckAtATime) {
  ScriptedPeer peer;
  peer.On("info").Send("client-FstatInfo", kKnownUser);
  Connect(peer);
  ConnectionChecker checker(&context);
  QSignalSpy done(&checker, &ConnectionChecker::done);
  checker.start(CheckPortAndUser);
  EXPECT_TRUE(checker.isBusy());
  // CheckNone needs no command and could be done first if it were accepted, so an early or second
  // done would give it away.
  checker.start(CheckNone);  // ignored: no second done, no early one
  EXPECT_TRUE(done.isEmpty());
  ASSERT_TRUE(done.wait(20000));
  EXPECT_EQ(done.size(), 1);
  EXPECT_EQ(done[0][0].value<CheckConnectionStatus>(), CheckOk);
  // Reusable once done.
  EXPECT_EQ(checker.check(CheckNone), CheckOk);
  Finish();
  EXPECT_EQ(Commands(peer), QStringList{"info"});
}

// The server falls silent at each step of a check in turn: the check ends
// at its deadline, having sent the steps up to the silent one and told
// only that the server did not answer.
TEST_F(ConnectionCheckerTest, ASilentStepEndsTheCheckAtItsDeadline) {
  const ScriptedPeer::Vars authUnknownUser = {{"userName", "*unknown*"}, {"authServer", "auth:1666"}};
  struct Case {
    const char* what;
    const char* serverLevel;  // "server2" of the peer; null: none
    std::function<void(ScriptedPeer&)> script;
    QStringList commands;
  } cases[] = {
      {"info", nullptr, [](ScriptedPeer& p) { p.On("info").Await("never-sent"); }, {"info"}},
      {"protects", nullptr,
       [](ScriptedPeer& p) {
         // The steps before the silent one are answered, so the silence falls exactly on protects.
         p.On("info").Send("client-FstatInfo", kKnownUser);
         p.On("protects").Await("never-sent");
       },
       {"info", "protects -m"}},
      {"client", nullptr,
       [](ScriptedPeer& p) {
         p.On("info").Send("client-FstatInfo", kKnownUser);
         p.On("protects").Send("client-FstatInfo", {{"permMax", "write"}});
         p.On("client").Await("never-sent");
       },
       {"info", "protects -m", "client -o"}},
      {"users, behind an authentication server", "33",
       [&](ScriptedPeer& p) {
         p.On("info").Send("client-FstatInfo", authUnknownUser);
         p.On("users").Await("never-sent");
       },
       {"info", "users bob"}},
      {"spec, behind an old authentication server", "29",
       [&](ScriptedPeer& p) {
         p.On("info").Send("client-FstatInfo", authUnknownUser);
         p.On("spec").Await("never-sent");
       },
       {"info", "users bob", "spec -o job"}},
  };
  constexpr int kLimitMs = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer;
    if (c.serverLevel) peer.SetProtocol("server2", c.serverLevel);
    c.script(peer);
    Connect(peer);
    ConnectionChecker checker(&context);
    checker.setTimeLimitMs(kLimitMs);
    QStringList told;
    QObject::connect(&checker, &ConnectionChecker::message,
                     [&](const Operation&, const Op::Message& m) { told << m.formatted().trimmed(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(checker.check(CheckAll), CheckTimedOut);
    EXPECT_GE(clock.elapsed(), kLimitMs);
    EXPECT_LT(clock.elapsed(), kLimitMs + 3000);
    // This is the one message expected: the cancelled command adds none of its own. The limit is
    // told in whole seconds, 500 ms as 1 and not as 0.
    EXPECT_EQ(told, QStringList("The server " + QString::fromStdString(peer.Port()) +
                                " did not answer within 1 seconds."));
    Finish();
    EXPECT_EQ(Commands(peer), c.commands);
  }
}

// A listener that holds a message of the check (a box the user reads)
// moves the deadline by exactly the time it held it, however the two fall.
TEST_F(ConnectionCheckerTest, AMessageHeldByItsListenerMovesTheDeadlineByItsTime) {
  constexpr int kLimitMs = 500;
  // Longer than the limit, so the deadline of 500 ms passes while the box is open. Moved by the
  // 750 ms held, it falls at 1250 ms; a check that ignored the hold would end sooner and miss the
  // lower bound.
  constexpr int kHoldMs = 750;
  ScriptedPeer peer;
  Error warning;
  // A warning is passed to the listener without failing the info step, so the check goes on to
  // protects, where the peer falls silent.
  warning.Set(MsgServer::CounterWarning) << "change" << "9" << "10";
  peer.On("info").Send("client-Message", ErrorVars(warning)).Send("client-FstatInfo", kKnownUser);
  peer.On("protects").Await("never-sent");
  Connect(peer);
  ConnectionChecker checker(&context);
  checker.setTimeLimitMs(kLimitMs);
  int held = 0;
  QObject::connect(&checker, &ConnectionChecker::message, [&](const Operation&, const Op::Message&) {
    // Only the warning is held. The timeout message that ends the check comes through the same
    // handler and returns at once.
    if (held++ > 0) return;
    // A nested loop and not a sleep, so timers and events of this thread go on being handled while
    // the box is open.
    QEventLoop box;
    QTimer::singleShot(kHoldMs, Qt::PreciseTimer, &box, &QEventLoop::quit);
    box.exec();
  });
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(checker.check(CheckAll), CheckTimedOut);
  EXPECT_GE(clock.elapsed(), kLimitMs + kHoldMs);
  EXPECT_LT(clock.elapsed(), kLimitMs + kHoldMs + 3000);
  EXPECT_EQ(held, 2) << "the warning, then the timeout";
  Finish();
  EXPECT_EQ(Commands(peer), QStringList({"info", "protects -m"}));
}

// A check that runs out cancels its own command, whether it ran or still
// waited for a thread, and nothing else of the context: the command beside
// it ends as the server has it end.
TEST_F(ConnectionCheckerTest, ACheckThatRunsOutCancelsItsOwnCommandOnly) {
  struct Case {
    const char* what;
    // The gated command holds one thread. With 2 the check's info gets the other and reaches the
    // peer once; with 1 it waits for a thread and is cancelled unsent.
    int threads;
    size_t infosAsked;
  } cases[] = {{"its command running", 2, 1}, {"its command waiting for a thread", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer;
    peer.On("files").Send("client-OutputInfo", {{"data", "row"}});
    peer.On("info").Await("never-sent");
    peer.StartEach();
    Configuration config;
    config.setPort(QString::fromStdString(peer.Port()));
    config.setUser("bob");
    context.setConfiguration(config);
    context.workConnected();
    context.scheduler()->threadPool()->setMaxThreadCount(c.threads);
    Gate gate;
    auto* running = new GatedTask(OP_FILES, &gate);
    SignalLog first(running);
    context.scheduleTask(running);
    // The check may start only once the gated command occupies its thread; otherwise, with a
    // single thread, info could take it first.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return gate.waiting == 1; }, 20000));
    ConnectionChecker checker(&context);
    checker.setTimeLimitMs(1000);
    checker.start(CheckPortOnly);
    // Queued behind the check's command.
    Operation* queued = Operation::Create(OP_FILES);
    SignalLog second(queued);
    context.scheduleTask(queued);
    QSignalSpy done(&checker, &ConnectionChecker::done);
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(done[0][0].value<CheckConnectionStatus>(), CheckTimedOut);
    // Opened after the timeout, so the first command was still under way when the check cancelled
    // its own. A cancel that reached too far would show in one of the two logs.
    gate.open();
    EXPECT_TRUE(context.wait(20000));
    for (const SignalLog* beside : {&first, &second})
      EXPECT_EQ(beside->lines, QStringList({"start", "message:row", "done", "doneSent", "finished"}));
    EXPECT_EQ(peer.Received("user-info").size(), c.infosAsked);
    // The pool's links lead to this round's peer, which goes out of scope here, so they are closed
    // before the next round.
    context.scheduler()->connectionPool()->flushConnections();
  }
}

}  // namespace

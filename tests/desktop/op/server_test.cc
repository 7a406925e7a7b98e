// The engine against a server: 100 operations in a row over one link, and a
// server that dies under an open link and comes back. Against the
// built qxd with "counters" (a command it answers), and with "info" against
// the client library's scripted peer.

#include <gtest/gtest.h>

#include <QPointer>

#include "desktop/op/connectionpool.h"
#include "desktop/op/context.h"
#include "desktop/op/scheduler.h"
#include "desktop/op/task.h"
#include "desktop/op/taskwaiter.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/op/testutil_op.h"
#include "tests/e2e/e2etest.h"

namespace {

using namespace Op;

const int kOperations = 100;

Configuration AliceAt(const std::string& port) {
  Configuration c;
  c.setPort(QString::fromStdString(port));
  c.setUser("alice");
  c.setClient("ws");
  return c;
}

// Runs one operation of the type to its end; what it announced.
QStringList RunOne(Context& context, OperationType type, bool tagged = true) {
  Operation* op = Operation::Create(type);
  op->setIsTagged(tagged);
  SignalLog log(op);
  TaskWaiter waiter(op, &context);
  return log.lines;
}

class OperationsAgainstThePeerTest : public ClientEnvTest {};

TEST_F(OperationsAgainstThePeerTest, AHundredInfosUseOneLink) {
  ScriptedPeer peer;
  peer.On("info").Send("client-FstatInfo", {{"userName", "alice"}, {"serverVersion", "qxd/33"}});
  peer.Start();
  Context context;
  int links = 0;
  QObject::connect(&context, &Context::connected, [&] { ++links; });
  context.setConfiguration(AliceAt(peer.Port()));
  for (int i = 0; i < kOperations; ++i) {
    const QStringList lines = RunOne(context, OP_INFO);
    ASSERT_EQ(lines, QStringList({"start", "tagged:serverVersion=qxd/33,userName=alice", "done",
                                  "doneSent", "finished"}))
        << i;
  }
  EXPECT_EQ(links, 1);
  context.scheduler()->connectionPool()->flushConnections();
  peer.Join();
  const auto infos = peer.Received("user-info");
  ASSERT_EQ(infos.size(), static_cast<size_t>(kOperations));
  for (const auto& m : infos) EXPECT_EQ(m.connection, 1);
  EXPECT_EQ(peer.Received("protocol").size(), 1u);
}

class OperationsAgainstQxdTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    // One counter, so that counters answers with a row.
    ASSERT_EQ(QxdMode({"-c", "set monitor=1"}).status, 0);
    QObject::connect(&context, &Context::connected, [this] { ++links; });
    QObject::connect(&context, &Context::disconnected, [this] { ++drops; });
    context.setConfiguration(AliceAt(port));
  }
  void TearDown() override {
    context.shutdown(20000);
    QxdTest::TearDown();
  }

  Context context;
  int links = 0;
  int drops = 0;
};

// The server upgrades a fresh root at start-up, which sets its "upgrade" counter.
const QStringList kCounterRow = {"start", "tagged:counter=monitor,value=1",
                                 "tagged:counter=upgrade,value=23", "done", "doneSent", "finished"};

TEST_F(OperationsAgainstQxdTest, AHundredCommandsInARowUseOneLink) {
  for (int i = 0; i < kOperations; ++i) ASSERT_EQ(RunOne(context, OP_COUNTERS), kCounterRow) << i;
  EXPECT_EQ(links, 1);
  EXPECT_EQ(drops, 0);
  EXPECT_EQ(context.scheduler()->connectionPool()->openLinks(), 1);
  EXPECT_EQ(context.serverProtocol().serverVersion(), 32);
}

TEST_F(OperationsAgainstQxdTest, AKilledServerFailsTheRunningTaskAndThePoolRecovers) {
  ASSERT_EQ(RunOne(context, OP_COUNTERS), kCounterRow);
  ASSERT_EQ(context.scheduler()->connectionPool()->openLinks(), 1);

  // The server dies with the pooled link open; the next command runs into
  // it and fails with the library's message instead of hanging.
  KillServer();
  // The library reports the broken link to the command ("Partner exited
  // unexpectedly." or a failed receive, as the timing goes), and the
  // connection's end reports it again as the reason the command failed.
  const QStringList failed = RunOne(context, OP_COUNTERS);
  ASSERT_GE(failed.size(), 5) << Str(failed.join('|'));
  EXPECT_EQ(failed[0], "start");
  EXPECT_GT(failed[1].size(), QString("message:").size()) << Str(failed[1]);
  for (const QString& line : failed.mid(1, failed.size() - 4))
    EXPECT_EQ(line, failed[1]) << Str(failed.join('|'));
  EXPECT_EQ(failed.mid(failed.size() - 3), QStringList({"done", "doneSent", "finished"}));
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(context.scheduler()->connectionPool()->openLinks(), 0);

  // Without a prompter to ask for a retry the context counts as
  // disconnected: while it is, commands fail at once.
  EXPECT_EQ(context.status(), CS_Unavailable);
  const QStringList away = RunOne(context, OP_COUNTERS);
  ASSERT_EQ(away.size(), 5) << Str(away.join('|'));
  EXPECT_EQ(away[1], "message:Operation cancelled by user.");

  RestartServer();
  context.workConnected();
  ASSERT_EQ(RunOne(context, OP_COUNTERS), kCounterRow);
  ASSERT_EQ(RunOne(context, OP_COUNTERS), kCounterRow);
  EXPECT_EQ(links, 2);
  EXPECT_EQ(context.scheduler()->connectionPool()->openLinks(), 1);
}

}  // namespace

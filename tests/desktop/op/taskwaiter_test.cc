#include "desktop/op/taskwaiter.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include "desktop/op/context.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/scheduler.h"
#include "desktop/op/task.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

TEST(EnumStringsTest, ValuesWithTheirWords) {
  EXPECT_EQ(ConnectionStatusToString(CS_Normal), "0 CS_Normal");
  EXPECT_EQ(ConnectionStatusToString(CS_Unavailable), "8 CS_Unavailable");
  EXPECT_EQ(ConnectionStatusToString(static_cast<ConnectionStatus>(9)), "9 (unknown)");
  EXPECT_EQ(ConnectionStatusToString(static_cast<ConnectionStatus>(-1)), "-1 (unknown)");
  EXPECT_EQ(CheckConnectionStatusToString(CCS_Ok), "12 CCS_Ok");
  EXPECT_EQ(CheckConnectionStatusToString(CCS_TimedOut), "10 CCS_TimedOut");
  EXPECT_EQ(CheckConnectionStatusToString(static_cast<CheckConnectionStatus>(13)), "13 (unknown)");
  EXPECT_EQ(CheckConnectionStatusToString(CCS_ServerTooOld), "11 CCS_ServerTooOld");
  EXPECT_EQ(LimitTypeToString(LocalLimit), "8 LocalLimit");
  EXPECT_EQ(LimitTypeToString(static_cast<LimitType>(1001)), "1001 (unknown)");
  EXPECT_EQ(RelativeOperatorToString(OperatorGreaterThanEqual), "4 OperatorGreaterThanEqual");
  EXPECT_EQ(RelativeOperatorToString(static_cast<RelativeOperator>(6)), "6 (unknown)");
}

class TaskWaiterTest : public ClientEnvTest {
 protected:
  void TearDown() override {
    gate.open(10);
    context.shutdown(20000);
    ClientEnvTest::TearDown();
  }
  Context context;
  Gate gate;
};

TEST_F(TaskWaiterTest, ReturnsWithEverythingDeliveredAlsoWhenTheCommandFails) {
  Configuration c;
  c.setPort("127.0.0.1:1");  // nothing listens there
  context.setConfiguration(c);
  Operation* op = Operation::Create(OP_INFO);
  SignalLog log(op);
  QPointer<Operation> guard(op);
  TaskWaiter waiter(op, &context);
  EXPECT_TRUE(waiter.isFinished());
  ASSERT_EQ(log.lines.size(), 5) << Str(log.lines.join('|'));
  EXPECT_EQ(log.lines[0], "start");
  EXPECT_TRUE(log.lines[1].startsWith("message:")) << Str(log.lines[1]);
  EXPECT_EQ(log.lines.mid(2), QStringList({"done", "doneSent", "finished"}));
  EXPECT_FALSE(context.isBusy());
}

TEST_F(TaskWaiterTest, ReturnsAtOnceForAShutDownContext) {
  EXPECT_TRUE(context.shutdown(1000));
  EXPECT_TRUE(context.shutdown(1000));
  EXPECT_EQ(context.status(), CS_Shutdown);
  int scheduled = 0;
  QObject::connect(&context, &Context::schedulingOperation, [&] { ++scheduled; });
  Operation* op = Operation::Create(OP_INFO);
  QPointer<Operation> guard(op);
  TaskWaiter waiter(op, &context);
  EXPECT_FALSE(waiter.isFinished());
  EXPECT_FALSE(guard);
  EXPECT_EQ(scheduled, 0);
}

TEST_F(TaskWaiterTest, ReturnsWhenTheContextShutsDownMeanwhile) {
  ScriptedPeer peer;
  peer.On("files").Send("client-OutputInfo", {{"data", "row"}});
  peer.Start();
  Configuration c;
  c.setPort(QString::fromStdString(peer.Port()));
  context.setConfiguration(c);
  auto* op = new GatedTask(OP_FILES, &gate);
  QTimer::singleShot(200, &context, [&] { context.shutdown(100); });
  TaskWaiter waiter(op, &context);
  EXPECT_FALSE(waiter.isFinished());
  EXPECT_TRUE(context.isShutdown());
  gate.open();
  EXPECT_TRUE(context.wait(20000));
  context.scheduler()->connectionPool()->flushConnections();
  peer.Join();
}

TEST_F(TaskWaiterTest, AContextRelaysItsSchedulerAndAppliesTheStreamsFeature) {
  ScriptedPeer peer;
  peer.SetProtocol("server2", "30");
  peer.Start();
  Configuration c;
  c.setPort(QString::fromStdString(peer.Port()));
  QStringList seen;
  QObject::connect(&context, &Context::configurationChanging,
                   [&](const Configuration& now, const Configuration&) { seen << "config:" + now.port(); });
  QObject::connect(&context, &Context::beginBusy, [&] { seen << "beginBusy"; });
  QObject::connect(&context, &Context::endBusy, [&] { seen << "endBusy"; });
  QObject::connect(&context, &Context::connected, [&](int n) { seen << QString("connected:%1").arg(n); });
  QObject::connect(&context, &Context::schedulingOperation,
                   [&](const Operation& op) { seen << "scheduling:" + op.command(); });
  context.setConfiguration(c);

  Context::SetStreamsFeatureEnabled(false);
  Operation* op = Operation::Create(OP_FILES);
  bool streams = true;
  QObject::connect(op, &Operation::start, [&] { streams = op->streamsEnabled(); });
  TaskWaiter waiter(op, &context);
  Context::SetStreamsFeatureEnabled(true);
  EXPECT_FALSE(streams);
  EXPECT_EQ(seen, QStringList({"config:" + c.port(), "scheduling:files", "beginBusy", "connected:1",
                               "endBusy"}));
  // A server that is known and older than streams gets none.
  EXPECT_EQ(context.serverProtocol().serverVersion(), 30);
  context.setStreamsEnabled(true);
  EXPECT_FALSE(context.streamsEnabled());
  context.shutdown(1000);
  context.scheduler()->connectionPool()->flushConnections();
  peer.Join();
}

}  // namespace

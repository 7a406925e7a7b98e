#include "desktop/op/scheduler.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QPointer>
#include <QThreadPool>
#include <memory>
#include <vector>

#include "desktop/core/util/debuglog.h"
#include "desktop/op/context.h"
#include "desktop/op/task.h"
#include "desktop/op/taskqueue.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

Configuration At(const std::string& port) {
  Configuration c;
  c.setPort(QString::fromStdString(port));
  c.setUser("bob");
  return c;
}

TEST(SchedulerTest, TwoToFourThreads) {
  const std::pair<int, int> cases[] = {{8, 4}, {4, 4}, {3, 3}, {2, 2}, {1, 2}, {-1, 2}};
  for (const auto& c : cases) EXPECT_EQ(Scheduler::MaxThreadCount(c.first), c.second) << c.first;
  Scheduler scheduler;
  EXPECT_EQ(scheduler.threadPool()->maxThreadCount(), Scheduler::MaxThreadCount());
}

TEST(SchedulerTest, StatusChangesAreAnnouncedOnce) {
  Scheduler scheduler;
  QStringList seen;
  QObject::connect(&scheduler, &Scheduler::statusChanged,
                   [&](ConnectionStatus from, ConnectionStatus to, const Op::Message&) {
                     seen << ConnectionStatusToString(from) + ">" + ConnectionStatusToString(to);
                   });
  scheduler.setStatus(CS_Normal, Op::Message());
  scheduler.setStatus(CS_LoggingIn, Op::Message());
  scheduler.setStatus(CS_LoggingIn, Op::Message());
  EXPECT_EQ(seen, QStringList({"0 CS_Normal>3 CS_LoggingIn"}));
}

// The scheduler of one test over a scripted peer, with every task's
// signals and the scheduler's own in one journal.
class SchedulerRunTest : public ClientEnvTest {
 protected:
  void SetUp() override {
    ClientEnvTest::SetUp();
    Watch();
  }

  void Watch() {
    QObject::connect(scheduler.get(), &Scheduler::beginBusy, [this] { journal << "beginBusy"; });
    QObject::connect(scheduler.get(), &Scheduler::endBusy, [this] { journal << "endBusy"; });
    QObject::connect(scheduler.get(), &Scheduler::configurationChanged,
                     [this](const Configuration& now, const Configuration& old) {
                       journal << "configuration:" + old.port() + ">" + now.port();
                     });
  }

  void TearDown() override {
    gate.open(100);
    scheduler.reset();
    ClientEnvTest::TearDown();
  }

  // A task named name whose command waits at the gate when gated.
  Task* Add(const QString& name, bool gated, OperationType type = OP_FILES) {
    Task* t = gated ? new GatedTask(type, &gate) : static_cast<Task*>(Operation::Create(type));
    t->setObjectName(name);
    t->setDropConnectionAfter(dropAfter);
    QObject::connect(t, &Operation::start, [this, name] {
      journal << "start:" + name;
    });
    QObject::connect(t, &Operation::message, [this, name](const Operation&, const Op::Message& m) {
      journal << "message:" + name + ":" + m.formatted().trimmed();
    });
    QObject::connect(t, &Operation::done, [this, name] { journal << "done:" + name; });
    QObject::connect(t, &Operation::finished, [this, name] {
      journal << "finished:" + name;
      ++finished;
    });
    tasks << t;
    printed.insert(name, describe(*t));
    return t;
  }

  // On one thread: "running" gets its first row and then waits for the
  // server for ever; the task named waiting waits behind it.
  bool OneRunsOneWaits(ScriptedPeer& peer, const QString& waiting) {
    peer.On("files").Send("client-OutputInfo", {{"data", "row"}}).Await("never-sent");
    peer.Start();
    scheduler->threadPool()->setMaxThreadCount(1);
    scheduler->setConfiguration(At(peer.Port()));
    scheduler->schedule(Add("running", true));
    scheduler->schedule(Add(waiting, false));
    if (!QxTest::WaitUntil([&] { return gate.waiting == 1; }, 20000)) return false;
    gate.open();
    return true;
  }

  bool WaitFinished(int n) {
    return QxTest::WaitUntil([&] { return finished == n; }, 30000);
  }

  QStringList Only(const QString& prefix) const {
    QStringList out;
    for (const QString& line : journal)
      if (line.startsWith(prefix)) out << line;
    return out;
  }

  std::unique_ptr<Scheduler> scheduler{new Scheduler};
  Gate gate;
  bool dropAfter = true;
  QList<QPointer<Task>> tasks;
  // Each task's printed form, by name, for reading the debug log.
  QMap<QString, QString> printed;
  QStringList journal;
  int finished = 0;
};

// The engine's debug lines of the scheduler and its queue, while it lives.
class SchedulerLog : public DebugCapture {
 public:
  SchedulerLog() : DebugCapture({{"Op.Scheduler", 3}, {"Op.TaskQueue", 2}}) {}
};

TEST_F(SchedulerRunTest, FiveTasksOnTwoThreadsStartInOrder) {
  SchedulerLog debug;
  ScriptedPeer peer;
  peer.On("files").Send("client-OutputInfo", {{"data", "row"}});
  // The peer serves one link at a time: each task drops its own after use.
  peer.Start(5);
  scheduler->threadPool()->setMaxThreadCount(2);
  scheduler->setConfiguration(At(peer.Port()));
  journal.clear();
  for (int i = 1; i <= 5; ++i) scheduler->schedule(Add(QString("t%1").arg(i), true));

  EXPECT_EQ(scheduler->runningTaskList().size(), 2);
  EXPECT_EQ(scheduler->taskQueue()->waitingTasks().size(), 3);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return gate.waiting == 1; }, 20000));
  EXPECT_EQ(scheduler->runningTaskList().size(), 2);
  EXPECT_TRUE(scheduler->isBusy());

  gate.open(5);
  ASSERT_TRUE(WaitFinished(5));
  // Two tasks run at once, so their start signals may come in either
  // order; the queue hands them out in the order of scheduling.
  QStringList taken;
  for (const QString& line : debug.lines())
    if (line.startsWith("Removing task"))
      for (auto it = printed.begin(); it != printed.end(); ++it)
        if (line == "Removing task" + it.value()) taken << it.key();
  EXPECT_EQ(taken, QStringList({"t1", "t2", "t3", "t4", "t5"}));
  EXPECT_TRUE(debug.lines().contains("over thread quota"));
  EXPECT_EQ(Only("start:").size(), 5);
  EXPECT_EQ(Only("beginBusy") + Only("endBusy"), QStringList({"beginBusy", "endBusy"}));
  // The last task's end: not busy any more, then finished. Tasks run side
  // by side, so any of them may be the one that ends last.
  EXPECT_EQ(journal.first(), "beginBusy");
  ASSERT_GE(journal.size(), 2);
  EXPECT_EQ(journal[journal.size() - 2], "endBusy");
  EXPECT_TRUE(journal.last().startsWith("finished:t")) << journal.last().toStdString();
  EXPECT_EQ(Only("finished:").size(), 5);
  EXPECT_FALSE(scheduler->isBusy());
  EXPECT_TRUE(scheduler->runningTaskList().isEmpty());
  EXPECT_EQ(scheduler->connectionPool()->lentCount(), 0);
  // Each task's output, then its end.
  for (int i = 1; i <= 5; ++i) {
    const QString t = QString("t%1").arg(i);
    const int done = journal.indexOf("done:" + t);
    EXPECT_LT(journal.indexOf("message:" + t + ":row"), done) << i;
    EXPECT_LT(done, journal.indexOf("finished:" + t)) << i;
  }
  // Finished tasks are deleted.
  ASSERT_TRUE(QxTest::WaitUntil([&] {
    for (const auto& t : tasks)
      if (t) return false;
    return true;
  }));
  peer.Join();
}

// Puts the first task that completes back at the front once, as recovery
// does after a login.
class RequeueingScheduler : public Scheduler {
 protected:
  void processTaskErrors(Task* task, const ConnectionState& state) override {
    if (!requeued) {
      requeued = true;
      taskQueue()->prependTask(task);
      return;
    }
    Scheduler::processTaskErrors(task, state);
  }
  bool requeued = false;
};

TEST_F(SchedulerRunTest, BusyBracketsEveryTaskAlsoWhenOneRunsTwice) {
  scheduler.reset(new RequeueingScheduler);
  Watch();
  ScriptedPeer peer;
  peer.Start();
  // One link for all: the peer serves one at a time. A thread may come free
  // before its task's completion is handled, so one thread alone would not
  // keep a second link from opening.
  dropAfter = false;
  scheduler->threadPool()->setMaxThreadCount(1);
  scheduler->connectionPool()->setOnlyOneConnection(true);
  scheduler->setConfiguration(At(peer.Port()));
  scheduler->schedule(Add("a", false));
  scheduler->schedule(Add("b", false));
  ASSERT_TRUE(WaitFinished(2));
  EXPECT_EQ(Only("beginBusy") + Only("endBusy"), QStringList({"beginBusy", "endBusy"}));
  EXPECT_EQ(journal.mid(journal.size() - 2), QStringList({"endBusy", "finished:b"}));
  // The first task ran twice, and its listeners saw a start per run.
  EXPECT_EQ(Only("start:a").size(), 2);
  EXPECT_EQ(Only("start:") + Only("done:"),
            QStringList({"start:a", "start:a", "start:b", "done:a", "done:b"}));
  scheduler->connectionPool()->flushConnections();
  peer.Join();
  EXPECT_EQ(peer.Received("user-files").size(), 3u);
}

TEST_F(SchedulerRunTest, WaitingIsBounded) {
  EXPECT_TRUE(scheduler->wait(1000));
  ScriptedPeer peer;
  peer.On("files").Send("client-OutputInfo", {{"data", "row"}});
  peer.Start();
  scheduler->setConfiguration(At(peer.Port()));
  scheduler->schedule(Add("slow", true));
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(scheduler->wait(1000));
  EXPECT_GE(timer.elapsed(), 1000);
  EXPECT_LT(timer.elapsed(), 5000);
  gate.open();
  EXPECT_TRUE(scheduler->wait(0));
  EXPECT_EQ(Only("done:"), QStringList{"done:slow"});
  peer.Join();
}

TEST_F(SchedulerRunTest, CancelReachesWaitingAndRunningTasks) {
  ScriptedPeer peer;
  // The waiting task never connects.
  ASSERT_TRUE(OneRunsOneWaits(peer, "waiting"));
  scheduler->cancelTasks();
  ASSERT_TRUE(WaitFinished(2));
  const QString cancelled = "Operation cancelled by user.";
  EXPECT_EQ(Only("message:waiting"), QStringList{"message:waiting:" + cancelled});
  EXPECT_EQ(Only("message:running"),
            QStringList({"message:running:row", "message:running:" + cancelled}));
  EXPECT_EQ(Only("done:").size(), 2);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !tasks[0] && !tasks[1]; }));
  peer.Join();
  EXPECT_EQ(peer.Received("user-files").size(), 1u);
}

TEST_F(SchedulerRunTest, WithoutTheServerNewTasksAreCancelled) {
  QStringList statuses;
  QObject::connect(scheduler.get(), &Scheduler::statusChanged,
                   [&](ConnectionStatus, ConnectionStatus to, const Op::Message&) {
                     statuses << ConnectionStatusToString(to);
                   });
  ScriptedPeer peer;
  peer.On("files").Send("client-OutputInfo", {{"data", "row"}});
  peer.Start();
  scheduler->setConfiguration(At(peer.Port()));
  scheduler->schedule(Add("running", true));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return gate.waiting == 1; }, 20000));

  // A task still runs: the status reads unavailable, the stored one stays.
  scheduler->workDisconnected();
  EXPECT_EQ(scheduler->status(), CS_Unavailable);
  EXPECT_TRUE(statuses.isEmpty());
  scheduler->schedule(Add("refused", false));
  gate.open();
  ASSERT_TRUE(WaitFinished(2));
  EXPECT_EQ(Only("message:refused"), QStringList{"message:refused:Operation cancelled by user."});
  EXPECT_EQ(Only("done:running"), QStringList{"done:running"});
  EXPECT_EQ(peer.Received("user-files").size(), 1u);

  scheduler->workConnected();
  EXPECT_EQ(scheduler->status(), CS_Normal);
  EXPECT_TRUE(statuses.isEmpty());

  // Nothing running: the stored status follows, and comes back.
  scheduler->workDisconnected();
  EXPECT_EQ(statuses, QStringList{"8 CS_Unavailable"});
  scheduler->workConnected();
  EXPECT_EQ(statuses, QStringList({"8 CS_Unavailable", "0 CS_Normal"}));
  for (ConnectionStatus refusing : {CS_AuthenticationFailed, CS_ConfirmingFingerprint}) {
    scheduler->setStatus(refusing, Op::Message());
    scheduler->schedule(Add("while refusing", false));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return Only("done:while").size() == 1; }));
    journal.clear();
    scheduler->workConnected();
    EXPECT_EQ(scheduler->status(), CS_Normal);
  }
  peer.Join();
}

TEST_F(SchedulerRunTest, AnEnqueuedConfigurationWaitsForTheConnectionsInUse) {
  ScriptedPeer oldServer, newServer;
  oldServer.On("files").Send("client-OutputInfo", {{"data", "row"}});
  oldServer.Start();
  newServer.Start();
  dropAfter = false;
  scheduler->threadPool()->setMaxThreadCount(1);
  scheduler->setConfiguration(At(oldServer.Port()));
  journal.clear();
  scheduler->schedule(Add("first", true));
  scheduler->schedule(Add("second", false));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return gate.waiting == 1; }, 20000));

  Configuration middle = At(newServer.Port());
  middle.setUser("eve");
  scheduler->enqueueConfiguration(middle);
  scheduler->enqueueConfiguration(At(newServer.Port()));
  ASSERT_NE(scheduler->enqueuedConfiguration(), nullptr);
  EXPECT_EQ(*scheduler->enqueuedConfiguration(), At(newServer.Port()));
  // No new work while the switch waits.
  EXPECT_FALSE(scheduler->runNextTask());
  EXPECT_EQ(scheduler->configuration(), At(oldServer.Port()));

  gate.open();
  ASSERT_TRUE(WaitFinished(2));
  EXPECT_EQ(scheduler->enqueuedConfiguration(), nullptr);
  EXPECT_EQ(scheduler->configuration(), At(newServer.Port()));
  const QString change = "configuration:" + QString::fromStdString(oldServer.Port()) + ">" +
                         QString::fromStdString(newServer.Port());
  EXPECT_EQ(Only("configuration:"), QStringList{change});
  // The switch comes when the first command has completed, before its
  // end is delivered.
  EXPECT_LT(journal.indexOf("message:first:row"), journal.indexOf(change));
  EXPECT_LT(journal.indexOf(change), journal.indexOf("start:second"));
  scheduler->connectionPool()->flushConnections();
  oldServer.Join();
  newServer.Join();
  EXPECT_EQ(oldServer.Received("user-files").size(), 1u);
  EXPECT_EQ(newServer.Received("user-files").size(), 1u);
}

// Refuses the first runner it is given, as a full thread pool would.
class RefusingScheduler : public Scheduler {
 public:
  int refused = 0;
  int lentWhenRefused = -1;

 protected:
  bool startRunner(TaskRunner* runner) override {
    if (refused == 0) {
      ++refused;
      lentWhenRefused = connectionPool()->lentCount();
      return false;
    }
    return Scheduler::startRunner(runner);
  }
};

TEST_F(SchedulerRunTest, ARefusedStartGivesBackTheConnectionAndRetries) {
  auto* refusing = new RefusingScheduler;
  scheduler.reset(refusing);
  Watch();
  ScriptedPeer peer;
  peer.Start();
  dropAfter = false;
  scheduler->setConfiguration(At(peer.Port()));
  scheduler->schedule(Add("retried", false));
  EXPECT_EQ(refusing->refused, 1);
  EXPECT_EQ(refusing->lentWhenRefused, 1);
  // Nothing holds the task or a connection while it waits for the retry.
  EXPECT_EQ(scheduler->connectionPool()->lentCount(), 0);
  EXPECT_TRUE(scheduler->runningTaskList().isEmpty());
  EXPECT_EQ(scheduler->taskQueue()->waitingTasks().size(), 1);
  ASSERT_TRUE(WaitFinished(1));
  EXPECT_EQ(Only("start:"), QStringList{"start:retried"});
  EXPECT_EQ(Only("message:"), QStringList());
  scheduler->connectionPool()->flushConnections();
  peer.Join();
}

TEST_F(SchedulerRunTest, DestroyingTheSchedulerEndsItsWork) {
  ScriptedPeer peer;
  ASSERT_TRUE(OneRunsOneWaits(peer, "queued"));
  QElapsedTimer timer;
  timer.start();
  scheduler.reset();
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_FALSE(tasks[0]);
  EXPECT_FALSE(tasks[1]);
  peer.Join();
}

}  // namespace

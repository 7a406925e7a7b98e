#include "desktop/op/taskqueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "desktop/op/task.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

struct Tasks {
  Task* add(OperationType type) {
    owned.emplace_back(static_cast<Task*>(Operation::Create(type)));
    return owned.back().get();
  }
  std::vector<std::unique_ptr<Task>> owned;
};

TEST(TaskQueueTest, WhetherTheFrontTaskMayStart) {
  struct Case {
    ConnectionStatus status;
    OperationType front;
    bool autopasswd;
    bool ready;
  } cases[] = {
      {CS_Normal, OP_SYNC, false, true},
      {CS_LoggingIn, OP_INFO, false, true},
      {CS_LoggingIn, OP_LOGIN, false, true},
      {CS_LoggingIn, OP_SYNC, false, false},
      {CS_GettingLoginPassword, OP_USERS, false, true},
      {CS_GettingLoginPassword, OP_PASSWD, true, false},
      {CS_ChangingPassword, OP_PASSWD, true, true},
      {CS_ChangingPassword, OP_PASSWD, false, false},
      {CS_GettingNewPassword, OP_INFO, false, true},
      {CS_GettingNewPassword, OP_LOGIN, false, false},
      {CS_ConfirmingFingerprint, OP_LOGIN, false, false},
      {CS_AuthenticationFailed, OP_INFO, false, false},
      {CS_Shutdown, OP_INFO, false, false},
      {CS_Unavailable, OP_INFO, false, false},
  };
  for (const Case& c : cases) {
    Tasks tasks;
    TaskQueue queue;
    EXPECT_FALSE(queue.haveWorkReady(c.status));
    Task* front = tasks.add(c.front);
    if (c.autopasswd) front->setProperty("autopasswd", true);
    queue.appendTask(front);
    // Only the front counts: a task behind it that could run does not.
    queue.appendTask(tasks.add(OP_INFO));
    EXPECT_EQ(queue.haveWorkReady(c.status), c.ready)
        << ConnectionStatusToString(c.status).toStdString() << " " << c.front;
  }
}

TEST(TaskQueueTest, OrderOfStartsAndResumes) {
  Tasks tasks;
  TaskQueue queue;
  Task* a = tasks.add(OP_FILES);
  Task* b = tasks.add(OP_FILES);
  Task* c = tasks.add(OP_FILES);
  Task* s1 = tasks.add(OP_SYNC);
  Task* s2 = tasks.add(OP_SYNC);
  queue.resumeTasks();  // nothing suspended: nothing changes
  queue.appendTask(a);
  queue.appendTask(b);
  queue.prependTask(c);
  queue.suspendTask(s1);
  queue.suspendTask(s2);
  EXPECT_EQ(queue.waitingTasks(), (QList<Task*>{c, a, b}));
  queue.resumeTasks();
  EXPECT_EQ(queue.waitingTasks(), (QList<Task*>{s1, s2, c, a, b}));
  EXPECT_TRUE(queue.suspendedTasks().isEmpty());
  EXPECT_EQ(queue.nextTask(), s1);
  EXPECT_EQ(queue.nextTask(), s2);
  EXPECT_EQ(queue.waitingTasks(), (QList<Task*>{c, a, b}));
}

TEST(TaskQueueTest, CancellingEmptiesBothListsAndCancelsEachTaskOnce) {
  Tasks tasks;
  TaskQueue queue;
  std::vector<std::unique_ptr<SignalLog>> logs;
  for (int i = 0; i < 4; ++i) {
    Task* t = tasks.add(OP_EDIT);
    logs.emplace_back(new SignalLog(t));
    if (i % 2)
      queue.suspendTask(t);
    else
      queue.appendTask(t);
  }
  queue.cancelTasks();
  EXPECT_TRUE(queue.waitingTasks().isEmpty());
  EXPECT_TRUE(queue.suspendedTasks().isEmpty());
  QCoreApplication::sendPostedEvents();
  for (const auto& log : logs)
    EXPECT_EQ(log->lines,
              QStringList({"start", "message:Operation cancelled by user.", "done", "doneSent"}));
}

}  // namespace

// The submit and sync tasks: progress of file transfers and of synced
// files, and the sync's file limit.

#include "desktop/op/taskprogress.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "desktop/op/taskwaiter.h"
#include "support/msgdb.h"
#include "support/msgserver.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

QStringList Delivered(Task* task, SignalLog& log) {
  task->postResult(ResultItem());
  QCoreApplication::sendPostedEvents(task);
  QStringList lines = log.lines;
  lines.removeAll("done");
  lines.removeAll("doneSent");
  return lines;
}

TEST(TaskSyncTest, ProgressIsAPercentageOfTheFileCount) {
  auto every = [](int total, std::initializer_list<int> at) {
    QStringList out;
    for (int i : at) out << QString("progress:%1/%2").arg(i).arg(total);
    return out;
  };
  QStringList of200 = every(200, {1});
  for (int i = 2; i <= 200; i += 2) of200 << QString("progress:%1/200").arg(i);
  struct Case {
    int files;
    const char* total;  // on the first row; null: never given
    QStringList progress;
  } cases[] = {
      {3, nullptr, {}},
      {3, "3", every(3, {1, 2, 3})},
      {200, "200", of200},
  };
  for (const Case& c : cases) {
    TaskSync task;
    SignalLog log(&task);
    for (int i = 0; i < c.files; ++i) {
      StrBufDict row;
      row.SetVar("depotFile", StrBuf() << "//depot/f" << i);
      if (i == 0 && c.total) row.SetVar("totalFileCount", c.total);
      task.OutputStat(&row);
    }
    const QStringList lines = Delivered(&task, log);
    EXPECT_EQ(lines.filter("progress:"), c.progress) << c.total;
    EXPECT_EQ(lines.filter("tagged:").size(), c.files) << c.total;
  }
}

class TaskSyncPeerTest : public PeerContextTest {};

// Eleven rows, a round trip, then two more: a cancel during the first
// eleven ends the command at the next wait for the server.
TEST_F(TaskSyncPeerTest, TheLimitStopsTheCommandAfterThatManyFiles) {
  struct Case {
    const char* limit;
    int rows;
  } cases[] = {{"10", 11}, {"11", 13}, {"0", 13}, {"", 13}, {"x", 13}};
  for (const Case& c : cases) {
    ScriptedPeer peer;
    ScriptedPeer::Script& script = peer.On("sync");
    for (int i = 1; i <= 11; ++i)
      script.Send("client-FstatInfo", {{"depotFile", "//depot/f" + std::to_string(i)}});
    script.Send("client-InputData", {{"confirm", "dm-More"}}).Await("dm-More");
    for (int i = 12; i <= 13; ++i)
      script.Send("client-FstatInfo", {{"depotFile", "//depot/f" + std::to_string(i)}});
    Connect(peer);
    Operation* op = Operation::Create(OP_SYNC);
    op->setInput("syncLimit", c.limit);
    SignalLog log(op);
    TaskWaiter waiter(op, &context);
    Finish();
    const QStringList rows = log.lines.filter("tagged:");
    ASSERT_EQ(rows.size(), c.rows) << c.limit << "\n" << Str(log.lines.join("\n"));
    EXPECT_EQ(rows.last(), "tagged:depotFile=//depot/f" + QString::number(c.rows)) << c.limit;
    EXPECT_TRUE(log.lines.filter("message:").isEmpty()) << c.limit << Str(log.lines.join("|"));
  }
}

TEST(TaskSubmitTest, EachProgressReportIsATaggedRow) {
  TaskSubmit task;
  SignalLog log(&task);
  const StrRef name("f\xC3\xA9.txt");
  const StrRef other("g.txt");
  std::unique_ptr<ClientProgress> first(task.CreateProgress(0));
  first->Description(&name, 1);
  first->Total(10);
  EXPECT_EQ(first->Update(4), 1);
  first->Description(&name, 1);
  first->Total(20);
  first->Done(1);
  // The next report starts where the description was.
  std::unique_ptr<ClientProgress> second(task.CreateProgress(2));
  second->Update(7);
  second->Description(&other, 2);
  second->Total(3);
  const QString f = QString::fromUtf8("f\xC3\xA9.txt");
  EXPECT_EQ(Delivered(&task, log),
            QStringList({"tagged:func=total,name=" + f + ",progress=0,size=10,units=1",
                         "tagged:func=update,name=" + f + ",progress=4,size=10,units=1",
                         "tagged:func=total,name=" + f + ",progress=4,size=20,units=1",
                         "tagged:func=update,name=" + f + ",progress=7,size=0,units=0",
                         "tagged:func=total,name=g.txt,progress=7,size=3,units=2"}));
}

class TaskSubmitPeerTest : public PeerContextTest {};

TEST_F(TaskSubmitPeerTest, ASyntaxErrorOfTheChangeNamesItsField) {
  const char form[] = "Change:\tnew\n\nDescription:\n\tone\n\ttwo";
  Error e;
  e.Set(MsgDb::Syntax) << "two";
  e.Set(MsgDb::LineNo) << 5;
  e.Set(MsgServer::ErrorInSpec) << "change";
  ScriptedPeer peer;
  peer.On("submit")
      .Send("client-InputData", {{"confirm", "dm-Spec"}})
      .Await("dm-Spec")
      .Send("client-Message", ErrorVars(e));
  Connect(peer);
  Operation* op = Operation::Create(OP_SUBMIT);
  op->addArg("-i");
  op->setInput("inputForm", form);
  SignalLog log(op);
  TaskWaiter waiter(op, &context);
  Finish();
  EXPECT_TRUE(log.has("message:Error at line 2 of field 'Description' in change specification.\n"
                      "Syntax error in 'two'."))
      << Str(log.lines.join("\n"));
  const auto sent = peer.Received("dm-Spec");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Get("data"), form);
}

}  // namespace

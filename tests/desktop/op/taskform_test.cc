// The spec form, fstat and info tasks against the scripted stand-in server:
// what each sends, what it posts and how it rewrites the server's messages.

#include "desktop/op/taskform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <memory>

#include "desktop/op/fstat.h"
#include "desktop/op/taskwaiter.h"
#include "support/msgdb.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

// Run drives one operation against the peer that was connected before, and returns its signals as
// lines. File records do not fit into lines and are gathered in fstats.
class TaskFormTest : public PeerContextTest {
 protected:
  // Runs the operation to its end; its signals as lines.
  QStringList Run(Operation* op) {
    SignalLog log(op);
    // Connected before the waiter runs the operation, or the first records would be missed.
    QObject::connect(op, &Operation::fstatData, [this](const Operation&, const Fstat& f) {
      fstats.append(f);
    });
    TaskWaiter waiter(op, &context);
    // Ends the exchange with the peer, so a test has to connect a new peer before it calls Run
    // again.
    Finish();
    return log.lines;
  }

  // Grows with every run of a test; one that runs several commands has to clear it in between.
  QVector<Fstat> fstats;
};

// The five lines of a job form: a field, an empty line, a field and its
// two value lines, one of them with a colon.
const char kForm[] = "Job:\tjob1\n\nDescription:\n\tfirst: line\n\tsecond";

// Builds the server's chain of errors. The id set last is shown first, so "Syntax error" ends the
// message. A fourth id makes a chain that the task does not rewrite.
Error SpecError(int line, bool fourth = false) {
  Error e;
  e.Set(MsgDb::Syntax) << "second";
  e.Set(MsgDb::LineNo) << line;
  e.Set(MsgServer::ErrorInSpec) << "job";
  if (fourth) e.Set(MsgDb::FieldMissing) << "Status";
  return e;
}

TEST_F(TaskFormTest, TheFormGoesAsInputAndASyntaxErrorNamesItsField) {
  struct Case {
    const char* what;
    Error error;
    QString message;
  } cases[] = {
      {"a value line", SpecError(5),
       "message:Error at line 2 of field 'Description' in job specification.\nSyntax error in 'second'."},
      {"the field's own line", SpecError(3),
       "message:Error at line 0 of field 'Description' in job specification.\nSyntax error in 'second'."},
      {"before any field", SpecError(0),
       "message:Error at line -1 of field '' in job specification.\nSyntax error in 'second'."},
      {"another chain", SpecError(5, true),
       "message:Missing required field 'Status'.\nError in job specification.\n"
       "Error detected at line 5.\nSyntax error in 'second'."},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer;
    // The peer asks for the input, waits for it to arrive under "dm-Spec" and only then reports
    // the error, so the task has sent the form by the time it must explain a line of it.
    peer.On("job")
        .Send("client-InputData", {{"confirm", "dm-Spec"}})
        .Await("dm-Spec")
        .Send("client-Message", ErrorVars(c.error));
    Connect(peer);
    Operation* op = Operation::Create(OP_JOB);
    ASSERT_TRUE(qobject_cast<TaskForm*>(op));
    op->addArg("-i");
    op->setInput("inputForm", kForm);
    const QStringList lines = Run(op);
    EXPECT_TRUE(lines.contains(c.message)) << c.what << "\n" << Str(lines.join("\n"));
    // The form must go out once and unchanged, since the server's line numbers refer to this very
    // text.
    const auto sent = peer.Received("dm-Spec");
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].Get("data"), kForm);
  }
}

TEST_F(TaskFormTest, TheFormsTaggedOutputLeavesTheDefinitionOut) {
  ScriptedPeer peer;
  peer.On("client").Send("client-FstatInfo", {{"Client", "ws"},
                                              {"Root", "/home/u/ws"},
                                              {"specdef", "Client;code:301;;"},
                                              {"specFormatted", ""}});
  Connect(peer);
  Operation* op = Operation::Create(OP_CLIENT);
  op->addArg("-o");
  // Compares the entire row, so specdef or specFormatted would be noticed even with an empty
  // value.
  EXPECT_TRUE(Run(op).contains("tagged:Client=ws,Root=/home/u/ws"));
}

// "%40" is the encoded form of '@' in a path. FileRow(0) has the depot file "//depot/f0%40x",
// which is shown to users as "//depot/f0@x". Further fields go at the end of the row.
ScriptedPeer::Vars FileRow(int i, ScriptedPeer::Vars more = {}) {
  ScriptedPeer::Vars v = {{"depotFile", "//depot/f" + std::to_string(i) + "%40x"},
                          {"headRev", "1"}};
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST_F(TaskFormTest, FstatPostsARecordPerFileAndProgressEveryHundred) {
  ScriptedPeer peer;
  ScriptedPeer::Script& script = peer.On("fstat");
  // Has a depotFile like a file row, so it must be the "dir" key that marks it as a directory.
  script.Send("client-FstatInfo", {{"dir", "//depot/sub"}, {"depotFile", "//depot/sub"}});
  // A row without a depotFile gives neither a record nor tagged data, as the counts below confirm.
  script.Send("client-FstatInfo", {{"headRev", "3"}});
  for (int i = 0; i < 250; ++i) script.Send("client-FstatInfo", FileRow(i));
  Connect(peer);
  Operation* op = Operation::Create(OP_FSTAT);
  op->addArg("//depot/...");
  const QStringList lines = Run(op);

  ASSERT_EQ(fstats.size(), 250);
  EXPECT_EQ(fstats[0].depotPath, "//depot/f0@x");
  EXPECT_EQ(fstats[0].rawDepotPath, "//depot/f0%40x");
  EXPECT_EQ(fstats[249].rawDepotPath, "//depot/f249%40x");
  // Progress comes at full hundreds only, so the last 50 of the 250 files are not reported. The
  // total is 0, as the server does not announce how many files follow.
  EXPECT_EQ(lines.filter("progress:"), QStringList({"progress:100/0", "progress:200/0"}));
  // The directory row is tagged data, not a file.
  EXPECT_TRUE(lines.contains("tagged:depotFile=//depot/sub,dir=//depot/sub"));
  EXPECT_EQ(lines.filter("tagged:").size(), 1);
}

TEST_F(TaskFormTest, FstatDecodesAttributesOnlyWhenOneArgumentAsksForBoth) {
  struct Case {
    QStringList args;
    QVariant want;
  } cases[] = {
      {{"-Oa", "-Oe"}, QVariant(QString("414243"))},
      {{"-Oae"}, QVariant(QByteArray("ABC"))},
  };
  for (const Case& c : cases) {
    // The fixture still holds the two records of the case before.
    fstats.clear();
    ScriptedPeer peer;
    peer.On("fstat")
        .Send("client-FstatInfo", FileRow(1, {{"attr-tag", "414243"}}))
        .Send("client-FstatInfo", FileRow(2, {{"attr-tag", "414243"}}));
    Connect(peer);
    Operation* op = Operation::Create(OP_FSTAT);
    op->addArgs(c.args);
    op->addArg("//depot/...");
    Run(op);
    ASSERT_EQ(fstats.size(), 2) << Str(c.args.join(" "));
    for (const Fstat& f : fstats) EXPECT_EQ(f.attributes.value("attr-tag"), c.want) << Str(c.args.join(" "));
  }
}

// The message itself is still announced in all three cases; what differs is whether the prompter
// is asked.
TEST_F(TaskFormTest, FstatOutsideTheWorkspaceShowsNoErrorDialog) {
  struct Case {
    const char* what;
    Error error;
    bool dialog;
  } cases[] = {
      {"not under the root", MakeError(MsgDm::NotUnderRoot, "/elsewhere/a"), false},
      {"another client's path", MakeError(MsgDm::ReferClient, "//other/a"), false},
      {"any other failure", MakeError(MsgDm::MaxResults, "10"), true},
  };
  for (const Case& c : cases) {
    CountingPrompter prompter;
    context.setErrorPrompter(&prompter);
    ScriptedPeer peer;
    peer.On("fstat").Send("client-Message", ErrorVars(c.error));
    Connect(peer);
    Operation* op = Operation::Create(OP_FSTAT);
    op->addArg("/elsewhere/a");
    const QStringList lines = Run(op);
    EXPECT_EQ(lines.filter("message:").size(), 1) << c.what;
    EXPECT_EQ(prompter.shown.size(), c.dialog ? 1 : 0) << c.what;
    // The prompter ends with this round but the context does not, so it must not keep the pointer.
    context.setErrorPrompter(nullptr);
  }
}

// The two rows of the server are merged into one, which is sent when the command has ended. "NULL"
// becomes "null", and "charset" is added from the configuration, here empty. The message follows
// the row and comes before done.
TEST_F(TaskFormTest, InfoGivesOneRowAfterAllItsOutput) {
  ScriptedPeer peer;
  peer.On("info")
      .Send("client-FstatInfo", {{"userName", "bob"}, {"clientRoot", "NULL"}})
      .Send("client-FstatInfo", {{"unicode", "enabled"}, {"serverVersion", "qxd/33"}});
  Connect(peer);
  const QStringList lines = Run(Operation::Create(OP_INFO));
  // The connection does not speak Unicode: the user is told, and the
  // row still comes, with the configured charset.
  EXPECT_EQ(lines, QStringList({"start",
                                "tagged:charset=,clientRoot=null,serverVersion=qxd/33,unicode=enabled,"
                                "userName=bob",
                                "message:Unicode server permits only unicode enabled clients.", "done",
                                "doneSent", "finished"}));
}

TEST_F(TaskFormTest, InfoWithoutOutputStillGivesOneRow) {
  ScriptedPeer peer;
  // The peer has no answer prepared for "info", so the command ends without output and the row is
  // empty.
  Connect(peer);
  EXPECT_EQ(Run(Operation::Create(OP_INFO)),
            QStringList({"start", "tagged:", "done", "doneSent", "finished"}));
}

TEST(TaskInfoTest, ARunAgainReportsOnlyWhatItSaid) {
  std::unique_ptr<Operation> op(Operation::Create(OP_INFO));
  auto* task = qobject_cast<TaskInfo*>(op.get());
  ASSERT_TRUE(task);
  SignalLog log(task);
  StrBufDict first, second;
  first.SetVar("userName", "bob");
  first.SetVar("clientRoot", "/ws");
  second.SetVar("userName", "bob");
  task->OutputStat(&first);
  task->Finished();
  // Lacks clientRoot on purpose: if the fields of the first run were kept, "/ws" would turn up in
  // the second row.
  task->OutputStat(&second);
  task->Finished();
  // Finished posts the row instead of emitting it, so it has to be delivered here. Neither run
  // posts a Done, which is why the log holds nothing but the two rows.
  QCoreApplication::sendPostedEvents(task);
  EXPECT_EQ(log.lines, QStringList({"tagged:clientRoot=/ws,userName=bob", "tagged:userName=bob"}));
}

}  // namespace

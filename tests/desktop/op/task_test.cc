/*
 * Checks how a task turns the output of a command into signals, with the test itself calling the
 * functions through which a command reports. Results are queued by postResult or by callbacks such
 * as Message, OutputText and OutputStat, and come out as signals when events are delivered. A
 * SignalLog attached beforehand writes them down as lines, and DeliverAll waits until the end has
 * been announced. Further tests cover what does not show in the order of signals: answers to
 * password prompts, the error dialog, the debug log and the defaults and copying of results.
 */
#include "desktop/op/task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "desktop/core/util/debuglog.h"
#include "desktop/op/scheduler.h"
#include "support/strdict.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using Op::ResultItem;

// The two ids differ in severity, which decides whether a message goes out at once or is held back
// as a failure. The text is a lone placeholder, so the argument of Say is the whole message.
const ErrorId kWarning = {ErrorCode(E_WARN, 1, GenericNone, 14, 90), "%msg%"};
const ErrorId kFailure = {ErrorCode(E_FAILED, 1, GenericNone, 14, 91), "%msg%"};

// The cast is not checked at run time, so ask only for types whose operation is a Task. The caller
// owns the result.
std::unique_ptr<Op::Task> Make(Op::OperationType type) {
  return std::unique_ptr<Op::Task>(static_cast<Op::Task*>(Op::Operation::Create(type)));
}

// Delivers what was posted to the task until it has announced its end.
void DeliverAll(Op::Task*, SignalLog& log) {
  // Gives up after 5000 ms, so a task that never ends shows up as missing lines instead of a
  // hanging test.
  QxTest::WaitUntil([&] { return log.has("doneSent"); }, 5000);
  // Delivers whatever is still queued behind doneSent, so that a surplus signal gets into the log
  // and fails the comparison.
  QCoreApplication::sendPostedEvents();
}

// Takes a plain int, so that a kind outside the known ones can be posted too.
void Post(Op::Task* t, int kind) { t->postResult(ResultItem(kind)); }

void Say(Op::Task* t, const ErrorId& id, const char* text) {
  // The Error ends with this function, before the result is delivered, so the task has to take
  // what it needs from it during the call.
  Error e = MakeError(id, text);
  t->Message(&e);
}

// A failure waits for Done and is announced just before the done signal, while other output is
// passed on as it comes. The loop posts the final Done, so the rows of the table leave it out.
TEST(TaskTest, ResultsBecomeSignalsWithFailuresHeldBack) {
  struct Case {
    const char* what;
    std::function<void(Op::Task*)> post;
    QStringList lines;
    bool succeeded;
  } cases[] = {
      {"no output", [](Op::Task* t) { Post(t, ResultItem::Start); },
       {"start", "done", "doneSent"}, true},
      {"two failures",
       [](Op::Task* t) {
         Post(t, ResultItem::Start);
         Say(t, kFailure, "first");
         // Posted after "first" but announced before it, because the failure is still being held.
         // The two failures keep their own order.
         t->OutputText("between", 7);
         Say(t, Op::MsgQXQt::OutputError, "second");
       },
       {"start", "text:between", "message:first", "message:second", "done", "doneSent"}, false},
      {"warnings and information at once",
       [](Op::Task* t) {
         Post(t, ResultItem::Start);
         Say(t, kWarning, "careful");
         // The text alone appears in the line; the level '2' has no effect on it.
         t->OutputInfo('2', "//depot/a#1");
         t->OutputText("x", 1);
       },
       {"start", "message:careful", "message://depot/a#1", "text:x", "done", "doneSent"}, true},
      {"error output is a failure",
       [](Op::Task* t) {
         Post(t, ResultItem::Start);
         // Plain error text counts as a failure as well: it is held back, comes out after the
         // binary data posted later, and makes the task fail.
         t->OutputError("no such file");
         t->OutputBinary("\x01\xff", 2);
       },
       {"start", "binary:01ff", "message:no such file", "done", "doneSent"}, false},
      {"unknown kinds are dropped",
       [](Op::Task* t) {
         Post(t, ResultItem::Start);
         // This kind gives no signal and does not stop the queue either, as the progress result
         // behind it still arrives.
         Post(t, 8);
         ResultItem p(ResultItem::Progress);
         p.current = 3;
         p.total = 7;
         t->postResult(p);
       },
       {"start", "progress:3/7", "done", "doneSent"}, true},
      {"nothing after the first done",
       [](Op::Task* t) {
         Post(t, ResultItem::Start);
         // The first Done closes the run. The failure posted after it is not announced, and the
         // task still counts as succeeded.
         Post(t, ResultItem::Done);
         t->OutputText("late", 4);
         Say(t, kFailure, "late");
       },
       {"start", "done", "doneSent"}, true},
      {"a new start clears the old failure",
       [](Op::Task* t) {
         Post(t, ResultItem::Start);
         Say(t, kFailure, "first run");
         // Start drops a failure that is still being held, so "first run" is never announced and
         // the second run succeeds.
         Post(t, ResultItem::Start);
       },
       {"start", "start", "done", "doneSent"}, true},
  };
  for (const Case& c : cases) {
    auto task = Make(Op::OP_FILES);
    SignalLog log(task.get());
    c.post(task.get());
    Post(task.get(), ResultItem::Done);
    // A second Done must have no effect; every row expects a single done and doneSent.
    Post(task.get(), ResultItem::Done);
    DeliverAll(task.get(), log);
    EXPECT_EQ(log.lines, c.lines) << c.what;
    EXPECT_EQ(task->succeeded(), c.succeeded) << c.what;
    // The error message is empty exactly when the task succeeded, so callers may test either one.
    EXPECT_EQ(task->errorMessage().isEmpty(), c.succeeded) << c.what;
  }
}

TEST(TaskTest, ACancelledTaskThatNeverRanStartsFailsAndEnds) {
  auto task = Make(Op::OP_SYNC);
  SignalLog log(task.get());
  // Nothing has posted a Start, so the task supplies it itself. Listeners that pair start with
  // done stay balanced even though no command ran.
  task->cancel();
  task->cancel();  // a second cancel changes nothing
  DeliverAll(task.get(), log);
  EXPECT_EQ(log.lines,
            QStringList({"start", "message:Operation cancelled by user.", "done", "doneSent"}));
  EXPECT_FALSE(task->succeeded());
  EXPECT_TRUE(task->errorMessage().checkId(Op::MsgQXQt::OperationCancelledByUser));
}

TEST(TaskTest, AnInjectedResultIsDeliveredNext) {
  auto task = Make(Op::OP_INFO);
  SignalLog log(task.get());
  // Runs while start is being delivered, when "own" is already queued. prependResult puts the text
  // at the front of the queue; appending it would bring it out after "own".
  QObject::connect(task.get(), &Op::Operation::start, [&](const Op::Operation&) {
    ResultItem injected(ResultItem::Text);
    injected.text = "injected";
    task->prependResult(injected);
  });
  Post(task.get(), ResultItem::Start);
  task->OutputText("own", 3);
  Post(task.get(), ResultItem::Done);
  DeliverAll(task.get(), log);
  EXPECT_EQ(log.lines, QStringList({"start", "text:injected", "text:own", "done", "doneSent"}));
}

// Renaming depends on the operation: "desc" becomes "Description" for OP_CHANGES but stays as it
// is for OP_FILES. In the first row "type" and "changeType" both become "Type", so "restricted"
// replaces "public". Names and values are read as UTF-8.
TEST(TaskTest, TaggedRowsTakeTheSpecFieldNames) {
  struct Case {
    Op::OperationType type;
    std::vector<std::pair<const char*, const char*>> vars;
    QString row;
  } cases[] = {
      // The later of two keys with one name wins; "func" is never kept.
      {Op::OP_CHANGES,
       {{"func", "client-FstatInfo"}, {"change", "12"}, {"type", "public"}, {"changeType", "restricted"},
        {"desc", "fix"}},
       "tagged:Change=12,Description=fix,Type=restricted"},
      {Op::OP_USERS, {{"User", "bob"}, {"PasswordChange", "1"}}, "tagged:User=bob,passwordChange=1"},
      {Op::OP_FILES, {{"change", "3"}, {"desc", "kept"}}, "tagged:change=3,desc=kept"},
      {Op::OP_DEPOTS, {{"name", "depot"}, {"map", "depot/..."}}, "tagged:Depot=depot,Map=depot/..."},
      {Op::OP_USERS, {{"caf\xc3\xa9", "\xe2\x82\xac"}}, "tagged:caf\u00e9=\u20ac"},
  };
  for (const Case& c : cases) {
    auto task = Make(c.type);
    SignalLog log(task.get());
    StrBufDict dict;
    for (const auto& v : c.vars) dict.SetVar(v.first, v.second);
    task->OutputStat(&dict);
    // No Start is posted, so the expected lines begin with the row itself.
    Post(task.get(), ResultItem::Done);
    DeliverAll(task.get(), log);
    EXPECT_EQ(log.lines, QStringList({c.row, "done", "doneSent"})) << c.type;
  }
}

// A prompt is recognised by its exact text, down to the trailing space. A known prompt without the
// matching input leaves the buffer alone, whereas an unknown prompt empties it. Both new-password
// prompts draw on the same input.
TEST(TaskTest, PasswordPromptsAreAnsweredFromTheInputs) {
  struct Case {
    const char* prompt;
    const char* key;  // null: no input
    const char* value;
    const char* answer;
  } cases[] = {
      {"Enter password: ", "password", "s3cret", "s3cret"},
      {"Enter old password: ", "oldPassword", "old", "old"},
      {"Enter new password: ", "newPassword", "new", "new"},
      {"Re-enter new password: ", "newPassword", "new", "new"},
      // Not ASCII: the bytes of the connection's encoding, UTF-8 here.
      {"Enter password: ", "password", "p\u00e4ss\u20ac", "p\xc3\xa4ss\xe2\x82\xac"},
      // No input: the buffer stays as it was.
      {"Enter password: ", nullptr, nullptr, "previous"},
      {"Enter password: ", "oldPassword", "old", "previous"},
      // Any other prompt gets nothing.
      {"Password: ", "password", "s3cret", ""},
      {"Enter password:", "password", "s3cret", ""},
  };
  for (const Case& c : cases) {
    auto task = Make(Op::OP_LOGIN);
    if (c.key) task->setInput(c.key, QString::fromUtf8(c.value));
    StrBuf response;
    // Filled beforehand, so that a buffer left untouched ("previous") can be told from one that
    // was emptied.
    response.Set("previous");
    Error e;
    task->Prompt(StrRef(c.prompt), response, 1, &e);
    EXPECT_STREQ(response.Text(), c.answer) << c.prompt;
    EXPECT_FALSE(e.Test());
  }
}

TEST(TaskTest, FailuresOpenTheErrorDialogUnlessSuppressed) {
  Op::Scheduler scheduler;
  CountingPrompter counting;
  CountingPrompter* prompter = &counting;
  // The answer given to the dialog, which keeps later failures of the same task from opening
  // another one.
  prompter->answer = true;
  scheduler.setErrorPrompter(prompter);
  struct Case {
    const char* what;
    std::function<void(Op::Task*)> setUp;
    std::function<void(Op::Task*)> post;
    QStringList shown;
  } cases[] = {
      {"two failures", [](Op::Task*) {},
       [](Op::Task* t) {
         Say(t, kFailure, "one");
         Say(t, kFailure, "two");
       },
       // The first answer keeps the second dialog away.
       {"one"}},
      {"a warning", [](Op::Task*) {}, [](Op::Task* t) { Say(t, kWarning, "w"); }, {}},
      {"suppressed", [](Op::Task* t) { t->setSuppressErrorDialog(true); },
       [](Op::Task* t) { Say(t, kFailure, "x"); }, {}},
      {"suppressed for its code",
       [](Op::Task* t) { t->setSuppressErrorDialogForMessage(kFailure.code); },
       [](Op::Task* t) { Say(t, kFailure, "x"); }, {}},
      {"a cancel", [](Op::Task*) {}, [](Op::Task* t) {
         Error e = MakeError(Op::MsgQXQt::OperationCancelledByUser);
         t->Message(&e);
       }, {}},
  };
  for (const Case& c : cases) {
    // The prompter serves all cases, so the texts of the case before must go first.
    prompter->shown.clear();
    auto task = Make(Op::OP_EDIT);
    // The task reaches the prompter through its scheduler; without this there would be none to
    // ask.
    task->setScheduler(&scheduler);
    // Suppression has to be in place before the failure is posted and delivered.
    c.setUp(task.get());
    SignalLog log(task.get());
    c.post(task.get());
    Post(task.get(), ResultItem::Done);
    DeliverAll(task.get(), log);
    EXPECT_EQ(prompter->shown, c.shown) << c.what;
    // A message says itself whether it leads to a dialog. With two failures "one" must say yes and
    // "two" no, although both are announced. The text is trimmed because the formatted message may
    // end in a line break.
    for (const Op::Message& m : log.messages)
      EXPECT_EQ(m.willPromptError(), !c.shown.isEmpty() && m.formatted().trimmed() == c.shown[0])
          << c.what;
  }
}

// The debug log is shared by the whole process, so TearDown has to undo what SetUp and the test
// changed, or later tests would write to this file.
class TaskLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("debug.log");
    // Without a prefix the lines can be compared as exact text.
    DebugLog::SetPrefixFormat("");
    DebugLog::SetOutputFile(path);
    DebugLog::Enable(true);
  }
  void TearDown() override {
    DebugLog::Enable(false);
    // The level is raised by the test body, not by SetUp, and is put back here even if the test
    // stops early.
    DebugLog::GetCategory("Op.Task")->setLevel(0);
    DebugLog::SetOutputFile("-");
  }
  // Reads the file afresh each time and returns the lines written so far, without empty ones.
  QStringList Lines() {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QStringList lines;
    // Hourly markers aside.
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
      if (!line.startsWith("# ")) lines << line;
    return lines;
  }
  QTemporaryDir dir;
  QString path;
};

TEST_F(TaskLogTest, TheStartLineShowsTheArgumentsThatFit) {
  QStringList args;
  // The path itself has 19 characters, so one 'x' is added to make 20. The equal length is what
  // lets the widths below be worked out.
  for (int i = 0; i < 10; ++i) args << QString("//depot/file%1.txt").arg(i, 3, 10, QChar('0')).leftJustified(20, 'x');
  ASSERT_EQ(args[0].length(), 20);
  for (int level : {0, 1}) {
    DebugLog::GetCategory("Op.Task")->setLevel(level);
    // A new file for each level, so that lines[0] is the start line of this round.
    QFile::remove(path);
    DebugLog::SetOutputFile(path);
    auto task = Make(Op::OP_SYNC);
    task->addArgs(args);
    SignalLog log(task.get());
    Post(task.get(), ResultItem::Start);
    Post(task.get(), ResultItem::Done);
    DeliverAll(task.get(), log);
    const QStringList lines = Lines();
    ASSERT_FALSE(lines.isEmpty());
    const QString address = QString::number(reinterpret_cast<quintptr>(task.get()), 16);
    EXPECT_EQ(lines[0], "[" + address + "] sync " + args.mid(0, 3).join(' '));
    // "sync " takes 5 characters, three arguments take 60 and the two spaces between them 2,
    // together 67; a fourth argument would make it 88. The 3 taken off stands for the brackets and
    // the space around the address.
    EXPECT_EQ(lines[0].length() - address.length() - 3, 67);
    if (level == 0) {
      ASSERT_EQ(lines.size(), 2);
      EXPECT_EQ(lines[1], "{ 7 additional argument(s) suppressed}");
    } else {
      // At level 1 the seven arguments that did not fit get an indented line of their own, which
      // makes 1 + 7 lines. Level 0 only gives their number.
      ASSERT_EQ(lines.size(), 8);
      for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[1 + i], "  " + args[3 + i]);
    }
  }
}

TEST(ResultItemTest, DefaultsAndCopies) {
  const ResultItem item;
  // A result made without a kind is a Done, so a default one posted by mistake would end the run.
  EXPECT_EQ(item.kind, ResultItem::Done);
  EXPECT_TRUE(item.message.isEmpty());
  EXPECT_TRUE(item.tags.isEmpty());
  EXPECT_EQ(item.current, 0);
  EXPECT_EQ(item.total, 0);

  const Op::Fstat f;
  EXPECT_EQ(f.disposition, Op::FileDisp_Unknown);
  // These two start at -1, whereas the revisions below start at 0, so code that asks whether a
  // value is known needs a different test for them.
  EXPECT_EQ(f.change, -1);
  EXPECT_EQ(f.depotSize, -1);
  EXPECT_EQ(f.haveRevision + f.headRevision + f.movedRevision, 0);
  EXPECT_EQ(f.openAction + f.headAction + f.otherAction, 0);
  EXPECT_FALSE(f.unresolved || f.resolved || f.reresolvable || f.shelved || f.mapped || f.ourLock ||
               f.otherLock);
  EXPECT_TRUE(f.otherOpens.isEmpty());
  EXPECT_TRUE(f.attributes.isEmpty());
  EXPECT_EQ(f.headType.toString(), "none");
  EXPECT_EQ(f.fileType.type(), Op::VostrellFiletype::None);

  Op::Fstat source;
  source.otherOpens.append(Op::FileOtherOpen{"eve@ws", Op::ACTION_EDIT, "default", true});
  source.attributes.insert("a", 1);
  ResultItem withFstat(ResultItem::FstatData);
  withFstat.fstat = source;
  // Qt's containers share their data when copied and separate on the first write. The changes to
  // the copy below must therefore not reach withFstat.
  ResultItem copy = withFstat;
  copy.fstat.otherOpens[0].owner = "changed";
  copy.fstat.otherOpens.append(Op::FileOtherOpen());
  EXPECT_EQ(withFstat.fstat.otherOpens.size(), 1);
  EXPECT_EQ(withFstat.fstat.otherOpens[0].owner, "eve@ws");
  EXPECT_EQ(withFstat.fstat.attributes.value("a").toInt(), 1);
}

}  // namespace

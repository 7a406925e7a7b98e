/*
 * Checks operations from their type numbers and command words through creation, arguments and log
 * lines to the signals their listeners receive. Operation::Create picks the task class for a type,
 * and the tests look at the result through the Operation interface, or cast it to Task for the
 * field names. No command is run: the listener test emits the signals itself and compares what the
 * objects from listener.h recorded.
 */
#include "desktop/op/operation.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <memory>
#include <set>

#include "desktop/op/task.h"
#include "desktop/op/taskoutput.h"
#include "desktop/op/taskprogress.h"
#include "desktop/op/taskresolve.h"
#include "support/msgdm.h"
#include "tests/desktop/op/listener.h"

namespace {

using Op::Operation;
using Op::OperationType;

// Create hands over a raw pointer that the caller owns. It is null for a number without a task, so
// tests that may get one check before use.
std::unique_ptr<Operation> Make(OperationType type, const QString& name = QString()) {
  return std::unique_ptr<Operation>(Operation::Create(type, name));
}

TEST(OperationTypeTest, WordsRoundTripExceptTheNamedOnes) {
  // The broker has no word of its own, attrib is asked for as "attribute",
  // and five commands are never named by word.
  const std::set<int> exceptions = {Op::OP_ATTRIB,  Op::OP_BROKER,  Op::OP_BROWSE, Op::OP_DISKSPACE,
                                    Op::OP_SNAP,    Op::OP_TICKETS, Op::OP_TRUST};
  int types = 0;
  for (int t = 0; t < Op::OP_COUNT; ++t) {
    const auto type = static_cast<OperationType>(t);
    const QString word = Operation::commandFromType(type);
    // The number 49 is a gap in the types: it has no word, and Create returns null for it. That
    // leaves 102 types among the numbers 0 to 102.
    if (t == 49) {
      EXPECT_TRUE(word.isEmpty());
      continue;
    }
    ++types;
    // The broker's word is empty, and an empty word translates to OP_NULL, which is why the broker
    // is among the exceptions below.
    if (t != Op::OP_BROKER) {
      EXPECT_FALSE(word.isEmpty()) << t;
    }
    const OperationType back = Operation::translateOpType(word);
    if (exceptions.count(t))
      EXPECT_EQ(back, Op::OP_NULL) << t;
    else
      EXPECT_EQ(back, type) << word.toStdString();
  }
  EXPECT_EQ(types, 102);
}

// Several words may lead to one type, as "integ" and "integrate" do with 41, and case matters:
// "Add" is unknown. Singular and plural differ, with changelist at 9 and changelists at 10. The
// numbers are written out, so a shift in the enum is noticed here.
TEST(OperationTypeTest, TranslatingWords) {
  struct Case {
    const char* word;
    int type;
  } cases[] = {{"attribute", 4}, {"attrib", -1},  {"Add", -1},          {"add", 0},
               {"broker", 7},    {"changelist", 9}, {"changelists", 10}, {"integ", 41},
               {"integrate", 41}, {"", -1},       {"trust", -1},        {"workspaces", 102},
               {"obliterate", 61}, {"nonsense", -1}};
  for (const Case& c : cases) EXPECT_EQ(Operation::translateOpType(c.word), c.type) << c.word;
  EXPECT_EQ(Operation::commandFromType(Op::OP_BROKER), "");
  // 103 is the first number past the last type. Numbers outside the range give an empty word
  // instead of reading past the table.
  EXPECT_EQ(Operation::commandFromType(static_cast<OperationType>(103)), "");
  EXPECT_EQ(Operation::commandFromType(Op::OP_NULL), "");
}

TEST(OperationTest, CreateMakesTasksOfRealTypesOnly) {
  EXPECT_EQ(Make(static_cast<OperationType>(103)), nullptr);
  EXPECT_EQ(Make(Op::OP_NULL), nullptr);
  EXPECT_EQ(Make(static_cast<OperationType>(49)), nullptr);

  // The name passed in becomes the broker's command, since its type has no word. The command line
  // is built from the type's word, so nothing follows "qx " here.
  auto broker = Make(Op::OP_BROKER, "status");
  ASSERT_TRUE(broker);
  EXPECT_EQ(broker->command(), "status");
  EXPECT_EQ(broker->commandLine(), "qx ");
  EXPECT_NE(dynamic_cast<Op::TaskBroker*>(broker.get()), nullptr);

  auto reconcile = Make(Op::OP_RECONCILE);
  ASSERT_TRUE(reconcile);
  EXPECT_EQ(reconcile->type(), Op::OP_RECONCILE);
  EXPECT_EQ(reconcile->command(), "reconcile");
  EXPECT_TRUE(reconcile->succeeded());
  EXPECT_TRUE(reconcile->errorMessage().isEmpty());
  EXPECT_EQ(reconcile->property("type").value<OperationType>(), Op::OP_RECONCILE);
  // -1 stands for no limit and holds until one is set.
  EXPECT_EQ(reconcile->property("maxResults").toInt(), -1);
  EXPECT_TRUE(reconcile->property("streamsEnabled").toBool());
  EXPECT_TRUE(reconcile->setProperty("maxResults", 50));
  EXPECT_EQ(reconcile->maxResults(), 50);
}

TEST(OperationTest, CommandsWithOutputOfTheirOwnGetTheirTasks) {
  struct Case {
    OperationType type;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one asks
    // for a single class, so a type that falls back to the general task fails its row.
    bool (*is)(QObject*);
  } cases[] = {
      {Op::OP_ANNOTATE, [](QObject* o) { return qobject_cast<Op::TaskAnnotate*>(o) != nullptr; }},
      {Op::OP_DIFF, [](QObject* o) { return qobject_cast<Op::TaskDiff*>(o) != nullptr; }},
      {Op::OP_DIRS, [](QObject* o) { return qobject_cast<Op::TaskDirs*>(o) != nullptr; }},
      {Op::OP_PRINT, [](QObject* o) { return qobject_cast<Op::TaskPrint*>(o) != nullptr; }},
      {Op::OP_RESOLVE, [](QObject* o) { return qobject_cast<Op::TaskResolve*>(o) != nullptr; }},
      {Op::OP_SUBMIT, [](QObject* o) { return qobject_cast<Op::TaskSubmit*>(o) != nullptr; }},
      {Op::OP_SYNC, [](QObject* o) { return qobject_cast<Op::TaskSync*>(o) != nullptr; }},
  };
  for (const Case& c : cases) {
    auto op = Make(c.type);
    ASSERT_TRUE(op) << c.type;
    EXPECT_TRUE(c.is(op.get())) << c.type << " is " << op->metaObject()->className();
    EXPECT_EQ(op->type(), c.type);
    // These tasks read output of their own and have no table for renaming tagged fields.
    EXPECT_EQ(dynamic_cast<Op::Task*>(op.get())->renameTable(), nullptr) << c.type;
  }
  // Reconcile has no task of its own and no renames.
  auto reconcile = Make(Op::OP_RECONCILE);
  // The class name shows that it is exactly the base task; a cast would also accept a class
  // derived from it.
  EXPECT_STREQ(reconcile->metaObject()->className(), "Op::Task");
  EXPECT_EQ(dynamic_cast<Op::Task*>(reconcile.get())->renameTable(), nullptr);
}

// The same key can be renamed for one command and kept for another, so the table belongs to the
// task, not to the key. A key missing from the table, such as "other" for changes, comes back
// unchanged, and so does any key of a task without a table.
TEST(OperationTest, ListCommandsRenameTheirTaggedFields) {
  struct Case {
    OperationType type;
    const char* key;
    const char* field;
  } cases[] = {{Op::OP_CHANGES, "changeType", "Type"},     {Op::OP_DESCRIBE, "desc", "Description"},
               {Op::OP_USERS, "PasswordChange", "passwordChange"},
               {Op::OP_GROUPS, "maxScanRows", "MaxScanRows"}, {Op::OP_DEPOTS, "name", "Depot"},
               {Op::OP_WORKSPACES, "client", "Client"},     {Op::OP_CHANGES, "other", "other"},
               {Op::OP_ADD, "change", "change"},           {Op::OP_CHANGE, "change", "change"}};
  for (const Case& c : cases) {
    auto op = Make(c.type);
    auto* task = dynamic_cast<Op::Task*>(op.get());
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fieldName(c.key), c.field) << c.type;
  }
}

// The two commands have opposite defaults. Obliterate is a preview until "-y" is given, while sync
// does its work unless "-n" is given and pays no attention to "-y".
TEST(OperationTest, PreviewFollowsTheFlags) {
  auto obliterate = Make(Op::OP_OBLITERATE);
  EXPECT_TRUE(obliterate->isPreview());
  obliterate->addArg("-n");
  EXPECT_TRUE(obliterate->isPreview());
  obliterate->addArgs({"//depot/x", "-y"});
  EXPECT_FALSE(obliterate->isPreview());

  auto sync = Make(Op::OP_SYNC);
  EXPECT_FALSE(sync->isPreview());
  sync->addArg("-y");
  EXPECT_FALSE(sync->isPreview());
  sync->addArg("-n");
  EXPECT_TRUE(sync->isPreview());
  EXPECT_EQ(sync->args(), QStringList({"-y", "-n"}));
}

TEST(OperationTest, CommandLines) {
  auto files = Make(Op::OP_FILES);
  EXPECT_EQ(files->commandLine(), "qx files");
  files->setSuppressArgumentsInLog(true);
  // With arguments suppressed the count is written even when it is zero.
  EXPECT_EQ(files->commandLine(), "qx files {0 item(s)}");
  files->setSuppressArgumentsInLog(false);
  files->addArgs({"-a", "//depot/main/..."});
  EXPECT_EQ(files->commandLine(), "qx files -a //depot/main/...");
  files->setSuppressArgumentsInLog(true);
  // The short flag is still shown; the path is hidden and counted as one item.
  EXPECT_EQ(files->commandLine(), "qx files -a {1 item(s)}");

  // Long flags are counted; short ones shown until the line would pass 79.
  auto sync = Make(Op::OP_SYNC);
  // There are 31 arguments in all. 24 short flags are shown, so the 7 counted are the remaining
  // six and "--verbose". The long flag comes first but does not keep the short ones after it from
  // being shown.
  sync->setSuppressArgumentsInLog(true);
  sync->addArg("--verbose");
  for (int i = 0; i < 30; ++i) sync->addArg("-f");
  // "qx sync" and 24 flags make 79 characters; a 25th would make 82.
  EXPECT_EQ(sync->commandLine(), "qx sync" + QString(" -f").repeated(24) + " {7 item(s)}");

  // A password is an input, never an argument.
  auto login = Make(Op::OP_LOGIN);
  // Inputs are stored apart from the arguments, so they reach neither args() nor the command line
  // that is logged. Asking for an input that was not set gives an empty text.
  login->setInput("password", "s3cret");
  EXPECT_EQ(login->input("password"), "s3cret");
  EXPECT_EQ(login->input("other"), "");
  EXPECT_FALSE(login->commandLine().contains("s3cret"));
  EXPECT_TRUE(login->args().isEmpty());
}

// A limit that the operation sets itself silences the message for that limit alone: with
// maxResults set, the one about scanned rows still opens a dialog. Other messages have to be named
// by their code, as NoPerms is at the end.
TEST(OperationTest, ErrorDialogsOfLimitsItSetIsSuppressed) {
  auto op = Make(Op::OP_FILES);
  EXPECT_FALSE(op->suppressErrorDialogForMessage(MsgDm::MaxResults.code));
  op->setMaxResults(100);
  EXPECT_TRUE(op->suppressErrorDialogForMessage(MsgDm::MaxResults.code));
  EXPECT_FALSE(op->suppressErrorDialogForMessage(MsgDm::MaxScanRows.code));
  op->setMaxLockTime(5);
  EXPECT_TRUE(op->suppressErrorDialogForMessage(MsgDm::MaxLockTime.code));
  EXPECT_FALSE(op->suppressErrorDialogForMessage(MsgDm::NoPerms.code));
  op->setSuppressErrorDialogForMessage(MsgDm::NoPerms.code);
  EXPECT_TRUE(op->suppressErrorDialogForMessage(MsgDm::NoPerms.code));
}

// The question is decided for each type that can be created; the gap in the numbers gives null and
// is skipped.
TEST(OperationTest, OnlyInfoAndUsersNeedNoPassword) {
  for (int t = 0; t < Op::OP_COUNT; ++t) {
    auto op = Make(static_cast<OperationType>(t));
    if (!op) continue;
    const bool free = op->command() == "info" || op->command() == "users";
    EXPECT_EQ(op->needsPassword(), !free) << t;
  }
}

TEST(OperationTest, BinaryArgumentsAsHex) {
  auto op = Make(Op::OP_PASSWD);
  // 0xab is negative where char is signed, so the conversion must treat it as an unsigned byte to
  // get AB and no extra digits. 0x01 shows that the leading zero is kept. The length is passed
  // separately because the bytes have no terminator.
  const char bytes[] = {'\x01', '\xab', '\x7f'};
  op->addBinaryArg(bytes, 3);
  EXPECT_EQ(op->args(), QStringList{"01AB7F"});
}

// The listeners live in this thread, so a signal's slots have run by the time its emit returns and
// the calls are recorded in the order of the emits.
TEST(OperationTest, ListenersGetTheirPrefixedSlots) {
  auto op = Make(Op::OP_INFO);
  PrefixedListener prefixed;
  PlainListener plain;
  DeafListener deaf;
  op->addListener(&prefixed, "verifyPort");
  // Without a prefix the slots must have the signals' own names. This listener has two of them,
  // text and done, and the other signals pass it by.
  op->addListener(&plain, nullptr);
  op->addListener(&deaf, "verifyPort");
  Error e;
  e.Set(MsgDm::NoPerms);
  const Op::Message m(&e, StringTranslator(true));
  emit op->start(*op);
  emit op->progress(*op, 2, 5);
  emit op->message(*op, m);
  emit op->text(*op, "hello");
  emit op->taggedData(*op, Op::TagDict{{"k", "v"}});
  emit op->done(*op);
  // Leaves no entry although the prefixed listener has a slot of the fitting name: addListener
  // does not connect this signal.
  emit op->finished(*op);
  EXPECT_EQ(prefixed.calls,
            QStringList({"start", "progress:2/5",
                         "message:You don't have permission for this operation.", "tagged:v",
                         "done"}));
  EXPECT_EQ(plain.calls, QStringList({"text:hello", "done"}));
}


// Numbering starts at 0 and is followed until a key is missing. Index 2 is absent, so view3 is
// ignored, and the bare key "view" is not part of the list. A name without numbered keys gives an
// empty list.
TEST(TagDictTest, NumberedKeysStopAtTheFirstGap) {
  Op::TagDict d{{"view0", "a"}, {"view1", "b"}, {"view3", "d"}, {"view", "x"}};
  EXPECT_EQ(d.valuesForNumberedKey("view"), QStringList({"a", "b"}));
  EXPECT_TRUE(d.valuesForNumberedKey("other").isEmpty());
}

}  // namespace

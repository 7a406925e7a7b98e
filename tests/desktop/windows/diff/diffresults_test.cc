// The diff engine's reading of server output: the three line parsers, the
// rows and pane properties each kind of record makes, the end of a
// comparison, and the listener that builds, runs and reports one command.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/difflistener.h"
#include "support/msgdm.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

// A freed diff agent quits the program soon after when no window is open;
// the tests of this program open none and free many agents.
class KeepRunning : public ::testing::Environment {
 public:
  // Registered while statics are initialised, so it is in place before the first test. googletest
  // runs it once for the whole program and owns the object, so nothing here deletes it.
  void SetUp() override { QApplication::setQuitOnLastWindowClosed(false); }
};
::testing::Environment* const gKeepRunning = ::testing::AddGlobalTestEnvironment(new KeepRunning);

using Obj::Testing::FormStore;
using namespace Obj::Diff;

// The fold feeds the arguments to the error in the order given, as they fill the message's
// parameters: Msg(MsgDm::ExHAVE, "//b/...") becomes e.Set(id) << "//b/...".
template <class... Args>
Op::Message Msg(const ErrorId& id, Args... args) {
  Error e;
  (e.Set(id) << ... << args);
  return Op::Message(&e, StringTranslator());
}

// Counts the calls instead of acting on them, so a test can tell a run that ended once from one
// that ended twice or not at all.
class RecordingContext : public DiffContext {
 public:
  void done() override { ++dones; }
  int dones = 0;
};

// Member order matters: the agent is made from the store's stash and holds a plain pointer to the
// context, so it is declared last and destroyed first. The level is the server level; at 32 a
// folder reconcile has its own command, at 31 it has not.
struct Engine {
  explicit Engine(int level = 32) : store(true, level, false), agent(new DiffAgent(store.stash.get())) {
    agent->mContext = &context;
  }
  FormStore store;
  RecordingContext context;
  std::unique_ptr<DiffAgent> agent;
};

// "key=value" pairs in key order.
QString Dump(const Op::TagDict& record) {
  // Sorting makes the text independent of the dictionary's own order. A key with an empty value
  // still shows, as "rev2=", so it differs from a key that was not set, and an empty record gives
  // an empty string.
  QStringList keys = record.keys();
  std::sort(keys.begin(), keys.end());
  QStringList out;
  for (const QString& k : keys) out << k + "=" + record.value(k);
  return out.join(' ');
}

// A null parent gives null, so a search through several names can go on after a miss without a
// check at each step. The cast relies on the children of a folder row being folder rows too.
FolderRow* Child(FolderRow* parent, const QString& name) {
  if (!parent) return nullptr;
  for (SwooshRow* c : parent->children())
    if (c->name == name) return static_cast<FolderRow*>(c);
  return nullptr;
}

// The row at the path of names below the root's first top row.
FolderRow* Row(DiffAgent* agent, const QStringList& names) {
  // With no top row the result is null, and with no names it is the top row itself. Further top
  // rows are not searched.
  QList<SwooshRow*> tops = agent->mRootRow->children();
  FolderRow* row = tops.isEmpty() ? nullptr : static_cast<FolderRow*>(tops.first());
  for (const QString& n : names) row = Child(row, n);
  return row;
}

TEST(DiffParseTest, LinesBecomeRecords) {
  enum Parser { DIFF, DIFF2, RECONCILE };
  const struct {
    Parser parser;
    const char* line;
    // Whether the parser accepts the line, which is separate from whether it fills the record:
    // "hello" is accepted with an empty record, an empty line is refused.
    bool take;
    const char* record;
  } cases[] = {
      {DIFF, "==== //depot/a.c#3 - /ws/a.c ====", true,
       "depotFile=//depot/a.c depotFile2=/ws/a.c rev=3 rev2= status=identical type= type2="},
      {DIFF, "==== //depot/a.c#3 - /ws/a.c ====\n", true,
       "depotFile=//depot/a.c depotFile2=/ws/a.c rev=3 rev2= status=identical type= type2="},
      {DIFF, "==== //depot/b c.bin#12 - /ws/b c.bin ==== (binary)", true,
       "depotFile=//depot/b c.bin depotFile2=/ws/b c.bin rev=12 rev2= status=identical type= type2="},
      {DIFF, "hello", true, ""},
      {DIFF, "", false, ""},
      {DIFF2, "==== //a/x#2 (text) - //b/x#5 (binary) ==== content", true,
       "depotFile=//a/x depotFile2=//b/x rev=2 rev2=5 status=content type= (text) type2= (binary)"},
      {DIFF2, "==== //a/x#2 (text) - //b/x#2 (text) ==== identical\n", true,
       "depotFile=//a/x depotFile2=//b/x rev=2 rev2=2 status=identical type= (text) type2= (text)"},
      {DIFF2, "==== <none> - //b/x#1 ====", true, "depotFile= depotFile2=//b/x rev= rev2=1 status=none type= type2="},
      {DIFF2, "==== //a/y#4 - <none> ===", true, "depotFile=//a/y depotFile2= rev=4 rev2= status=none type= type2="},
      {DIFF2, "//a/x#2 - //b/x#5", false, ""},
      {RECONCILE, "//depot/a.c#4 - opened for edit", true, "action=edit depotFile=//depot/a.c rev=4"},
      {RECONCILE, "//depot/n.c#1 - opened for add\n", true, "action=add\n depotFile=//depot/n.c rev=1"},
      {RECONCILE, "//depot/a.c#4 - currently opened for edit", false, ""},
      {RECONCILE, "//depot/a.c - opened for edit", false, ""},
  };
  for (const auto& c : cases) {
    // Both start afresh for each line. The record is compared for refused lines too, so a parser
    // that gives up must not leave half of its keys behind.
    Op::TagDict record;
    bool took = false;
    switch (c.parser) {
      case DIFF: took = DiffAgent::parseDiff(c.line, &record); break;
      case DIFF2: took = DiffAgent::parseDiff2(c.line, &record); break;
      case RECONCILE: took = DiffAgent::parseReconcile(c.line, &record); break;
    }
    EXPECT_EQ(took, c.take) << c.line;
    EXPECT_EQ(Dump(record).toStdString(), c.record) << c.line;
  }
}

// Each case hands one tagged record to a new agent and checks both panes of the row it makes. Pane
// 0 is the left tree and pane 1 the right one, which is the workspace when the case names no right
// top.
TEST(DiffParseTest, RecordsBecomeRowsWithTheirPaneProperties) {
  QTemporaryDir ws;
  const QString root = ws.path();
  // The workspace side has the same "/..." form as a depot path, so it can serve as the top entry
  // of pane 1.
  const QString client = root + "/...";
  const struct {
    const char* what;
    DiffScope scope;
    Op::LimitType limit;
    bool reconcile;
    const char* leftTop;
    const char* rightTop;  // null: the workspace
    Op::TagDict record;
    const char* name;
    // per pane: in pane, diff property, red alert, binary, type change, revision
    bool in[2];
    // The exact bits expected under DIFF_MASK; 0 means that the pane carries no difference mark,
    // as on the empty side of a file found on one side.
    unsigned diff[2];
    bool red[2], binary[2], typeChange[2];
    // "-1" stands for the workspace file, which has no depot revision, and "" for a pane without
    // the file. In the reconcile edit the left "4" comes from workRev, as that record has no rev.
    const char* rev[2];
  } cases[] = {
      {"diff2, text against binary", SERVER_SERVER, Op::HeadLimit, false, "//a/...", "//b/...",
       FormStore::Row({{"depotFile", "//a/x"}, {"rev", "2"}, {"type", "text"}, {"depotFile2", "//b/x"},
                       {"rev2", "5"}, {"type2", "binary"}, {"status", "content"}}),
       "x", {true, true}, {FolderRow::CONTENT, FolderRow::CONTENT}, {false, false}, {false, true}, {true, true},
       {"2", "5"}},
      {"diff2, left only", SERVER_SERVER, Op::HeadLimit, false, "//a/...", "//b/...",
       FormStore::Row({{"depotFile", "//a/old"}, {"rev", "1"}, {"status", "left only"}}), "old", {true, false},
       {FolderRow::UNIQUE, 0}, {false, false}, {false, false}, {false, false}, {"1", ""}},
      {"diff2, none on the left", SERVER_SERVER, Op::HeadLimit, false, "//a/...", "//b/...",
       FormStore::Row({{"depotFile2", "//b/new"}, {"rev2", "3"}, {"status", "none"}}), "new", {false, true},
       {0, FolderRow::UNIQUE}, {false, false}, {false, false}, {false, false}, {"", "3"}},
      {"diff2, types", SERVER_SERVER, Op::HeadLimit, false, "//a/...", "//b/...",
       FormStore::Row({{"depotFile", "//a/t"}, {"rev", "1"}, {"depotFile2", "//b/t"}, {"rev2", "1"},
                       {"status", "types"}}),
       "t", {true, true}, {FolderRow::CONTENT, FolderRow::CONTENT}, {false, false}, {false, false}, {true, true},
       {"1", "1"}},
      {"diff -sl, missing under have", LOCAL_SERVER_SAME_PATH, Op::HaveLimit, false, "//depot/...", nullptr,
       FormStore::Row({{"depotFile", "//depot/m.c"}, {"rev", "3"}, {"clientFile", "@ROOT@/m.c"}, {"status", "missing"}}),
       "m.c", {true, true}, {FolderRow::UNIQUE, FolderRow::UNIQUE}, {false, true}, {false, false}, {false, false},
       {"3", "-1"}},
      {"diff -sl, missing under head", LOCAL_SERVER_SAME_PATH, Op::HeadLimit, false, "//depot/...", nullptr,
       FormStore::Row({{"depotFile", "//depot/m.c"}, {"rev", "3"}, {"clientFile", "@ROOT@/m.c"}, {"status", "missing"}}),
       "m.c", {true, true}, {FolderRow::UNIQUE, FolderRow::UNIQUE}, {false, false}, {false, false}, {false, false},
       {"3", "-1"}},
      {"diff -sl, same", LOCAL_SERVER_SAME_PATH, Op::HaveLimit, false, "//depot/...", nullptr,
       FormStore::Row({{"depotFile", "//depot/s.c"}, {"rev", "1"}, {"clientFile", "@ROOT@/s.c"}, {"status", "same"}}),
       "s.c", {true, true}, {FolderRow::IDENTICAL, FolderRow::IDENTICAL}, {false, false}, {false, false},
       {false, false}, {"1", "-1"}},
      {"reconcile, add", LOCAL_SERVER_SAME_PATH, Op::HaveLimit, true, "//depot/...", nullptr,
       FormStore::Row({{"depotFile", "//depot/n.c"}, {"workRev", "1"}, {"action", "add"}}), "n.c", {false, true},
       {0, FolderRow::UNIQUE}, {false, true}, {false, false}, {false, false}, {"", "-1"}},
      {"reconcile, edit through workRev", LOCAL_SERVER_SAME_PATH, Op::HeadLimit, true, "//depot/...", nullptr,
       FormStore::Row({{"depotFile", "//depot/e.c"}, {"workRev", "4"}, {"action", "edit"}}), "e.c", {true, true},
       {FolderRow::CONTENT, FolderRow::CONTENT}, {false, false}, {false, false}, {false, false}, {"4", "-1"}},
  };
  for (const auto& c : cases) {
    // Rows stay in the agent's tree, so a shared engine would let one case's row answer for the
    // next.
    Engine e(32);
    e.store.workspace(root);
    // The mode goes in through the context because processTaggedData has no argument for it.
    e.context.setReconcileMode(c.reconcile);
    DiffAgent* a = e.agent.get();
    // No command is run here, so the type, scope and limit that the record is read under are set
    // by hand.
    a->mStatus.setDiffType(FOLDER);
    a->mScope = c.scope;
    a->mRunLimit = c.limit;
    // The top entry must exist before the record comes: the row is named by what is left of the
    // path below it, so //a/x under //a/... becomes "x".
    DiffAgent::AddTopEntry(a->mRootRow, 0, c.leftTop, 1, c.rightTop ? QString(c.rightTop) : client, true, false);
    Op::TagDict record = c.record;
    // The placeholder becomes the temporary folder, so the client path lies below the workspace
    // top entry and the row lands there.
    if (record.contains("clientFile")) record["clientFile"].replace("@ROOT@", root);
    // The second argument is the pane that holds the workspace, 1 here, or -1 when both sides are
    // depot paths. The last two are the left and right panes.
    a->processTaggedData(&record, c.scope == LOCAL_SERVER_SAME_PATH ? 1 : -1, 0, 1);
    FolderRow* row = Row(a, {c.name});
    // A missing row ends the test at once, since the checks below go through the pointer.
    ASSERT_TRUE(row) << c.what << "\n" << a->mRootRow->rdump(true, 0).toStdString();
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(row->inPane(p), c.in[p]) << c.what << " pane " << p;
      // getProperty tells whether a bit of the mask is set, and only then is the pane's own mask
      // read; otherwise 0 is compared. Comparing the masked value rather than one flag also
      // catches a second difference bit on the same pane.
      EXPECT_EQ(row->getProperty(p, FolderRow::DIFF_MASK) ? row->getPaneProps(p)->mask & FolderRow::DIFF_MASK : 0u,
                c.diff[p])
          << c.what << " pane " << p;
      // The limit decides this for a missing file: under HaveLimit the workspace pane is alerted,
      // under HeadLimit the same record raises nothing. A reconciled add alerts the workspace pane
      // too.
      EXPECT_EQ(row->getProperty(p, FolderRow::RED_ALERT), c.red[p]) << c.what << " pane " << p;
      EXPECT_EQ(row->getProperty(p, FolderRow::BINARY), c.binary[p]) << c.what << " pane " << p;
      // Set by differing types, as text against binary, and also by the status "types" alone, when
      // the record names no types.
      EXPECT_EQ(row->getProperty(p, FolderRow::TYPE_CHANGE), c.typeChange[p]) << c.what << " pane " << p;
      EXPECT_EQ(row->getRevision(p), c.rev[p]) << c.what << " pane " << p;
    }
  }
}

TEST(DiffParseTest, AFileDiffMakesOneOrphanEntry) {
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mStatus.setDiffType(Obj::Diff::FILE);
  a->mScope = LOCAL_SERVER_SAME_PATH;
  a->mRunLimit = Op::RevisionLimit;
  // The queries stand in pane order, the depot file first and the local one second. The limit's
  // revision 7 differs on purpose from the #9 in the header below, so the check can tell which of
  // the two the row shows.
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(e.store.stash.get()));
  depot->setPath("//depot/a.c");
  depot->mLimit = Op::FileSpecLimit(Op::RevisionLimit, "7", Op::OperatorNone);
  Ptr<Obj::DiffQuery> local(new Obj::DiffQuery(e.store.stash.get()));
  local->setPath("/ws/a.c");
  local->setMatchesLocal(true);
  a->mQueries = {Ptr<Obj::Object>(depot), Ptr<Obj::Object>(local)};

  a->processData("==== //depot/a.c#9 - /ws/a.c ====", LOCAL_SERVER_SAME_PATH, 1, 0, 1);
  // A header for another file in the same comparison must add neither a second top entry nor a
  // second child; both counts below stay at 1.
  a->processData("==== //depot/b.c#2 - /ws/b.c ====", LOCAL_SERVER_SAME_PATH, 1, 0, 1);
  ASSERT_EQ(a->mRootRow->childCount(), 1);
  auto* top = static_cast<FolderRow*>(a->mRootRow->children().first());
  EXPECT_TRUE(top->getProperty(FolderRow::ORPHAN));
  ASSERT_EQ(top->childCount(), 1) << a->mRootRow->rdump(true, 0).toStdString();
  auto* row = static_cast<FolderRow*>(top->children().first());
  EXPECT_EQ(row->getRevision(0), "7") << "the limit's revision, not the record's";
  EXPECT_EQ(row->getAltName(0), "//depot/a.c");

  // Content marks reach a row outside an orphan entry only.
  a->mCurrentRow = top;
  a->setContentDiff(0, 1);
  EXPECT_FALSE(top->getProperty(0, FolderRow::CONTENT));
  EXPECT_FALSE(top->getProperty(1, FolderRow::CONTENT));
  a->mCurrentRow = row;
  a->setContentDiff(0, 1);
  EXPECT_TRUE(row->getProperty(0, FolderRow::CONTENT));
  EXPECT_TRUE(row->getProperty(1, FolderRow::CONTENT));
}

// listenerDone takes one listener off the pending count and then either looks for the next pair or
// ends the run through the context. After a cancel it must not look for a pair.
TEST(DiffParseTest, TheEndOfAComparison) {
  {  // cancelled: the run ends without a further comparison
    Engine e;
    e.agent->mCancelled = true;
    // A running index other than 0 shows that the end of the run sets it back.
    e.agent->mRunningIndex = 2;
    e.agent->mPendingAgents = 1;
    e.agent->listenerDone(true, SERVER_SERVER, 0, 1, -1, QString());
    EXPECT_EQ(e.agent->mRunningIndex, 0);
    EXPECT_EQ(e.agent->mPendingAgents, 0);
    EXPECT_EQ(e.context.dones, 1);
    EXPECT_EQ(e.agent->startDiffCalls(), 0);
  }
  // A command can succeed and still carry an error text. "No such file(s)" is then reported with
  // the text as the hint, while "file(s) not on client" leaves the status alone, as does an empty
  // text.
  const struct {
    bool ok;
    const char* error;
    StatusCode code;
    const char* hint;
  } cases[] = {
      {false, "Stopped diff.", ERROR_RUNNING_DIFF_ON_SERVER, "Stopped diff."},
      {true, "//depot/x - no such file(s).", ERROR_RUNNING_DIFF_ON_SERVER, "//depot/x - no such file(s)."},
      {true, "//depot/x/... - file(s) not on client.", ERROR_NONE, ""},
      {true, "", ERROR_NONE, ""},
  };
  for (const auto& c : cases) {
    Engine e;
    // Starting from ERROR_NONE means that an error code seen afterwards was set by listenerDone.
    e.agent->mStatus.setStatusCode(ERROR_NONE);
    e.agent->mPendingAgents = 1;
    e.agent->listenerDone(c.ok, SERVER_SERVER, 0, 1, -1, c.error);
    EXPECT_EQ(e.agent->status()->statusCode(), c.code) << c.error;
    EXPECT_EQ(e.agent->status()->statusHint(), c.hint) << c.error;
    // The next pair: there is none, so the run ends.
    EXPECT_EQ(e.agent->startDiffCalls(), 1) << c.error;
    EXPECT_EQ(e.agent->mRunningIndex, 0) << c.error;
    EXPECT_EQ(e.context.dones, 1) << c.error;
    EXPECT_EQ(e.agent->mPendingAgents, 0) << c.error;
  }
}

// Records what the rows held when the run was ended.
class SnapshotContext : public DiffContext {
 public:
  // The rows are counted at the moment of the call, since by the time the test looks again the
  // parse has finished and the row exists either way.
  void done() override {
    ++dones;
    rowsAtDone = agent->mRootRow->rdump(true, 0).count("x.c");
  }
  DiffAgent* agent = nullptr;
  int dones = 0;
  // -1 differs from 0, so a context that was not called is not mistaken for one called before the
  // row was made.
  int rowsAtDone = -1;
};

// The agent is the last of the three locals, so it goes before the context and the stash it uses.
TEST(DiffParseTest, AnEndThatArrivesDuringAParseWaitsForIt) {
  FormStore store(true, 32, false);
  SnapshotContext context;
  DiffAgent agent(store.stash.get());
  agent.mContext = &context;
  context.agent = &agent;
  agent.mStatus.setDiffType(FOLDER);
  agent.mScope = SERVER_SERVER;
  DiffAgent::AddTopEntry(agent.mRootRow, 0, "//a/...", 1, "//b/...", true, false);
  // The parse lets events in once its idle interval has passed.
  QThread::msleep(520);
  // Queued, so the call does not happen here but when events are next handled, which is inside the
  // parse below. That puts contextDone in the middle of the record's handling.
  QMetaObject::invokeMethod(&agent, [&agent] { agent.contextDone(); }, Qt::QueuedConnection);
  const Op::TagDict record = FormStore::Row({{"depotFile", "//a/x.c"}, {"rev", "1"}, {"depotFile2", "//b/x.c"},
                                             {"rev2", "1"}, {"status", "identical"}});
  agent.processTaggedData(&record, -1, 0, 1);
  // The test runs no event loop of its own after the parse, so the end that was held back must be
  // carried out before processTaggedData returns, and just once.
  EXPECT_EQ(context.dones, 1);
  EXPECT_EQ(context.rowsAtDone, 1) << "the context heard of the end before the record's row was made";
}

TEST(DiffListenerTest, TheCommandOfEachComparison) {
  const struct {
    // The level picks the command of a folder reconcile: the same request gives "diff -f -sl" at
    // 31 and "reconcile -n -ead -f" at 32.
    int level;
    DiffScope scope;
    DiffType type;
    // For a workspace folder HaveLimit and HeadLimit lead to the tagged "-sl" form, while NoLimit
    // and LocalLimit give a plain "diff -f" whose output is read as text. A single file uses
    // "-se", also untagged.
    Op::LimitType limit;
    QStringList paths;
    // Used by the mapped scope, where it wins over a stream if both are given and needs no paths.
    // Plain SERVER_SERVER with a branch but no paths has no command.
    const char* branch;
    const char* stream;
    bool reconcile;
    const char* command;  // null: none
    bool tagged;
  } cases[] = {
      {32, SERVER_SERVER_MAPPED, FOLDER, Op::HeadLimit, {}, "b", "", false, "diff2 -b b", true},
      {32, SERVER_SERVER_MAPPED, FOLDER, Op::HeadLimit, {}, "", "//s/dev", false, "diff2 -F //s/dev", true},
      {32, SERVER_SERVER_MAPPED, FOLDER, Op::HeadLimit, {}, "b", "//s/dev", false, "diff2 -b b", true},
      {32, SERVER_SERVER_MAPPED, FOLDER, Op::HeadLimit, {"//a/..."}, "b", "", false, "diff2 -b b //a/...", true},
      {32, SERVER_SERVER, FOLDER, Op::HeadLimit, {}, "b", "", false, nullptr, false},
      {31, LOCAL_SERVER_SAME_PATH, FOLDER, Op::HaveLimit, {"//depot/p/..."}, "", "", true, "diff -f -sl //depot/p/...",
       true},
      {32, LOCAL_SERVER_SAME_PATH, FOLDER, Op::HaveLimit, {"//depot/p/..."}, "", "", true,
       "reconcile -n -ead -f //depot/p/...", true},
      {32, LOCAL_SERVER_SAME_PATH, FOLDER, Op::HeadLimit, {"//depot/p/...#head"}, "", "", false,
       "diff -f -sl //depot/p/...#head", true},
      {32, LOCAL_SERVER_SAME_PATH, FOLDER, Op::NoLimit, {"//depot/p/..."}, "", "", false, "diff -f //depot/p/...",
       false},
      {32, LOCAL_SERVER_SAME_PATH, FOLDER, Op::LocalLimit, {"//depot/p/..."}, "", "", false, "diff -f //depot/p/...",
       false},
      {32, LOCAL_SERVER_SAME_PATH, Obj::Diff::FILE, Op::HaveLimit, {"//depot/a.c"}, "", "", false, "diff -f -se //depot/a.c",
       false},
      {32, SERVER_SERVER, FOLDER, Op::HeadLimit, {"//a/...", "//b/..."}, "", "", false, "diff2 //a/... //b/...", true},
      {32, SERVER_SERVER_MAPPED, Obj::Diff::FILE, Op::HeadLimit, {"//a/x", "//b/x"}, "", "", false, "diff2 //a/x //b/x", true},
      {32, LOCAL_LOCAL, FOLDER, Op::HeadLimit, {"/ws/a", "/ws/b"}, "", "", false, nullptr, false},
      {32, LOCAL_SERVER_DIFF_PATH, FOLDER, Op::HeadLimit, {"/ws/a", "//b/..."}, "", "", false, nullptr, false},
      {32, SERVER_SERVER, FOLDER, Op::HeadLimit, {}, "", "", false, nullptr, false},
      {32, UNKNOWN_SCOPE, FOLDER, Op::HeadLimit, {"//a"}, "", "", false, nullptr, false},
  };
  for (const auto& c : cases) {
    FormStore store(true, c.level, false);
    // The caller owns the operation. A null result means that the server has no command for the
    // comparison, as when both sides are local.
    std::unique_ptr<Op::Operation> op(DiffListener::BuildOperation(c.scope, &store.context, c.type, c.limit, c.paths,
                                                                   c.branch, c.stream, c.reconcile));
    const std::string what = c.command ? c.command : "none";
    if (!c.command) {
      EXPECT_FALSE(op) << c.scope << " " << c.paths.join(' ').toStdString();
      continue;
    }
    ASSERT_TRUE(op) << what;
    EXPECT_EQ(FakeContext::CommandLine(*op), c.command);
    EXPECT_EQ(op->isTagged(), c.tagged) << what;
  }
}

// A command that failed without saying why.
class FailedOperation : public Op::Operation {
 public:
  // errorMessage returns a reference, so the empty message is a member that lives as long as the
  // operation.
  FailedOperation() : Op::Operation(Op::OP_DIFF2) {}
  bool succeeded() const override { return false; }
  const Op::Message& errorMessage() const override { return none; }
  void cancel() override {}
  Op::Message none;
};

TEST(DiffListenerTest, RunsTheCommandAndReportsItsEnd) {
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mStatus.setDiffType(FOLDER);
  a->mStatus.setStatusCode(ERROR_NONE);
  a->mScope = SERVER_SERVER;
  DiffAgent::AddTopEntry(a->mRootRow, 0, "//a/...", 1, "//b/...", true, false);
  FakeContext::Answer answer;
  answer.rows = {FormStore::Row({{"depotFile", "//a/x"}, {"rev", "2"}, {"depotFile2", "//b/x"}, {"rev2", "3"},
                                 {"type", "text"}, {"type2", "text"}, {"status", "content"}})};
  // The answer holds both a row and a "not on client" message, to show that the row is still made
  // and the message does not become the status.
  answer.messages = {Msg(MsgDm::ExHAVE, "//b/...")};
  e.store.context.script("diff2 //a/... //b/...", answer);

  // Nothing to run: the listener stays with its maker.
  DiffListener idle(a, LOCAL_LOCAL, 0, 1, -1);
  idle.appendPath("/ws/a");
  EXPECT_FALSE(idle.run(&e.store.context, FOLDER, Op::HeadLimit, false));

  // Made on the heap because a listener whose run returned true deletes itself after its end. The
  // test must not delete it and watches it through the QPointer instead.
  auto* listener = new DiffListener(a, SERVER_SERVER, 0, 1, -1);
  listener->appendPath("//a/...");
  listener->appendPath("//b/...");
  QPointer<DiffListener> alive(listener);
  ASSERT_TRUE(listener->run(&e.store.context, FOLDER, Op::HeadLimit, false));
  ASSERT_TRUE(e.store.context.deliver());
  // The deletion is deferred to the event loop, so it has to be waited for.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return alive.isNull(); }));
  FolderRow* x = Row(a, {"x"});
  ASSERT_TRUE(x);
  EXPECT_TRUE(x->getProperty(0, FolderRow::CONTENT));
  EXPECT_TRUE(x->getProperty(1, FolderRow::CONTENT));
  EXPECT_EQ(a->status()->statusCode(), ERROR_NONE) << "not on client is never reported";
  EXPECT_EQ(a->mPendingAgents, 0);
  EXPECT_EQ(a->startDiffCalls(), 1);

  // A failure without a message.
  FailedOperation failed;
  auto* second = new DiffListener(a, SERVER_SERVER, 0, 1, -1);
  // start and done are called directly, as the operation would call them. start adds to the
  // pending count what done takes off, so leaving it out would spoil the count checked below.
  second->start(failed);
  second->done(failed);
  EXPECT_EQ(a->status()->statusCode(), ERROR_RUNNING_DIFF_ON_SERVER);
  // The operation's message is empty, so a fixed text takes its place; otherwise the error would
  // have no hint.
  EXPECT_EQ(a->status()->statusHint(), "Stopped diff.");
  EXPECT_EQ(a->mPendingAgents, 0);
  // No event loop runs after the direct calls, so the second listener's deferred deletion is
  // delivered here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DiffListenerTest, AfterACancelOutputIsDroppedAndTheCountComesBack) {
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mStatus.setDiffType(FOLDER);
  a->mScope = SERVER_SERVER;
  DiffAgent::AddTopEntry(a->mRootRow, 0, "//a/...", 1, "//b/...", true, false);
  e.store.context.script("diff2 //a/... //b/...",
                         FakeContext::Answer{{FormStore::Row({{"depotFile", "//a/x"}, {"rev", "2"},
                                                              {"depotFile2", "//b/x"}, {"rev2", "3"},
                                                              {"status", "content"}})},
                                             {}});
  // Three other listeners are taken to be pending. This one raises the count to 4 and its end
  // brings it back to 3, so a cancelled listener must still count itself out.
  a->mPendingAgents = 3;
  a->mCancelled = true;
  auto* listener = new DiffListener(a, SERVER_SERVER, 0, 1, -1);
  listener->appendPath("//a/...");
  listener->appendPath("//b/...");
  // The cancel does not keep the command from being sent; it is the output that is dropped when it
  // arrives.
  ASSERT_TRUE(listener->run(&e.store.context, FOLDER, Op::HeadLimit, false));
  ASSERT_TRUE(e.store.context.deliver());
  EXPECT_FALSE(Row(a, {"x"}));
  EXPECT_EQ(a->mPendingAgents, 3);
  EXPECT_EQ(e.context.dones, 1);
  EXPECT_EQ(a->startDiffCalls(), 0);
}

// The listener is fed by hand here: message reads the header and makes the row current, and text
// marks the current row. As neither run nor done is called, the listener can live on the stack.
TEST(DiffListenerTest, TextMarksContentAndAMissingFileLeavesTheLocalPane) {
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mStatus.setDiffType(FOLDER);
  a->mScope = LOCAL_SERVER_SAME_PATH;
  FolderRow* top = DiffAgent::AddTopEntry(a->mRootRow, 0, "//depot/...", 1, "/ws/...", true, false);
  FailedOperation op;
  DiffListener listener(a, LOCAL_SERVER_SAME_PATH, 0, 1, 1);
  // A header of "diff", then a line of its difference.
  Error info;
  info.Set(Op::MsgQXQt::OutputInfo) << "==== //depot/d/a.c#3 - /ws/d/a.c ====";
  listener.message(op, Op::Message(&info, StringTranslator()));
  // The folder "d" between the top entry and the file gets a row of its own, so the file is two
  // steps down.
  FolderRow* row = Child(Child(top, "d"), "a.c");
  ASSERT_TRUE(row) << a->mRootRow->rdump(true, 0).toStdString();
  // Identical is the state after the header alone; the first difference line turns it into a
  // content difference in both panes.
  EXPECT_TRUE(row->getProperty(0, FolderRow::IDENTICAL));
  listener.text(op, "< old line");
  EXPECT_TRUE(row->getProperty(0, FolderRow::CONTENT));
  EXPECT_TRUE(row->getProperty(1, FolderRow::CONTENT));

  // The file is forced into the workspace pane first, so that its absence afterwards is due to the
  // missing file message.
  row->setProperty(1, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  listener.message(op, Msg(Op::MsgQXQt::DiffMissingFile, "/ws/d/a.c"));
  EXPECT_FALSE(row->inPane(1));
  EXPECT_EQ(listener.errorText.toStdString(), "Diff error: missing file -- /ws/d/a.c.\n");
}

}  // namespace

// The run of a verified diff over a scripted server: pairs one after
// another and the stop at an unsupported pair, the sync preview before a
// workspace diff unless the limit is the have revision, the reconcile
// preview and its opened files, a stream diff, a branch diff without a
// branch, and cancel.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/stream.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;
using namespace Obj::Diff;

// Runs a DiffAgent against scripted command answers and checks the commands it sent, the status it
// ended with and the rows it built. DiffRun joins a FormStore, which answers and records commands,
// with an agent and a context that counts the agent's callbacks. A test fills mQueries or mStream,
// sets the run off, waits in finish() and then reads sent(), the status and mRootRow. The
// opened-files test instead sets the scope and indexes by hand and calls fileOpened() directly,
// with no run at all.
class RecordingContext : public DiffContext {
 public:
  void done() override { ++dones; }
  void deleteProgressDialog() override { ++progressRemoved; }
  int dones = 0;
  int progressRemoved = 0;
};

struct DiffRun {
  // Starts the agent as an already verified folder diff without error, so a test can go straight
  // to start() or startDiff(). The context is handed over as a plain pointer and stays owned by
  // this struct.
  explicit DiffRun(int level = 32) : store(true, level, false), agent(new DiffAgent(store.stash.get())) {
    agent->mContext = &context;
    agent->mStatus.setDiffType(FOLDER);
    agent->mStatus.setStatusCode(ERROR_NONE);
  }
  // Path and depot path are the same here. The limit becomes the suffix of the sent commands:
  // HeadLimit on //a/x ends up as //a/x/...#head, HaveLimit as #have.
  Ptr<Obj::Object> depot(const QString& path, Op::LimitType limit = Op::HeadLimit) {
    Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(store.stash.get()));
    q->setPath(path);
    q->setDepotPath(path);
    q->mLimit = Op::FileSpecLimit(limit, QString(), Op::OperatorNone);
    q->mStatus.setDiffType(FOLDER);
    return Ptr<Obj::Object>(q);
  }
  // The depot path is given separately because the test pairs this folder with that same depot
  // path, which is what leads to a workspace diff instead of a diff2.
  Ptr<Obj::Object> local(const QString& path, const QString& depotPath) {
    Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(store.stash.get()));
    q->setPath(path);
    q->setLocalPath(path);
    q->setDepotPath(depotPath);
    q->setMatchesLocal(true);
    q->mStatus.setDiffType(FOLDER);
    return Ptr<Obj::Object>(q);
  }
  bool finish() { return QxTest::WaitUntil([this] { return context.dones > 0; }, 10000); }
  // Keeps the order of sending but drops commands that begin with "client" or "spec", so the
  // expected lists name just the commands of the diff itself.
  QStringList sent() const {
    QStringList out;
    for (const QString& c : store.context.commandLines())
      if (!c.startsWith("client") && !c.startsWith("spec")) out << c;
    return out;
  }
  FormStore store;
  RecordingContext context;
  // Declared last, so it is destroyed first, while the store and the context it points to still
  // exist. The constructor also needs the store built before it.
  std::unique_ptr<DiffAgent> agent;
};

// Descends one level per name. A missing name gives null, and null stays null for the remaining
// names, so callers can test the result alone. With two children of the same name the last one
// wins, as the loop does not break.
FolderRow* Find(FolderRow* from, const QStringList& names) {
  FolderRow* row = from;
  for (const QString& n : names) {
    FolderRow* next = nullptr;
    for (SwooshRow* c : row ? row->children() : QList<SwooshRow*>())
      if (c->name == n) next = static_cast<FolderRow*>(c);
    row = next;
  }
  return row;
}

// One record of a diff2 answer: revision 1 on the left and revision 2 on the right, with differing
// content.
Op::TagDict Content(const char* left, const char* right) {
  return FormStore::Row({{"depotFile", left}, {"rev", "1"}, {"depotFile2", right}, {"rev2", "2"},
                         {"status", "content"}});
}

TEST(DiffRunTest, PairsRunOneAfterAnotherAndStopAtAnUnsupportedOne) {
  DiffRun r;
  // The script is keyed by the full command text, so the answer is used when the agent builds
  // exactly this string.
  r.store.context.script("diff2 //a/x/...#head //b/x/...#head", FakeContext::Answer{{Content("//a/x/f.c", "//b/x/f.c")}, {}});
  // The third side is no diff side: its pair has no scope.
  r.agent->mQueries = {r.depot("//a/x"), r.depot("//b/x"),
                       Ptr<Obj::Object>(new Obj::Directory(r.store.stash.get(), "//c/x"))};
  r.agent->start();
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(r.sent(), QStringList({"diff2 //a/x/...#head //b/x/...#head"}));
  EXPECT_EQ(r.agent->status()->statusCode(), ERROR_UNSUPPORTED_SCOPE);
  // The error of the later pair must not take away what the first pair found: its top row, named
  // by the left path with the wildcard, still holds f.c.
  FolderRow* f = Find(r.agent->mRootRow, {"//a/x/...", "f.c"});
  ASSERT_TRUE(f) << r.agent->mRootRow->rdump(true, 0).toStdString();
  EXPECT_TRUE(f->getProperty(0, FolderRow::CONTENT));
  EXPECT_EQ(r.agent->mRunningIndex, 0);
  EXPECT_EQ(r.agent->mPendingAgents, 0);
}

TEST(DiffRunTest, AWorkspaceFolderAgainstItsDepotPath) {
  QTemporaryDir ws;
  const QString p = ws.path() + "/p";
  QDir().mkpath(p);
  // The limit decides whether a sync preview goes first, and reconcile mode replaces the diff
  // command. A failed preview ends the list after one command, so no diff runs on top of it.
  const struct {
    const char* what;
    Op::LimitType limit;
    bool reconcile;
    bool syncFails;
    QStringList sent;
    StatusCode code;
  } cases[] = {
      {"have", Op::HaveLimit, false, false, {"diff -f -sl //depot/p/...#have", "opened //depot/p/..."}, ERROR_NONE},
      {"head", Op::HeadLimit, false, false, {"sync -n //depot/p/...#head", "diff -f -sl //depot/p/...#head"},
       ERROR_NONE},
      {"head, the preview fails", Op::HeadLimit, false, true, {"sync -n //depot/p/...#head"},
       ERROR_RUNNING_DIFF_ON_SERVER},
      {"reconcile",
       Op::HeadLimit,
       true,
       false,
       {"sync -n //depot/p/...#head", "reconcile -n -ead -f //depot/p/...", "opened //depot/p/..."},
       ERROR_NONE},
  };
  for (const auto& c : cases) {
    // A fresh run per case, since the done count and the recorded commands would otherwise carry
    // over and finish() would return at once.
    DiffRun r;
    r.context.setReconcileMode(c.reconcile);
    if (c.syncFails)
      r.store.context.script("sync -n //depot/p/...#head", FakeContext::Answer{{}, {FakeContext::Failure("no")}});
    r.agent->mQueries = {r.depot("//depot/p", c.limit), r.local(p, "//depot/p")};
    r.agent->startDiff();
    ASSERT_TRUE(r.finish()) << c.what;
    QStringList sent = r.sent();
    // Strips flags that the table leaves out: "opened -a -s //depot/p/..." would be compared as
    // "opened //depot/p/...".
    for (QString& s : sent) s.remove(QRegularExpression(" -Olp| -a -s"));  // listing flags of the agents
    EXPECT_EQ(sent.join('|').toStdString(), c.sent.join('|').toStdString()) << c.what;
    EXPECT_EQ(r.agent->status()->statusCode(), c.code) << c.what;
    if (c.syncFails) {
      EXPECT_EQ(r.agent->status()->statusHint(), "Stopped diff.");
    }
    EXPECT_EQ(r.agent->mPendingAgents, 0) << c.what;
  }
}

TEST(DiffRunTest, AStreamDiffSendsOneCommandAndABranchDiffNeedsABranch) {
  DiffRun r;
  r.store.context.script("diff2 -F //s/dev", FakeContext::Answer{{Content("//s/main/a.c", "//s/dev/a.c")}, {}});
  r.agent->mStream = Ptr<Obj::Stream>(new Obj::Stream(r.store.stash.get(), "//s/dev"));
  MapEntryTable* table = r.agent->createBlankMapTable();
  r.agent->mMapEntryTable = table;
  // Neither start() nor startDiff() is called here: the table's done signal sets off the run. The
  // stream and the table must therefore be in place before it is emitted.
  table->emitDone(table);
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(r.sent(), QStringList({"diff2 -F //s/dev"}));
  EXPECT_EQ(r.agent->status()->statusCode(), ERROR_NONE);
  EXPECT_EQ(r.agent->mScope, SERVER_SERVER_MAPPED);

  DiffRun b;
  // A null branch ends with its error inside the call, so there is nothing to wait for and no
  // command is sent.
  b.agent->runBranch(Ptr<Obj::Branch>());
  EXPECT_EQ(b.agent->status()->statusCode(), ERROR_INVALID_CLIENT);
  EXPECT_EQ(b.agent->status()->statusHint(), "Missing branch specification.");
  EXPECT_TRUE(b.sent().isEmpty());
}

TEST(DiffRunTest, ACancelledServerDiffChangesNoRow) {
  DiffRun r;
  // The scripted answer holds a differing file, so without the cancel f.c would get a row. Its
  // absence below shows that the answer was dropped.
  r.store.context.script("diff2 //a/x/...#head //b/x/...#head", FakeContext::Answer{{Content("//a/x/f.c", "//b/x/f.c")}, {}});
  r.agent->mQueries = {r.depot("//a/x"), r.depot("//b/x")};
  r.agent->startDiff();
  // Follows startDiff() directly, before the test waits for anything, so the cancel meets a
  // command still under way.
  r.agent->cancel();
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(r.agent->status()->statusCode(), ERROR_DIFF_CANCELLED);
  EXPECT_FALSE(Find(r.agent->mRootRow, {"//a/x/...", "f.c"}));
  EXPECT_EQ(r.agent->mPendingAgents, 0);
  // Exactly one: the cancel and the late end of the command must not both report the run as done.
  EXPECT_EQ(r.context.dones, 1);
}

TEST(DiffRunTest, OpenedFilesOfAReconcile) {
  QTemporaryDir tmp;
  const QString root = tmp.path() + "/ws";
  QDir().mkpath(root + "/src");
  // The temporary QFile closes at the end of the statement and leaves an empty file behind. gone.c
  // is not created, so the cases can tell a file on disk from a missing one.
  QFile(root + "/src/present.c").open(QIODevice::WriteOnly);
  // With the have limit the alert depends on the disk: an add is red if the file is missing, a
  // delete if it is still there. With the head limit the add and the edit of a present file are
  // red, and its delete is not.
  const struct {
    Op::LimitType limit;
    const char* client;
    Op::FileOpenAction action;
    const char* row;  // null: none
    bool red;
  } cases[] = {
      {Op::HaveLimit, "//ws1/src/gone.c", Op::FileAction_Add, "src/gone.c", true},
      {Op::HaveLimit, "//ws1/src/present.c", Op::FileAction_Add, "src/present.c", false},
      {Op::HaveLimit, "//ws1/src/present.c", Op::FileAction_Delete, "src/present.c", true},
      {Op::HaveLimit, "//ws1/src/gone.c", Op::FileAction_Delete, "src/gone.c", false},
      {Op::HeadLimit, "//ws1/src/present.c", Op::FileAction_Add, "src/present.c", true},
      {Op::HeadLimit, "//ws1/src/present.c", Op::FileAction_Edit, "src/present.c", true},
      {Op::HeadLimit, "//ws1/src/present.c", Op::FileAction_Delete, "src/present.c", false},
      {Op::HeadLimit, "//ws1/x//ws1/y", Op::FileAction_Edit, "x/ws1/y", true},
      {Op::HeadLimit, "//ws1/../../etc/passwd", Op::FileAction_Edit, nullptr, false},
      {Op::HeadLimit, "//other/src/a.c", Op::FileAction_Edit, nullptr, false},
  };
  for (const auto& c : cases) {
    DiffRun r;
    DiffAgent* a = r.agent.get();
    a->mClient = Ptr<Obj::Client>(new Obj::Client(r.store.stash.get(), "ws1"));
    // The client's name and root let //ws1/src/gone.c be turned into a path below the temporary
    // folder.
    a->mClient->updateData(FormStore::Row({{"Client", "ws1"}, {"Root", root}}));
    a->mLocalIndex = 1;
    a->mServerIndex = 0;
    a->mScope = LOCAL_SERVER_SAME_PATH;
    a->mRunLimit = c.limit;
    FolderRow* top = DiffAgent::AddTopEntry(a->mRootRow, 0, "//depot/...", 1, root + "/...", true, false);
    a->fileOpened("//depot/x", c.client, c.action, "u", "ws1");
    // The row path is relative to the top entry. "//ws1/x//ws1/y" must give x, ws1, y: the client
    // prefix is taken off the front alone, and the doubled slash makes no empty row.
    FolderRow* row = c.row ? Find(top, QString(c.row).split('/')) : nullptr;
    // A path that climbs out of the root with ".." or names another client must leave the top
    // entry without children, not even a folder row.
    if (!c.row) {
      EXPECT_EQ(top->childCount(), 0) << c.client << "\n" << a->mRootRow->rdump(true, 0).toStdString();
      continue;
    }
    ASSERT_TRUE(row) << c.client << "\n" << a->mRootRow->rdump(true, 0).toStdString();
    EXPECT_EQ(row->getProperty(1, FolderRow::RED_ALERT), c.red) << c.client << " " << c.action;
  }
}

}  // namespace

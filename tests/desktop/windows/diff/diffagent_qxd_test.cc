// The diff engine against the built qxd: a workspace that views
// //depot/main but not //depot/main/old gives one include and one exclude
// line, whose top entries stand in both roots as mapping rows; the server's
// diff of two branches and its reconcile preview of a workspace become
// rows through the diff listener.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include <sys/stat.h>

#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/filesystem.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/difflistener.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

// Counts the agent's end reports and does nothing else, so a test can poll dones from its wait
// loop. It starts no run after a verification; the tests that use it call the agent's steps
// themselves.
class EndingContext : public DiffContext {
 public:
  void done() override { ++dones; }
  int dones = 0;
};

class DiffAgentOnQxdTest : public StashOnQxdTest {
 protected:
  // The workspace has to exist before ConnectStash names it, so its form is fed to the server
  // first. The base call goes straight to QxdTest::SetUp.
  void SetUp() override {
    QxdTest::SetUp();
    QxOptions o;
    // The second view line takes //depot/main/old/ back out of what the first one maps, so the
    // order of the two lines matters. The tab before each view line keeps it inside the View
    // field.
    o.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") +
              "\nView:\n\t//depot/main/... //ws/main/...\n\t-//depot/main/old/... //ws/main/old/...\n";
    QxResult r = Qx({"client", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    ASSERT_TRUE(ConnectStash("alice", "ws"));
  }
};

TEST_F(DiffAgentOnQxdTest, TheWorkspaceMappingMakesTopEntries) {
  EndingContext context;
  auto* agent = new DiffAgent(stash.get());
  agent->mContext = &context;
  const QString root = QString::fromStdString(Path("ws"));
  // Both objects name the same folder, once by its local path and once by its depot path. The size
  // check below stops the test early, since one object that cannot become a side would leave the
  // list empty.
  agent->mQueries = agent->createQueryList({Ptr<Obj::Object>(new Obj::Directory(stash.get(), root + "/main")),
                                            Ptr<Obj::Object>(new Obj::Directory(stash.get(), "//depot/main"))});
  ASSERT_EQ(agent->mQueries.size(), 2);
  // The table arrives later through events, so the test has to wait for the context's done.
  // startDiffCalls must then be 1: the finished mapping led on to the diff step once, and the
  // status hint is printed if it did not.
  agent->getClientMapTable();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return context.dones > 0; }, 20000));
  EXPECT_EQ(agent->startDiffCalls(), 1) << agent->status()->statusHint().toStdString();
  const MapEntryTable* table = agent->mapEntryTable();
  ASSERT_TRUE(table);
  ASSERT_EQ(table->count(), 2);
  int excluded = 0;
  // Counting the excluded entries avoids relying on the order of the table. Two entries with one
  // excluded leave one include line and one exclude line.
  for (int i = 0; i < table->count(); ++i) excluded += table->isExcluded(i) ? 1 : 0;
  EXPECT_EQ(excluded, 1);

  agent->addMapToTopEntry(table, 1, 0);
  // The same expectation is applied to both roots, so a mapping row that reached one tree but not
  // the other fails here.
  for (FolderRow* tree : {agent->mRootRow, agent->mMapRootRow}) {
    QStringList tops;
    for (SwooshRow* c : tree->children()) {
      auto* top = static_cast<FolderRow*>(c);
      EXPECT_TRUE(top->getProperty(FolderRow::ENGINE_MAPPING));
      // The depot side (the table's left) went to pane 1, the workspace side to pane 0.
      tops << top->getFullPath(1) + (top->getProperty(FolderRow::INCLUDED) ? " in " : " out ") + top->getFullPath(0) +
                  " root=" + top->getClientRoot(0) + " depot root=" + top->getClientRoot(1);
    }
    // Sorting makes the check independent of the order of insertion: '.' sorts before 'o', so
    // //depot/main/... comes ahead of //depot/main/old/...
    tops.sort();
    const QString ws = stash->rootDirectoryPath();
    EXPECT_EQ(tops.join('|').toStdString(),
              QStringList({"//depot/main/... in " + root + "/main/... root=" + ws + " depot root=",
                           "//depot/main/old/... out " + root + "/main/old/... root=" + ws + " depot root="})
                  .join('|')
                  .toStdString());
  }
  // deleteLater just posts an event. Sending the deferred deletes at once destroys the agent while
  // the local context it points to is still alive.
  agent->deleteLater();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The rows of a run that show a difference kind, as "name kind-left kind-right".
QStringList Kinds(FolderRow* root) {
  QStringList out;
  // The walk starts at the row after root, so the root itself is not listed, and it ends when
  // nextRow gives null.
  for (SwooshRow* s = root->nextRow(0, 0, -1); s; s = s->nextRow(0, 0, -1)) {
    auto* row = static_cast<FolderRow*>(s);
    // Folder rows are expandable and are left out, so the size of the result is a number of files.
    if (row->getProperty(SwooshRow::EXPANDABLE)) continue;
    QString line = row->name;
    for (int pane = 0; pane < 2; ++pane) {
      // The tests run in order and the first match names the pane. Absence comes first, so a row
      // missing from a pane prints "-" whatever properties it carries there.
      const char* kind = !row->inPane(pane)                                ? "-"
                         : row->getProperty(pane, FolderRow::CONTENT)     ? "content"
                         : row->getProperty(pane, FolderRow::UNIQUE)      ? "unique"
                         : row->getProperty(pane, FolderRow::IDENTICAL)   ? "identical"
                                                                          : "none";
      // The revision follows the kind even when it is empty. A file that stands only in pane 1 at
      // revision 1 gives "new.c -# unique#1"; workspace files show revision -1.
      line += QStringLiteral(" %1#%2").arg(kind, row->getRevision(pane));
      if (row->getProperty(pane, FolderRow::RED_ALERT)) line += "!";
    }
    out << line;
  }
  return out;
}

// An agent freed only once its commands have ended, also when a test stops early.
struct OwnedAgent {
  OwnedAgent(Obj::Stash* stash, Op::Context* context) : agent(new DiffAgent(stash)), context(context) {}
  // The wait must come before the delete, or a command could still report to an agent that is
  // gone. Tests declare their DiffContext before this object, so it is destroyed first and the
  // agent's mContext stays valid up to the end.
  ~OwnedAgent() {
    context->wait(20000);
    agent->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  DiffAgent* const agent;
  Op::Context* const context;
};

// Declared ahead because the fixture below names it in DiffB1AtHead, whose body needs the full
// class and therefore stands after it.
class StartingContext;

class DiffListenerOnQxdTest : public StashOnQxdTest {
 protected:
  // b1/file003.c edited offline in the workspace.
  void EditOffline() {
    // Owner write permission is set first, so the write works even where the workspace holds the
    // file read-only. No edit command is sent, so the server is not told of the change.
    QFile::setPermissions(QString::fromStdString(Path("ws/b1/file003.c")), QFile::ReadOwner | QFile::WriteOwner);
    WriteFile("ws/b1/file003.c", "edited offline\n");
  }
  // Verifies //depot/b1 at head against the workspace folder b1 and waits
  // for the run it starts to end; the commands sent from then on are kept.
  void DiffB1AtHead(StartingContext* context, DiffAgent* agent);

  void SetUp() override {
    QxdTest::SetUp();
    QxOptions o;
    o.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    // One folder of the benchmark tree as branch b1, populated to b2.
    const QxResult made = RunIn({"/usr/bin/env", "python3", QX_SOURCE_DIR "/bench/make-tree.py", Path("tree"), "1"}, "", 600);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(QDir().rename(QString::fromStdString(Path("tree/dir000")), QString::fromStdString(Path("ws/b1"))));
    QDir(QString::fromStdString(Path("tree"))).removeRecursively();
    std::vector<std::string> add{"add"};
    // The number is padded to three digits, so f = 7 gives b1/file007.c and the loop names
    // file000.c to file099.c.
    for (int f = 0; f < 100; ++f) add.push_back(QStringLiteral("b1/file%1.c").arg(f, 3, 10, QChar('0')).toStdString());
    // Each command builds on the one before: b1 must be submitted before populate can branch it,
    // and b2 must be synced into the workspace before file007.c can be opened there. The first
    // failure ends the setup.
    for (const std::vector<std::string>& c :
         {add, {"submit", "-d", "b1"},
          {"populate", "-d", "b2", "//depot/b1/...", "//depot/b2/..."}, {"sync"}, {"edit", "b2/file007.c"}}) {
      const QxResult r = Qx(c);
      ASSERT_EQ(r.status, 0) << c[0] << ": " << r.err << r.out;
    }
    QFile::setPermissions(QString::fromStdString(Path("ws/b2/file007.c")), QFile::ReadOwner | QFile::WriteOwner);
    WriteFile("ws/b2/file007.c", "changed in b2\n");
    WriteFile("ws/b2/new.c", "new in b2\n");
    for (const std::vector<std::string>& c : {std::vector<std::string>{"add", "b2/new.c"}, {"submit", "-d", "b2 work"}}) {
      const QxResult r = Qx(c);
      ASSERT_EQ(r.status, 0) << c[0] << ": " << r.err << r.out;
    }
    ASSERT_TRUE(ConnectStash("alice", "ws"));
  }

  // The end of a run shows as one more startDiffCalls. The count is read before the listener
  // starts, so a run that ends at once is still noticed. False means that the listener did not
  // start or that 60 seconds passed.
  bool Run(DiffAgent* agent, DiffListener* listener, Obj::Diff::DiffType type, Op::LimitType limit, bool reconcile) {
    const int before = agent->startDiffCalls();
    if (!listener->run(stash->context(), type, limit, reconcile)) return false;
    return QxTest::WaitUntil([&] { return agent->startDiffCalls() > before; }, 60000);
  }
};

TEST_F(DiffListenerOnQxdTest, TwoBranchesGiveOneContentAndOneUniqueRow) {
  EndingContext context;
  // The local context hides the fixture's member of the same name, so this-> is needed to reach
  // the command context that OwnedAgent waits on.
  OwnedAgent owned(stash.get(), this->context.get());
  DiffAgent* agent = owned.agent;
  agent->mContext = &context;
  // No verification runs in this test, so the diff type, status, scope and limit it would have
  // settled are set by hand before the listener starts.
  agent->mStatus.setDiffType(Obj::Diff::FOLDER);
  agent->mStatus.setStatusCode(Obj::Diff::ERROR_NONE);
  agent->mScope = Obj::Diff::SERVER_SERVER;
  agent->mRunLimit = Op::HeadLimit;
  DiffAgent::AddTopEntry(agent->mRootRow, 0, "//depot/b1/...", 1, "//depot/b2/...", true, false);
  auto* listener = new DiffListener(agent, Obj::Diff::SERVER_SERVER, 0, 1, -1);
  listener->appendPath("//depot/b1/...");
  listener->appendPath("//depot/b2/...");
  ASSERT_TRUE(Run(agent, listener, Obj::Diff::FOLDER, Op::HeadLimit, false));
  EXPECT_EQ(Sent("diff2"), QStringList({"diff2 //depot/b1/... //depot/b2/..."}));
  EXPECT_EQ(agent->status()->statusCode(), Obj::Diff::ERROR_NONE) << agent->status()->statusHint().toStdString();
  const QStringList kinds = Kinds(agent->mRootRow);
  // The 100 files of b1 plus new.c, which only b2 has, make 101 rows. Without file007.c and new.c,
  // 99 identical ones remain.
  EXPECT_EQ(kinds.size(), 101);
  EXPECT_EQ(kinds.filter("content").join('|'), "file007.c content#1 content#2");
  EXPECT_EQ(kinds.filter("unique").join('|'), "new.c -# unique#1");
  EXPECT_EQ(kinds.filter("identical").size(), 99);
  EXPECT_EQ(agent->mPendingAgents, 0);
}

TEST_F(DiffListenerOnQxdTest, AReconcilePreviewGivesEditAddAndDeleteRows) {
  const std::string ws = Path("ws");
  // Three offline changes, one of each kind that reconcile looks for: an edited file, a file never
  // added and a file removed from disk.
  QFile::setPermissions(QString::fromStdString(ws + "/b1/file001.c"), QFile::ReadOwner | QFile::WriteOwner);
  WriteFile("ws/b1/file001.c", "edited offline\n");
  WriteFile("ws/b1/offline.c", "added offline\n");
  ASSERT_TRUE(QFile::remove(QString::fromStdString(ws + "/b1/file002.c")));

  EndingContext context;
  context.setReconcileMode(true);
  OwnedAgent owned(stash.get(), this->context.get());
  DiffAgent* agent = owned.agent;
  agent->mContext = &context;
  agent->mStatus.setDiffType(Obj::Diff::FOLDER);
  agent->mStatus.setStatusCode(Obj::Diff::ERROR_NONE);
  agent->mScope = Obj::Diff::LOCAL_SERVER_SAME_PATH;
  agent->mRunLimit = Op::HeadLimit;
  agent->mServerIndex = 0;
  agent->mLocalIndex = 1;
  const QString local = QString::fromStdString(ws) + "/b1";
  // The two sides are built by hand in the order of the panes, depot at 0 and workspace at 1, to
  // agree with mServerIndex and mLocalIndex. The workspace side carries its path as local path too
  // and is marked as matching local files.
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(stash.get()));
  depot->setPath("//depot/b1");
  Ptr<Obj::DiffQuery> workspace(new Obj::DiffQuery(stash.get()));
  workspace->setPath(local);
  workspace->setLocalPath(local);
  workspace->setMatchesLocal(true);
  agent->mQueries = {Ptr<Obj::Object>(depot), Ptr<Obj::Object>(workspace)};
  DiffAgent::AddTopEntry(agent->mRootRow, 0, "//depot/b1/...", 1, local + "/...", true, false);
  auto* listener = new DiffListener(agent, Obj::Diff::LOCAL_SERVER_SAME_PATH, 0, 1, 1);
  listener->appendPath("//depot/b1/...");
  ASSERT_TRUE(Run(agent, listener, Obj::Diff::FOLDER, Op::HeadLimit, true));
  // The -n makes it a preview, so no file is opened on the server, and the letters after -e ask
  // for edits, adds and deletes.
  EXPECT_EQ(Sent("reconcile"), QStringList({"reconcile -n -ead -f //depot/b1/..."}));
  EXPECT_EQ(agent->status()->statusCode(), Obj::Diff::ERROR_NONE) << agent->status()->statusHint().toStdString();
  QStringList kinds = Kinds(agent->mRootRow);
  kinds.sort();
  // The 98 untouched files of b1 give no row. The removed file002.c still stands in both panes as
  // unique, while offline.c is missing from the depot pane and carries the alert mark.
  EXPECT_EQ(kinds.join('|').toStdString(),
            "file001.c content#1 content#-1|file002.c unique#1 unique#-1|offline.c -# unique#-1!");
}

// Starts the run once the sides are verified, as the diff's owner does.
class StartingContext : public DiffContext {
 public:
  // A failed verification counts as an end too, so a test that waits on dones goes on at once and
  // can show the status instead of running into its timeout.
  void verificationDone() override {
    ++verified;
    if (agent->status()->statusCode() == Obj::Diff::ERROR_NONE)
      agent->start();
    else
      ++dones;
  }
  void done() override { ++dones; }
  // Must be set before startVerification, since verificationDone reads it without a null check.
  DiffAgent* agent = nullptr;
  int verified = 0;
  int dones = 0;
};

void DiffListenerOnQxdTest::DiffB1AtHead(StartingContext* context, DiffAgent* agent) {
  agent->mContext = context;
  context->agent = agent;
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(stash.get()));
  depot->setPath("//depot/b1");
  depot->mLimit = Op::FileSpecLimit(Op::HeadLimit, QString(), Op::OperatorNone);
  depot->setMatchesDirectory(true);
  const QString local = QString::fromStdString(Path("ws")) + "/b1";
  // Clearing the log just before the verification keeps earlier commands out of the order checks
  // that the callers make.
  sent.clear();
  // The depot side is passed first and so becomes pane 0, which is why the callers expect
  // "content#1 content#-1". An ASSERT leaves just this helper, so they wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  agent->startVerification({Ptr<Obj::Object>(depot), Ptr<Obj::Object>(new Obj::Directory(stash.get(), local))});
  ASSERT_TRUE(QxTest::WaitUntil([&] { return context->dones > 0; }, 60000));
}

TEST_F(DiffListenerOnQxdTest, AWorkspaceFolderAgainstItsDepotPathAtHead) {
  EditOffline();
  StartingContext context;
  OwnedAgent owned(stash.get(), this->context.get());
  DiffAgent* agent = owned.agent;
  ASSERT_NO_FATAL_FAILURE(DiffB1AtHead(&context, agent));
  EXPECT_EQ(context.verified, 1);
  EXPECT_EQ(agent->status()->statusCode(), Obj::Diff::ERROR_NONE) << agent->status()->statusHint().toStdString();
  // The workspace mapping, then the preview, then the server's diff.
  const int where = sent.indexOf(QRegularExpression("^where .*"));
  const int sync = sent.indexOf(QRegularExpression("^sync -n //depot/b1/\\.\\.\\.#head$"));
  const int diff = sent.indexOf("diff -f -sl //depot/b1/...#head");
  // indexOf gives -1 for a command that was not sent. As where must be at least 0, each later
  // comparison fails both for a missing command and for one sent too early.
  EXPECT_GE(where, 0) << sent.join('\n').toStdString();
  EXPECT_GT(sync, where) << sent.join('\n').toStdString();
  EXPECT_GT(diff, sync) << sent.join('\n').toStdString();
  QStringList kinds = Kinds(agent->mRootRow);
  EXPECT_EQ(kinds.filter("content").join('|').toStdString(), "file003.c content#1 content#-1");
  EXPECT_EQ(kinds.filter("unique").size(), 0) << kinds.join('\n').toStdString();
  EXPECT_EQ(agent->mPendingAgents, 0);
}

// Starts the run once verified and prints the depot sides once it ends, as
// the diff's owner does before it calls the external tool.
class PrintingContext : public StartingContext {
 public:
  void done() override {
    // The base counts the end before the prints are requested. After a failed run nothing is
    // requested, prints stays 0 and the waiting test reports the status when its time is up.
    StartingContext::done();
    if (agent->status()->statusCode() == Obj::Diff::ERROR_NONE) agent->requestPrints();
  }
  void printsReady() override { ++prints; }
  int prints = 0;
};

TEST_F(DiffListenerOnQxdTest, AFileDiffPrintsTheHeadRevisionIntoThePrivateFolder) {
  const std::string ws = Path("ws");
  const QString local = QString::fromStdString(ws) + "/b1/file003.c";
  EditOffline();
  const QxResult head = Qx({"print", "-q", "//depot/b1/file003.c#head"});
  ASSERT_EQ(head.status, 0) << head.err;
  // An empty file would make the comparison with the printed bytes at the end prove little.
  ASSERT_FALSE(head.out.empty());

  // A workspace file the store has listed is its depot file's counterpart;
  // one known only by its local path is compared as another path, without a
  // server diff.
  const struct {
    bool listed;
    Obj::Diff::DiffScope scope;
    QStringList diffs;
  } cases[] = {
      // Unlisted first: the store keeps the file it has listed.
      {false, Obj::Diff::LOCAL_SERVER_DIFF_PATH, {}},
      {true, Obj::Diff::LOCAL_SERVER_SAME_PATH, {"diff -f -se //depot/b1/file003.c#head"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed ? "listed" : "by its local path");
    PrintingContext context;
    OwnedAgent owned(stash.get(), this->context.get());
    DiffAgent* agent = owned.agent;
    agent->mContext = &context;
    context.agent = agent;
    Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(stash.get()));
    depot->setPath("//depot/b1/file003.c");
    depot->mLimit = Op::FileSpecLimit(Op::HeadLimit, QString(), Op::OperatorNone);
    depot->setMatchesFile(true);
    Ptr<Obj::File> file = stash->createFile(local);
    ASSERT_TRUE(file);
    // Refresh is what separates the two cases: it lists the file in the store, and the scope
    // changes from LOCAL_SERVER_DIFF_PATH to LOCAL_SERVER_SAME_PATH. The log is cleared after it,
    // so its own commands are not counted.
    if (c.listed) {
      ASSERT_TRUE(Refresh(file.get()));
    }
    sent.clear();
    agent->startVerification({Ptr<Obj::Object>(depot), Ptr<Obj::Object>(file)});
    ASSERT_TRUE(QxTest::WaitUntil([&] { return context.prints > 0; }, 60000))
        << agent->status()->statusCode() << " " << agent->status()->statusHint().toStdString() << "\n"
        << sent.join('\n').toStdString();
    EXPECT_EQ(context.verified, 1);
    EXPECT_EQ(agent->status()->diffType(), Obj::Diff::FILE);
    EXPECT_EQ(agent->mScope, c.scope);
    EXPECT_EQ(Sent("diff"), c.diffs) << sent.join('\n').toStdString();
    // One print is enough, because the workspace side is already a file on disk.
    EXPECT_EQ(Sent("print").size(), 1) << sent.join('\n').toStdString();

    Ptr<Obj::DiffQuery> printedSide = agent->query(0);
    ASSERT_TRUE(printedSide);
    const QString printed = printedSide->localPath();
    const QString folder = Op::FileSystem::TmpDirName();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_FALSE(printed.isEmpty());
    // The added slash keeps a sibling such as /tmp/ab from passing as a path inside /tmp/a.
    // cleanPath would fold any "..", so the raw path is checked for that separately below.
    EXPECT_TRUE(QDir::cleanPath(printed).startsWith(QDir::cleanPath(folder) + '/'))
        << printed.toStdString() << " not in " << folder.toStdString();
    EXPECT_FALSE(printed.contains("..")) << printed.toStdString();
    EXPECT_NE(QDir::cleanPath(printed), QDir::cleanPath(local));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also holds; 0700 leaves access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QFile f(printed);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << printed.toStdString();
    EXPECT_EQ(f.readAll().toStdString(), head.out);
    EXPECT_EQ(agent->mPendingPrints, 0);
  }
}

TEST_F(DiffListenerOnQxdTest, AReconcileAtHeadListsTheOpenedFilesAfterThePreview) {
  EditOffline();
  // file004.c is opened on the server while file003.c is changed only on disk, so the rows of the
  // two show what the opened listing and the preview each contribute.
  const QxResult opened = Qx({"edit", "b1/file004.c"});
  ASSERT_EQ(opened.status, 0) << opened.err;

  StartingContext context;
  context.setReconcileMode(true);
  OwnedAgent owned(stash.get(), this->context.get());
  DiffAgent* agent = owned.agent;
  ASSERT_NO_FATAL_FAILURE(DiffB1AtHead(&context, agent));
  EXPECT_EQ(agent->status()->statusCode(), Obj::Diff::ERROR_NONE) << agent->status()->statusHint().toStdString();
  const QString log = sent.join('\n');
  // The preview goes out without its limit, the opened files after it.
  const int sync = sent.indexOf(QRegularExpression("^sync -n //depot/b1/\\.\\.\\.#head$"));
  const int reconcile = sent.indexOf("reconcile -n -ead -f //depot/b1/...");
  const int listing = sent.indexOf(QRegularExpression("^opened .*//depot/b1/\\.\\.\\.$"));
  EXPECT_GE(sync, 0) << log.toStdString();
  EXPECT_GT(reconcile, sync) << log.toStdString();
  EXPECT_GT(listing, reconcile) << log.toStdString();
  // In reconcile mode the preview takes the place of the server's diff command, which the same
  // folder gets in the test without that mode.
  EXPECT_TRUE(Sent("diff").isEmpty()) << log.toStdString();
  QStringList kinds = Kinds(agent->mRootRow);
  EXPECT_EQ(kinds.filter("file003.c").join('|').toStdString(), "file003.c content#1 content#-1");
  // Under head every opened file but a delete is marked in the workspace pane.
  const QStringList open = kinds.filter("file004.c");
  ASSERT_EQ(open.size(), 1) << kinds.join('\n').toStdString();
  // Kinds prints pane 1 last, so a trailing mark belongs to the workspace pane.
  EXPECT_TRUE(open[0].endsWith("!")) << open[0].toStdString();
  EXPECT_EQ(agent->mPendingAgents, 0);
}

}  // namespace

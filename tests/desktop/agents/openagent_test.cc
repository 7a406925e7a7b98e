// The open agent against the fake context: the command it builds for each
// action and server level, wildcard adds expanded from a real folder tree
// (structure kept, "*" one level, links not entered), what is logged, the
// pending change dirtied by a wildcard edit, refusals, and the handler that
// only hears of files inside the workspace.

#include "desktop/agents/openagent.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgclient.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::OpenAgent;
using Obj::Testing::FormStore;

namespace {

using Obj::Testing::Msg;

// Notes what it was asked and answers with a set decision.
class Handler : public QObject {
  Q_OBJECT
 public:
  // The agent cannot know this class, which is local to the test, so it can reach these methods
  // only by name through Qt's meta-object system. Their names, parameter types and Q_INVOKABLE
  // therefore have to stay as the agent calls them.
  Q_INVOKABLE int handleWritableFiles(const QStringList files, QObject*) {
    calls << "writable:" + files.join(',');
    return answer;
  }
  Q_INVOKABLE int handleIgnoredFiles(const QStringList files, QObject*) {
    calls << "ignored:" + files.join(',');
    return answer;
  }
  Q_INVOKABLE int handleFilesNeedingSync(int count, QObject*) {
    calls << QString("sync:%1").arg(count);
    return answer;
  }
  QStringList calls;
  // The sync test shows what the numbers lead to: 0 ends the run as failed, 1 syncs and then
  // opens, 2 opens without a further sync.
  int answer = 0;
};

// An open agent on a store with the workspace ws over a temporary root.
struct Opener {
  // The level is the server level the fake context reports, on which flags and handler calls
  // depend. The handler is passed on request, so that runs without one can be tested too.
  explicit Opener(int level = 33, bool withHandler = false) : store(true, level, false) {
    store.workspace(root.path());
    agent = new OpenAgent(store.stash.get(), withHandler ? &handler : nullptr);
    // Using guard as the context object ties the connection's life to it, so the lambda cannot run
    // once guard is destroyed.
    QObject::connect(agent, &OpenAgent::done, &guard, [this](bool ok, const Obj::Agent&) { done << ok; });
    QObject::connect(&store.context, &Op::Context::schedulingOperation, &guard, [this](const Op::Operation& op) {
      // Syncs would add entries of their own, and the tests compare these lists with exactly one
      // entry for the open command.
      if (Op::Operation::translateOpType(op.command()) == Op::OP_SYNC) return;
      logInfo << op.logInfo();
      argsHidden << op.suppressArgumentsInLog();
    });
  }
  // An agent that never finished is its maker's to delete.
  ~Opener() {
    // The pointer turns null if the agent has already been deleted. A finished agent that still
    // exists is left alone, because deleting it here could free it twice. The destructor body runs
    // before the members go, so the store and the handler are still there for the agent.
    if (agent && !agent->isFinished()) delete agent.data();
  }
  // The list of results is not cleared, so once a run has ended further calls return at once.
  bool finished() { return QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000); }
  QString local(const QString& rel) const { return QDir(root.path()).filePath(rel); }
  bool file(const QString& rel) {
    // Parent folders are made first, since writing a file does not create them.
    QDir().mkpath(QFileInfo(local(rel)).absolutePath());
    return WriteFile(local(rel), "x\n");
  }
  // The open commands sent, without the workspace's and the sync's.
  QStringList sent() const {
    QStringList out;
    for (const QString& c : store.context.commandLines())
      for (const char* w : {"add", "edit", "delete", "reopen"})
        if (c.startsWith(QLatin1String(w) + QLatin1Char(' '))) out << c;
    return out;
  }
  // Wildcards are wildcards only in the server-escaped form.
  Op::QXPath wildcard(const QString& rel, const QString& depot) const {
    Op::QXPath p = Op::QXPath::FromQXEscapedPath(local(rel));
    // The depot folder belongs to the part of the path before the wildcard. What is found below
    // the local folder is appended to it, so dir/sub/g.c is opened as //depot/dir/sub/g.c.
    p.setUnescapedDepotPathForAdd(depot);
    return p;
  }

  QTemporaryDir root;
  FormStore store;
  Handler handler;
  QPointer<OpenAgent> agent;
  QList<bool> done;
  QList<bool> logInfo;
  QList<bool> argsHidden;
  // Declared last and so destroyed first: the connections are cut before the lists they write to
  // and before the store, whose context could still send signals while it is taken down.
  QObject guard;
};

TEST(OpenAgentTest, AValueOutsideTheCommandsLeavesTheLastOne) {
  Opener o;
  o.agent->setCommand(OpenAgent::Edit);
  // The casts bring in one number above and one below the commands. Neither may be stored, and the
  // refusal must not block a later valid command, which is why Reopen follows.
  o.agent->setCommand(static_cast<OpenAgent::OpenCommand>(5));
  EXPECT_EQ(o.agent->command(), OpenAgent::Edit);
  o.agent->setCommand(static_cast<OpenAgent::OpenCommand>(-1));
  EXPECT_EQ(o.agent->command(), OpenAgent::Edit);
  o.agent->setCommand(OpenAgent::Reopen);
  EXPECT_EQ(o.agent->command(), OpenAgent::Reopen);
}

TEST(OpenAgentTest, RunsThatCannotOpenAnythingFailWithoutACommand) {
  // Each row has a single reason to fail and is otherwise complete, so a failure cannot come from
  // a neighbouring check.
  const struct {
    const char* what;
    OpenAgent::OpenCommand command;
    bool paths;
    bool preview;
    const char* type;
  } cases[] = {{"no command", OpenAgent::NoCommand, true, false, ""},
               {"no paths", OpenAgent::Edit, false, false, ""},
               {"a reopen preview", OpenAgent::Reopen, true, true, ""},
               {"a delete with a type", OpenAgent::Delete, true, false, "binary"}};
  for (const auto& c : cases) {
    Opener o;
    o.agent->setCommand(c.command);
    if (c.paths) o.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/a.c"));
    o.agent->setFileType(c.type);
    if (c.preview)
      o.agent->preview();
    else
      o.agent->run();
    ASSERT_TRUE(o.finished()) << c.what;
    // A refused run still reports its end, with false, so a caller waiting for done is not left
    // hanging.
    EXPECT_FALSE(o.done[0]) << c.what;
    EXPECT_TRUE(o.sent().isEmpty()) << c.what;
  }
}

TEST(OpenAgentTest, FlagsFollowTheActionTheOptionsAndTheServerLevel) {
  // The pairs of levels mark where flags begin: delete gains -v between 26 and 27, and add has -d
  // at 29 but not at 28. An empty change or type leaves out -c or -t, and a preview adds -n.
  const struct {
    OpenAgent::OpenCommand command;
    int level;
    bool preview;
    const char* change;
    const char* type;
    const char* sent;
  } cases[] = {
      {OpenAgent::Delete, 26, false, "", "", "delete //depot/a.c"},
      {OpenAgent::Delete, 27, false, "", "", "delete -v //depot/a.c"},
      {OpenAgent::Add, 28, false, "", "", "add -f //depot/a.c"},
      {OpenAgent::Add, 29, true, "12", "text+x", "add -d -f -n -c 12 -t text+x //depot/a.c"},
      {OpenAgent::Edit, 33, true, "", "binary", "edit -n -t binary //depot/a.c"},
      {OpenAgent::Reopen, 33, false, "7", "", "reopen -c 7 //depot/a.c"},
  };
  for (const auto& c : cases) {
    Opener o(c.level);
    o.agent->setCommand(c.command);
    o.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/a.c"));
    o.agent->limitToPendingChange(c.change);
    o.agent->setFileType(c.type);
    if (c.preview)
      o.agent->preview();
    else
      o.agent->run();
    ASSERT_TRUE(o.finished()) << c.sent;
    EXPECT_TRUE(o.done[0]) << c.sent;
    // The whole list is compared, so the order of the flags and a second command would both be
    // noticed.
    EXPECT_EQ(o.sent(), QStringList(c.sent));
  }
}

TEST(OpenAgentTest, AWildcardAddKeepsTheFolderStructureAndStaysInTheWorkspace) {
  QTemporaryDir outside;
  // The name secret.c occurs nowhere inside the workspace, so finding it in a command would prove
  // that the scan had followed the link.
  ASSERT_TRUE(WriteFile(QDir(outside.path()).filePath("secret.c"), "s\n"));
  // Both wildcards cover the same tree: "..." reaches f.c and sub/g.c, while "*" stops at the
  // first level and finds f.c alone. The files found travel in one command, under their depot
  // paths.
  const struct {
    const char* wildcard;
    const char* sent;
  } cases[] = {
      {"dir/...", "add -d -f //depot/dir/f.c //depot/dir/sub/g.c"},
      {"dir/*", "add -d -f //depot/dir/f.c"},
  };
  for (const auto& c : cases) {
    Opener o;
    ASSERT_TRUE(o.file("dir/f.c"));
    ASSERT_TRUE(o.file("dir/sub/g.c"));
    // A folder link out of the workspace is neither entered nor added.
    ASSERT_TRUE(QFile::link(outside.path(), o.local("dir/sub/out")));
    o.agent->setCommand(OpenAgent::Add);
    o.agent->addPathArgument(o.wildcard(c.wildcard, "//depot/dir"));
    o.agent->run();
    ASSERT_TRUE(o.finished()) << c.wildcard;
    EXPECT_TRUE(o.done[0]);
    QStringList sent = o.sent();
    ASSERT_EQ(sent.size(), 1) << c.wildcard;
    sent[0].replace(" //depot/dir/sub/out", "");
    EXPECT_EQ(sent[0], c.sent);
    // This looks at the command as it was sent, not at the shortened copy compared above.
    EXPECT_FALSE(o.sent()[0].contains("secret")) << o.sent()[0].toStdString();
    EXPECT_EQ(o.logInfo, QList<bool>({false})) << "a wildcard add is not logged as information";
  }
}

TEST(OpenAgentTest, AWildcardOverAnEmptyFolderOrOutsideTheWorkspaceSendsNothing) {
  QTemporaryDir outside;
  ASSERT_TRUE(WriteFile(QDir(outside.path()).filePath("o.c"), "o\n"));
  for (bool inWorkspace : {true, false}) {
    // The empty folder exists on disk, so the scan runs and finds nothing. The outside folder does
    // hold a file, so there the missing command must come from the workspace limit.
    Opener o;
    ASSERT_TRUE(QDir().mkpath(o.local("empty")));
    o.agent->setCommand(OpenAgent::Add);
    o.agent->addPathArgument(inWorkspace ? o.wildcard("empty/...", "//depot/empty")
                                         : Op::QXPath::FromQXEscapedPath(outside.path() + "/..."));
    o.agent->run();
    ASSERT_TRUE(o.finished());
    // Finding nothing to add counts as success, unlike a run that was given no paths at all, which
    // fails.
    EXPECT_TRUE(o.done[0]) << inWorkspace;
    EXPECT_TRUE(o.sent().isEmpty()) << inWorkspace << o.sent().join(",").toStdString();
  }
}

TEST(OpenAgentTest, MoreThanFivePathsAreNotLoggedWithTheirArguments) {
  // Five and six are the two sides of the limit: with 5 paths the arguments are logged, with 6
  // they are hidden. The command itself counts as information in both runs, unlike a wildcard add.
  for (int n : {5, 6}) {
    Opener o;
    o.agent->setCommand(OpenAgent::Edit);
    for (int i = 0; i < n; ++i) o.agent->addPathArgument(Op::QXPath::FromUnescapedPath(QString("//depot/f%1").arg(i)));
    o.agent->run();
    ASSERT_TRUE(o.finished());
    EXPECT_EQ(o.argsHidden, QList<bool>({n > 5})) << n;
    EXPECT_EQ(o.logInfo, QList<bool>({true})) << n;
  }
}

TEST(OpenAgentTest, AWildcardEditDirtiesThePendingChangeWhoseListsWereFetched) {
  // Rows one and two differ in the kind of change, default or numbered. The last two each take
  // away one condition, the refresh action or the fetched lists, and either is enough to prevent
  // the second fetch.
  const struct {
    const char* change;
    int refresh;
    bool fetched;
    bool refetched;
  } cases[] = {{"", 1, true, true}, {"12", 1, true, true}, {"12", 0, true, false}, {"12", 1, false, false}};
  for (const auto& c : cases) {
    Opener o;
    const QString name = *c.change ? c.change : Obj::PendingChange::DefaultName();
    // This text serves as the key of the scripted answer and as the command counted later, so it
    // must equal the command line exactly.
    const QString fetch = *c.change ? QString("change -o ") + c.change : "change -o";
    o.store.context.script(fetch, FakeContext::Answer{{FormStore::Row({{"Change", *c.change ? c.change : "new"},
                                                                       {"User", "alice"}, {"Client", "ws"},
                                                                       {"Status", "pending"}})},
                                                      {}});
    // Holding the form keeps it alive while the agent runs, so the change the agent marks can be
    // the one whose lists were fetched here.
    Ptr<Obj::PendingChange> change(
        qobject_cast<Obj::PendingChange*>(o.store.stash->formForID(Obj::PENDING_CHANGE, name).get()));
    ASSERT_TRUE(change) << c.change;
    change->setValue("User", "alice");
    change->setValue("Client", "ws");
    auto fetches = [&] { return o.store.context.commandLines().count(fetch); };
    if (c.fetched) {
      // The default change is read through the store; a numbered one is
      // taken as read, as its list hands it out afresh after a fetch.
      if (*c.change)
        change->markValid(true);
      else
        change->validate(o.store.stash.get(), 0, true);
      ASSERT_TRUE(QxTest::WaitUntil([&] { return change->fetchedLists(); }, 5000)) << c.change;
    }
    // Taken after the setup, so the fetch that filled the lists is not mistaken for the one the
    // edit should cause.
    const int before = fetches();
    o.agent->setCommand(OpenAgent::Edit);
    o.agent->limitToPendingChange(c.change);
    o.agent->setRefresh(static_cast<Obj::Agent::RefreshAction>(c.refresh));
    // Given in the escaped form, the dots stay wildcards, which is what makes this a wildcard
    // edit.
    o.agent->addPathArgument(Op::QXPath::FromQXEscapedPath("//ws/.../..."));
    o.agent->run();
    ASSERT_TRUE(o.finished());
    o.store.context.deliver();
    // A new fetch may come some time after the run has ended, so the positive cases wait for it;
    // the others compare the count directly.
    if (c.refetched)
      EXPECT_TRUE(QxTest::WaitUntil([&] { return fetches() > before; }, 5000))
          << c.change << " " << o.store.context.commandLines().join(", ").toStdString();
    else
      EXPECT_EQ(fetches(), before) << c.change << c.refresh << c.fetched;
  }
}

TEST(OpenAgentTest, OpenedFilesAreReportedAndRefusalsFailTheRun) {
  Opener o;
  // One file opens and one is refused in the same answer, so the run must report both and still
  // fail as a whole.
  o.store.context.script("edit //depot/...",
                         FakeContext::Answer{{},
                                             {Msg(MsgDm::OpenSuccess, "//depot/a%40b.c", "#3", "edit"),
                                              Msg(MsgDm::OpenXOpened, "//depot/x.c", "edit")}});
  QSignalSpy opened(o.agent, &OpenAgent::fileCheckedOut);
  QSignalSpy locked(o.agent, &OpenAgent::fileLocked);
  o.agent->setCommand(OpenAgent::Edit);
  o.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/..."));
  o.agent->run();
  ASSERT_TRUE(o.finished());
  EXPECT_FALSE(o.done[0]);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QVariantList({"//depot/a@b.c", "#3", false}));
  EXPECT_EQ(locked.size(), 1);
}

TEST(OpenAgentTest, TheHandlerHearsOfFilesInsideTheWorkspaceFromTheRightLevelOn) {
  // Each command is tried just below and at the level where the handler starts to be asked: 27 for
  // delete, 32 for add.
  const struct {
    OpenAgent::OpenCommand command;
    int level;
    const char* calls;
  } cases[] = {{OpenAgent::Delete, 26, ""},
               {OpenAgent::Delete, 27, "writable:IN"},
               {OpenAgent::Add, 31, ""},
               {OpenAgent::Add, 32, "ignored:IN"}};
  for (const auto& c : cases) {
    Opener o(c.level, true);
    ASSERT_TRUE(o.file("in.c"));
    // The string is kept in a variable so that the pointers from c_str() stay valid while the
    // messages are built.
    const std::string in = o.local("in.c").toStdString();
    const Op::Message m = c.command == OpenAgent::Delete
                              ? Msg(MsgClient::ClobberFile, in.c_str())
                              : Msg(MsgClient::CheckFileCant, in.c_str(), "ignored");
    // The same message for a path outside the root, which must not reach the handler even at the
    // higher level.
    const Op::Message outside = c.command == OpenAgent::Delete
                                    ? Msg(MsgClient::ClobberFile, "/etc/x")
                                    : Msg(MsgClient::CheckFileCant, "/etc/x", "ignored");
    // The right file with a different reason: "binary" is not "ignored", so this message must not
    // lead to a second call.
    const Op::Message other = Msg(MsgClient::CheckFileCant, in.c_str(), "binary");
    // The script is found by its command line, so the flags here have to be those the agent builds
    // at that level: -v from 27 on for delete, and -d -f for add at 31 and 32.
    const QString word = c.command == OpenAgent::Delete ? (c.level > 26 ? "delete -v" : "delete")
                                                        : "add -d -f";
    o.store.context.script(word + " " + o.local("in.c"), FakeContext::Answer{{}, {m, outside, other}});
    o.agent->setCommand(c.command);
    o.agent->addPathArgument(Op::QXPath::FromUnescapedPath(o.local("in.c")));
    o.agent->run();
    ASSERT_TRUE(o.finished()) << c.level;
    QString expected = c.calls;
    // The temporary root is known only at run time, so the table has IN where the real path
    // belongs.
    expected.replace("IN", o.local("in.c"));
    EXPECT_EQ(o.handler.calls, expected.isEmpty() ? QStringList() : QStringList(expected)) << c.level;
  }
}

TEST(OpenAgentTest, ASyncFirstOpensAfterItOrAsTheHandlerDecides) {
  // In the second last row the preview finds one outdated file, the handler is told "sync:1" and
  // answers 1, so a real sync and then the edit follow. With answer 2 the edit comes straight
  // after the preview. With no handler to ask, an outdated file fails the run.
  const struct {
    bool preview;
    bool outOfDate;
    bool handler;
    int answer;
    QStringList sent;
    QStringList calls;
    bool ok;
    // The default lets the rows without a writable file leave this field out.
    bool clobbered = false;
  } cases[] = {
      // A sync that could not replace a writable file asks what to do.
      {false, false, true, 2, {"sync //depot/a.c", "edit //depot/a.c"}, {"writable:IN"}, true, true},
      {false, false, true, 0, {"sync //depot/a.c"}, {"writable:IN"}, false, true},
      {false, false, false, 0, {"sync //depot/a.c", "edit //depot/a.c"}, {}, true},
      {true, true, false, 0, {"sync -n //depot/a.c"}, {}, false},
      {true, true, true, 0, {"sync -n //depot/a.c"}, {"sync:1"}, false},
      {true, true, true, 1, {"sync -n //depot/a.c", "sync //depot/a.c", "edit //depot/a.c"}, {"sync:1"}, true},
      {true, true, true, 2, {"sync -n //depot/a.c", "edit //depot/a.c"}, {"sync:1"}, true},
  };
  for (const auto& c : cases) {
    Opener o(33, c.handler);
    o.handler.answer = c.answer;
    ASSERT_TRUE(o.file("a.c"));
    const std::string in = o.local("a.c").toStdString();
    if (c.clobbered)
      o.store.context.script("sync //depot/a.c",
                             FakeContext::Answer{{}, {Msg(MsgClient::ClobberFile, in.c_str())}});
    // The row in the preview's answer is what makes the file count as outdated, and being the only
    // one it gives the count of 1.
    if (c.outOfDate)
      o.store.context.script("sync -n //depot/a.c",
                             FakeContext::Answer{{FormStore::Row({{"depotFile", "//depot/a.c"}, {"rev", "2"},
                                                                   {"action", "updated"}})},
                                                 {}});
    o.agent->setCommand(OpenAgent::Edit);
    o.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/a.c"));
    if (c.preview)
      o.agent->previewSync();
    else
      o.agent->runSync();
    ASSERT_TRUE(o.finished());
    o.store.context.deliver();
    QStringList sent;
    for (const QString& s : o.store.context.commandLines())
      if (s.startsWith("sync") || s.startsWith("edit")) sent << s;
    EXPECT_EQ(sent, c.sent) << c.preview << c.answer;
    EXPECT_EQ(o.handler.calls.join(",").replace(o.local("a.c"), "IN"), c.calls.join(","));
    // Even a run of three commands ends once. A done after the sync as well as after the edit
    // would make this list too long.
    EXPECT_EQ(o.done, QList<bool>({c.ok})) << c.answer;
  }
}

TEST(OpenAgentTest, AScannedFileMapsOnlyUnderAFolderThatHoldsIt) {
  // The three paths vary the spelling: a slash before the wildcard and a trailing one on the depot
  // folder, neither, and no depot folder at all. The mapping works on text, so none of these
  // folders has to exist.
  Op::QXPath src = Op::QXPath::FromQXEscapedPath("/ws/src/...");
  src.setUnescapedDepotPathForAdd("//depot/src/");
  Op::QXPath bare = Op::QXPath::FromQXEscapedPath("/ws/lib...");
  bare.setUnescapedDepotPathForAdd("//depot/lib");
  Op::QXPath noDepot = Op::QXPath::FromQXEscapedPath("/ws/doc/...");
  const Op::QXPathList paths(QList<Op::QXPath>{src, bare, noDepot});
  // /ws/src/sub/a.c loses /ws/src and the rest goes below //depot/src with a single slash.
  // /ws/srcx and /ws/library merely begin with the same letters as a folder, so they come back
  // unchanged, as do the path without a depot folder and the one in a different case.
  const struct {
    const char* local;
    const char* mapped;
  } cases[] = {
      {"/ws/src/sub/a.c", "//depot/src/sub/a.c"},
      {"/ws/src/a.c", "//depot/src/a.c"},
      {"/ws/srcx/b.c", "/ws/srcx/b.c"},
      {"/ws/lib/x/y.h", "//depot/lib/x/y.h"},
      {"/ws/library/z.h", "/ws/library/z.h"},
      {"/ws/doc/r.txt", "/ws/doc/r.txt"},
      {"/ws/SRC/a.c", "/ws/SRC/a.c"},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenAgent::MapScannedFile(c.local, paths), c.mapped) << c.local;
}

}  // namespace

#include "openagent_test.moc"

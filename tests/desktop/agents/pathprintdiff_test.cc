// Path validation, printing to files and the diff query against the fake
// context: the depot root, wildcards, paths without a workspace, labels
// turned into revisions, kind conflicts, links, a local side whose refresh
// fails, the multi-path agent; the
// reused, dated and fresh print names, write bits, warnings, hostile host
// names and cut-off prints; the diff query's arguments, containment, scope,
// root and open-for-add statuses, names of codes and a failing print.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "desktop/agents/diffquery.h"
#include "desktop/agents/fstatrevisionagent.h"
#include "desktop/agents/pathvalidateagent.h"
#include "desktop/agents/printtofileagent.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/op/filesystem.h"
#include "desktop/op/task.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::PathValidateAgent;
using Obj::Testing::FormStore;

namespace {

// Checks path validation, printing to files and diff queries without a server, by scripting the
// answers of a fake context and counting the commands it was sent. Msg builds the messages such a
// server would send, Validate runs one path validation and inspects the agent while done is being
// emitted, Outcome records how a single-shot agent ended, and Printer stands in for the print
// command by writing the output file itself. Scripts and connections have to be in place before an
// agent runs, since some agents finish inside run.
Op::Message Msg(const ErrorId& id, const QStringList& args) {
  Error e;
  e.Set(id);
  for (const QString& a : args) e << a.toStdString().c_str();
  return Op::Message(&e, StringTranslator());
}

// One run of a single-shot agent: whether and how it finished.
struct Outcome {
  // Has to be created before the agent is run, because done can be emitted inside run. It must
  // also stay alive until then, as the connection writes to this object.
  explicit Outcome(Obj::AgentSingleShot* agent) {
    QObject::connect(agent, &Obj::AgentSingleShot::done, [this](bool ok, const Obj::Agent&) {
      finished = true;
      success = ok;
    });
  }
  bool wait() { return QxTest::WaitUntil([this] { return finished; }); }
  bool finished = false;
  bool success = false;
};

// Runs the validation of the server-escaped path and hands the finished agent to check, inside done.
void Validate(FormStore& store, const QString& path, bool dirs, bool files,
              const std::function<void(PathValidateAgent&, bool)>& check) {
  auto* agent = new PathValidateAgent(store.stash.get());
  agent->setMatchesDirectory(dirs);
  agent->setMatchesFile(files);
  agent->setMatchesDepot(true);
  agent->setMatchesLocal(true);
  // check is called while done is being emitted, so the agent is certain to exist there. An
  // assertion that fails inside check leaves just that callback.
  bool seen = false;
  QObject::connect(agent, &PathValidateAgent::done, [&](bool ok, const Obj::Agent&) {
    seen = true;
    check(*agent, ok);
  });
  // Splits off a revision limit, so //depot/a.c@L becomes a path and the label L.
  agent->run(Op::QXPath::FromQXEscapedPathWithLimit(path));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return seen; })) << path.toStdString();
}

// One store without a workspace serves all steps, and the count of recorded commands is carried
// along to show which steps asked the server.
TEST(PathValidateAgentTest, TheRootWildcardsAndPathsWithoutAWorkspace) {
  FormStore store(true, 31, false);
  // The depot root is answered without a command: it exists as a directory and is missing as a
  // file.
  Validate(store, "//", true, true, [](PathValidateAgent& a, bool ok) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.errorStatus(), 0);
    EXPECT_EQ(a.depotPathExists(Obj::DIRECTORY), PathValidateAgent::Exists);
    EXPECT_EQ(a.depotPathExists(Obj::FILE), PathValidateAgent::Missing);
    ASSERT_TRUE(a.getDepotObject());
    EXPECT_EQ(a.getDepotObject()->objectType(), Obj::DIRECTORY);
  });
  EXPECT_TRUE(store.context.records.isEmpty());
  // Wildcards in a depot path, with or without a folder wildcard, a wildcard in a local path and
  // an empty path are refused before anything is sent.
  for (const char* bad : {"//depot/...", "//depot/*.c", "/tmp/a*", ""}) {
    Validate(store, bad, true, true, [&](PathValidateAgent& a, bool ok) {
      EXPECT_FALSE(ok) << bad;
      EXPECT_EQ(a.errorStatus(), PathValidateAgent::BadInput) << bad;
      EXPECT_EQ(a.depotPathExists(Obj::UNKNOWN), PathValidateAgent::Missing);
    });
  }
  EXPECT_TRUE(store.context.records.isEmpty());

  // No workspace: a depot path only asks the server, a local one only
  // looks at the disk.
  QTemporaryDir dir;
  Validate(store, "//x", true, true, [](PathValidateAgent& a, bool ok) {
    EXPECT_TRUE(ok);
    // NotExamined differs from Missing: without a workspace the depot path has no local place to
    // look at.
    EXPECT_EQ(a.localPathExists(Obj::DIRECTORY), PathValidateAgent::NotExamined);
    EXPECT_EQ(a.depotPathExists(Obj::DIRECTORY), PathValidateAgent::Missing);
  });
  // One dirs command, checked below, and one more for the file side.
  EXPECT_EQ(store.context.commandLines().size(), 2);
  EXPECT_EQ(store.commands("dirs"), QStringList({"dirs -D //x"}));
  Validate(store, dir.path(), true, true, [](PathValidateAgent& a, bool ok) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.localPathExists(Obj::DIRECTORY), PathValidateAgent::Exists);
    // The depot side of a local path reads Missing here, not NotExamined, although the unchanged
    // command count below shows that the server was not asked.
    EXPECT_EQ(a.depotPathExists(Obj::UNKNOWN), PathValidateAgent::Missing);
    ASSERT_TRUE(a.getLocalObject());
    EXPECT_EQ(a.getLocalObject()->objectType(), Obj::DIRECTORY);
  });
  EXPECT_EQ(store.context.commandLines().size(), 2);
}

// The server reports head revision 2 for the label, so the request //depot/a.c@L comes back as
// //depot/a.c#2 and the object is a file revision, not a plain file.
TEST(PathValidateAgentTest, ALabelledFileComesBackAtItsHeadRevision) {
  FormStore store(true, 31, false);
  Op::Fstat row;
  row.depotPath = "//depot/a.c";
  row.headRevision = 2;
  FakeContext::Answer answer;
  answer.fstats = {row};
  // The line has to match what the agent sends to the letter, label included.
  store.context.script("fstat -Olp //depot/a.c@L", answer);
  Validate(store, "//depot/a.c@L", false, true, [](PathValidateAgent& a, bool ok) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.getRequestPath().qxEscapedPath(), "//depot/a.c#2");
    const Ptr<Obj::Object> o = a.getDepotObject();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->objectType(), Obj::FILE_REVISION);
    EXPECT_EQ(o->property("revision").toUInt(), 2u);
  });
  // With directories switched off one fstat settles it; there is no second lookup for revision 2.
  EXPECT_EQ(store.commands("fstat"), QStringList({"fstat -Olp //depot/a.c@L"}));
}

TEST(PathValidateAgentTest, LocalKindsLinksAndConflicts) {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  QDir(root).mkpath("dir");
  QFile f(root + "/file");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ASSERT_EQ(symlink((root + "/dir").toUtf8().constData(), (root + "/todir").toUtf8().constData()), 0);
  // A link to itself can't be resolved, and the next one points at a name that does not exist.
  // Both must count as missing rather than keep the agent from ending.
  ASSERT_EQ(symlink((root + "/loop").toUtf8().constData(), (root + "/loop").toUtf8().constData()), 0);
  ASSERT_EQ(symlink((root + "/none").toUtf8().constData(), (root + "/dangling").toUtf8().constData()), 0);
  const struct {
    const char* name;
    // Expected results for the path as a directory and as a file. 1 means that it exists as that
    // kind and 2 that it does not, so "todir" with 1, 2 shows that a link is judged by its target.
    int dir, file;
  } cases[] = {
      {"dir", 1, 2}, {"file", 2, 1}, {"todir", 1, 2}, {"loop", 2, 2}, {"dangling", 2, 2}, {"missing", 2, 2},
  };
  FormStore store(true, 31, false);
  for (const auto& c : cases) {
    Validate(store, root + "/" + c.name, true, true, [&](PathValidateAgent& a, bool ok) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(a.localPathExists(Obj::DIRECTORY), c.dir) << c.name;
      EXPECT_EQ(a.localPathExists(Obj::FILE), c.file) << c.name;
    });
  }

  // In a workspace on the folder, the root is the depot folder its view
  // maps, and a depot folder of the name of a local file is a conflict
  // without objects.
  FormStore ws(true, 31, false);
  ws.workspace(root);
  // Maps the workspace root to //depot/..., from which the agent has to derive the folder //depot
  // without the wildcard.
  ws.context.script("where " + root + "/...",
                    FakeContext::Answer{{}, {Msg(MsgDm::WhereData, {"", "//depot/...", "//ws/...", root + "/..."})}});
  Validate(ws, root, true, false, [](PathValidateAgent& a, bool ok) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.errorStatus(), 0);
    const Ptr<Obj::Object> o = a.getDepotObject();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->objectType(), Obj::DIRECTORY);
    EXPECT_EQ(qobject_cast<Obj::Directory*>(o.get())->path(), "//depot");
  });
  const QString file = root + "/file";
  // The server calls //depot/file a directory while the disk holds a plain file of that name.
  ws.context.script("dirs -D " + file, FakeContext::Answer{{}, {Msg(MsgDm::DirsData, {"//depot/file"})}});
  Validate(ws, file, true, true, [](PathValidateAgent& a, bool ok) {
    // A conflict still ends with success and is told through errorStatus, unlike bad input, which
    // ends with false.
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.errorStatus(), PathValidateAgent::KindConflict);
    EXPECT_FALSE(a.getDepotObject());
    EXPECT_FALSE(a.getLocalObject());
  });
}

TEST(PathValidateAgentTest, TheMultiPathAgentAlwaysEnds) {
  FormStore store(true, 31, false);
  auto* none = new Obj::MultiPathValidateAgent(store.stash.get());
  Outcome empty(none);
  // With nothing to validate the agent finishes inside run, so the result is checked without
  // waiting.
  none->run({}, false);
  EXPECT_TRUE(empty.finished);
  EXPECT_TRUE(empty.success);

  QTemporaryDir tmp;
  const QString missing = tmp.path() + "/nothing";
  auto* one = new Obj::MultiPathValidateAgent(store.stash.get());
  QStringList failed;
  // Starts at -1 so that a done that never came can't be mistaken for one without objects.
  int objects = -1;
  QObject::connect(one, &Obj::MultiPathValidateAgent::done, [&](bool, const Obj::Agent&) {
    failed = one->failedPaths();
    objects = one->objects().size();
  });
  Outcome got(one);
  one->run({missing, tmp.path()}, false);
  ASSERT_TRUE(got.wait());
  // A path that is not found lands in failedPaths but does not fail the run as a whole; the folder
  // next to it still gives its object.
  EXPECT_TRUE(got.success);
  EXPECT_EQ(failed, QStringList({missing}));
  EXPECT_EQ(objects, 1);
}

// Answers each print scheduled on the context by writing the content to
// the "-o" file; a null content writes half a file and reports a broken
// pipe as a warning.
struct Printer {
  Printer(FakeContext* context, QByteArray content) : content(content) {
    QObject::connect(context, &Op::Context::schedulingOperation, &guard, [this](const Op::Operation& op) {
      if (op.command() != QLatin1String("print")) return;
      // Counted before the file is opened, so a print whose output can't be written is counted
      // too.
      ++prints;
      // The arguments start with -o and the file name. value gives an empty string if there is no
      // second argument, and the open then fails.
      QFile out(op.args().value(1));
      if (!out.open(QIODevice::WriteOnly)) return;
      // The signal hands out a const operation, but posting a result changes the task, hence the
      // cast.
      auto* task = qobject_cast<Op::Task*>(const_cast<Op::Operation*>(&op));
      // Null and empty differ for a QByteArray: QByteArray() is null and cuts the print off, while
      // an empty literal would write an empty file and succeed.
      if (this->content.isNull()) {
        out.write("half");
        task->postResult(Op::ResultItem(Msg(MsgDm::ExFILE, {"//depot/cut.c#4"})));
        return;
      }
      out.write(this->content);
    });
  }
  // Context object of the connection, which therefore ends together with the Printer.
  QObject guard;
  // Read anew at each print, so a test can change it between two runs.
  QByteArray content;
  int prints = 0;
};

Op::QXPath Revision(const char* path) { return Op::QXPath::FromQXEscapedPathWithLimit(path); }

// The file's mode bits (QFileInfo answers for the running user, and root
// may always write).
unsigned Mode(const QString& path) {
  struct stat st;
  // The mask drops the file type and keeps the permission bits. A file that can't be examined
  // gives 0.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrintToFileAgentTest, FixedRevisionsAreReusedAndOthersPrintedAgain) {
  FormStore store(true, 31, false);
  Printer printer(&store.context, "content\n");
  const QString fixed = Obj::PrintToFileAgent::CreateOutputFile(Revision("//depot/a.c#3"), &store.context);
  // The revision goes between the base name and the extension, so that a viewer still recognizes
  // the kind of file.
  EXPECT_EQ(QFileInfo(fixed).fileName(), "a#3.c");
  EXPECT_TRUE(fixed.startsWith(Op::FileSystem::TmpDirName() + "/"));
  {
    QFile f(fixed);
    // Opening the file for writing creates it. An empty one is enough, as the reuse below goes by
    // its presence.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto* reuse = new Obj::PrintToFileAgent(store.stash.get());
  reuse->addPathArgument(Revision("//depot/a%40b/a.c#3"));
  EXPECT_EQ(reuse->getPath(), fixed) << "the folder part of the path does not name the file";
  Outcome reused(reuse);
  QString depotPath;
  QObject::connect(reuse, &Obj::PrintToFileAgent::done, [&](bool, const Obj::Agent&) { depotPath = reuse->getDepotPath(); });
  reuse->run();
  // Checked directly after run, without waiting: a reused file needs no command.
  EXPECT_TRUE(reused.finished);
  EXPECT_TRUE(reused.success);
  // The reported depot path is unescaped, %40 turned into @, and keeps its revision.
  EXPECT_EQ(depotPath, "//depot/a@b/a.c#3");
  EXPECT_EQ(printer.prints, 0);

  // A date is not fixed: printed again over the earlier file.
  const QString dated =
      Obj::PrintToFileAgent::CreateOutputFile(Revision("//depot/a.c@2012/03/01:10:20:30"), &store.context);
  // The slashes and colons of the date 2012/03/01:10:20:30 become dashes; a slash would otherwise
  // split the name into folders.
  EXPECT_EQ(QFileInfo(dated).fileName(), "a@2012-03-01-10-20-30.c");
  // The first pass leaves the file without write permission, so the second also shows that a
  // read-only earlier print can be replaced.
  for (int i = 0; i < 2; ++i) {
    auto* again = new Obj::PrintToFileAgent(store.stash.get());
    again->addPathArgument(Revision("//depot/a.c@2012/03/01:10:20:30"));
    again->setClearsWritePerm(true);
    QSignalSpy path(again, &Obj::PrintToFileAgent::filePath);
    Outcome printed(again);
    again->run();
    ASSERT_TRUE(printed.wait());
    EXPECT_TRUE(printed.success);
    ASSERT_EQ(path.size(), 1);
    EXPECT_EQ(path[0][0].toString(), dated);
    EXPECT_EQ(Mode(dated) & 0222, 0u);
  }
  EXPECT_EQ(printer.prints, 2);
  // Both outputs share a folder, so the two files are a#3.c and the dated one. A leftover under a
  // temporary name would be a third.
  EXPECT_EQ(QDir(QFileInfo(dated).path()).entryList(QDir::Files).size(), 2) << "no partial print is left";

  // No limit: a fresh file each time, with the extension.
  const QString one = Obj::PrintToFileAgent::CreateOutputFile(Revision("//depot/a.c"), &store.context);
  const QString two = Obj::PrintToFileAgent::CreateOutputFile(Revision("//depot/a.c"), &store.context);
  EXPECT_NE(one, two);
  EXPECT_TRUE(one.endsWith(".c") && two.endsWith(".c"));
}

// Covers three cases: a print that breaks off halfway, a print that gets a warning while an
// earlier file exists, and names that try to climb out of the temporary folder.
TEST(PrintToFileAgentTest, FailuresLeaveTheReusePathAloneAndHostsStayInside) {
  FormStore store(true, 31, false);
  Printer printer(&store.context, QByteArray());
  const Op::QXPath path = Revision("//depot/cut.c#4");
  const QString target = Obj::PrintToFileAgent::CreateOutputFile(path, &store.context);
  // Starts without the file, so that finding it after the run could only mean that the broken
  // print left it there.
  QFile::remove(target);
  auto* cut = new Obj::PrintToFileAgent(store.stash.get());
  cut->addPathArgument(path);
  cut->setClearsWritePerm(true);
  QSignalSpy filePath(cut, &Obj::PrintToFileAgent::filePath);
  Outcome got(cut);
  cut->run();
  ASSERT_TRUE(got.wait());
  ASSERT_EQ(filePath.size(), 1);
  // A failure is still announced, once and with an empty path, so a listener is not left waiting.
  EXPECT_EQ(filePath[0][0].toString(), "");
  EXPECT_FALSE(QFileInfo::exists(target));
  // Looks for any name starting with cut, since the half-written content may lie under a temporary
  // name.
  EXPECT_EQ(QDir(QFileInfo(target).path()).entryList({"cut*"}, QDir::Files), QStringList());

  // A warning fails the print but not the command; an earlier file keeps
  // its content and its write bits.
  const Op::QXPath dated = Revision("//depot/w.c@2020/01/01");
  const QString earlier = Obj::PrintToFileAgent::CreateOutputFile(dated, &store.context);
  {
    QFile f(earlier);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  // Taken before the run, because the agent is asked to clear the write bits and must not do so
  // when the print fails.
  const unsigned before = Mode(earlier);
  printer.content = "new";
  auto* warned = new Obj::PrintToFileAgent(store.stash.get());
  warned->addPathArgument(dated);
  warned->setClearsWritePerm(true);
  // Connected after the Printer, so for each operation the file is written first and the warning
  // posted second. The agent as context object ends the connection with it.
  QObject::connect(&store.context, &Op::Context::schedulingOperation, warned, [](const Op::Operation& op) {
    auto* task = qobject_cast<Op::Task*>(const_cast<Op::Operation*>(&op));
    task->postResult(Op::ResultItem(Msg(MsgDm::ExATDATE, {"//depot/w.c@2020/01/01"})));
  });
  QSignalSpy warnedPath(warned, &Obj::PrintToFileAgent::filePath);
  Outcome warnedDone(warned);
  warned->run();
  ASSERT_TRUE(warnedDone.wait());
  // The agent reports success because the command ended normally; the empty path below is what
  // tells that there is no usable print.
  EXPECT_TRUE(warnedDone.success);
  ASSERT_EQ(warnedPath.size(), 1);
  EXPECT_EQ(warnedPath[0][0].toString(), "");
  QFile f(earlier);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "old");
  EXPECT_EQ(Mode(earlier), before);
  // Shows that the earlier file was writable to begin with. Otherwise unchanged bits would prove
  // nothing.
  EXPECT_NE(before & 0200, 0u);

  // The host name comes from the server.
  Op::TagDict info;
  info.insert("clientHost", "../../x");
  info.insert("userName", "alice");
  store.context.script("info", FakeContext::Answer{{info}, {}});
  store.context.scheduleTask(Op::Operation::Create(Op::OP_INFO));
  ASSERT_TRUE(store.context.deliver());
  // The context keeps the name exactly as it was sent, so cleaning it is up to the code that
  // builds the path.
  ASSERT_EQ(store.context.host(), "../../x");
  const QString hostile = Obj::PrintToFileAgent::CreateOutputFile(Revision("//depot/..#1"), &store.context);
  // cleanPath resolves any ".." first. Without that a path such as tmp/../../x would pass the
  // comparison of the beginning.
  EXPECT_TRUE(QDir::cleanPath(hostile).startsWith(Op::FileSystem::TmpDirName() + "/")) << hostile.toStdString();
  EXPECT_FALSE(hostile.contains("..")) << hostile.toStdString();
}

// Builds a query with its type set by hand, so that arguments and scopes can be checked without
// running a verification.
Ptr<Obj::DiffQuery> Query(FormStore& store, const QString& path, bool local, Obj::Diff::DiffType type) {
  Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(store.stash.get()));
  q->setPath(path);
  q->setMatchesLocal(local);
  q->mStatus.setDiffType(type);
  return q;
}

TEST(DiffQueryTest, ArgumentsContainmentScopeAndNames) {
  FormStore store(true, 31, false);
  // A folder gets the wildcard /... appended, and a trailing slash does not double it. A file is
  // passed on as it is, with its escapes kept.
  const struct {
    const char* path;
    bool local;
    Obj::Diff::DiffType type;
    const char* arg;
  } args[] = {
      {"//depot/dir", false, Obj::Diff::FOLDER, "//depot/dir/..."},
      {"//depot/dir/", false, Obj::Diff::FOLDER, "//depot/dir/..."},
      {"/home/u/ws", true, Obj::Diff::FOLDER, "/home/u/ws/..."},
      {"/home/u/ws/", true, Obj::Diff::FOLDER, "/home/u/ws/..."},
      {"//depot/a%40b.c", false, Obj::Diff::FILE, "//depot/a%40b.c"},
  };
  for (const auto& a : args)
    EXPECT_EQ(Query(store, a.path, a.local, a.type)->argStringNoLimit(), a.arg) << a.path;
  Ptr<Obj::DiffQuery> limited = Query(store, "//depot/dir", false, Obj::Diff::FOLDER);
  limited->mLimit = Op::FileSpecLimit(Op::ChangeLimit, "12", Op::OperatorNone);
  // The limit follows the wildcard, so //depot/dir at change 12 becomes //depot/dir/...@12.
  EXPECT_EQ(limited->argString(), "//depot/dir/...@12");

  // 1 means that the base is or contains the path, 2 that the path contains the base, and 0
  // neither. Whole folder names are compared, so //depot/a does not contain //depot/ab.
  // Backslashes count as slashes, and an empty base contains nothing.
  const struct {
    const char* base;
    const char* path;
    bool cs;
    int match;
  } matches[] = {
      {"//depot/a", "//depot/a/b", true, 1}, {"//depot/a/b", "//depot/a", true, 2}, {"//depot/a", "//depot/ab", true, 0},
      {"//depot/a", "//depot/a", true, 1},   {"//Depot/A", "//depot/a/b", false, 1}, {"//Depot/A", "//depot/a/b", true, 0},
      {"c:\\ws", "c:/ws/x", true, 1},        {"", "//depot/a", true, 0},
  };
  for (const auto& m : matches)
    EXPECT_EQ(Obj::DiffQuery::MatchPath(m.base, m.path, m.cs), m.match) << m.base << " " << m.path;

  Ptr<Obj::DiffQuery> local = Query(store, "//depot/a.c", true, Obj::Diff::FILE);
  Ptr<Obj::DiffQuery> depot = Query(store, "//depot/a.c", false, Obj::Diff::FILE);
  // A local query given in depot syntax has the same path as the server side without a depot path
  // being set.
  EXPECT_EQ(local->scope(depot), Obj::Diff::LOCAL_SERVER_SAME_PATH);
  EXPECT_EQ(local->scope(local), Obj::Diff::LOCAL_LOCAL);
  EXPECT_EQ(depot->scope(depot), Obj::Diff::SERVER_SERVER);
  EXPECT_EQ(depot->scope(Ptr<Obj::DiffQuery>()), Obj::Diff::UNKNOWN_SCOPE);
  Ptr<Obj::DiffQuery> ws = Query(store, "/ws/a.c", true, Obj::Diff::FILE);
  // With a path on disk the depot path decides between the same and a different file.
  ws->setDepotPath("//depot/a.c");
  EXPECT_EQ(ws->scope(depot.get()), Obj::Diff::LOCAL_SERVER_SAME_PATH);
  ws->setDepotPath("//depot/b.c");
  // Asked from the server side this time, with the local query as the other one; the scope does
  // not depend on who asks.
  EXPECT_EQ(depot->scope(ws), Obj::Diff::LOCAL_SERVER_DIFF_PATH);

  // A value without a name is written as its number, so a log line stays readable for it.
  EXPECT_EQ(Obj::Diff::StatusCodeToString(static_cast<Obj::Diff::StatusCode>(14)), "14 (unknown)");
  EXPECT_EQ(Obj::Diff::StatusCodeToString(Obj::Diff::ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH),
            "ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH");
  EXPECT_EQ(Obj::Diff::DiffScopeToString(Obj::Diff::SERVER_SERVER_MAPPED), "SERVER_SERVER_MAPPED");
  EXPECT_EQ(Obj::Diff::DiffTypeToString(static_cast<Obj::Diff::DiffType>(3)), "3 (unknown)");
  EXPECT_EQ(Obj::DiffStatus().toString(), "mDiffType=UNKNOWN mStatusCode=ERROR_NONE ");
  // A fresh query carries an error, unlike the bare DiffStatus above, so one that was not verified
  // can't pass for a good one.
  EXPECT_EQ(Obj::DiffQuery(store.stash.get()).statusCode(), Obj::Diff::ERROR_DID_NOT_RUN_VERIFICATION);
}

TEST(DiffQueryTest, EveryVerificationAndPrintReports) {
  FormStore store(true, 31, false);
  // The root is accepted with a label and refused with a change, and an empty path has an error of
  // its own.
  const struct {
    const char* path;
    Op::LimitType limit;
    Obj::Diff::StatusCode code;
  } roots[] = {
      {"//", Op::LabelLimit, Obj::Diff::ERROR_NONE},
      {"//", Op::ChangeLimit, Obj::Diff::ERROR_ROOT_NOT_SUPPORTED},
      {"", Op::NoLimit, Obj::Diff::ERROR_EMPTY_QUERY_PATH},
  };
  for (const auto& r : roots) {
    Ptr<Obj::DiffQuery> q = Query(store, r.path, false, Obj::Diff::UNKNOWN);
    q->setMatchesDirectory(true);
    if (r.limit != Op::NoLimit) q->mLimit = Op::FileSpecLimit(r.limit, "L", Op::OperatorNone);
    // The spy is set up before verify, so a signal sent from inside verify counts as well.
    QSignalSpy done(q.get(), &Obj::DiffQuery::verificationDone);
    q->verify();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); })) << r.path;
    EXPECT_EQ(q->statusCode(), r.code) << r.path;
  }
  EXPECT_TRUE(store.context.records.isEmpty());

  // A revision lookup that finds nothing for a file open for add.
  const Ptr<Obj::File> added = store.stash->createFile("//depot/new.c");
  // The state is filled in by hand, as no server answer is scripted for this file.
  added->state()->openAction = Op::FileAction_Add;
  added->markValid(true);
  Ptr<Obj::DiffQuery> q = Query(store, "//depot/new.c", false, Obj::Diff::FILE);
  q->setDepotPath("//depot/new.c");
  q->mLimit = Op::FileSpecLimit::Have;
  QSignalSpy done(q.get(), &Obj::DiffQuery::verificationDone);
  // Not run, so it holds no revisions and stands for a lookup that found nothing. It is handed
  // straight to the query's slot.
  auto* nothing = new Obj::FstatRevisionAgent(store.stash.get());
  q->revisionAgentDone(true, *nothing);
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(q->statusCode(), Obj::Diff::ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH);
  // A label that lacks the file stays a bad conversion.
  q->handleNoRevision(Op::QXPath());
  q->revisionAgentDone(true, *nothing);
  EXPECT_EQ(q->statusCode(), Obj::Diff::ERROR_BAD_CONVERSION);

  // A print that fails still answers, with an error.
  Printer printer(&store.context, QByteArray());
  q->mLimit = Op::FileSpecLimit(Op::RevisionLimit, "9", Op::OperatorNone);
  // Revision 9 is fixed, so a file left by an earlier run would be reused, and no print would be
  // sent that could fail.
  QFile::remove(Obj::PrintToFileAgent::CreateOutputFile(Revision("//depot/new.c#9"), &store.context));
  QSignalSpy ready(q.get(), &Obj::DiffQuery::printReady);
  q->requestPrint();
  ASSERT_TRUE(ready.wait(5000));
  EXPECT_NE(q->statusCode(), Obj::Diff::ERROR_NONE);
  EXPECT_EQ(printer.prints, 1);
  // The agent was not run, so the test frees it itself.
  delete nothing;
}

}  // namespace

namespace {

// With a workspace the agent also refreshes the local side of a depot path. Both of its fstat
// lines are scripted to fail, and the run must still end with success and both sides Missing.
TEST(PathValidateAgentTest, AFailedRefreshOfTheLocalSideStillEnds) {
  QTemporaryDir tmp;
  FormStore store(true, 31, false);
  store.workspace(tmp.path());
  for (const char* line : {"fstat -Olhp //depot/f.c", "fstat -Olhp -Rc //depot/f.c"})
    store.context.script(line, FakeContext::Answer{{}, {FakeContext::Failure("no")}});
  Validate(store, "//depot/f.c", false, true, [](PathValidateAgent& a, bool ok) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.depotPathExists(Obj::FILE), PathValidateAgent::Missing);
    EXPECT_EQ(a.localPathExists(Obj::FILE), PathValidateAgent::Missing);
  });
  // Both lines were sent, and a failure did not lead to a further attempt.
  EXPECT_EQ(store.commands("fstat").size(), 2);
}

}  // namespace

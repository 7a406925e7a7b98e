// One diff request's context on a fake connection: its progress text, what
// it shows and whether it ends after verification and after a run, the
// restart of a folder diff, identical printed revisions, and the merge
// tool's arguments and the launch of the external application (the stub
// merge tool or an associated program with its template).

#include <gtest/gtest.h>

#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include "desktop/definitions/associations.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/progressdialog.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/form.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/externalassociations.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/windows/diff/folderdiff.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/diff/reconcilediff.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

using namespace Obj::Diff;

// Makes two inherited members callable from the tests and takes over the base constructors; it
// changes no behaviour.
class ExposedContext : public DiffContext {
 public:
  using DiffContext::createProgressDialog;
  using DiffContext::DiffContext;
  using DiffContext::launchFileDiff;
};

class DiffContextTest : public DiffRequestFixture {};

// Title of the warning boxes. Questions and information boxes carry other titles, which the tests
// spell out.
const char kTitle[] = "QXSandboxConfig Diff";

// Eighty characters become "..." and the last 75, so the end of a long path stays readable; 74
// characters are shown as they are.
TEST_F(DiffContextTest, AProgressTextOf75OrMoreShowsItsLast75) {
  auto* context = new ExposedContext(ws.get());
  context->createProgressDialog();
  ASSERT_TRUE(context->progressDialog());
  EXPECT_EQ(context->progressDialog()->labelText(), "Starting Diff ...");
  const QString eighty = QString("0123456789").repeated(8);
  context->updateProgress(eighty);
  EXPECT_EQ(context->progressDialog()->labelText(), "..." + eighty.right(75));
  const QString seventyFour = eighty.left(74);
  context->updateProgress(seventyFour);
  EXPECT_EQ(context->progressDialog()->labelText(), seventyFour);
  // A QPointer turns null when its object is deleted. Checked straight after the call, it proves
  // that contextDone() deletes the context at once and not later from the event loop.
  QPointer<DiffContext> alive(context);
  context->contextDone();
  EXPECT_TRUE(alive.isNull());
}

// Feeds a finished verification with each outcome. A quiet code shows no box, an open chooser
// keeps the context alive so that the user can choose again, and FILES_IDENTICAL neither warns nor
// ends it.
TEST_F(DiffContextTest, VerificationOutcomes) {
  const struct {
    StatusCode code;
    // Extra text from the agent. It follows the message on a line of its own, markup unchanged,
    // and an empty hint adds no line; the root directory and quiet cases do not show it.
    const char* hint;
    bool quiet;
    bool receiver;
    bool chooser;
    const char* box;  // nullptr: no box
    bool ends;
    // Looked at only when the context survives: going back to the chooser drops the agent, while
    // identical files keep it.
    bool keepsAgent;
  } cases[] = {
      {ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH, "h", true, true, false, nullptr, true, false},
      {ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH, "h", true, false, true, nullptr, false, false},
      {ERROR_ROOT_NOT_SUPPORTED, "//depot/...", false, false, false,
       "A folder diff cannot be performed on the root directory.\nLimit the scope to a specific depot or directory.",
       true, false},
      {ERROR_PATH_NOT_ON_SERVER, "//depot/<b>x</b>", false, true, false,
       "The server does not recognize the path.\n//depot/<b>x</b>", true, false},
      // Neither a receiver nor a chooser: the context still ends.
      {ERROR_PATH_NOT_ON_SERVER, "", false, false, false, "The server does not recognize the path.", true, false},
      {FILES_IDENTICAL, "h", false, false, false, nullptr, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    boxes.clear();
    DiffContext* context = Context(c.code, FOLDER, c.hint);
    DiffRequestTest::DoneReceiver receiver;
    if (c.quiet) context->mQuietStatusCodes << c.code;
    if (c.receiver) {
      context->mDoneReceiver = &receiver;
      context->mDoneMember = SLOT(diffDone(Obj::Diff::StatusCode));
    }
    // Opened before the verification ends, since its presence decides whether the context stays.
    if (c.chooser) context->displayDiffDialog();
    QPointer<DiffContext> alive(context);
    context->verificationDone();
    if (c.box) {
      EXPECT_EQ(boxes, QStringList(QStringLiteral("warning|%1|%2").arg(kTitle, c.box)));
    } else {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    }
    EXPECT_EQ(alive.isNull(), c.ends);
    // The receiver hears the code exactly once, also when the code is quiet and the user sees
    // nothing.
    if (c.receiver) {
      EXPECT_EQ(receiver.codes, QList<int>{static_cast<int>(c.code)});
    }
    // A context that did not end still belongs to the test, so it is deleted here after its agent
    // was checked.
    if (!c.ends) {
      EXPECT_EQ(context->agent() != nullptr, c.keepsAgent);
      delete context;
    }
    Flush();
  }
}

// Here the run itself ends with the code. The same server error gives two boxes depending on its
// hint: the "no file(s) to reconcile" text becomes plain information, while "x" is shown under a
// warning. A cancelled run shows nothing. Each outcome ends the context, as no chooser is open.
TEST_F(DiffContextTest, RunOutcomes) {
  const struct {
    StatusCode code;
    DiffType type;
    const char* hint;
    const char* box;
  } cases[] = {
      {ERROR_RUNNING_DIFF_ON_SERVER, FOLDER, "//ws/a - no file(s) to reconcile.\n",
       "information|QXSandboxConfig|There are no files that need to be reconciled.\n"},
      {ERROR_UNSUPPORTED_SCOPE, FOLDER, "", "warning|QXSandboxConfig Diff|The scope of the diff is unsupported.\n"},
      {ERROR_RUNNING_DIFF_ON_SERVER, FOLDER, "x", "warning|QXSandboxConfig Diff|Encountered an error running the "
                                                  "server's diff command.\nx"},
      {ERROR_PATH_NOT_ON_LOCAL_DISK, Obj::Diff::FILE, "/ws/a",
       "warning|QXSandboxConfig Diff|The path does not exist on the local disk.\n/ws/a"},
      {ERROR_INVALID_CLIENT, FOLDER, "", "warning|QXSandboxConfig Diff|The workspace must be valid to run this diff."},
      {ERROR_DIFF_CANCELLED, FOLDER, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    boxes.clear();
    DiffContext* context = Context(c.code, c.type, c.hint);
    DiffRequestTest::DoneReceiver receiver;
    context->mDoneReceiver = &receiver;
    context->mDoneMember = SLOT(diffDone(Obj::Diff::StatusCode));
    QPointer<DiffContext> alive(context);
    context->done();
    if (c.box) {
      EXPECT_EQ(boxes, QStringList(c.box));
    } else {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    }
    EXPECT_TRUE(alive.isNull()) << "no chooser is left to try again";
    Flush();
  }
}

TEST_F(DiffContextTest, ACancelledRunShowsNothingAndAReceiverHears24WithoutAnAgent) {
  DiffContext* context = Context(ERROR_NONE, FOLDER);
  DiffRequestTest::DoneReceiver receiver;
  context->mDoneReceiver = &receiver;
  context->mDoneMember = SLOT(diffDone(Obj::Diff::StatusCode));
  QPointer<DiffContext> alive(context);
  // Both the report to the receiver and the deletion happen inside this call, so no wait is
  // needed.
  context->cancel();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(receiver.codes, QList<int>{ERROR_DIFF_CANCELLED});

  // This context has neither a workspace nor an agent. With no agent to give a status,
  // contextDone() reports ERROR_UNKNOWN.
  auto* bare = new DiffContext(nullptr);
  bare->mDoneReceiver = &receiver;
  bare->mDoneMember = SLOT(diffDone(Obj::Diff::StatusCode));
  bare->contextDone();
  // The receiver keeps its list, so the first code is still that of the cancelled run above.
  EXPECT_EQ(receiver.codes, (QList<int>{ERROR_DIFF_CANCELLED, ERROR_UNKNOWN}));
}

// Ending a context with the restart flag set asks first. Only "&Restart" sends the diff command,
// with the context's own queries as its objects in their old order.
TEST_F(DiffContextTest, ARestartAskedForHandsTheOldQueriesToADiffCommand) {
  QStringList seen;
  Gui::CommandHandlerMap map;
  // The context is not given this map; the restart finds the handler by the command's id. The map
  // is therefore declared outside the loop and lives through both answers.
  map.registerHandler(CMD_DIFF, new DiffRequestTest::NotingHandler(&seen));
  for (const char* answer : {"&Do Not Restart", "&Restart"}) {
    SCOPED_TRACE(answer);
    seen.clear();
    boxes.clear();
    click = answer;
    DiffContext* context = Context();
    Ptr<Obj::DiffQuery> a(new Obj::DiffQuery(stash));
    a->setDepotPath("//depot/a");
    Ptr<Obj::DiffQuery> b(new Obj::DiffQuery(stash));
    b->setDepotPath("//depot/b");
    // These are the queries of the context, not those of its agent, which other tests fill.
    context->mQueries = {a, b};
    context->mRestartWhenDone = true;
    context->contextDone();
    EXPECT_EQ(boxes, QStringList("question|QXSandboxConfig Folder Diff|Restart Folder Diff?"));
    if (QString(answer) == "&Restart") {
      EXPECT_EQ(seen, QStringList("diff://depot/a,//depot/b"));
    } else {
      EXPECT_TRUE(seen.isEmpty());
    }
  }
  click.clear();
}

// Both sides point at the same local file, so there is nothing to compare. The box takes its two
// names from mObjects, #3 and #4, because the shared path could not tell the revisions apart.
TEST_F(DiffContextTest, TwoRevisionsPrintedToOnePathAreNamedAsIdentical) {
  DiffContext* context = Context(ERROR_NONE, Obj::Diff::FILE);
  context->mObjects = {Ptr<Obj::Object>(stash->createFileRevision("//depot/a.c", "3").get()),
                       Ptr<Obj::Object>(stash->createFileRevision("//depot/a.c", "4").get())};
  Ptr<Obj::DiffQuery> a = LocalQuery("same.c", "text");
  Ptr<Obj::DiffQuery> b = LocalQuery("same.c", "text");
  context->agent()->mQueries = {Ptr<Obj::Object>(a.get()), Ptr<Obj::Object>(b.get())};
  // Set by hand, as no print command runs in this test.
  context->setPrinted(true);
  QPointer<DiffContext> alive(context);
  context->printsReady();
  EXPECT_EQ(boxes, QStringList(QStringLiteral("warning|%1|The following two files are identical:\n\n"
                                              "//depot/a.c#3\n//depot/a.c#4")
                                   .arg(kTitle)));
  EXPECT_TRUE(alive.isNull());
}

TEST_F(DiffContextTest, ASubmittedChangeIsDiffedInTheFolderGivenAfterIt) {
  // Nothing owns the form until the Ptr in mObjects takes it below.
  auto* change = new Obj::Form(Obj::CHANGE, stash);
  change->setName("5");
  const Ptr<Obj::Object> folder = stash->createDirectory("//depot/main");
  DiffContext* context = Context();
  context->mObjects = {Ptr<Obj::Object>(change), folder};
  // The agent is watched apart from the context: the context is deleted during
  // startVerification(), while the agent goes later and can still be asked for its selected
  // object.
  QPointer<DiffAgent> agent(context->agent());
  QPointer<DiffContext> alive(context);
  context->startVerification(false);
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->mSelectedObject, folder);
  // One side is not enough to compare.
  EXPECT_EQ(boxes, QStringList(QStringLiteral("warning|%1|There are not enough valid queries to diff.").arg(kTitle)));
  EXPECT_TRUE(alive.isNull());
}

// The merge tool's leading arguments.
class MergeArgsTest : public DiffRequestFixture {
 protected:
  // The character set belongs to the client's configuration and the Unicode mode to the server's
  // protocol, so both are set. The configuration is a copy, and the change counts only once it is
  // written back.
  void Unicode(bool on, const QString& charset) {
    Op::Configuration c = ws->fake()->configuration();
    c.setCharset(charset);
    ws->fake()->setConfiguration(c);
    Op::ServerProtocol p;
    p.setServerVersion(31);
    p.setIsUnicode(on);
    ws->fake()->setServerProtocol(p);
  }
};

// "share" is passed on as unix and "win" as win; "local" adds no argument, which leaves the choice
// to the merge tool.
TEST_F(MergeArgsTest, LineEnds) {
  const struct {
    const char* lineEnd;
    QStringList args;
  } cases[] = {
      {"share", {"-le", "unix"}},
      {"local", {}},
      {"win", {"-le", "win"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lineEnd);
    ValidClient(c.lineEnd);
    DiffContext* context = Context();
    EXPECT_EQ(context->qxvMergeArgs(), c.args);
    delete context;
  }
}

// With both sides of one type, utf16 decides alone, whatever the server. On a Unicode server a
// unicode file takes the client's character set and plain text takes none. On another server text
// gets no flag unless the setting is on, which gives "-C none".
TEST_F(MergeArgsTest, CharacterSetsByHintAndServer) {
  const struct {
    bool unicode;
    bool setting;
    const char* type;  // of both sides
    QStringList args;
  } cases[] = {
      {true, false, "text", {"-C", "none"}},
      {true, false, "unicode", {"-C", "shiftjis"}},
      {true, false, "utf16", {"-C", "utf16"}},
      {false, false, "utf16", {"-C", "utf16"}},
      {false, false, "text", {}},
      {false, true, "text", {"-C", "none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.unicode).arg(c.setting).arg(c.type).toStdString());
    Unicode(c.unicode, "shiftjis");
    // Written in every case, also as false, because a stored preference would carry over from the
    // case before.
    Prefs::SetValue<bool>(Prefs::FQ(Gui::USE_SYSTEM_ENCODING_IN_MERGE), c.setting);
    DiffContext* context = Context();
    // Sides without a depot path have no name.
    context->agent()->mQueries = {Ptr<Obj::Object>(LocalQuery("a.c", c.type).get()),
                                  Ptr<Obj::Object>(LocalQuery("b.c", c.type).get())};
    EXPECT_EQ(context->qxvMergeArgs(), c.args);
    delete context;
  }
}

// The flag goes by position. The second side keeps -nr although the first has no name, so its
// title cannot land on the wrong pane.
TEST_F(MergeArgsTest, ASideWithoutANameGetsNoFlagAndTheNextStillGetsItsOwn) {
  // A server without Unicode mode and text files keep -C out of the list, so only the name
  // arguments remain.
  Unicode(false, QString());
  DiffContext* context = Context();
  Ptr<Obj::DiffQuery> unnamed = LocalQuery("a.c", "text");
  Ptr<Obj::DiffQuery> named = LocalQuery("b.c", "text");
  named->setDepotPath("//depot/b.c");
  context->agent()->mQueries = {Ptr<Obj::Object>(unnamed.get()), Ptr<Obj::Object>(named.get())};
  EXPECT_EQ(context->qxvMergeArgs(), QStringList({"-nr", root.filePath("b.c") + " (workspace file)"}));
  delete context;
}

// Starts a real process: the application directory is pointed at a temporary one, where the stub
// merge tool is found under the name qxmerge.
class LaunchTest : public DiffRequestFixture {
 protected:
  void SetUp() override {
    DiffRequestFixture::SetUp();
    ASSERT_TRUE(bin.isValid());
    Platform::SetApplicationDirPathForTesting(bin.path());
  }
  // The directory is set for the whole process. Left in place, it would send later tests to a
  // folder that is deleted with this fixture.
  void TearDown() override {
    Platform::SetApplicationDirPathForTesting(QString());
    DiffRequestFixture::TearDown();
  }
  // Stores the association in the preferences, where it stays until the next call replaces it.
  void Associate(const QString& application, const QString& arguments) {
    Associations list;
    list.runExternal = true;
    list.defaultAssociation.application = application;
    list.defaultAssociation.arguments = arguments;
    Gui::SetDiffAssociations(list);
  }
  // A context whose two sides are local files, one with a blank in its name.
  ExposedContext* TwoFiles() {
    auto* context = new ExposedContext(ws.get());
    context->constructAgent();
    context->agent()->mQueries = {Ptr<Obj::Object>(LocalQuery("one.txt", "text", "left\n").get()),
                                  Ptr<Obj::Object>(LocalQuery("with  blanks.txt", "text", "right\n").get())};
    return context;
  }
  QTemporaryDir bin;
};

TEST_F(LaunchTest, TheMergeToolGetsEachPathWholeAndItsBytes) {
  ASSERT_TRUE(DiffRequestTest::WriteMergeStub(bin.path()));
  ExposedContext* context = TwoFiles();
  EXPECT_TRUE(context->launchFileDiff());
  // The stub logs one "arg:" line per argument, so a path split at its blanks would show up as
  // several lines.
  EXPECT_EQ(DiffRequestTest::MergeLog(bin.path()),
            QStringList({"arg:" + root.filePath("one.txt"), "arg:" + root.filePath("with  blanks.txt"),
                         "bytes:left", "bytes:right", "end"}));
  delete context;
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// The template is split at single blanks before %1 and %2 are replaced. A path with blanks thus
// stays one argument, "a  b" yields an empty one in the middle, and "x%1" is left alone because
// the mark is only part of a word.
TEST_F(LaunchTest, AnAssociatedTemplateReplacesWholeWordsOnly) {
  ASSERT_TRUE(DiffRequestTest::WriteMergeStub(bin.path()));
  const QString stub = bin.filePath("qxmerge");
  const QString one = root.filePath("one.txt");
  const QString two = root.filePath("with  blanks.txt");
  const struct {
    const char* arguments;
    QStringList args;
  } cases[] = {
      {"-x %2 -y %1", {"-x", two, "-y", one}},
      {"a  b", {"a", "", "b"}},
      {"x%1", {"x%1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Associate(stub, c.arguments);
    ExposedContext* context = TwoFiles();
    EXPECT_TRUE(context->launchFileDiff());
    QStringList args;
    for (const QString& line : DiffRequestTest::MergeLog(bin.path()))
      if (line.startsWith("arg:")) args << line.mid(4);
    EXPECT_EQ(args, c.args);
    delete context;
  }
  // Without an application the template is not used: the merge tool gets
  // its own arguments.
  Associate(QString(), "-x %2");
  ExposedContext* context = TwoFiles();
  EXPECT_TRUE(context->launchFileDiff());
  // Only the first two lines are compared, which is enough to show that -x was not passed.
  EXPECT_EQ(DiffRequestTest::MergeLog(bin.path()).mid(0, 2), QStringList({"arg:" + one, "arg:" + two}));
  delete context;
}

// The case without the stub must come first, because the stub stays in the directory once it is
// written.
TEST_F(LaunchTest, WithoutAnApplicationOrWithoutLocalFilesNothingStarts) {
  const struct {
    bool stub;
    bool files;
    const char* box;
  } cases[] = {
      {false, true, "Cannot start the diff application."},
      {true, false, "The path does not exist on the local disk."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    boxes.clear();
    if (c.stub) {
      ASSERT_TRUE(DiffRequestTest::WriteMergeStub(bin.path()));
    }
    ExposedContext* context = TwoFiles();
    // The files are still on disk; it is the agent that no longer has sides to hand over.
    if (!c.files) context->agent()->mQueries.clear();
    EXPECT_FALSE(context->launchFileDiff());
    EXPECT_EQ(boxes, QStringList(QStringLiteral("warning|%1|%2").arg(kTitle, c.box)));
    delete context;
  }
  // Checked after both cases, so it also covers the second one, where the stub was there to be
  // started.
  EXPECT_FALSE(QFile::exists(bin.filePath("merge.log")));
}

}  // namespace

namespace {

class DiffProgressTest : public DiffRequestFixture {};

TEST_F(DiffProgressTest, OnScreenTheProgressOfAHeldDiffShowsAfterItsDelay) {
  // Holds back the answer to diff2, so the run lasts until the test releases it and the delayed
  // dialog has time to appear.
  ws->fake()->holdWords << "diff2";
  DiffContext* context = Context(Obj::Diff::ERROR_NONE, Obj::Diff::FOLDER);
  for (const char* path : {"//depot/a", "//depot/b"}) {
    // Each side is given by hand what verification would have found, so the run can start without
    // looking up its paths.
    Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(stash));
    q->setPath(path);
    q->setDepotPath(path);
    q->setMatchesDepot(true);
    q->setMatchesDirectory(true);
    context->agent()->mQueries << Ptr<Obj::Object>(q.get());
  }
  QPointer<DiffContext> alive(context);
  // With ERROR_NONE as the outcome this goes straight on to the run, which sends the held command.
  context->verificationDone();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !ws->fake()->heldOps.isEmpty(); }, 20000))
      << ws->fake()->commandLines().join("\n").toStdString();
  Gui::ProgressDialog* dialog = context->progressDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog->isVisible(); }, 20000));
  EXPECT_FALSE(GuiTest::SaveGrab(dialog).isEmpty());
  EXPECT_EQ(dialog->labelText(), "Starting Diff ...");
  EXPECT_EQ(dialog->windowTitle(), "QXSandboxConfig");
  auto* cancel = dialog->findChild<QPushButton*>();
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->isEnabled());
  // Cancelled while the command is still held. The context ends after the release, and the empty
  // list of boxes shows that a cancel by the user is not reported as an error.
  cancel->click();
  ws->fake()->releaseHeld();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return alive.isNull(); }, 20000));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

}  // namespace

namespace {

class DiffWindowsTest : public DiffRequestFixture {
 protected:
  // A finished folder run with its first side at path.
  DiffContext* FolderRun(const QString& path) {
    DiffContext* context = Context(Obj::Diff::ERROR_NONE, Obj::Diff::FOLDER);
    Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(stash));
    q->setPath(path);
    context->agent()->mQueries << Ptr<Obj::Object>(q.get());
    context->mObjects << Ptr<Obj::Object>(q.get());
    return context;
  }
};

// A successful folder run hands its rows to a new window, and from then on the context lives as
// long as that window. The cases are a plain window, an advanced one limited to the flat view, and
// the reconcile dialog.
TEST_F(DiffWindowsTest, AFolderRunsWindowTakesTheRowsAndEndsTheContextWhenItCloses) {
  const struct {
    bool advanced;
    bool flat;
    bool reconcile;
  } cases[] = {{false, false, false}, {true, true, false}, {false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.advanced).arg(c.flat).arg(c.reconcile).toStdString());
    StandInWindows()->made.clear();
    boxes.clear();
    DiffContext* context = FolderRun("//depot/a");
    context->mForceAdvanced = c.advanced;
    context->agent()->mHasEmbeddedWilds = c.flat;
    if (c.reconcile) {
      context->setReconcileMode(true);
      context->mCommand = CMD_RECONCILE;
    }
    // Read before done(), because the context has no agent afterwards.
    FolderRow* rows = context->agent()->mRootRow;
    QPointer<DiffContext> alive(context);
    context->done();
    EXPECT_TRUE(alive);
    EXPECT_FALSE(context->agent());
    ASSERT_EQ(StandInWindows()->made.size(), 1);
    QPointer<QWidget> window = StandInWindows()->made.first();
    ASSERT_TRUE(window);
    if (c.reconcile) {
      // The run's rows hold no file: the dialog said so and ended at once.
      auto* dialog = qobject_cast<ReconcileDiff*>(window);
      ASSERT_TRUE(dialog);
      // Compares pointers: the dialog must take over the very rows of the agent, not a copy.
      EXPECT_EQ(dialog->rows(), rows);
      EXPECT_EQ(dialog->objects(), context->mObjects);
      ASSERT_TRUE(dialog->editList());
      EXPECT_EQ(boxes, QStringList("information|QXSandboxConfig|There are no files that need to be reconciled.\n"));
      EXPECT_FALSE(dialog->isVisible());
      // Made to go when closed, so it went with its context.
      Flush();
      EXPECT_TRUE(window.isNull());
      EXPECT_TRUE(alive.isNull());
      continue;
    } else {
      EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
      auto* folder = qobject_cast<FolderDiff*>(window.data());
      ASSERT_TRUE(folder);
      EXPECT_EQ(folder->diffContext(), context);
      EXPECT_EQ(folder->folderView()->headRow(), rows);
      EXPECT_EQ(folder->folderView()->mFlatViewOnly, c.flat);
      // The posted run hands the dialog's catch-all filter to the view.
      EXPECT_TRUE(QxTest::WaitUntil([&] { return folder->folderView()->filterList().size() == 1; }));
      // A plain window is registered under its own address, so several can stand side by side. An
      // advanced one is registered under its path and settings name, so it can be found again for
      // that path.
      const void* key = c.advanced ? Gui::WindowManager::KeyForString("//depot/a",
                                                                      DiffContext::SETTINGS_RECONCILE_ADVANCED_WINDOW)
                                   : static_cast<const void*>(folder);
      EXPECT_EQ(ws->windowManager()->getWindow(key), folder);
      EXPECT_TRUE(folder->isVisible());
    }
    // Closing deletes the window only when control returns to the event loop, so the context's end
    // can be checked only after Flush().
    window->close();
    Flush();
    EXPECT_TRUE(alive.isNull());
  }
}

// If the window cannot take over the context, done() must still end it, and the rows stay with the
// agent that made them. The context goes inside the call, the agent only after the flush.
TEST_F(DiffWindowsTest, AWindowThatRefusesTheContextLeavesTheRowsToTheAgentAndTheContextEnds) {
  StandInWindows()->folderInitFails = true;
  DiffContext* context = FolderRun("//depot/a");
  QPointer<DiffContext> alive(context);
  QPointer<DiffAgent> agent(context->agent());
  context->done();
  EXPECT_TRUE(alive.isNull());
  Flush();
  // The agent went with its rows (the leak check would see them otherwise).
  EXPECT_TRUE(agent.isNull());
}

// A plain file is not a stream, so the request ends inside startStreamDiff() and the receiver
// hears ERROR_UNSUPPORTED_SCOPE.
TEST_F(DiffWindowsTest, AStreamDiffWithoutAStreamEndsAsUnsupported) {
  DiffContext* context = Context();
  context->mObjects << Ptr<Obj::Object>(File("a.c", 1, 1).get());
  DiffRequestTest::DoneReceiver receiver;
  context->mDoneReceiver = &receiver;
  context->mDoneMember = SLOT(diffDone(Obj::Diff::StatusCode));
  QPointer<DiffContext> alive(context);
  context->startStreamDiff();
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(receiver.codes, QList<int>{Obj::Diff::ERROR_UNSUPPORTED_SCOPE});
}

}  // namespace

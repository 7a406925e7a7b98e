// The custom tool runner with the helper program as the tool: what a run
// starts (arguments, folder, environment), how often, what it reports when
// it cannot, the refresh after a tool, and the stored list.

#include "desktop/tools/qxvtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include "desktop/definitions/customtoolmodel.h"
#include "desktop/gui/codetextedit.h"
#include "desktop/obj/directory.h"
#include "desktop/shell/refreshtimer.h"
#include "desktop/tools/toolsconsole.h"
#include "tests/desktop/tools/testutil_tools.h"

namespace {

using namespace ToolTest;

// Runs custom tools through QXVTools, mostly with the helper program as the command, and checks
// what each run did. A typical test stages a selection with select(), builds a definition with
// Tool() and starts it with run() or execute(). The result is then read from the helper's report
// file, the log lines, the message boxes or the processes that belong to the runner. A started
// tool works on its own beside the test, so its effects are polled for with a time limit. Where
// nothing more may happen, the test lets a short fixed time pass and looks again.
const QString kHelper = QStringLiteral(TOOLHELPER_PROGRAM);

// One temporary folder does two jobs: it is the root of the active workspace, and so the default
// working folder of the tools, and it receives the helper's reports.
class RunnerTest : public RunnerFixture {
 protected:
  void SetUp() override {
    RunnerFixture::SetUp();
    ASSERT_TRUE(reports.isValid());
    open(reports.path());
  }
  QString report(const QString& name) const { return reports.filePath(name); }
  // Looks for the QObject children of the runner, so a process leaves this list when it is deleted
  // or given another parent, not at the moment it ends.
  QList<QProcess*> processes() const { return tools->findChildren<QProcess*>(); }
  // Runs the tool; what it was started with, from report:NAME.
  Report run(const CustomToolDef& tool, const QString& name) {
    execute(tool);
    Report r;
    // Only existence is waited for, so a name used twice in one test would give back the report of
    // the first run. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value; after a timeout the caller gets an empty report.
    EXPECT_TRUE(ReadReport(report(name), &r)) << name.toStdString();
    return r;
  }

  QTemporaryDir reports;
};

TEST_F(RunnerTest, SelectedPathsGoInAsWholeArgumentsWhateverTheirCharacters) {
  // A quote, a space, and text that looks like replacement codes: each path has to arrive as one
  // argument, neither split nor expanded a second time.
  const QString odd[] = {reports.filePath("\"p"), reports.filePath("q r"), reports.filePath("$u %F")};
  select({file(odd[0]), file(odd[1]), file(odd[2])}, QString());
  // Splitting at spaces and removing quotes concern the typed text only. "a b" becomes one
  // argument and %F becomes three, so with the report step and -z the helper sees six.
  std::unique_ptr<CustomToolDef> tool(Tool("All", kHelper, "report:" + report("all") + " \"a b\" %F -z"));
  const Report r = run(*tool, "all");
  EXPECT_EQ(r.args, QStringList({"report:" + report("all"), "a b", odd[0], odd[1], odd[2], "-z"}));
  // Both sides are made canonical because getcwd gives a path with symbolic links resolved, while
  // the temporary folder may be named through one.
  EXPECT_EQ(QDir(r.cwd).canonicalPath(), QDir(reports.path()).canonicalPath()) << "the root by default";
  EXPECT_TRUE(logs.lines.contains(kHelper + " " + r.args.join(' '))) << logs.lines.join('\n').toStdString();
}

TEST_F(RunnerTest, TheEnvironmentHoldsTheConnectionAndLosesTheConfigFileOnRequest) {
  // Set in the test's own process so that the tools inherit them. The config file has to get
  // through unless the tool drops it, while the stale character set has to give way to the
  // connection's empty one in both runs.
  qputenv("QXCONFIG", "inherited.cfg");
  qputenv("QXCHARSET", "stale");
  std::unique_ptr<CustomToolDef> keep(Tool("Keep", kHelper, "report:" + report("keep")));
  std::unique_ptr<CustomToolDef> drop(
      Tool("Drop", kHelper, "report:" + report("drop"), [](CustomToolDef& t) { t.ignoreQXConfig = true; }));
  const Report kept = run(*keep, "keep");
  const Report dropped = run(*drop, "drop");
  // Reached even when a report is missing, since run() only notes the failure, so the variables do
  // not leak into later tests.
  qunsetenv("QXCONFIG");
  qunsetenv("QXCHARSET");
  // Set but empty differs from unset: "env QXCHARSET=" enters the map with an empty value, while
  // "env QXCONFIG unset" adds no entry. That is why the dropped run has to equal these four
  // entries exactly.
  const QMap<QString, QString> connection{
      {"QXPORT", "127.0.0.1:1666"}, {"QXCLIENT", "c1"}, {"QXUSER", "u1"}, {"QXCHARSET", ""}};
  QMap<QString, QString> expected = connection;
  expected.insert("QXCONFIG", "inherited.cfg");
  EXPECT_EQ(kept.env, expected);
  EXPECT_EQ(dropped.env, connection);
}

TEST_F(RunnerTest, TheStartInFolderIsAFileFolderOrAMessage) {
  const QString sub = reports.filePath("sub");
  ASSERT_TRUE(QDir().mkpath(sub));
  // The temporary QFile closes at the end of the statement and leaves an empty file behind.
  QFile(sub + "/f.txt").open(QIODevice::WriteOnly);
  std::unique_ptr<CustomToolDef> inFile(
      Tool("In", kHelper, "report:" + report("in"), [&](CustomToolDef& t) { t.initDir = sub + "/f.txt"; }));
  EXPECT_EQ(QDir(run(*inFile, "in").cwd).canonicalPath(), QDir(sub).canonicalPath());

  std::unique_ptr<CustomToolDef> missing(
      Tool("Missing", kHelper, "report:" + report("missing"), [](CustomToolDef& t) { t.initDir = "/no/such/dir"; }));
  QStringList texts;
  // The process of the first run may still be in the list, so the check below compares with this
  // list instead of expecting none.
  const QList<QProcess*> before = processes();
  {
    GuiTest::ModalWatch watch(Answer(&texts));
    execute(*missing);
  }
  // A start path that is not an existing folder counts as a file, and it is the folder holding it
  // that has to exist: sub/f.txt gives sub, and /no/such/dir gives the missing /no/such.
  EXPECT_EQ(texts, QStringList({"The 'Start In' directory '/no/such' does not exist."}));
  for (QProcess* p : processes()) EXPECT_TRUE(before.contains(p)) << "nothing started";
}

TEST_F(RunnerTest, AProgramThatCannotStartIsReportedOnceInTheLogAndABoxOrTheConsole) {
  const QString failure = "Error: Unable to run nope-prog";
  std::unique_ptr<CustomToolDef> tool(Tool("Nope", "nope-prog", "x"));
  QStringList texts;
  {
    GuiTest::ModalWatch watch(Answer(&texts));
    execute(*tool);
    EXPECT_TRUE(QxTest::WaitUntil([&] { return !texts.isEmpty(); }, kWaitMs));
    // The condition is never true, so this lets 200 ms pass in which a second box or log line
    // could turn up. Without it, a repeated report might arrive after the checks.
    QxTest::WaitUntil([] { return false; }, 200);
  }
  EXPECT_EQ(texts, QStringList({failure}));
  EXPECT_EQ(logs.lines.count(failure), 1) << logs.lines.join('\n').toStdString();

  logs.lines.clear();
  // With a console the same failure goes there instead of into a box. texts still holds the first
  // box's message, so the absence of a new box is read from watch.seen().
  tool->console = true;
  GuiTest::ModalWatch watch(Answer(&texts));
  execute(*tool);
  EXPECT_TRUE(QxTest::WaitUntil([&] { return logs.lines.contains(failure); }, kWaitMs));
  QxTest::WaitUntil([] { return false; }, 200);
  EXPECT_EQ(watch.seen(), 0);
  EXPECT_EQ(logs.lines.count(failure), 1);
  ToolsConsole* console = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ToolsConsole") console = qobject_cast<ToolsConsole*>(w);
  ASSERT_TRUE(console);
  auto* text = console->findChild<CodeTextEdit*>("textView");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->toPlainText(), failure);
  const QTextBlock block = text->document()->begin();
  // An empty block has no fragment to ask for its format, so the test stops here in that case.
  ASSERT_FALSE(block.begin().atEnd());
  EXPECT_EQ(block.begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

TEST_F(RunnerTest, WithoutConsoleALargeOutputIsDrainedAndTheToolRunsToItsEnd) {
  // 52428800 bytes are 50 MB, or 12800 of the helper's 4096 byte pieces, far more than a pipe
  // holds. The helper blocks in its writes unless the runner keeps reading.
  std::unique_ptr<CustomToolDef> tool(Tool("Bulk", kHelper, "bulk:52428800 report:" + report("bulk")));
  execute(*tool);
  // The report follows the output: a tool whose pipe filled up never writes it.
  Report r;
  EXPECT_TRUE(ReadReport(report("bulk"), &r, 60000));
  EXPECT_TRUE(allEnded());
}

TEST_F(RunnerTest, OneRunPerEntryStartsAProcessForEachAndTheyRunApart) {
  const QString paths[] = {reports.filePath("a"), reports.filePath("b"), reports.filePath("c")};
  select({file(paths[0]), file(paths[1]), file(paths[2])}, QString());
  // The report path ends in "/", so each helper writes a file named by its own process id and the
  // three do not overwrite each other. hold keeps each one alive until its standard input is
  // closed.
  std::unique_ptr<CustomToolDef> tool(Tool("Each", kHelper, "report:" + reports.path() + "/ %f hold"));
  execute(*tool);
  const QList<QProcess*> started = processes();
  ASSERT_EQ(started.size(), 3);
  // The runner's current process is the one started last.
  EXPECT_EQ(tools->currentProcess(), started[2]);
  QStringList seen;
  for (QProcess* p : started) {
    ASSERT_TRUE(p->waitForStarted(kWaitMs));
    Report r;
    ASSERT_TRUE(ReadReport(reports.filePath(QString::number(p->processId())), &r));
    ASSERT_EQ(r.args.size(), 3);
    // The arguments are the report step, the path put in for %f, and hold, so the path is at index
    // 1.
    seen << r.args[1];
  }
  EXPECT_EQ(seen, QStringList({paths[0], paths[1], paths[2]}));

  // Closing the input ends the hold of the first helper alone; the other two have to stay
  // unaffected by its end.
  started[0]->closeWriteChannel();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return processes().size() == 2; }, kWaitMs)) << "the ended one goes";
  for (QProcess* p : processes()) EXPECT_EQ(p->state(), QProcess::Running);
}

TEST_F(RunnerTest, ANewRunLeavesTheOlderToolRunning) {
  std::unique_ptr<CustomToolDef> holding(Tool("Hold", kHelper, "report:" + report("hold") + " hold"));
  // The report comes before hold in the arguments, so once run() returns the helper is known to be
  // up, and it stays until its input ends.
  run(*holding, "hold");
  // A QPointer turns null when its object is deleted, so the ASSERT below tells whether the second
  // run removed the older process.
  QPointer<QProcess> older = tools->currentProcess();
  std::unique_ptr<CustomToolDef> next(Tool("Next", kHelper, "report:" + report("next")));
  run(*next, "next");
  ASSERT_TRUE(older);
  EXPECT_NE(tools->currentProcess(), older.data());
  EXPECT_EQ(older->state(), QProcess::Running);
}

TEST_F(RunnerTest, ARefreshingToolRefreshesItsWorkspaceOnceAfterItEnds) {
  auto* timer = ws->findChild<Shell::RefreshTimer*>();
  ASSERT_TRUE(timer);
  QSignalSpy refreshes(timer, &Shell::RefreshTimer::refresh);
  const Ptr<Obj::Object> selected = file(reports.filePath("a"));
  select({selected}, QString());
  // wait keeps the helper running after its report until a line arrives, which gives the test a
  // moment to see that nothing has been refreshed yet.
  std::unique_ptr<CustomToolDef> tool(
      Tool("Refresh", kHelper, "report:" + report("r") + " wait", [](CustomToolDef& t) { t.refresh = true; }));
  run(*tool, "r");
  QPointer<QProcess> process = tools->currentProcess();
  ASSERT_TRUE(process);
  QxTest::WaitUntil([] { return false; }, 100);
  EXPECT_EQ(refreshes.count(), 0) << "not while it runs";
  EXPECT_TRUE(selected->isValid());
  // The line feed completes the helper's wait step, and the helper then exits with 0.
  process->write("\n");
  ASSERT_TRUE(allEnded());
  QxTest::WaitUntil([] { return false; }, 100);
  // Counted 100 ms after the end, so that a late second refresh would be seen too.
  EXPECT_EQ(refreshes.count(), 1);
  EXPECT_FALSE(selected->isValid()) << "the snapshot's objects are marked dirty";
}

TEST_F(RunnerTest, RunMessagesAndSilentEnds) {
  const QString one = reports.filePath("one");
  struct Case {
    const char* what;
    QString command;
    QString arguments;
    QList<Ptr<Obj::Object>> selection;
    QString view;
    QStringList messages;  // empty: the run ends silently
  };
  const Ptr<Obj::Object> f = file(one);
  // A case with an empty view name hands its objects over without a view; the others put them in a
  // tree view of that name. An empty message list means that no box may appear. None of the cases
  // may start a process.
  const Case cases[] = {
      {"two codes", kHelper, "%F %D", {f}, QString(),
       {"More than one replaceable file argument of type %X is not allowed\n\n%F %D"}},
      {"no files", kHelper, "-v %F", {}, QString(), {"No files selected in active pane\nCannot run -v %F"}},
      {"no opened files", kHelper, "%O", {f}, QString(), {"No opened files selected in active pane\nCannot run %O"}},
      {"no objects", kHelper, "%U", {f}, QString(), {"No object selected in active pane\nCannot run " + kHelper}},
      {"per entry, nothing fits", kHelper, "%f", {}, QString(), {}},
      {"%r in the depot tree", kHelper, "%r", {f}, "DepotTree", {}},
      {"%R in the workspace tree", kHelper, "%R", {f}, "WorkspaceTree", {}},
      {"%R in the depot tree", kHelper, "%R", {f}, "DepotTree", {}},
      {"%l in a list", kHelper, "%l", {f}, "ChangeList", {}},
      {"%L in a list", kHelper, "%L", {f}, "ChangeList", {}},
      {"%L without a view", kHelper, "%L", {f}, QString(), {}},
  };
  for (const Case& c : cases) {
    select(c.selection, c.view);
    std::unique_ptr<CustomToolDef> tool(Tool("T", c.command, c.arguments));
    QStringList texts;
    {
      GuiTest::ModalWatch watch(Answer(&texts));
      execute(*tool);
      QxTest::WaitUntil([] { return false; }, 50);
    }
    EXPECT_EQ(texts, c.messages) << c.what;
    EXPECT_TRUE(processes().isEmpty()) << c.what;
  }
  // The log is not cleared between the cases, so this line has to be written once over the whole
  // table, and nothing else with it.
  EXPECT_EQ(logs.lines, QStringList({"Error: The current selection cannot be used to run " + kHelper}));
}

TEST_F(RunnerTest, WithoutAnActiveWorkspaceNothingHappens) {
  QApplication::setActiveWindow(nullptr);
  window->hide();
  ASSERT_EQ(app->getActiveWorkspace(), nullptr);
  std::unique_ptr<CustomToolDef> tool(Tool("Any", kHelper, "report:" + report("none")));
  GuiTest::ModalWatch watch(Answer(nullptr));
  // Called directly because execute() would show and activate the window again and so bring back
  // the active workspace.
  tools->executeTool(Carry(*tool));
  QxTest::WaitUntil([] { return false; }, 100);
  EXPECT_EQ(watch.seen(), 0);
  EXPECT_TRUE(processes().isEmpty());
  EXPECT_TRUE(logs.lines.isEmpty());
}

TEST_F(RunnerTest, ThePromptAddsItsAnswerOrEndsTheRun) {
  // The "&" marks the shortcut letter in the menu text and must not show in the prompt's title,
  // which is expected to be "Ask".
  std::unique_ptr<CustomToolDef> tool(Tool("&Ask", kHelper, "report:" + report("asked") + " -x", [](CustomToolDef& t) {
    t.prompt = true;
    t.promptText = "Value:";
  }));
  {
    GuiTest::ModalWatch watch(GuiTest::ClickButton("cancel", [](QWidget* prompt) {
      EXPECT_EQ(prompt->objectName(), "prompt");
      EXPECT_EQ(prompt->windowTitle(), "Ask");
    }));
    // Cancelling has to end the run without a message, so the prompt is the only dialog seen and
    // no report named "asked" exists before the next run.
    execute(*tool);
    EXPECT_EQ(watch.seen(), 1) << "only the prompt";
  }
  EXPECT_TRUE(processes().isEmpty());

  {
    GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [](QWidget* prompt) {
      prompt->findChild<QLineEdit*>("lineEdit")->setText("abc");
    }));
    // Without $D in the arguments the answer is added at the end.
    EXPECT_EQ(run(*tool, "asked").args, QStringList({"report:" + report("asked"), "-x", "abc"}));
  }
  // With $D the answer goes in at that place and is not added again. "two words" stays within the
  // one argument "-m=two words", although it holds a space.
  tool->arguments = "report:" + report("given") + " -m=$D";
  GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [](QWidget* prompt) {
    prompt->findChild<QLineEdit*>("lineEdit")->setText("two words");
  }));
  EXPECT_EQ(run(*tool, "given").args, QStringList({"report:" + report("given"), "-m=two words"}));
}

TEST_F(RunnerTest, AnEmptyCommandOpensItsOneItemWithTheDesktop) {
  // Takes over the opening of file URLs, so nothing is really opened on the desktop while the test
  // runs.
  UrlCatcher opener;
  const QString a = reports.filePath("a.txt"), b = reports.filePath("b.txt");
  select({file(a)}, QString());
  std::unique_ptr<CustomToolDef> all(Tool("&Show", "", "%F"));
  execute(*all);
  EXPECT_EQ(opener.opened, QStringList({a}));

  opener.opened.clear();
  std::unique_ptr<CustomToolDef> plain(Tool("Readme", "", "$r/readme.txt"));
  execute(*plain);
  EXPECT_EQ(opener.opened, QStringList({reports.path() + "/readme.txt"}));

  opener.opened.clear();
  select({file(a), file(b)}, QString());
  QStringList texts;
  {
    GuiTest::ModalWatch watch(Answer(&texts));
    execute(*all);
  }
  // %F stands for all files in a single run, and an empty command can open only one item, so two
  // files give a message instead.
  EXPECT_EQ(texts, QStringList({"Tools > Show requires that only one file be selected"}));
  EXPECT_TRUE(opener.opened.isEmpty());
  std::unique_ptr<CustomToolDef> each(Tool("Each", "", "%f"));
  // %f makes a run of its own for each file, so the same two files are opened one after the other.
  execute(*each);
  EXPECT_EQ(opener.opened, QStringList({a, b}));
  EXPECT_TRUE(processes().isEmpty());
}

TEST_F(RunnerTest, OnTheMacAndWindowsAnEmptyCommandRunsThePlatformsOpener) {
  const QString sub = reports.filePath("my sub");
  ASSERT_TRUE(QDir().mkpath(sub));
  QFile(sub + "/f.txt").open(QIODevice::WriteOnly);
  select({file(sub + "/f.txt")});
  // Platform 1 is expected to start open and platform 2 explorer. The first row shows that a
  // command of spaces counts as empty. In the others %f in the start folder puts the folder of the
  // selected file into the arguments, quoted after /e, for explorer.
  const struct {
    int platform;
    const char* command;
    const char* arguments;
    const char* initDir;
    QString started;  // the start line in the log
    QString failure;
  } cases[] = {
      {1, " ", "x", "", "open x", "Error: Unable to run open"},
      {1, "", "", "%f", "open " + sub, "Error: Unable to run open"},
      {2, "", "", "%f", "explorer /e,\"" + sub + "\"", "Error: Unable to run explorer"},
  };
  // Nothing of those names may run here.
  const QByteArray path = qgetenv("PATH");
  // The reports folder holds no program called open or explorer, so each start is sure to fail and
  // the log can be compared without side effects.
  qputenv("PATH", reports.path().toUtf8());
  for (const auto& c : cases) {
    QxTest::ScopedPlatformID platform(c.platform);
    logs.lines.clear();
    std::unique_ptr<CustomToolDef> tool(
        Tool("Open", c.command, c.arguments, [&](CustomToolDef& t) { t.initDir = c.initDir; }));
    GuiTest::ModalWatch watch(Answer(nullptr));
    execute(*tool);
    EXPECT_TRUE(QxTest::WaitUntil([&] { return logs.lines.contains(c.failure); }, kWaitMs))
        << logs.lines.join('\n').toStdString();
    EXPECT_TRUE(logs.lines.contains(c.started)) << logs.lines.join('\n').toStdString();
  }
  // The checks in the loop are EXPECTs, which do not leave the test, so this line is reached and
  // later tests get their PATH back.
  qputenv("PATH", path);
}

TEST_F(RunnerTest, TheStartInOfTheFirstFileIsItsFolderAfterTheArguments) {
  const QString sub = reports.filePath("sub");
  ASSERT_TRUE(QDir().mkpath(sub));
  QFile(sub + "/f.txt").open(QIODevice::WriteOnly);
  select({file(sub + "/f.txt")}, QString());
  // As a start folder, %f does not set the working folder: the folder of the first file becomes
  // the last argument, after -l, and the tool still starts in the root.
  std::unique_ptr<CustomToolDef> tool(
      Tool("Here", kHelper, "report:" + report("here") + " -l", [](CustomToolDef& t) { t.initDir = "%f"; }));
  const Report r = run(*tool, "here");
  EXPECT_EQ(r.args, QStringList({"report:" + report("here"), "-l", sub}));
  EXPECT_EQ(QDir(r.cwd).canonicalPath(), QDir(reports.path()).canonicalPath());
}

TEST_F(RunnerTest, TheSnapshotTakesTheViewsSelectionByKind) {
  const Ptr<Obj::Object> dir(ws->stash()->createDirectory("//depot/dir").get());
  const Ptr<Obj::Object> f = file(reports.filePath("x.c"));
  select({dir, f}, "DepotTree");
  // A folder stands for everything below it, so its depot path ends in "/...". The local list
  // holds only the file, as the folder adds no entry there.
  EXPECT_EQ(tools->selectedDepotPaths(), QStringList({"//depot/dir/...", "//depot/x.c"}));
  EXPECT_EQ(tools->selectedLocalPaths(), QStringList({reports.filePath("x.c")}));

  const Ptr<Obj::Object> branch(new Named(Obj::BRANCH, "rel1"));
  std::unique_ptr<CustomToolDef> tool(Tool("B", kHelper, "report:" + report("b") + " %B"));
  select({branch}, QString());
  EXPECT_EQ(run(*tool, "b").args, QStringList({"report:" + report("b"), "rel1"}));
}

TEST_F(RunnerTest, TheListIsStoredInTheSettingsFolderAndTheModelHoldsACopy) {
  const QString path = QDir(root()).filePath("customtools.xml");
  ASSERT_FALSE(QFile::exists(path));
  // Restoring with no stored file is expected to create an empty one and leave the list empty.
  tools->restoreSettings();
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(QFileInfo(path).size(), 0);
  EXPECT_TRUE(tools->tools().isEmpty());

  auto* folder = new CustomToolFolder("Folder");
  folder->children << Tool("Inner", "cmd", "%f");
  tools->setTools({Tool("Outer", "cmd", "-a"), folder});
  tools->saveSettings();
  // Emptied first, so that what is found afterwards can only have come from the file.
  tools->setTools({});
  tools->restoreSettings();
  ASSERT_EQ(tools->tools().size(), 2);
  EXPECT_EQ(tools->tools()[0]->name, "Outer");
  EXPECT_EQ(static_cast<CustomToolDef*>(tools->tools()[0])->arguments, "-a");

  // The model works on its own copy, so deleting it must leave the runner's tools, and the one
  // inside the folder, intact.
  delete tools->model(nullptr);
  ASSERT_EQ(tools->tools().size(), 2);
  EXPECT_EQ(static_cast<CustomToolFolder*>(tools->tools()[1])->children[0]->name, "Inner");
}

TEST_F(RunnerTest, TheOpenedFilesFetchRunsTheToolAgainWithWhatItFound) {
  const Ptr<Obj::Object> dir(ws->stash()->createDirectory("//depot/dir").get());
  select({dir});
  std::unique_ptr<CustomToolDef> tool(Tool("Opened", kHelper, "report:" + report("opened") + " %O"));
  QStringList texts;
  {
    GuiTest::ModalWatch watch(Answer(&texts));
    execute(*tool);
  }
  // The folder itself is not an opened file, so the first run ends with the message and starts
  // nothing.
  EXPECT_EQ(texts, QStringList({"No opened files selected in active pane\nCannot run report:" + report("opened") +
                                " %O"}));
  // The server names the file by its depot path; its local one is known.
  ws->stash()->createFile("//depot/dir/a c")->state()->localPath = reports.filePath("a c");
  Op::TagDict row;
  row.insert("depotFile", "//depot/dir/a c");
  // The selected folder is asked for as "//depot/dir/...", and the fake context answers this
  // command with the row above.
  ws->fake()->script("opened //depot/dir/...", FakeContext::Answer{{row}, {}});
  activate();
  // No tool is passed here: the runner has to remember the one whose run just failed and start it
  // once the answer is delivered.
  tools->GetOpenedFiles(ws->stash());
  ASSERT_TRUE(ws->fake()->deliver());
  Report r;
  ASSERT_TRUE(ReadReport(report("opened"), &r));
  EXPECT_EQ(r.args, QStringList({"report:" + report("opened"), reports.filePath("a c")}));
}

}  // namespace

// The open-with handler over a workspace on a fake connection that answers
// prints: which selections may be opened, local files opened where they
// lie and the others printed first, one opening per several-file command
// after its own prints, the application text's options, arguments passed
// unchanged, the launch error, and the picker's choice remembered. The
// application started is the test helper, which records its arguments.

#include "desktop/shell/openwithhandler.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "desktop/gui/applicationpicker.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/editormappinglist.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_openwith.h"

namespace {

using OpenWithTest::NotingHandler;
using OpenWithTest::PrintWorkspace;
using OpenWithTest::Starts;

// QStringLiteral takes only a string literal, so the build must define OPENHELPER_PROGRAM as a
// quoted path.
const QString kHelper = QStringLiteral(OPENHELPER_PROGRAM);

// Each test gets a fresh settings store from the base, an empty records folder, an empty workspace
// root and a handler of its own. Tests make objects with file(), send commands through run() or
// enabled(), and then compare the handler's notes, the fake's print requests and the helper's
// records.
class OpenWithHandlerTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    ASSERT_TRUE(records.isValid());
    ASSERT_TRUE(workspaceRoot.isValid());
    qputenv("QX_OPEN_RECORD", records.path().toUtf8());
    ws.reset(new PrintWorkspace("0045Clients"));
    Op::Configuration c;
    c.setPort(QStringLiteral("h:1666"));
    c.setUser(QStringLiteral("bob"));
    c.setClient(QStringLiteral("ws"));
    // The stash is taken from the workspace after init has succeeded; the tests build their file
    // objects through it.
    ASSERT_EQ(ws->init(c, false), Op::CCS_Ok);
    stash = ws->stash();
  }
  void TearDown() override {
    // Held prints are let go and delivered while the handler and the workspace still exist. With
    // handler.reset() first, an answer could arrive for a handler that is gone.
    ws->fake()->release();
    ws->fake()->deliver();
    handler.reset();
    ws.reset();
    qunsetenv("QX_OPEN_RECORD");
    PrefsTest::TearDown();
  }
  // A workspace file with its have revision, on disk or not.
  Ptr<Obj::Object> file(const QString& name, bool onDisk, quint32 have = 1) {
    const QString local = workspaceRoot.filePath(name);
    // An on-disk file is created empty and closed when f goes out of scope. With onDisk false the
    // state still names a local path, but nothing lies there.
    if (onDisk) {
      QFile f(local);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Ptr<Obj::File> f = stash->createFile("//depot/" + name);
    Ptr<Obj::FileState> s(new Obj::FileState);
    s->depotPath = f->path();
    s->localPath = local;
    s->disposition = Op::FileDisp_InDepot;
    s->haveRevision = have;
    // The head is 3 while the have revision defaults to 1, so a print at the wrong one shows:
    // "//depot/b.txt#1" is expected where the head would give "#3".
    s->headRevision = 3;
    stash->fileManager()->setState(f->key(), s);
    return Ptr<Obj::Object>(f.get());
  }
  // A true result says that the command was taken, not that anything has opened yet; tests that
  // need a print wait for handler->opened afterwards.
  void run(const StringID& id, const QVector<Ptr<Obj::Object>>& objects, const QString& application = QString()) {
    EXPECT_TRUE(handler->handle(Gui::Command(id, objects, 0), ws.get(), application));
  }
  // customizeAction must return true even where it leaves the action disabled, so the answer is
  // read from the action. A new QAction starts enabled, which means a false result was set by the
  // handler.
  bool enabled(const StringID& id, const QVector<Ptr<Obj::Object>>& objects) {
    QAction action(nullptr);
    EXPECT_TRUE(handler->customizeAction(Gui::Command(id, objects, 0), ws.get(), &action));
    return action.isEnabled();
  }

  QTemporaryDir records;
  QTemporaryDir workspaceRoot;
  std::unique_ptr<PrintWorkspace> ws;
  Obj::Stash* stash = nullptr;
  std::unique_ptr<NotingHandler> handler{new NotingHandler};
};

TEST_F(OpenWithHandlerTest, OpenFileTakesUpTo49ObjectsThatAllPass) {
  QVector<Ptr<Obj::Object>> local;
  // The files f0.txt to f49.txt are named by workspace path and never created, so what is tested
  // here depends on the objects and not on the disk.
  for (int i = 0; i < 50; ++i) local << Ptr<Obj::Object>(stash->createFile(workspaceRoot.filePath(QString("f%1.txt").arg(i))).get());
  const QVector<Ptr<Obj::Object>> fortyNine = local.mid(0, 49);
  Ptr<Obj::File> deleted = stash->createFile("//depot/gone.txt");
  Ptr<Obj::FileState> s(new Obj::FileState);
  // Deletion at head comes from the state's head action. It is asserted below before use, so that
  // the "deleted at head" case fails for that reason and not for a badly built object.
  s->headAction = Op::FileAction_Delete;
  stash->fileManager()->setState(deleted->key(), s);
  ASSERT_TRUE(deleted->isDeletedAtHead());
  Ptr<Obj::Object> depot = file("d.txt", false);
  const struct {
    const char* name;
    const StringID* id;
    QVector<Ptr<Obj::Object>> objects;
    bool enabled;
  } cases[] = {
      {"50", &CMD_OPEN_FILE, local, false},
      {"49", &CMD_OPEN_FILE, fortyNine, true},
      {"none", &CMD_OPEN_FILE, {}, false},
      {"50 with an application", &CMD_OPEN_WITH_APP, local, true},
      {"50 to choose for", &CMD_CHOOSE_APPLICATION, local, true},
      {"deleted at head", &CMD_OPEN_FILE, fortyNine.mid(0, 48) + QVector<Ptr<Obj::Object>>{Ptr<Obj::Object>(deleted.get())}, false},
      {"a depot file", &CMD_OPEN_FILE, {depot}, true},
      {"a pending change", &CMD_OPEN_FILE, {stash->formForID(Obj::PENDING_CHANGE, "3")}, false},
      {"another command", &CMD_REVISION_HISTORY, {depot}, false},
  };
  // The deleted file is added to 48 others, 49 in all, so the count is within the limit and the
  // one bad object alone disables the action. The same 50 objects that are too many for
  // CMD_OPEN_FILE pass for the two application commands.
  for (const auto& c : cases) EXPECT_EQ(enabled(*c.id, c.objects), c.enabled) << c.name;

  // Off line only workspace files open.
  ws->fake()->scheduler()->setStatus(Op::CS_Unavailable, Op::Message());
  // The depot file is not on disk and would need a print, which cannot be had without the server;
  // the 49 workspace paths need none.
  EXPECT_FALSE(enabled(CMD_OPEN_FILE, {depot}));
  EXPECT_TRUE(enabled(CMD_OPEN_FILE, fortyNine));
}

TEST_F(OpenWithHandlerTest, ANamedApplicationOpensALocalFileWithoutAPickerAndAMissingOneAfterItsPrint) {
  // The watch closes whatever modal window appears, so an unwanted picker shows up as a count at
  // the end instead of blocking the test.
  GuiTest::ModalWatch watch([](QWidget* w) { w->close(); });
  Ptr<Obj::Object> here = file("a.txt", true);
  run(CMD_OPEN_WITH_APP, {here}, kHelper);
  const QList<QStringList> first = Starts(records.path(), 1);
  ASSERT_EQ(first.size(), 1);
  EXPECT_EQ(first[0], QStringList({workspaceRoot.filePath("a.txt")}));
  EXPECT_TRUE(ws->fake()->prints.isEmpty());

  // Not on disk: printed at the workspace's revision, and the copy opened.
  QFile::remove(workspaceRoot.filePath("a.txt"));
  // Have revision 2 lies between the default 1 and the head 3, so the "#2" expected below can come
  // only from this file's own state.
  Ptr<Obj::Object> missing = file("b.txt", false, 2);
  run(CMD_OPEN_WITH_APP, {missing}, kHelper);
  // The local file opened first is entry 0 of the notes, so the printed copy is entry 1 and the
  // wait is for two openings in all.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return handler->opened.size() == 2; }));
  EXPECT_EQ(ws->fake()->prints, QStringList({"//depot/b.txt#2"}));
  const QString copy = handler->opened[1].value(0);
  EXPECT_NE(copy, workspaceRoot.filePath("b.txt"));
  EXPECT_EQ(OpenWithTest::Contents(copy), "text of //depot/b.txt#2");
  const QList<QStringList> both = Starts(records.path(), 2);
  ASSERT_EQ(both.size(), 2);
  // The check asks that the copy is among the starts, not at which place, since the records come
  // from two separate processes.
  EXPECT_TRUE(both.contains(QStringList{copy}));
  EXPECT_EQ(watch.seen(), 0) << "no picker";

  // A workspace-side file the server has not answered for opens by its path.
  const QString plain = workspaceRoot.filePath("plain.txt");
  // Opening a temporary QFile creates the empty file, and it is closed again at the end of the
  // statement.
  QFile(plain).open(QIODevice::WriteOnly);
  run(CMD_OPEN_WITH_APP, {Ptr<Obj::Object>(stash->createFile(plain).get())}, kHelper);
  ASSERT_EQ(handler->opened.size(), 3);
  EXPECT_EQ(handler->opened[2], QStringList{plain});
  // Still the one print from b.txt: the plain file caused none.
  EXPECT_EQ(ws->fake()->prints.size(), 1);
}

TEST_F(OpenWithHandlerTest, SeveralFilesOpenOnceAfterTheLastPrintInTheOrderSelected) {
  // With hold set the fake notes each print request but keeps the answer back until release(),
  // which gives the test a moment when the requests are out and no copy has arrived.
  ws->fake()->hold = true;
  const QVector<Ptr<Obj::Object>> objects = {file("a.txt", true), file("b.txt", false), file("c.txt", true),
                                             file("d.txt", false)};
  run(CMD_OPEN_WITH_APP, objects, kHelper);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ws->fake()->prints.size() == 2; }));
  EXPECT_TRUE(handler->opened.isEmpty()) << "the prints are not in";
  ws->fake()->release();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !handler->opened.isEmpty(); }));
  // One more delivery after the first opening gives a surplus second opening the chance to happen
  // before the count is checked.
  ws->fake()->deliver();
  ASSERT_EQ(handler->opened.size(), 1);
  const QStringList paths = handler->opened[0];
  // Local and printed files alternate in the selection. A handler that listed the ready ones first
  // would give a, c, b, d and fail the checks at places 1 and 2.
  ASSERT_EQ(paths.size(), 4);
  EXPECT_EQ(paths[0], workspaceRoot.filePath("a.txt"));
  EXPECT_EQ(OpenWithTest::Contents(paths[1]), "text of //depot/b.txt#1");
  EXPECT_EQ(paths[2], workspaceRoot.filePath("c.txt"));
  EXPECT_EQ(OpenWithTest::Contents(paths[3]), "text of //depot/d.txt#1");
  EXPECT_EQ(Starts(records.path(), 1), QList<QStringList>{paths});
}

TEST_F(OpenWithHandlerTest, EachCommandsBatchOpensOnceWithItsOwnFiles) {
  ws->fake()->hold = true;
  run(CMD_OPEN_WITH_APP, {file("x.txt", false), file("y.txt", false)}, kHelper);
  // Both prints of the first command must be on their way before the second command runs, so that
  // the two batches are truly open at the same time.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ws->fake()->prints.size() == 2; }));
  run(CMD_OPEN_WITH_APP, {file("z.txt", true), file("w.txt", false)}, kHelper);
  // The count rises from 2 to 3, as w.txt needs a print and z.txt is on disk.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ws->fake()->prints.size() == 3; }));
  // All three answers are let go together. Files mixed between batches, or a batch opened once per
  // print, would change the number of openings or their names.
  ws->fake()->release();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return handler->opened.size() >= 2; }));
  ws->fake()->deliver();
  ASSERT_EQ(handler->opened.size(), 2);
  // Copies have paths of their own, so the names are cut to their first letter, which is different
  // for each of the four files.
  QStringList names[2];
  for (int i = 0; i < 2; ++i)
    for (const QString& p : handler->opened[i]) names[i] << QFileInfo(p).fileName().left(1);
  EXPECT_EQ(names[0], QStringList({"x", "y"}));
  EXPECT_EQ(names[1], QStringList({"z", "w"}));
  EXPECT_EQ(Starts(records.path(), 2).size(), 2);
}

TEST_F(OpenWithHandlerTest, OptionsInParenthesesComeFirstAndTheWholeTextIsTriedAfter) {
  // The two spaces in the name show that the path reaches the program as one argument: splitting
  // it, or joining it again with single spaces, would change it.
  const QString target = workspaceRoot.filePath("notes  v2.txt");
  // A program named with its options: only the whole text starts it.
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const QString named = bin.filePath("app (-x -y)");
  // The folder has a link called "app (-x -y)" and nothing called "app". In the second case the
  // split form therefore cannot start, the whole text is tried, and the helper gets the target
  // without -x and -y.
  ASSERT_TRUE(QFile::link(kHelper, named));
  const struct {
    QString application;
    QStringList arguments;
  } cases[] = {
      {kHelper + " (-x -y)", {"-x", "-y", target}},
      {bin.filePath("app") + " (-x -y)", {target}},
      {kHelper, {target}},
  };
  // Each turn raises n to 1 before its check. The records are deleted and n goes back to 0 at the
  // end, so every case counts just its own launch.
  int n = 0;
  for (const auto& c : cases) {
    Shell::OpenWithHandler::Launch(c.application, {target});
    const QList<QStringList> starts = Starts(records.path(), ++n);
    ASSERT_EQ(starts.size(), n);
    EXPECT_TRUE(starts.contains(c.arguments)) << c.application.toStdString();
    for (const QString& f : QDir(records.path()).entryList(QDir::Files)) QFile::remove(records.filePath(f));
    n = 0;
  }
}

TEST_F(OpenWithHandlerTest, AProgramThatCannotStartIsALaunchError) {
  QString title, text;
  Qt::TextFormat format = Qt::AutoText;
  // The box's title, text and format are copied here, while it is still open, because Launch
  // returns only after it has been closed.
  GuiTest::ModalWatch watch([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      title = box->windowTitle();
      text = box->text();
      format = box->textFormat();
    }
    w->close();
  });
  QTemporaryDir nowhere;
  // The folder is empty, so neither "app" with options nor the whole text as a program name can
  // start. Even so, a single box is expected, and it quotes the application text in full with its
  // options.
  const QString application = nowhere.filePath("app") + " (-x -y)";
  Shell::OpenWithHandler::Launch(application, {"a.txt"});
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_EQ(title, "Launch error");
  EXPECT_EQ(text, "Could not start \"" + application + "\"");
  // In plain text format an application name that holds characters such as "<" is shown as it is
  // and not read as markup.
  EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(OpenWithHandlerTest, APickedApplicationAlwaysUsedBecomesTheExtensionsDefault) {
  EditorMappingList before;
  before.restore();
  // A default for "txt" must exist beforehand: it is what makes the picker come up with
  // "alwaysUse" ticked, and it is the entry that the new choice has to replace as default without
  // removing it.
  before.append("txt", "/opt/other/editor", true);
  before.save();
  Ptr<Obj::Object> here = file("n.txt", true);
  bool preset = true;
  {
  GuiTest::ModalWatch watch(GuiTest::ClickButton("save", [&](QWidget* w) {
    auto* picker = qobject_cast<ApplicationPicker*>(w);
    // A failed ASSERT leaves this lambda only, and the test goes on after the picker.
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->windowTitle(), "Open File With");
    EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
    // Read before the path is changed, so the value belongs to the stored default and not to the
    // helper typed in below.
    preset = picker->findChild<QCheckBox*>("alwaysUse")->isChecked();
    picker->findChild<QLineEdit*>("applicationPath")->setText(kHelper);
    picker->findChild<QCheckBox*>("alwaysUse")->setChecked(true);
  }));
  run(CMD_OPEN_FILE, {here});
  EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_TRUE(preset) << "the stored default is among the known applications";
  EditorMappingList after;
  after.restore();
  EXPECT_EQ(after.defaultEditorForExtension("txt"), kHelper);
  // The earlier editor loses its place as default but stays on the list for the extension.
  EXPECT_TRUE(after.editorsForExtension("txt").contains("/opt/other/editor"));
  EXPECT_EQ(Starts(records.path(), 1), QList<QStringList>{{workspaceRoot.filePath("n.txt")}});

  // Cancelled: nothing starts and nothing is stored.
  GuiTest::ModalWatch cancel(GuiTest::ClickButton("cancel"));
  // The extension "md" has no mapping in this test's settings, so any entry found for it
  // afterwards would have come from the cancelled picker.
  run(CMD_OPEN_FILE, {file("m.md", true)});
  EXPECT_EQ(cancel.seen(), 1);
  EditorMappingList last;
  last.restore();
  EXPECT_TRUE(last.editorsForExtension("md").isEmpty());
}

TEST_F(OpenWithHandlerTest, ChoosingForSeveralFilesAsksOnceWithoutTheAlwaysOption) {
  const QVector<Ptr<Obj::Object>> objects = {file("a.txt", true), file("b.txt", true)};
  Qt::WindowFlags flags;
  // Starts as true, the opposite of what is expected, so the check below fails if the picker was
  // never looked at.
  bool alwaysShown = true;
  QString names;
  {
    GuiTest::ModalWatch watch(GuiTest::ClickButton("save", [&](QWidget* w) {
      flags = w->windowFlags();
      EXPECT_EQ(w->parentWidget(), nullptr);
      // isVisibleTo asks whether the box would show if its window did, so the answer does not
      // depend on the picker being on screen yet.
      alwaysShown = w->findChild<QCheckBox*>("alwaysUse")->isVisibleTo(w);
      names = GuiTest::TextOf(w, "fileName");
      w->findChild<QLineEdit*>("applicationPath")->setText(kHelper);
    }));
    run(CMD_CHOOSE_APPLICATION, objects);
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(alwaysShown);
  EXPECT_EQ(names, "a.txt b.txt");
  const QStringList both = {workspaceRoot.filePath("a.txt"), workspaceRoot.filePath("b.txt")};
  EXPECT_EQ(Starts(records.path(), 1), QList<QStringList>{both});
  EditorMappingList after;
  after.restore();
  // Both files end in "txt" and the program is listed once. It is known for the extension from now
  // on but is not made the default, as no such option was offered.
  EXPECT_EQ(after.editorsForExtension("txt"), QStringList{kHelper});
  EXPECT_TRUE(after.defaultEditorForExtension("txt").isEmpty());
}

TEST_F(OpenWithHandlerTest, OnScreenThePickerOfOneFile) {
  EditorMappingList mappings;
  mappings.restore();
  mappings.append("txt", "/opt/apps/first", false);
  // The default is appended second, so a picker that simply took the first known application would
  // preselect the wrong one.
  mappings.append("txt", "/opt/apps/second", true);
  mappings.save();
  bool checked = false, shown = false;
  int rows = 0;
  QString preselected, grab;
  GuiTest::ModalWatch watch(GuiTest::ClickButton("cancel", [&](QWidget* w) {
    // The grab and isVisible() below need a window that is really on screen, so the wait comes
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    grab = GuiTest::SaveGrab(w);
    preselected = w->findChild<QLineEdit*>("applicationPath")->text();
    auto* always = w->findChild<QCheckBox*>("alwaysUse");
    shown = always->isVisible();
    checked = always->isChecked();
    rows = w->findChild<QTreeView*>("applications")->model()->rowCount();
  }));
  // The empty application name is what brings up the picker; the tests that name an application
  // expect none.
  handler->openFile(workspaceRoot.filePath("notes.txt"), QString());
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_FALSE(grab.isEmpty());
  EXPECT_EQ(preselected, "/opt/apps/second");
  EXPECT_TRUE(shown);
  EXPECT_TRUE(checked);
  EXPECT_EQ(rows, 2);
}

}  // namespace

// The diff commands on a fake connection: the two sides each set-up
// chooses, the enabling and titles of the actions for a selection, the
// contexts and the changelist agent a triggered command starts, and the
// companion's difference handshake.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QKeySequence>
#include <QPushButton>
#include <QTemporaryDir>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/progressdialog.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/form.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/uidiffdialog.h"
#include "services/protocol/interfaces/difference.pb.h"
#include "services/protocol/interfaces/help.pb.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

using Objects = QVector<Ptr<Obj::Object>>;

// A side as text: a revision by its name, "file:" a file's path, "shelved:"
// a shelved file's, "query:" a diff query's path with its limit and side.
QString Side(const Ptr<Obj::Object>& o) {
  // A missing side must show up as text too, or a pair with a null object would look like a
  // shorter one.
  if (!o) return "-";
  // The object type decides which static_cast is valid, so a new case has to cast to the class
  // that belongs to its type.
  switch (o->objectType()) {
    case Obj::FILE_REVISION: return static_cast<Obj::FileRevision*>(o.get())->nameRevision();
    case Obj::FILE: return "file:" + static_cast<Obj::File*>(o.get())->path();
    case Obj::SHELVED_FILE: return "shelved:" + static_cast<Obj::ShelvedFile*>(o.get())->depotPath();
    case Obj::DIFF_QUERY: {
      auto* q = static_cast<Obj::DiffQuery*>(o.get());
      return "query:" + Core::EscapedPath::QXEscapedToUnescaped(q->mPath.qxEscaped()) + q->mLimit.toString() +
             (q->matchesLocal() ? " local" : " depot");
    }
    default: return o->name();
  }
}

// The helpers reduce a command's outcome to one string, so that the tests can be tables of
// selection and expected text. Pair goes through the static CreateDiffContext, while Action asks
// the fixture's own handler, which is separate from the one Initialize makes.
class DiffHandlerTest : public DiffRequestFixture {
 protected:
  void TearDown() override {
    // Runs after every test, also those that never called Initialize, so a global handler cannot
    // leak into the next one. It comes before the base takes its own state down.
    DiffHandler::Uninitialize();
    DiffRequestFixture::TearDown();
  }
  // The sides of the context the command makes for the object at index,
  // or "none".
  QString Pair(const StringID& id, const Objects& selection, int index = 0) {
    DiffContext* context = DiffHandler::CreateDiffContext(Gui::Command(id, selection, 0), index, ws.get(), false, false);
    // No context gives "none", whereas a context without objects gives an empty string. The tables
    // tell the two apart: the dialog command with an empty selection still gets a context.
    if (!context) return "none";
    QStringList sides;
    for (const Ptr<Obj::Object>& o : context->mObjects) sides << Side(o);
    // The caller owns the context made here. Its sides are already text by now, since mObjects
    // goes with it.
    delete context;
    Flush();
    return sides.join(" | ");
  }
  // Whether the action is enabled, with its text after a ":" when it was set.
  QString Action(const StringID& id, const Objects& selection) {
    // The action starts with a known text and a shortcut so that changes to either can be seen.
    // "on:Diff Selected no shortcut" means enabled, retitled and stripped of its shortcut, and a
    // plain "on" means that both were left alone.
    QAction action(QStringLiteral("default"), nullptr);
    action.setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    EXPECT_TRUE(handler.customizeAction(Gui::Command(id, selection, 0), ws.get(), &action));
    QString out = action.isEnabled() ? "on" : "off";
    if (action.text() != QLatin1String("default")) out += ":" + action.text();
    if (action.shortcut().isEmpty()) out += " no shortcut";
    return out;
  }
  // For object types where the tests need just a type and a name, such as a label or a pending
  // changelist. The returned pointer takes over the new form.
  Ptr<Obj::Object> Named(Obj::ObjectType type, const QString& name) {
    auto* form = new Obj::Form(type, stash);
    form->setName(name);
    return Ptr<Obj::Object>(form);
  }
  Ptr<Obj::Object> Rev(const QString& path, int rev) {
    return stash->createFileRevision(path, QString::number(rev));
  }

  DiffHandler handler;
};

TEST_F(DiffHandlerTest, EachSetUpChoosesItsTwoSides) {
  ValidClient();
  // The first number is the revision the client has and the second the head. r.c is held at 3 with
  // head 7, which is why a diff against head pairs with #7.
  File("r.c", 3, 7);
  const Ptr<Obj::Object> edited = File("e.c", 4, 6, Op::FileAction_Edit);
  // Have is 0, so there is no revision object to pair with, and the expected sides are two
  // queries, one on the depot and one on the local path.
  const Ptr<Obj::Object> unsynced = File("n.c", 0, 3);
  // An added file has no earlier revision and a deleted one has no local content. Either way one
  // side is missing, so no context is made.
  const Ptr<Obj::Object> added = File("add.c", 0, 0, Op::FileAction_Add);
  const Ptr<Obj::Object> deleted = File("del.c", 2, 2, Op::FileAction_Delete);
  // Opened as the target of a move from A.c. At head the content is still under the old name, so
  // the depot side must ask for A.c while the local side is m.c.
  const Ptr<Obj::Object> moved = File("m.c", 1, 1, Op::FileAction_MoveAdd, "//depot/A.c");
  const Ptr<Obj::Object> shelved = stash->createShelveFile("//depot/s.c", "12");
  const Ptr<Obj::Object> dir = stash->createDirectory(root.path() + "/sub");
  const QString local = root.path();
  // A revision is diffed against its predecessor, so #5 pairs with #4, and #1 has nothing before
  // it and gives "none". An edited file is compared with the revision had, #4 for e.c, and not
  // with its head 6. Reconcile on a directory compares the same path twice, at have in the depot
  // and on disk.
  const struct {
    const StringID* id;
    Objects selection;
    QString pair;
  } cases[] = {
      {&CMD_DIFF_AGAINST_FILE, {Rev("//depot/r.c", 1)}, "none"},
      {&CMD_DIFF_AGAINST_FILE, {Rev("//depot/r.c", 5)}, "//depot/r.c#5 | //depot/r.c#4"},
      {&CMD_DIFF_AGAINST_HEAD, {Rev("//depot/r.c", 3)}, "//depot/r.c#3 | //depot/r.c#7"},
      {&CMD_DIFF_AGAINST_HEAD, {stash->createFile("//depot/r.c")}, "file://depot/r.c | //depot/r.c#7"},
      {&CMD_DIFF_AGAINST_HEAD, {moved}, "query://depot/A.c#head depot | query:" + local + "/m.c local"},
      {&CMD_DIFF_AGAINST_FILE, {edited}, "file://depot/e.c | //depot/e.c#4"},
      {&CMD_DIFF_AGAINST_FILE, {unsynced}, "query://depot/n.c#have depot | query:" + local + "/n.c local"},
      {&CMD_DIFF_AGAINST_FILE, {added}, "none"},
      {&CMD_DIFF_AGAINST_FILE, {deleted}, "none"},
      {&CMD_DIFF_AGAINST_HEAD, {added}, "none"},
      {&CMD_DIFF_AGAINST_WORKSPACE, {shelved}, "shelved://depot/s.c | query://depot/s.c local"},
      {&CMD_DIFF_AGAINST_WORKSPACE, {edited}, "none"},
      {&CMD_RECONCILE, {dir}, "query:" + local + "/sub#have depot | query:" + local + "/sub local"},
      {&CMD_DIFF_DIALOG, {Rev("//depot/r.c", 2)}, "//depot/r.c#2 | file://depot/r.c"},
      {&CMD_DIFF_DIALOG, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromLatin1(c.id->bytes()).toStdString() + " " + c.pair.toStdString());
    EXPECT_EQ(Pair(*c.id, c.selection), c.pair);
  }
}

TEST_F(DiffHandlerTest, ActionsAreEnabledAndTitledForTheSelection) {
  ValidClient();
  const Ptr<Obj::Object> f1 = File("a.c", 1, 1);
  const Ptr<Obj::Object> f2 = File("b.c", 1, 1);
  const Ptr<Obj::Object> f3 = File("c.c", 1, 1);
  // Only d1 is made on disk; d2 exists as an object alone, and the dialog command still accepts
  // the two together.
  ASSERT_TRUE(QDir(root.path()).mkpath("d1"));
  const Ptr<Obj::Object> d1 = stash->createDirectory(root.path() + "/d1");
  const Ptr<Obj::Object> d2 = stash->createDirectory(root.path() + "/d2");
  const Ptr<Obj::Object> branch(new Obj::Branch(stash, "b1"));
  const Ptr<Obj::Object> pending = Named(Obj::PENDING_CHANGE, "12");
  // Mixed kinds, the same object twice and too many objects are the usual reasons for "off". For
  // CMD_DIFF a file with a revision of that same file is refused too. Titles can depend on the
  // selection: the branch's name appears in its title, and a pending changelist changes the text
  // of the diff against have.
  const struct {
    const StringID* id;
    Objects selection;
    const char* result;
  } cases[] = {
      {&CMD_DIFF, {f1, f2}, "on:Diff Selected no shortcut"},
      {&CMD_DIFF, {f1, Rev("//depot/a.c", 1)}, "off"},
      {&CMD_DIFF, {f1, f2, f3}, "off"},
      {&CMD_DIFF_DIALOG, {}, "off"},
      {&CMD_DIFF_DIALOG, {d1, f1}, "off"},
      {&CMD_DIFF_DIALOG, {d1, d1}, "off"},
      {&CMD_DIFF_DIALOG, {d1, d2}, "on"},
      {&CMD_DIFF_DIALOG, {Named(Obj::LABEL, "l1"), Named(Obj::LABEL, "l2")}, "on"},
      {&CMD_RECONCILE, {d1, d2}, "off"},
      {&CMD_RECONCILE, {d1}, "on"},
      {&CMD_DIFF_BRANCH, {branch}, "on:Diff Using Mapping 'b1'"},
      {&CMD_DIFF_BRANCH, {branch, f1}, "off"},
      {&CMD_DIFF_BRANCH, {branch, branch}, "off"},
      {&CMD_DIFF_AGAINST_FILE, {f1, Rev("//depot/a.c", 3)}, "on:Diff Against Previous Revision"},
      {&CMD_DIFF_AGAINST_FILE, {pending}, "on:Diff Files Against Have Revisions"},
      {&CMD_DIFF_AGAINST_FILE, {f1, pending}, "off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromLatin1(c.id->bytes()).toStdString() + " " + c.result);
    EXPECT_EQ(Action(*c.id, c.selection), c.result);
  }
}

TEST_F(DiffHandlerTest, AChangelistInTheSelectionGoesToItsAgentAndEndsTheCommand) {
  ValidClient();
  // Has to exist before the command is handled, so that the changelist's agent is recorded here.
  DiffRequestTest::RecordingChangelistAgents agents;
  // The files on either side of the changelist are both unsynced, so either would send a command
  // naming its path if it were reached. That makes the sent lines show where the loop over the
  // selection stopped.
  const Ptr<Obj::Object> first = File("first.c", 0, 3);
  const Ptr<Obj::Object> pending = Named(Obj::PENDING_CHANGE, "12");
  const Ptr<Obj::Object> last = File("last.c", 0, 3);
  EXPECT_TRUE(handler.handle(Gui::Command(CMD_DIFF_AGAINST_FILE, Objects{first, pending, last}, 0), ws.get(),
                             QVariant(7)));
  // The command lines are read after delivery, once the fake connection has worked through what
  // was queued.
  ws->fake()->deliver();
  const QString lines = ws->fake()->commandLines().join("\n");
  EXPECT_TRUE(lines.contains("//depot/first.c")) << lines.toStdString();
  EXPECT_FALSE(lines.contains("//depot/last.c")) << lines.toStdString();
  ASSERT_EQ(agents.started.size(), 1);
  const auto& started = agents.started.first();
  // The agent must get what it needs to carry on alone: the changelist itself, the caller's data
  // unchanged, the store and the handler that started it.
  EXPECT_EQ(started.changelist, pending);
  EXPECT_EQ(started.data, QVariant(7));
  EXPECT_EQ(started.agency, stash);
  EXPECT_EQ(started.handler, &handler);
}

TEST_F(DiffHandlerTest, TheDifferenceHandshakeOpensTheChooserAndOtherRequestsAreDeclined) {
  ASSERT_EQ(DiffHandler::Initialize(), qx::ok);
  // Exists only after Initialize, which is why the call above is a fatal assertion.
  std::shared_ptr<Shell::services::IHandshakeListener> listener = DiffHandler::HandshakeListener();
  ASSERT_TRUE(listener);
  PBMessagePtr answer;
  // A real request of another kind, so that it is the type that gets it declined and not a null or
  // broken message.
  PBMessagePtr other = std::make_shared<services::protocol::interfaces::HelpRequest>();
  EXPECT_EQ(listener->received(ws.get(), other, nullptr, answer), qx::notInterested);
  qx::ErrorPtr error = qx::handleError(qx::notInterested);
  ASSERT_TRUE(error);
  // The place recorded with the error shows that the diff handler itself declined, not some code
  // it passed the request to.
  EXPECT_NE(error->location_stack().find("windows/diff/DiffHandler"), std::string::npos) << error->location_stack();
  EXPECT_TRUE(StandInWindows()->made.isEmpty());

  // A listener that does not take requests declines them for good.
  Shell::services::IHandshakeListener plain;
  // The base class answers discontinue where the diff listener answers notInterested, so the two
  // kinds of refusal must not be treated as one.
  EXPECT_EQ(plain.received(ws.get(), other, nullptr, answer), qx::discontinue);
  error = qx::handleError(qx::discontinue);
  ASSERT_TRUE(error);
  EXPECT_NE(error->location_stack().find("shell/ShellWorkspaceServices:31"), std::string::npos)
      << error->location_stack();

  // Left empty on purpose: the workspace is handed over as an argument, so the listener needs no
  // connection or name from the message.
  PBMessagePtr handshake = std::make_shared<services::protocol::interfaces::DifferenceHandshakeRequest>();
  EXPECT_EQ(listener->received(ws.get(), handshake, nullptr, answer), qx::ok);
  // Success is told by the code alone; the answer pointer stays null.
  EXPECT_FALSE(answer);
  auto* chooser = ws->windowManager()->getWindow<DiffChooserWindow>(DiffContext::SETTINGS_DIFFWINDOW);
  ASSERT_TRUE(chooser);
  EXPECT_TRUE(chooser->isVisible());
  EXPECT_FALSE(chooser->isModal());
  // Closing the chooser ends its context.
  auto* dialog = qobject_cast<UIDiffDialog*>(chooser);
  ASSERT_TRUE(dialog);
  // Watches the context without owning it and turns null once the context is deleted.
  QPointer<DiffContext> context = dialog->diffContext();
  ASSERT_TRUE(context);
  chooser->close();
  // The context may be deleted only when events are processed, so the check comes after this.
  Flush();
  EXPECT_TRUE(context.isNull());
}

TEST_F(DiffHandlerTest, ABranchDiffOfOneBranchRunsOneContext) {
  ValidClient();
  const Ptr<Obj::Object> branch(new Obj::Branch(stash, "b1"));
  const Ptr<Obj::Object> file = File("a.c", 1, 1);
  EXPECT_TRUE(handler.handle(Gui::Command(CMD_DIFF_BRANCH, Objects{branch}, 0), ws.get(), QVariant()));
  // Each running context shows its progress; cancelling ends it.
  QList<QPointer<Gui::ProgressDialog>> running;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<Gui::ProgressDialog*>(w)) running << p;
  // Not fatal, so that surplus contexts are still cancelled below and do not run on into later
  // tests.
  EXPECT_EQ(running.size(), 1);
  for (const QPointer<Gui::ProgressDialog>& p : running)
    if (QPushButton* cancel = p ? p->findChild<QPushButton*>() : nullptr) cancel->click();
  Flush();
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<Gui::ProgressDialog*>(w));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  // Selections a branch diff cannot take make no context.
  EXPECT_EQ(Pair(CMD_DIFF_BRANCH, {file, branch}), "none");
  EXPECT_EQ(Pair(CMD_DIFF_BRANCH, {branch, file}), "none");
  EXPECT_EQ(Pair(CMD_DIFF_BRANCH, {branch, file}, 1), "none");
  EXPECT_EQ(Pair(CMD_DIFF_STREAM, {file}), "none");
}

TEST_F(DiffHandlerTest, APendingChangeWithoutAWorkspaceNameCannotBeDiffed) {
  // A workspace of its own, because here the configuration has a port and a user but no client.
  // The same command on a pending changelist is enabled in the table above, where the client is
  // valid.
  DiffRequestTest::FakeWorkspace bare("0047Clients");
  Op::Configuration c;
  c.setPort(QStringLiteral("h:1666"));
  c.setUser(QStringLiteral("bob"));
  ASSERT_EQ(bare.init(c, false), Op::CCS_Ok);
  // Made in the store of the bare workspace, so the object and the workspace passed in agree about
  // the missing client.
  auto* form = new Obj::Form(Obj::PENDING_CHANGE, bare.stash());
  form->setName("12");
  QAction action(QStringLiteral("default"), nullptr);
  handler.customizeAction(Gui::Command(CMD_DIFF_AGAINST_FILE, Objects{Ptr<Obj::Object>(form)}, 0), &bare, &action);
  EXPECT_FALSE(action.isEnabled());
  // Whatever is still queued is delivered while bare exists; it is destroyed at the end of the
  // test.
  bare.fake()->deliver();
}

// The program's start: its registered initialisers make the one handler
// and register it for the nine commands; their end takes it away.
TEST(DiffHandlerStartUpTest, TheProgramsInitialisersRegisterTheHandlerForTheNineCommands) {
  QTemporaryDir settings;
  ASSERT_TRUE(settings.isValid());
  // Set before the initialisers run, so that settings they read or write stay in the temporary
  // directory.
  XMLManager::setConfigDir(settings.path());
  const StringID* const commands[] = {&CMD_DIFF,        &CMD_DIFF_DIALOG, &CMD_DIFF_AGAINST_FILE,
                                      &CMD_DIFF_AGAINST_HEAD, &CMD_DIFF_AGAINST_WORKSPACE, &CMD_DIFF_BRANCH,
                                      &CMD_DIFF_STREAM, &CMD_RECONCILE,   &CMD_RECONCILE_FD};
  // Needs a process where no handler is left over, which is one reason the fixture above
  // uninitialises after each test.
  EXPECT_FALSE(DiffHandler::Instance());
  {
    // The block sets the manager's lifetime: building it runs the initialisers and leaving the
    // block ends them, so the checks after it see the state after the program's end.
    GlobalObjectManager manager;
    ASSERT_TRUE(manager.succeeded()) << manager.failureMessage();
    EXPECT_TRUE(DiffHandler::Instance());
    EXPECT_TRUE(DiffHandler::HandshakeListener());
    for (const StringID* id : commands) EXPECT_TRUE(Gui::CommandHandler::CanHandleCommand(*id)) << id->bytes().data();
  }
  EXPECT_FALSE(DiffHandler::Instance());
  // One command stands for the nine here: with the handler gone, nothing may still claim it.
  EXPECT_FALSE(Gui::CommandHandler::CanHandleCommand(CMD_DIFF));
  // The temporary directory is removed when the test ends, so the setting must not go on naming
  // it.
  XMLManager::setConfigDir(QString());
}

}  // namespace

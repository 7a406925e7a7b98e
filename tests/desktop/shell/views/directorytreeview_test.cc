// The shell's folder tree over a workspace on a fake connection, its rows
// a plain object model the test fills: the empty-space menu beside the
// object's own, the rules that enable the moves to the other tree and the
// pending change, adding to the workspace view, and the tab actions that
// the moves trigger.

#include "desktop/shell/views/directorytreeview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/client.h"
#include "desktop/obj/clock.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/form.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/stream.h"
#include "desktop/agents/directoryentrytrees.h"
#include "desktop/agents/lightdirectorymodel.h"
#include "desktop/gui/responder.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/mainwindow.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

using BookmarkTest::MarkWorkspace;

// Takes the main window's tab command, as the main window does.
class TabTaker : public QLineEdit, public Responder {
 public:
  TabTaker() : Responder(this) {}
  bool recognizesCommand(const StringID& command) override { return command == CMD_SHOW_TAB; }
  // A disabled action does not trigger, so the tab command has to be enabled for it to arrive
  // here.
  void customizeAction(const StringID&, QAction* action) override { action->setEnabled(true); }
  bool handleCommand(const StringID& command, const QVariant& data) override {
    if (command != CMD_SHOW_TAB) return false;
    // The command's data is the tab's index, noted in order of arrival.
    tabs << data.toInt();
    return true;
  }
  QList<int> tabs;
};

// Takes opening files, so a file's own menu has an entry.
class OpenTaker : public Gui::CommandHandler {
 public:
  bool customizeAction(const Gui::Command&, Gui::Workspace*, QAction* action) override {
    action->setEnabled(true);
    return true;
  }
  // Reports the command as handled and opens nothing.
  bool handle(const Gui::Command&, Gui::Workspace*, const QVariant&) override { return true; }
};

// The global store with the object commands, made once.
void ObjectCommands() {
  ActionStore* store = ActionStore::Global();
  // The open command stands for the whole set: if it is present, an earlier test has already
  // defined the commands in the shared store.
  if (store->findAction(CMD_OPEN_FILE)) return;
  ObjectCommandGlobals::DefineObjectCommands(qApp, store);
  ObjectCommandGlobals::DefineObjectVisualCommands(qApp, store);
}

// A "spec -o client" answer with the fields given as "name code type".
FakeContext::Answer ClientSpec(const QStringList& fields) {
  Op::TagDict row;
  for (int i = 0; i < fields.size(); ++i) {
    const QStringList w = fields[i].split(QLatin1Char(' '));
    // Reorders the words to code, name, type and adds a fixed length and the word optional:
    // "Client 301 word" as the first field becomes Fields0 = "301 Client word 64 optional".
    row.insert(QStringLiteral("Fields%1").arg(i), w[1] + " " + w[0] + " " + w[2] + " 64 optional");
  }
  return FakeContext::Answer{{row}, {}};
}

// The texts of a menu and its submenus: "Title[...]" for a submenu.
QStringList Titles(const QMenu* menu) {
  QStringList out;
  // Reads the top level only: a submenu adds just its title, and separators are left out.
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) out << a->text();
  return out;
}

// A test calls make() for one of the two trees, adds rows with file() and folder(), picks them
// with select() and asks enabled() about a command. The view, its anchor and the row table belong
// together, so each make() starts again with no rows.
class ShellDirectoryTreeViewTest : public BookmarkTest::BookmarkFixture {
 protected:
  void SetUp() override {
    BookmarkFixture::SetUp();
    ASSERT_TRUE(rootDir.isValid());
    // The scope is given explicitly because the default one made from the client's name does not
    // have the form that workspace settings need.
    ws = open("ws", rootDir.path(), "0044Clients");
    stash = ws->stash();
  }
  void TearDown() override {
    // The view was set up on the workspace, so it goes before the base class destroys that
    // workspace.
    view.reset();
    BookmarkFixture::TearDown();
  }
  // A depot or workspace tree opened at its anchor; rows come with list.
  void make(bool depot) {
    view.reset(new Shell::DirectoryTreeView);
    view->init(ws, depot, false);
    // Several cases select two rows at once, which a single-selection view would not keep.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->resize(300, 300);
    anchor = depot ? QStringLiteral("//depot") : rootDir.path();
    view->anchorList(anchor);
    // Rows added to the earlier view are not in the new one; a test has to add what it needs after
    // each make().
    table.clear();
  }
  // The cast is unchecked and relies on the view using this model type for its directories.
  Obj::LightDirectoryModel* model() const { return static_cast<Obj::LightDirectoryModel*>(view->directoryModel()); }
  // Lists the anchor with the rows added so far.
  void list() {
    // The whole table is handed over again on each call, so rows added earlier stay listed. The
    // entry tree holds a pointer to the table, which is why the table is a member and not a local.
    model()->addTree(Obj::EntryTree{{anchor, &table}});
    // The view shows a proxy of the directory model, so a source index must be mapped before the
    // view can use it. The anchor is expanded so that its rows are laid out.
    view->expand(view->mapFromSource(model()->index(Ptr<Obj::Object>(stash->createDirectory(anchor).get()), 0)));
  }
  template <class T>
  Ptr<Obj::Object> add(const Ptr<T>& spec) {
    // Rows are keyed by their full path. The returned pointer is the same object under its base
    // type, as at() and select() expect.
    table.insert(spec->path(), Ptr<Obj::FileSpec>(spec.get()));
    list();
    return Ptr<Obj::Object>(spec.get());
  }
  // Gives an invalid index for an object that has no row in the current tree.
  QModelIndex at(const Ptr<Obj::Object>& o) const { return view->mapFromSource(model()->index(o, 0)); }
  void select(const QVector<Ptr<Obj::Object>>& objects) {
    // Cleared first because each select below adds to the selection.
    view->selectionModel()->clear();
    for (const Ptr<Obj::Object>& o : objects) {
      ASSERT_TRUE(at(o).isValid()) << o->name().toStdString();
      view->selectionModel()->select(at(o), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Makes sure the view reports just the rows asked for, so that a later check on a command is
    // not judged on a different selection. A failed assertion here ends this helper, not the test
    // that called it.
    ASSERT_EQ(view->currentSelections().size(), objects.size());
  }
  // A file under the anchor with the disposition; a depot file given a
  // local path is mapped.
  Ptr<Obj::Object> file(const QString& name, Op::FileDisposition disposition, const QString& local = QString()) {
    const bool depot = view->isDepot();
    Ptr<Obj::File> f = stash->createFile(anchor + "/" + name);
    Ptr<Obj::FileState> s(new Obj::FileState);
    // In the depot tree "a.c" gets the depot path "//depot/a.c" and whatever local path was
    // passed, empty meaning unmapped. In the workspace tree the local path is the file's own path
    // under the root, the depot path is again "//depot/a.c", and the local argument is ignored.
    s->depotPath = depot ? f->path() : "//depot/" + name;
    s->localPath = depot ? local : f->path();
    s->disposition = disposition;
    // The state is stored before the row is listed, so the tree never shows the file without it.
    stash->fileManager()->setState(f->key(), s);
    return add(f);
  }
  Ptr<Obj::Object> folder(const QString& name) { return add(stash->createDirectory(anchor + "/" + name)); }
  bool enabled(const StringID& command) {
    QAction action(nullptr);
    // Starts enabled so that false means the view switched the command off. A command the view
    // leaves alone therefore reads as true.
    action.setEnabled(true);
    view->customizeAction(command, &action);
    return action.isEnabled();
  }

  QTemporaryDir rootDir;
  MarkWorkspace* ws = nullptr;
  // Belongs to the workspace and is gone once the base TearDown has run.
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Shell::DirectoryTreeView> view;
  QString anchor;
  Obj::ChildTable table;
};

TEST_F(ShellDirectoryTreeViewTest, EmptySpaceOffersTheTreesFilterAndSortAndARowItsObjectsMenu) {
  ObjectCommands();
  Gui::CommandHandlerMap handlers;
  // Without a handler for opening, the file's own menu would have no entry to show.
  handlers.registerHandler(CMD_OPEN_FILE, new OpenTaker);
  for (bool depot : {true, false}) {
    SCOPED_TRACE(depot);
    make(depot);
    Ptr<Obj::Object> row = file("a.c", Op::FileDisp_InDepot);
    view->show();
    QString name;
    QStringList titles;
    int shown = 0;
    QTimer poll;
    // The menu runs its own event loop inside sendEvent, so the test cannot look at it afterwards.
    // The timer fires within that loop, notes the menu's name and titles, and closes it, which
    // lets sendEvent return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      ++shown;
      name = menu->objectName();
      titles = Titles(menu);
      menu->close();
    });
    poll.start(10);
    // The view is 300 by 300 and holds only a few short rows, so this point lies below them; the
    // assertion confirms it.
    const QPoint empty(20, 250);
    ASSERT_FALSE(view->indexAt(empty).isValid());
    QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, empty, view->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(view->viewport(), &onEmpty);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(name, "contextMenu");
    EXPECT_EQ(titles, QStringList({depot ? "Filter Depot Tree" : "Filter Workspace Tree", "Sort By"}));

    // A workspace file is valid at once, so it has a menu of its own.
    if (depot) continue;
    const QPoint on = view->visualRect(at(row)).center();
    ASSERT_TRUE(view->indexAt(on).isValid());
    view->setCurrentIndex(view->indexAt(on));
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, on, view->viewport()->mapToGlobal(on));
    QApplication::sendEvent(view->viewport(), &onRow);
    // The count carries on from the empty-space menu of the same round: one from there and one for
    // the row.
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(titles.contains("Sort By")) << "the file's own menu";
    EXPECT_FALSE(titles.isEmpty());
  }
}

TEST_F(ShellDirectoryTreeViewTest, TheMovesToTheOtherTreeFollowTheTreeTheSelectionAndTheConnection) {
  // A file on disk in the workspace, and one without a workspace copy.
  const QString onDisk = rootDir.filePath("here.c");
  QFile f(onDisk);
  // Only the file's existence matters, so it is left empty.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  make(false);
  Ptr<Obj::Object> notInDepot = file("new.c", Op::FileDisp_NotInDepot);
  Ptr<Obj::Object> inDepot = file("old.c", Op::FileDisp_InDepot);
  Ptr<Obj::Object> dir = folder("dir");
  // The move needs exactly one selected row, either a folder or a file that is in the depot. A
  // folder and a depot file would each do alone, yet together they are refused.
  const struct {
    QVector<Ptr<Obj::Object>> selected;
    bool showInDepot;
  } workspaceTree[] = {{{notInDepot}, false}, {{dir}, true}, {{inDepot}, true}, {{dir, inDepot}, false}, {{}, false}};
  for (const auto& c : workspaceTree) {
    SCOPED_TRACE(c.selected.size());
    select(c.selected);
    EXPECT_EQ(enabled(CMD_SHOW_IN_DEPOT), c.showInDepot);
    EXPECT_FALSE(enabled(CMD_SHOW_IN_WORKSPACE)) << "never in the workspace tree";
  }

  make(true);
  Ptr<Obj::Object> noCopy = file("gone.c", Op::FileDisp_InDepot);
  Ptr<Obj::Object> copy = file("here.c", Op::FileDisp_InDepot, onDisk);
  // Gives the object cache a local state for the file on disk before the cases ask about its
  // workspace copy.
  Obj::ObjectCache::Instance()->createLocalState(stash, onDisk);
  Ptr<Obj::Object> depotDir = folder("dir");
  // Again one row at a time: a folder, or a file that has a workspace copy. The file gone.c has no
  // local path and is refused.
  const struct {
    QVector<Ptr<Obj::Object>> selected;
    bool showInWorkspace;
  } depotTree[] = {{{noCopy}, false}, {{copy}, true}, {{depotDir}, true}, {{copy, depotDir}, false}};
  for (const auto& c : depotTree) {
    SCOPED_TRACE(c.selected.size());
    select(c.selected);
    EXPECT_EQ(enabled(CMD_SHOW_IN_WORKSPACE), c.showInWorkspace);
    EXPECT_FALSE(enabled(CMD_SHOW_IN_DEPOT)) << "never in the depot tree";
  }

  // Unreachable: the depot move is neither taken nor enabled. The views
  // take the moves in the visual client only.
  const Platform::AppKey key = Platform::getAppKey();
  Platform::SetApplication(Platform::QXVAppKey);
  make(false);
  select({folder("dir")});
  // Both answers are yes while connected, so the refusals below come from the lost connection
  // alone.
  EXPECT_TRUE(view->recognizesCommand(CMD_SHOW_IN_DEPOT));
  EXPECT_TRUE(enabled(CMD_SHOW_IN_DEPOT));
  ws->fake()->scheduler()->setStatus(Op::CS_Unavailable, Op::Message());
  ASSERT_EQ(ws->fake()->status(), Op::CS_Unavailable);
  EXPECT_FALSE(view->recognizesCommand(CMD_SHOW_IN_DEPOT));
  EXPECT_FALSE(enabled(CMD_SHOW_IN_DEPOT));
  // Losing the server does not take away the move to the workspace tree.
  EXPECT_TRUE(view->recognizesCommand(CMD_SHOW_IN_WORKSPACE));
  // The application key is global to the process, so it is put back for the tests that follow.
  Platform::SetApplication(key);
}

TEST_F(ShellDirectoryTreeViewTest, OnlyAFileOpenedByTheUserShowsInThePendingChange) {
  make(true);
  Ptr<Obj::Object> opened = file("open.c", Op::FileDisp_InDepot);
  // Edits the stored state in place; file() put it there with only paths and disposition.
  Obj::FileState* s = qobject_cast<Obj::File*>(opened.get())->state();
  s->openAction = Op::FileAction_Edit;
  s->actionOwnerIsCurrent = true;
  Ptr<Obj::Object> other = file("other.c", Op::FileDisp_InDepot);
  // Same open action as the first file but without the current user as its owner, so ownership is
  // the only difference between the two.
  qobject_cast<Obj::File*>(other.get())->state()->openAction = Op::FileAction_Edit;
  // Two rows are refused even though one of them qualifies alone.
  const struct {
    QVector<Ptr<Obj::Object>> selected;
    bool enabled;
  } cases[] = {{{opened}, true}, {{other}, false}, {{opened, other}, false}, {{folder("d")}, false}};
  for (const auto& c : cases) {
    select(c.selected);
    EXPECT_EQ(enabled(CMD_SHOW_IN_PENDING), c.enabled) << c.selected.first()->name().toStdString();
  }

  QList<Obj::Object*> requested;
  QObject::connect(ws->selectionManager(), &Gui::SelectionManager::pendingSelectionRequested,
                   [&](Obj::Object* o) { requested << o; });
  select({opened});
  // The command counts as handled whether or not there is anything to show; only the signal tells
  // whether a pending change was asked for.
  EXPECT_TRUE(view->handleCommand(CMD_SHOW_IN_PENDING, QVariant()));
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested[0], opened.get());
  select({folder("e")});
  EXPECT_TRUE(view->handleCommand(CMD_SHOW_IN_PENDING, QVariant())) << "a folder has no pending change";
  select({});
  EXPECT_TRUE(view->handleCommand(CMD_SHOW_IN_PENDING, QVariant()));
  // Still the one request from the opened file: neither the folder nor the empty selection sent
  // another.
  EXPECT_EQ(requested.size(), 1);
}

TEST_F(ShellDirectoryTreeViewTest, AddingToTheViewNeedsAnUnmappedFileOrAFolderInAPlainWorkspaceWithoutItsWindow) {
  ObjectCommands();
  make(true);
  EXPECT_TRUE(view->recognizesCommand(CMD_ADD_TO_WORKSPACE));
  EXPECT_FALSE(view->recognizesCommand(CMD_PREFS));
  // A local path makes these two files mapped; u.c below has none.
  Ptr<Obj::Object> mapped = file("m.c", Op::FileDisp_InDepot, rootDir.filePath("m.c"));
  Ptr<Obj::Object> mapped2 = file("n.c", Op::FileDisp_InDepot, rootDir.filePath("n.c"));
  Ptr<Obj::Object> unmapped = file("u.c", Op::FileDisp_NotMapped);
  Ptr<Obj::Object> dir = folder("dir");
  // Not a row of a tree: asked directly.
  Ptr<Obj::Object> shelved(stash->createShelveFile("//depot/s.c", "7").get());
  // One addable row is enough, an unmapped file or a folder, even beside mapped files. Mapped
  // files alone or an empty selection are refused.
  const struct {
    const char* name;
    QVector<Ptr<Obj::Object>> selected;
    bool enabled;
  } cases[] = {{"mapped, then unmapped", {mapped, unmapped}, true},
               {"mapped only", {mapped, mapped2}, false},
               {"a folder", {mapped, dir}, true},
               {"nothing", {}, false}};
  // Uses the shared action and not enabled(), because the text that the view sets on it is checked
  // further down.
  CmdAction* action = ActionStore::Global()->findAction(CMD_ADD_TO_WORKSPACE);
  ASSERT_TRUE(action);
  for (const auto& c : cases) {
    select(c.selected);
    // The previous case may have left the shared action disabled.
    action->setEnabled(true);
    view->customizeAction(CMD_ADD_TO_WORKSPACE, action);
    EXPECT_EQ(action->isEnabled(), c.enabled) << c.name;
  }
  EXPECT_TRUE(view->canAddToWorkspace({shelved})) << "neither file nor folder";
  // A shelved file passes alone but does not carry a mapped file with it, unlike the folder and
  // the unmapped file in the cases above.
  EXPECT_FALSE(view->canAddToWorkspace({shelved, mapped}));
  select({unmapped});
  view->customizeAction(CMD_ADD_TO_WORKSPACE, action);
  // With one row selected the text is the default one for a count of 1, naming that object.
  EXPECT_EQ(action->text(), action->defaultMenuText(1, unmapped->typeAndNameAbbrev()));

  // The workspace tree, and the workspace's own window open.
  make(false);
  select({folder("x")});
  EXPECT_FALSE(enabled(CMD_ADD_TO_WORKSPACE));
  make(true);
  select({folder("y")});
  // Shows that the command is available before the window is registered, so the next check
  // measures the window alone.
  ASSERT_TRUE(enabled(CMD_ADD_TO_WORKSPACE));
  QWidget editor;
  const Ptr<Obj::Client> client = stash->client();
  ASSERT_TRUE(client);
  // The window is registered under the client object itself, which is how the view can tell that
  // this workspace is being edited.
  ws->windowManager()->registerWindow(Ptr<Obj::Object>(client.get()), &editor);
  EXPECT_FALSE(enabled(CMD_ADD_TO_WORKSPACE));
  // The editor is a local of this test, so its registration must not outlast it.
  ws->windowManager()->unregisterWindow(Ptr<Obj::Object>(client.get()), &editor);
  EXPECT_TRUE(enabled(CMD_ADD_TO_WORKSPACE));

  // A stream workspace.
  ws->fake()->script("spec -o client", ClientSpec({"Client 301 word", "Root 307 line",
                                                                     "Stream 314 word", "View 311 wlist"}));
  // The description read at the start failed; a retry waits its interval.
  const qint64 later = Obj::Clock::Now() + 3600 * 1000;
  // Freezes the clock one hour ahead, 3600 * 1000 milliseconds, which puts the retry interval
  // behind it without waiting.
  Obj::Clock::SetSource([later] { return later; });
  stash->refreshFormDesc(Obj::CLIENT, -1);
  // The form must know the Stream field before the row below supplies a value for it.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !client->formDesc().element("Stream").name().isEmpty(); }, 2000));
  Op::TagDict row;
  row.insert("Client", "ws");
  row.insert("Root", rootDir.path());
  row.insert("Stream", "//streams/main");
  client->updateData(row);
  Obj::Clock::SetSource(nullptr);
  ASSERT_TRUE(client->stream());
  // The folder y is still selected and was accepted a moment ago, so the stream is what refuses it
  // now.
  EXPECT_FALSE(enabled(CMD_ADD_TO_WORKSPACE));
}

TEST_F(ShellDirectoryTreeViewTest, TheMovesTriggerTheMainWindowsTabs) {
  Shell::MainWindow::WindowCommands();
  make(false);
  auto* taker = new TabTaker;
  // The window takes ownership and deletes the taker in TearDown. Setting a parent also hides a
  // widget, hence the show() that follows.
  taker->setParent(windowOf(ws));
  taker->show();
  taker->setFocus();
  // Focus arrives through the event loop, so the test waits until the taker really has it before
  // it sends commands.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return QApplication::focusWidget() == taker; }, 2000));
  // Nothing is selected here. History, details and find each open their tab regardless, while the
  // two tree moves are handled but open none.
  const struct {
    const StringID* command;
    QList<int> tabs;
  } cases[] = {{&CMD_REVISION_HISTORY, {3}}, {&CMD_FILE_DETAILS, {2}}, {&CMD_FIND_FILES, {4}},
               {&CMD_SHOW_IN_DEPOT, {}}, {&CMD_SHOW_IN_WORKSPACE, {}}};
  for (const auto& c : cases) {
    taker->tabs.clear();
    EXPECT_TRUE(view->handleCommand(*c.command, QVariant()));
    EXPECT_EQ(taker->tabs, c.tabs) << c.command->bytes().constData();
  }
  // With a selection the moves to the trees show them.
  select({folder("dir")});
  taker->tabs.clear();
  EXPECT_TRUE(view->handleCommand(CMD_SHOW_IN_DEPOT, QVariant()));
  EXPECT_TRUE(view->handleCommand(CMD_SHOW_IN_WORKSPACE, QVariant()));
  // Tab 0 is for the depot tree and tab 1 for the workspace tree, in the order of the two calls.
  EXPECT_EQ(taker->tabs, QList<int>({0, 1}));
}

}  // namespace

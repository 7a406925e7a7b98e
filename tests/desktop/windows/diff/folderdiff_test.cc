// The folder diff window over a context and engine of a test store and
// hand-made rows: refusing a context, the window kinds, the toolbar's
// order, the keys, the counts, the filter summary, the titles, the context
// menu with a custom tool, the workspace change, the shared mask table,
// and closing it alone.

#include "desktop/windows/diff/folderdiff.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "desktop/agents/mapentrytable.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/definitions/customtooldef.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/folderdiffcommands.h"
#include "desktop/shell/application.h"
#include "desktop/shell/loghandler.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspacemanager.h"
#include "desktop/tools/qxvtools.h"
#include "desktop/widgets/editfiltereditor.h"
#include "desktop/widgets/filtercontainereditor.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/fdrdqueryeditordelegates.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/diff/uifilterdialog.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

// Drives the folder diff window without a server: the fixture builds a context with two linked
// queries, a window on that context and a small tree of rows whose difference flags are set by
// hand. TwoSides comes first and its context is handed to Window; rows are added after Tree and
// reach the window or its view through startLoading. The tests then send commands, keys or signals
// and read back labels, menus, toolbar and filters. Tools, workspace registrations and the
// application pointer are shared by the whole process, so they are reset after use. Windows and
// contexts may be freed by deferred deletion, which is why tests flush events before checking that
// they are gone.
const unsigned kUnique = FolderRow::UNIQUE;
const unsigned kContent = FolderRow::CONTENT;

// Gives the command id for a command action. Other actions read as class and text, so a plain
// QAction named Foo becomes "<QAction:Foo>" and still shows up in a comparison or failure message.
QString Id(QAction* a) {
  auto* c = qobject_cast<CmdAction*>(a);
  return c ? QString::fromLatin1(c->commandID().bytes()) : QString("<%1:%2>").arg(a->metaObject()->className(), a->text());
}

// An application whose active workspace is the one of the active window,
// which custom tools need before they are offered.
class ToolApplication : public Shell::Application {
 public:
  explicit ToolApplication(const QString& folder) : Application(folder, formatter) {}
  bool showWorkspace(const Op::Configuration&, bool) override { return true; }
  Shell::Workspace* createWorkspace(const Shell::WorkspaceScopeName&) override { return nullptr; }

 private:
  Shell::LogFormatter formatter;
};

// Fixture with one window at a time. The window is held by a QPointer because it can delete itself
// on closing; depot and work hold references, since the queries link to each other by raw pointer.
class FolderDiffTest : public FolderViewFixture {
 protected:
  // The window goes first, then what it left for deferred deletion, and only then the base fixture
  // with the workspace. The tool list belongs to a singleton and would otherwise carry over into
  // the next test.
  void TearDown() override {
    delete window.data();
    Flush();
    QXVTools::Instance()->setTools({});
    FolderViewFixture::TearDown();
  }
  // A context whose engine compares depot against workspace; pairing the
  // two at the same path makes a workspace comparison.
  DiffContext* TwoSides(const Op::FileSpecLimit& depotLimit, bool samePath) {
    DiffContext* context = Context(Obj::Diff::ERROR_NONE, Obj::Diff::FOLDER);
    // Here Query(...) calls a helper that makes a diff query. The filter query class has the same
    // name, which is why the tests write ::Query where they mean that type.
    depot = Query(false, "//depot/a", depotLimit);
    work = Query(true, local);
    // Linked as the engine links them: each to the next one.
    depot->mSecondQuery = work.get();
    work->mFirstQuery = depot.get();
    if (samePath) work->setDepotPath("//depot/a");
    // Depot first and workspace second gives panes 0 and 1. The list holds its own references, so
    // an earlier context keeps its queries when a test calls TwoSides again and the two members
    // are replaced.
    context->agent()->mQueries << Ptr<Obj::Object>(depot.get()) << Ptr<Obj::Object>(work.get());
    return context;
  }
  // Makes the window and hands it the context. Closing it deletes it, after which the member reads
  // null. A failed init is only an EXPECT, because gtest's ASSERT cannot be used in a function
  // that returns a value.
  FolderDiff* Window(DiffContext* context) {
    window = new FolderDiff(ws.get(), nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_TRUE(window->init(context));
    return window;
  }
  // root -> top -> rows, depot pane 0 and workspace pane 1.
  FolderRow* Tree() {
    tree = new FolderRow(stash, nullptr, "root");
    AddTop();
    return tree;
  }
  // Three content and two unique rows.
  void FiveRows() {
    Tree();
    Add("c1.c")->setDiffProp(0, kContent);
    Add("c2.c")->setDiffProp(0, kContent);
    Add("c3.c")->setDiffProp(0, kContent);
    // One file is unique to the workspace pane and the other to the depot pane, so a unique count
    // of 2 proves that both sides are counted.
    Add("u1.c", false, 1)->setDiffProp(1, kUnique);
    Add("u2.c", false, 0)->setDiffProp(0, kUnique);
  }
  // Turns the toolbar into a list of names: "|" for a separator, the object name of an embedded
  // widget, otherwise the action's id. Widget actions are tested before the general case, as they
  // are known by their widget.
  QStringList ToolbarShape() const {
    QStringList shape;
    for (QAction* a : window->toolBar()->actions()) {
      if (a->isSeparator())
        shape << "|";
      else if (auto* w = qobject_cast<QWidgetAction*>(a))
        shape << w->defaultWidget()->objectName();
      else
        shape << Id(a);
    }
    return shape;
  }
  QString Summary() const { return window->filterSummary()->toPlainText(); }

  Ptr<Obj::DiffQuery> depot;
  Ptr<Obj::DiffQuery> work;
  QPointer<FolderDiff> window;
};

TEST_F(FolderDiffTest, AWindowWithoutAContextOrEngineRefusesItAndEndsNoContext) {
  // On the stack and without WA_DeleteOnClose, so nothing but the end of the scope destroys it.
  FolderDiff lone(ws.get(), nullptr, Qt::Window);
  EXPECT_EQ(lone.objectName(), "FolderDiffWindow");
  EXPECT_FALSE(lone.init(nullptr));
  // A refused init leaves no view behind, and sizeHint must still work without one.
  EXPECT_FALSE(lone.folderView());
  EXPECT_EQ(lone.sizeHint(), QSize(640, 480));

  // A context that lost its engine is refused too, and outlives the window.
  DiffContext* context = new DiffContext(ws.get());
  QPointer<DiffContext> alive(context);
  {
    FolderDiff other(ws.get(), nullptr, Qt::Window);
    EXPECT_FALSE(other.init(context));
  }
  // The inner window is already destroyed. Flushing now would carry out a deletion it had
  // scheduled for the context, so the check that follows also covers a delayed one.
  Flush();
  EXPECT_TRUE(alive);
  // The refused context was never taken over, so the test frees it.
  delete context;
}

TEST_F(FolderDiffTest, TheComparisonsKindDecidesTheOfflineToggleAndTheViewsModes) {
  // The part of the toolbar common to all the cases, in order. Where the offline toggle is
  // offered, it and a separator come before this.
  const QStringList tail = {"FD_FilterIdentical", "FD_FilterUnique", "FD_FilterContent", "|", "FD_FilterClear",
                            "SavedFiltersButton", "|", "diffLabel", "FD_PrevDiff", "FD_NextDiff", "|",
                            "FD_ViewTree", "FD_ViewFlat", "|", "showHelp", "spacer", "unique", "uniqueLabel",
                            "content", "contentLabel"};
  // The toggle needs a workspace comparison: the same depot path on both sides and the depot side
  // at the have revision. Changing either the limit or the path removes it. Reconcile mode has it
  // switched on from the start and limits the view further through mRedAlertOnly.
  const struct {
    const char* name;
    bool reconcile;
    Op::FileSpecLimit limit;
    bool samePath;
    const char* objectName;
    bool toggle;
    bool checked;
    bool workspaceMode;
    bool redAlertOnly;
  } cases[] = {
      {"reconcile offline", true, Op::FileSpecLimit::Have, true, "ReconcileOfflineWindow", true, true, true, true},
      {"same path at have", false, Op::FileSpecLimit::Have, true, "FolderDiffWindow", true, false, true, false},
      {"same path at head", false, Op::FileSpecLimit::Head, true, "FolderDiffWindow", false, false, false, false},
      {"other paths at have", false, Op::FileSpecLimit::Have, false, "FolderDiffWindow", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiffContext* context = TwoSides(c.limit, c.samePath);
    // Must be set before the window is initialised: the constructor names the window
    // "FolderDiffWindow", and init changes that for a reconcile context.
    context->setReconcileMode(c.reconcile);
    FolderDiff* w = Window(context);
    EXPECT_EQ(w->objectName(), c.objectName);
    EXPECT_EQ(w->folderView()->mWorkspaceMode, c.workspaceMode);
    EXPECT_EQ(w->folderView()->mRedAlertOnly, c.redAlertOnly);
    QStringList expected = tail;
    if (c.toggle) expected = QStringList({"FD_FilterOffline", "|"}) + tail;
    // Joined into one string, so a failure shows both complete orders side by side.
    EXPECT_EQ(ToolbarShape().join(' '), expected.join(' '));
    if (c.toggle) {
      QAction* offline = w->toolBar()->actions().first();
      EXPECT_EQ(offline->isChecked(), c.checked);
      EXPECT_EQ(offline->statusTip(), "Show only offline work");
    }
    EXPECT_EQ(w->toolBar()->objectName(), "toolbar");
    EXPECT_TRUE(w->toolBar()->isMovable());
    EXPECT_EQ(w->minimumSize(), QSize(640, 480));
    // Each case needs its own window, and the old one must be gone with its context before the
    // next is built.
    delete w;
    Flush();
  }
}

TEST_F(FolderDiffTest, SpaceTogglesTheFocusFolderOnceAndRightHasNoWindowAction) {
  FolderDiff* w = Window(TwoSides(Op::FileSpecLimit::Head, false));
  // Collects the window's actions bound to Space. There must be just one, since Qt triggers
  // neither of two enabled actions that share a shortcut in the same context.
  QList<CmdAction*> spaced;
  for (QAction* a : w->actions()) {
    if (a->shortcuts().contains(QKeySequence(Qt::Key_Space))) spaced << qobject_cast<CmdAction*>(a);
    EXPECT_FALSE(a->shortcuts().contains(QKeySequence(Qt::Key_Right))) << Id(a).toStdString();
  }
  ASSERT_EQ(spaced.size(), 1);
  ASSERT_TRUE(spaced[0]);
  EXPECT_EQ(spaced[0]->commandID(), CMD_FD_TOGGLE_OPEN);

  Tree();
  FolderRow* folder = Add("sub", true);
  Add("sub/x.c")->setDiffProp(0, kContent);
  Add("z.c")->setDiffProp(0, kContent);
  w->startLoading(tree);
  w->resize(800, 600);
  w->show();
  QApplication::setActiveWindow(w);
  // Qt delivers shortcuts only to the active window, so the key presses below would have no effect
  // before this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  w->folderView()->setViewSelection(0, folder);
  ASSERT_EQ(w->folderView()->focusRow(), folder);
  // The starting state is read rather than assumed; the checks only ask that it flips and flips
  // back.
  const bool open = folder->getProperty(SwooshRow::OPEN);
  QSignalSpy fired(spaced[0], &QAction::triggered);
  QTest::keyClick(w->folderView(), Qt::Key_Space);
  // The signal count alone would not do: toggling twice for one key would leave the folder as it
  // was, which the comparison after this rules out.
  EXPECT_EQ(fired.size(), 1);
  // Run once: through the view's slot, not through the responder chain too.
  EXPECT_NE(folder->getProperty(SwooshRow::OPEN), open);
  EXPECT_EQ(w->folderView()->focusRow(), folder);
  QTest::keyClick(w->folderView(), Qt::Key_Space);
  EXPECT_EQ(folder->getProperty(SwooshRow::OPEN), open);

  // Down is the window's; Shift+Up is left to the view's own keys.
  for (QAction* a : w->actions())
    for (const QKeySequence& k : {QKeySequence(Qt::SHIFT | Qt::Key_Up), QKeySequence(Qt::SHIFT | Qt::Key_Down),
                                  QKeySequence(Qt::Key_Tab), QKeySequence(Qt::Key_Backtab)})
      EXPECT_FALSE(a->shortcuts().contains(k)) << Id(a).toStdString();
  // Moves the focus off the folder, so that Shift+Up has a row to come back from.
  QTest::keyClick(w->folderView(), Qt::Key_Down);
  SwooshRow* below = w->folderView()->focusRow();
  ASSERT_TRUE(below);
  EXPECT_NE(below, folder);
  QTest::keyClick(w->folderView(), Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(w->folderView()->focusRow(), folder);
  // Either pane will do: the point is that the row is selected after Shift+Up, not which side
  // holds the selection.
  EXPECT_TRUE(folder->isSelected(0) || folder->isSelected(1));
}

TEST_F(FolderDiffTest, CountsWithoutACurrentRowAndTheFilterSummary) {
  FolderDiff* w = Window(TwoSides(Op::FileSpecLimit::Head, false));
  EXPECT_EQ(Summary(), "Filter: none applied");
  // With no filter applied the text is grey, which shows only in the HTML and not in the plain
  // text.
  EXPECT_TRUE(w->filterSummary()->toHtml().contains("#808080")) << w->filterSummary()->toHtml().toStdString();
  FiveRows();
  // Loads the view directly instead of through the window. No row has the focus then, which the
  // next line makes sure of, as the position 0 below depends on it.
  w->folderView()->startLoading(tree, false);
  ASSERT_FALSE(w->folderView()->focusRow());
  w->updateDiffCounts();
  // The total is the 3 content rows plus the 2 unique rows; the position is 0 because there is no
  // current row.
  EXPECT_EQ(w->diffLabel()->text(), "   Diff: 0 of 5  ");
  EXPECT_EQ(w->uniqueLabel()->text(), "  Unique files: 2    ");
  EXPECT_EQ(w->contentLabel()->text(), "  File differences: 3  ");

  // A filter applied, then cleared through the window's command.
  w->filterDialog()->filterQuery(Query::CompoundQuery(
      ::Query::CompoundTypeAnd, {::Query::ComparisonQuery(FD_QueryEditorDelegate::FileNameKey(),
                                                      Query::ComparisonTypeBeginsWith,
                                                      QueryExpression(QueryExpression::TypeConstantValue, "c", true))}));
  // The summary is put together from the property's title, the word for the comparison and the
  // value in quotes.
  EXPECT_EQ(Summary(), "Filter: File Name starts with \"c\"");
  // One filter is there from the start and the applied one is added to it, giving 2. Clearing
  // removes only the added one.
  EXPECT_EQ(w->folderView()->filterList().size(), 2);
  EXPECT_TRUE(w->handleCommand(CMD_FD_FILTER_CLEAR, QVariant()));
  EXPECT_EQ(Summary(), "Filter: none applied");
  EXPECT_EQ(w->folderView()->filterList().size(), 1);

  // The view's dialog command opens the dialog.
  w->handleCommand(CMD_FD_FILTER_DIALOG, QVariant());
  EXPECT_TRUE(w->filterDialog()->isVisible());
  EXPECT_EQ(w->filterDialog()->parentWidget(), w);
  // Compared as a whole, so an extra window flag would fail too.
  EXPECT_EQ(w->filterDialog()->windowFlags(), Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
}

TEST_F(FolderDiffTest, WindowAndPaneTitles) {
  const QString config = stash->configuration().clientPortUserString();
  ASSERT_FALSE(config.isEmpty());
  DiffContext* context = TwoSides(Op::FileSpecLimit::Head, false);
  EXPECT_EQ(FolderDiff::CalcWindowTitle(context), "Folder Diff    (" + config + ")");
  // Without a context there is no connection to name, and the bracketed part is left out.
  EXPECT_EQ(FolderDiff::CalcWindowTitle(nullptr), "Folder Diff");
  FolderDiff* w = Window(context);
  EXPECT_EQ(w->windowTitle(), "Folder Diff    (" + config + ")");

  // A slash at the end of a path is not doubled: "//depot/main" and "//depot/main/" both lead to
  // "//depot/main/...". The marks "#" and "@" are taken off the revision, so "#3" reads "rev 3"
  // and "@12" reads "@changelist 12". A limit that is not set adds no bracket on the depot side,
  // while a local path reads "workspace rev".
  const struct {
    bool isLocal;
    const char* path;
    Op::FileSpecLimit limit;
    QString expected;
  } panes[] = {
      {false, "//depot/main", Op::FileSpecLimit::Head, "//depot/main/...(latest rev)"},
      {false, "//depot/main/", Op::FileSpecLimit::Have, "//depot/main/...(have rev)"},
      {false, "//depot/main", Op::FileSpecLimit(Op::RevisionLimit, "#3", Op::OperatorNone), "//depot/main/...(rev 3)"},
      {false, "//depot/main", Op::FileSpecLimit(Op::LabelLimit, "@v1", Op::OperatorNone),
       "//depot/main/...(@label v1)"},
      {false, "//depot/main", Op::FileSpecLimit(Op::ChangeLimit, "@12", Op::OperatorNone),
       "//depot/main/...(@changelist 12)"},
      {false, "//depot/main", Op::FileSpecLimit(), "//depot/main/..."},
      {true, "/ws/main", Op::FileSpecLimit(), "/ws/main" + QString(QDir::separator()) + "...(workspace rev)"},
      {true, "/ws/main/", Op::FileSpecLimit(), "/ws/main/...(workspace rev)"},
  };
  for (const auto& p : panes)
    EXPECT_EQ(w->calcPaneTitle(Query(p.isLocal, p.path, p.limit).get(), 0), p.expected) << p.path;
  // A query without a path gets a null title, not just "..." with a revision.
  EXPECT_TRUE(w->calcPaneTitle(Query(false, "", Op::FileSpecLimit::Head).get(), 0).isNull());

  // A branch comparison: the mapping's name, and each side's common folder.
  DiffContext* branched = TwoSides(Op::FileSpecLimit::Head, false);
  DiffAgent* agent = branched->agent();
  agent->mBranch = Ptr<Obj::Branch>(new Obj::Branch(stash, "b1"));
  EXPECT_EQ(FolderDiff::CalcWindowTitle(branched), "Folder Diff Mapping b1   (" + config + ")");
  agent->mMapEntryTable = new MapEntryTable;
  // The left sides share the folder //depot/main, which becomes the title of pane 0. The right
  // sides "nodir" and "nodir2" share letters but no folder, so pane 1 is left with "...".
  agent->mMapEntryTable->set({Ptr<MapEntry>(new MapEntry("//depot/main/a/...", "nodir", MapEntry::Include)),
                              Ptr<MapEntry>(new MapEntry("//depot/main/b/...", "nodir2", MapEntry::Include))});
  // Both arguments go in at once: a "%2" in the connection stays as it is.
  DiffRequestTest::FakeWorkspace marked("0047Clients");
  ASSERT_EQ(marked.init(ShellTest::Config(QStringLiteral("ws%2")), false), Op::CCS_Ok);
  {
    DiffContext plain(&marked);
    EXPECT_EQ(FolderDiff::CalcWindowTitle(&plain),
              "Folder Diff    (" + marked.stash()->configuration().clientPortUserString() + ")");
    EXPECT_TRUE(FolderDiff::CalcWindowTitle(&plain).contains("ws%2"));
  }

  FolderDiff* other = new FolderDiff(ws.get(), nullptr, Qt::Window);
  ASSERT_TRUE(other->init(branched));
  // No query is passed, so the title can only come from the branch mapping held by the context's
  // engine.
  EXPECT_EQ(other->calcPaneTitle(nullptr, 0), "//depot/main/...");
  EXPECT_EQ(other->calcPaneTitle(nullptr, 1), "...");
  // The fixture tracks only the window made by Window(), so this second one is deleted by hand.
  delete other;
}

TEST_F(FolderDiffTest, TheContextMenuShowsEnabledEntriesAndTheOneContextTool) {
  auto* inMenu = new CustomToolDef;
  inMenu->name = "Ctx";
  inMenu->command = "true";
  inMenu->arguments = "%f";
  inMenu->addToContext = true;
  // Same command and arguments as the first tool; only addToContext differs, so that flag alone
  // decides which one is offered.
  auto* notInMenu = new CustomToolDef;
  notInMenu->name = "Plain";
  notInMenu->command = "true";
  notInMenu->arguments = "%f";
  QXVTools::Instance()->setTools({inMenu, notInMenu});
  ToolApplication app(root.path());
  // A static pointer to a local object. It must be cleared before app goes out of scope, which the
  // guard below does.
  Shell::Application::dApp = &app;
  const Shell::WorkspaceId id(ws->configuration());
  Shell::WorkspaceManager::Instance()->insertWorkspace(id, ws.get());
  // Undone however the test ends.
  struct Undo {
    const Shell::WorkspaceId& id;
    ~Undo() {
      Shell::WorkspaceManager::Instance()->removeWorkspace(id);
      Shell::Application::dApp = nullptr;
    }
  } undo{id};

  FolderDiff* w = Window(TwoSides(Op::FileSpecLimit::Head, false));
  Tree();
  // The file exists only on the workspace side, so it has to be selected in pane 1.
  FolderRow* file = Add("c.c", false, 1);
  file->setDiffProp(1, kUnique);
  Add("d.c")->setDiffProp(0, kContent);
  w->startLoading(tree);
  ws->windowManager()->registerWindow(w, w);
  // Entries are enabled through the window as the command target, as when
  // the user right-clicks in it.
  w->show();
  QApplication::setActiveWindow(w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  w->folderView()->setViewSelection(1, file);
  // Makes sure that one row is selected before the menu is built, as the entries depend on the
  // selection.
  ASSERT_EQ(w->folderView()->calcSelState().mRowCount, 1);
  w->buildContextMenu();
  const QList<QAction*> items = w->contextMenu()->actions();
  EXPECT_EQ(w->contextMenu()->objectName(), "contextMenu");
  // The smallest menu that fits the checks is one command, a separator and the tool; the indexing
  // from the end below needs at least these three.
  ASSERT_GE(items.size(), 3);
  QStringList all;
  for (QAction* a : items) all << (a->isSeparator() ? "|" : Id(a));
  SCOPED_TRACE(all.join(' ').toStdString());
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());
  EXPECT_EQ(items.last()->text(), "Ctx");
  QStringList ids;
  // Leaves out the last two items, the separator and the tool. A separator may be neither the
  // first item nor follow another one, so a group whose entries all dropped out must not leave a
  // double line. Submenus are not checked for being enabled.
  for (int i = 0; i < items.size() - 2; ++i) {
    QAction* a = items[i];
    ids << (a->isSeparator() ? "|" : Id(a));
    if (a->isSeparator()) {
      EXPECT_GT(i, 0);
      EXPECT_FALSE(items[i - 1]->isSeparator()) << i;
    } else if (!a->menu()) {
      EXPECT_TRUE(a->isEnabled()) << Id(a).toStdString();
    }
  }
  // The command part must not end in a separator of its own, or two would stand before the tool.
  EXPECT_FALSE(items[items.size() - 3]->isSeparator());
  EXPECT_FALSE(ids.contains("viewRevisionChange")) << ids.join(' ').toStdString();
  EXPECT_FALSE(ids.contains("Plain"));
  EXPECT_TRUE(ids.contains("openFile")) << ids.join(' ').toStdString();
  ws->windowManager()->unregisterWindow(w, w);
}

TEST_F(FolderDiffTest, AWorkspaceChangeClosesTheWindowAndAsksForARestartOnlyForAChangedRootOrView) {
  // A restart is due when the root or the view changed, unless the comparison is now on another
  // client: the last row has both changes set and still expects none.
  const struct {
    bool diffClient, root, view, restart;
  } cases[] = {{false, true, false, true}, {false, false, true, true}, {false, false, false, false},
               {true, true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1%2%3").arg(c.diffClient).arg(c.root).arg(c.view).toStdString());
    DiffContext* context = TwoSides(Op::FileSpecLimit::Head, false);
    // Watched through a QPointer, because the context can be deleted while the change is being
    // handled.
    QPointer<DiffContext> alive(context);
    FolderDiff* w = Window(context);
    // contextDone asks before a restart; the box is answered no.
    w->show();
    w->clientChanged(c.diffClient, c.root, c.view);
    // The flag can be read only while the context still exists; when it is already gone, the
    // checks after the flush have to be enough.
    if (alive) {
      EXPECT_EQ(context->mRestartWhenDone, c.restart);
    }
    // Carries out the pending deletions. Even where a restart was wanted both objects end here, as
    // the question was answered no.
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(alive.isNull());
  }
}

TEST_F(FolderDiffTest, TheSavedFiltersMenuOffersTheDialogTheManagerAndTheSavedFilters) {
  FolderDiff* w = Window(TwoSides(Op::FileSpecLimit::Head, false));
  auto* button = w->toolBar()->findChild<QToolButton*>("SavedFiltersButton");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->menu(), w->namedFiltersMenu());
  EXPECT_EQ(button->toolTip(), "Apply filter");
  EXPECT_EQ(w->namedFiltersMenu()->type(), Obj::DIFF_QUERY);
  // The menu fills itself on this signal, so emitting it stands in for opening the menu, without a
  // popup that would need closing.
  emit w->namedFiltersMenu()->aboutToShow();
  QStringList texts;
  for (QAction* a : w->namedFiltersMenu()->actions()) texts << a->text();
  EXPECT_EQ(texts, QStringList({"Filter...", "Manage Filters..."}));

  // A filter saved meanwhile shows at the next showing.
  {
    // A separate store with the same scope name and object type as the window's menu. Saving
    // through it acts like a change made elsewhere, which the menu must pick up by itself.
    QXVQueries store(ws->scopeName(), Obj::DIFF_QUERY, EditFilterEditor::FiltersTitle(Obj::DIFF_QUERY));
    QList<DefinitionElement*> saved;
    saved << new QueryDef(QStringLiteral("mine"), ::Query());
    store.saveQueries(saved);
    // The elements still belong to the test after saving, so it deletes them.
    DefinitionUtil::deleteAll(saved);
  }
  emit w->namedFiltersMenu()->aboutToShow();
  texts.clear();
  for (QAction* a : w->namedFiltersMenu()->actions()) texts << a->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("mine"))) << texts.join(QLatin1Char('|')).toStdString();

  // Index 1 is "Manage Filters..." and index 0 "Filter...", as the list above shows. The trigger
  // returns while the manager is still open, so it can be looked up as the active modal widget.
  w->namedFiltersMenu()->actions()[1]->trigger();
  QPointer<FilterContainerEditor> manager = qobject_cast<FilterContainerEditor*>(QApplication::activeModalWidget());
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->type(), Obj::DIFF_QUERY);
  EXPECT_EQ(manager->parentWidget(), w);
  // Masked, since the window may carry further flags; only these three are required.
  EXPECT_EQ(manager->windowFlags() & (Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
            Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  manager->close();
  // The manager is freed by deferred deletion after closing, so its event must be sent before the
  // pointer turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(manager.isNull());
  w->namedFiltersMenu()->actions()[0]->trigger();
  EXPECT_TRUE(w->filterDialog()->isVisible());

  // A saved filter chosen from the menu is applied.
  const ::Query saved = ::Query::CompoundQuery(
      ::Query::CompoundTypeAnd, {::Query::ComparisonQuery(FD_QueryEditorDelegate::FileNameKey(),
                                                      Query::ComparisonTypeEndsWith,
                                                      QueryExpression(QueryExpression::TypeConstantValue, ".h", true))});
  // Emitted directly, as the menu does when a saved filter is picked; the window has to apply the
  // query it carries.
  emit w->namedFiltersMenu()->changeFilter(saved);
  EXPECT_EQ(Summary(), "Filter: File Name ends with \".h\"");
  EXPECT_EQ(w->folderView()->filterList().size(), 2);
}

TEST_F(FolderDiffTest, OnTheMacTheToolbarStaysAndTheDialogIsAWindowWithoutClose) {
  // Must stand before the window is made, since the toolbar and the dialog flags are settled
  // during its construction and init.
  QxTest::ScopedPlatformID mac(1);
  FolderDiff* w = Window(TwoSides(Op::FileSpecLimit::Head, false));
  EXPECT_FALSE(w->toolBar()->isMovable());
  // CustomizeWindowHint switches off Qt's default title bar buttons. As no close button hint is
  // given, the title bar has none, matching the hidden button checked below.
  EXPECT_EQ(w->filterDialog()->windowFlags(),
            Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
  w->openFilters();
  EXPECT_TRUE(w->filterDialog()->isVisible());
  EXPECT_FALSE(w->filterDialog()->closeButton()->isVisible());
}

TEST_F(FolderDiffTest, TheMaskTableKeepsTheLastPairAndTheWindowRecognisesItsIds) {
  FolderDiff* w = Window(TwoSides(Op::FileSpecLimit::Head, false));
  // An id used by no command, because the mask table is reached through static calls and is shared
  // between windows; a real id would have its masks changed for the others.
  const StringID id("FD_TestOnlyCommand");
  EXPECT_FALSE(w->recognizesCommand(id));
  w->appendCmd(id, 3, 1);
  w->appendCmd(id, 6, 2);
  // The second pair replaces the first and is not merged with it: combining the bits would give 7
  // and 3 instead of 6 and 2.
  EXPECT_EQ(FolderDiff::actionData(id).singleMask, 6);
  EXPECT_EQ(FolderDiff::actionData(id).multiMask, 2);
  EXPECT_TRUE(w->recognizesCommand(id));
  // The list's masks stay; ids outside it got {0, 0}.
  EXPECT_EQ(FolderDiff::actionData(CMD_SYNC_CUSTOM).singleMask, 14);
  EXPECT_EQ(FolderDiff::actionData(CMD_SYNC_CUSTOM).multiMask, 15);
  // Being in the table is what counts, not the masks: this id is recognised although its single
  // mask is 0.
  EXPECT_TRUE(w->recognizesCommand(CMD_FD_FILTER_MENU));
  EXPECT_EQ(FolderDiff::actionData(CMD_FD_FILTER_MENU).singleMask, 0);
}

TEST_F(FolderDiffTest, ClosingTheWindowLeavesTheWorkspacesOtherWindowsOpen) {
  // Lives on the stack, so it has to be unregistered at the end, before it is destroyed.
  QWidget other;
  ws->windowManager()->registerAndShowWindow(&other, &other, false);
  FolderDiff* w = Window(TwoSides(Op::FileSpecLimit::Head, false));
  ws->windowManager()->registerAndShowWindow(w, w, false);
  // Closing only schedules the deletion, so the window's pointer is checked after the flush. The
  // other window must stay visible even though both are registered with the same manager.
  EXPECT_TRUE(w->close());
  Flush();
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(other.isVisible());
  ws->windowManager()->unregisterWindow(&other, &other);
}

}  // namespace

// The folder view's command side over rows and objects of a test store, with
// a handler that records what it is handed: the selection summary and the
// enabling of actions, the commands the view runs and those it hands on,
// double-clicks, drags and drops, tool tips, the status text of red
// alerts, copied names and the saved list of differences.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactionmanager.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/folderdiffcommands.h"
#include "desktop/gui/panes/filedetailspane.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/swoosh/swooshfilter.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

// The tests pass these both as the diff property or red alert of a cell and, with kUnique, as the
// view's filter mask.
const unsigned kUnique = FolderRow::UNIQUE;
const unsigned kContent = FolderRow::CONTENT;
const unsigned kIdentical = FolderRow::IDENTICAL;
const unsigned kRed = FolderRow::RED_ALERT;

// Gives each kind of object its own shape, so an expected string also fixes the type: a revision
// reads "//depot/a/a.c#3", a file is its bare path and a folder ends in a slash. The casts rest on
// objectType() alone. A null pointer gives "null", which lets the drag test compare a refused drag
// like any other result.
QString Describe(const Ptr<Obj::Object>& o) {
  if (!o) return QStringLiteral("null");
  switch (o->objectType()) {
    case Obj::FILE_REVISION: {
      auto* r = static_cast<Obj::FileRevision*>(o.get());
      return r->depotPath() + QLatin1Char('#') + r->revisionString();
    }
    case Obj::FILE: return static_cast<Obj::File*>(o.get())->path();
    case Obj::DIRECTORY: return static_cast<Obj::Directory*>(o.get())->path() + QLatin1Char('/');
    default: return o->name();
  }
}

// Objects keep the order the command holds them in, so tests can check which side of a diff comes
// first. A command without objects still ends in the space after its id, as in "copy ".
QString Describe(const Gui::Command& c) {
  QStringList names;
  for (const Ptr<Obj::Object>& o : c.getObjects()) names << Describe(o);
  return QString::fromLatin1(c.commandID().bytes()) + QLatin1Char(' ') + names.join(QLatin1Char(','));
}

// The catch-all filter and a name filter "a*"; the caller frees them.
QList<SwooshFilter*> CatchAllAndNameFilter() {
  return {new SwooshFilter(true, true, SwooshFilter::FILTER_WILDCARD, "*", SwooshFilter::ACTION_CATCH_ALL, nullptr,
                           nullptr, "name"),
          new SwooshFilter(true, true, SwooshFilter::FILTER_WILDCARD, "a*", SwooshFilter::ACTION_CONDITION,
                           new QRegularExpression(SwooshFilter::WildcardToRegExp("a*")), nullptr, "name")};
}

// Takes every command it stands for and notes it, with its argument when
// there is one; customising notes the command and sets the action as the
// test says, or leaves it.
class Recorder : public Gui::CommandHandler {
 public:
  // Keeps the two pointers without owning them; both must outlive the recorder. In this fixture
  // they point at its members runs and enable.
  Recorder(QStringList* runs, QHash<QByteArray, bool>* enable) : runs(runs), enable(enable) {}
  bool handle(const Gui::Command& c, Gui::Workspace*, const QVariant& data) override {
    *runs << Describe(c) + (data.isValid() ? QStringLiteral(" [%1]").arg(data.toString()) : QString());
    return true;
  }
  bool customizeAction(const Gui::Command& c, Gui::Workspace*, QAction* action) override {
    *runs << QStringLiteral("customize ") + Describe(c);
    // A lookup that misses differs from a stored false: a missing id leaves the action as the view
    // handed it over, which is how tests see the state the view prepared.
    auto it = enable->constFind(c.commandID().bytes());
    if (it != enable->constEnd()) action->setEnabled(*it);
    return true;
  }
  QStringList* runs;
  QHash<QByteArray, bool>* enable;
};

// A test calls View(), then Add() for its rows, then Load(), because the rows go into a tree that
// the view takes over when loading starts. Selecting cells and running commands come after that.
class FolderViewCommandsTest : public FolderViewFixture {
 protected:
  void SetUp() override {
    FolderViewFixture::SetUp();
    // One recorder serves all the ids, so runs shows the order in which different commands
    // arrived, which the edit-then-open test needs.
    auto* recorder = new Recorder(&runs, &enable);
    // Commands such as CMD_FD_DIFF_ROW, CMD_FD_EDIT_THEN_OPEN and CMD_HELP have no handler here.
    // They show up in runs only through the registered commands the view turns them into.
    for (const StringID* id : {&CMD_DIFF, &CMD_OPEN_FILE, &CMD_EDIT, &CMD_CHOOSE_APPLICATION,
                               &CMD_FILEREVISION_VIEW_CHANGE, &CMD_MERGE_DOWN, &CMD_COPY, &CMD_FD_FILTER_IDENTICAL,
                               &CMD_FD_FILTER_OFFLINE, &CMD_FILEREVISION_SYNC, &CMD_REFRESH_ITEM, &CMD_REVERT,
                               &CMD_FD_FILTER_DIALOG, &CMD_FD_FILTER_CLEAR, &CMD_FD_PRINT_DIFF_LIST,
                               &CMD_OPEN_WITH_APP})
      handlers.registerHandler(*id, recorder);
  }
  // Pane 0 the depot at //depot/a, pane 1 the workspace folder; a root with
  // one top row for both, loaded and open.
  void View(int panes = 2) {
    // The number of panes is fixed at construction, so a test that needs another number deletes
    // the view and calls View() again.
    view = new FolderView(ws.get(), nullptr, panes);
    view->addPane(Query(false, "//depot/a"), 0, "//depot/a/...");
    if (panes > 1) view->addPane(Query(true, local), 1, local + "/...");
    tree = new FolderRow(stash, nullptr, "root");
    AddTop();
  }
  // Hands the rows to the view; the view owns them from here.
  void Load() {
    view->startLoading(tree, true);
    // A row added after this is followed in the tests by another openRow(top) before it is
    // selected.
    view->openRow(top);
  }
  // A row at rel in the given panes (0, 1 or -1 for both), with the
  // revision text in pane 0 and "-1" in pane 1.
  FolderRow* Add(const QString& rel, bool folder = false, int pane = -1, const QString& revision = "3") {
    FolderRow* r = nullptr;
    // For both panes the second call overwrites r, so callers rely on it returning the row the
    // first call made, now with a side in each pane. With pane 0 or 1 only one of the two calls
    // runs and the row has a single side.
    if (pane != 1) r = tree->findCreateRow("//depot/a/" + rel, 0, true, true, folder, false);
    if (pane != 0) r = tree->findCreateRow(local + "/" + rel, 1, true, true, folder, false);
    EXPECT_TRUE(r);
    // EXPECT_TRUE does not end the function, so a null row has to be caught again here before it
    // is used. Folders carry no revision.
    if (r && !folder) {
      if (pane != 1) r->setRevision(0, revision);
      if (pane != 0) r->setRevision(1, "-1");
    }
    return r;
  }
  // Selects exactly these cells, as clicks would.
  void Select(const QList<QPair<SwooshRow*, int>>& cells) {
    // Clearing comes first because the loop toggles: a cell left selected from before would be
    // switched off. For the same reason a cell must not be listed twice.
    view->setViewSelection(SwooshRow::PANE_ALL, nullptr);
    for (const auto& c : cells) view->togglePaneSelection(c.second, c.first);
  }
  // The height in the pane at which row is found.
  int Y(SwooshRow* row, int pane) {
    // Positions are recomputed first, as rows may have been opened, closed or added since the last
    // layout. The result is the row's top plus the pane's offset, less the scroll position, with 5
    // added to land inside the row and not on its edge: 40 + 20 + 5 - 15 gives 50.
    view->recalcPositions();
    return row->getPaneProps(pane)->y + view->getPane(pane)->mYOffset + 5 - view->masterScrollBar()->value();
  }
  Ptr<Obj::File> StateFile(const QString& path, Op::FileDisposition d, Op::FileOpenAction open,
                           Op::FileOpenAction headAction = Op::FileAction_Edit, quint32 have = 2, quint32 head = 2) {
    // The state is filed under the file's own key, so whoever asks the file manager about this
    // file gets it. Calling again with the same path files a new state under that key, as the
    // table of status texts does on each pass. The path also serves as local path when it is a
    // depot path.
    Ptr<Obj::File> f = stash->createFile(path);
    Ptr<Obj::FileState> s(new Obj::FileState);
    s->localPath = path;
    s->disposition = d;
    s->openAction = open;
    s->headAction = headAction;
    // Equal numbers, as in the defaults of 2 and 2, mean the workspace has the newest revision;
    // have 1 with head 2 means it is behind.
    s->haveRevision = have;
    s->headRevision = head;
    stash->fileManager()->setState(f->key(), s);
    return f;
  }
  std::string Read(const QString& path) {
    QFile f(path);
    // The fallback text equals no expected list, so a file that cannot be opened fails the
    // comparison instead of passing for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(unreadable)";
  }

  // What the handlers were handed, oldest first. Customising is noted here as well as running, so
  // tests clear it before the step they check.
  QStringList runs;
  // Maps a command id to the enabled state the recorder sets when asked to customise; ids that are
  // not in it leave the action untouched.
  QHash<QByteArray, bool> enable;
  Gui::CommandHandlerMap handlers;
};

TEST_F(FolderViewCommandsTest, SelectionSummaryAndTheMasksThatEnableAnAction) {
  View();
  QList<FolderRow*> rows;
  for (int i = 0; i < 5; ++i) rows << Add(QString("f%1.c").arg(i));
  FolderRow* sub = Add("sub", true);
  FolderRow* hidden = Add("hidden.c");
  Load();
  // Set by hand after loading, to have a row that is selected and filtered out at once.
  hidden->setProperty(SwooshRow::FILTERED_OUT, true);
  QList<QPair<SwooshRow*, int>> all;
  for (FolderRow* r : rows) all << qMakePair<SwooshRow*, int>(r, 0) << qMakePair<SwooshRow*, int>(r, 1);
  struct Case {
    const char* name;
    QList<QPair<SwooshRow*, int>> cells;
    // The counts tell one, two and more apart and stop at 3: ten cells in five rows are reported
    // as 3 rows and 3 cells, one row selected in both panes as 1 row and 2 cells.
    int rows, cellCount;
    // One bit for each kind of cell: 1 a depot revision, 2 a workspace file, 4 a workspace folder,
    // 8 a depot folder. The two cells of f0.c give 1 | 2 = 3.
    unsigned type;
    // The number of rows, not of cells, picks the mask: f0.c selected in both panes is judged by
    // single. The kinds present have to be covered by the mask, so type 3 fails against 1 and
    // passes against 3, and type 2 passes against 3. An empty selection fails as soon as a mask is
    // given, while two zero masks leave the action alone.
    unsigned char single, multi;
    bool enabled;
  } cases[] = {
      {"nothing", {}, 0, 0, 0, 1, 1, false},
      {"nothing, no masks leave the action", {}, 0, 0, 0, 0, 0, true},
      {"five rows of two cells", all, 3, 3, 3, 0xF, 0xF, true},
      {"a revision and a workspace file", {{rows[0], 0}, {rows[0], 1}}, 1, 2, 3, 1, 0, false},
      {"a revision and a workspace file, mask 3", {{rows[0], 0}, {rows[0], 1}}, 1, 2, 3, 3, 0, true},
      {"one revision, multi mask unused", {{rows[1], 0}}, 1, 1, 1, 1, 0, true},
      {"two files use the multi mask", {{rows[1], 1}, {rows[2], 1}}, 2, 2, 2, 1, 2, true},
      {"a single kind needs only to meet the mask", {{rows[1], 1}, {rows[2], 1}}, 2, 2, 2, 0, 3, true},
      {"a depot folder", {{sub, 0}}, 1, 1, 8, 4, 0, false},
      {"a workspace folder", {{sub, 1}}, 1, 1, 4, 4, 0, true},
      {"a filtered-out row counts for nothing", {{hidden, 0}}, 0, 0, 0, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.cells);
    const FolderView::SelState s = view->calcSelState();
    EXPECT_EQ(s.mRowCount, c.rows);
    EXPECT_EQ(s.mCellCount, c.cellCount);
    EXPECT_EQ(s.mType, c.type);
    // The first row is set even when that row is filtered out: for hidden.c both counts are 0 and
    // mFirstRow still points at it. A caller therefore cannot take a non-null first row as proof
    // that something counts.
    EXPECT_EQ(s.mFirstRow, c.cells.isEmpty() ? nullptr : c.cells.first().first);
    QAction action(nullptr);
    action.setEnabled(true);
    // "FD_PrintDiffList" has a rule of its own that enables it past the gate.
    view->doCustomize(CMD_FD_PRINT_DIFF_LIST, &action, c.single, c.multi);
    EXPECT_EQ(action.isEnabled(), c.enabled);
  }
  Select({{rows[0], 0}, {rows[0], 1}});
  EXPECT_EQ(view->calcSelState().toString(), "mRowCount=1 mCellCount=2 mType=03 REV_MENU | FILE_MENU mFirstRow=f0.c");
  Select({});
  // With no kind selected the list of names is empty, which leaves two spaces in a row before
  // mFirstRow.
  EXPECT_EQ(view->calcSelState().toString(), "mRowCount=0 mCellCount=0 mType=00  mFirstRow=NULL");
}

TEST_F(FolderViewCommandsTest, TheSummaryIsComputedOncePerSelectionChange) {
  View();
  FolderRow* a = Add("a.c");
  FolderRow* b = Add("b.c");
  Load();
  Select({{a, 0}});
  // Taken after the selection is made, so the differences below count only the scans that later
  // calls cause. The scan is put off until someone asks, and the two customisations that follow
  // share one.
  const int before = view->selStateScans();
  QAction one(nullptr), two(nullptr);
  view->doCustomize(CMD_REVERT, &one, 1, 1);
  view->doCustomize(CMD_OPEN_FILE, &two, 3, 3);
  EXPECT_EQ(view->selStateScans(), before + 1);
  // A change the view is not told of is not seen; one it is told of is.
  b->setSelected(0, true);
  EXPECT_EQ(view->calcSelState().mRowCount, 1);
  view->togglePaneSelection(1, b);
  // Telling the view about pane 1 drops the stored summary, and the new scan also finds the cell
  // in pane 0 that was set behind its back. Both cells belong to b, so the rows are a and b.
  EXPECT_EQ(view->calcSelState().mRowCount, 2);
  EXPECT_EQ(view->selStateScans(), before + 2);
}

TEST_F(FolderViewCommandsTest, RulesOfTheViewAndOfTheHandlers) {
  View();
  FolderRow* a = Add("a.c");
  FolderRow* b = Add("b.c");
  Load();
  const QString aRev = "//depot/a/a.c#3", aLocal = local + "/a.c";
  stash->createFileRevision("//depot/a/a.c", "3");
  // Each call uses a fresh action that starts enabled and unchecked and empties runs first, so the
  // result and the notes belong to this one customisation. The default masks of 0 switch the
  // selection gate off and leave the command's own rule to decide.
  auto state = [&](const StringID& id, unsigned char single = 0, unsigned char multi = 0) {
    QAction action(nullptr);
    action.setCheckable(true);
    action.setEnabled(true);
    action.setChecked(false);
    runs.clear();
    view->doCustomize(id, &action, single, multi);
    return QString(action.isEnabled() ? "enabled" : "disabled") + (action.isChecked() ? " checked" : "");
  };

  Select({{a, 0}, {a, 1}});
  EXPECT_EQ(state(CMD_CHOOSE_APPLICATION), "enabled");
  // Both cells of the row are selected, yet the command names just the object of pane 0.
  EXPECT_EQ(runs, QStringList{"customize chooseApplication " + aRev});
  runs.clear();
  view->doAction(CMD_CHOOSE_APPLICATION, QVariant("picked"));
  EXPECT_EQ(runs, QStringList{"chooseApplication " + aRev + " [picked]"});
  // Not in the table and no rule of its own.
  const StringID unknown("noSuchCommand");
  EXPECT_EQ(state(unknown), "disabled");
  runs.clear();
  view->doAction(unknown, QVariant("x"));
  EXPECT_TRUE(runs.isEmpty());
  // Forwarded only, never customised by the handlers; still enabled here.
  EXPECT_EQ(state(CMD_OPEN_WITH_APP), "enabled");
  EXPECT_TRUE(runs.isEmpty());

  // While only the flat view is possible the tree action is off and also loses its check mark.
  // With the flag cleared, the mark shows that the tree is the current view.
  view->mFlatViewOnly = true;
  EXPECT_EQ(state(CMD_FD_VIEW_TREE), "disabled");
  view->mFlatViewOnly = false;
  EXPECT_EQ(state(CMD_FD_VIEW_TREE), "enabled checked");
  EXPECT_EQ(state(CMD_FD_VIEW_FLAT), "enabled");

  // Identical pairs are the view's to check unless only offline work of a
  // workspace is shown.
  EXPECT_EQ(state(CMD_FD_FILTER_IDENTICAL), "enabled checked");
  EXPECT_TRUE(runs.isEmpty());
  // It takes both flags to pass the question on to the handlers: the view then sets no check mark,
  // and the false stored in enable decides. The offline filter's own mark follows mRedAlertOnly.
  view->mRedAlertOnly = true;
  view->mWorkspaceMode = true;
  enable["FD_FilterIdentical"] = false;
  EXPECT_EQ(state(CMD_FD_FILTER_IDENTICAL), "disabled");
  EXPECT_EQ(runs, QStringList{"customize FD_FilterIdentical " + aRev});
  EXPECT_EQ(state(CMD_FD_FILTER_OFFLINE), "enabled checked");
  // Both flags go back, since the checks further down use the same view.
  view->mRedAlertOnly = false;
  view->mWorkspaceMode = false;

  // The view asks about the edit first and about the open only if the edit came out enabled, which
  // customised counts: {0, 1} stops after one question, {1, 0} asks two. The -1 rows show that the
  // action is switched off before each question, as a handler that leaves it alone yields
  // "disabled" though the test started with it enabled.
  struct EditThenOpen {
    int edit, open;  // -1: the handler leaves the action as it finds it
    bool enabled;
    int customised;
  } both[] = {{1, 1, true, 2}, {1, 0, false, 2}, {0, 1, false, 1}, {-1, 1, false, 1}, {1, -1, false, 2}};
  for (const EditThenOpen& c : both) {
    SCOPED_TRACE(QString("edit %1 open %2").arg(c.edit).arg(c.open).toStdString());
    enable.clear();
    if (c.edit >= 0) enable["checkOut"] = c.edit;
    if (c.open >= 0) enable["openFile"] = c.open;
    EXPECT_EQ(state(CMD_FD_EDIT_THEN_OPEN), c.enabled ? "enabled" : "disabled");
    EXPECT_EQ(runs.size(), c.customised) << runs.join('|').toStdString();
  }
  enable.clear();
  runs.clear();
  view->doAction(CMD_FD_EDIT_THEN_OPEN);
  // One command of the view becomes two for the handlers, and the check-out has to arrive before
  // the open.
  EXPECT_EQ(runs, (QStringList{"checkOut " + aRev, "openFile " + aRev}));

  // One cell for a sync; an activated first row for a refresh.
  Select({{a, 0}});
  EXPECT_EQ(state(CMD_FILEREVISION_SYNC), "enabled");
  Select({{a, 0}, {a, 1}});
  EXPECT_EQ(state(CMD_FILEREVISION_SYNC), "disabled");
  // A row that is not activated is refused by the view itself. Once it is, the decision passes to
  // the handlers, seen as a single customise note.
  a->setProperty(FolderRow::ACTIVATED, false);
  EXPECT_EQ(state(CMD_REFRESH_ITEM), "disabled");
  a->setProperty(FolderRow::ACTIVATED, true);
  EXPECT_EQ(state(CMD_REFRESH_ITEM), "enabled");
  EXPECT_EQ(runs, QStringList{"customize refreshItem " + aRev});

  // Clearing needs a filter besides the catch-all.
  EXPECT_EQ(state(CMD_FD_FILTER_CLEAR), "disabled");
  QList<SwooshFilter*> filters = CatchAllAndNameFilter();
  view->setFilterList(filters, nullptr);
  EXPECT_EQ(state(CMD_FD_FILTER_CLEAR), "enabled");

  // Rows that are all unique cannot be diffed as rows.
  FolderRow* lone = Add("lone.c", false, 1);
  // The row was added after loading and exists only in pane 1, so marking that side unique makes
  // the whole row unique.
  lone->setDiffProp(1, kUnique);
  view->openRow(top);
  Select({{lone, 1}});
  EXPECT_EQ(state(CMD_FD_DIFF_ROW), "disabled");
  Select({{b, 0}});
  EXPECT_EQ(state(CMD_FD_SELECT_ROW), "enabled");
  view->doAction(CMD_FD_SELECT_ROW);
  // Only pane 0 of b.c was selected; selecting the row adds its other side.
  EXPECT_TRUE(b->isSelected(1));
  // Handing the list to the view did not hand over the filters, so the test deletes them, after
  // its last call on the view.
  qDeleteAll(filters);
}

TEST_F(FolderViewCommandsTest, DiffsOfRowsOfTheSelectionAndPerRevision) {
  View();
  FolderRow* a = Add("a.c");
  FolderRow* b = Add("b.c", false, -1, "5");
  FolderRow* c = Add("c.c", false, 1);
  Load();
  stash->createFileRevision("//depot/a/a.c", "3");
  stash->createFileRevision("//depot/a/b.c", "5");
  const QString preserve = DiffHandler::PreserveOrder().toString();
  // One cell for each row is enough: the view adds the other side itself and puts pane 0 first,
  // even for a.c, where pane 1 was the selected one.
  Select({{a, 1}, {b, 0}, {c, 1}});
  view->doAction(CMD_FD_DIFF_ROW);
  // One per row with two sides, in pane order; c.c has one side only.
  EXPECT_EQ(runs, (QStringList{"diff //depot/a/a.c#3," + local + "/a.c [" + preserve + "]",
                               "diff //depot/a/b.c#5," + local + "/b.c [" + preserve + "]"}));

  runs.clear();
  Select({{a, 1}, {b, 1}, {c, 1}});
  view->doAction(CMD_DIFF);
  // Unlike the diff by rows, this gathers the selected workspace files of several rows into a
  // single command and passes no argument.
  EXPECT_EQ(runs, QStringList{"diff " + local + "/a.c," + local + "/b.c," + local + "/c.c"});

  runs.clear();
  Select({{a, 0}, {b, 0}, {c, 1}});
  // The selection is split into one command for each revision. The workspace file of c.c is left
  // out, and the argument is not passed on.
  view->doAction(CMD_FILEREVISION_VIEW_CHANGE, QVariant("ignored"));
  EXPECT_EQ(runs, (QStringList{"viewRevisionChange //depot/a/a.c#3", "viewRevisionChange //depot/a/b.c#5"}));
  // Revisions alone are no files: the view's diff has nothing to do.
  runs.clear();
  Select({{a, 0}, {b, 0}});
  view->doAction(CMD_DIFF);
  EXPECT_TRUE(runs.isEmpty());
}

TEST_F(FolderViewCommandsTest, OfflineFilterAndExpandingTheFocusRow) {
  View();
  FolderRow* red = Add("red.c");
  red->setDiffProp(0, kContent);
  red->setDiffProp(1, kContent);
  // The alert sits on one side only; that is enough to keep the row when the offline filter is on.
  red->setRedAlert(1, kRed, true);
  FolderRow* plain = Add("plain.c");
  plain->setDiffProp(0, kContent);
  plain->setDiffProp(1, kContent);
  FolderRow* sub = Add("sub", true);
  FolderRow* inner = Add("sub/in.c");
  Load();
  EXPECT_EQ(view->contentDiffCount(), 2);
  view->doAction(CMD_FD_FILTER_OFFLINE);
  EXPECT_TRUE(view->mRedAlertOnly);
  // The count follows the filter: of the two rows with different content, plain.c is hidden and
  // red.c remains. Running the command a second time turns the filter off and brings the count
  // back to 2.
  EXPECT_EQ(view->contentDiffCount(), 1);
  EXPECT_TRUE(plain->getProperty(SwooshRow::FILTERED_OUT));
  EXPECT_FALSE(red->getProperty(SwooshRow::FILTERED_OUT));
  view->doAction(CMD_FD_FILTER_OFFLINE);
  EXPECT_FALSE(view->mRedAlertOnly);
  EXPECT_EQ(view->contentDiffCount(), 2);

  view->closeRow(sub);
  Select({{sub, 0}});
  // Expanding and collapsing work on the focus row, which the last toggled cell has set. Without
  // the focus on sub the steps below would say nothing.
  ASSERT_EQ(view->focusRow(), sub);
  view->doAction(CMD_FD_EXPAND_FOCUS);
  EXPECT_TRUE(sub->getProperty(SwooshRow::OPEN));
  // Expanding moves focus and selection on to the first row inside. The collapse that follows
  // starts from that inner row and closes the folder around it.
  EXPECT_EQ(view->focusRow(), inner);
  EXPECT_TRUE(inner->isSelected(0));
  view->doAction(CMD_FD_COLLAPSE_FOCUS);
  EXPECT_FALSE(sub->getProperty(SwooshRow::OPEN));
  Select({{sub, 0}});
  view->doAction(CMD_FD_TOGGLE_OPEN);
  EXPECT_TRUE(sub->getProperty(SwooshRow::OPEN));
  view->doAction(CMD_FD_TOGGLE_OPEN);
  EXPECT_FALSE(sub->getProperty(SwooshRow::OPEN));
}

// Notes the keys the view is sent.
class KeyNotes : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) keys << static_cast<QKeyEvent*>(e)->key();
    // Returning false lets the event go on to the view, so watching does not change what the view
    // does.
    return false;
  }
  QList<int> keys;
};

TEST_F(FolderViewCommandsTest, HelpIsAKeyAndActionsRunOnlyInTheActiveWindow) {
  View();
  FolderRow* a = Add("a.c");
  Load();
  KeyNotes notes;
  view->installEventFilter(&notes);
  view->doAction(CMD_HELP);
  // The key has arrived by the time doAction returns; no event loop runs between the two lines.
  EXPECT_EQ(notes.keys, QList<int>{Qt::Key_Help});

  Select({{a, 1}});
  CmdAction action(CMD_OPEN_FILE, nullptr);
  // The command manager would look for a responder first; there is none.
  QObject::disconnect(&action, &QAction::triggered, CmdActionManager::mgr(), nullptr);
  // The view finds out which command to run from the action that sent the signal, so the test
  // triggers real actions and does not call the slot itself.
  QObject::connect(&action, &QAction::triggered, view, &FolderView::actionActivated);
  QWidget other;
  other.show();
  // Another window of the same application is active here, so the enabled action fires but the
  // view must not run it.
  QApplication::setActiveWindow(&other);
  action.trigger();
  EXPECT_TRUE(runs.isEmpty());
  view->show();
  QApplication::setActiveWindow(view);
  // The view is now the active window, which leaves the disabled state as the reason that nothing
  // runs. QAction does not emit triggered while disabled.
  action.setEnabled(false);
  action.trigger();
  EXPECT_TRUE(runs.isEmpty());
  action.setEnabled(true);
  action.trigger();
  EXPECT_EQ(runs, QStringList{"openFile " + local + "/a.c"});
  // Only command actions run commands.
  runs.clear();
  // This is a QAction and no CmdAction, triggered while the view is still active, so only the
  // missing command id can stop it.
  QAction plain(nullptr);
  QObject::connect(&plain, &QAction::triggered, view, &FolderView::actionActivated);
  plain.trigger();
  EXPECT_TRUE(runs.isEmpty());
  view->hide();
}

TEST_F(FolderViewCommandsTest, DoubleClickOpensOrDiffs) {
  struct Case {
    const char* name;
    int panes;
    const char* row;
    int pane;
    // "%1" stands for the workspace folder, whose path is known only at run time.
    QString expected;
    bool accepted;
  } cases[] = {
      {"one pane", 1, "both.c", 0, "openFile //depot/a/both.c#3", true},
      {"unique cell", 2, "lone.c", 1, "openFile %1/lone.c", true},
      {"two sides", 2, "both.c", 1, "diff //depot/a/both.c#3,%1/both.c [DiffHandler::PreserveOrder]", true},
      {"folder", 2, "sub", 0, "", true},
      {"no row", 2, nullptr, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass needs a view with its own number of panes and an empty tree. The rows of the pass
    // before belong to the old view, so pointers to them must not be kept past this line.
    delete view;
    View(c.panes);
    QHash<QString, FolderRow*> rows;
    rows["both.c"] = Add("both.c");
    rows["lone.c"] = Add("lone.c", false, 1);
    rows["lone.c"]->setDiffProp(1, kUnique);
    rows["sub"] = Add("sub", true);
    Add("sub/x.c");
    Load();
    stash->createFileRevision("//depot/a/both.c", "3");
    runs.clear();
    FolderRow* row = c.row ? rows.value(c.row) : nullptr;
    // 10000 lies far below the few rows, so no row is found there.
    const int y = row ? Y(row, c.pane) : 10000;
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(30, y), QPointF(30, y), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    // Starts out accepted so that the "no row" case shows the view ignoring the event; with the
    // opposite start that case would pass even if the view did nothing.
    e.setAccepted(true);
    view->doubleClicked(&e, c.pane);
    EXPECT_EQ(e.isAccepted(), c.accepted);
    // QString::arg warns when the text has no place marker, hence the check for "%1" first. The
    // folder case expects an empty string, as a double-click on a folder hands no command on.
    EXPECT_EQ(runs.join('|'), c.expected.contains("%1") ? c.expected.arg(local) : c.expected);
    // Rows that can be opened are left out of the focus check.
    if (row && !row->getProperty(SwooshRow::EXPANDABLE)) {
      EXPECT_EQ(view->focusRow(), row);
    }
  }
}

TEST_F(FolderViewCommandsTest, OneSelectedCellIsDraggedOnceTheMouseMovedFarEnough) {
  View();
  FolderRow* a = Add("a.c");
  FolderRow* b = Add("b.c");
  Load();
  stash->createFileRevision("//depot/a/a.c", "3");
  // Makes the objects behind the row's cells, since a drag hands out an object and not a row.
  view->createObjObject(a);
  const int y = Y(a, 1);
  const QPoint press(100, 100);
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(30, y), QPointF(press), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  // The press selects the cell and sets the point from which the distance of a drag is measured.
  view->mousePress(&down, 1);
  ASSERT_TRUE(a->isSelected(1));
  const int far = QApplication::startDragDistance();
  auto move = [&](int dx, Qt::MouseButtons buttons = Qt::LeftButton) {
    // Local and global positions shift by the same dx, so the distance from the press is exactly
    // dx whichever of the two is used.
    QMouseEvent e(QEvent::MouseMove, QPointF(30 + dx, y), QPointF(press + QPoint(dx, 0)), Qt::NoButton, buttons,
                  Qt::NoModifier);
    return Describe(view->dragObject(&e, 1));
  };
  // The limit itself counts as far enough: with a start distance of 10, a move of 9 gives no
  // object and a move of 10 gives the file.
  EXPECT_EQ(move(far - 1), "null");
  EXPECT_EQ(move(far), local + "/a.c");
  EXPECT_EQ(move(far, Qt::RightButton), "null");
  // A second selected cell stops the drag. Toggling it off again and then a.c as well covers the
  // other side, where nothing is selected.
  view->togglePaneSelection(0, b);
  EXPECT_EQ(move(far), "null");
  view->togglePaneSelection(0, b);
  view->togglePaneSelection(1, a);
  EXPECT_EQ(move(far), "null");
}

TEST_F(FolderViewCommandsTest, DropsDiffFilesAndMergeFoldersAsTheSettingsAllow) {
  View();
  FolderRow* file = Add("a.c");
  FolderRow* folder = Add("sub", true);
  Add("sub/x.c");
  Load();
  view->createObjObject(file);
  view->createObjObject(folder);
  Ptr<Obj::Object> otherFile(stash->createFile("//depot/b/z.c"));
  Ptr<Obj::Object> otherFolder(stash->createDirectory("//depot/b"));
  const char* kDiff = "ApplicationSettings.xml:DiffOnFileDragAndDrop";
  const char* kMerge = "ApplicationSettings.xml:IntegrateOnDirDragAndDrop";
  struct Case {
    const char* name;
    bool onFolder, dragFolder;
    int diffPref, mergePref;  // -1: not stored
    // The object dropped on comes first and the dragged one second, for diffs and merges alike.
    QString expected;
  } cases[] = {
      {"file on file", false, false, -1, -1, "diff %1/a.c,//depot/b/z.c"},
      {"file on file, diff off", false, false, 0, -1, ""},
      {"folder on file", false, true, -1, 1, ""},
      {"file on folder", true, false, 1, 1, ""},
      {"folder on folder", true, true, 1, -1, ""},
      {"folder on folder, merge on", true, true, 1, 1, "merge %1/sub/,//depot/b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are written on each pass, so nothing carries over from the case before. A -1
    // ends up as true for diffs and as false for merges.
    if (c.diffPref >= 0) Prefs::SetValue<bool>(Prefs::FQ(kDiff), c.diffPref);
    else Prefs::SetValue<bool>(Prefs::FQ(kDiff), true);
    Prefs::SetValue<bool>(Prefs::FQ(kMerge), c.mergePref == 1);
    Gui::QXVMime payload;
    payload.objects << (c.dragFolder ? otherFolder : otherFile);
    const QPoint at(30, Y(c.onFolder ? folder : file, 1));
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
    view->dragEnterEventPane(&enter, 1);
    // Entering a pane is accepted for any of the cases, because the row under the mouse may still
    // change. Whether a drop is possible here is answered by the move event.
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent over(at, Qt::MoveAction | Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
    view->dragMoveEventPane(&over, 1);
    EXPECT_EQ(over.isAccepted(), !c.expected.isEmpty());
    if (over.isAccepted()) {
      // The event offers both copy and move; the view settles on move.
      EXPECT_EQ(over.dropAction(), Qt::MoveAction);
    }
    runs.clear();
    QDropEvent drop(at, Qt::MoveAction | Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
    view->dropEventPane(&drop, 1);
    EXPECT_EQ(drop.isAccepted(), !c.expected.isEmpty());
    EXPECT_EQ(runs.join('|'), c.expected.isEmpty() ? c.expected : c.expected.arg(local));
  }
  // Another program's data with our format's name is still no payload.
  QMimeData foreign;
  foreign.setData(QString::fromLatin1(Gui::kObjectMimeType), "x");
  const QPoint at(30, Y(file, 1));
  QDragEnterEvent enter(at, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  view->dragEnterEventPane(&enter, 1);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(at, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  EXPECT_FALSE(view->createDragCommand(&drop, 1));
  // Outside the panes, or below the last row.
  Gui::QXVMime payload;
  payload.objects << otherFile;
  QDropEvent beyond(QPoint(30, 5000), Qt::MoveAction, &payload, Qt::LeftButton, Qt::NoModifier);
  EXPECT_FALSE(view->createDragCommand(&beyond, 1));
  QDropEvent good(at, Qt::MoveAction, &payload, Qt::LeftButton, Qt::NoModifier);
  // The event is the same one that would do over a.c in pane 1, so the pane number alone is what
  // gets refused: panes are 0 and 1 here.
  EXPECT_FALSE(view->createDragCommand(&good, 2));
  EXPECT_FALSE(view->createDragCommand(&good, -1));
  EXPECT_FALSE(view->createDragCommand(nullptr, 1));
}

TEST_F(FolderViewCommandsTest, CopyPutsTheSelectedNamesOnTheClipboardAsPlainText) {
  View();
  // A name with angle brackets shows whether the text is treated as markup anywhere on its way to
  // the clipboard.
  FolderRow* odd = Add("a<b>.c", false, 0);
  FolderRow* both = Add("x");
  Load();
  Select({{odd, 0}, {both, 0}, {both, 1}});
  // A known text, to show that the copy without a focused pane leaves the clipboard alone.
  QApplication::clipboard()->setText("before");
  // Not from a pane: the handlers get it, with no objects.
  view->doAction(CMD_COPY);
  EXPECT_EQ(runs, QStringList{"copy "});
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  runs.clear();
  // With the focus in a pane the view does the copying itself and the handlers are not asked.
  view->getPane(1)->setFocus();
  view->doAction(CMD_COPY);
  EXPECT_TRUE(runs.isEmpty());
  // One line for each selected cell, with no line break after the last. The row selected in both
  // panes gives two lines, pane 0 first.
  EXPECT_EQ(QApplication::clipboard()->text(), "//depot/a/a<b>.c\n//depot/a/x\n" + local + "/x");
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->hasHtml());
}

TEST_F(FolderViewCommandsTest, TheListOfDifferences) {
  View();
  FolderRow* content = Add("a.c");
  content->setDiffProp(0, kContent);
  content->setDiffProp(1, kContent);
  FolderRow* unique = Add("u.c", false, 1);
  unique->setDiffProp(1, kUnique);
  // An empty revision text is still written, as "... rev " with nothing after it. The "-1" that
  // Add() gives pane 1 leaves the line out altogether.
  FolderRow* empty = Add("e.c", false, 0, "");
  empty->setDiffProp(0, kUnique);
  FolderRow* same = Add("same.c");
  same->setDiffProp(0, kIdentical);
  same->setDiffProp(1, kIdentical);
  FolderRow* sub = Add("sub", true);
  FolderRow* inner = Add("sub/in.c", false, 0);
  inner->setDiffProp(0, kUnique);
  Load();
  // Rows in closed folders are listed too.
  view->closeRow(sub);
  const QString path = root.filePath("list.txt");
  ASSERT_TRUE(view->writeDiffList(path));
  // The entry from the folder comes before the files beside it, and each entry ends with a blank
  // line. same.c is missing because both its sides are identical.
  const QString expected =
      "... status unique\n... file0 //depot/a/sub/in.c\n... rev 3\n\n"
      "... status content\n... file0 //depot/a/a.c\n... rev 3\n... file1 " + local + "/a.c\n\n"
      "... status unique\n... file0 //depot/a/e.c\n... rev \n\n"
      "... status unique\n... file1 " + local + "/u.c\n\n";
  EXPECT_EQ(Read(path), expected.toStdString());
  // Kinds that are hidden are not named; the next line follows at once.
  view->setFilterMaskNoSideEffects(kUnique);
  ASSERT_TRUE(view->writeDiffList(path));
  EXPECT_NE(Read(path).find(("... status ... file1 " + local + "/u.c\n\n").toStdString()), std::string::npos);
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(FolderViewCommandsTest, AListSavedThroughALinkReplacesWhatTheLinkNames) {
  View();
  FolderRow* content = Add("a.c", false, 0);
  content->setDiffProp(0, kContent);
  Load();
  ASSERT_TRUE(QDir(root.path()).mkpath("real"));
  {
    // The inner block closes the file, and so flushes it, before the view writes. The old text is
    // longer than the first line of the new list, and the exact comparison below would show
    // anything left of it.
    QFile old(root.filePath("real/list.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and much longer list than the new one\n");
  }
  ASSERT_TRUE(QFile::link(root.filePath("real/list.txt"), root.filePath("link.txt")));
  ASSERT_TRUE(view->writeDiffList(root.filePath("link.txt")));
  // Saving must write through to the file the link names: the link stays a link, and the real file
  // holds the new list.
  EXPECT_TRUE(QFileInfo(root.filePath("link.txt")).isSymLink());
  EXPECT_EQ(Read(root.filePath("real/list.txt")), "... status content\n... file0 //depot/a/a.c\n... rev 3\n\n");
}

TEST_F(FolderViewCommandsTest, ThePaneNumberIsWrittenInFull) {
  // Eleven panes make 10 the highest pane number, the smallest with two digits. Only panes 0 and
  // 10 get a folder, so View() and Add() are of no use here.
  view = new FolderView(ws.get(), nullptr, 11);
  tree = new FolderRow(stash, nullptr, "root");
  top = tree->findTopLevel(0, "//depot/a/...", 10, "//depot/k/...", true, true, true, false);
  // The base names are what the row's path is measured against: below "//depot/k/" the row is z.c.
  top->setBaseName(0, "//depot/a/");
  top->setBaseName(10, "//depot/k/");
  FolderRow* row = tree->findCreateRow("//depot/k/z.c", 10, true, true, false, false);
  row->setRevision(10, "-1");
  row->setDiffProp(10, kUnique);
  view->startLoading(tree, true);
  const QString path = root.filePath("ten.txt");
  // The list covers rows in closed folders, so the top row need not be opened first.
  ASSERT_TRUE(view->writeDiffList(path));
  EXPECT_EQ(Read(path), "... status unique\n... file10 //depot/k/z.c\n\n");
}

TEST_F(FolderViewCommandsTest, AListThatCannotBeWrittenIsReportedAndLeavesWhatWasThere) {
  View();
  FolderRow* content = Add("a.c");
  content->setDiffProp(0, kContent);
  Load();
  struct Case {
    const char* name;
    QString path;
  } cases[] = {
      {"missing folder", root.filePath("nowhere/list.txt")},
      {"a file for a folder", root.filePath("plain.txt/list.txt")},
  };
  {
    // A plain file standing where the path needs a folder. Its content is checked at the end, to
    // show that the failed save did not touch it.
    QFile plain(root.filePath("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("kept\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    EXPECT_FALSE(view->writeDiffList(c.path));
    ASSERT_EQ(boxes.size(), 1);
    // The fixture notes a box as kind, title and text joined by bars. Only the start is compared,
    // because the reason that follows comes from the system and varies.
    const QString start =
        "warning|Save Diff to Text File|The list of differences could not be saved as " + c.path + ":\n";
    EXPECT_TRUE(boxes[0].startsWith(start)) << boxes[0].toStdString();
    // The error follows the path.
    EXPECT_GT(boxes[0].size(), start.size());
    EXPECT_FALSE(boxes[0].endsWith("|not plain"));
    EXPECT_FALSE(QFileInfo::exists(c.path));
  }
  EXPECT_EQ(Read(root.filePath("plain.txt")), "kept\n");
  // The listing also shows that a failed save leaves no half-written or temporary file behind.
  EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"plain.txt"});
}

TEST_F(FolderViewCommandsTest, PrintAsksForTheFileAndACancelWritesNothing) {
  View();
  FolderRow* content = Add("a.c");
  content->setDiffProp(0, kContent);
  Load();
  const QString path = root.filePath("chosen.txt");
  QString title;
  onOther = [&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return;
    title = dialog->windowTitle();
    // "fileNameEdit" is the name of the line edit inside Qt's own file dialog. A native dialog has
    // no such child, and the test would then neither fill in a path nor accept.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      name->setText(path);
      // QFileDialog declares accept() protected while it is public in QDialog. The call through
      // the base class is virtual and still runs the file dialog's version.
      static_cast<QDialog*>(dialog)->accept();
    }
  };
  view->doAction(CMD_FD_PRINT_DIFF_LIST);
  EXPECT_EQ(title, "Save Diff to Text File");
  const QString written = "... status content\n... file0 //depot/a/a.c\n... rev 3\n... file1 " + local + "/a.c\n\n";
  EXPECT_EQ(Read(path), written.toStdString());
  // Removed so that the check further down speaks only for the second, cancelled run.
  QFile::remove(path);
  // Leaves the dialog without choosing anything, which the view has to treat as a cancel: no file
  // and no warning.
  onOther = [&](QWidget*) {};
  view->doAction(CMD_FD_PRINT_DIFF_LIST);
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(FolderViewCommandsTest, StatusTextOfRedAlerts) {
  const Op::FileDisposition in = Op::FileDisp_InDepot, notIn = Op::FileDisp_NotInDepot;
  const Op::FileOpenAction none = Op::FileAction_None;
  struct Case {
    const char* name;
    // Strike-out marks a file that is missing from the pane. It splits cases that are otherwise
    // alike: an edit with it gives sentence 7, without it none.
    bool struck;
    Op::FileDisposition d;
    Op::FileOpenAction open;
    // True makes delete the head action. The have revision then decides: with head 2, having 2
    // gives sentence 2 and having 1 gives sentence 5.
    bool gone;
    quint32 have;
    int type;  // 0: no sentence
  } cases[] = {
      {"created locally", false, notIn, none, false, 2, 1},
      {"missing", true, in, none, false, 2, 4},
      {"added, missing", true, in, Op::FileAction_Add, false, 2, 6},
      {"branched, missing", true, notIn, Op::FileAction_Branch, false, 2, 6},
      {"checked out, missing", true, in, Op::FileAction_Edit, false, 2, 7},
      {"integrated, missing", true, in, Op::FileAction_Integrate, false, 2, 7},
      {"marked for delete, missing", true, in, Op::FileAction_Delete, false, 2, 0},
      {"modified", false, in, none, false, 2, 3},
      {"marked for delete, still here", false, in, Op::FileAction_Delete, false, 2, 9},
      {"checked out", false, in, Op::FileAction_Edit, false, 2, 0},
      {"name of a deleted file", false, in, none, true, 2, 2},
      {"deleted from the depot", false, in, none, true, 1, 5},
  };
  View();
  FolderRow* row = Add("s.c");
  Load();
  QSignalSpy spy(view, &SwooshView::setStatusText);
  auto text = [&](SwooshRow* r) {
    spy.clear();
    view->sendStatusText(r);
    // Anything but exactly one signal turns into a text no case expects, so a missing or doubled
    // signal fails too. "No sentence" therefore means one signal with an empty text, not silence.
    return spy.size() == 1 ? spy[0][0].toString() : QStringLiteral("(%1 signals)").arg(spy.size());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    row->setRedAlert(1, kRed, true);
    row->setProperty(1, FolderRow::STRIKE_OUT, c.struck, SwooshRow::FORCE_IN_PANE);
    Ptr<Obj::File> f = StateFile(local + "/s.c", c.d, c.open, c.gone ? Op::FileAction_Delete : Op::FileAction_Edit,
                                 c.have, 2);
    row->setObject(1, f.get());
    // Without an object in pane 0, the sentence can only come from pane 1.
    row->setObject(0, nullptr);
    const QString expected =
        c.type ? FileDetailsPane::StatusString(static_cast<FileDetailsPane::StatusTextType>(c.type), false) : "";
    EXPECT_EQ(text(row), expected);
  }
  // A later pane's sentence wins, except the first kind, which ends the search.
  Ptr<Obj::File> modified = StateFile("//depot/a/s.c", in, none);
  Ptr<Obj::File> deleting = StateFile(local + "/s.c", in, Op::FileAction_Delete);
  row->setProperty(1, FolderRow::STRIKE_OUT, false, SwooshRow::FORCE_IN_PANE);
  // Pane 0 now takes part as well. Its sentence would be "modified", but the file marked for
  // delete in pane 1 comes later and wins.
  row->setRedAlert(0, kRed, true);
  row->setObject(0, modified.get());
  row->setObject(1, deleting.get());
  EXPECT_EQ(text(row), FileDetailsPane::StatusString(FileDetailsPane::StatusTextDeleteStillExists, false));
  Ptr<Obj::File> created = StateFile("//depot/a/s.c", notIn, none);
  // The same two panes with a file created locally in pane 0: the search ends there, and pane 1 is
  // not heard although it still has a sentence.
  row->setObject(0, created.get());
  EXPECT_EQ(text(row), FileDetailsPane::StatusString(FileDetailsPane::StatusTextNotAdded, false));
  // Without red alerts, or without a row, nothing.
  row->setRedAlert(0, kRed, false);
  row->setRedAlert(1, kRed, false);
  EXPECT_EQ(text(row), "");
  EXPECT_EQ(text(nullptr), "");
}

TEST_F(FolderViewCommandsTest, ToolTipsPerCell) {
  View();
  FolderRow* odd = Add("a<b>", true);
  Add("a<b>/x.c");
  FolderRow* file = Add("f.c");
  Load();
  stash->createFileRevision("//depot/a/f.c", "3");
  view->createObjObject(odd);
  view->createObjObject(file);
  // The path is turned into rich text with its brackets escaped; shown as it stands, "<b>" would
  // be read as a tag and vanish from the tip.
  EXPECT_EQ(view->toolTipText(Y(odd, 1), 1), Qt::convertFromPlainText(local + "/a<b>"));
  EXPECT_TRUE(view->toolTipText(Y(odd, 1), 1).contains("a&lt;b&gt;"));
  Obj::Object* onDisk = file->getObject(1);
  ASSERT_TRUE(onDisk && onDisk->objectType() == Obj::FILE);
  EXPECT_EQ(view->toolTipText(Y(file, 1), 1), Gui::File::FileToolTip(static_cast<Obj::File*>(onDisk), stash));
  Obj::Object* revision = file->getObject(0);
  ASSERT_TRUE(revision && revision->objectType() == Obj::FILE_REVISION);
  const QString revTip = Gui::FileRevision::RevToolTip(static_cast<Obj::FileRevision*>(revision));
  // An empty tip has to stay empty: converting it would wrap it in paragraph tags and give a text
  // that is not empty.
  EXPECT_EQ(view->toolTipText(Y(file, 0), 0), revTip.isEmpty() ? QString() : Qt::convertFromPlainText(revTip));
  EXPECT_EQ(view->toolTipText(5000, 1), "");
}

}  // namespace

namespace {

TEST_F(FolderViewCommandsTest, OnScreenTheWarningOfAListThatCannotBeWritten) {
  View();
  FolderRow* content = Add("a.c");
  content->setDiffProp(0, kContent);
  content->setDiffProp(1, kContent);
  Load();
  view->resize(700, 400);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  const QString path = root.filePath("gone/list.txt");
  QString text, saved;
  QStringList buttons;
  bool overView = false;
  // Runs while the box is open, inside the call to writeDiffList below. A failed ASSERT in here
  // leaves only the lambda, and the checks after the call then fail on the values still at their
  // start.
  onBox = [&](QMessageBox* box) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    text = box->text();
    overView = box->parentWidget() == view;
    // The ampersand that marks a shortcut key is dropped, and a disabled button gets a suffix, so
    // the plain "OK" below also shows that the button can be pressed.
    for (QAbstractButton* b : box->buttons())
      buttons << b->text().remove('&') + (b->isEnabled() ? "" : " (disabled)");
    saved = GuiTest::SaveGrab(box);
  };
  EXPECT_FALSE(view->writeDiffList(path));
  EXPECT_TRUE(text.contains(path)) << text.toStdString();
  EXPECT_EQ(buttons, QStringList{"OK"});
  EXPECT_TRUE(overView);
  EXPECT_FALSE(saved.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace

namespace {

TEST_F(FolderViewCommandsTest, OnScreenAPaneShowsTheToolTipOfTheCellUnderTheMouse) {
  View();
  FolderRow* odd = Add("a<b>", true);
  Add("a<b>/x.c");
  Load();
  view->createObjObject(odd);
  view->resize(600, 400);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  QApplication::setActiveWindow(view);
  // The pane is a scroll area, so the mouse and help events arrive at its viewport, and positions
  // are relative to that.
  QWidget* viewport = view->getPane(1)->viewport();
  // The pane's own tip would show were the view not asked.
  viewport->setToolTip("the viewport's own");
  const QPoint at(30, Y(odd, 1));
  QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &help);
  // The tip may take a moment to appear, so the test waits up to five seconds instead of checking
  // at once.
  ASSERT_TRUE(QxTest::WaitUntil([] { return QToolTip::isVisible(); }, 5000));
  EXPECT_EQ(QToolTip::text(), Qt::convertFromPlainText(local + "/a<b>"));
  // The tip belongs to the whole application and would otherwise stay up after this test.
  QToolTip::hideText();
}

}  // namespace

// The folder tree view over the fake context: building from the anchor,
// the rows a refresh reads again, the filters, the stringifiers, the file
// and folder rows and their order, double clicks by setting, selections,
// pasted paths, collection on the model's clock and the saved state.
// Validation agents are recorded by the view's test subclass, which runs
// them against the fake context only where a case asks.

#include "desktop/gui/views/directorytreeview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "desktop/agents/lightdirectorymodel.h"
#include "desktop/agents/pathvalidateagent.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/views/directorytreeitems.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/doubleclicktranslator.h"
#include "desktop/shell/workspace.h"
#include "desktop/shell/workspaceviewoptions.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/views/testutil_responder.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using Gui::DirectoryTreeView;
using Obj::Testing::FormStore;

// Records the rows it reads again and the validations it starts; runs a
// validation only when told to.
class View : public DirectoryTreeView {
 public:
  // Filled by position in runPathValidate, so the order of the flags must match the braces there:
  // depot, local, files, dirs, restricted, deleted. With six bools in a row, a swapped pair would
  // still compile.
  struct Validation {
    QString path;
    bool depot, local, files, dirs, restricted, deleted;
  };
  // Notes a row's display text and then hands on to the base in every case, so the refresh under
  // test runs as usual and the list keeps the order in which the view offered the rows.
  void refreshItemsStartingAt(const QModelIndex& index) override {
    // Placeholder rows are offered too; the model reads nothing for them.
    const auto* item = index.data(Obj::ObjectTreeItemRole).value<Obj::ObjectTreeItem*>();
    // The item is tested for null before its type is read. A row that canSkipRRefresh lets the
    // view pass over is left out, so the list names just the rows that are really read again.
    if (index.isValid() && item && item->objectType() != Obj::TEXT && !canSkipRRefresh(index))
      refreshed << index.data().toString();
    DirectoryTreeView::refreshItemsStartingAt(index);
  }
  // The flags are copied before the agent runs or ends, so a case can check what was asked for
  // even though nothing was sent to the server.
  void runPathValidate(Obj::PathValidateAgent* agent, const QString& path) override {
    validations.append({path, agent->matchesDepot(), agent->matchesLocal(), agent->matchesFile(),
                        agent->matchesDirectory(), agent->restrictedToClient(), agent->matchesDeleted()});
    if (runValidations) {
      DirectoryTreeView::runPathValidate(agent, path);
      return;
    }
    // The view is cut off from the agent before the agent is ended. The false result therefore
    // reaches no slot of the view, and no message or selection follows from it to blur what a case
    // checks.
    QObject::disconnect(agent, nullptr, this, nullptr);
    agent->emitDone(false);
  }
  // Paths in the order they were started, duplicates kept. Comparing with a list of one path thus
  // also proves that no second validation was started.
  QStringList validated() const {
    QStringList out;
    for (const Validation& v : validations) out << v.path;
    return out;
  }
  using DirectoryTreeView::mouseDoubleClickEvent;

  QStringList refreshed;
  QVector<Validation> validations;
  bool runValidations = false;
  // Has to be set before init(), which is when the model is created; make() keeps that order.
  // Empty leaves the model's anchor alone.
  QString initialAnchor;

 protected:
  // Anchors the model before the view gets hold of it, so a case can tell what init() does with an
  // anchor that is already there from what setAnchor() does.
  Obj::DirectoryTreeModel* createModel(bool isDepot, bool dirsOnly) override {
    Obj::DirectoryTreeModel* m = DirectoryTreeView::createModel(isDepot, dirsOnly);
    if (!initialAnchor.isEmpty()) m->setAnchor(initialAnchor);
    return m;
  }
};

// Holds one stash, one workspace and one view at a time. A case may call make() repeatedly; stash,
// workspace options and preferences then carry over from one view to the next.
struct DirectoryTreeViewTest : GuiTest::PrefsTest {
  void SetUp() override {
    PrefsTest::SetUp();
    store.reset(new FormStore(true, 31, false));
    // The plain pointer is taken before release() empties store->stash two lines below. From then
    // on cases have to use this member, as the store's own pointer is null.
    stash = store->stash.get();
    workspace.reset(new Gui::Workspace(QStringLiteral("trees"), nullptr));
    workspace->setStash(store->stash.release());
  }
  // Takes things down against the order they were built: the view uses the workspace, and the
  // workspace holds a stash made by the store. Doing it here rather than in the destructor puts it
  // before the preferences are torn down.
  void TearDown() override {
    view.reset();
    workspace.reset();
    store.reset();
    PrefsTest::TearDown();
  }
  // Replaces the view of an earlier call, so indexes and model pointers taken from that one must
  // not be used afterwards. Without modelAnchor the tree starts with no anchor and the case sets
  // one itself.
  View* make(bool isDepot = true, bool dirsOnly = false, const QString& modelAnchor = QString()) {
    view.reset(new View);
    view->initialAnchor = modelAnchor;
    view->init(workspace.get(), isDepot, dirsOnly);
    view->resize(300, 400);
    return view.get();
  }
  // The cast is unchecked and rests on the view having created a LightDirectoryModel.
  Obj::LightDirectoryModel* model() const { return static_cast<Obj::LightDirectoryModel*>(view->directoryModel()); }
  // Lists folder with the given children (folders end in "/") without the server.
  void list(const QString& folder, const QStringList& children) {
    // Lives on the stack and is handed over by address below, so the pointer is good for the
    // addTree call alone.
    Obj::ChildTable table;
    for (const QString& c : children) {
      // Joins with exactly one slash: "//depot" and "a/" give "//depot/a", "//" and "depot/" give
      // "//depot". All slashes are removed from the child, so it must be a single name and not a
      // path of several levels.
      const QString path = folder + (folder.endsWith('/') ? "" : "/") + QString(c).remove('/');
      // The trailing slash on the child decides between a folder and a file object; the path used
      // as the key has already lost it.
      Ptr<Obj::FileSpec> spec = c.endsWith('/') ? Ptr<Obj::FileSpec>(stash->createDirectory(path).get())
                                                : Ptr<Obj::FileSpec>(stash->createFile(path).get());
      table.insert(path, spec);
    }
    model()->addTree(Obj::EntryTree{{folder, &table}});
  }
  // Gives the view's index of a folder, invalid when the tree has no row for it. Creating the
  // directory object in the stash adds no row, so cases can use isValid() to ask whether the tree
  // knows the path.
  QModelIndex at(const QString& path) const {
    return view->mapFromSource(model()->index(Ptr<Obj::Object>(stash->createDirectory(path).get()), 0));
  }
  // Files need their own lookup because rows are found by object, and at() would ask for a
  // directory object with the same path.
  QModelIndex fileAt(const QString& path) const {
    return view->mapFromSource(model()->index(Ptr<Obj::Object>(stash->createFile(path).get()), 0));
  }
  // Keeps the order of the view's model, unsorted, so the sort cases can rely on it. An invalid
  // parent gives the top level.
  QStringList rows(const QModelIndex& parent) const {
    QStringList out;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(parent); ++r) out << m->index(r, 0, parent).data().toString();
    return out;
  }
  Gui::DefaultProxyModel* proxy() const { return view->proxyModel(); }
  // The workspace ws on the root made valid, as its "client -o" would.
  void workspaceAt(const QString& root) { store->workspace(root, QString(), stash); }

  std::unique_ptr<FormStore> store;
  // Not owned: the workspace has the stash after SetUp, and this pointer is dead once TearDown has
  // reset the workspace.
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Gui::Workspace> workspace;
  std::unique_ptr<View> view;
};

// The texts of the message boxes shown while it lives, each closed.
struct Messages {
  Messages()
      : watch([this](QWidget* w) {
          // A modal widget of another kind is closed as well but leaves no text, so a count of
          // texts is a count of message boxes.
          if (auto* box = qobject_cast<QMessageBox*>(w)) {
            texts << box->text();
            plain << (box->textFormat() == Qt::PlainText);
          }
          // Without the close, a box that runs its own event loop would hold the test there for
          // good.
          w->close();
        }) {}
  QStringList texts;
  QList<bool> plain;
  // Declared last so that both lists exist before the watch can call back and are destroyed after
  // it. The callback holds this object's address, so a Messages must stay where it was made.
  GuiTest::ModalWatch watch;
};

const char kOutside[] = "The folder %1 is not located within the filtered view of the tree.";

// ---- Building from the anchor

TEST_F(DirectoryTreeViewTest, InitOpensTheModelsAnchorAndAnEmptyAnchorOpensNothing) {
  // The anchor is put on the model before init() goes on, so the open top row below is init's
  // doing and not that of a later setAnchor().
  make(true, false, "//depot");
  const QModelIndex top = view->model()->index(0, 0);
  ASSERT_TRUE(top.isValid());
  EXPECT_EQ(top.data().toString(), "//depot");
  EXPECT_TRUE(view->isExpanded(top));
  // The listing is sent later from the event loop, hence the wait. The exact comparison after it
  // also shows that the folder was listed once and not twice.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return !store->commands("dirs").isEmpty(); }, 2000));
  EXPECT_EQ(store->commands("dirs"), QStringList({"dirs //depot/*"})) << "the opened anchor is listed";
  EXPECT_EQ(view->verticalScrollBar()->objectName(), "depotTree_vScrollBar");
  EXPECT_EQ(view->horizontalScrollBar()->objectName(), "depotTree_hScrollBar");
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(view->rootIsDecorated());

  // No anchor this time: the workspace tree has no row at all, not even an empty top one.
  make(false, false);
  EXPECT_EQ(view->model()->rowCount(), 0);
  EXPECT_EQ(view->verticalScrollBar()->objectName(), "workspaceTree_vScrollBar");
  EXPECT_EQ(model()->objectName(), "workspace");
  EXPECT_EQ(proxy()->objectName(), "proxy_workspace");
}

TEST_F(DirectoryTreeViewTest, OnlyTheNameColumnShowsUnderABlankHeader) {
  make(true, true);
  EXPECT_EQ(proxy()->objectName(), "proxy_depot");
  EXPECT_TRUE(proxy()->isFilterEnabled(Gui::DefaultProxyModel::HideObjectType));
  // Guards the loop below, which would check nothing if the model had a single column.
  EXPECT_GT(model()->columnCount(), 1);
  EXPECT_FALSE(view->isColumnHidden(0));
  for (int c = 1; c < model()->columnCount(); ++c) EXPECT_TRUE(view->isColumnHidden(c)) << c;
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
  // The sort runs on column 1 although that column is hidden, which is why a folder's column 1 has
  // to carry its name too.
  EXPECT_EQ(proxy()->sortColumn(), 1);
}

TEST_F(DirectoryTreeViewTest, ARootAnchorShowsTheRootsChildrenAsTheFirstLevel) {
  const struct {
    bool isDepot;
    QString root;
  } cases[] = {{true, "//"}, {false, "/"}};
  for (const auto& c : cases) {
    make(c.isDepot);
    view->setAnchor(c.root);
    EXPECT_EQ(view->anchor(), c.root);
    EXPECT_TRUE(view->isAnchoredToRoot());
    const QModelIndex top = view->model()->index(0, 0);
    ASSERT_TRUE(top.isValid()) << c.root.toStdString();
    // The root still has a row of its own, but as the view's root index it is not drawn. Its
    // children therefore appear at the first level.
    EXPECT_EQ(view->rootIndex(), top) << c.root.toStdString();
    // Not anchored at the root: the anchor is the top row.
    view->anchorList(c.isDepot ? "//depot" : QDir::tempPath());
    EXPECT_FALSE(view->isAnchoredToRoot());
  }
}

TEST_F(DirectoryTreeViewTest, EnsureDirStaysUnderTheAnchorUnlessTheAnchorIsShort) {
  make();
  view->anchorList("//depot");
  EXPECT_FALSE(view->ensureDir("//other/x", Gui::eh_ForceExpand));
  // The refused path must leave no trace in the model either, not just give false.
  EXPECT_FALSE(model()->index(Ptr<Obj::Object>(stash->createDirectory("//other/x").get()), 0).isValid());
  // Rows for a and b are made on the way although neither folder was listed. The expand argument
  // applies to the last folder alone: b keeps its state while a opens to reach it.
  EXPECT_TRUE(view->ensureDir("//depot/a/b", Gui::eh_LeaveUnchanged));
  EXPECT_TRUE(view->isExpanded(at("//depot/a"))) << "the ancestors open";
  EXPECT_FALSE(view->isExpanded(at("//depot/a/b")));
  EXPECT_TRUE(view->ensureDir("//depot/a/b", Gui::eh_ForceExpand));
  EXPECT_TRUE(view->isExpanded(at("//depot/a/b")));
  EXPECT_TRUE(view->ensureDir("//depot/a/b", Gui::eh_ForceCollapse));
  EXPECT_FALSE(view->isExpanded(at("//depot/a/b")));

  // An anchor of one character or none lets any path through to the model.
  make(false);
  for (const QString& anchor : {QString(), QStringLiteral("/")}) {
    // A new view starts without an anchor, so the first pass tests the empty one by setting
    // nothing. The order matters, as the second pass changes the same view.
    if (!anchor.isEmpty()) view->setAnchor(anchor);
    EXPECT_EQ(view->anchor(), anchor);
    // Compares the result with the expectation: with no anchor the call gets false, with "/" it
    // gets true. Both get past the anchor check; the outcome is then up to the model.
    EXPECT_TRUE(view->ensureDir("/tmp", Gui::eh_LeaveUnchanged) == !anchor.isEmpty()) << anchor.toStdString();
  }
}

// ---- Refresh

TEST_F(DirectoryTreeViewTest, ARefreshReadsTheTopExpandedSelectedAndNeverListedRows) {
  make(true, true);
  view->anchorList("//depot");
  list("//depot", {"A/", "B/", "C/"});
  list("//depot/A", {"x/"});
  list("//depot/B", {"y/"});
  view->expand(at("//depot"));
  ASSERT_EQ(rows(at("//depot")), QStringList({"A", "B", "C"}));
  // Setting up may have recorded rows already; the list has to start empty for the exact
  // comparison.
  view->refreshed.clear();
  view->refreshTree();
  // The top row is read because it is top and open. A and B are listed, closed and unselected, so
  // they are passed over, while C has never been listed and is read.
  EXPECT_EQ(view->refreshed, QStringList({"//depot", "C"}));

  view->selectionModel()->select(at("//depot/A"), QItemSelectionModel::Select);
  view->refreshed.clear();
  view->refreshTree();
  // Selecting A brings in A and then x, the row it holds. B is in the state A was in before and
  // still stays out.
  EXPECT_EQ(view->refreshed, QStringList({"//depot", "A", "x", "C"})) << "a selected row and what it holds";
}

TEST_F(DirectoryTreeViewTest, TheRefreshCommandValidatesASelectedFileAndRereadsAnExpandedSubtree) {
  make(true, false);
  view->anchorList("//depot");
  list("//depot", {"a/", "f.c"});
  list("//depot/a", {"b/", "g.c"});
  view->expand(at("//depot"));
  // The opened anchor's own listing goes first.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !store->commands("fstat").isEmpty(); }, 2000));
  // Drops what opening the anchor sent, so the count of one below belongs to the refresh command
  // alone.
  store->context.records.clear();
  const QModelIndex file = fileAt("//depot/f.c");
  ASSERT_TRUE(file.isValid());
  view->selectionModel()->select(file, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->refreshed.clear();
  EXPECT_TRUE(view->handleCommand(CMD_REFRESH_ITEM, QVariant()));
  // A file does not go through the row refresh; it is asked about with a single fstat of its own.
  EXPECT_TRUE(view->refreshed.isEmpty());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !store->context.commandLines().isEmpty(); }, 2000));
  const QStringList sent = store->context.commandLines();
  ASSERT_EQ(sent.size(), 1) << sent.join(", ").toStdString();
  // Checks the command's name and its path and leaves the options between them open.
  EXPECT_TRUE(sent[0].startsWith("fstat") && sent[0].endsWith("//depot/f.c")) << sent[0].toStdString();
  // Lists both folders again by hand, so that the rows the second half needs are there whatever
  // the answer to the fstat did to them.
  list("//depot", {"a/", "f.c"});
  list("//depot/a", {"b/", "g.c"});

  view->expand(at("//depot/a"));
  view->selectionModel()->select(at("//depot/a"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->refreshed.clear();
  EXPECT_TRUE(view->handleCommand(CMD_REFRESH_ITEM, QVariant()));
  // The selected folder comes first, then the rows below it. The parent //depot is open too but is
  // not read, as the command covers just the selection.
  EXPECT_EQ(view->refreshed, QStringList({"a", "b", "g.c"}));
}

TEST_F(DirectoryTreeViewTest, AnEmptiedModelIsRebuiltAndAPendingSelectionIsTriedAfterTheBatch) {
  make(true, true);
  view->anchorList("//depot");
  // The view must be visible, because a hidden one drops its pending selection instead of carrying
  // it out.
  view->show();
  model()->clear();
  ASSERT_EQ(view->model()->rowCount(), 0);
  // Emitted by hand in place of the end of a server batch. With no rows left, the view makes its
  // top row again from the anchor it remembers.
  emit model()->updateDone();
  ASSERT_EQ(view->model()->rowCount(), 1);
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), "//depot");

  list("//depot", {"a/"});
  view->delaySelection(Ptr<Obj::FileSpec>(stash->createDirectory("//depot/a").get()));
  emit model()->updateDone();
  // The selection is not made inside the signal: right after the emit it is still pending, and it
  // is carried out once the event loop runs in the wait below.
  EXPECT_TRUE(view->hasDelayedSelection()) << "the selection waits for the timer";
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !view->hasDelayedSelection(); }, 2000));
  ASSERT_EQ(view->currentSelections().size(), 1);
  EXPECT_EQ(view->currentSelections()[0]->name(), "a");
}

// ---- Filters and options

TEST_F(DirectoryTreeViewTest, TheFiltersSwitchTheProxysBits) {
  using P = Gui::DefaultProxyModel;
  make(false, false);
  view->setShowsFiles(false);
  EXPECT_TRUE(proxy()->isFilterEnabled(P::HideObjectType));
  view->setShowsFiles(true);
  EXPECT_FALSE(proxy()->isFilterEnabled(P::HideObjectType));
  const struct {
    Obj::ShowLocalOnly local;
    DirectoryTreeView::ShowHiddenType hidden;
    bool notInDepot, hiddenFiles, onlyNotInDepot;
  } cases[] = {{Obj::HideLocalFiles, DirectoryTreeView::HideHidden, true, true, false},
               {Obj::ShowOnlyLocalFiles, DirectoryTreeView::ShowHidden, false, false, true},
               {Obj::ShowLocalAndDepotFiles, DirectoryTreeView::HideHidden, false, true, false}};
  // The cases run on one view, so each starts from the bits the one before left behind.
  // ShowOnlyFilesNotInDepot goes false, true, false, which shows that it is cleared again as well
  // as set.
  for (const auto& c : cases) {
    view->setLocalFilter(c.local, c.hidden);
    EXPECT_EQ(proxy()->isFilterEnabled(P::HideFilesNotInDepot), c.notInDepot) << c.local;
    EXPECT_EQ(proxy()->isFilterEnabled(P::HideHiddenFiles), c.hiddenFiles) << c.local;
    EXPECT_EQ(proxy()->isFilterEnabled(P::ShowOnlyFilesNotInDepot), c.onlyNotInDepot) << c.local;
  }
}

TEST_F(DirectoryTreeViewTest, TheWorkspaceFilterWithoutAValidWorkspaceStillShowsUnmappedFolders) {
  make(true, true);
  ASSERT_FALSE(stash->isClientValid());
  view->anchorList("//depot");
  view->setDepotViewOption(Gui::DepotViewOption_FilteredByClient, DirectoryTreeView::SetUpView);
  // The filter was asked for, but there is no workspace to filter by. Unmapped folders stay
  // visible, as the tree would otherwise have nothing to show.
  EXPECT_TRUE(model()->showsUnmapped());
  EXPECT_FALSE(view->restrictToClient());
  EXPECT_EQ(view->anchor(), "//") << "set up again from the depot root";

  workspaceAt(QDir::tempPath());
  ASSERT_TRUE(stash->isClientValid());
  view->setDepotViewOption(Gui::DepotViewOption_FilteredByClient, DirectoryTreeView::SetModelOnly);
  // The same option gives the other answer now that the stash has a valid workspace, so the
  // earlier false came from the workspace and not from the option.
  EXPECT_TRUE(view->restrictToClient());
}

TEST_F(DirectoryTreeViewTest, TheEnumerationsTextForms) {
  EXPECT_EQ(Gui::ExpandHowToString(Gui::eh_ForceExpand), "1 eh_ForceExpand");
  EXPECT_EQ(Gui::ExpandHowToString(Gui::eh_LeaveUnchanged), "2 eh_LeaveUnchanged");
  // Values without a name give their number and "(unknown)", whether they lie below zero or far
  // above the named ones.
  EXPECT_EQ(Gui::ExpandHowToString(Gui::ExpandHow(7)), "7 (unknown)");
  EXPECT_EQ(Gui::ExpandHowToString(Gui::ExpandHow(-1)), "-1 (unknown)");
  EXPECT_EQ(Gui::ExpandHowToString(Gui::ExpandHow(5000)), "5000 (unknown)");
  EXPECT_EQ(Gui::DepotViewInitToString(DirectoryTreeView::SetUpView), "1 SetUpView");
  EXPECT_EQ(Gui::ShowHiddenTypeToString(DirectoryTreeView::HideHidden), "1 HideHidden");
  QString s;
  QTextStream out(&s);
  out << Gui::eh_ForceCollapse;
  out.flush();
  EXPECT_EQ(s, "0 eh_ForceCollapse");
}

// ---- Rows, order and double clicks

TEST_F(DirectoryTreeViewTest, AFileRowShowsItsNameAloneWhenTheConnectionIsNotNormalOrThePreferencesSaySo) {
  make(true, false);
  view->anchorList("//depot");
  Ptr<Obj::File> f = stash->createFile("//depot/f.c");
  Obj::FileState* state = f->state();
  // Filled in before the file is listed, so the row has a revision and a type to show next to its
  // name.
  state->disposition = Op::FileDisp_InDepot;
  state->headRevision = 3;
  state->filetype = Op::VostrellFiletype(QStringLiteral("text"));
  list("//depot", {"f.c"});
  view->expand(at("//depot"));
  const QModelIndex row = fileAt("//depot/f.c");
  ASSERT_TRUE(row.isValid());
  const QString full = row.data().toString();
  EXPECT_NE(full, "f.c") << "the name with revision and type";
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_REVISIONS), false);
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_TYPES), false);
  // The index is the one from before: the preferences are read when the row's text is asked for,
  // so no new listing is needed.
  EXPECT_EQ(row.data().toString(), "f.c");
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_REVISIONS), true);
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_TYPES), true);
  EXPECT_EQ(row.data().toString(), full);
  // The sort value stays the bare name while the row shows more, so revision and type have no part
  // in the order.
  EXPECT_EQ(row.data(Obj::SortValueRole).toString(), "f.c");
  // Both preferences are on again here, so the bare name that follows is due to the lost
  // connection alone.
  store->context.shutdown(1000);
  EXPECT_EQ(row.data().toString(), "f.c");
}

TEST_F(DirectoryTreeViewTest, DescendingByNameKeepsFoldersAToZAboveFilesZToA) {
  make(true, false);
  view->anchorList("//depot");
  list("//depot", {"b/", "y.c", "a/", "z.c", "c/", "x.c"});
  view->expand(at("//depot"));
  proxy()->sort(1, Qt::AscendingOrder);
  EXPECT_EQ(rows(at("//depot")), QStringList({"a", "b", "c", "x.c", "y.c", "z.c"}));
  proxy()->sort(1, Qt::DescendingOrder);
  // A plain reversal would give z.c, y.c, x.c, c, b, a. Here the files are reversed while the
  // folders stay first and in rising order.
  EXPECT_EQ(rows(at("//depot")), QStringList({"a", "b", "c", "z.c", "y.c", "x.c"}));
}

TEST_F(DirectoryTreeViewTest, TheSortColumnOfAFolderCarriesItsNameAndIcon) {
  make(true, false);
  view->anchorList("//depot");
  list("//depot", {"a/"});
  const QModelIndex a = model()->index(Ptr<Obj::Object>(stash->createDirectory("//depot/a").get()), 0);
  const QModelIndex a1 = a.sibling(a.row(), 1);
  EXPECT_EQ(a1.data(Qt::DisplayRole), a.data(Qt::DisplayRole));
  EXPECT_EQ(a.data(Qt::DisplayRole).toString(), "a");
  // Checked first, since two missing icons would also compare as equal below.
  ASSERT_TRUE(a.data(Qt::DecorationRole).isValid());
  // QIcon has no equality operator; equal cache keys mean that both columns hold the same icon.
  EXPECT_EQ(a1.data(Qt::DecorationRole).value<QIcon>().cacheKey(), a.data(Qt::DecorationRole).value<QIcon>().cacheKey());
  // The root item of a wizard's tree model makes the rows of each kind.
  Gui::DirectoryTreeItem root(stash);
  // The new item is not attached to the root here, so the test owns it and has to delete it.
  std::unique_ptr<Obj::ObjectTreeItem> d(root.createItem(Ptr<Obj::Object>(stash->createDirectory("//depot/a").get())));
  std::unique_ptr<Obj::ObjectTreeItem> f(root.createItem(Ptr<Obj::Object>(stash->createFile("//depot/a.c").get())));
  EXPECT_TRUE(dynamic_cast<Gui::DirectoryTreeItem*>(d.get()));
  EXPECT_TRUE(dynamic_cast<Gui::FileDirectoryItem*>(f.get()));
  EXPECT_TRUE(root.isExpandable());
  // An object that is neither folder nor file, here a client, gets no item, so callers have to
  // expect null.
  EXPECT_EQ(root.createItem(Ptr<Obj::Object>(new ResponderTest::Named(Obj::CLIENT, "ws", stash))), nullptr);
}

TEST_F(DirectoryTreeViewTest, DoubleClicksFollowTheFourSettingsOnTheCurrentRow) {
  // Declared before the map so that it outlives the handlers, which keep its address.
  QStringList runs;
  Gui::CommandHandlerMap map;
  for (const StringID* id : {&CMD_EDIT, &CMD_SYNC_HEAD, &CMD_EDIT_OPEN, &CMD_DIFF_AGAINST_HEAD})
    map.registerHandler(*id, new ResponderTest::RecordingHandler(&runs));
  // With the folder word "CheckOutFolder" the edit handler runs on a and the folder stays closed;
  // with the setting removed nothing runs and the folder opens. "DiffPrevious" on a depot file
  // sets off none of the four registered commands.
  const struct {
    bool isDepot;
    bool folder;
    const char* setting;
    const char* word;  // null: unset
    QString run;       // empty: the plain double click
    bool expands;
  } cases[] = {
      {false, true, Gui::DOUBLECLICK_WORKSPACE_DIRECTORY, "CheckOutFolder", "checkOut a", false},
      {false, true, Gui::DOUBLECLICK_WORKSPACE_DIRECTORY, nullptr, "", true},
      {true, false, Gui::DOUBLECLICK_DEPOT_FILE, "GetLatest", "syncHead f.c", false},
      {true, false, Gui::DOUBLECLICK_DEPOT_FILE, "DiffPrevious", "", false},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    runs.clear();
    if (c.word)
      Prefs::SetValue<QString>(Prefs::FQ(c.setting), c.word);
    else
      Prefs::RemoveVariant(Prefs::FQ(c.setting));
    make(c.isDepot, false);
    const QString anchor = c.isDepot ? "//depot" : dir.path();
    // The workspace tree reads the disk when it lists.
    QDir(dir.path()).mkpath("a/b");
    QDir(dir.path()).mkpath("other");
    // The temporary QFile closes at the end of the statement and leaves an empty f.c. The disk
    // then holds the same names as the listing made by hand, so a real listing cannot take the
    // target row away.
    QFile(dir.path() + "/f.c").open(QIODevice::WriteOnly);
    view->anchorList(anchor);
    list(anchor, {"a/", "f.c", "other/"});
    list(anchor + "/a", {"b/"});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QModelIndex target = c.folder ? at(anchor + "/a") : fileAt(anchor + "/f.c");
    ASSERT_TRUE(target.isValid());
    // Gives each case the same start, so an open row at the end can only come from the double
    // click.
    view->collapse(target);
    // The pointer is over another row: the current one counts.
    const QModelIndex other = at(anchor + "/other");
    // The folder cases point at the target itself, because the plain double click opens the row
    // that is hit. The file cases point at "other" to show that the current row decides.
    const QPoint pos = view->visualRect(c.folder ? target : other).center();
    QMouseEvent press(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
    // Comes after press and release because the press makes the row under the pointer current. Set
    // any earlier, f.c would lose out to "other" before the double click arrives.
    view->setCurrentIndex(target);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dbl);
    if (c.run.isEmpty())
      EXPECT_TRUE(runs.isEmpty()) << c.setting << runs.join(",").toStdString();
    else
      EXPECT_EQ(runs, QStringList({c.run})) << c.setting;
    EXPECT_EQ(view->isExpanded(target), c.expands) << c.setting << (c.word ? c.word : "unset");
  }
}

// ---- Selection and navigation

TEST_F(DirectoryTreeViewTest, ASiblingOfTheAnchorIsOutsideTheTree) {
  make(true, true);
  view->anchorList("//depot/a");
  Messages m;
  // //depot/b shares its parent with the anchor but does not lie below it, so the call fails at
  // once and asks the server nothing.
  EXPECT_FALSE(view->setSelectedFileSpec(Ptr<Obj::FileSpec>(stash->createDirectory("//depot/b").get())));
  ASSERT_EQ(m.texts, QStringList({QString(kOutside).arg("//depot/b")}));
  EXPECT_TRUE(m.plain[0]) << "the path a user pasted is never read as markup";
  // Below the anchor is fine and waits for its row.
  EXPECT_TRUE(view->setSelectedFileSpec(Ptr<Obj::FileSpec>(stash->createDirectory("//depot/a/x/y").get())));
  // Still the one message from before: the second path added none.
  EXPECT_EQ(m.texts.size(), 1);
  EXPECT_EQ(view->validated(), QStringList({"//depot/a/x"})) << "the parent is validated on the server first";
}

TEST_F(DirectoryTreeViewTest, SelectingAFileWhileFilesAreHiddenSelectsItsFolder) {
  workspace->workspaceViewOptions()->setShowAllFiles(false);
  // Deleted files shown and the depot unfiltered together mean that no path needs the server, so
  // the selection is made at once and no validation is recorded.
  workspace->workspaceViewOptions()->setShowDeletedFiles(true);
  workspace->workspaceViewOptions()->setDepotViewOption(Gui::DepotViewOption_Unfiltered);
  make(true, true);
  view->anchorList("//depot");
  list("//depot", {"a/"});
  list("//depot/a", {"f.c"});
  view->show();
  EXPECT_TRUE(view->setSelectedFileSpec(Ptr<Obj::FileSpec>(stash->createFile("//depot/a/f.c").get())));
  ASSERT_EQ(view->currentSelections().size(), 1);
  // Compares addresses, which works because the stash gives the same object for the same path.
  EXPECT_EQ(view->currentSelections()[0].get(), stash->createDirectory("//depot/a").get());
  EXPECT_TRUE(view->validations.isEmpty());
}

TEST_F(DirectoryTreeViewTest, PastedPathsAreValidatedBareOrNamedInTheMessage) {
  QTemporaryDir dir;
  // The revision and all that follows it are cut: "//depot/a/f.c#3/7 <text>" becomes
  // "//depot/a/f.c". Trailing blanks without a revision are kept as part of the path. A depot path
  // pasted into a workspace tree is refused without a validation.
  const struct {
    bool url;
    QString text;
    bool isDepot;
    QString validated;  // empty: nothing, the message names the text
  } cases[] = {
      {false, "//depot/a/f.c#3/7 <text>", true, "//depot/a/f.c"},
      {false, "//depot/a/f.c#3", true, "//depot/a/f.c"},
      {false, "//depot/a/f.c  ", true, "//depot/a/f.c  "},
      {true, dir.path() + "/a", false, dir.path() + "/a"},
      {false, "//depot/x", false, ""},
  };
  for (const auto& c : cases) {
    make(c.isDepot, false);
    view->anchorList(c.isDepot ? "//depot" : dir.path());
    // Not deleted here, since the clipboard takes ownership in setMimeData.
    auto* mime = new QMimeData;
    if (c.url)
      mime->setUrls({QUrl::fromLocalFile(c.text)});
    else
      mime->setText(c.text);
    QApplication::clipboard()->setMimeData(mime);
    Messages m;
    view->paste(QVariant());
    if (c.validated.isEmpty()) {
      EXPECT_TRUE(view->validations.isEmpty()) << c.text.toStdString();
      EXPECT_EQ(m.texts, QStringList({QString(kOutside).arg(c.text)}));
      continue;
    }
    // Has to stop the case on failure, as the next line reads the first element.
    ASSERT_EQ(view->validated(), QStringList({c.validated})) << c.text.toStdString();
    const View::Validation& v = view->validations[0];
    EXPECT_TRUE(v.files && v.dirs);
    EXPECT_EQ(v.depot, c.isDepot);
    EXPECT_EQ(v.local, !c.isDepot);
    // The test view ends the validation as failed but out of the view's hearing, so a message here
    // could come only from the paste itself.
    EXPECT_TRUE(m.texts.isEmpty());
  }
}

TEST_F(DirectoryTreeViewTest, APendingSelectionOfAHiddenViewIsDropped) {
  make(true, true);
  view->anchorList("//depot");
  list("//depot", {"a/"});
  view->delaySelection(Ptr<Obj::FileSpec>(stash->createDirectory("//depot/a").get()));
  ASSERT_FALSE(view->isVisible());
  // Called by name in place of the timer. Sender and receiver share a thread, so it has run by the
  // time the call returns.
  QMetaObject::invokeMethod(view.get(), "selectDelayedSelection");
  // Dropped although //depot/a has a row and could have been selected: being hidden is reason
  // enough.
  EXPECT_FALSE(view->hasDelayedSelection());
  EXPECT_TRUE(view->currentSelections().isEmpty());

  // Shown, a spec whose row is missing stays pending.
  view->show();
  view->delaySelection(Ptr<Obj::FileSpec>(stash->createDirectory("//depot/nope").get()));
  QMetaObject::invokeMethod(view.get(), "selectDelayedSelection");
  EXPECT_TRUE(view->hasDelayedSelection());
}

TEST_F(DirectoryTreeViewTest, WhichPathsNeedTheServersValidation) {
  Gui::WorkspaceViewOptions* o = workspace->workspaceViewOptions();
  make(true, true);
  // Changed after the view was made, so the answers below show that the options are read at the
  // time of the question.
  o->setShowDeletedFiles(false);
  const struct {
    QString path;
    bool needs;
  } cases[] = {{QDir::tempPath(), false}, {"//", false}, {"//depot/a", true}};
  // A local path and the bare depot root need no server; a folder within a depot does while
  // deleted files are hidden.
  for (const auto& c : cases) EXPECT_EQ(view->needsPathValidate(c.path), c.needs) << c.path.toStdString();
  o->setShowDeletedFiles(true);
  o->setDepotViewOption(Gui::DepotViewOption_Unfiltered);
  EXPECT_FALSE(view->needsPathValidate("//depot/a")) << "deleted files shown and the whole depot";
  o->setDepotViewOption(Gui::DepotViewOption_FilteredByClient);
  EXPECT_TRUE(view->needsPathValidate("//depot/a"));
  // The options are still those that asked for a validation one line up; the model's path syntax
  // alone turns the answer.
  model()->setListType(Core::ClientPathSyntax);
  EXPECT_FALSE(view->needsPathValidate("//ws/a")) << "workspace syntax";
}

TEST_F(DirectoryTreeViewTest, AFolderCollapsedFiveMinutesAgoIsCollectedButNotTheCurrentRow) {
  // In place before the view exists, so the collapse times and the collection are measured on the
  // same clock.
  ManualClock clock;
  make(true, true);
  view->anchorList("//depot");
  list("//depot", {"a/", "b/"});
  list("//depot/a", {"x/"});
  list("//depot/b", {"y/"});
  view->expand(at("//depot"));
  for (const char* p : {"//depot/a", "//depot/b"}) {
    // The folders are opened first because it is the closing that starts the time; both close at
    // the same moment, so their age cannot explain the different outcome.
    view->expand(at(p));
    view->collapse(at(p));
  }
  view->setCurrentIndex(at("//depot/b"));
  // Five minutes are 300000 ms, so this stops one short and a keeps its row x. The single
  // millisecond added below reaches the limit exactly, which is enough to collect a.
  clock.advance(299999);
  view->garbageCollect();
  EXPECT_EQ(rows(at("//depot/a")), QStringList({"x"}));
  clock.advance(1);
  view->garbageCollect();
  // The collected folder keeps its own row and has a text placeholder where x was. b is just as
  // old and is spared as the current row.
  EXPECT_TRUE(view->isParentOfText(at("//depot/a"))) << rows(at("//depot/a")).join(",").toStdString();
  EXPECT_EQ(rows(at("//depot/b")), QStringList({"y"}));
}

// ---- Saved state

TEST_F(DirectoryTreeViewTest, AWorkspaceTreeAtItsRootSavesTheMarkerAndReopensAtTheNewRoot) {
  QTemporaryDir first, second;
  workspaceAt(first.path());
  make(false, true);
  view->setAnchor(first.path());
  const Prefs::Path where = Prefs::FQ("ApplicationSettings.xml:Trees/workspace");
  view->saveSettings(where);
  // The anchor equals the workspace root, so the marker is stored instead of the path. A stored
  // path would bring the old folder back after the root has moved.
  EXPECT_EQ(Prefs::Value<QString>(Prefs::RP(where, "Anchor"), QString()), "<client root>");

  workspaceAt(second.path());
  ASSERT_EQ(stash->rootDirectoryPath(), second.path());
  make(false, true);
  view->restoreSettings(where);
  // The marker is turned into a path on reading, against the root the workspace has now.
  EXPECT_EQ(view->anchor(), second.path());
}

TEST_F(DirectoryTreeViewTest, SavedPathsReadBackAsTheTreeCanShowThem) {
  QTemporaryDir root;
  QDir(root.path()).mkpath("kept");
  workspaceAt(root.path());
  const Prefs::Path where = Prefs::FQ("ApplicationSettings.xml:Trees/one");
  make(true, true);
  Prefs::SetValue<QString>(Prefs::RP(where, "Selected"), "//");
  // The depot root is not taken as a selection and reads back as empty. No anchor was stored, so
  // the next line gets the default.
  EXPECT_EQ(view->readSettingDirPaths(where).selected, QString());
  EXPECT_EQ(view->readSettingDirPaths(where).anchor, "//") << "the default anchor";

  make(false, true);
  Prefs::SetValue<QStringList>(Prefs::RP(where, "Opened"), {"kept", "gone", "<client root>"});
  const DirectoryTreeView::SettingDirPaths read = view->readSettingDirPaths(where);
  // "kept" is resolved against the root and exists on disk, "gone" does not exist and is dropped,
  // and the marker becomes the root itself. The order of the stored list is kept.
  EXPECT_EQ(read.opened, QStringList({root.path() + "/kept", root.path()}));
  EXPECT_EQ(read.anchor, root.path()) << "the default of a valid workspace is its root";
}

TEST_F(DirectoryTreeViewTest, RestoringOpensOnlyWhatIsAllowed) {
  DirectoryTreeView::SettingDirPaths saved;
  saved.anchor = "//depot";
  saved.opened = QStringList({"//depot", "//depot/a"});
  saved.selected = "//depot/a";

  make(true, true);
  view->restore(saved);
  EXPECT_EQ(view->anchor(), "//depot");
  EXPECT_TRUE(view->isExpanded(at("//depot/a"))) << "the workspace filter drops nothing without a workspace";
  // Restoring does not select the folder at once but leaves it pending. The check also protects
  // the dereference on the next line.
  ASSERT_TRUE(view->delayedFileSpec());
  EXPECT_EQ(view->delayedFileSpec()->path(), "//depot/a");

  // With a valid workspace only the folders its view maps are opened.
  QTemporaryDir root;
  workspaceAt(root.path());
  make(true, true);
  DirectoryTreeView::SettingDirPaths both;
  both.anchor = "//";
  both.opened = QStringList({"//depot/a", "//other/x"});
  view->restore(both);
  EXPECT_TRUE(view->isExpanded(at("//depot/a")));
  // The unmapped folder is not merely left closed; it gets no row.
  EXPECT_FALSE(at("//other/x").isValid());

  Prefs::SetValue<bool>(Prefs::FQ("ApplicationSettings.xml:Connection/DisallowTreeExpansion"), true);
  make(true, true);
  view->restore(saved);
  EXPECT_EQ(view->anchor(), "//depot");
  EXPECT_FALSE(at("//depot/a").isValid()) << "only the anchor";
  EXPECT_FALSE(view->hasDelayedSelection());
  // Has to be undone before the last case, which would otherwise open nothing because of this
  // preference and prove nothing about the connection.
  Prefs::SetValue<bool>(Prefs::FQ("ApplicationSettings.xml:Connection/DisallowTreeExpansion"), false);

  make(true, true);
  // Kept for the end, since the context is not started again. The anchor is still restored without
  // it, but neither the opened folders nor the selection are.
  store->context.shutdown(1000);
  view->restore(saved);
  EXPECT_EQ(view->anchor(), "//depot");
  EXPECT_FALSE(at("//depot/a").isValid()) << "a depot tree off a normal connection opens nothing";
  EXPECT_FALSE(view->hasDelayedSelection());
}

TEST_F(DirectoryTreeViewTest, SaveNamesTheCurrentFolderAndTheOpenedOnes) {
  make(true, false);
  view->anchorList("//depot");
  list("//depot", {"a/", "f.c"});
  list("//depot/a", {"b/"});
  view->expand(at("//depot"));
  view->expand(at("//depot/a"));
  view->setCurrentIndex(fileAt("//depot/f.c"));
  DirectoryTreeView::SettingDirPaths s = view->save();
  EXPECT_EQ(s.anchor, "//depot");
  // The tree saves folders alone, so with f.c current it stores the folder that holds it.
  EXPECT_EQ(s.selected, "//depot") << "a file row saves its folder";
  EXPECT_EQ(s.opened, QStringList({"//depot", "//depot/a"}));
  view->setCurrentIndex(at("//depot/a"));
  EXPECT_EQ(view->save().selected, "//depot/a");
  // The first opened folder stands beside its label and the others follow on lines of their own,
  // indented to the same column.
  EXPECT_EQ(s.dump(), "  anchor   : //depot\n  selected : //depot\n  opened   : //depot\n             //depot/a");
}

TEST_F(DirectoryTreeViewTest, TheInitializersOfADepotAndAWorkspaceTree) {
  DirectoryTreeView::Initializer d = DirectoryTreeView::Initializer::ForDepotTree(*workspace);
  EXPECT_EQ(d.anchor, "//");
  EXPECT_TRUE(d.isDepot);
  EXPECT_TRUE(d.dump().startsWith("\n  anchor          : //")) << d.dump().toStdString();
  // Stays unfiltered because there is no workspace to filter by; further down, with one in place,
  // the option comes from the workspace's own settings.
  EXPECT_EQ(d.depotViewOption, Gui::DepotViewOption_Unfiltered) << "no workspace named";

  QTemporaryDir root;
  workspaceAt(root.path());
  DirectoryTreeView::Initializer w = DirectoryTreeView::Initializer::ForWorkspaceTree(*workspace);
  EXPECT_EQ(w.anchor, root.path());
  EXPECT_FALSE(w.isDepot);
  EXPECT_EQ(w.depotViewOption, workspace->workspaceViewOptions()->depotViewOption());
  // Built without make(), which would call init() itself; here initFrom() has to do the whole
  // set-up from the initializer.
  view.reset(new View);
  view->initFrom(w);
  EXPECT_EQ(view->anchor(), root.path());
  EXPECT_FALSE(view->isDepot());
}

}  // namespace

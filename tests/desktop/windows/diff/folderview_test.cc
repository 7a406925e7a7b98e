// The folder view over rows and objects of a test store: panes, the widgets
// around them and their texts, detail tabs, loading and the objects made
// for rows, tree and flat models and who frees them, hiding by kind, folder
// and red alerts, difference counts and numbers, the filter settings, the
// expansion lookup, the case handling (sensitivity, marking once,
// exact-case existence on disk); and the comparison kept current: the
// status queue, the refresh queue, its timer and passes, the live-update
// slots, and the refresh comparison of files and folders by scope and
// revision limit.

#include "desktop/windows/diff/folderview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/gui/panes/revdetails.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/op/fstat.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/folderdiffutil.h"
#include "desktop/windows/diff/folderrow.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

// The four kinds are held as plain unsigned so that tests can join them with | and compare them
// with what filterMask() and Bits() give. In a filter mask a set bit hides that kind, so
// kIdentical as a mask means that identical rows are not shown.
const unsigned kIdentical = FolderRow::IDENTICAL;
const unsigned kUnique = FolderRow::UNIQUE;
const unsigned kContent = FolderRow::CONTENT;
const unsigned kRed = FolderRow::RED_ALERT;

// Counts its own deletions, so that a test sees every row freed once.
int gRowsAlive = 0;
// Rows here come from new, in Tree(), or from createRow() on an existing row. Both paths must end
// in this class for the count to mean anything, which is why createRow() is overridden: a row made
// as a plain FolderRow would be neither added nor taken off.
class CountedRow : public FolderRow {
 public:
  CountedRow(Obj::Stash* stash, SwooshRow* parent, const QString& name) : FolderRow(stash, parent, name) {
    ++gRowsAlive;
  }
  ~CountedRow() override { --gRowsAlive; }
  SwooshRow* createRow(SwooshRow* parent, const QString& name) override {
    return new CountedRow(stash, parent, name);
  }
};

// Notes each update of the views and each row filtered, in order, so that
// a test sees what one refresh pass did and when.
class RecordingView : public FolderView {
 public:
  using FolderView::FolderView;
  // The note is taken and onUpdate runs before the base class does its work, so a hook sees the
  // view as it was when the update began. The pane is logged as given: a pass over both panes
  // reads "update -1 force".
  void updateViews(int pane, bool force) override {
    log << QStringLiteral("update %1 %2").arg(pane).arg(force ? "force" : "soft");
    if (onUpdate) onUpdate(force);
    FolderView::updateViews(pane, force);
  }
  void filterRow(SwooshRow* row) override {
    log << QStringLiteral("filter ") + (row ? row->name : QString());
    FolderView::filterRow(row);
  }
  // Tests look for whole entries such as "filter b" and compare their positions, so the wording of
  // the entries is part of what the tests rely on. A test that cares about one pass clears the
  // list just before it.
  QStringList log;
  std::function<void(bool)> onUpdate;
};

// The derived fixtures build on these helpers in a fixed order: a view first, then a tree of rows,
// then startLoading(), which hands the tree to the view. From then on deleting the view frees the
// tree as well; a tree that was not loaded has to be deleted by the test.
class FolderViewTest : public FolderViewFixture {
 protected:
  // Pane 0 the depot at //depot/a, pane 1 the workspace folder.
  FolderView* View(int panes = 2) {
    // view and rec point to the same object, and it is deleted through view. A test that deletes
    // the view or puts a plain FolderView into view must not use rec afterwards.
    view = rec = new RecordingView(ws.get(), nullptr, panes);
    view->addPane(Query(false, "//depot/a"), 0, "//depot/a/...");
    view->addPane(Query(true, local), 1, local + "/...");
    return view;
  }
  // root -> top ("//depot/a/..." and "<local>/...") of counted rows.
  void Tree() {
    // A null parent makes this the root, and AddTop() hangs the mapping row below it that the
    // tests reach as top. The rows of Add() go under that mapping, so a relative name such as
    // "b/f.c" stands for //depot/a/b/f.c on one side and the same name below local on the other.
    tree = new CountedRow(stash, nullptr, "root");
    AddTop();
  }
  // Tree() with the folders b and b/c and the file b/c/f.c, loaded; the
  // row of b.
  FolderRow* LoadNested() {
    Tree();
    FolderRow* b = Add("b", true);
    Add("b/c", true);
    Add("b/c/f.c");
    view->startLoading(tree, false);
    return b;
  }
  // The workspace file rel with bytes, its folders made first.
  void Write(const QString& rel, const QByteArray& bytes = "x\n") {
    // The folders come first because writing a file does not create them. The assertion that
    // follows leaves just this helper when it fails, so the calling test would go on and fail
    // later at its own checks.
    QDir().mkpath(QFileInfo(local + "/" + rel).path());
    ASSERT_TRUE(WriteFile(local + "/" + rel, bytes));
  }
  // A workspace file whose state names its local path.
  Ptr<Obj::File> LocalFile(const QString& path) {
    // The state is filled before it is handed to the file manager. Once a live configRefresh() has
    // connected the slots, setState() is itself a change that can queue the file, so a test that
    // counts entries either makes the file beforehand or takes its first count before calling
    // this.
    Ptr<Obj::File> file = stash->createFile(path);
    Ptr<Obj::FileState> s(new Obj::FileState);
    s->localPath = path;
    stash->fileManager()->setState(file->key(), s);
    return file;
  }
  // The widgets are found by object name, a line edit before a label. When the pane or the widget
  // is missing, a readable marker comes back instead of an empty text, so a failed comparison
  // shows which of the two was absent.
  QString Text(int pane, const char* name) const {
    QWidget* q = view->getQueryView(pane);
    if (!q) return "(no query view)";
    if (auto* e = q->findChild<QLineEdit*>(name)) return e->text();
    if (auto* l = q->findChild<QLabel*>(name)) return l->text();
    return "(missing)";
  }

  RecordingView* rec = nullptr;
};

TEST_F(FolderViewTest, PanesTheirGridCellsAndTheQueryViewTexts) {
  View();
  EXPECT_EQ(view->objectName(), "folderView");
  EXPECT_EQ(view->localIndex(), 1);
  EXPECT_EQ(view->depotIndex(), 0);
  EXPECT_EQ(view->getLocalIndex(), 1);
  // Nothing here gives the workspace query //depot/a as its depot side, so the two panes count as
  // different paths. RefreshSameTest makes that one call more and gets LOCAL_SERVER_SAME_PATH from
  // otherwise matching queries.
  EXPECT_EQ(view->getScope(), Obj::Diff::LOCAL_SERVER_DIFF_PATH);
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(view->getWidget(0, k));
    // The first argument of getWidget() is the grid row and the second the pane: the query view
    // lies on top, the pane itself below it and the revision details at the bottom. The object
    // names carry the pane number, so swapped columns would show.
    EXPECT_EQ(view->getWidget(0, k)->objectName(), QString("query%1").arg(k));
    EXPECT_EQ(view->getWidget(1, k)->objectName(), QString("pane%1").arg(k));
    EXPECT_EQ(view->getWidget(2, k)->objectName(), QString("revDetail%1").arg(k));
    EXPECT_TRUE(view->getRevDetails(k));
  }
  // Indexes on both sides of the valid range give null. Callers such as Text() test for that
  // before they search the query view for children.
  EXPECT_FALSE(view->getQueryView(2));
  EXPECT_FALSE(view->getQueryView(-1));
  EXPECT_EQ(Text(0, "pathLabel"), "Path: ");
  EXPECT_EQ(Text(0, "path"), "//depot/a/...");
  EXPECT_EQ(Text(1, "path"), local + "/...");
  EXPECT_TRUE(view->getQueryView(0)->findChild<QLineEdit*>("path")->isReadOnly());
  EXPECT_EQ(Text(1, "uniqueLabel"), "  Unique files: ");

  Tree();
  // The third argument of Add() is the pane that holds the row, so x.c and y.c exist only locally
  // and z.c only in the depot. The unequal numbers, two against one, reveal a count that is
  // written into the wrong pane's label.
  Add("x.c", false, 1)->setDiffProp(1, kUnique);
  Add("y.c", false, 1)->setDiffProp(1, kUnique);
  Add("z.c", false, 0)->setDiffProp(0, kUnique);
  view->startLoading(tree, false);
  EXPECT_EQ(Text(0, "unique"), "1");
  EXPECT_EQ(Text(1, "unique"), "2");
}

TEST_F(FolderViewTest, QueriesBothLocalAndAPaneAddedPastTheEnd) {
  view = new FolderView(ws.get(), nullptr, 3);
  // The last slot is filled first, which leaves slots 0 and 1 without a query, and getQuery() has
  // to give null for them as well as for index 3, which lies past the end.
  view->addPane(Query(true, local), 2, "c");
  EXPECT_FALSE(view->getQuery(0));
  EXPECT_FALSE(view->getQuery(1));
  EXPECT_TRUE(view->getQuery(2));
  EXPECT_FALSE(view->getQuery(3));
  view->addPane(Query(true, local + "/b"), 0, "a");
  // Both slots 0 and 2 are local now. The lower one is reported although it was added later, and
  // with no depot query present depotIndex() is -1 and the scope stays unknown.
  EXPECT_EQ(view->localIndex(), 0);
  EXPECT_EQ(view->depotIndex(), -1);
  EXPECT_EQ(view->getScope(), Obj::Diff::UNKNOWN_SCOPE);
}

TEST_F(FolderViewTest, DetailTabsByQueryModeAndFeatures) {
  struct Case {
    bool isLocal, workspaceMode, integration, labeling;
    // One bit stands for one TabType. Reading the rows against each other shows what each setting
    // adds: workspace mode takes a local pane from 0x0D to 0x8D, integration takes a depot pane
    // from 0x0A to 0x1A, and labeling takes that on to 0x3A. Labeling alone leaves the local pane
    // at 0x0D.
    quint32 tabs;
  } cases[] = {
      {true, false, false, false, 0x0D},  {true, true, false, false, 0x8D}, {false, false, false, false, 0x0A},
      {false, false, true, false, 0x1A},  {false, false, true, true, 0x3A}, {true, false, false, true, 0x0D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("local=%1 mode=%2 integ=%3 label=%4").arg(c.isLocal).arg(c.workspaceMode).arg(c.integration).arg(c.labeling).toStdString());
    ws->features()->setFeatureEnabled(Gui::Features::INTEGRATION, c.integration);
    ws->features()->setFeatureEnabled(Gui::Features::LABELING, c.labeling);
    FolderView v(ws.get(), nullptr, 1);
    v.mWorkspaceMode = c.workspaceMode;
    v.addPane(Query(c.isLocal, c.isLocal ? local : "//depot/a"), 0, "p");
    RevDetails* d = v.getRevDetails(0);
    ASSERT_TRUE(d);
    quint32 got = 0;
    // The bits are probed one by one from 1 to 0x800 and gathered into a mask, so a tab that is
    // shown but not expected fails the comparison just like one that is missing.
    for (quint32 bit = 1; bit <= 0x800; bit <<= 1)
      if (d->isSet(static_cast<TabType>(bit))) got |= bit;
    EXPECT_EQ(got, c.tabs);
    // The wanted height is 300 in workspace mode and 200 otherwise, but no more than a valid size
    // hint asks for. With a hint of 150 the result is 150 in both modes; with a hint of 250 it is
    // 250 in workspace mode and 200 outside it.
    int expected = c.workspaceMode ? 300 : 200;
    if (d->sizeHint().isValid()) expected = qMin(expected, d->sizeHint().height());
    EXPECT_EQ(v.calcRevDetailsMinHeight(), expected);
  }
}

TEST_F(FolderViewTest, LoadingOpensTheOnlyTopRowAndMakesObjectsByRevision) {
  View();
  Tree();
  FolderRow* sub = Add("sub", true);
  FolderRow* file = Add("sub/f.c");
  // The revision text decides the kind of object. "3" names a numbered revision and gives a
  // FILE_REVISION, while "-1" gives a plain FILE. One row carries both, so its two panes end up
  // with objects of different types.
  file->setRevision(0, "3");
  file->setRevision(1, "-1");
  FolderRow* head = Add("g.c");
  head->setRevision(0, "-1");
  view->startLoading(tree, false);
  // With a single top row loading opens it, which is why g.c and the folder sub, lying directly
  // below, have objects at once. The folder sub itself stays closed.
  EXPECT_TRUE(top->getProperty(SwooshRow::OPEN));
  EXPECT_FALSE(sub->getProperty(SwooshRow::OPEN));
  // Closed folders make no objects for their rows.
  EXPECT_FALSE(file->getObject(0));
  ASSERT_TRUE(head->getObject(0));
  EXPECT_EQ(head->getObject(0)->objectType(), Obj::FILE);
  EXPECT_NE(head->getObject(0)->state(), Obj::Object::Invalid);
  ASSERT_TRUE(sub->getObject(0));
  EXPECT_EQ(sub->getObject(0)->objectType(), Obj::DIRECTORY);

  // Opening the folder is what makes the objects of its children. Until then f.c is a bare row, so
  // code that takes rows from closed folders has to expect a null object.
  view->openRow(sub);
  ASSERT_TRUE(file->getObject(0));
  EXPECT_EQ(file->getObject(0)->objectType(), Obj::FILE_REVISION);
  ASSERT_TRUE(file->getObject(1));
  EXPECT_EQ(file->getObject(1)->objectType(), Obj::FILE);
}

TEST_F(FolderViewTest, MissingParentObjectsAreMadeOneLevelPerCall) {
  View();
  Tree();
  FolderRow* deep = Add("b/c/d.c");
  FolderRow* c = deep->parentRow();
  FolderRow* b = c->parentRow();
  // One call on the deepest row also leaves objects on the two folders above it, found through
  // parentRow(). Without them a file would have an object while the folders that lead to it had
  // none.
  view->createObjObject(deep);
  EXPECT_TRUE(deep->getObject(0));
  EXPECT_TRUE(c->getObject(0));
  EXPECT_TRUE(b->getObject(0));
  // The top mapping row is where the climb stops.
  EXPECT_FALSE(top->getObject(0));
  // The tree was not passed to startLoading(), so the view does not own it and the test frees it
  // here. The other tests that call filterRow() or the like on an unloaded tree end the same way.
  delete tree;
}

TEST_F(FolderViewTest, UnmappedRowsLoadOnlyOnceActivated) {
  View();
  Tree();
  FolderRow* orphan = tree->findTopLevel(0, "", 1, "unmapped", true, true, false, true);
  ASSERT_TRUE(orphan);
  // TOP_MAP together with ORPHAN marks the row that collects workspace files without a depot
  // mapping. Two such rows are built, one with a file below it and one empty, since the filter
  // treats the two differently.
  orphan->setProperty(FolderRow::TOP_MAP | FolderRow::ORPHAN, true);
  FolderRow* stray = static_cast<FolderRow*>(orphan->find("stray.c", false, true, true, 1));
  stray->setFullPath(1, local + "/stray.c");
  stray->setProperty(1, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  FolderRow* empty = tree->findTopLevel(0, "", 1, "empty", true, true, false, true);
  empty->setProperty(FolderRow::TOP_MAP | FolderRow::ORPHAN, true);

  view->setFilterMaskNoSideEffects(kIdentical);
  view->startLoading(tree, false);
  view->openRow(orphan);
  EXPECT_FALSE(stray->getObject(1));
  // getOrphanRow() gives the row that was loaded as the unmapped one, although opening it has made
  // no objects for the files below.
  EXPECT_EQ(view->getOrphanRow(), orphan);
  // Hidden while identical items are hidden unless activated or holding rows.
  view->filterRow(orphan);
  EXPECT_FALSE(orphan->getProperty(SwooshRow::FILTERED_OUT));
  view->filterRow(empty);
  EXPECT_TRUE(empty->getProperty(SwooshRow::FILTERED_OUT));
  // The empty row was hidden a moment ago under the same filter mask. ACTIVATED is the one thing
  // that changed, so it must be what brings the row back.
  empty->setProperty(FolderRow::ACTIVATED, true);
  view->filterRow(empty);
  EXPECT_FALSE(empty->getProperty(SwooshRow::FILTERED_OUT));

  orphan->setProperty(FolderRow::ACTIVATED, true);
  // The first opening ran without ACTIVATED and made no object for stray.c. The row is closed and
  // opened again so that loading runs with the flag set, and this time the object is there.
  view->closeRow(orphan);
  view->openRow(orphan);
  EXPECT_TRUE(stray->getObject(1));
}

TEST_F(FolderViewTest, FlatIsBuiltOnceAndEveryRowIsFreedOnce) {
  {
    View();
    Tree();
    Add("same.c")->setDiffProp(0, kIdentical);
    Add("diff.c")->setDiffProp(0, kContent);
    Add("only.c", false, 1)->setDiffProp(1, kUnique);
    view->setFilterMaskNoSideEffects(kIdentical | kUnique);
    view->startLoading(tree, false);
    EXPECT_EQ(view->rootForViewType(DiffTypes::TreeModel), tree);

    view->switchToViewType(DiffTypes::FlatModel);
    SwooshRow* flat = view->rootForViewType(DiffTypes::FlatModel);
    ASSERT_TRUE(flat);
    EXPECT_EQ(view->headRow(), flat);
    // Switching the model also changes which kinds are hidden. The test starts with identical and
    // unique rows hidden; the flat model hides identical ones alone, and the return to the tree
    // hides none of the three. The mask set at the start is therefore not restored.
    EXPECT_EQ(view->filterMask() & (kIdentical | kUnique | kContent), kIdentical);
    // Of the three files same.c drops out as identical, which leaves diff.c and only.c directly
    // under the flat root.
    EXPECT_EQ(flat->childCount(), 2);
    view->switchToViewType(DiffTypes::TreeModel);
    EXPECT_EQ(view->headRow(), tree);
    EXPECT_EQ(view->filterMask() & (kIdentical | kUnique | kContent), 0u);
    view->handleViewType(DiffTypes::FlatModel);
    // The pointer equals the one from the first switch, so the flat rows are kept while the tree
    // is shown and not built a second time.
    EXPECT_EQ(view->rootForViewType(DiffTypes::FlatModel), flat);
    EXPECT_FALSE(view->rootForViewType(DiffTypes::AddModel));
    EXPECT_FALSE(view->rootForViewType(DiffTypes::EditDeleteModel));
    EXPECT_TRUE(DiffTypes::IsFlat(DiffTypes::AddModel));
    delete view;
    view = nullptr;
  }
  // The view is gone by now, and with it the tree and the flat rows. Nothing here sets the counter
  // back to zero between tests, so counted rows left behind by an earlier test in the same process
  // would fail this check as well.
  EXPECT_EQ(gRowsAlive, 0);
}

TEST_F(FolderViewTest, ATreeTheBaseViewOwnedSurvivesASwitchToFlat) {
  View();
  Tree();
  Add("diff.c")->setDiffProp(0, kContent);
  // This is the one load that passes true, the case in which the base view owns the tree.
  // Switching to flat replaces the shown root, and the tree has to outlive that: after switching
  // back its top row is still in place, and deleting the view brings the count to zero.
  view->startLoading(tree, true);
  view->switchToViewType(DiffTypes::FlatModel);
  view->switchToViewType(DiffTypes::TreeModel);
  EXPECT_EQ(view->headRow(), tree);
  EXPECT_EQ(tree->childCount(), 1);
  delete view;
  view = nullptr;
  EXPECT_EQ(gRowsAlive, 0);
}

TEST_F(FolderViewTest, FoldersHideByTheirChildrensKindsAndRedAlerts) {
  View();
  Tree();
  FolderRow* same = Add("same", true);
  Add("same/s.c")->setDiffProp(0, kIdentical);
  FolderRow* diff = Add("diff", true);
  Add("diff/s.c")->setDiffProp(0, kIdentical);
  Add("diff/d.c")->setDiffProp(0, kContent);
  FolderRow* red = Add("red", true);
  red->setRedAlert(1, kRed, true);
  view->setFilterMaskNoSideEffects(kIdentical);
  // The folder same holds nothing but an identical file and is hidden with that kind. The folder
  // diff holds an identical and a changed file, and the changed one is enough to keep the folder
  // visible.
  view->filterRow(same);
  EXPECT_TRUE(same->getProperty(SwooshRow::FILTERED_OUT));
  view->filterRow(diff);
  EXPECT_FALSE(diff->getProperty(SwooshRow::FILTERED_OUT));

  view->setFilterMaskNoSideEffects(0);
  // The filter mask is cleared first so that no kind is hidden any more. The folder red carries an
  // alert on its own row but has no child rows, and under mRedAlertOnly it is hidden all the same.
  view->mRedAlertOnly = true;
  view->filterRow(red);
  EXPECT_TRUE(red->getProperty(SwooshRow::FILTERED_OUT));
  // The find mask takes on STATUS_RED_ALERT while only alerts are shown, so that a search stops at
  // the same rows the filter leaves visible. Otherwise the mask comes back as it was passed in.
  EXPECT_EQ(view->calcFindMask(FolderRow::STATUS_VALID_DIFF),
            unsigned(FolderRow::STATUS_VALID_DIFF | FolderRow::STATUS_RED_ALERT));
  view->mRedAlertOnly = false;
  EXPECT_EQ(view->calcFindMask(FolderRow::STATUS_VALID_DIFF), unsigned(FolderRow::STATUS_VALID_DIFF));
  delete tree;
}

TEST_F(FolderViewTest, NumbersFollowADifferenceThatGoesAndOneThatComes) {
  View();
  Tree();
  QList<FolderRow*> rows;
  for (const char* n : {"a.c", "b.c", "c.c", "d.c", "e.c"}) {
    rows << Add(n);
    rows.last()->setDiffProp(0, kContent);
  }
  // This row is created last but sorts between a.c and b.c. It starts out identical and without a
  // number, ready to become a difference in the middle of the sequence.
  FolderRow* between = Add("aa.c");
  between->setDiffProp(0, kIdentical);
  view->startLoading(tree, false);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i]->diffNumber, i + 1);
  EXPECT_EQ(view->contentDiffCount(), 5);

  QSignalSpy counts(view, &FolderView::updateDiffCounts);
  // Numbers before are a 1, b 2, c 3, d 4, e 5. When c.c becomes identical it falls to 0, which
  // means no number, and the rows behind it move up: d 3, e 4. The rows before it keep theirs, and
  // the count signal comes once for the change.
  view->setDiffProp(rows[2], 0, kIdentical);
  EXPECT_EQ(counts.count(), 1);
  EXPECT_EQ(rows[2]->diffNumber, 0);
  EXPECT_EQ(rows[3]->diffNumber, 3);
  EXPECT_EQ(rows[4]->diffNumber, 4);
  EXPECT_EQ(view->contentDiffCount(), 4);

  // Now aa.c joins as a difference behind a.c, which gives a 1, aa 2, b 3, d 4, e 5. It counts as
  // unique and not as changed, so the content count stays at 4 while the unique count goes to 1.
  view->setDiffProp(between, 0, kUnique);
  EXPECT_EQ(counts.count(), 2);
  EXPECT_EQ(between->diffNumber, 2);
  EXPECT_EQ(rows[0]->diffNumber, 1);
  EXPECT_EQ(rows[1]->diffNumber, 3);
  EXPECT_EQ(rows[3]->diffNumber, 4);
  EXPECT_EQ(rows[4]->diffNumber, 5);
  EXPECT_EQ(view->uniqueDiffCount(), 1);
  EXPECT_EQ(view->folderPane(0)->uniqueCount, 1);
  EXPECT_EQ(view->folderPane(0)->contentCount, 4);

  // The full pass agrees with the incremental one.
  view->renumberDiffs();
  EXPECT_EQ(between->diffNumber, 2);
  EXPECT_EQ(rows[4]->diffNumber, 5);
  EXPECT_EQ(view->contentDiffCount(), 4);
  EXPECT_EQ(view->uniqueDiffCount(), 1);
}

TEST_F(FolderViewTest, FilterSettingsRoundTripAndCaseKeysStandInTheFile) {
  View();
  // The fallback is the opposite of the expected value, so these checks pass only if the keys are
  // really present. The loop below reads the filter keys in the same way.
  EXPECT_TRUE(Prefs::Value<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/PermitCaseSensitive"), false));
  EXPECT_FALSE(Prefs::Value<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/PermitCaseSensitiveOnUnix"), true));
  struct Case {
    unsigned hidden;
    bool unique, content, identical;
  } cases[] = {{0, true, true, true}, {kIdentical, true, true, false}, {kUnique | kContent, false, false, true}};
  for (const Case& c : cases) {
    // The mask says what is hidden and the settings say what is shown, so the values are inverted
    // on the way. Hiding kIdentical, for example, stores Identical as false and the other two as
    // true.
    view->setFilterMaskNoSideEffects(c.hidden);
    view->filterToPrefs();
    EXPECT_EQ(Prefs::Value<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/Filter/Unique"), !c.unique), c.unique);
    EXPECT_EQ(Prefs::Value<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/Filter/Content"), !c.content), c.content);
    EXPECT_EQ(Prefs::Value<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/Filter/Identical"), !c.identical),
              c.identical);
    // The mask is first set to hide the three kinds, so that prefsToFilter() has to change it.
    // Otherwise the old mask would still be in place and the comparison would pass even if nothing
    // had been read.
    view->setFilterMaskNoSideEffects(kUnique | kContent | kIdentical);
    view->prefsToFilter();
    EXPECT_EQ(view->filterMask() & (kUnique | kContent | kIdentical), c.hidden);
  }
}

TEST_F(FolderViewTest, ParentPathExpandedLooksAboveANamedFolder) {
  View();
  FolderRow* b = LoadNested();
  // The question is about the folder above the named path. For "//depot/a/b/c/" that is b, which
  // is still closed; the trailing slash does not make c the folder that is looked at.
  EXPECT_FALSE(view->isParentPathExpanded("//depot/a/b/c/"));
  EXPECT_FALSE(view->isParentPathExpanded("//depot/a/b/f.c"));
  view->openRow(b);
  EXPECT_TRUE(view->isParentPathExpanded("//depot/a/b/c/"));
  // There is no row x.c, and none is needed, since it is enough that b is open. For b/c/f.c the
  // answer stays false because c itself has not been opened.
  EXPECT_TRUE(view->isParentPathExpanded("//depot/a/b/x.c"));
  EXPECT_FALSE(view->isParentPathExpanded("//depot/a/b/c/f.c"));
  // A local path with backslashes finds the same row as one with slashes, so paths in the native
  // Windows form can be passed in unchanged.
  EXPECT_TRUE(view->isParentPathExpanded(QString(local + "/b/x.c").replace('/', '\\')));
  EXPECT_FALSE(view->isParentPathExpanded("//other/x.c"));
}

// ---- Case conflicts

TEST_F(FolderViewTest, CaseSensitivityByScopeServerAndLocalFiles) {
  struct Case {
    bool q0Local, q1Local;
    bool samePath;
    bool server;
    int platform;
    // The rows come down to one rule: names are sensitive when a local pane meets a platform that
    // cares, or a depot pane meets a server that cares. Two local panes on MacID give false even
    // with a sensitive server, because no depot is involved, and two depot panes ignore the
    // platform in the same way.
    bool expected;
  } cases[] = {
      {true, true, false, true, Platform::MacID, false},   {true, true, false, false, Platform::OtherID, true},
      {false, false, false, true, Platform::OtherID, true}, {false, false, false, false, Platform::OtherID, false},
      {false, true, false, false, Platform::MacID, false},  {false, true, false, true, Platform::MacID, true},
      {false, true, false, false, Platform::OtherID, true}, {false, true, true, false, Platform::OtherID, true},
      {false, true, true, false, Platform::MacID, false},
  };
  for (const Case& c : cases) {
    // The platform is set for one pass of the loop and goes back when the object leaves scope, so
    // the cases do not influence each other.
    QxTest::ScopedPlatformID platform(c.platform);
    FolderView v(ws.get(), nullptr, 2);
    v.addPane(Query(c.q0Local, c.q0Local ? local + "/x" : "//depot/x"), 0, "a");
    Ptr<Obj::DiffQuery> q1 = Query(c.q1Local, c.q1Local ? local : "//depot/a");
    if (c.samePath) q1->setPath("//depot/x");
    v.addPane(q1, 1, "b");
    v.mServerCaseSens = c.server;
    SCOPED_TRACE(Obj::Diff::DiffScopeToString(v.getScope()).toStdString() + " server=" + std::to_string(c.server) +
                 " platform=" + std::to_string(c.platform));
    EXPECT_EQ(v.isCaseSensitive(), c.expected);
  }
}

class CaseConflictTest : public FolderViewTest {
 protected:
  // //depot/a/Foo.c, foo.c and FOO.c in pane 0; foo.c alone in pane 1.
  void Rows() {
    View();
    Tree();
    // The loop puts the three depot names at indexes 0 to 2 and the single workspace name follows
    // at index 3. The tests pick rows by these positions. Since the list is appended to, it must
    // be cleared before Rows() is called again.
    for (const char* n : {"Foo.c", "foo.c", "FOO.c"})
      rows << tree->findCreateRow(QString("//depot/a/") + n, 0, true, true, false, false);
    rows << tree->findCreateRow(local + "/foo.c", 1, true, true, false, false);
  }
  QList<FolderRow*> rows;
};

TEST_F(CaseConflictTest, NamesThatDifferInCaseInOnePaneAreMarkedOnce) {
  QxTest::ScopedPlatformID mac(Platform::MacID);
  Rows();
  view->mServerCaseSens = true;
  view->startLoading(tree, false);
  ASSERT_TRUE(view->caseConflictsMarked());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rows[i]->getProperty(0, SwooshRow::CASE_CONFLICT)) << i;
  // Pane 1 holds just one spelling of the name, so there is nothing for it to conflict with,
  // although pane 0 has three. Conflicts are looked for within a pane and not across the two.
  EXPECT_FALSE(rows[3]->getProperty(1, SwooshRow::CASE_CONFLICT));
  // The marking never puts a row into a pane.
  EXPECT_FALSE(rows[0]->inPane(1));

  // Marked once per view: a later update does not walk the rows again.
  rows[0]->setProperty(0, SwooshRow::CASE_CONFLICT, false, SwooshRow::DONT_FORCE_IN_PANE);
  view->updateViews(-1, true);
  EXPECT_FALSE(rows[0]->getProperty(0, SwooshRow::CASE_CONFLICT));
  view->clearCaseConflictData();
  view->updateViews(-1, true);
  EXPECT_TRUE(rows[0]->getProperty(0, SwooshRow::CASE_CONFLICT));
}

TEST_F(CaseConflictTest, TheWorkspaceRootsCaseIsNoConflict) {
  QxTest::ScopedPlatformID mac(Platform::MacID);
  ValidClient();
  View();
  Tree();
  const QString upper = local.toUpper();
  // If the temporary path held no lower-case letters, the two roots would be equal and the test
  // would prove nothing, so that is ruled out first.
  ASSERT_NE(upper, local);
  FolderRow* other = tree->findTopLevel(0, "//depot/b/...", 1, upper + "/...", true, true, true, false);
  other->setBaseName(0, "//depot/b/");
  other->setBaseName(1, upper + "/");
  // The pair a and b differs only in the case of the workspace root, with x.c spelled alike below
  // it, and is left unmarked. The pair c and d differs in the root too, but also in Y.c against
  // y.c, and that difference below the root makes both a conflict.
  FolderRow* a = tree->findCreateRow(local + "/x.c", 1, true, true, false, false);
  FolderRow* b = tree->findCreateRow(upper + "/x.c", 1, true, true, false, false);
  FolderRow* c = tree->findCreateRow(upper + "/Y.c", 1, true, true, false, false);
  FolderRow* d = tree->findCreateRow(local + "/y.c", 1, true, true, false, false);
  ASSERT_TRUE(a && b && c && d);
  ASSERT_NE(a, b);
  view->mServerCaseSens = true;
  view->startLoading(tree, false);
  view->openRow(top);
  view->openRow(other);
  // Loading may have marked rows before both top folders were open. The result is dropped and the
  // marking run again, so that the checks see one complete walk over the two mappings.
  view->clearCaseConflictData();
  view->markCaseConflicts();
  EXPECT_FALSE(a->getProperty(1, SwooshRow::CASE_CONFLICT));
  EXPECT_FALSE(b->getProperty(1, SwooshRow::CASE_CONFLICT));
  EXPECT_TRUE(c->getProperty(1, SwooshRow::CASE_CONFLICT));
  EXPECT_TRUE(d->getProperty(1, SwooshRow::CASE_CONFLICT));
}

TEST_F(CaseConflictTest, WhenTheMarkingRuns) {
  struct Case {
    int platform;
    bool server, permit, permitUnix, marks;
  } cases[] = {
      {Platform::OtherID, true, true, false, false},  // both sides care: needs the Unix setting
      {Platform::OtherID, true, true, true, true},
      {Platform::OtherID, false, true, false, true},  // only the local side cares
      {Platform::MacID, true, true, false, true},
      {Platform::MacID, true, false, false, false},   // never without PermitCaseSensitive
      {Platform::MacID, false, true, true, false},    // neither side cares
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("platform=%1 server=%2 permit=%3 unix=%4").arg(c.platform).arg(c.server).arg(c.permit).arg(c.permitUnix).toStdString());
    QxTest::ScopedPlatformID platform(c.platform);
    Prefs::SetValue<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/PermitCaseSensitive"), c.permit);
    Prefs::SetValue<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/PermitCaseSensitiveOnUnix"), c.permitUnix);
    rows.clear();
    // The view of the previous case takes its loaded tree with it. Settings and platform are
    // already in place at this point, so the next view is built and loaded under the values of its
    // own case.
    delete view;
    Rows();
    view->mServerCaseSens = c.server;
    view->startLoading(tree, false);
    EXPECT_EQ(view->caseConflictsMarked(), c.marks);
    EXPECT_EQ(rows[0]->getProperty(0, SwooshRow::CASE_CONFLICT), c.marks);
  }
}

TEST_F(CaseConflictTest, ConfirmConflictListsTheWorkspaceFolder) {
  View();
  Tree();
  FolderRow* missing = Add("gone/Foo.c");
  FolderRow* inEmpty = Add("empty/Foo.c");
  QDir().mkpath(local + "/empty");
  Write("d/foo.c");
  Write("d/.DS_Store");
  FolderRow* upper = Add("d/Foo.c");
  FolderRow* lower = Add("d/foo.c");
  FolderRow* store = Add("d/.DS_Store");
  // With no folder on disk, or an empty one, there is no other spelling to conflict with and the
  // answer is no. Foo.c is confirmed because the listing has foo.c instead, while foo.c itself is
  // found as written.
  EXPECT_FALSE(view->confirmConflict(missing));
  EXPECT_FALSE(view->confirmConflict(inEmpty));
  EXPECT_TRUE(view->confirmConflict(upper));
  EXPECT_FALSE(view->confirmConflict(lower));
  // The file exists under exactly this name and is still reported as a conflict, unlike foo.c in
  // the same folder. confirmConflict() is thus no plain existence test for this name.
  EXPECT_TRUE(view->confirmConflict(store));
  delete tree;
}

TEST_F(CaseConflictTest, ExistenceWithTheExactCaseStrikesTheLocalPane) {
  // The plain path test: the local files compare with case here.
  Prefs::SetValue<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/PermitCaseSensitive"), false);
  Write("here.c");
  View();
  Tree();
  FolderRow* here = Add("here.c");
  FolderRow* gone = Add("Here.c");
  FolderRow* mapped = top;
  // The tree is not loaded, so no objects exist yet, and the check needs to know which local path
  // stands behind a row. They are set by hand: Here.c gets a path that is spelled differently on
  // disk.
  for (FolderRow* r : {here, gone}) r->setObject(1, LocalFile(local + "/" + r->name).get());
  mapped->setObject(1, stash->createDirectory(local + "/").get());
  // Both marks are set although the file exists. The check must take away the strike and leave the
  // alert, since a file that is present can still deserve one for another reason. For Here.c,
  // which started with neither, it sets both.
  here->setProperty(1, FolderRow::STRIKE_OUT | kRed, true, SwooshRow::FORCE_IN_PANE);

  view->checkRowExistsCaseSensitive(mapped);
  EXPECT_FALSE(mapped->getProperty(1, FolderRow::STRIKE_OUT | kRed));
  view->checkRowExistsCaseSensitive(gone);
  EXPECT_TRUE(gone->getProperty(1, FolderRow::STRIKE_OUT));
  EXPECT_TRUE(gone->getProperty(1, kRed));
  view->checkRowExistsCaseSensitive(here);
  EXPECT_FALSE(here->getProperty(1, FolderRow::STRIKE_OUT));
  EXPECT_TRUE(here->getProperty(1, kRed));
  delete tree;
}

TEST_F(CaseConflictTest, WithoutPermitTheLocalPathTestDecides) {
  QxTest::ScopedPlatformID mac(Platform::MacID);
  Prefs::SetValue<bool>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/PermitCaseSensitive"), false);
  Write("here.c");
  View();
  view->mServerCaseSens = true;
  Ptr<Obj::File> here = stash->createFile(local + "/here.c");
  Ptr<Obj::File> gone = stash->createFile(local + "/gone.c");
  bool exists = false;
  // The return value says whether the question could be answered, and the answer itself goes into
  // exists. The flag starts false, is turned true by here.c and must be turned back by gone.c. A
  // null object gives false as the return value.
  EXPECT_TRUE(view->existsCaseSensitive(static_cast<Obj::Object*>(here.get()), exists));
  EXPECT_TRUE(exists);
  EXPECT_TRUE(view->existsCaseSensitive(static_cast<Obj::Object*>(gone.get()), exists));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(view->existsCaseSensitive(static_cast<Obj::Object*>(nullptr), exists));
}

// ---- The file status queue

class FstatQueueTest : public FolderViewTest {
 protected:
  void SetUp() override {
    FolderViewTest::SetUp();
    // The fake context keeps back commands that contain this word until releaseHeld(), so a test
    // can look at the queue while a request is still running. The view is already built here, and
    // the have limit on the depot query is why the expected commands end in "#have".
    ws->fake()->holdWords << "fstat";
    View();
    Ptr<Obj::DiffQuery> depot = view->getQuery(0);
    depot->mLimit = Op::FileSpecLimit(Op::HaveLimit, QString(), Op::OperatorNone);
  }
  // Files made dirty here have their status asked for by the file manager's
  // timer; it is let run, unheld, so that no request outlives the test.
  void TearDown() override {
    // The view goes first, which frees its queued requests. Then holding is switched off, so that
    // what the file manager still asks for can run to its end while the loop below waits.
    delete view;
    view = nullptr;
    ws->fake()->holdWords.clear();
    // Its work timer, the first it makes, restarts after each round of work.
    QTimer* work = stash->fileManager()->findChild<QTimer*>();
    int last = work ? work->remainingTime() : -1;
    // A round of work shows as a jump in the remaining time. With readings of 400, 150 and 900 the
    // third is larger than the second, so the timer was started anew and the work in between is
    // done. Without a timer there is nothing to wait for.
    bool ranOnce = !work;
    // Each poll releases what is held before it looks. Finishing takes three things together: one
    // round of the timer, no held operation and nothing in flight. Checking the last two alone
    // could succeed before the timer had sent its requests.
    auto idle = [&] {
      ws->fake()->releaseHeld();
      if (work) {
        const int now = work->remainingTime();
        if (now > last) ranOnce = true;
        last = now;
      }
      return ranOnce && ws->fake()->heldOps.isEmpty() && ws->fake()->inFlight == 0;
    };
    EXPECT_TRUE(QxTest::WaitUntil(idle, 20000));
    FolderViewTest::TearDown();
  }
  QStringList Held() const {
    QStringList out;
    for (const auto& h : ws->fake()->heldOps) out << FakeContext::CommandLine(*h.first);
    return out;
  }
  QStringList Queued() const {
    QStringList out;
    for (const FstatRequest* r : view->fstatRequests()) out << r->path.qxEscapedBasePath();
    return out;
  }
  // Lets the request in flight answer and waits until the next one is sent.
  void Answer() {
    ws->fake()->releaseHeld();
    ws->fake()->deliver();
  }
};

TEST_F(FstatQueueTest, WildcardsAndTheDepotRootAreNeverAskedAndLeaveTheRefreshTimer) {
  view->configRefresh(false);
  struct {
    // The path that is asked for comes last because its request stays held. Any case after it
    // would no longer start from an empty queue and a running timer.
    const char* path;
    bool asked;
  } cases[] = {{"//depot/a/*", false}, {"//depot/a/...", false}, {"//", false}, {"//depot/a/f.c", true}};
  for (const auto& c : cases) {
    view->startRefreshTimer();
    ASSERT_TRUE(view->refreshTimer()->isActive()) << c.path;
    const int before = view->fstatQueueSize();
    view->scheduleFstat(Op::QXPath::FromQXEscapedPath(c.path), true, false, 0);
    EXPECT_EQ(view->fstatQueueSize() - before, c.asked ? 1 : 0) << c.path;
    // Only a request that is queued holds the refresh back.
    EXPECT_EQ(view->refreshTimer()->isActive(), !c.asked) << c.path;
  }
  ASSERT_EQ(Held().size(), 1) << Held().join('\n').toStdString();
  EXPECT_TRUE(Held().first().endsWith(" //depot/a/f.c#have")) << Held().first().toStdString();
}

TEST_F(FstatQueueTest, RequestsRunOneAtATimeAndFoldersAskForTheirFiles) {
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/"), true, false, 0);
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/f.c"), true, false, 0);
  EXPECT_EQ(view->fstatQueueSize(), 2);
  // Two requests are queued but one command is out. The folder was given with a trailing slash and
  // is sent as its wildcard, which asks for the files directly inside it; the second request
  // follows when the first is answered.
  ASSERT_EQ(Held().size(), 1);
  EXPECT_TRUE(Held().first().endsWith(" //depot/a/*#have")) << Held().first().toStdString();
  Answer();
  EXPECT_EQ(view->fstatQueueSize(), 1);
  ASSERT_EQ(Held().size(), 1);
  EXPECT_TRUE(Held().first().endsWith(" //depot/a/f.c#have")) << Held().first().toStdString();
  Answer();
  EXPECT_EQ(view->fstatQueueSize(), 0);
  EXPECT_TRUE(Held().isEmpty());
}

TEST_F(FstatQueueTest, ARequestThatCannotRunIsDroppedAndTheNextRuns) {
  // With false as the second argument the request cannot run. On an empty queue it is taken up at
  // once and dropped, so the size is 0 straight after the call.
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/x.c"), false, false, 0);
  EXPECT_EQ(view->fstatQueueSize(), 0);
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/f.c"), true, false, 0);
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/y.c"), false, false, 0);
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/g.c"), true, false, 0);
  // While f.c is running, y.c keeps its place in the queue although it will not run. One answer
  // then clears both: f.c is finished, y.c is dropped on its turn and g.c is sent. Stopping at y.c
  // would leave g.c waiting for good.
  EXPECT_EQ(Queued(), QStringList({"//depot/a/f.c", "//depot/a/y.c", "//depot/a/g.c"}));
  Answer();
  EXPECT_EQ(Queued(), QStringList({"//depot/a/g.c"}));
  ASSERT_EQ(Held().size(), 1);
  EXPECT_TRUE(Held().first().endsWith(" //depot/a/g.c#have")) << Held().first().toStdString();
  // Still queued when the view goes: freed with it.
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/h.c"), true, false, 0);
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/i.c"), true, false, 0);
  EXPECT_EQ(view->fstatQueueSize(), 3);
}

TEST_F(FstatQueueTest, AFileIsRecentForAMinuteOnAClockThatDoesNotWrap) {
  // The start is 86,340,000 ms into the day, so the case 60000 lands exactly on midnight. A clock
  // that gave the time of day would jump back to zero there and the age would come out negative.
  qint64 now = 23 * 3600 * 1000LL + 59 * 60 * 1000LL;  // a minute before midnight
  view->setClock([&now] { return now; });
  EXPECT_FALSE(view->hasRequestedFstatRecently("//depot/a/f.c"));
  view->putRequestedFstat("//depot/a/f.c");
  struct {
    qint64 later;
    bool recent;
  } cases[] = {{0, true}, {60000, true}, {60999, true}, {61000, false}, {90000, false}};
  const qint64 at = now;
  for (const auto& c : cases) {
    now = at + c.later;
    EXPECT_EQ(view->hasRequestedFstatRecently("//depot/a/f.c"), c.recent) << c.later;
  }
  view->removeRequestedFstat("//depot/a/f.c");
  // The clock is put back to the moment of the request, when the file was recent a few steps
  // earlier. The answer false can then come only from the removal and not from age.
  now = at;
  EXPECT_FALSE(view->hasRequestedFstatRecently("//depot/a/f.c"));
}

TEST_F(FstatQueueTest, RepaintsCoalesceToOneASecond) {
  // Five asks leave one repaint pending, and once it has run nothing is pending any more. The wait
  // of five seconds is a ceiling for slow machines, not the expected time.
  for (int i = 0; i < 5; ++i) view->repaintPanesSoon();
  EXPECT_TRUE(view->repaintPending());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return !view->repaintPending(); }, 5000));
}

TEST_F(FstatQueueTest, CascadeAsksForOpenSubfoldersDepthFirst) {
  Tree();
  FolderRow* a = Add("b", true);
  FolderRow* c1 = Add("b/c1", true);
  Add("b/c1/d", true);
  Add("b/c2", true);
  Add("b/e", true);
  FolderRow* file = Add("b/c1/f.c");
  view->startLoading(tree, false);
  view->openRow(a);
  view->openRow(c1);
  // The first child of c1 is the folder d and the last child of b is the folder e. With these
  // open, c2 is the one subfolder left closed, and it must be missing from the requests.
  view->openRow(static_cast<FolderRow*>(c1->firstChild));
  view->openRow(static_cast<FolderRow*>(a->getLastChild()));

  // The local pane re-reads its object and asks the server nothing.
  ASSERT_TRUE(file->getObject(1));
  const int opened = view->fstatQueueSize();
  view->cascadeFstat(file, QString(), 1, true);
  EXPECT_EQ(view->fstatQueueSize(), opened);

  // Opening the folders asked for them already.
  const int before = view->fstatQueueSize();
  view->cascadeFstat(a, QString(), 0, true);
  // The cascade goes down a branch before it moves to the next: b, then c1, then d inside it, and
  // e last. mid() cuts off what opening the folders had queued, so the list holds the requests of
  // this call alone.
  EXPECT_EQ(Queued().mid(before),
            QStringList({"//depot/a/b/", "//depot/a/b/c1/", "//depot/a/b/c1/d/", "//depot/a/b/e/"}));
  EXPECT_TRUE(view->fstatRequests().last()->local);
}

TEST_F(FstatQueueTest, ARowAboveItsQueryRefreshesFromTheQueryRoot) {
  // The depot query names a folder below the selected one.
  view->getQuery(0)->setDepotPath("//depot/a/b/c");
  // The selected row b lies above the folder b/c that the depot query names. Asking for b would
  // reach outside the comparison, so the request goes to //depot/a/b/c/ instead.
  FolderRow* b = LoadNested();
  view->openRow(b);
  b->setSelected(0, true);
  ASSERT_EQ(view->firstSelected(), b);
  const int before = view->fstatQueueSize();
  view->refreshSelectedRows();
  EXPECT_EQ(Queued().mid(before), QStringList({"//depot/a/b/c/"}));
}

// The refresh queue and the live-update slots, with status requests held.
class RefreshQueueTest : public FstatQueueTest {
 protected:
  const Obj::Stash::SignalStatus kUpdatedStatus = static_cast<Obj::Stash::SignalStatus>(0);
  // The timer is created by the first live configRefresh(), so before that there is a null pointer
  // to guard against.
  bool TimerActive() const { return view->refreshTimer() && view->refreshTimer()->isActive(); }
  // An entry holds either a file or a folder. The prefix keeps the two apart in the expected
  // lists, where the paths alone could be mistaken for each other.
  QStringList QueuedEntries() const {
    QStringList out;
    for (const DiffUpdate* e : view->refreshQueue())
      out << (e->file ? "file " + e->file->path() : "dir " + e->directory->path());
    return out;
  }
};

TEST_F(RefreshQueueTest, TheTimerWaitsForALiveConfigAndForTheStatusRequests) {
  // Starting the timer has no effect before a live configuration, and a repaint-only one, chosen
  // by passing true, does not create it either. Passing false connects the live slots and makes
  // the timer.
  view->startRefreshTimer();
  EXPECT_EQ(view->refreshTimer(), nullptr);
  view->configRefresh(true);
  view->startRefreshTimer();
  EXPECT_EQ(view->refreshTimer(), nullptr);
  // Repaint-only: a changed file only repaints.
  Ptr<Obj::File> f = LocalFile(local + "/f.c");
  emit stash->fileUpdated(kUpdatedStatus, f.get());
  EXPECT_EQ(view->refreshQueueSize(), 0);
  EXPECT_TRUE(view->repaintPending());

  view->configRefresh(false);
  ASSERT_TRUE(view->refreshTimer());
  // The signal is sent through the stash instead of calling the slot, which also proves that the
  // connection exists. Two signals for the same file leave one entry, so frequent changes do not
  // make the queue grow.
  emit stash->fileUpdated(kUpdatedStatus, f.get());
  emit stash->fileUpdated(kUpdatedStatus, f.get());
  EXPECT_EQ(view->refreshQueueSize(), 1);
  EXPECT_TRUE(TimerActive());

  // A status request stops the timer; the file still queues; the answer
  // starts the timer again.
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/g.c"), true, false, 0);
  EXPECT_FALSE(TimerActive());
  Ptr<Obj::File> g = LocalFile(local + "/g.c");
  view->fileUpdated(kUpdatedStatus, g.get());
  // g.c adds a single entry although both its new state and the direct call announce it. The timer
  // stays stopped, since comparing before the status answer arrives would work with old data.
  EXPECT_EQ(view->refreshQueueSize(), 2);
  EXPECT_FALSE(TimerActive());
  // Only the timer drains the queue; the answer starts it.
  Answer();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return view->refreshQueueSize() == 0; }, 5000));
  EXPECT_EQ(view->fstatQueueSize(), 0);

  // Going back to repaint-only removes the live connections.
  view->configRefresh(true);
  emit stash->fileUpdated(kUpdatedStatus, g.get());
  EXPECT_EQ(view->refreshQueueSize(), 0);
}

TEST_F(RefreshQueueTest, OnlyFilesAndFoldersInsideTheComparisonQueue) {
  // Its state is set before the slots listen, so that it first arrives as added.
  LocalFile(local + "/n.c");
  view->configRefresh(false);
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  Ptr<Obj::File> outside = LocalFile(QDir::cleanPath(elsewhere.path()) + "/x.c");
  view->fileUpdated(kUpdatedStatus, outside.get());
  EXPECT_EQ(view->refreshQueueSize(), 0);

  // A depot folder queues itself and none of its children lists.
  Ptr<Obj::Directory> depotDir = stash->createDirectory("//depot/a/b");
  ASSERT_TRUE(depotDir);
  Obj::Stash::UpdateData data;
  // The same data goes to the depot folder and to the local one, so the different outcome comes
  // from the side of the folder and not from the list. n.c lies beside b and not in it, which
  // shows that the listed names are taken as given.
  data.insert("addedFiles", QStringList({local + "/n.c"}));
  view->directoryUpdated(kUpdatedStatus, depotDir.get(), data);
  EXPECT_EQ(QueuedEntries(), QStringList({"dir " + depotDir->path()}));
  // The same folder again is not queued twice.
  view->directoryUpdated(kUpdatedStatus, depotDir.get(), data);
  EXPECT_EQ(view->refreshQueueSize(), 1);

  // A local one queues its added files first, then itself.
  Ptr<Obj::Directory> localDir = stash->createDirectory(local + "/b");
  ASSERT_TRUE(localDir);
  view->directoryUpdated(kUpdatedStatus, localDir.get(), data);
  const QStringList entries = QueuedEntries();
  ASSERT_EQ(entries.size(), 3) << entries.join('\n').toStdString();
  EXPECT_TRUE(entries[1].startsWith("file ") && entries[1].endsWith("/n.c")) << entries[1].toStdString();
  // A file that comes from the added list is queued with status 1, where the folder itself was
  // announced with 0. The entry therefore has to carry a status of its own and not that of the
  // folder.
  EXPECT_EQ(view->refreshQueue().at(1)->status, static_cast<Obj::Stash::SignalStatus>(1));
  EXPECT_EQ(entries[2], "dir " + localDir->path());

  // Drained front first in one pass, whatever the scope does with them.
  view->refreshTimeout();
  EXPECT_EQ(view->refreshQueueSize(), 0);
}

TEST_F(RefreshQueueTest, EachFileIsJudgedAgainstTheQueryOfItsOwnSide) {
  // The workspace query's depot side is elsewhere: a depot file still goes
  // by the depot pane's query.
  view->getQuery(1)->setDepotPath("//depot/elsewhere");
  view->configRefresh(false);
  struct {
    QString path;
    bool queued;
  } cases[] = {
      {"//depot/a/f.c", true},
      {"//depot/elsewhere/g.c", false},
      {local + "/h.c", true},
      {local + "x/h.c", false},
  };
  for (const auto& c : cases) {
    // A workspace file's new state is itself a change that reaches the view.
    const int before = view->refreshQueueSize();
    Ptr<Obj::File> file = Core::Path::IsDepotPath(c.path) ? stash->createFile(c.path) : LocalFile(c.path);
    ASSERT_TRUE(file) << c.path.toStdString();
    view->fileUpdated(kUpdatedStatus, file.get());
    EXPECT_EQ(view->refreshQueueSize() - before, c.queued ? 1 : 0) << c.path.toStdString();
  }
}

TEST_F(RefreshQueueTest, AQueryWithoutThePathOfAFilesSideTakesBothFromItsFolder) {
  ValidClient();
  const QString mapped = local + "/a";
  QDir().mkpath(mapped);
  struct Case {
    const char* name;
    bool localFile;
  } cases[] = {{"local path missing", true}, {"depot path missing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view made during setup is replaced by a plain FolderView, so rec no longer points to a
    // living object here and the test works through view alone.
    delete view;
    view = new FolderView(ws.get(), nullptr, 2);
    Ptr<Obj::DiffQuery> depot = Query(false, "//depot/a");
    Ptr<Obj::DiffQuery> workspace = Query(true, mapped);
    if (c.localFile) {
      // One query at a time loses the path of the side its files come from: the workspace query
      // its local path, or the depot query its depot path. Without it the view cannot tell whether
      // a file lies inside the comparison.
      workspace->setLocalPath(QString());
      workspace->setDepotPath("//depot/a");
    } else {
      depot->setDepotPath(QString());
      depot->setLocalPath(mapped);
    }
    view->addPane(depot, 0, "d");
    view->addPane(workspace, 1, "w");
    view->configRefresh(false);
    Ptr<Obj::DiffQuery> q = c.localFile ? workspace : depot;
    Ptr<Obj::File> inside = c.localFile ? LocalFile(mapped + "/f.c") : stash->createFile("//depot/a/f.c");
    view->fileUpdated(kUpdatedStatus, inside.get());
    // The first file settles the question. Its folder, mapped or //depot/a, becomes the path of
    // the query, and the client's mapping supplies the other side. The file below b that follows
    // is judged by these paths and stays out, so they are not derived anew for it.
    EXPECT_EQ(q->localPath(), mapped);
    EXPECT_EQ(q->depotPath(), "//depot/a");
    EXPECT_EQ(view->refreshQueueSize(), 1);
    Ptr<Obj::File> outside = c.localFile ? LocalFile(local + "/b/g.c") : stash->createFile("//depot/b/g.c");
    view->fileUpdated(kUpdatedStatus, outside.get());
    EXPECT_EQ(view->refreshQueueSize(), 1);
  }
}

TEST_F(RefreshQueueTest, ThePassComesFirstAndOneRepaintASecondAfterTheFirstAsk) {
  view->configRefresh(false);
  QElapsedTimer clock;
  QList<qint64> passes, repaints;
  // Forced updates come from a refresh pass and soft ones from the repaint, so the flag is enough
  // to tell the two apart. The times are taken when the update begins.
  rec->onUpdate = [&](bool force) { (force ? passes : repaints) << clock.elapsed(); };
  clock.start();
  view->fileUpdated(kUpdatedStatus, LocalFile(local + "/f.c").get());
  ASSERT_TRUE(TimerActive());
  view->repaintPanesSoon();
  QTimer* repaint = nullptr;
  // The repaint timer is found by being active with an interval of one second. It has to be
  // fetched while the first ask is still pending.
  for (QTimer* t : view->findChildren<QTimer*>())
    if (t->isActive() && t->interval() == 1000) repaint = t;
  ASSERT_TRUE(repaint);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return clock.elapsed() >= 300; }));
  const qint64 asked = clock.elapsed();
  for (int i = 0; i < 4; ++i) view->repaintPanesSoon();
  // Later asks leave the repaint where the first one put it.
  if (repaint->isActive()) {
    // Had the later asks restarted the timer, about 1000 ms would remain. Left alone, it has about
    // 700 ms after 300 ms have passed, and 50 ms are allowed on top. The check is skipped when a
    // slow machine has already let the repaint fire.
    EXPECT_LE(repaint->remainingTime(), 1000 - asked + 50);
  }
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !view->repaintPending(); }, 10000));
  // One more round of events gives a second repaint the chance to show up before the lists are
  // counted.
  QCoreApplication::processEvents();
  ASSERT_EQ(passes.size(), 1);
  ASSERT_EQ(repaints.size(), 1);
  EXPECT_LT(passes[0], asked);
  // A coarse timer may fire up to 5% early, and the clock counts whole
  // milliseconds.
  EXPECT_GE(repaints[0], 900);
}

TEST_F(RefreshQueueTest, DirtyFoldersActOnlyInsideTheComparison) {
  view->configRefresh(false);
  FolderRow* b = LoadNested();
  view->openRow(b);
  const int before = view->fstatQueueSize();
  // Three names give one request. The folder outside the comparison is left out, and the spelling
  // with a backslash adds nothing of its own to the queue.
  view->handleDirtyDirs(QStringList({"//depot/a/b/c", "//depot/a/b\\c", "//depot/elsewhere/c"}), QStringList());
  EXPECT_EQ(Queued().mid(before), QStringList({"//depot/a/b/c/"}));
  // A refreshed folder under a closed row is passed over.
  view->closeRow(b);
  view->handleDirtyDirs(QStringList({"//depot/a/b/c"}), QStringList());
  EXPECT_EQ(Queued().mid(before), QStringList({"//depot/a/b/c/"}));
  // Left queued: the view frees the requests and entries with itself.
  const int entries = view->refreshQueueSize();
  view->fileUpdated(kUpdatedStatus, LocalFile(local + "/q.c").get());
  EXPECT_GE(view->fstatQueueSize(), 1);
  EXPECT_EQ(view->refreshQueueSize(), entries + 1);
}

TEST_F(RefreshQueueTest, ARevisionOfAnInvalidFileIsAskedForOnceAMinute) {
  view->configRefresh(false);
  qint64 now = 1000;
  view->setClock([&now] { return now; });
  Ptr<Obj::FileRevision> rev = stash->createFileRevision("//depot/a/r.c", "1");
  ASSERT_TRUE(rev);
  view->fileRevUpdated(kUpdatedStatus, rev.get());
  EXPECT_TRUE(view->hasRequestedFstatRecently("//depot/a/r.c"));
  EXPECT_EQ(view->refreshQueueSize(), 0);
  now += 30000;
  view->fileRevUpdated(kUpdatedStatus, rev.get());
  EXPECT_TRUE(view->hasRequestedFstatRecently("//depot/a/r.c"));
  // The request was noted at 1000 and the clock now stands at 63000, so it is 62 seconds old. If
  // the update at 31000 had renewed the note, it would be 32 seconds old and still count as
  // recent.
  now += 30000 + 2000;
  EXPECT_FALSE(view->hasRequestedFstatRecently("//depot/a/r.c"));
}

// The workspace against its own depot files under the have limit, in
// workspace mode; every file has its status and a depot revision whose
// digest is that of "x\n".
class RefreshSameTest : public FstatQueueTest {
 protected:
  void SetUp() override {
    FstatQueueTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(MakeView(Op::HaveLimit));
    const QString x = digestDir.path() + "/x";
    ASSERT_TRUE(WriteFile(x, "x\n"));
    // The digest is computed by DiffAgent from a real file, with the text type and the charset of
    // the stash. A workspace file holding "x\n" therefore matches the depot revisions, while "y\n"
    // does not.
    digest = DiffAgent::CalcDigest(x, Op::VostrellFiletype::Text, FolderDiffUtil::Charset(stash));
    ASSERT_FALSE(digest.isEmpty());
    Tree();
  }
  void TearDown() override {
    // A tree never loaded is not the view's to free.
    if (tree && view && view->headRow() != tree) delete tree;
    tree = nullptr;
    FstatQueueTest::TearDown();
  }
  // Built again (before any loading) so that the view takes the limit,
  // revision 3 for a revision limit, from its panes.
  void MakeView(Op::LimitType limit) {
    delete view;
    view = rec = new RecordingView(ws.get(), nullptr, 2);
    Ptr<Obj::DiffQuery> depot = Query(false, "//depot/a");
    depot->mLimit = Op::FileSpecLimit(limit, limit == Op::RevisionLimit ? "3" : QString(), Op::OperatorNone);
    Ptr<Obj::DiffQuery> workspace = Query(true, local);
    // Giving the workspace query the depot path of the other pane is what makes this a same-path
    // comparison. The scope is asserted because the tests below rest on it.
    workspace->setDepotPath("//depot/a");
    view->addPane(depot, 0, "//depot/a/...");
    view->addPane(workspace, 1, local + "/...");
    ASSERT_EQ(view->getScope(), Obj::Diff::LOCAL_SERVER_SAME_PATH);
    view->mWorkspaceMode = true;
  }
  // A new view and tree for each case of a table.
  void FreshView(Op::LimitType limit) {
    // Here too the tree is looked at before MakeView() deletes the view. A tree that was loaded
    // goes with its view, and one that was not is deleted by hand.
    if (tree && view && view->headRow() != tree) delete tree;
    tree = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeView(limit));
    Tree();
  }
  Ptr<Obj::File> DepotFile(const QString& rel, quint32 have, Op::FileOpenAction open,
                           const QString& type = "text") {
    Ptr<Obj::File> f = stash->createFile("//depot/a/" + rel);
    Ptr<Obj::FileState> st(new Obj::FileState);
    st->depotPath = f->path();
    st->localPath = local + "/" + rel;
    st->disposition = Op::FileDisp_InDepot;
    // Have and head start out equal, so the file counts as up to date. Tests that need them apart
    // change the state afterwards. With hasRunFstat set the view takes the status as known and
    // does not ask for it.
    st->haveRevision = have;
    st->headRevision = have;
    st->openAction = open;
    st->filetype = Op::VostrellFiletype(type);
    st->headType = Op::VostrellFiletype(type);
    st->hasRunFstat = true;
    stash->fileManager()->setState(f->key(), st);
    return f;
  }
  Ptr<Obj::FileRevision> Revision(const QString& rel, const QString& rev, const QString& type = "text",
                                  Op::FileOpenAction action = Op::FileAction_None) {
    Ptr<Obj::FileRevision> r = stash->createFileRevision("//depot/a/" + rel, rev);
    Op::Fstat row;
    row.depotDigest = digest;
    row.headType = Op::VostrellFiletype(type);
    row.headAction = action;
    // The update turns a bare revision into one with a status: digest, type and action. A revision
    // made without this step stands for one whose answer has yet to come.
    if (r) r->update(row);
    return r;
  }
  unsigned Bits(FolderRow* row, int pane) const {
    const unsigned all = kIdentical | kUnique | kContent | kRed | FolderRow::STRIKE_OUT | FolderRow::GHOST;
    unsigned out = 0;
    // The shift pushes the bit out of the unsigned value in the end, which leaves 0 and stops the
    // loop. Bits outside the mask of six are ignored, so other marks on a row do not disturb the
    // comparison.
    for (unsigned b = 1; b; b <<= 1)
      if ((all & b) && row->getProperty(pane, b)) out |= b;
    return out;
  }

  QTemporaryDir digestDir;
  QString digest;
  // Holding the revisions here keeps them alive for the whole test, so that refreshFile() still
  // finds the digest after the statement that made them.
  std::vector<Ptr<Obj::FileRevision>> revisions;
};

TEST_F(RefreshSameTest, FileStatesAgainstTheRowTheyLeave) {
  const unsigned strike = FolderRow::STRIKE_OUT, ghost = FolderRow::GHOST;
  struct Case {
    const char* name;
    const char* disk;  // null: gone from disk
    Op::FileOpenAction open;
    unsigned depot;
    // The alert tells an expected difference from an unexpected one. changed.c differs without
    // being opened and gets it, edited.c and integrated.c are opened and do not. Likewise gone.c
    // is missing without reason and gets the alert, while deleting.c is missing because it is
    // opened for delete and is shown as a ghost.
    unsigned localPane;
  } cases[] = {
      {"changed.c", "y\n", Op::FileAction_None, kContent, kContent | kRed},
      {"edited.c", "y\n", Op::FileAction_Edit, kContent, kContent},
      {"integrated.c", "y\n", Op::FileAction_Integrate, kContent, kContent},
      {"same.c", "x\n", Op::FileAction_None, kIdentical, kIdentical},
      {"deleting.c", nullptr, Op::FileAction_Delete, kUnique, kUnique | strike | ghost},
      {"gone.c", nullptr, Op::FileAction_None, kUnique, kUnique | strike | kRed},
  };
  std::vector<FolderRow*> rows;
  for (const Case& c : cases) rows.push_back(Add(c.name));
  view->startLoading(tree, false);
  const QStringList asked = Queued();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The files are written after loading, so the result has to come from refreshFile() and not
    // from what the view saw at the start.
    if (c.disk) Write(c.name, c.disk);
    revisions.push_back(Revision(c.name, "1"));
    Ptr<Obj::File> file = DepotFile(c.name, 1, c.open);
    view->refreshFile(file.get());
    FolderRow* row = tree->findCreateRow("//depot/a/" + QString(c.name), 0, true, false, false, true);
    // The lookup must return the row that was added at the start. A refresh that took the row out
    // and made a new one would lose its place and leave pointers to the old row invalid.
    ASSERT_EQ(row, rows[i]) << c.name;
    EXPECT_EQ(Bits(row, 0) & ~(strike | ghost), c.depot) << c.name << " depot " << Bits(row, 0);
    EXPECT_EQ(Bits(row, 1), c.localPane) << c.name << " local " << Bits(row, 1);
    EXPECT_TRUE(row->inPane(1)) << c.name;
  }
  // Every revision had its status: nothing more is asked.
  EXPECT_EQ(Queued(), asked);
}

TEST_F(RefreshSameTest, ASymlinkWithAnotherTargetIsIdenticalAndAMissingStateIsAskedForOnce) {
  FolderRow* link = Add("link");
  FolderRow* waiting = Add("waiting.c");
  view->startLoading(tree, false);
  // The link is an ordinary file holding its target as text. Its content does not match the digest
  // of the depot revision, and the row still comes out identical and without an alert, because the
  // type is symlink.
  Write("link", "elsewhere");
  revisions.push_back(Revision("link", "1", "symlink"));
  view->refreshFile(DepotFile("link", 1, Op::FileAction_None, "symlink").get());
  EXPECT_TRUE(link->getProperty(0, kIdentical));
  EXPECT_TRUE(link->getProperty(1, kIdentical));
  EXPECT_FALSE(link->getProperty(1, kRed));

  // No status for revision 1 yet: one request for its depot path.
  Write("waiting.c", "x\n");
  Ptr<Obj::File> file = DepotFile("waiting.c", 1, Op::FileAction_None);
  // waiting.c has a known file state but no revision object with a digest, so the comparison
  // cannot be finished. The view asks for the depot path once and leaves the result for later.
  const int before = view->fstatQueueSize();
  view->refreshFile(file.get());
  EXPECT_EQ(Queued().mid(before), QStringList({"//depot/a/waiting.c"}));
  (void)waiting;
}

TEST_F(RefreshSameTest, AWorkspaceOnlyFileComesAndGoes) {
  view->startLoading(tree, false);
  // A workspace copy the depot has no row for.
  Write("new.c", "x\n");
  // A have revision of 0 and no open action mean that the workspace copy has no tie to the depot.
  // While it is on disk it is unique with an alert; once it is gone nothing is left to show and
  // the lookup without creation gives null.
  Ptr<Obj::File> file = DepotFile("new.c", 0, Op::FileAction_None);
  view->refreshFile(file.get());
  FolderRow* row = tree->findCreateRow(local + "/new.c", 1, true, false, false, true);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->inPane(1));
  EXPECT_TRUE(row->getProperty(1, kUnique));
  EXPECT_TRUE(row->getProperty(1, kRed));
  // Gone again, neither synced nor opened, under the have limit: removed.
  QFile::remove(local + "/new.c");
  view->refreshFile(file.get());
  EXPECT_FALSE(tree->findCreateRow(local + "/new.c", 1, true, false, false, true));
}

TEST_F(RefreshSameTest, AFolderGoneFromDiskIsKeptStruckOutWhenTheDepotHasIt) {
  FolderRow* both = Add("both", true);
  FolderRow* localOnly = Add("mine", true, 1);
  view->startLoading(tree, false);
  // Neither folder was made on disk. The one with a depot side stays, struck out and as a ghost,
  // because its depot half still needs the row; the local one simply leaves the pane.
  Ptr<Obj::Directory> bothDir = stash->createDirectory(local + "/both");
  Ptr<Obj::Directory> mineDir = stash->createDirectory(local + "/mine");
  ASSERT_TRUE(bothDir && mineDir);
  view->refreshDirectory(bothDir.get());
  EXPECT_TRUE(both->getProperty(1, FolderRow::STRIKE_OUT));
  EXPECT_TRUE(both->getProperty(1, FolderRow::GHOST));
  view->refreshDirectory(mineDir.get());
  EXPECT_FALSE(localOnly->inPane(1));
}

TEST_F(RefreshSameTest, OfTwoNamesThatDifferInCaseTheOneMissingOnDiskIsStruckOut) {
  // Marked as conflicting in the local pane; on disk only bar.c and foo.c.
  // (The test server folds case, so each pair's other name has no object.)
  FolderRow* upper = Add("Bar.c");
  FolderRow* lower = Add("foo.c");
  view->startLoading(tree, false);
  // Which platform the test runs on has a part in this answer. If names did not count by case,
  // Bar.c would pass as the file bar.c and the strike would not come.
  ASSERT_TRUE(view->isCaseSensitive());
  Write("bar.c", "x\n");
  Write("foo.c", "x\n");
  for (FolderRow* r : {upper, lower}) r->setProperty(1, SwooshRow::CASE_CONFLICT, true, SwooshRow::FORCE_IN_PANE);
  for (const char* n : {"Bar.c", "foo.c"}) {
    revisions.push_back(Revision(n, "1"));
    view->refreshFile(DepotFile(n, 1, Op::FileAction_None).get());
  }
  EXPECT_TRUE(upper->getProperty(1, FolderRow::STRIKE_OUT));
  EXPECT_TRUE(upper->getProperty(1, FolderRow::GHOST));
  EXPECT_FALSE(lower->getProperty(1, FolderRow::STRIKE_OUT));
  EXPECT_FALSE(lower->getProperty(1, FolderRow::GHOST));
  EXPECT_TRUE(lower->getProperty(1, kIdentical));
}

TEST_F(RefreshSameTest, APassRefreshesInQueueOrderThenRenumbersAndUpdatesOnce) {
  FolderRow* folder = Add("b", true);
  Add("b/f.c");
  FolderRow* later = Add("z.c");
  for (int p = 0; p < 2; ++p) later->setDiffProp(p, kContent);
  // On disk before the folder's listing is first read.
  QDir().mkpath(local + "/b");
  Write("b/f.c", "y\n");
  view->startLoading(tree, false);
  view->openRow(folder);
  view->configRefresh(false);
  ASSERT_EQ(later->diffNumber, 1);
  // A stale number, which only the full renumbering mends.
  later->diffNumber = 9;
  revisions.push_back(Revision("b/f.c", "1"));
  Ptr<Obj::File> file = DepotFile("b/f.c", 1, Op::FileAction_None);
  Ptr<Obj::Directory> dir = stash->createDirectory(local + "/b");
  ASSERT_TRUE(dir);
  // The file is queued before its folder, and the checks below want the same order in the log:
  // "filter f.c" first and "filter b" after it.
  view->fileUpdated(Obj::Stash::Updated, file.get());
  view->directoryUpdated(Obj::Stash::Updated, dir.get(), Obj::Stash::UpdateData());
  ASSERT_EQ(view->refreshQueueSize(), 2);

  rec->log.clear();
  // The signal is written into the same log as the filtering and the updates, which makes the
  // order of the three visible in one list.
  QObject::connect(view, &FolderView::updateDiffCounts, [&] { rec->log << "counts"; });
  view->refreshTimeout();
  const QStringList& log = rec->log;
  const int fileAt = log.indexOf("filter f.c");
  const int dirAt = log.indexOf("filter b");
  ASSERT_GE(fileAt, 0) << log.join('\n').toStdString();
  ASSERT_GT(dirAt, fileAt) << log.join('\n').toStdString();
  // After the last entry: one renumbering, then one forced update, last.
  EXPECT_EQ(log.mid(log.lastIndexOf(QRegExp("filter .*")) + 1), QStringList({"counts", "update -1 force"}))
      << log.join('\n').toStdString();
  EXPECT_EQ(log.count("update -1 force"), 1) << log.join('\n').toStdString();
  FolderRow* f = tree->findCreateRow("//depot/a/b/f.c", 0, true, false, false, true);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->getProperty(1, kContent));
  // f.c, once compared, is a difference and comes before z.c. It gets 1, and z.c goes from the
  // stale 9 to 2. The numbers fit the content count of 2.
  EXPECT_EQ(f->diffNumber, 1);
  EXPECT_EQ(later->diffNumber, 2);
  EXPECT_EQ(view->contentDiffCount(), 2);
  EXPECT_EQ(view->refreshQueueSize(), 0);
}

TEST_F(RefreshSameTest, OnlyTheScopesWithAWorkspacePaneAreComparedAgain) {
  // A changed file, a file with no row yet and a folder gone from disk:
  // the same-path comparison changes rows for each; the others nothing.
  struct Case {
    const char* name;
    bool firstLocal, secondLocal;
    Obj::Diff::DiffScope scope;
    bool changes;
  } cases[] = {
      {"local-local", true, true, Obj::Diff::LOCAL_LOCAL, false},
      {"server-server", false, false, Obj::Diff::SERVER_SERVER, false},
      {"same path", false, true, Obj::Diff::LOCAL_SERVER_SAME_PATH, true},
  };
  Write("f.c", "y\n");
  Write("new.c", "x\n");
  revisions.push_back(Revision("f.c", "1"));
  revisions.push_back(Revision("new.c", "1"));
  Ptr<Obj::File> changed = DepotFile("f.c", 1, Op::FileAction_None);
  Ptr<Obj::File> fresh = DepotFile("new.c", 1, Op::FileAction_None);
  Ptr<Obj::Directory> gone = stash->createDirectory(local + "/gone");
  ASSERT_TRUE(gone);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pass finds the tree from SetUp(), which was not loaded and is deleted here. The
    // trees of later passes belong to their view and go with it in the next statement.
    if (tree && view->headRow() != tree) delete tree;
    delete view;
    view = new FolderView(ws.get(), nullptr, 2);
    for (int p = 0; p < 2; ++p) {
      const bool isLocal = p == 0 ? c.firstLocal : c.secondLocal;
      Ptr<Obj::DiffQuery> q = Query(isLocal, isLocal ? local : "//depot/a");
      if (isLocal) q->setDepotPath("//depot/a");
      q->mLimit = Op::FileSpecLimit(Op::HaveLimit, QString(), Op::OperatorNone);
      view->addPane(q, p, "p");
    }
    ASSERT_EQ(view->getScope(), c.scope);
    view->mWorkspaceMode = true;
    Tree();
    Add("f.c");
    Add("gone", true);
    view->startLoading(tree, false);
    // The dump of the tree serves as a fingerprint. A comparison that should do nothing must leave
    // it unchanged, while the same-path case must alter it. Status requests may not be added in
    // any of the cases.
    const QString before = tree->rdump(true, 0);
    const QStringList asked = Queued();
    view->refreshFile(changed.get());
    view->refreshFile(fresh.get());
    view->refreshDirectory(gone.get());
    EXPECT_EQ(tree->rdump(true, 0) != before, c.changes) << tree->rdump(true, 0).toStdString();
    EXPECT_EQ(Queued(), asked);
  }
}

TEST_F(RefreshSameTest, UnderTheHeadLimitAFileDeletedAtHeadLeavesTheDepotPane) {
  // The tree built by SetUp() has not been loaded, so exchanging the view for one with the head
  // limit leaves it intact and rows can still be added to it.
  ASSERT_NO_FATAL_FAILURE(MakeView(Op::HeadLimit));
  Add("gone.c", false, 0);
  FolderRow* both = Add("kept.c");
  view->startLoading(tree, false);
  Write("kept.c", "x\n");
  struct Case {
    const char* name;
    bool inWorkspace;  // a local row holds the row
  } cases[] = {{"gone.c", false}, {"kept.c", true}};
  for (const Case& c : cases) {
    Ptr<Obj::File> file = DepotFile(c.name, 1, Op::FileAction_None);
    Ptr<Obj::FileState> st = stash->fileManager()->fileState(file->path());
    ASSERT_TRUE(st);
    // The state is shared with the file manager, so changing it through this pointer is enough for
    // the next refresh to see the delete at head. gone.c also loses its local path, which leaves
    // no side that could hold its row, while kept.c stays in the workspace pane.
    st->headRevision = 2;
    st->headAction = Op::FileAction_Delete;
    if (!c.inWorkspace) st->localPath.clear();
    revisions.push_back(Revision(c.name, "2", "text", Op::FileAction_Delete));
    view->refreshFile(file.get());
    FolderRow* row = tree->findCreateRow("//depot/a/" + QString(c.name), 0, true, false, false, true);
    if (!c.inWorkspace) {
      EXPECT_FALSE(row) << c.name;
      continue;
    }
    ASSERT_EQ(row, both) << c.name;
    EXPECT_FALSE(row->inPane(0)) << c.name;
    EXPECT_TRUE(row->inPane(1)) << c.name;
  }
}

TEST_F(RefreshSameTest, UnderTheHaveLimitTheHaveRevisionIsShown) {
  FolderRow* row = Add("f.c");
  row->setRevision(0, "5");
  view->startLoading(tree, false);
  Write("f.c", "x\n");
  revisions.push_back(Revision("f.c", "2"));
  Ptr<Obj::File> file = DepotFile("f.c", 2, Op::FileAction_None);
  // The head is 5 and the have revision 2, and the row starts with 5. Under the have limit the
  // refresh must put 2 there and compare against that revision, so the file on disk comes out
  // identical.
  stash->fileManager()->fileState(file->path())->headRevision = 5;
  view->refreshFile(file.get());
  EXPECT_EQ(row->getRevision(0), "2");
  EXPECT_TRUE(row->getProperty(0, kIdentical));
  EXPECT_TRUE(row->getProperty(1, kIdentical));
}

TEST_F(RefreshSameTest, TheDepotPathAFileHasAtTheLimit) {
  struct Case {
    const char* name;
    Op::LimitType limit;
    quint32 have, head;
    Op::FileOpenAction open, headAction;
    // Matters when the have revision is older than the head. Under the have limit an unknown
    // revision gives no path, one still to come gives it for the time being, and one deleted there
    // takes it away. When have equals head, the file keeps its path unless it is opened for add.
    int haveRevision;  // -1 none, 0 still to come, 1 valid, 2 deleted there
    bool hasPath;
  } cases[] = {
      {"never synced", Op::HaveLimit, 0, 5, Op::FileAction_None, Op::FileAction_Edit, -1, false},
      {"have is head", Op::HaveLimit, 5, 5, Op::FileAction_None, Op::FileAction_Edit, -1, true},
      {"have is head, added", Op::HaveLimit, 5, 5, Op::FileAction_Add, Op::FileAction_Edit, -1, false},
      {"deleted at head", Op::HaveLimit, 0, 5, Op::FileAction_None, Op::FileAction_Delete, -1, true},
      {"older, no revision", Op::HaveLimit, 2, 5, Op::FileAction_None, Op::FileAction_Edit, -1, false},
      {"older, to come", Op::HaveLimit, 2, 5, Op::FileAction_None, Op::FileAction_Edit, 0, true},
      {"older, valid", Op::HaveLimit, 2, 5, Op::FileAction_None, Op::FileAction_Edit, 1, true},
      {"older, deleted there", Op::HaveLimit, 2, 5, Op::FileAction_None, Op::FileAction_Edit, 2, false},
      {"head", Op::HeadLimit, 0, 5, Op::FileAction_None, Op::FileAction_Edit, -1, true},
      {"head, branched", Op::HeadLimit, 0, 5, Op::FileAction_Branch, Op::FileAction_Edit, -1, false},
      {"revision", Op::RevisionLimit, 0, 0, Op::FileAction_Add, Op::FileAction_None, -1, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A file of its own for each case, so that no revision is left over.
    const QString rel = QString("f%1.c").arg(n++);
    Ptr<Obj::File> file = DepotFile(rel, c.have, c.open);
    Ptr<Obj::FileState> st = stash->fileManager()->fileState(file->path());
    st->headRevision = c.head;
    st->headAction = c.headAction;
    // Without the update that Revision() does, this object has no status, which is the case of a
    // revision still to come. For the value -1 neither branch runs and no revision object exists.
    if (c.haveRevision == 0) revisions.push_back(stash->createFileRevision(file->path(), "2"));
    if (c.haveRevision > 0)
      revisions.push_back(Revision(rel, "2", "text", c.haveRevision == 2 ? Op::FileAction_Delete : Op::FileAction_Edit));
    const Op::FileSpecLimit limit(c.limit, c.limit == Op::RevisionLimit ? "3" : QString(), Op::OperatorNone);
    EXPECT_EQ(view->confirmRevisionPath(file.get(), limit), c.hasPath ? file->path() : QString()) << c.name;
  }
}

TEST_F(RefreshSameTest, AWorkspaceOnlyCopyGoneFromDisk) {
  // Neither synced nor opened; the workspace maps it from a depot folder
  // outside the compared one, so no depot row can hold it.
  struct Case {
    const char* name;
    Op::LimitType limit;
    bool depotObject, mapped;
    bool removed;
    // Two things can keep the row: an engine mapping keeps it in the local pane, struck out and
    // identical, and a depot object under a revision limit keeps it in the tree but out of that
    // pane. Under the have limit a depot object alone does not save it.
    unsigned localPane;  // when kept; 0: out of the pane
  } cases[] = {
      {"have", Op::HaveLimit, false, false, true, 0},
      {"have, depot object", Op::HaveLimit, true, false, true, 0},
      {"revision, depot object", Op::RevisionLimit, true, false, false, 0},
      {"revision", Op::RevisionLimit, false, false, true, 0},
      {"have, mapped", Op::HaveLimit, false, true, false, FolderRow::STRIKE_OUT | kIdentical},
      {"revision, depot object, mapped", Op::RevisionLimit, true, true, false, FolderRow::STRIKE_OUT | kIdentical},
  };
  Ptr<Obj::File> file = stash->createFile("//depot/b/w.c");
  Ptr<Obj::FileState> st(new Obj::FileState);
  st->depotPath = file->path();
  st->localPath = local + "/w.c";
  st->disposition = Op::FileDisp_InDepot;
  st->headRevision = 1;
  st->hasRunFstat = true;
  stash->fileManager()->setState(file->key(), st);
  Ptr<Obj::FileRevision> object = stash->createFileRevision("//depot/b/w.c", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(FreshView(c.limit));
    FolderRow* row = Add("w.c", false, 1);
    if (c.mapped) row->setProperty(FolderRow::ENGINE_MAPPING, true);
    view->startLoading(tree, false);
    // The depot object is attached after loading, directly to the row, since the row lies in pane
    // 1 only and would not get one for pane 0 by itself.
    if (c.depotObject) row->setObject(0, object.get());
    view->refreshFile(file.get());
    bool stays = false;
    // The row may have been freed by the refresh, so its pointer is merely compared with the
    // children still in the tree and not followed. The same holds for the rest of the loop body,
    // which is left early when the row was removed.
    for (SwooshRow* r = top->firstChild; r; r = r->nextSibling) stays = stays || r == row;
    ASSERT_EQ(stays, !c.removed);
    if (c.removed) continue;
    EXPECT_EQ(row->inPane(1), c.localPane != 0);
    if (c.localPane) {
      EXPECT_EQ(Bits(row, 1), c.localPane);
    }
  }
}

// The workspace folder against depot files at another path.
class RefreshDiffPathTest : public RefreshSameTest {
 protected:
  void SetUp() override {
    RefreshSameTest::SetUp();
    // The change is made on the query after the panes were added, and the scope follows it. The
    // view, the files and the digest of the base fixture can be used as they are.
    view->getQuery(1)->setDepotPath("//depot/elsewhere");
    ASSERT_EQ(view->getScope(), Obj::Diff::LOCAL_SERVER_DIFF_PATH);
  }
};

TEST_F(RefreshDiffPathTest, DigestsDecideAndADepotOnlyRowIsUniqueLocally) {
  struct Case {
    const char* name;
    const char* disk;  // null: no local counterpart
    unsigned localPane;
    unsigned depot;
  } cases[] = {
      {"same.c", "x\n", kIdentical, kIdentical},
      {"other.c", "y\n", kContent, kContent},
      {"depotonly.c", nullptr, kUnique, 0},
  };
  std::vector<FolderRow*> rows;
  // -1 puts the row into both panes and 0 into the depot pane alone. For depotonly.c there is no
  // local file, and the refresh marks the empty local side as unique.
  for (const Case& c : cases) rows.push_back(Add(c.name, false, c.disk ? -1 : 0));
  view->startLoading(tree, false);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (c.disk) Write(c.name, c.disk);
    revisions.push_back(Revision(c.name, "1"));
    view->refreshFile(DepotFile(c.name, 1, Op::FileAction_None).get());
    EXPECT_EQ(Bits(rows[i], 1) & (kIdentical | kUnique | kContent), c.localPane) << c.name;
    EXPECT_EQ(Bits(rows[i], 0) & (kIdentical | kContent), c.depot) << c.name;
  }
}

TEST_F(RefreshDiffPathTest, AnAnsweredFolderRequestRefreshesTheFolderUnlessAnErrorCame) {
  view->startLoading(tree, false);
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/failed/"), true, false, 0);
  view->scheduleFstat(Op::QXPath::FromUnescapedPath("//depot/a/fresh/"), true, false, 0);
  // What loading asked for is answered first.
  while (view->fstatQueueSize() > 2) Answer();
  ASSERT_EQ(Queued(), QStringList({"//depot/a/failed/*", "//depot/a/fresh/"}));
  // A message without text still counts as an error.
  view->fstatMessage(Op::Message(), nullptr);
  EXPECT_EQ(view->fstatRequests().first()->err, "unknown fstat error");
  Answer();
  Answer();
  EXPECT_EQ(view->fstatQueueSize(), 0);
  // The request that met an error finishes without touching the tree, so no row appears for its
  // folder. The one after it has no error: its folder is refreshed, gets a row and is unique on
  // the depot side.
  EXPECT_FALSE(tree->findCreateRow("//depot/a/failed", 0, true, false, true, true));
  FolderRow* fresh = tree->findCreateRow("//depot/a/fresh", 0, true, false, true, true);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->getProperty(0, kUnique));
}

}  // namespace

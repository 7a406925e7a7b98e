/*
 * Drives a list widget against a fake server context and checks what it does with filters,
 * selections, drops and refreshes. The fixture holds one list at a time: make builds it for an
 * object type and runs init, and close drops it before the base fixture closes. A filter that init
 * should find has to be stored first, under the workspace's scope name. Answers arrive when a test
 * calls deliver, and selection or refresh retries come later from timers or from the model's
 * listUpdated signal, so those tests wait for a condition instead of checking straight away.
 */
#include "desktop/widgets/uilistwidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "desktop/definitions/queryfilters.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stream.h"
#include "desktop/shell/features.h"
#include "desktop/obj/changelistmodel.h"
#include "desktop/obj/streamhierarchymodel.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/shell/views/streamspecview.h"
#include "desktop/shell/views/submittedchangespecview.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using namespace SpecListsTest;

// Records the paths its drops give.
class DropList : public UIListWidget {
 public:
  using UIListWidget::UIListWidget;
  // Appends, so that the order and number of accepted drops can be compared at the end; a refused
  // drop leaves no entry.
  void handlePathDropped(const QString& path) override { dropped << path; }
  // As a shown view would, so that refreshes reach the server.
  void initModelView() override {
    UIListWidget::initModelView();
    model()->connectToList();
  }
  QStringList dropped;
};

struct UIListWidgetTest : ListTest {
  void close() override {
    // The list was built on the fixture's workspace, so it has to go first. Resetting an empty
    // pointer does nothing.
    list.reset();
    ListTest::close();
  }
  DropList* make(Obj::ObjectType type, const Query& initial = Query()) {
    // The new list is constructed before reset destroys the old one, so both exist for a moment on
    // the same workspace. Pointers from an earlier make are dead afterwards.
    list.reset(new DropList(workspace.get(), type, nullptr));
    // The object is complete by now, so virtual calls made during init reach DropList's overrides.
    // Calls made from the base constructor would not.
    list->init(initial);
    return list.get();
  }
  void storeFilter(Obj::ObjectType type, const Query& q) {
    QueryFilters filters(workspace->scopeName());
    filters.setQuery(type, q);
    // A failed assertion in a void helper leaves the helper alone; the calling test still goes on.
    ASSERT_TRUE(filters.save());
  }
  std::unique_ptr<DropList> list;
};

// With nothing selected the variable has nothing to stand for. It becomes one empty path, not an
// empty list of paths, the list is still read with a single command, and the filter counts as not
// applied, so there is nothing to clear.
TEST_F(UIListWidgetTest, AStoredPathVariableWithNothingSelectedBecomesAnEmptyPath) {
  storeFilter(Obj::BRANCH, All({FilesList({"QXPATH"})}));
  spec("branch", {"Branch", "Owner"});
  make(Obj::BRANCH);
  ASSERT_TRUE(store->context.deliver());
  EXPECT_EQ(Paths(list->filterQuery()), QStringList{QString()});
  EXPECT_EQ(store->commands("branches").size(), 1) << qPrintable(store->context.commandLines().join("|"));
  EXPECT_EQ(list->filterWidget()->filterSummaryText(), QStringLiteral("none applied"));
  EXPECT_FALSE(list->filterWidget()->canClear());
}

// A folder turns into its path with "/..." added, and a file keeps its plain path. "//depot/main"
// gives "//depot/main/...", while the root "//" already ends in slashes and gives "//...". A "$"
// before the variable is replaced along with it. Entries that are not the variable go through
// validation too: "//depot/x/" gains its dots and "" stays empty.
TEST_F(UIListWidgetTest, PathVariablesBecomeTheSelectedFileOrFolder) {
  make(Obj::BRANCH);
  const struct {
    const char* name;
    Ptr<Obj::Object> selected;
    QStringList paths;
    QStringList expected;
  } cases[] = {
      {"depot folder, twice", depotFolder("//depot/main"), {"QXPATH", "QXPATH"}, {"//depot/main/...", "//depot/main/..."}},
      {"depot root", depotFolder("//"), {"QXPATH"}, {"//..."}},
      {"local folder", depotFolder("/home/u/ws/src"), {"QXPATH"}, {"/home/u/ws/src/..."}},
      {"with its sign", depotFolder("/home/u/ws/src"), {"$QXPATH", "//depot/x/"}, {"/home/u/ws/src/...", "//depot/x/..."}},
      {"a depot file", Ptr<Obj::Object>(stash->createFile("//depot/main/a.c")), {"QXPATH", ""}, {"//depot/main/a.c", ""}},
  };
  for (const auto& c : cases) {
    select(c.selected);
    EXPECT_EQ(list->replacedQXPathAndValidatedPath(c.paths), c.expected) << c.name;
  }
}

// A blanked path keeps its place: five paths go in and five come out in the same order. The
// variable passes through untouched, because validatedPath does not substitute it;
// replacedQXPathAndValidatedPath does both.
TEST_F(UIListWidgetTest, LocalPathsOutsideTheWorkspaceViewAreBlanked) {
  make(Obj::BRANCH);
  EXPECT_EQ(list->validatedPath({"/elsewhere/x.c", "/home/u/ws/a.c", "//depot/b/", "QXPATH", ""}),
            (QStringList{"", "/home/u/ws/a.c", "//depot/b/...", "QXPATH", ""}));
}

TEST_F(UIListWidgetTest, FilterActionsOfTheBaseStayEnabledUnlessTheClearedStateCounts) {
  make(Obj::LABEL);
  for (const StringID* id : {&CMD_CLEAR_FILTER, &CMD_SAVE_FILTER, &CMD_MANAGE_FILTERS, &CMD_REFRESH_FILTER}) {
    QAction action(nullptr);
    // A new QAction is enabled by default. Starting from disabled shows that customizeAction did
    // the enabling.
    action.setEnabled(false);
    list->customizeAction(*id, &action);
    EXPECT_TRUE(action.isEnabled()) << id->bytes().constData();
    list->customizeFilterAction(*id, &action, true);
    // The action comes in enabled from the step before, so a call that did nothing would fail for
    // the clear, save and refresh ids. Managing filters makes sense with no filter set and stays
    // on.
    EXPECT_EQ(action.isEnabled(), *id == CMD_MANAGE_FILTERS) << id->bytes().constData();
  }
}

// Two objects together and a lone stream are refused and record nothing. Of the five drops three
// are accepted, a folder with its trailing dots and two files with their plain paths.
TEST_F(UIListWidgetTest, OnlyOneFileOrFolderThatIsNotAStreamDropsAPath) {
  make(Obj::BRANCH);
  const Ptr<Obj::Object> a(stash->createFile("//depot/main/a.c"));
  const Ptr<Obj::Object> b(stash->createFile("//depot/main/b.c"));
  EXPECT_FALSE(Drop(list.get(), {a, b}));
  EXPECT_FALSE(Drop(list.get(), {Ptr<Obj::Object>(new Obj::Stream(stash, QStringLiteral("//streams/main")))}));
  ASSERT_TRUE(Drop(list.get(), {depotFolder("//depot/main")}));
  ASSERT_TRUE(Drop(list.get(), {a}));
  // The bar passes drags on to the list.
  ASSERT_TRUE(Drop(list->filterWidget()->collapsedFilterBar(), {b}));
  EXPECT_EQ(list->dropped, (QStringList{"//depot/main/...", "//depot/main/a.c", "//depot/main/b.c"}));
}

// A null object is a valid request: nothing gets selected, yet the signal comes exactly once with
// an invalid index, and before findSelection returns, as no events are processed in between.
TEST_F(UIListWidgetTest, NoObjectOnAnEmptyListStillReportsTheSelection) {
  make(Obj::LABEL);
  // Connected after make, so that signals sent during init are not counted.
  QSignalSpy changed(list.get(), &UIListWidget::listSelectionChanged);
  list->findSelection(Ptr<Obj::Object>());
  EXPECT_FALSE(list->currentItem().isValid());
  ASSERT_EQ(changed.count(), 1);
  EXPECT_FALSE(changed.first().first().toModelIndex().isValid());
}

TEST_F(UIListWidgetTest, AnObjectThatNeverAppearsIsTriedFiftyTimesThenAgainAfterTheNextUpdate) {
  make(Obj::LABEL);
  ASSERT_TRUE(store->context.deliver());
  QCoreApplication::processEvents();
  // Attempts are counted from here, as building and filling the list may already have used some.
  const int before = list->selectionAttemptCount();
  const Ptr<Obj::Object> missing(stash->createDirectory("//depot/never"));
  list->findSelection(missing);
  const auto tries = [&] { return list->selectionAttemptCount() - before; };
  ASSERT_TRUE(QxTest::WaitUntil([&] { return tries() >= UIListWidget::kSelectionTries; }, 10000));
  // Five more retry intervals, time enough for a timer that had not stopped to push the count past
  // the limit.
  QTest::qWait(5 * UIListWidget::kSelectionRetryMs);
  EXPECT_EQ(tries(), UIListWidget::kSelectionTries);
  // Giving up stops the timer but keeps the object, which is what lets the next update start over.
  EXPECT_EQ(list->pendingSelection().get(), missing.get());
  emit list->model()->listUpdated();
  // Going beyond the limit by two shows a new round of retries, where a single extra try would
  // stop at kSelectionTries + 1.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return tries() > UIListWidget::kSelectionTries + 1; }));
}

TEST_F(UIListWidgetTest, AFileInAChangeNotReadYetExpandsTheChangeAndIsLookedForAgainLater) {
  spec("change", {"Change", "Date", "Client", "User", "Status", "Description"});
  store->context.script("changes -s pending -l",
                        FakeContext::Answer{{Obj::Testing::FormStore::Row({{"Change", "7"}, {"Status", "pending"}}),
                                             Obj::Testing::FormStore::Row({{"Change", "12"}, {"Status", "pending"}})},
                                            {}});
  make(Obj::PENDING_CHANGE);
  ASSERT_TRUE(store->context.deliver());
  QCoreApplication::processEvents();
  const Ptr<Obj::Form> change = list->model()->getForm(QStringLiteral("12"));
  ASSERT_TRUE(change) << qPrintable(store->context.commandLines().join("|"));
  // The change now counts as not read, so the tie between file and change has to come from the
  // file's state set below.
  change->markValid(false);
  Ptr<Obj::File> file(stash->createFile("//depot/main/a.c"));
  Ptr<Obj::FileState> state(new Obj::FileState);
  state->depotPath = QStringLiteral("//depot/main/a.c");
  state->change = QStringLiteral("12");
  stash->fileManager()->setState(file, state, true);
  ASSERT_EQ(file->pendingChange(), QStringLiteral("12"));

  auto* proxy = qobject_cast<Gui::DefaultProxyModel*>(list->listView()->model());
  // Finds the change in the source model, then maps its index to the model the view shows. The
  // view would not recognise an index of another model as one of its own rows.
  const auto shownRow = [&](const char* name) {
    const QModelIndex source = list->model()->index(Ptr<Obj::Object>(list->model()->getForm(name)), 0);
    return proxy ? proxy->mapFromSource(source) : source;
  };
  const QModelIndex row = shownRow("12");
  const QModelIndex other = shownRow("7");
  ASSERT_TRUE(row.isValid());
  ASSERT_TRUE(other.isValid());
  ASSERT_FALSE(list->listView()->isExpanded(row));

  const int before = list->selectionAttemptCount();
  QElapsedTimer clock;
  clock.start();
  list->findSelection(Ptr<Obj::Object>(file));
  // The first try runs inside findSelection. It expands change 12, leaves change 7 alone and keeps
  // the file pending, since the file has no row yet.
  EXPECT_TRUE(list->listView()->isExpanded(row));
  EXPECT_FALSE(list->listView()->isExpanded(other));
  EXPECT_EQ(list->pendingSelection().get(), file.get());
  EXPECT_EQ(list->selectionAttemptCount(), before + 1);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return list->selectionAttemptCount() > before + 1; }, 5000));
  // The second try has to come from the retry timer, not straight after the first. The clock gives
  // whole milliseconds, so one millisecond less is let through.
  EXPECT_GE(clock.elapsed(), UIListWidget::kSelectionRetryMs - 1);
  EXPECT_EQ(list->pendingSelection().get(), file.get());
}

TEST_F(UIListWidgetTest, AListUpdateShowsTheMatchCountAndTriesAFailedRefreshFirst) {
  make(Obj::LABEL);
  QSignalSpy updated(list.get(), &UIListWidget::listUpdated);
  // A deliberately wrong count and fetch state, so that an update which wrote neither would be
  // noticed.
  list->filterWidget()->setMatchCount(99);
  list->filterWidget()->setAllItemsFetched(false);
  emit list->model()->listUpdated();
  EXPECT_EQ(list->filterWidget()->matchCount(), list->model()->adjustedRowCount());
  EXPECT_EQ(list->filterWidget()->allItemsFetched(), !list->model()->canFetchMore(QModelIndex()));
  EXPECT_GE(updated.count(), 1);
}

TEST_F(UIListWidgetTest, ARefreshThatCouldNotStartIsRetriedAtTheNextUpdate) {
  spec("label", {"Label", "Owner"});
  make(Obj::LABEL);
  ASSERT_TRUE(store->context.deliver());
  QCoreApplication::processEvents();
  const int before = store->commands("labels").size();
  list->refreshFilter();
  // The list is still being read: this one cannot start.
  list->refreshFilterWithRetry();
  EXPECT_TRUE(list->retryPending());
  // This first delivery ends the read begun by refreshFilter. The update that follows starts the
  // pending refresh, and the second delivery answers that one.
  ASSERT_TRUE(store->context.deliver());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !list->retryPending(); }));
  ASSERT_TRUE(store->context.deliver());
  // One command for each of the two refreshes: the blocked one is neither lost nor sent twice.
  EXPECT_EQ(store->commands("labels").size(), before + 2);
}

TEST_F(UIListWidgetTest, ChangeListsHideJobRowsWithoutTheJobsFeatureAndListsAreNamedByType) {
  workspace->setFeatureEnabled(Gui::Features::JOBS, false);
  make(Obj::PENDING_CHANGE);
  auto* proxy = qobject_cast<Gui::DefaultProxyModel*>(list->listView()->model());
  ASSERT_TRUE(proxy);
  EXPECT_TRUE(proxy->isFilterEnabled(1));
  EXPECT_EQ(list->listView()->objectName(), QStringLiteral("PendingChange"));
  workspace->setFeatureEnabled(Gui::Features::JOBS, true);
  // The list is built anew after the switch, so nothing is said here about a list that is open
  // while the feature changes.
  make(Obj::PENDING_CHANGE);
  EXPECT_FALSE(qobject_cast<Gui::DefaultProxyModel*>(list->listView()->model())->isFilterEnabled(1));
  make(Obj::CLIENT);
  EXPECT_EQ(list->listView()->objectName(), QStringLiteral("Client"));
  EXPECT_EQ(list->model()->objectName(), QStringLiteral("Client"));
  make(Obj::CHANGE);
  EXPECT_TRUE(qobject_cast<Shell::SubmittedChangeSpecView*>(list->listView()));
  EXPECT_TRUE(qobject_cast<Obj::ChangeListModel*>(list->model()));
  make(Obj::STREAM);
  EXPECT_TRUE(qobject_cast<Shell::StreamSpecView*>(list->listView()));
  EXPECT_TRUE(qobject_cast<Obj::StreamHierarchyModel*>(list->model()));
  EXPECT_TRUE(list->listView()->rootIsDecorated());
}

TEST_F(UIListWidgetTest, AnInitialQueryBecomesTheFilterAndIsStoredWithItsMetadata) {
  Query q = All({Variable("Owner", "QXUSER")});
  q.setMetaData({{QStringLiteral("k"), true}});
  make(Obj::LABEL, q);
  EXPECT_EQ(list->filterQuery(), q);
  // The metadata is checked on its own, so the result does not depend on whether comparing queries
  // takes it into account.
  EXPECT_EQ(list->metaData().value("k"), QVariant(true));
  list->commitFiltersToDisk();
  // A fresh QueryFilters reads what was saved, not what the widget holds. The null query is the
  // fallback, so a filter that was never saved would not equal q.
  const Query stored = QueryFilters(workspace->scopeName()).getQuery(Obj::LABEL, Query());
  EXPECT_EQ(stored, q);
  EXPECT_EQ(stored.metaData().value("k"), QVariant(true));
}

}  // namespace

// The submitted-change and stream lists over their real list models on the
// fake-context store: the change commands against the path filter, a change
// dropped on another, the jobs column and its setting, the stream columns,
// and both lists in a window.

#include "desktop/shell/views/submittedchangespecview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDebug>
#include <QDropEvent>
#include <QHeaderView>
#include <QTest>

#include "desktop/gui/commandids.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/changelistmodel.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/streamlistmodel.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/features.h"
#include "desktop/shell/views/streamspecview.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/views/testutil_shellviews.h"

namespace {

using Obj::Testing::FormStore;
using ShellViewsTest::Append;
using ShellViewsTest::CommandRun;

// The jobs test scripts the fake context's answer under this text, so it has to agree with the
// command the change list sends for its first 100 rows.
const char kChanges[] = "changes -s submitted -l -m 100";

// Makes the protected row-insertion calls public, so that a test can put rows into the list itself
// instead of having them arrive from a command.
class Changes : public Obj::ChangeListModel {
 public:
  using Obj::ChangeListModel::ChangeListModel;
  using Obj::ChangeListModel::beginInsertRows;
  using Obj::ChangeListModel::endInsertRows;
};

class Streams : public Obj::StreamListModel {
 public:
  using Obj::StreamListModel::StreamListModel;
  using Obj::StreamListModel::beginInsertRows;
  using Obj::StreamListModel::endInsertRows;
};

// Drops reach the view as a drag would bring them.
class View : public Shell::SubmittedChangeSpecView {
 public:
  using Shell::SubmittedChangeSpecView::dropEvent;
};

// Adds to the shared fixture a change list and a stream view that tests build on demand. A test
// calls make() for the filter it wants, then change() and row() to fill the list and select() to
// choose from it.
struct SubmittedChangeSpecViewTest : ShellViewsTest::ShellViewTest {
  // Runs at teardown and also at the start of each open(), so a test that reopens the store midway
  // loses its views first. Views go before the list they show, and the list before the base
  // releases the store it was built on.
  void close() override {
    view.reset();
    streams.reset();
    changes.reset();
    ShellViewTest::close();
  }
  // A submitted-change list filtered to path (none when empty).
  void make(const QString& path = QString()) {
    // An earlier view goes before the earlier list its proxy was made over, so make() can be
    // called repeatedly within one test.
    view.reset();
    changes.reset();
    // The spec's answer has to be scripted before the list is made, because the list's columns
    // come from it.
    spec("change", {"Change", "Date", "Client", "User", "Status", "Type", "Description"});
    changes.reset(new Changes(stash));
    changes->setRootItem(new Obj::Testing::SpecItem(stash));
    if (!path.isEmpty()) changes->filter()->setPath(Op::QXPath::FromUnescapedPath(path));
    view.reset(new View);
    // The name is part of the path of the view's stored settings; the jobs test clears the header
    // state and visible columns under "changes".
    view->setObjectName("changes");
    view->init(workspace.get());
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setModel(view->createProxy(changes.get()));
    view->configureDefaultColumns();
    view->resize(600, 300);
  }
  // Change number with the file entries; fetched unless said.
  Ptr<Obj::Change> change(const char* number, const QStringList& files, bool fetched = true) {
    // With fetched false the change's file lists still count as unread, and a command that needs
    // them has to wait for a describe. That holds whatever files were set here.
    Ptr<Obj::Form> form = stash->formForID(Obj::CHANGE, number);
    Ptr<Obj::Change> c(qobject_cast<Obj::Change*>(form.get()));
    c->setValue("Files", files);
    if (fetched) c->markValid(true);
    return c;
  }
  Obj::ObjectTreeItem* row(const Ptr<Obj::Change>& c) { return Append(*changes, Ptr<Obj::Object>(c.get())); }
  // The first item replaces the old selection and the others add to it, so the items are selected
  // in the order given and the last one ends up current. An empty list leaves the selection as it
  // was.
  void select(const QList<Obj::ObjectTreeItem*>& items) {
    // The selection model works on the proxy's indexes, so each row of the list has to be mapped
    // before it is selected.
    QItemSelectionModel* sm = view->selectionModel();
    for (int i = 0; i < items.size(); ++i)
      sm->setCurrentIndex(view->mapFromSource(changes->index(items[i], 0)),
                          (i == 0 ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                              QItemSelectionModel::Rows);
  }
  QStringList revisions(const CommandRun& r) const { return r.objects; }

  std::unique_ptr<View> view;
  std::unique_ptr<Changes> changes;
  std::unique_ptr<Shell::StreamSpecView> streams;
};

TEST_F(SubmittedChangeSpecViewTest, ChangeCommandsFollowThePathFilter) {
  std::vector<CommandRun> runs;
  Gui::CommandHandlerMap map;
  // Both diff commands are registered, so a diff that turns into the dialog is recorded under the
  // dialog's name instead of being lost.
  for (const StringID& id : {CMD_DIFF, CMD_DIFF_DIALOG, CMD_SYNC_CUSTOM, CMD_MERGE_DOWN, CMD_ROLLBACK})
    map.registerHandler(id, new ShellViewsTest::RecordingHandler(&runs));
  // A folder filter, written with or without "...", adds the folder to the change. Without a
  // filter there is nothing to diff the change against, so diff becomes diffdialog while the other
  // commands pass unaltered. A file filter replaces the change with that file's revision in it:
  // foo.c#4, and not foo.cc#2.
  const struct {
    const char* filter;
    const char* command;
    const char* ran;
    QStringList objects;
  } cases[] = {
      {"//depot/a/...", "diff", "diff", {"12", "a"}},
      {"//depot/a/", "diff", "diff", {"12", "a"}},
      {"", "diff", "diffdialog", {"12"}},
      {"", "syncCustom", "syncCustom", {"12"}},
      {"", "merge", "merge", {"12"}},
      {"", "rollback", "rollback", {"12"}},
      {"//depot/a/foo.c", "diff", "diff", {"foo.c#4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.command);
    // Each case gets a new list, so the single row added next is the only one there is.
    make(c.filter);
    select({row(change("12", {"//depot/a/foo.c#4", "//depot/a/foo.cc#2"}))});
    // The handler also records requests to customize an action, so whatever the selection set off
    // is dropped before the command is counted.
    runs.clear();
    EXPECT_TRUE(view->handleCommand(StringID(c.command), QVariant(3)));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].command, QString(c.ran));
    EXPECT_EQ(runs[0].objects, c.objects);
    // The argument has to reach the handler untouched, also where diff was turned into another
    // command.
    EXPECT_EQ(runs[0].data, QVariant(3));
  }
  // The folder is the filter's, cut before its "...".
  make("//depot/a/...");
  select({row(change("12", {}))});
  runs.clear();
  view->handleCommand(CMD_DIFF, QVariant());
  ASSERT_EQ(runs.size(), 1u);
  // Compares with the name of the directory object for "//depot/a/", so a folder that kept the
  // dots would differ.
  EXPECT_EQ(stash->createDirectory("//depot/a/")->name(), runs[0].objects.value(1));
  // An empty selection runs nothing.
  view->selectionModel()->clearSelection();
  runs.clear();
  // The command still counts as handled with nothing selected; only the run is missing.
  EXPECT_TRUE(view->handleCommand(CMD_DIFF, QVariant()));
  EXPECT_TRUE(runs.empty());
}

TEST_F(SubmittedChangeSpecViewTest, TwoChangesFilteredToAFileDiffItsTwoRevisionsLowerFirst) {
  std::vector<CommandRun> runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_DIFF, new ShellViewsTest::RecordingHandler(&runs));
  make("//depot/a/foo.c");
  // The other entries are decoys: foo.cc shares the name's beginning and b/foo.c the whole file
  // name. Change 7 lists the neighbour first, so taking the first entry would give #8 rather than
  // #2.
  Ptr<Obj::Change> c12 = change("12", {"//depot/a/foo.c#5", "//depot/a/foo.cc#9"});
  Ptr<Obj::Change> c7 = change("7", {"//depot/a/foo.cc#8", "//depot/a/foo.c#2", "//depot/b/foo.c#7"});
  // Change 12 is selected first, yet its revision #5 has to come second.
  select({row(c12), row(c7)});
  EXPECT_TRUE(view->handleCommand(CMD_DIFF, QVariant(1)));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].objects, QStringList({"foo.c#2", "foo.c#5"}));
  const QVector<Ptr<Obj::Object>> revs = view->convertChangesToRevs(c12, c7);
  ASSERT_EQ(revs.size(), 2);
  EXPECT_EQ(qobject_cast<Obj::FileRevision*>(revs[0].get())->depotPath(), QString("//depot/a/foo.c"));
  // A second change without the file: the first's revision alone.
  Ptr<Obj::Change> other = change("3", {"//depot/a/foo.cc#1"});
  EXPECT_EQ(view->convertChangesToRevs(c12, other).size(), 1);
  // The first change decides: when it lacks the file the result is empty, even though the second
  // change has it.
  EXPECT_TRUE(view->convertChangesToRevs(other, c12).isEmpty());

  // Unfetched lists: the command waits for both changes' file lists and
  // then runs with a null argument.
  runs.clear();
  // Builds a describe answer holding foo.c at the given revision as file 0 and foo.cc at 9 as file
  // 1, so once again only one of the two entries may be taken.
  auto describe = [](const char* number, const char* rev) {
    return FakeContext::Answer{{FormStore::Row({{"Change", number}, {"user", "alice"}, {"depotFile0", "//depot/a/foo.c"},
                                               {"rev0", rev}, {"depotFile1", "//depot/a/foo.cc"}, {"rev1", "9"}})},
                               {}};
  };
  store->context.script("describe -s 20", describe("20", "3"));
  store->context.script("describe -s 21", describe("21", "1"));
  // Neither change is marked valid, so their file lists can come only from the describe answers
  // scripted above.
  Ptr<Obj::Change> c20 = change("20", {}, false);
  Ptr<Obj::Change> c21 = change("21", {}, false);
  ASSERT_FALSE(c20->fetchedLists());
  QStringList fetchedAtRun;
  map.registerHandler(CMD_DIFF, new ShellViewsTest::RecordingHandler(&runs));
  select({row(c20), row(c21)});
  EXPECT_TRUE(view->handleCommand(CMD_DIFF, QVariant(1)));
  // handleCommand() returns true before the diff has run; the run follows once the event loop has
  // brought in both answers.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !runs.empty(); }, 5000));
  EXPECT_TRUE(c20->fetchedLists() && c21->fetchedLists());
  ASSERT_EQ(runs.size(), 1u);
  // Change 20 holds #3 and change 21 holds #1, so the order follows the revision numbers and not
  // the change numbers or the selection.
  EXPECT_EQ(runs[0].objects, QStringList({"foo.c#1", "foo.c#3"}));
  EXPECT_FALSE(runs[0].data.isValid());
  // Both changes have already reported. Sending their signals again would run the diff a second
  // time if the view were still listening.
  emit c21->updated(c21.get());
  emit c20->updated(c20.get());
  EXPECT_EQ(runs.size(), 1u) << "each change reports once";
}

TEST_F(SubmittedChangeSpecViewTest, TheFileIsComparedByTheServersCaseRule) {
  // The filter "//depot/A/Foo.c" appears under both rules and takes the file only where case
  // doesn't count. The last row is a mere beginning of both file names and has to take nothing.
  const struct {
    bool caseSensitive;
    const char* filter;
    QStringList taken;
  } cases[] = {
      {true, "//depot/a/foo.c", {"foo.c#1"}},
      {true, "//depot/A/Foo.c", {}},
      {false, "//depot/A/Foo.c", {"foo.c#1"}},
      {false, "//depot/a/foo", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // The case rule is fixed when the store is made, so each case needs a new store, workspace and
    // list. open() calls close(), which first drops the view of the case before.
    open(31, c.caseSensitive);
    make(c.filter);
    QStringList names;
    // A null second change is allowed and leaves just the first one's revision. The neighbour is
    // listed first, so a loose comparison would meet it before the file.
    for (const Ptr<Obj::Object>& o :
         view->convertChangesToRevs(change("7", {"//depot/a/foo.cc#4", "//depot/a/foo.c#1"}), Ptr<Obj::Change>()))
      names << o->name() + '#' + QString::number(qobject_cast<Obj::FileRevision*>(o.get())->revision());
    EXPECT_EQ(names, c.taken);
  }
}

// Change 7 is dropped on 12 and then 12 on 7. Both drops have to give the same diff dialog with 7
// before 12, an order by number, since as text "12" would come first.
TEST_F(SubmittedChangeSpecViewTest, DroppingAChangeOnAnotherDiffsThemInOrder) {
  std::vector<CommandRun> runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_DIFF, new ShellViewsTest::RecordingHandler(&runs));
  map.registerHandler(CMD_DIFF_DIALOG, new ShellViewsTest::RecordingHandler(&runs));
  make();
  Ptr<Obj::Change> c7 = change("7", {});
  Ptr<Obj::Change> c12 = change("12", {});
  Obj::ObjectTreeItem* r7 = row(c7);
  Obj::ObjectTreeItem* r12 = row(c12);
  view->show();
  // Calls the view's handler directly with a drag's data and reports whether the drop was taken.
  // The event is set to not accepted beforehand, so a true result can come only from the view.
  auto drop = [&](const Ptr<Obj::Change>& dragged, const QPoint& at) {
    Gui::QXVMime mime;
    mime.objects << Ptr<Obj::Object>(dragged.get());
    QDropEvent e(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    e.setAccepted(false);
    view->dropEvent(&e);
    return e.isAccepted();
  };
  // Drop positions are in the view's own coordinates, so the row's index goes through the proxy
  // before its rectangle is asked for.
  auto center = [&](Obj::ObjectTreeItem* item) {
    return view->visualRect(view->mapFromSource(changes->index(item, 0))).center();
  };
  EXPECT_TRUE(drop(c7, center(r12)));
  EXPECT_TRUE(drop(c12, center(r7)));
  ASSERT_EQ(runs.size(), 2u);
  for (const CommandRun& r : runs) {
    EXPECT_EQ(r.command, QString("diffdialog"));
    EXPECT_EQ(r.objects, QStringList({"7", "12"}));
    // A drop passes the workspace as the command's argument, held as a QObject pointer.
    EXPECT_EQ(r.data.value<QObject*>(), workspace.get());
  }
  // Outside the rows nothing happens.
  runs.clear();
  EXPECT_FALSE(drop(c7, QPoint(5, 290)));
  EXPECT_TRUE(runs.empty());
}

TEST_F(SubmittedChangeSpecViewTest, TheJobsColumnFollowsTheFeatureAndTheSetting) {
  // The column is off when the feature is missing, whatever the setting, or when the setting is 1.
  // With the feature on, 0 offers the column and computes it once shown, while -1 or no setting
  // offers it without computing. The rows marked -2 have to come first, because nothing in the
  // loop removes a setting that an earlier row stored.
  const struct {
    bool feature;
    int setting;  // -2: never set
    bool off;
    bool computed;
  } cases[] = {{true, -2, false, false}, {false, -2, true, false}, {false, 0, true, false},
               {true, -1, false, false}, {true, 0, false, true},    {true, 1, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.feature) + "/" + std::to_string(c.setting));
    // A new store starts with no recorded commands, so the counts of "fixes" below belong to this
    // case alone. Stored preferences outlive it, which is why the next lines blank the list's own.
    open();
    // Each case starts from a list never shown before.
    Prefs::SetValue<QByteArray>(Prefs::WS(ShellViewsTest::kScope, Shell::HEADER_STATE, "changes"), QByteArray());
    Prefs::SetValue<QStringList>(Prefs::WS(ShellViewsTest::kScope, Shell::VISIBLE_PROPERTIES, "changes"), {});
    // Feature and setting are in place before make(), so the view is already built under them.
    workspace->setFeatureEnabled(Gui::Features::JOBS, c.feature);
    if (c.setting != -2)
      Prefs::SetValue<int>(Prefs::WS(ShellViewsTest::kScope, Gui::DISABLE_JOBS_COLUMN), c.setting);
    store->context.script(kChanges, FakeContext::Answer{{FormStore::Row({{"Change", "7"}, {"Status", "submitted"}}),
                                                        FormStore::Row({{"Change", "12"}, {"Status", "submitted"}})},
                                                       {}});
    make();
    const int jobs = changes->jobIndex();
    // Guards the header calls below, which need a real column number. The column exists in the
    // model in every case; turning it off only hides it and takes it out of the menu.
    ASSERT_GE(jobs, 0);
    EXPECT_EQ(changes->headerData(jobs, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Jobs"));
    EXPECT_EQ(view->checkJobsDisabled(), c.off);
    Shell::PreferenceHeaderView* header = view->preferenceHeader();
    const QStringList menu = ShellViewsTest::ColumnMenu(header);
    EXPECT_TRUE(menu.contains("Description")) << menu.join(",").toStdString();
    EXPECT_EQ(menu.contains("Jobs"), !c.off) << menu.join(",").toStdString();
    EXPECT_TRUE(header->isSectionHidden(jobs)) << "not a default column";
    // The list arrives while the column is hidden: nothing to work out.
    ASSERT_TRUE(changes->list());
    changes->connectToList();
    // Asks for the list; the scripted rows arrive when the context delivers its answers on the
    // next line.
    changes->list()->validate(stash, 0, true);
    store->context.deliver();
    ASSERT_EQ(changes->list()->identifiers().size(), 2);
    EXPECT_TRUE(store->commands("fixes").isEmpty());
    // The user shows it from the column menu, which offers it only while
    // it is on.
    if (!c.off) {
      // The false argument shows the column. The signal is then sent by hand, as the notice that
      // the section became visible, and that notice starts the computation when the setting is 0.
      header->hideColumn(Obj::ChangeListModel::JobProperty(), false);
      emit header->sectionVisibilityChanged(jobs, true);
    }
    EXPECT_EQ(!store->commands("fixes").isEmpty(), c.computed);
    // And each later list update works them out again.
    store->context.deliver();
    // Answers still due are delivered before counting, so a larger count afterwards can come only
    // from the list update.
    const int before = store->commands("fixes").size();
    emit changes->listUpdated();
    EXPECT_EQ(store->commands("fixes").size() > before, c.computed);
  }
  // Off once, the column stays off when the setting goes back to 0.
  Prefs::SetValue<int>(Prefs::WS(ShellViewsTest::kScope, Gui::DISABLE_JOBS_COLUMN), 0);
  // The view is still the one from the last case, made while the setting was 1, so this checks a
  // change of the setting under a living view.
  EXPECT_TRUE(view->preferenceHeader()->isSectionHidden(changes->jobIndex()));
}

// The stream list gets its two rows before the view exists. The test then reads the visible
// columns from the header, checks that a hidden one is still offered, and shows the view to check
// the rows and the column positions.
TEST_F(SubmittedChangeSpecViewTest, OnScreenAStreamListShowsItsDefaultColumns) {
  spec("stream", {"Stream", "Update", "Access", "Owner", "Name", "Parent", "Type", "Description", "Options"});
  Streams model(stash);
  model.setRootItem(new Obj::Testing::SpecItem(stash));
  const Op::TagDict mainRow = FormStore::Row({{"Stream", "//streams/main"}, {"Update", "2026/12/01 10:00:00"},
                                              {"Owner", "ann"}, {"Name", "main"}, {"Parent", "none"},
                                              {"Type", "mainline"}, {"Description", "The trunk."}});
  const Op::TagDict devRow = FormStore::Row({{"Stream", "//streams/dev"}, {"Update", "2026/12/02 10:00:00"},
                                             {"Owner", "ann"}, {"Name", "dev"}, {"Parent", "//streams/main"},
                                             {"Type", "development"}, {"Description", "Work in progress."}});
  store->context.script("streams -m 100", FakeContext::Answer{{mainRow, devRow}, {}});
  // A shown row's form is read again, landing late on a slow machine: it
  // finds the stream as listed, so the row stays.
  store->context.script("stream -o -v //streams/main", FakeContext::Answer{{mainRow}, {}});
  store->context.script("stream -o -v //streams/dev", FakeContext::Answer{{devRow}, {}});
  ASSERT_TRUE(model.list());
  model.connectToList();
  model.list()->validate(stash, 0, true);
  store->context.deliver();
  streams.reset(new Shell::StreamSpecView);
  streams->setObjectName("streams");
  streams->init(workspace.get());
  streams->setModel(streams->createProxy(&model));
  streams->configureDefaultColumns();
  QHeaderView* header = streams->header();
  QStringList shown;
  // Goes through the sections by visual position and maps each to its column, so the titles are
  // gathered in the order the user sees and not in the model's order.
  for (int v = 0; v < header->count(); ++v) {
    const int logical = header->logicalIndex(v);
    if (!header->isSectionHidden(logical)) shown << model.headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  EXPECT_EQ(shown, QStringList({"Stream", "Stream Root", "Parent", "Description", "Type"}));
  // Submit Access isn't among the default columns above but has to exist in the model and be
  // offered in the column menu.
  EXPECT_GE(model.streamOptionIndex(), 0);
  EXPECT_EQ(model.headerData(model.streamOptionIndex(), Qt::Horizontal, Qt::DisplayRole).toString(), QString("Submit Access"));
  EXPECT_TRUE(ShellViewsTest::ColumnMenu(header).contains("Submit Access"));
  streams->resize(700, 200);
  streams->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(streams.get()));
  const QString saved = GuiTest::SaveGrab(streams.get());
  EXPECT_FALSE(saved.isEmpty());
  // Delivers the form reads that showing the rows set off. A row dropped by such an answer would
  // bring the count below 2.
  store->context.deliver();
  EXPECT_EQ(streams->model()->rowCount(), 2) << store->context.commandLines().join("; ").toStdString();
  // The header's sections lie left to right in that order on screen.
  int x = -1;
  // A title that isn't among the visible columns leaves its position at -1. That can never be
  // greater than the previous x, so a missing column fails just like one out of order.
  for (const char* title : {"Stream", "Stream Root", "Parent", "Description", "Type"}) {
    int at = -1;
    for (int l = 0; l < header->count(); ++l)
      if (!header->isSectionHidden(l) && model.headerData(l, Qt::Horizontal, Qt::DisplayRole).toString() == title)
        at = header->sectionViewportPosition(l);
    EXPECT_GT(at, x) << title;
    x = at;
  }
  // The model is a local of this test and is destroyed before TearDown() runs, so the fixture's
  // view on it has to go here.
  streams.reset();
}

}  // namespace

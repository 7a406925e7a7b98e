// The spec list view over recording spec models on a fake connection: the
// proxy and texts each list type gets, the refresh on show and its rate,
// the list's refresh command, the empty-space menu, a selection that keeps
// one object type, and the commands on a change's files.

#include "desktop/gui/views/speclistview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <typeinfo>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/admincommandids.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/gui/views/speclistproxies.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/obj/text.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/gui/views/testutil_responder.h"
#include "tests/desktop/obj/testutil_specmodels.h"

namespace {

using Gui::SpecListView;

// Records what the view asks of its list.
class RecordingModel : public Obj::SpecObjectModel {
 public:
  using Obj::SpecObjectModel::SpecObjectModel;
  // The delay is noted and not passed to the base class, so a refresh sends nothing and a test can
  // compare the exact milliseconds the view asked for.
  void refreshList(int ms) override { refreshes << ms; }
  void refreshAll(int ms) override { refreshAlls << ms; }
  void connectToList() override { ++connects; }
  using Obj::SpecObjectModel::beginInsertRows;
  using Obj::SpecObjectModel::endInsertRows;
  QList<int> refreshes;
  QList<int> refreshAlls;
  int connects = 0;
};

// Each test calls make() or changes() to get a view over a recording model, adds rows with add(),
// and turns a row into a view index with at(). The connection is fake, so connection changes are
// played by emitting the stash's signal.
struct SpecListViewTest : GuiTest::PrefsTest {
  // The actions go into the global store, which outlives a single test, so they are defined once
  // for the suite and not in SetUp.
  static void SetUpTestSuite() {
    ObjectCommandGlobals::DefineObjectCommands(nullptr, ActionStore::Global());
    ObjectCommandGlobals::DefineObjectVisualCommands(nullptr, ActionStore::Global());
  }
  void SetUp() override {
    PrefsTest::SetUp();
    store.reset(new Obj::Testing::FormStore(true, 31, false));
    // The plain pointer is taken before release() below, which leaves store->stash empty. From
    // then on tests reach the stash through this member.
    stash = store->stash.get();
    workspace.reset(new Gui::Workspace(QStringLiteral("0123Clients"), nullptr));
    workspace->setStash(store->stash.release());
  }
  void TearDown() override {
    // Teardown runs from the user to the used: the view reads a model, the models were built on
    // the stash, and the stash was handed to the workspace.
    view.reset();
    models.clear();
    workspace.reset();
    store.reset();
    PrefsTest::TearDown();
  }
  // Replaces the view but keeps the models of earlier calls until TearDown, so a test may call
  // this once per case and older model pointers stay valid. Without a workspace the view gets its
  // stash directly and falls back on its own defaults.
  RecordingModel* make(Obj::ObjectType type, bool withWorkspace = true) {
    view.reset(new SpecListView);
    view->init(withWorkspace ? workspace.get() : nullptr);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (!withWorkspace) view->setStash(stash);
    auto* model = new RecordingModel(stash, type);
    model->setRootItem(new Obj::Testing::SpecItem(stash));
    models.emplace_back(model);
    view->setModel(view->createProxy(model));
    view->resize(400, 300);
    return model;
  }
  Obj::ObjectTreeItem* add(RecordingModel* m, Ptr<Obj::Object> o, Obj::ObjectTreeItem* parent = nullptr) {
    if (!parent) parent = m->rootItem();
    // The root item has no row of its own, so rows directly below it are inserted under the
    // invalid index.
    const QModelIndex p = parent == m->rootItem() ? QModelIndex() : m->index(parent, 0);
    // The new row goes last: with two children already there, n is 2 and the inserted range is 2
    // to 2. The count must be read, and the insertion announced, before createItem adds the child,
    // or the proxy would map the wrong rows.
    const int n = parent->children.count();
    m->beginInsertRows(p, n, n);
    Obj::ObjectTreeItem* item = m->createItem(o, parent, Obj::TreeObjectModel::AlwaysCreate);
    m->endInsertRows();
    return item;
  }
  // The view sits on the proxy, so a model index has to be mapped before the view or its selection
  // model can use it. Asking anew each time also avoids holding an index across insertions.
  QModelIndex at(RecordingModel* m, Obj::ObjectTreeItem* item) { return view->mapFromSource(m->index(item, 0)); }
  // Changes 1 and 2 with files a.c and b.c each, expanded.
  RecordingModel* changes(Obj::ObjectType type = Obj::PENDING_CHANGE) {
    // Afterwards tops holds changes 1 and 2, and files holds a.c and b.c of change 1 at 0 and 1,
    // then a.c and b.c of change 2 at 2 and 3. The tests rely on these positions.
    RecordingModel* m = make(type);
    for (const char* n : {"1", "2"}) {
      Obj::ObjectTreeItem* change = add(m, stash->formForID(type, n));
      tops << change;
      for (const char* f : {"a.c", "b.c"}) files << add(m, stash->createFile(QString("//depot/%1/%2").arg(n, f)), change);
    }
    view->expandAll();
    return m;
  }
  // Gives the last path part of each selected row, so //depot/1/a.c reads "a.c" and a change reads
  // as its number. The list is sorted, so the order of selection does not matter, and equal names
  // from two changes both stay.
  QStringList selected() const {
    QStringList out;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
      out << SpecListView::ItemForIndex(i)->rawObject()->name().section('/', -1);
    out.sort();
    return out;
  }
  // The rate is stored in minutes under this workspace's scope name, while the view passes
  // milliseconds to the model: 2 becomes 120000.
  void setRate(int minutes) {
    Prefs::SetValue<int>(Prefs::WS(workspace->scopeName(), Gui::REFRESH_RATE), minutes);
  }

  std::unique_ptr<Obj::Testing::FormStore> store;
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Gui::Workspace> workspace;
  std::unique_ptr<SpecListView> view;
  // Owns every model made during the test; only the last one is shown by the view.
  std::vector<std::unique_ptr<RecordingModel>> models;
  QList<Obj::ObjectTreeItem*> tops;
  QList<Obj::ObjectTreeItem*> files;
};

TEST_F(SpecListViewTest, EachListTypeGetsItsProxyAndTexts) {
  const struct {
    Obj::ObjectType type;
    const std::type_info& proxy;
    const char* countText;
  } cases[] = {
      {Obj::CHANGE, typeid(Gui::ChangeViewProxy), "There are %1 files in this changelist."},
      {Obj::PENDING_CHANGE, typeid(Gui::PendingViewProxy), "There are %1 files in this changelist."},
      {Obj::DEPOT, typeid(Gui::StreamDepotProxyModel), "There are %1 files in this changelist."},
      {Obj::USER, typeid(Gui::UserGroupProxyModel), "There are %1 files in this changelist."},
      {Obj::GROUP, typeid(Gui::UserGroupProxyModel), "There are %1 files in this changelist."},
      {Obj::LABEL, typeid(Gui::DefaultProxyModel), "There are %1 revisions in this label."},
      {Obj::BRANCH, typeid(Gui::DefaultProxyModel), "There are %1 files in this changelist."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    RecordingModel* m = make(c.type);
    // typeid of the dereferenced proxy gives its exact class, so a class derived from the expected
    // one fails here where a dynamic_cast would pass.
    EXPECT_TRUE(typeid(*view->proxyModel()) == c.proxy);
    EXPECT_EQ(view->specModel(), m);
    EXPECT_EQ(view->proxyModel()->sortRole(), int(Obj::SortValueRole));
    EXPECT_EQ(m->emptyModelString(), QString("No Items Available"));
    EXPECT_EQ(m->fileCountText, QString(c.countText));
    EXPECT_EQ(m->notInDepotText, QString("%1 (Not In Depot)"));
    // Both sides are booleans: a label list must not start with this text, and the other lists
    // must.
    EXPECT_EQ(m->noFilesText.startsWith("No files available from server."), c.type != Obj::LABEL);
  }
}

TEST_F(SpecListViewTest, LaterShowsRefreshAfterTheWorkspacesRate) {
  RecordingModel* m = make(Obj::JOB);
  // The rate is set before the first show to prove that it is the first show, and not a missing
  // rate, that leaves the refresh out.
  setRate(2);
  view->show();
  EXPECT_EQ(m->connects, 1);
  EXPECT_TRUE(m->refreshes.isEmpty()) << "the first show does not refresh";
  view->hide();
  view->show();
  EXPECT_EQ(m->refreshes, QList<int>({120000}));
  view->hide();
  // A rate of 0 turns the timed refresh off, yet the show still connects the model to its list, so
  // connects reaches 3 while refreshes keeps its one entry.
  setRate(0);
  view->show();
  EXPECT_EQ(m->refreshes, QList<int>({120000}));
  EXPECT_EQ(m->connects, 3);
  // While disconnected the show is dropped.
  view->hide();
  setRate(1);
  // Status 1 stands for a lost connection in these tests and status 0 for a working one. The
  // signal is emitted by hand, as the fake connection does not drop by itself.
  emit stash->connectionStatusChanged(Op::ConnectionStatus(1), Op::Message());
  EXPECT_FALSE(view->isConnected());
  view->show();
  EXPECT_EQ(m->connects, 3);
  EXPECT_EQ(m->refreshes.size(), 1);
  // With no workspace there is no rate to read, and the interval is 300000 ms, or five minutes.
  make(Obj::JOB, false);
  EXPECT_EQ(view->refreshInterval(), 300000);
}

TEST_F(SpecListViewTest, TheRefreshCommandOfEachList) {
  const struct {
    Obj::ObjectType type;
    const char* command;  // empty: none
  } cases[] = {{Obj::BRANCH, "refreshBranchList"}, {Obj::CHANGE, "refreshSubmittedChangeList"},
               {Obj::CLIENT, "refreshWorkspaceList"}, {Obj::PENDING_CHANGE, "refreshPendingChangeList"},
               {Obj::DEPOT, ""}, {Obj::TYPEMAP, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // A new view for each case starts out connected, although the case before ended with the
    // disconnect signal: that signal reached only the view alive at the time.
    RecordingModel* m = make(c.type);
    const StringID id = view->refreshCommand();
    EXPECT_EQ(id.bytes(), QByteArray(c.command));
    // An empty string in the table has the terminating zero as its first character, which marks
    // the lists without a refresh command.
    if (!*c.command) {
      // The empty command is nothing this view answers.
      EXPECT_FALSE(view->handleCommand(id, QVariant()));
      EXPECT_TRUE(m->refreshes.isEmpty());
      continue;
    }
    EXPECT_TRUE(view->recognizesCommand(id));
    EXPECT_TRUE(view->handleCommand(id, QVariant()));
    // The command refreshes with a delay of 0, unlike the show, which passes the workspace's
    // interval.
    EXPECT_EQ(m->refreshes, QList<int>({0}));
    // Disconnected, the list's refresh is not this view's to run.
    emit stash->connectionStatusChanged(Op::ConnectionStatus(1), Op::Message());
    // The result is left unchecked; what counts is that no second 0 is recorded.
    view->handleCommand(id, QVariant());
    EXPECT_EQ(m->refreshes, QList<int>({0}));
  }
  EXPECT_FALSE(view->recognizesCommand(ADMIN_CHANGE_PASSWORD));
}

// Flattens a menu for comparison: "-" for a separator, the title for a submenu, the command name
// for a command action, and "(none)" for no menu at all. An action of any other kind adds nothing
// to the list.
QStringList MenuCommands(QMenu* menu) {
  QStringList out;
  if (!menu) return {"(none)"};
  for (QAction* a : menu->actions()) {
    if (a->isSeparator())
      out << "-";
    else if (a->menu())
      out << a->text();
    else if (auto* c = qobject_cast<CmdAction*>(a))
      out << QString::fromLatin1(c->commandID().bytes());
  }
  return out;
}

TEST_F(SpecListViewTest, TheEmptySpaceMenuOfEachList) {
  const QString add = QString::fromLatin1(CMD_NEW_SPEC.bytes());
  const struct {
    Obj::ObjectType type;
    Op::MaxPerm perm;
    QStringList menu;
  } cases[] = {
      {Obj::USER, Op::MaxPermSuper, {add, "-", "refreshUserList"}},
      {Obj::USER, Op::MaxPermAdmin, {"refreshUserList"}},
      {Obj::CHANGE, Op::MaxPermSuper, {"refreshSubmittedChangeList"}},
      {Obj::DEPOT, Op::MaxPermSuper, {"(none)"}},
      {Obj::PENDING_CHANGE, Op::MaxPermWrite, {add, "-", "Sort Files By", "-", "refreshPendingChangeList"}},
  };
  // The menu's actions ask the focused view; "new" has a handler.
  QStringList runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_NEW_SPEC, new ResponderTest::RecordingHandler(&runs));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The two USER cases differ only in this permission: super gets the "new" command and a
    // separator, admin just the refresh.
    store->setMaxPerm(c.perm);
    make(c.type);
    view->show();
    // A widget takes the keyboard focus only in the active window, so the view's window is
    // activated before setFocus.
    QApplication::setActiveWindow(view.get());
    view->setFocus();
    // The caller owns the menu, and it may be null: the DEPOT list has none, which MenuCommands
    // reports as "(none)".
    std::unique_ptr<QMenu> menu(view->createEmptySpaceMenu());
    EXPECT_EQ(MenuCommands(menu.get()), c.menu);
    if (menu) {
      EXPECT_EQ(menu->objectName(), QString("contextMenu"));
    }
    if (c.type == Obj::PENDING_CHANGE) {
      // Position 2 is "Sort Files By", after the "new" command and a separator. value(2) gives
      // null for a shorter menu, so the test fails at the assertion below and does not read past
      // the end.
      QMenu* sort = menu->actions().value(2) ? menu->actions()[2]->menu() : nullptr;
      ASSERT_TRUE(sort);
      EXPECT_EQ(sort->actions().size(), 8);
    }
  }
}

TEST_F(SpecListViewTest, ASelectionKeepsTheTypeOfItsFirstRow) {
  RecordingModel* m = changes();
  QItemSelectionModel* sm = view->selectionModel();
  sm->setCurrentIndex(at(m, tops[0]), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(selected(), QStringList({"1"}));
  // Select without Clear adds to the selection, as Ctrl+click does. The current row moves to the
  // file, but the type is still set by change 1, the first row selected.
  sm->setCurrentIndex(at(m, files[1]), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(selected(), QStringList({"1"})) << "the change's file left the selection";
  sm->setCurrentIndex(at(m, tops[1]), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(selected(), QStringList({"1", "2"}));
  // Adding a change's files to the changes keeps the changes.
  sm->select(QItemSelection(at(m, files[0]), at(m, files[1])), QItemSelectionModel::Select |
                                                                    QItemSelectionModel::Rows);
  EXPECT_EQ(selected(), QStringList({"1", "2"}));

  // Select-all on a file selects its siblings; on a change, every change.
  sm->clearSelection();
  // files[2] is a.c of change 2.
  sm->setCurrentIndex(at(m, files[2]), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->selectAll(QVariant());
  EXPECT_EQ(selected(), QStringList({"a.c", "b.c"}));
  // Both changes hold an a.c and a b.c, so the names alone do not tell them apart; the parent
  // shows that the rows are those of change 2.
  for (const QModelIndex& i : sm->selectedRows()) EXPECT_EQ(i.parent(), at(m, tops[1]));
  sm->clearSelection();
  sm->setCurrentIndex(at(m, tops[1]), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->selectAll(QVariant());
  EXPECT_EQ(selected(), QStringList({"1", "2"}));
}

// Changes 1, 2 and 3 with their files, and a text row between 2 and 3:
// select-all and Shift+clicks keep the rows of the anchor's type only,
// shown ones, across changes.
TEST_F(SpecListViewTest, SelectAllAndShiftClicksKeepTheAnchorsTypeOverAMixedTree) {
  // From top to bottom the tree becomes 1 (a.c, b.c), 2 (a.c, b.c), the note, 3 (c.c): nine rows,
  // which the ranges below are read against.
  RecordingModel* m = changes();
  Ptr<Obj::Text> note(new Obj::Text(stash));
  note->setHashKey(QStringLiteral("note"));
  note->setText(QStringLiteral("note"));
  Obj::ObjectTreeItem* noteRow = add(m, note);
  Obj::ObjectTreeItem* three = add(m, stash->formForID(Obj::PENDING_CHANGE, QStringLiteral("3")));
  Obj::ObjectTreeItem* c = add(m, stash->createFile(QStringLiteral("//depot/3/c.c")), three);
  // Change 3 was added after changes() had expanded the tree. Its file needs an open parent, since
  // visualRect is empty for a row that is not laid out and the click would miss it.
  view->expandAll();
  // The clicks go to positions in the viewport, so the view is made taller to show all nine rows
  // without scrolling.
  view->resize(400, 600);
  view->show();
  auto click = [&](Obj::ObjectTreeItem* item, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(at(m, item)).center());
  };
  // A valid parent marks a row below a change, so this is true only when no file row is selected.
  auto selectedTops = [&] {
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
      if (i.parent().isValid()) return false;
    return true;
  };

  click(tops[0], Qt::NoModifier);
  view->selectAll(QVariant());
  EXPECT_EQ(selected(), QStringList({"1", "2", "3"}));
  EXPECT_TRUE(selectedTops());
  // The note is a top row like the changes, so it is its type and not its level that keeps it out.
  EXPECT_FALSE(view->selectionModel()->isSelected(at(m, noteRow)));

  view->setRowHidden(at(m, tops[1]).row(), QModelIndex(), true);
  click(tops[0], Qt::NoModifier);
  view->selectAll(QVariant());
  EXPECT_EQ(selected(), QStringList({"1", "3"})) << "a hidden change stays out";
  // The row is shown again because the ranges below expect change 2 among the selected.
  view->setRowHidden(at(m, tops[1]).row(), QModelIndex(), false);

  // The first click sets the anchor and so the type; the second sets only how far the range goes.
  // From c.c up to change 2, the range covers 2, its a.c and b.c, the note, 3 and c.c, and the
  // three files stay.
  const struct {
    const char* what;
    Obj::ObjectTreeItem* from;
    Obj::ObjectTreeItem* to;
    QStringList selected;
  } clicks[] = {
      {"from a change down to a file", tops[0], c, {"1", "2", "3"}},
      {"from a file down over changes", files[0], c, {"a.c", "a.c", "b.c", "b.c", "c.c"}},
      {"from a file up to a change", c, tops[1], {"a.c", "b.c", "c.c"}},
      {"from a change up over the text row", three, tops[0], {"1", "2", "3"}},
  };
  for (const auto& k : clicks) {
    // From nothing selected: a plain click on a selected row selects on
    // its release, which leaves no anchor.
    view->selectionModel()->clear();
    click(k.from, Qt::NoModifier);
    click(k.to, Qt::ShiftModifier);
    EXPECT_EQ(selected(), k.selected) << k.what;
  }
  // A second Shift+click replaces the first one's range.
  view->selectionModel()->clear();
  click(tops[0], Qt::NoModifier);
  click(three, Qt::ShiftModifier);
  // The anchor is still change 1, so the range shrinks from 1 to 3 down to 1 to 2.
  click(tops[1], Qt::ShiftModifier);
  EXPECT_EQ(selected(), QStringList({"1", "2"}));
}

TEST_F(SpecListViewTest, RemoveFromChangeNeedsAFileRow) {
  RecordingModel* m = changes();
  // clear() drops the current index as well as the selection, which the case without a current row
  // needs.
  view->selectionModel()->clear();
  EXPECT_TRUE(view->handleCommand(CMD_REMOVE_FROM_CHANGE, QVariant())) << "no current row: nothing to do";
  view->selectionModel()->setCurrentIndex(at(m, tops[0]), QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
  EXPECT_FALSE(view->handleCommand(CMD_REMOVE_FROM_CHANGE, QVariant()));
  QAction action(nullptr);
  view->customizeAction(CMD_REMOVE_FROM_CHANGE, &action);
  EXPECT_FALSE(action.isEnabled());
  // On a file row it runs on the selection followed by the change.
  QStringList runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_REMOVE_FROM_CHANGE, new ResponderTest::RecordingHandler(&runs));
  // files[3] and files[2] are the two files of change 2, so the handler is given three objects,
  // the files and then the change: two commas, ending in ",2".
  view->selectionModel()->setCurrentIndex(at(m, files[3]), QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
  view->selectionModel()->select(at(m, files[2]), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(view->handleCommand(CMD_REMOVE_FROM_CHANGE, QVariant()));
  ASSERT_EQ(runs.size(), 1);
  EXPECT_TRUE(runs[0].startsWith("removeFromChange ")) << runs[0].toStdString();
  EXPECT_TRUE(runs[0].endsWith(",2")) << runs[0].toStdString();
  EXPECT_EQ(runs[0].count(','), 2);

  // copyDepot takes files and folders only.
  view->selectionModel()->setCurrentIndex(at(m, tops[0]), QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
  QAction copy(nullptr);
  view->customizeAction(CMD_COPY_DEPOT, &copy);
  EXPECT_FALSE(copy.isEnabled());
  view->selectionModel()->setCurrentIndex(at(m, files[0]), QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
  // The same action, disabled just above, is passed again, so this also shows that customizeAction
  // enables it and does not only disable.
  view->customizeAction(CMD_COPY_DEPOT, &copy);
  EXPECT_TRUE(copy.isEnabled());
}

TEST_F(SpecListViewTest, AJobUnderAChangeCannotBeDeletedFromTheList) {
  RecordingModel* m = make(Obj::CHANGE);
  Obj::ObjectTreeItem* change = add(m, stash->formForID(Obj::CHANGE, "5"));
  Ptr<Obj::Form> job = stash->formForID(Obj::JOB, "job000001");
  Obj::ObjectTreeItem* row = add(m, job, change);
  view->expandAll();
  view->selectionModel()->setCurrentIndex(at(m, row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  CmdAction* del = ActionStore::Global()->findAction(CMD_DELETE_SPEC);
  ASSERT_TRUE(del);
  // The action belongs to the global store and may come in either state; enabling it first means
  // that a disabled result can only come from customizeAction.
  del->setEnabled(true);
  view->customizeAction(CMD_DELETE_SPEC, del);
  EXPECT_FALSE(del->isEnabled());
  EXPECT_EQ(del->text(), del->defaultMenuText(1, job->typeAndNameAbbrev()));
}

TEST_F(SpecListViewTest, RefreshingAShelvedFolderRowRereadsItsChange) {
  RecordingModel* m = make(Obj::PENDING_CHANGE);
  const struct {
    const char* change;
    bool shelved;
  } cases[] = {{"12", true}, {"13", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Ptr<Obj::Form> form = stash->formForID(Obj::PENDING_CHANGE, c.change);
    auto* change = qobject_cast<Obj::PendingChange*>(form.get());
    ASSERT_TRUE(change);
    Op::TagDict row = Obj::Testing::FormStore::Row({{"Change", c.change}, {"Status", "pending"}});
    // The key alone marks the change as having shelved files; its value stays empty. Change 13
    // gets no such key.
    if (c.shelved) row.insert(QStringLiteral("shelved"), QString());
    change->updateData(row);
    change->markValid(true);
    ASSERT_EQ(change->hasShelvedFiles(), c.shelved);
    Obj::ObjectTreeItem* changeRow = add(m, form);
    Ptr<Obj::Text> text(new Obj::Text(stash));
    text->setHashKey(QString("shelved-") + c.change);
    // The folder row is a plain text object, and this property ties it to its change by number.
    text->setProperty("shelveFolder", QString(c.change));
    Obj::ObjectTreeItem* folder = add(m, text, changeRow);
    view->expandAll();
    view->selectionModel()->setCurrentIndex(at(m, folder), QItemSelectionModel::ClearAndSelect);
    // Both cases share one model, so what it recorded before the command is dropped.
    m->refreshes.clear();
    // Pending answers are delivered and the change is marked valid again before the count is
    // taken, so that only commands sent by the refresh itself come after sentBefore.
    store->context.deliver();
    change->markValid(true);
    const int sentBefore = store->context.commandLines().size();
    EXPECT_TRUE(view->handleCommand(CMD_REFRESH_ITEM, QVariant()));
    // A change with shelved files is read again; otherwise the list is.
    EXPECT_EQ(store->context.commandLines().size() > sentBefore, c.shelved)
        << store->context.commandLines().mid(sentBefore).join("; ").toStdString();
    // The two ways exclude each other: change 12 sends a command and leaves the list alone, change
    // 13 sends none and refreshes the list with a delay of 0.
    EXPECT_EQ(m->refreshes, c.shelved ? QList<int>() : QList<int>({0}));
  }
}

TEST_F(SpecListViewTest, ExpandingWhileDisconnectedCollapsesTheRowAgain) {
  RecordingModel* m = changes();
  // changes() leaves the tree expanded, and expanding an open row would do nothing.
  view->collapseAll();
  emit stash->connectionStatusChanged(Op::ConnectionStatus(1), Op::Message());
  view->expand(at(m, tops[0]));
  EXPECT_FALSE(view->isExpanded(at(m, tops[0])));
  emit stash->connectionStatusChanged(Op::ConnectionStatus(0), Op::Message());
  // The same row opens once status 0 is signalled, so it was the connection that closed it before.
  view->expand(at(m, tops[0]));
  EXPECT_TRUE(view->isExpanded(at(m, tops[0])));
}

}  // namespace

// The sort submenus over an active workspace on a fake connection: the file
// detail entries from the stored columns, checked after the workspace's
// sort, and the submenu that follows the focused view: a pending-change
// list whose header, selection and file sort decide what it shows.

#include "desktop/shell/views/sortmenuitems.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/gui/views/speclistview.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/preferenceheaderview.h"
#include "desktop/shell/workspaceviewoptions.h"
#include "tests/desktop/obj/testutil_specmodels.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

using BookmarkTest::MarkWorkspace;
using BookmarkTest::Shape;

// Reads nothing from the server.
class QuietModel : public Obj::SpecObjectModel {
 public:
  using Obj::SpecObjectModel::SpecObjectModel;
  // With the loading calls empty, the model keeps just the rows that pendingList() inserts, and no
  // refresh competes with them.
  void refreshList(int) override {}
  void refreshAll(int) override {}
  void connectToList() override {}
  using Obj::SpecObjectModel::beginInsertRows;
  using Obj::SpecObjectModel::endInsertRows;
};

// Entries by text, "-" a separator; the command entries are disabled
// here, no view taking their commands.
QString Texts(const QMenu* menu) {
  // A menu with two entries around a separator reads "Name|-|Size", and an empty menu gives an
  // empty string. Ampersands of the mnemonics stay in the text.
  QStringList parts;
  for (QAction* a : menu->actions()) parts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return parts.join(QLatin1Char('|'));
}

// Entries with their check marks: "*text" for a checked one.
QString Checks(const QMenu* menu) {
  QStringList parts;
  for (QAction* a : menu->actions()) parts << (a->isSeparator() ? QStringLiteral("-") : (a->isChecked() ? "*" : "") + a->text());
  return parts.join(QLatin1Char('|'));
}

// The tests share one active workspace, ws. pendingList() fills list, models and rows together,
// and select() relies on all three, so it can be called only after pendingList().
class SortMenuItemsTest : public BookmarkTest::BookmarkFixture {
 protected:
  void SetUp() override {
    BookmarkFixture::SetUp();
    ActionStore* store = ActionStore::Global();
    // The action store is global and outlives a single test, so an action is created only if an
    // earlier test has not already done so.
    if (!store->findAction(CMD_SORT_ASCEND)) store->createAction(CMD_SORT_ASCEND)->setText("&Ascending Order");
    if (!store->findAction(CMD_SORT_DESCEND)) store->createAction(CMD_SORT_DESCEND)->setText("D&escending Order");
    ws = open("ws", "/home/u/ws", "0042Clients");
  }
  void TearDown() override {
    // The list goes before the models its proxy reads from, and both go before the base class
    // takes down the workspace whose stash they use.
    list.reset();
    models.clear();
    BookmarkFixture::TearDown();
  }
  void showColumns(const QStringList& properties) {
    // The value is stored under the workspace's own scope, so it must be written for the workspace
    // whose menu is opened.
    Prefs::SetValue<QStringList>(Prefs::WS(ws->scopeName(), Shell::VISIBLE_PROPERTIES, "FileDetails"), properties);
  }
  // The menus fill themselves when they are about to show. Emitting the signal runs that step
  // without putting a popup on the screen.
  static void Open(QMenu* menu) { emit menu->aboutToShow(); }

  // A focused pending-change list in the workspace's window: change 1 with
  // the file a.c and the job job1.
  void pendingList() {
    // The window is the parent, but the unique_ptr deletes the list first. A deleted child leaves
    // its parent's child list, so it is not deleted twice.
    list.reset(new Gui::SpecListView(windowOf(ws)));
    list->init(ws);
    // The selection test casts list->header() to this type, so the header has to be installed here
    // in place of the tree view's own.
    auto* header = new Shell::PreferenceHeaderView(list.get(), ws->scopeName());
    header->setObjectName(QLatin1String(Gui::SETTINGS_PENDING_PANE));
    list->setHeader(header);
    auto* m = new QuietModel(ws->stash(), Obj::PENDING_CHANGE);
    m->setRootItem(new Obj::Testing::SpecItem(ws->stash()));
    for (const char* column : {"Change", "User"}) m->appendColumn(QLatin1String(column));
    // A view does not own its model, so the fixture keeps it alive here.
    models.emplace_back(m);
    list->setModel(list->createProxy(m));
    auto add = [&](Ptr<Obj::Object> o, Obj::ObjectTreeItem* parent) {
      // The root item has no index of its own, and an invalid index stands for it as parent.
      const QModelIndex p = parent == m->rootItem() ? QModelIndex() : m->index(parent, 0);
      // Taken before the item is created, so the new row goes at the end. For the job, the change
      // already has the file as child: n is 1 and the inserted range is 1 to 1.
      const int n = parent->children.count();
      m->beginInsertRows(p, n, n);
      Obj::ObjectTreeItem* item = m->createItem(o, parent, Obj::TreeObjectModel::AlwaysCreate);
      m->endInsertRows();
      return item;
    };
    Obj::Stash* stash = ws->stash();
    Obj::ObjectTreeItem* change = add(stash->formForID(Obj::PENDING_CHANGE, "1"), m->rootItem());
    // The position in this list is what select() takes: 0 the change, 1 the file, 2 the job.
    rows = {change, add(stash->createFile("//depot/a.c"), change),
            add(stash->formForID(Obj::JOB, "job1"), change)};
    list->expandAll();
    list->resize(300, 200);
    list->show();
    list->setFocus();
    // Focus arrives through the event loop, so it is waited for. The ASSERT macros return without
    // a value, which is why this helper must stay void.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return QApplication::focusWidget() == list.get(); }, 2000));
  }
  void select(int row) {
    // The cast holds because pendingList() puts nothing but QuietModel objects into the vector;
    // the last one belongs to the current list.
    auto* m = static_cast<QuietModel*>(models.back().get());
    list->selectionModel()->setCurrentIndex(list->mapFromSource(m->index(rows[row], 0)),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  MarkWorkspace* ws = nullptr;
  std::unique_ptr<Gui::SpecListView> list;
  std::vector<std::unique_ptr<Obj::SpecObjectModel>> models;
  QList<Obj::ObjectTreeItem*> rows;
};

TEST_F(SortMenuItemsTest, TheTreeMenuListsTheStoredFileColumnsWithTitlesOnlyOnceForEveryOpening) {
  const struct {
    QStringList shown;
    const char* shape;
  } cases[] = {
      {{"name", "Icon"}, "Name|Status|-|&Ascending Order|D&escending Order"},
      // No file title: left out.
      {{"name", "noSuchProperty", "fileSize"}, "Name|Size|-|&Ascending Order|D&escending Order"},
      {{}, "Name|Size|Kind|Filetype|-|&Ascending Order|D&escending Order"},
  };
  QMenu context;
  Shell::TreeSortMenuItems sort(&context);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    // An empty list in the table means no stored value. Removing the key brings back the four
    // default columns.
    if (c.shown.isEmpty())
      Prefs::RemoveVariant(Prefs::WS(ws->scopeName(), Shell::VISIBLE_PROPERTIES, "FileDetails"));
    else
      showColumns(c.shown);
    Open(&sort);
    EXPECT_EQ(Texts(&sort), c.shape);
    Open(&sort);
    EXPECT_EQ(Texts(&sort), c.shape) << "a second opening rebuilds, it adds nothing";
  }
  // Each property entry is the sort command with its property.
  auto* entry = qobject_cast<CmdAction*>(sort.actions().value(1));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->commandID(), CMD_SORT_FILES_BY);
  EXPECT_EQ(entry->data().toString(), "fileSize");
  EXPECT_EQ(sort.actions().value(5), ActionStore::Global()->findAction(CMD_SORT_ASCEND)) << "the global action itself";
}

TEST_F(SortMenuItemsTest, TheWorkspacesSortPropertyAndOrderAreChecked) {
  showColumns({"name", "Icon", "fileSize"});
  QMenu context;
  Shell::TreeSortMenuItems sort(&context);
  // Set before opening, since the check marks are worked out while the menu fills. One property
  // and one order carry a mark, and both marks must move at the next opening.
  ws->workspaceViewOptions()->setSortOption("fileSize");
  ws->workspaceViewOptions()->setSortOrder(Qt::DescendingOrder);
  Open(&sort);
  EXPECT_EQ(Checks(&sort), "Name|Status|*Size|-|&Ascending Order|*D&escending Order");
  ws->workspaceViewOptions()->setSortOption("Icon");
  ws->workspaceViewOptions()->setSortOrder(Qt::AscendingOrder);
  Open(&sort);
  EXPECT_EQ(Checks(&sort), "Name|*Status|Size|-|*&Ascending Order|D&escending Order");

  // Without an active workspace there are no entries at all.
  deactivate();
  Open(&sort);
  EXPECT_TRUE(sort.actions().isEmpty());
}

TEST_F(SortMenuItemsTest, ThePendingListsSelectionDecidesTheSubmenu) {
  pendingList();
  QMenu context;
  Shell::SortMenuItems sort(&context);
  // Two openings are involved: showing the context menu enables or disables the submenu's entry,
  // and showing the submenu fills it. It has to be part of the context menu for the first to
  // happen.
  context.addMenu(&sort);
  QMenu scratch;
  QStringList columns;
  // The expected titles come from the header itself, so the test does not depend on which columns
  // are shown by default.
  for (QAction* a : static_cast<Shell::PreferenceHeaderView*>(list->header())->visibleActions(&scratch))
    columns << a->text();
  ASSERT_FALSE(columns.isEmpty());
  QMenu fileSortOwner;
  QStringList fileSort;
  for (QAction* a : list->fileSortMenu(&fileSortOwner)) fileSort << (a->isSeparator() ? "-" : a->text());
  ASSERT_FALSE(fileSort.isEmpty());

  const struct {
    int row;
    bool enabled;
    QString shape;
  } cases[] = {
      {0, true, columns.join('|') + "|-|&Ascending Order|D&escending Order"},
      {1, true, fileSort.join('|')},
      {2, false, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    select(c.row);
    Open(&context);
    EXPECT_EQ(sort.menuAction()->isEnabled(), c.enabled);
    // A disabled submenu cannot be opened by the user, so its contents are not compared.
    if (!c.enabled) continue;
    Open(&sort);
    EXPECT_EQ(Shape(&sort), c.shape);
  }

  // The header's order is checked, and an order entry sorts the header.
  select(0);
  // The loop ended on the job, where the submenu is disabled; the change had to be selected again
  // for the header's entries to appear.
  list->header()->setSortIndicator(0, Qt::DescendingOrder);
  Open(&sort);
  const QList<QAction*> entries = sort.actions();
  ASSERT_GE(entries.size(), 2);
  // The two order entries close the menu, so the ascending one is second from the end whatever the
  // number of columns. The size check above keeps the index from going negative.
  QAction* ascend = entries[entries.size() - 2];
  EXPECT_FALSE(ascend->isChecked());
  EXPECT_TRUE(entries.last()->isChecked());
  ascend->trigger();
  EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);

  // Without a focused view the submenu is disabled and empty.
  list->clearFocus();
  windowOf(ws)->setFocus();
  // Wait until the focus has really left the list, or the context menu would still find it.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return QApplication::focusWidget() != list.get(); }, 2000));
  Open(&context);
  EXPECT_FALSE(sort.menuAction()->isEnabled());
  Open(&sort);
  EXPECT_TRUE(sort.actions().isEmpty());
}

}  // namespace

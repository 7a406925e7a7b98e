// The spec lists' proxies over a tree model of test rows and real forms:
// the order of changes and their files in both directions, the pending
// list's file order and its settings, which depots, users and groups show,
// and the file viewer's root.

#include "desktop/gui/views/speclistproxies.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>
#include <memory>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/group.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/views/testutil_views.h"

namespace {

using ViewsTest::RowObject;

// A store whose tree model sits under a proxy of the test's choice.
struct Lists : Obj::Testing::FormStore {
  Lists() : FormStore(true, 31, false), model(stash.get()) {
    model.appendColumn(QStringLiteral("Name"));
    model.appendColumn(QStringLiteral("Value"));
    model.setRootItem(new ViewsTest::Node(stash.get(), &sortCalls));
  }
  void use(Gui::DefaultProxyModel* p) {
    proxy.reset(p);
    proxy->setSourceModel(&model);
    tester.reset(new QAbstractItemModelTester(proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
  }
  Ptr<RowObject> row(const QString& key, Obj::ObjectType type, const QVariant& value = QVariant()) {
    Ptr<RowObject> o(new RowObject(type, key, stash.get()));
    if (value.isValid()) o->sortValues.insert(1, value);
    return o;
  }
  Obj::ObjectTreeItem* add(Ptr<Obj::Object> object, Obj::ObjectTreeItem* parent = nullptr) {
    return ViewsTest::Append(model, object, parent);
  }
  void remove(Obj::ObjectTreeItem* item) { ViewsTest::Remove(model, item); }
  QModelIndex source(Obj::ObjectTreeItem* item) { return model.index(item, 0); }
  QStringList names(const QModelIndex& parent = QModelIndex()) const {
    QStringList out;
    for (int r = 0; r < proxy->rowCount(parent); ++r) out << proxy->index(r, 0, parent).data().toString();
    return out;
  }
  // The proxy rows of a changes-with-files tree, one line per change.
  QStringList tree() const {
    QStringList out;
    for (int r = 0; r < proxy->rowCount(); ++r) {
      const QModelIndex top = proxy->index(r, 0);
      out << top.data().toString() + ":" + names(top).join(",");
    }
    return out;
  }

  int sortCalls = 0;
  ViewsTest::TreeModel model;
  std::unique_ptr<Gui::DefaultProxyModel> proxy;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

// Changes 1..3 of the type, each with files c, a, b whose folders (the
// pending list's default file order) run the same way.
void AddChanges(Lists& l, Obj::ObjectType type) {
  for (int n : {2, 1, 3}) {
    Obj::ObjectTreeItem* change = l.add(l.row(QString::number(n), type, n));
    for (const char* f : {"c", "a", "b"}) {
      Ptr<RowObject> file = l.row(QString::number(n) + f, Obj::FILE, QString(f));
      file->label = f;
      file->setProperty("directoryPath", QString("//depot/") + f);
      file->setProperty("pendingAction", QString(f) == "a" ? "z" : f);
      l.add(file, change);
    }
  }
}

TEST(SpecListProxiesTest, SubmittedChangesRunNewestFirstWithTheirFilesAscending) {
  Lists l;
  l.use(new Gui::ChangeViewProxy);
  AddChanges(l, Obj::CHANGE);
  l.proxy->sort(1, Qt::DescendingOrder);
  EXPECT_EQ(l.tree(), QStringList({"3:a,b,c", "2:a,b,c", "1:a,b,c"}));
  l.proxy->sort(1, Qt::AscendingOrder);
  EXPECT_EQ(l.tree(), QStringList({"1:a,b,c", "2:a,b,c", "3:a,b,c"}));
}

struct PendingTest : GuiTest::PrefsTest {
  void SetUp() override {
    PrefsTest::SetUp();
    workspace.reset(new Gui::Workspace(QStringLiteral("0123Clients"), nullptr));
  }
  void TearDown() override {
    workspace.reset();
    PrefsTest::TearDown();
  }
  int storedOrder() const {
    return Prefs::Value<int>(Prefs::WS(workspace->scopeName(), "%:PendingChanges/SortOrder"), -1);
  }
  std::unique_ptr<Gui::Workspace> workspace;
};

// The action of the menu carrying data.
QAction* Carrying(const QList<QAction*>& actions, const QVariant& data) {
  for (QAction* a : actions)
    if (!a->isSeparator() && a->data() == data && a->data().type() == data.type()) return a;
  return nullptr;
}

TEST_F(PendingTest, TheChosenFileOrderHoldsInBothDirectionsAndIsKeptPerWorkspace) {
  ObjectCommandGlobals::DefineObjectVisualCommands(nullptr, ActionStore::Global());
  QWidget menuParent;
  {
    Lists l;
    auto* pending = new Gui::PendingViewProxy(nullptr, workspace.get());
    l.use(pending);
    AddChanges(l, Obj::PENDING_CHANGE);
    EXPECT_EQ(pending->fileSortProperty(), QString("directoryPath"));
    const QList<QAction*> menu = pending->fileSortMenu(&menuParent);
    ASSERT_EQ(menu.size(), 8);
    QStringList data;
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(menu[i]->isCheckable());
      EXPECT_EQ(menu[i]->text(), Obj::Object::DisplayName(Obj::FILE, menu[i]->data().toString()));
      data << menu[i]->data().toString();
      EXPECT_EQ(menu[i]->isChecked(), i == 1);
    }
    EXPECT_EQ(data, Gui::PendingViewProxy::FileSortProperties());
    EXPECT_TRUE(menu[5]->isSeparator());
    EXPECT_EQ(menu[6]->text(), ActionStore::Global()->findAction(CMD_SORT_ASCEND)->text());
    EXPECT_EQ(menu[7]->text(), ActionStore::Global()->findAction(CMD_SORT_DESCEND)->text());
    EXPECT_TRUE(menu[6]->isChecked());
    EXPECT_FALSE(menu[7]->isChecked());

    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      l.proxy->sort(1, order);
      EXPECT_EQ(l.tree().first().section(':', 1), QString("a,b,c")) << order;
    }
    Carrying(menu, 1)->trigger();
    EXPECT_EQ(pending->fileSortOrder(), 1);
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      l.proxy->sort(1, order);
      EXPECT_EQ(l.tree(), order == Qt::AscendingOrder ? QStringList({"1:c,b,a", "2:c,b,a", "3:c,b,a"})
                                                      : QStringList({"3:c,b,a", "2:c,b,a", "1:c,b,a"}));
    }
    // By action, "a"'s is "z" and so comes first, descending.
    Carrying(menu, QString("pendingAction"))->trigger();
    EXPECT_EQ(l.tree().first().section(':', 1), QString("a,c,b"));
    // An unchecked sender changes nothing.
    QAction* folder = Carrying(menu, QString("directoryPath"));
    folder->setChecked(false);
    emit folder->triggered(false);
    EXPECT_EQ(pending->fileSortProperty(), QString("pendingAction"));
    EXPECT_EQ(storedOrder(), -1);
  }
  EXPECT_EQ(storedOrder(), 1);
  Gui::PendingViewProxy reopened(nullptr, workspace.get());
  EXPECT_EQ(reopened.fileSortOrder(), 1);
  EXPECT_EQ(reopened.fileSortProperty(), QString("pendingAction"));
  // Another workspace keeps its own defaults.
  Gui::Workspace other(QStringLiteral("0456Clients"), nullptr);
  Gui::PendingViewProxy fresh(nullptr, &other);
  EXPECT_EQ(fresh.fileSortOrder(), 0);
  EXPECT_EQ(fresh.fileSortProperty(), QString("directoryPath"));
}

TEST_F(PendingTest, WithoutAWorkspaceTheFilesSortByFolderAndNothingIsSaved) {
  {
    Lists l;
    auto* pending = new Gui::PendingViewProxy(nullptr, nullptr);
    l.use(pending);
    AddChanges(l, Obj::PENDING_CHANGE);
    EXPECT_EQ(pending->fileSortProperty(), QString("directoryPath"));
    EXPECT_EQ(pending->fileSortOrder(), 0);
    l.proxy->sort(1, Qt::DescendingOrder);
    EXPECT_EQ(l.tree(), QStringList({"3:a,b,c", "2:a,b,c", "1:a,b,c"}));
  }
  EXPECT_EQ(storedOrder(), -1);
  EXPECT_FALSE(Prefs::Value<QString>(Prefs::WS(QString(), "%:PendingChanges/SortColumn"), QString()).size());
}

TEST(SpecListProxiesTest, DepotListsShowStreamDepotsOnly) {
  Lists l;
  l.use(new Gui::StreamDepotProxyModel);
  const struct {
    const char* name;
    const char* type;
    bool shown;
  } cases[] = {{"depot", "local", false}, {"streams", "stream", true}, {"remote", "remote", false}};
  for (const auto& c : cases) {
    Ptr<Obj::Form> depot = l.stash->formForID(Obj::DEPOT, c.name);
    depot->setValue("Type", QString(c.type));
    Obj::ObjectTreeItem* item = l.add(depot);
    // A child row of a rejected depot is the base filter's to decide.
    l.add(l.row(QString(c.name) + "-child", Obj::ALIEN), item);
  }
  l.add(l.row("note", Obj::TEXT));
  EXPECT_EQ(l.names(), QStringList({"streams", "note"}));
  EXPECT_EQ(l.proxy->rowCount(l.proxy->index(0, 0)), 1);
  // Only the top level is filtered: a local depot below a row stays.
  Obj::ObjectTreeItem* holder = l.add(l.row("holder", Obj::ALIEN));
  Ptr<Obj::Form> nested = l.stash->formForID(Obj::DEPOT, "nested");
  nested->setValue("Type", QString("local"));
  l.add(nested, holder);
  EXPECT_EQ(l.names(l.proxy->index(2, 0)), QStringList({"nested"}));
}

TEST(SpecListProxiesTest, UserAndGroupListsHideEmptyGroupsAndUsersThatNeverLoggedIn) {
  Lists l;
  l.use(new Gui::UserGroupProxyModel);
  Ptr<Obj::Form> staff = l.stash->formForID(Obj::GROUP, "staff");
  qobject_cast<Obj::Group*>(staff.get())->setUsers({"ann"});
  Ptr<Obj::Form> empty = l.stash->formForID(Obj::GROUP, "empty");
  Ptr<Obj::Form> ann = l.stash->formForID(Obj::USER, "ann");
  ann->setValue("Access", QStringLiteral("2026/12/01 10:00:00"));
  Ptr<Obj::Form> never = l.stash->formForID(Obj::USER, "never");
  Ptr<Obj::Form> coming = l.stash->formForID(Obj::USER, "coming");
  coming->updateRequested();
  for (const Ptr<Obj::Form>& f : {staff, empty, ann, never, coming}) l.add(f);
  l.add(l.stash->formForID(Obj::GROUP, "inner"), l.model.rootItem()->children.first());
  EXPECT_EQ(l.names(), QStringList({"staff", "ann", "coming"}));
  EXPECT_EQ(l.names(l.proxy->index(0, 0)), QStringList({"inner"}));
}

// A folder tree top/a/{a.c, sub/{s.c}}, b/{b.c} under a file viewer.
struct Viewer : Lists {
  Viewer() {
    use(new Gui::FileViewerProxy);
    top = add(row("top", Obj::DIRECTORY));
    a = add(stash->createDirectory("//depot/top/a"), top);
    add(stash->createFile("//depot/top/a/a.c"), a);
    add(stash->createFile("//depot/top/a/z.c"), a);
    sub = add(stash->createDirectory("//depot/top/a/sub"), a);
    add(stash->createFile("//depot/top/a/sub/s.c"), sub);
    add(row("text", Obj::TEXT), a);
    b = add(stash->createDirectory("//depot/top/b"), top);
    add(stash->createFile("//depot/top/b/b.c"), b);
  }
  Gui::FileViewerProxy* viewer() { return static_cast<Gui::FileViewerProxy*>(proxy.get()); }
  Obj::ObjectTreeItem* top;
  Obj::ObjectTreeItem* a;
  Obj::ObjectTreeItem* sub;
  Obj::ObjectTreeItem* b;
};

TEST(SpecListProxiesTest, TheFileViewerShowsTheFilesOfItsRootOnly) {
  Viewer v;
  EXPECT_EQ(v.proxy->rowCount(), 0);
  const QModelIndex root = v.viewer()->setRootIndex(v.source(v.a));
  ASSERT_TRUE(root.isValid());
  EXPECT_EQ(root.data().toString(), QString("a"));
  EXPECT_EQ(v.names(), QStringList({"top"}));
  EXPECT_EQ(v.names(root), QStringList({"a.c", "z.c"}));
  // Descending, the files turn and folders elsewhere stay ascending.
  v.proxy->sort(0, Qt::DescendingOrder);
  const QModelIndex again = v.proxy->mapFromSource(v.source(v.a));
  EXPECT_EQ(v.names(again), QStringList({"z.c", "a.c"}));
  EXPECT_EQ(v.names(again.parent()), QStringList({"a", "b"}));
  v.proxy->sort(0, Qt::AscendingOrder);

  // Removing the root's files or a sibling keeps it; removing its parent
  // clears it.
  v.remove(v.a->children.first());
  EXPECT_EQ(v.viewer()->rootIndex(), QModelIndex(v.source(v.a)));
  v.remove(v.b);
  EXPECT_TRUE(v.viewer()->rootIndex().isValid());
  v.viewer()->setRootIndex(v.source(v.sub));
  v.remove(v.a);
  EXPECT_FALSE(v.viewer()->rootIndex().isValid());
  EXPECT_EQ(v.proxy->rowCount(), 0);
}

// The viewer reads each row's sort value once per sort, not once per
// comparison, and again after its reset: the rows a new root brings are not
// ordered by what was read before.
TEST(SpecListProxiesTest, TheFileViewerReadsARowOncePerSortAndAgainAfterAReset) {
  Viewer v;
  Obj::ObjectTreeItem* many = v.add(v.stash->createDirectory("//depot/top/many"), v.top);
  const int n = 12;
  QStringList ascending;
  for (int i = 0; i < n; ++i) {
    const QString name = QString("f%1.c").arg((i * 5) % n, 2, 10, QChar('0'));
    v.add(v.stash->createFile("//depot/top/many/" + name), many);
    ascending << name;
  }
  ascending.sort();
  QStringList descending(ascending.rbegin(), ascending.rend());
  QModelIndex root = v.viewer()->setRootIndex(v.source(many));
  struct Step {
    Qt::SortOrder order;
    bool reset;
    const QStringList& shown;
  };
  // A reset sorts as the last sort did.
  const Step steps[] = {{Qt::AscendingOrder, false, ascending},
                        {Qt::DescendingOrder, false, descending},
                        {Qt::DescendingOrder, true, descending},
                        {Qt::AscendingOrder, false, ascending},
                        {Qt::AscendingOrder, true, ascending}};
  for (const Step& step : steps) {
    SCOPED_TRACE(QString("order %1 reset %2").arg(int(step.order)).arg(step.reset).toStdString());
    v.sortCalls = 0;
    if (step.reset)
      root = v.viewer()->setRootIndex(v.source(many));
    else
      v.proxy->sort(1, step.order);
    EXPECT_EQ(v.names(root), step.shown);
    // The folder's files and the few rows of the folders around it; a
    // read per comparison would be several times as many.
    EXPECT_GE(v.sortCalls, n);
    EXPECT_LE(v.sortCalls, n + 6);
  }
}

}  // namespace

// The object views' proxy over a tree model of test rows and real files:
// which rows each filter lets through and how often it re-filters, the row
// order (priority, cached typed value, label) and the cache's upkeep, the
// three-way comparison, and searches in the match column.

#include "desktop/gui/views/defaultproxymodel.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QIdentityProxyModel>
#include <QTemporaryDir>
#include <cstdlib>
#include <limits>

#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stream.h"
#include "tests/desktop/gui/views/testutil_views.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using Gui::DefaultProxyModel;
using ViewsTest::Store;

TEST(DefaultProxyModelTest, FilterSwitchesRefilterOnlyWhenABitChanges) {
  Store s;
  s.add(s.row("job", Obj::JOB));
  s.add(s.row("row"));
  s.proxy.setObjectFilter(Obj::JOB);
  // An empty mask leaves every row to the base filter, the filter's type too.
  s.proxy.invalidate();
  EXPECT_EQ(s.names(), QStringList({"job", "row"}));
  s.proxy.enableFilter(DefaultProxyModel::HideObjectType);
  EXPECT_EQ(s.names(), QStringList({"row"}));

  s.proxy.filtered = 0;
  s.proxy.enableFilter(DefaultProxyModel::HideHiddenFiles);
  EXPECT_GT(s.proxy.filtered, 0);
  s.proxy.filtered = 0;
  s.proxy.enableFilter(DefaultProxyModel::HideHiddenFiles);
  EXPECT_EQ(s.proxy.filtered, 0);

  // A mask with a bit already on still turns the others on, in one pass.
  s.proxy.enableFilter(DefaultProxyModel::HideFilesNotInDepot | DefaultProxyModel::HideHiddenFiles);
  EXPECT_TRUE(s.proxy.isFilterEnabled(DefaultProxyModel::HideFilesNotInDepot));
  EXPECT_EQ(s.proxy.filtered, 2);
  s.proxy.filtered = 0;
  s.proxy.disableFilter(DefaultProxyModel::HideFilesNotInDepot | DefaultProxyModel::ShowOnlyFilesNotInDepot);
  EXPECT_FALSE(s.proxy.isFilterEnabled(DefaultProxyModel::HideFilesNotInDepot));
  EXPECT_TRUE(s.proxy.isFilterEnabled(DefaultProxyModel::HideHiddenFiles));
  EXPECT_EQ(s.proxy.filtered, 2);
  s.proxy.filtered = 0;
  s.proxy.disableFilter(DefaultProxyModel::ShowOnlyFilesNotInDepot);
  EXPECT_EQ(s.proxy.filtered, 0);
}

TEST(DefaultProxyModelTest, FileRowsPassTheFiltersByTheirState) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  Store s;
  s.workspace(root.path(), "//streams/main");
  ASSERT_TRUE(s.stash->stream());
  const QString present = root.filePath("present.c");
  const QString hidden = root.filePath(".hidden.c");
  ASSERT_TRUE(WriteFile(present, "x"));
  ASSERT_TRUE(WriteFile(hidden, "x"));

  enum Kind { DepotHidden, NotOnDisk, Have0Added, Have0, Have3, HiddenLocal, Imported, OwnStream };
  auto make = [&](Kind kind) -> Ptr<Obj::File> {
    switch (kind) {
      case DepotHidden: {
        // Its workspace twin is hidden, missing from the depot and unopened.
        Ptr<Obj::File> f = s.stash->createFile("//streams/main/.hidden.c");
        f->state()->localPath = hidden;
        return f;
      }
      case NotOnDisk: return s.stash->createFile(root.filePath("gone.c"));
      case HiddenLocal: {
        Ptr<Obj::File> f = s.stash->createFile(hidden);
        f->state()->haveRevision = 1;
        return f;
      }
      case Imported:
      case OwnStream: {
        Ptr<Obj::File> f = s.stash->createFile(kind == Imported ? "//streams/dev/x.c" : "//streams/main/x.c");
        f->state()->disposition = Op::FileDisp_InDepot;
        f->state()->localPath = present;
        return f;
      }
      default: {
        Ptr<Obj::File> f = s.stash->createFile(present);
        f->state()->haveRevision = kind == Have3 ? 3 : 0;
        f->state()->openAction = kind == Have0Added ? Op::FileAction_Add : Op::FileAction_None;
        return f;
      }
    }
  };
  const int both = DefaultProxyModel::HideFilesNotInDepot | DefaultProxyModel::ShowOnlyFilesNotInDepot;
  const struct {
    Kind kind;
    int mask;
    bool accepted;
    bool throughIdentity;  // the source is not an object model
  } cases[] = {
      {DepotHidden, DefaultProxyModel::HideHiddenFiles | DefaultProxyModel::HideFilesNotInDepot, true, false},
      {DepotHidden, DefaultProxyModel::ShowOnlyFilesNotInDepot, true, false},
      {NotOnDisk, DefaultProxyModel::HideHiddenFiles, false, false},
      {NotOnDisk, DefaultProxyModel::HideObjectType, false, false},
      {Have0Added, DefaultProxyModel::HideFilesNotInDepot, true, false},
      {Have0, DefaultProxyModel::HideFilesNotInDepot, false, false},
      {Have0, DefaultProxyModel::ShowOnlyFilesNotInDepot, true, false},
      {Have3, DefaultProxyModel::ShowOnlyFilesNotInDepot, false, false},
      {Have3, DefaultProxyModel::HideFilesNotInDepot, true, false},
      {Have0, both, false, false},
      {Have3, both, true, false},
      {HiddenLocal, DefaultProxyModel::HideHiddenFiles, false, false},
      {HiddenLocal, DefaultProxyModel::HideFilesNotInDepot, true, false},
      {Imported, DefaultProxyModel::HideImportedFiles, false, false},
      {OwnStream, DefaultProxyModel::HideImportedFiles, true, false},
      {OwnStream, DefaultProxyModel::HideImportedFiles, false, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    s.model.clear();
    Ptr<Obj::File> file = make(c.kind);
    s.add(file);
    s.add(s.row("other"));
    QIdentityProxyModel identity;
    identity.setSourceModel(&s.model);
    ViewsTest::Proxy proxy;
    proxy.setObjectFilter(Obj::JOB);
    proxy.setSourceModel(c.throughIdentity ? static_cast<QAbstractItemModel*>(&identity) : &s.model);
    proxy.enableFilter(c.mask);
    const QModelIndex source = s.model.index(Ptr<Obj::Object>(file), 0);
    ASSERT_TRUE(source.isValid());
    const QModelIndex shown =
        c.throughIdentity ? proxy.mapFromSource(identity.mapFromSource(source)) : proxy.mapFromSource(source);
    EXPECT_EQ(shown.isValid(), c.accepted);
    EXPECT_EQ(proxy.rowCount(), c.accepted ? 2 : 1);
  }
}

TEST(DefaultProxyModelTest, HiddenWorkspaceFoldersGoWithTheHiddenFiles) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ASSERT_TRUE(QDir(root.path()).mkdir(".cache"));
  ASSERT_TRUE(QDir(root.path()).mkdir("src"));
  Store s;
  s.add(s.stash->createDirectory(root.filePath(".cache")));
  s.add(s.stash->createDirectory(root.filePath("src")));
  s.add(s.stash->createDirectory("//depot/.hidden"));
  ASSERT_EQ(s.proxy.rowCount(), 3);
  s.proxy.enableFilter(DefaultProxyModel::HideHiddenFiles);
  s.proxy.sort(0);
  EXPECT_EQ(s.names(), QStringList({".hidden", "src"}));
  s.proxy.disableFilter(DefaultProxyModel::HideHiddenFiles);
  EXPECT_EQ(s.proxy.rowCount(), 3);
}

TEST(DefaultProxyModelTest, FoldersStayAboveFilesInBothDirections) {
  Store s;
  for (const char* name : {"y", "b", "x", "a"})
    s.add(s.row(name, QByteArray(name) < "m" ? Obj::DIRECTORY : Obj::FILE));
  s.proxy.sort(0, Qt::AscendingOrder);
  EXPECT_EQ(s.names(), QStringList({"a", "b", "x", "y"}));
  s.proxy.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(s.proxy.sortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(s.names(), QStringList({"b", "a", "y", "x"}));
}

// The labels of two rows with equal sort values, in the proxy's order.
QStringList LabelOrder(bool localeAware, Qt::CaseSensitivity cs) {
  Store s;
  s.add(s.row("Beta", Obj::FILE, 5));
  s.add(s.row("alpha", Obj::FILE, 5));
  s.proxy.setSortLocaleAware(localeAware);
  s.proxy.setSortCaseSensitivity(cs);
  s.proxy.sort(1);
  return s.names();
}

TEST(DefaultProxyModelTest, EqualSortValuesFallBackToTheLabels) {
  EXPECT_EQ(LabelOrder(false, Qt::CaseSensitive), QStringList({"Beta", "alpha"}));
  EXPECT_EQ(LabelOrder(false, Qt::CaseInsensitive), QStringList({"alpha", "Beta"}));
  // A process takes its collation from the locale it starts under, so the
  // locale-aware order runs in a child started under a collating one.
  const QByteArray lang = qgetenv("LANG");
  qputenv("LANG", "en_US.UTF-8");
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::_Exit(LabelOrder(true, Qt::CaseSensitive) == QStringList({"alpha", "Beta"}) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  qputenv("LANG", lang);
}

TEST(DefaultProxyModelTest, SortValuesAreComputedOncePerRowAndColumn) {
  Store s;
  const int n = 8;
  for (int i = 0; i < n; ++i) s.add(s.row(QString("r%1").arg(i), Obj::FILE, (i * 5) % n));
  s.proxy.sort(1);
  EXPECT_EQ(s.sortCalls, n);
  s.proxy.invalidate();
  s.proxy.sort(1);
  EXPECT_EQ(s.sortCalls, n);
  s.proxy.sort(1, Qt::DescendingOrder);
  EXPECT_EQ(s.sortCalls, n);
  EXPECT_EQ(s.proxy.index(0, 0).data().toString(), "r3");  // value 7
  s.proxy.sort(0);
  EXPECT_GT(s.sortCalls, n);
  // Without the cache every comparison asks again.
  Store plain;
  plain.proxy.cacheSortData = false;
  for (int i = 0; i < n; ++i) plain.add(plain.row(QString("r%1").arg(i), Obj::FILE, (i * 5) % n));
  plain.proxy.sort(1);
  EXPECT_GT(plain.sortCalls, 2 * n);
  EXPECT_EQ(plain.names(), QStringList({"r0", "r5", "r2", "r7", "r4", "r1", "r6", "r3"}));
}

TEST(DefaultProxyModelTest, SourceChangesRefreshTheCacheAndRemovedRowsLeaveIt) {
  Store s;
  Ptr<ViewsTest::RowObject> a = s.row("a", Obj::FILE, 1);
  Ptr<ViewsTest::RowObject> b = s.row("b", Obj::FILE, 2);
  s.add(a);
  Obj::ObjectTreeItem* bItem = s.add(b);
  s.proxy.sort(1);
  ASSERT_EQ(s.names(), QStringList({"a", "b"}));
  // A changed value unannounced stays cached.
  a->sortValues[1] = 3;
  s.proxy.invalidate();
  EXPECT_EQ(s.names(), QStringList({"a", "b"}));
  const QModelIndex cell = s.model.index(Ptr<Obj::Object>(a), 1);
  emit s.model.dataChanged(cell, cell);
  EXPECT_EQ(s.names(), QStringList({"b", "a"}));
  // A new object under a removed row's key is asked afresh.
  s.remove(bItem);
  s.add(s.row("b", Obj::FILE, 9));
  EXPECT_EQ(s.names(), QStringList({"a", "b"}));
}

// What a comparison reads of a row is read again after each announcement
// that may re-sort: a label changed and then announced moves its row.
TEST(DefaultProxyModelTest, AnnouncedChangesAreReadAgainBeforeTheNextSort) {
  enum How { RowChanged, SourceLayout, ProxyInvalidated, SortSettingChanged };
  for (How how : {RowChanged, SourceLayout, ProxyInvalidated, SortSettingChanged}) {
    SCOPED_TRACE(int(how));
    Store s;
    s.proxy.setSortLocaleAware(false);
    Ptr<ViewsTest::RowObject> last;
    for (const char* key : {"b", "c", "d"}) s.add(last = s.row(key, Obj::FILE, 5));
    s.proxy.sort(1);
    ASSERT_EQ(s.names(), QStringList({"b", "c", "d"}));
    last->label = "a";
    switch (how) {
      case RowChanged: {
        const QModelIndex cell = s.model.index(Ptr<Obj::Object>(last), 1);
        emit s.model.dataChanged(cell.sibling(cell.row(), 0), cell);
        break;
      }
      case SourceLayout:
        emit s.model.layoutAboutToBeChanged();
        emit s.model.layoutChanged();
        break;
      case ProxyInvalidated: s.proxy.invalidate(); break;
      case SortSettingChanged: s.proxy.setSortCaseSensitivity(Qt::CaseSensitive); break;
    }
    EXPECT_EQ(s.names(), QStringList({"a", "b", "c"}));
  }
}

// Rows of one number under two parents are told apart: each parent's
// children sort by their own labels, and a comparison across the parents
// reads both rows.
TEST(DefaultProxyModelTest, RowsOfOneNumberUnderTwoParentsAreToldApart) {
  Store s;
  s.proxy.setSortLocaleAware(false);
  Obj::ObjectTreeItem* p = s.add(s.row("p"));
  Obj::ObjectTreeItem* q = s.add(s.row("q"));
  for (Obj::ObjectTreeItem* parent : {p, q})
    for (const char* key : {"y", "x"}) s.add(s.row(QString(key) + parent->rawObject()->name(), Obj::FILE, 5), parent);
  s.proxy.sort(1);
  EXPECT_EQ(s.names(s.proxy.index(0, 0)), QStringList({"xp", "yp"}));
  EXPECT_EQ(s.names(s.proxy.index(1, 0)), QStringList({"xq", "yq"}));
  // Row 0 of each parent: "yp" and "yq".
  const QModelIndex yp = s.model.index(0, 1, s.model.index(0, 0)), yq = s.model.index(0, 1, s.model.index(1, 0));
  EXPECT_TRUE(s.proxy.lessThan(yp, yq));
  EXPECT_FALSE(s.proxy.lessThan(yq, yp));
}

// A flat model that points one shared item at each row it is asked about,
// as the form lists do, its rows merged in one insertion.
TEST(DefaultProxyModelTest, ASharedItemComparesEachRowsOwnLabel) {
  Obj::Testing::FormStore store(true, 31, false);
  int sortCalls = 0;
  ViewsTest::TreeModel model(store.stash.get());
  model.appendColumn(QStringLiteral("Name"));
  model.appendColumn(QStringLiteral("Status"));
  model.registerObjectHandler(Obj::ALIEN, new ViewsTest::Node(store.stash.get(), &sortCalls));
  ViewsTest::Proxy proxy;
  proxy.setSourceModel(&model);
  proxy.setSortLocaleAware(false);
  proxy.sort(1);
  // Equal sort values, so only the labels order them; against the order
  // they arrive in.
  const QStringList labels = {"job6", "job5", "job4", "job3", "job2", "job1"};
  QVector<Ptr<Obj::Object>> rows;
  for (const QString& label : labels) {
    Ptr<ViewsTest::RowObject> o(new ViewsTest::RowObject(Obj::ALIEN, label, store.stash.get()));
    o->sortValues.insert(1, QStringLiteral("open"));
    rows << o;
  }
  model.addObjectsToRoot(rows);
  QStringList shown;
  for (int r = 0; r < proxy.rowCount(); ++r) shown << proxy.index(r, 0).data().toString();
  EXPECT_EQ(shown, QStringList({"job1", "job2", "job3", "job4", "job5", "job6"}));
  // A comparison's answer never hangs on what is cached: a fresh proxy
  // asked twice, first with an empty cache and then with a full one,
  // answers alike, and of two rows exactly one is less.
  for (int a = 0; a < labels.size(); ++a)
    for (int b = 0; b < labels.size(); ++b) {
      ViewsTest::Proxy fresh;
      fresh.setSourceModel(&model);
      fresh.setSortLocaleAware(false);
      const QModelIndex left = model.index(a, 1), right = model.index(b, 1);
      const bool expected = labels[a] < labels[b];
      EXPECT_EQ(fresh.lessThan(left, right), expected) << qPrintable(labels[a] + " " + labels[b]) << " uncached";
      EXPECT_EQ(fresh.lessThan(left, right), expected) << qPrintable(labels[a] + " " + labels[b]) << " cached";
      EXPECT_EQ(fresh.lessThan(right, left), a != b && !expected) << qPrintable(labels[b] + " " + labels[a]);
    }
}

TEST(DefaultProxyModelTest, ThreeWayComparison) {
  Store s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const QDate day(2024, 3, 5);
  const struct {
    QVariant a, b;
    int expected;
  } cases[] = {
      {QVariant(), 3, -1},
      {2, 3, -1},
      {3, 2, 1},
      {3, 3, 0},
      {nan, 1.0, 1},
      {1.0, nan, -1},
      {nan, nan, 0},
      {2.5, 2.25, 1},
      {day.addDays(-1), day, -1},
      {day, day.addDays(-1), 1},
      {QVariant(qulonglong(1) << 63), qulonglong(1), 1},
      {QVariant(QChar('a')), QVariant(QChar('b')), -1},
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(s.proxy.compare(c.a, c.b), c.expected) << i++;
  // Strings compare as labels do.
  s.proxy.setSortLocaleAware(false);
  EXPECT_LT(s.proxy.compare(QString("alpha"), QString("Beta")), 0);
  EXPECT_GT(s.proxy.compare(QString("Beta"), QString("alpha")), 0);
  EXPECT_EQ(s.proxy.compare(QString("beta"), QString("Beta")), 0);
  s.proxy.setSortCaseSensitivity(Qt::CaseSensitive);
  EXPECT_GT(s.proxy.compare(QString("alpha"), QString("Beta")), 0);
}

TEST(DefaultProxyModelTest, ATopLevelCheckColumnSortsByState) {
  Store s;
  // Labels run against the states, so only the states give this order.
  Ptr<ViewsTest::RowObject> checked = s.row("a"), partial = s.row("b"), unchecked = s.row("c");
  for (const auto& o : {checked, partial, unchecked}) s.add(o);
  s.proxy.setCheckColumns({0});
  s.proxy.setCheckBoxLocationMode(DefaultProxyModel::CheckBoxTopLevel);
  s.proxy.insertCheckValue(checked, 0, Qt::Checked);
  s.proxy.insertCheckValue(partial, 0, Qt::PartiallyChecked);
  s.proxy.sort(0);
  EXPECT_EQ(s.names(), QStringList({"c", "b", "a"}));
  EXPECT_EQ(s.proxy.index(0, 0).data(Obj::SortValueRole).toInt(), int(Qt::Unchecked));
  EXPECT_EQ(s.proxy.index(2, 0).data(Obj::SortValueRole).toInt(), int(Qt::Checked));
}

TEST(DefaultProxyModelTest, DisplaySearchesLookInTheMatchColumn) {
  Store s;
  Ptr<ViewsTest::RowObject> apple = s.row("r1"), banana = s.row("r2");
  apple->texts[1] = "apple";
  banana->texts[1] = "banana";
  banana->sortValues[1] = "banana";  // its tool tip too
  s.add(apple);
  s.add(banana);
  const QModelIndex start = s.proxy.index(0, 0);
  EXPECT_TRUE(s.proxy.match(start, Qt::DisplayRole, "ban").isEmpty());
  s.proxy.setMatchColumn(1);
  const QModelIndexList hits = s.proxy.match(start, Qt::DisplayRole, "ban");
  ASSERT_EQ(hits.size(), 1);
  EXPECT_EQ(hits[0], s.at(banana, 1));
  // Other roles stay in the start column.
  EXPECT_TRUE(s.proxy.match(start, Qt::ToolTipRole, "ban").isEmpty());
  EXPECT_EQ(s.proxy.match(s.proxy.index(0, 1), Qt::ToolTipRole, "ban").size(), 1);
}

}  // namespace

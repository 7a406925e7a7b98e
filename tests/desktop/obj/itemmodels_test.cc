// The item models over a fake connection's objects: flat rows and their
// batched repaints, the column list, trees of nodes, list and child
// reconciliation. Every model runs under Qt's model tester.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <functional>

#include "desktop/core/util/streamutil.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/modelreconcile.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/obj/treeobjectmodel.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_models.h"

namespace {

using Obj::Testing::NamedItem;
using Obj::Testing::RowObject;

typedef QList<QVariantList> Signals;

// A flat model with handlers for the row type and the message row.
struct Fixture {
  Fixture() : stash(QString(), &context), model(&stash) {
    Obj::Testing::RegisterRowType();
    model.registerObjectHandler(Obj::Testing::kRowType, new NamedItem(&stash));
    model.registerObjectHandler(Obj::TEXT, new NamedItem(&stash));
  }
  Ptr<RowObject> add(const QString& key) {
    Ptr<RowObject> o(new RowObject(key));
    model.addObjectToRoot(o);
    return o;
  }
  // The order of these members matters. The stash takes the context's address, the model takes the
  // stash and the tester watches the model, so each must be built after the one it uses and is
  // destroyed before it.
  FakeContext context;
  Obj::Stash stash;
  // The using lines republish members that are protected in the base classes, so that a test can
  // bracket a reset by hand or build an index of its choice.
  struct Model : Obj::BaseObjectModel {
    using Obj::BaseObjectModel::BaseObjectModel;
    using Obj::BaseObjectModel::beginResetModel;
    using Obj::BaseObjectModel::createIndex;
    using Obj::BaseObjectModel::endResetModel;
  } model;
  // In Fatal mode an inconsistent row, column or parent ends the whole test program through qFatal
  // rather than failing one expectation. Every change a test makes to the model must therefore be
  // properly announced.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The tree counterpart: a model whose root node is a NamedItem. Its members depend on each other
// in the same order as those of Fixture.
struct TreeFixture {
  TreeFixture() : stash(QString(), &context), model(&stash) {
    Obj::Testing::RegisterRowType();
    model.setRootItem(new NamedItem(&stash));
  }
  // The cast holds because each root these tests install is a NamedItem.
  NamedItem* root() { return static_cast<NamedItem*>(model.rootItem()); }
  // Appends a new object under the parent and returns its node. The row notifications are sent
  // here around createItem, and the position is read before the node exists: with two children
  // present, the announced range is 2-2.
  Obj::ObjectTreeItem* add(Obj::ObjectTreeItem* parent, const QString& key) {
    Ptr<RowObject> o(new RowObject(key));
    // For the root this is the invalid index, which is how Qt names the parent of top-level rows,
    // so one call serves both levels.
    const QModelIndex p = model.index(parent, 0);
    model.beginInsertRows(p, parent->children.count(), parent->children.count());
    Obj::ObjectTreeItem* n = model.createItem(o, parent, Obj::TreeObjectModel::ReuseExisting);
    model.endInsertRows();
    return n;
  }
  // Reads the nodes' own list and not the model's indexes, so it shows the order in which the
  // nodes are really stored.
  QStringList childKeys(Obj::ObjectTreeItem* parent) {
    QStringList out;
    for (auto* c : parent->children) out << c->rawObject()->hashKey();
    return out;
  }
  FakeContext context;
  Obj::Stash stash;
  // Opens the model's protected row notifications to the fixture.
  struct Model : Obj::TreeObjectModel {
    using Obj::TreeObjectModel::TreeObjectModel;
    using Obj::TreeObjectModel::beginInsertRows;
    using Obj::TreeObjectModel::endInsertRows;
  } model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Reduces recorded row signals to their first and last rows, which are arguments 1 and 2; argument
// 0 is the parent index. Both ends are inclusive, so {8, 9} stands for two rows.
QList<QPair<int, int>> Ranges(const QSignalSpy& spy) {
  QList<QPair<int, int>> out;
  for (const QVariantList& s : spy) out << qMakePair(s.at(1).toInt(), s.at(2).toInt());
  return out;
}

TEST(BaseObjectModelTest, UpdatesWithinTheDelayRepaintOneCoveringRange) {
  Fixture f;
  // The exclusions live outside the fixture, so a list set by another test could still apply. They
  // have to be set before setPropertyType, which builds the columns from what is left.
  Obj::Testing::RowExclusions() = QStringList();
  f.model.setPropertyType(Obj::Testing::kRowType);
  QList<Ptr<RowObject>> rows;
  for (int i = 0; i < 12; ++i) rows << f.add(QString::number(i));
  QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
  // This object has no row in the model, so its update must not start a repaint.
  RowObject stranger("x");
  emit f.stash.objectUpdated(&stranger);
  EXPECT_FALSE(changed.wait(150));
  // The higher row is updated first, so the range has to be built from the smallest and largest
  // row and not from the order of arrival: 10 then 3 gives 3 to 10.
  emit f.stash.objectUpdated(rows[10].get());
  emit f.stash.objectUpdated(rows[3].get());
  ASSERT_TRUE(changed.wait(1000));
  // The first wait returns at the first signal. This second one gives a separate repaint for the
  // other row time to show up, without which the count of 1 would prove little.
  EXPECT_FALSE(changed.wait(150));
  ASSERT_EQ(changed.count(), 1);
  const QModelIndex top = changed.at(0).at(0).value<QModelIndex>();
  const QModelIndex bottom = changed.at(0).at(1).value<QModelIndex>();
  EXPECT_EQ(top.row(), 3);
  EXPECT_EQ(top.column(), 0);
  EXPECT_EQ(bottom.row(), 10);
  EXPECT_EQ(bottom.column(), f.model.columnCount() - 1);
}

TEST(BaseObjectModelTest, RemovedOrClearedRowsAreNotRepainted) {
  for (bool clearFirst : {true, false}) {
    Fixture f;
    QList<Ptr<RowObject>> rows;
    for (int i = 0; i < 5; ++i) rows << f.add(QString::number(i));
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    // Both updates are still pending when the rows go. A delayed repaint that kept its row numbers
    // would then name rows 2 to 4 in a model that no longer has them.
    emit f.stash.objectUpdated(rows[4].get());
    emit f.stash.objectUpdated(rows[2].get());
    if (clearFirst) {
      f.model.clear();
    } else {
      // Removes rows 2, 3 and 4 of the five, hence both updated ones, and leaves rows 0 and 1.
      f.model.removeRows(2, 3);
    }
    EXPECT_FALSE(changed.wait(200)) << clearFirst;
  }
}

TEST(BaseObjectModelTest, AVanishedObjectLosesItsRowAtOnce) {
  Fixture f;
  f.model.setDeleteNonExistingObjects(true);
  Ptr<RowObject> a = f.add("a");
  Ptr<RowObject> b = f.add("b");
  QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
  // The object now reports that it no longer exists, and the next update makes the model ask. With
  // deletion of such objects switched on, the row is removed instead of repainted.
  a->alive = false;
  emit f.stash.objectUpdated(a.get());
  // There is no wait before this check: the removal happens inside the emit, not after the repaint
  // delay. The row of b moves from 1 to 0 with it.
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
  EXPECT_EQ(f.model.findRow(b.get()), 0);
  EXPECT_FALSE(changed.wait(150));
}

TEST(BaseObjectModelTest, RowsColumnsAndRepeatedObjects) {
  Fixture f;
  EXPECT_EQ(f.model.columnCount(), 1);
  QSignalSpy removed(&f.model, &QAbstractItemModel::rowsAboutToBeRemoved);
  // Clearing a model without rows must not announce a removal, since there is no valid range to
  // name.
  f.model.clear();
  EXPECT_EQ(removed.count(), 0);
  Ptr<RowObject> a = f.add("a");
  EXPECT_EQ(f.model.columnCount(f.model.index(0, 0).sibling(0, 0)), 1);
  // As a parent, only an index in column 0 has columns beneath it, so the same object seen through
  // column 1 answers 0. createIndex is used because the model has just one column to hand out.
  EXPECT_EQ(f.model.columnCount(f.model.createIndex(0, 1, a.get())), 0);
  f.model.insertObject(a);
  EXPECT_EQ(f.model.rowCount(), 1);
  QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
  f.model.addObjectToRoot(a);
  // Null entries and objects that already have a row are skipped, so nothing is left to insert and
  // no signal may be sent.
  f.model.addObjectsToRoot({a, Ptr<Obj::Object>(), a});
  EXPECT_EQ(inserted.count(), 0);
  Ptr<RowObject> b(new RowObject("b"));
  // Repeats inside a single call count too: b gets one row, not two.
  f.model.addObjectsToRoot({b, b});
  EXPECT_EQ(f.model.rowCount(), 2);
  f.model.beginResetModel();
  // Unlike the calls above, insertObjectMulti accepts an object that already has a row. The reset
  // around it announces the change to the tester.
  f.model.insertObjectMulti(a);
  f.model.endResetModel();
  EXPECT_EQ(f.model.rowCount(), 3);
  // With a in rows 0 and 2, the lookup answers the later one.
  EXPECT_EQ(f.model.findRow(a.get()), 2);
}

TEST(BaseObjectModelTest, OnlyAPortOrUserChangeClearsTheRows) {
  // Each case starts from port p:1, user u and client c with one row. A new client alone keeps the
  // row and a new port or user drops it, but with the clearing flag set even a new port leaves it
  // in place.
  const struct {
    const char* port;
    const char* user;
    const char* client;
    bool clearing;
    int rowsAfter;
  } cases[] = {{"p:1", "u", "other", false, 1},
               {"p:2", "u", "c", false, 0},
               {"p:1", "v", "c", false, 0},
               {"p:2", "u", "c", true, 1}};
  for (const auto& c : cases) {
    Fixture f;
    Op::Configuration before;
    before.setPort("p:1");
    before.setUser("u");
    before.setClient("c");
    // The starting configuration is set before the row is added. Set afterwards, it could itself
    // count as a change of port or user and remove the row under test.
    f.context.setConfiguration(before);
    Ptr<RowObject> a = f.add("a");
    Op::Configuration after = before;
    after.setPort(c.port);
    after.setUser(c.user);
    after.setClient(c.client);
    f.model.setClearingModel(c.clearing);
    f.context.setConfiguration(after);
    EXPECT_EQ(f.model.rowCount(), c.rowsAfter) << c.port << c.user << c.client;
  }
}

TEST(BaseObjectModelTest, TheMessageRowAndRowsWithoutHandler) {
  Fixture f;
  f.model.setEmptyModelString("Nothing here");
  EXPECT_TRUE(f.model.emptyModel());
  f.model.addEmptyMessageItem();
  ASSERT_EQ(f.model.rowCount(), 1);
  // The message occupies a row but is no content: rowCount is 1 while the model still calls itself
  // empty. Code that wants to know whether there is data must ask emptyModel.
  EXPECT_TRUE(f.model.emptyModel());
  EXPECT_EQ(f.model.flags(f.model.index(0, 0)), Qt::NoItemFlags);
  // No handler is registered for CLIENT. Such a row still counts as content and can be selected,
  // but it answers an invalid value for each role asked below.
  Ptr<RowObject> stray(new RowObject("s", Obj::CLIENT));
  f.model.addObjectToRoot(stray);
  EXPECT_FALSE(f.model.emptyModel());
  // The message row keeps row 0 here, so the added object is found at row 1.
  const QModelIndex i = f.model.index(1, 0);
  EXPECT_EQ(f.model.flags(i), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  for (int role : {0, 1, 2, 3, 33, 35, 36})
    EXPECT_FALSE(f.model.data(i, role).isValid()) << role;
}

TEST(BaseObjectModelTest, CellsFormatAndAlternativeTitlesAreQuiet) {
  Fixture f;
  Obj::Testing::RowExclusions() = QStringList();
  f.model.setPropertyType(Obj::Testing::kRowType);
  Ptr<RowObject> a = f.add("a");
  const int size = f.model.propertyIndex("size");
  const int flag = f.model.propertyIndex("flag");
  const int res = f.model.propertyIndex("imgResolution");
  ASSERT_GE(size, 0);
  EXPECT_EQ(f.model.data(f.model.index(0, size), Qt::DisplayRole).toString(), ToByteCountString(2048));
  EXPECT_EQ(f.model.data(f.model.index(0, size), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
  EXPECT_EQ(f.model.data(f.model.index(0, flag), Qt::DisplayRole).toString(), QString());
  // The image is set through a static call and so outlasts this fixture. It is put back to an
  // invalid QVariant right after the check, to keep it out of other tests.
  Obj::BaseObjectModel::SetCheckMarkImage(QString("check"));
  EXPECT_EQ(f.model.data(f.model.index(0, flag), Qt::DecorationRole).toString(), "check");
  Obj::BaseObjectModel::SetCheckMarkImage(QVariant());
  EXPECT_EQ(f.model.data(f.model.index(0, res), Obj::SortValueRole).toInt(), 200);
  // A size with a negative side is no usable resolution. It sorts as -1 and not as the product of
  // its sides, which would be -5.
  a->resolution = QSize(-1, 5);
  EXPECT_EQ(f.model.data(f.model.index(0, res), Obj::SortValueRole).toInt(), -1);
  QSignalSpy header(&f.model, &QAbstractItemModel::headerDataChanged);
  EXPECT_TRUE(f.model.setHeaderData(0, Qt::Horizontal, "Alt", Obj::AlternativeTitleRole));
  // The alternative title is stored and can be read back, but views are not told of it. Only the
  // change of the display title further down sends headerDataChanged.
  EXPECT_EQ(header.count(), 0);
  EXPECT_EQ(f.model.headerData(0, Qt::Horizontal, Obj::AlternativeTitleRole).toString(), "Alt");
  EXPECT_TRUE(f.model.setHeaderData("size", Qt::Horizontal, "Bytes", Qt::DisplayRole));
  EXPECT_EQ(header.count(), 1);
}

TEST(ColumnListTest, ANewListAndColumnData) {
  Fixture f;
  Obj::ColumnList* c = f.model.columnList();
  EXPECT_EQ(c->count(), 0);
  EXPECT_EQ(c->propertyType(), Obj::UNKNOWN);
  // Asking an empty list for a column's property gives an empty string, so callers need no bounds
  // check for this.
  EXPECT_EQ(c->propertyFromIndex(0), "");
  for (const char* t : {"A", "B", "C"}) c->appendColumn(t);
  // Appending a title fills roles 0 and 37 and leaves role 36 empty.
  EXPECT_EQ(c->columnData(1, 37).toString(), "B");
  EXPECT_EQ(c->columnData(1, 0).toString(), "B");
  EXPECT_EQ(c->columnData(1, 36).toString(), "");
  EXPECT_FALSE(c->setColumnData(1, 3, "x"));
  QSignalSpy inserted(&f.model, &QAbstractItemModel::columnsInserted);
  {
    QxTest::CapturedWarnings debug(QtDebugMsg);
    // Index 5 lies past the three columns. An invalid value adds nothing and the call returns
    // false, whereas the valid value below makes the list grow until index 5 exists.
    EXPECT_FALSE(c->setColumnData(5, 0, QVariant()));
    EXPECT_EQ(c->count(), 3);
    EXPECT_TRUE(c->setColumnData(5, 0, "F"));
    ASSERT_EQ(debug.messages().count(), 2);
    EXPECT_TRUE(debug.messages().at(1).startsWith("setColumnData used to add a column:  index=  5 , role=  0"))
        << debug.messages().at(1).toStdString();
  }
  EXPECT_EQ(c->count(), 6);
  ASSERT_EQ(inserted.count(), 1);
  // The gap is filled along with the column asked for: going from 3 to 6 columns is announced
  // once, as 3 to 5.
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
  EXPECT_EQ(inserted.at(0).at(2).toInt(), 5);
}

TEST(ColumnListTest, RebuildsAnnounceFlatAndUserColumnsComeBack) {
  Fixture f;
  Obj::Testing::RowExclusions() = QStringList({"key", "flag"});
  Obj::ColumnList* c = f.model.columnList();
  for (const char* t : {"A", "B", "C"}) c->appendColumn(t);
  f.add("a");
  // The position asked for is remembered and fitted to the list at each rebuild. With two property
  // columns left, 7 becomes 2.
  c->insertUserColumn(7, "owner", "Owner");  // past the end of the rebuilt list
  c->prependUserColumn("lead", "");
  QStringList events;
  QObject::connect(&f.model, &QAbstractItemModel::columnsAboutToBeRemoved,
                   [&](const QModelIndex&, int a, int b) { events << QString("remove %1-%2").arg(a).arg(b); });
  QObject::connect(&f.model, &QAbstractItemModel::columnsAboutToBeInserted,
                   [&](const QModelIndex&, int a, int b) { events << QString("insert %1-%2").arg(a).arg(b); });
  // Recording the end of each insertion shows that they do not overlap: one must be finished
  // before the next begins, as Qt requires of these notifications.
  QObject::connect(&f.model, &QAbstractItemModel::columnsInserted,
                   [&](const QModelIndex&, int, int) { events << "end"; });
  f.model.setPropertyType(Obj::Testing::kRowType);
  // The five old columns go at once (A, B, C and two user columns), the two properties not
  // excluded come in as 0-1, then owner is put back at 2 and lead at 0. A, B and C were plainly
  // appended and do not return.
  EXPECT_EQ(events, QStringList({"remove 0-4", "insert 0-1", "end", "insert 2-2", "end", "insert 0-0", "end"}));
  QStringList props;
  for (int i = 0; i < c->count(); ++i) props << c->propertyFromIndex(i);
  EXPECT_EQ(props, QStringList({"lead", "size", "imgResolution", "owner"}));
  EXPECT_EQ(c->columnData(0, 0).toString(), "");
  // An empty title is still a valid string value, so it differs from a title that was never set.
  EXPECT_TRUE(c->columnData(0, 0).isValid());
  // A user column can also be placed before a named property. If no column has that property, it
  // goes to the end.
  c->insertUserColumn("nowhere", "tail", "T");
  EXPECT_EQ(c->propertyFromIndex(c->count() - 1), "tail");
  c->insertUserColumn("imgResolution", "mid", "M");
  // The new column takes index 2, where imgResolution was, and pushes that one to 3.
  EXPECT_EQ(c->indexFromProperty("mid"), 2);
  EXPECT_EQ(c->indexFromProperty("imgResolution"), 3);
  c->appendUserColumn("size", "Again");
  // The lookup still answers the property's own column at 1, whatever was appended under the same
  // name.
  EXPECT_EQ(c->indexFromProperty("size"), 1);
}

TEST(ColumnListTest, EqualKeysSendNothing) {
  Fixture f;
  Obj::Testing::RowExclusions() = QStringList();
  f.model.setPropertyType(Obj::Testing::kRowType);
  // Guards the check below, which would pass without meaning if the list had no columns.
  ASSERT_GT(f.model.columnList()->count(), 0);
  QSignalSpy removed(&f.model, &QAbstractItemModel::columnsAboutToBeRemoved);
  QSignalSpy inserted(&f.model, &QAbstractItemModel::columnsAboutToBeInserted);
  // The keys match those already shown, so the rebuild must leave the columns alone. Needless
  // column signals would make views drop state they keep per column.
  f.model.columnList()->setFromPropertyList();
  EXPECT_EQ(removed.count() + inserted.count(), 0);
  EXPECT_EQ(f.model.columnList()->columnData(f.model.propertyIndex("size"), 36).toString(), "size");
}

TEST(ColumnListTest, AJobListRebuildsOnTheJobFormOnly) {
  Fixture f;
  Obj::ColumnList* c = f.model.columnList();
  f.model.setPropertyType(Obj::JOB);
  // The job columns come from the job form, not from a property list, so there are none until that
  // form has arrived.
  EXPECT_EQ(c->count(), 0);
  Op::FormDescList* list = f.stash.formDescList();
  ASSERT_NE(list, nullptr);
  QSignalSpy updated(list, &Op::FormDescList::formDescUpdated);
  // A double semicolon closes each field of the definition, so this text holds two fields and
  // gives two columns.
  list->setSpecDef(Op::FORM_JOB, "Job;code:101;rq;len:32;;Status;code:102;type:select;rq;;", "");
  ASSERT_EQ(updated.count(), 1);
  ASSERT_EQ(c->count(), 2);
  EXPECT_EQ(c->propertyFromIndex(1), "Status");
  list->setSpecDef(Op::FORM_JOB, "Job;code:101;rq;len:32;;", "");
  EXPECT_EQ(c->count(), 1);
  // Another form's update leaves the columns as they are.
  f.model.columnList()->appendColumn("extra");
  // The appended column acts as a marker: a rebuild would drop it and leave only Job. The count
  // staying at 2 shows that none took place.
  list->setSpecDef(Op::FORM_USER, "User;code:651;rq;len:32;;", "");
  EXPECT_EQ(c->count(), 2);
}

TEST(ModelReconcileTest, FreshListsMergeInPlace) {
  Fixture f;
  QList<Ptr<RowObject>> rows;
  for (int i = 0; i < 10; ++i) rows << f.add(QString::number(i));
  // The keys are those of the rows, but the objects are new, so matching has to go by key and not
  // by pointer.
  QHash<QString, Ptr<RowObject>> same;
  for (auto& r : rows) same.insert(r->key, Ptr<RowObject>(new RowObject(r->key)));
  QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
  f.model.reconcileList(same);
  // reconcileList takes each key it finds among the rows out of the caller's hash. What remains
  // afterwards are the additions.
  EXPECT_TRUE(same.isEmpty());
  EXPECT_EQ(removed.count() + inserted.count(), 0);
  // A matched row keeps the object it had; the new one with the same key does not replace it.
  EXPECT_EQ(f.model.object(0).get(), rows[0].get());

  QHash<QString, Ptr<RowObject>> fresh;
  for (int i : {0, 1, 2, 3, 4, 5, 7}) fresh.insert(QString::number(i), Ptr<RowObject>(new RowObject(QString::number(i))));
  fresh.insert("new", Ptr<RowObject>(new RowObject("new")));
  f.model.reconcileList(fresh);
  // Keys 6, 8 and 9 are missing. Neighbours are removed together and the work runs from the end,
  // so 8-9 goes first and 6 keeps its number until its turn. Ten rows less three plus "new" makes
  // 8.
  EXPECT_EQ(Ranges(removed), (QList<QPair<int, int>>{{8, 9}, {6, 6}}));
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(fresh.keys(), QStringList{"new"});
  EXPECT_EQ(f.model.rowCount(), 8);

  f.model.setEmptyModelString("None");
  removed.clear();
  QHash<QString, Ptr<RowObject>> none;
  // With nothing wanted, all rows go in a single removal and the message row then takes their
  // place, which is why the count is 1 and the model is still empty.
  f.model.reconcileList(none);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(f.model.rowCount(), 1);
  EXPECT_TRUE(f.model.emptyModel());
}

TEST(ModelReconcileTest, OfTwoRowsWithOneKeyTheLaterStaysAndRemovalsGoFromTheEnd) {
  Fixture f;
  Ptr<RowObject> first = f.add("k");
  f.add("a");
  Ptr<RowObject> later(new RowObject("k"));
  f.model.addObjectToRoot(later);
  QHash<QString, Ptr<RowObject>> fresh{{"k", Ptr<RowObject>(new RowObject("k"))}};
  f.model.reconcileList(fresh);
  ASSERT_EQ(f.model.rowCount(), 1);
  // Both rows match the one wanted key, and only the later may stay; the earlier goes together
  // with "a".
  EXPECT_EQ(f.model.object(0).get(), later.get());

  Fixture g;
  for (int i = 0; i < 7; ++i) g.add(QString::number(i));
  QHash<QString, Ptr<Obj::Object>> gone{{"2", Ptr<Obj::Object>(new RowObject("2"))},
                                        {"5", Ptr<Obj::Object>(new RowObject("5"))}};
  QSignalSpy removed(&g.model, &QAbstractItemModel::rowsRemoved);
  g.model.removeItems(gone);
  // Removing row 5 before row 2 keeps both numbers right. The other way round, the second row
  // would have moved to 4 by the time it was removed.
  EXPECT_EQ(Ranges(removed), (QList<QPair<int, int>>{{5, 5}, {2, 2}}));
  // Unlike reconcileList, removeItems leaves the caller's hash as it was.
  EXPECT_EQ(gone.count(), 2);
}

TEST(TreeObjectModelTest, ReconcilingChildren) {
  TreeFixture t;
  Obj::ObjectTreeItem* p = t.add(t.root(), "p");
  for (const char* k : {"A", "B", "C", "D"}) t.add(p, k);
  QStringList events;
  QObject::connect(&t.model, &QAbstractItemModel::rowsAboutToBeRemoved,
                   [&](const QModelIndex&, int a, int b) { events << QString("remove %1-%2").arg(a).arg(b); });
  QObject::connect(&t.model, &QAbstractItemModel::rowsAboutToBeInserted,
                   [&](const QModelIndex&, int a, int b) { events << QString("insert %1-%2").arg(a).arg(b); });
  QHash<QString, Ptr<RowObject>> wanted{{"B", Ptr<RowObject>(new RowObject("B"))},
                                        {"E", Ptr<RowObject>(new RowObject("E"))}};
  const QModelIndex pi = t.model.index(p, 0);
  t.model.reconcileItem(pi, wanted);
  // Of A, B, C and D only B is wanted. C and D go as one range, then A, and E is inserted after B,
  // which by then is row 0.
  EXPECT_EQ(events, QStringList({"remove 2-3", "remove 0-0", "insert 1-1"}));
  EXPECT_EQ(wanted.keys(), QStringList{"E"});
  EXPECT_EQ(t.childKeys(p), QStringList({"B", "E"}));
  events.clear();
  QHash<QString, Ptr<RowObject>> none;
  t.model.reconcileItem(pi, none);
  EXPECT_EQ(events, QStringList{"remove 0-1"});
  events.clear();
  // The node has no children left, so a second call must stay silent.
  t.model.reconcileItem(pi, none);
  EXPECT_TRUE(events.isEmpty());
}

TEST(TreeObjectModelTest, UpdatesRepaintOneRangePerParentClippedToTheRows) {
  TreeFixture t;
  Obj::ObjectTreeItem* p = t.add(t.root(), "p");
  Obj::ObjectTreeItem* q = t.add(t.root(), "q");
  for (int i = 0; i < 8; ++i) t.add(p, QString("p%1").arg(i));
  for (int i = 0; i < 3; ++i) t.add(q, QString("q%1").arg(i));
  QSignalSpy changed(&t.model, &QAbstractItemModel::dataChanged);
  // dataChanged covers rows of one parent only, so the pending rows are gathered per parent: 5, 2
  // and 7 under p become 2-7, and q gets its own 1-1.
  for (int r : {5, 2, 7}) emit t.stash.objectUpdated(p->children.at(r)->rawObject());
  emit t.stash.objectUpdated(q->children.at(1)->rawObject());
  ASSERT_TRUE(changed.wait(1000));
  EXPECT_FALSE(changed.wait(100));
  QStringList got;
  for (const QVariantList& s : changed) {
    const QModelIndex a = s.at(0).value<QModelIndex>(), b = s.at(1).value<QModelIndex>();
    got << QString("%1:%2-%3").arg(a.parent().row()).arg(a.row()).arg(b.row());
  }
  // The order in which the parents are repainted is not fixed here, so the ranges are sorted
  // before they are compared.
  got.sort();
  EXPECT_EQ(got, QStringList({"0:2-7", "1:1-1"}));

  changed.clear();
  emit t.stash.objectUpdated(p->children.at(6)->rawObject());
  emit t.stash.objectUpdated(p->children.at(3)->rawObject());
  emit t.stash.objectUpdated(q->children.at(2)->rawObject());
  // The pending range under p is 3 to 6, but after this removal only rows 0 to 4 exist, so it is
  // cut to 3-4. Under q the pending row 2 disappears and row 0 was not updated, so q sends
  // nothing.
  t.model.removeRows(5, 3, t.model.index(p, 0));
  t.model.removeRows(1, 2, t.model.index(q, 0));
  ASSERT_TRUE(changed.wait(1000));
  EXPECT_FALSE(changed.wait(100));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 3);
  EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 4);

  changed.clear();
  Ptr<RowObject> dir(new RowObject("dir", Obj::DIRECTORY));
  t.model.addObjectToRoot(dir);
  // An update of a DIRECTORY object is not turned into a repaint.
  emit t.stash.objectUpdated(dir.get());
  EXPECT_FALSE(changed.wait(150));
}

TEST(TreeObjectModelTest, NodesRootsAndTheUpdatingRow) {
  TreeFixture t;
  Ptr<RowObject> a(new RowObject("a"));
  t.model.addObjectToRoot(a);
  QSignalSpy inserted(&t.model, &QAbstractItemModel::rowsInserted);
  t.model.addObjectToRoot(a);
  EXPECT_EQ(inserted.count(), 0);
  // ReuseExisting answers the node that already holds the object under this parent, so the list
  // does not grow.
  Obj::ObjectTreeItem* n = t.model.createItem(a, t.root(), Obj::TreeObjectModel::ReuseExisting);
  EXPECT_EQ(t.root()->children.count(), 1);
  EXPECT_EQ(n, t.root()->children.first());
  // No node is made for an object beneath the node that already holds it, so callers must be ready
  // for a null result.
  EXPECT_EQ(t.model.createFirstItem(a, n), nullptr);

  t.root()->expandable = true;
  // The text is set before b is added, because it is on creation that b receives its placeholder
  // child.
  t.model.setUpdatingText("Updating...");
  Obj::ObjectTreeItem* b = t.add(t.root(), "b");
  EXPECT_TRUE(t.model.isParentOfText(b));
  EXPECT_EQ(t.model.rowCount(t.model.index(b, 0)), 1);
  t.model.removeTextChild(b);
  EXPECT_EQ(b->children.count(), 0);
  // An empty text does away with the placeholder object, and addTextItem then has nothing to add.
  t.model.setUpdatingText("");
  EXPECT_EQ(t.model.updatingTextObject().get(), nullptr);
  t.model.addTextItem(b);
  EXPECT_EQ(b->children.count(), 0);

  // A new root takes over the children of the old one in their order, so replacing it does not
  // lose the rows.
  t.model.setRootItem(new NamedItem(&t.stash));
  EXPECT_EQ(t.childKeys(t.root()), QStringList({"a", "b"}));
  EXPECT_EQ(t.model.parent(t.model.index(0, 0)), QModelIndex());
  // The root has no index of its own, and neither does a null node. Both give the invalid index.
  EXPECT_FALSE(t.model.index(t.root(), 0).isValid());
  EXPECT_FALSE(t.model.index(static_cast<Obj::ObjectTreeItem*>(nullptr), 0).isValid());
}

TEST(ObjectTreeItemTest, NodesAndLabels) {
  Obj::ObjectTreeItem bare;
  EXPECT_EQ(bare.objectType(), Obj::UNKNOWN);
  NamedItem parent;
  auto* first = new NamedItem(&parent);
  auto* last = new NamedItem(&parent);
  // Naming a parent in the constructor does not put the node into that parent's list; appendChild
  // does.
  parent.appendChild(first);
  parent.appendChild(last);
  first->setObject(Ptr<Obj::Object>(new RowObject("lbl")));
  EXPECT_FALSE(first->columnData(nullptr, 1, 0).isValid());
  EXPECT_EQ(first->columnData(nullptr, 3, 2).toString(), "lbl");
  EXPECT_EQ(first->columnData(nullptr, 0, Obj::SortValueRole).toString(), "lbl");
  EXPECT_EQ(first->nextSibling(), last);
  EXPECT_EQ(last->nextSibling(), nullptr);
  EXPECT_EQ(parent.nextSibling(), nullptr);
  // A node takes itself out of its parent's list when deleted, so the parent is not left with a
  // dangling pointer.
  delete first;
  EXPECT_EQ(parent.children, QList<Obj::ObjectTreeItem*>{last});
}

// A node's row is remembered between calls, while its parent's list
// changes under it in every way the models change it.
TEST(ObjectTreeItemTest, ARowFollowsItsParentsListAsItChanges) {
  NamedItem parent;
  QList<NamedItem*> nodes;
  for (int i = 0; i < 4; ++i) nodes << new NamedItem(&parent);
  for (int i = 0; i < 3; ++i) parent.appendChild(nodes[i]);
  // Asks each node for its row, which also makes each of them remember it. The next change is thus
  // always tested against rows that were looked up before it.
  auto rows = [&] {
    QList<int> out;
    for (NamedItem* n : nodes) out << n->row();
    return out;
  };
  EXPECT_EQ(rows(), QList<int>({0, 1, 2, 0})) << "a node outside the list is at 0";
  parent.prependChild(nodes[3]);
  EXPECT_EQ(rows(), QList<int>({1, 2, 3, 0}));
  // Changes the list directly, without going through the parent's methods, so a remembered row
  // cannot rely on being told. The order 3, 0, 1, 2 becomes 2, 3, 0, 1.
  parent.children.move(3, 0);
  EXPECT_EQ(rows(), QList<int>({2, 3, 0, 1}));
  parent.removeChild(nodes[3]);
  EXPECT_EQ(rows(), QList<int>({1, 2, 0, 0}));
  std::reverse(parent.children.begin(), parent.children.end());
  EXPECT_EQ(rows(), QList<int>({1, 0, 2, 0}));
  // removeChild only takes the node out of the list and does not free it, so the test deletes it
  // here. The remaining pointers are dropped once the parent has been cleared.
  delete nodes[3];
  parent.clear();
  nodes.clear();
  EXPECT_TRUE(parent.children.isEmpty());
}

TEST(ObjectTreeItemTest, ParentChildListsGoRecursively) {
  Obj::ParentChildListHash h;
  Ptr<Obj::Object> p(new RowObject("p")), a(new RowObject("a")), b(new RowObject("b"));
  EXPECT_EQ(h.findChildList(nullptr), nullptr);
  EXPECT_EQ(h.createChildList(nullptr), nullptr);
  *h.createChildList(p.get()) << a << b;
  // With p under a and a under p, dropping the lists recursively would not end unless each list is
  // taken out before its children are visited or visits are otherwise limited.
  h.createChildList(a.get())->append(p);  // a cycle
  h.createChildList(b.get());
  // Replaces p's two children by a alone and drops the lists kept for the former children as well,
  // so neither a nor b has one afterwards.
  h.setParentChild(p.get(), a);
  ASSERT_NE(h.findChildList(p.get()), nullptr);
  EXPECT_EQ(h.findChildList(p.get())->count(), 1);
  EXPECT_EQ(h.findChildList(a.get()), nullptr);
  EXPECT_EQ(h.findChildList(b.get()), nullptr);
}

// The last list found is remembered, so each change of the lists must
// forget it: a list found again is the one there now, or none.
TEST(ObjectTreeItemTest, AParentChildListFoundAgainIsTheCurrentOne) {
  Obj::ParentChildListHash h;
  Ptr<Obj::Object> p(new RowObject("p")), a(new RowObject("a")), b(new RowObject("b"));
  struct Step {
    const char* what;
    std::function<void()> change;
    int children;  // -1: no list
  };
  // The steps share one hash, and each starts from what the step before it left. Setting b after a
  // still gives 1, because setParentChild replaces the list and does not add to it.
  const Step steps[] = {
      {"made", [&] { *h.createChildList(p.get()) << a << b; }, 2},
      {"parent removed", [&] { h.removeParent(p.get()); }, -1},
      {"set anew", [&] { h.setParentChild(p.get(), a); }, 1},
      {"set again", [&] { h.setParentChild(p.get(), b); }, 1},
      {"a child's list removed", [&] { h.createChildList(b.get()); h.removeParent(b.get()); }, 1},
      {"cleared", [&] { h.clear(); }, -1},
      {"made empty", [&] { h.createChildList(p.get()); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // This lookup comes before the change on purpose: it makes the hash remember p's list, or its
    // absence, so that a stale answer would show afterwards.
    h.findChildList(p.get());
    step.change();
    const Obj::ParentChildListHash& constant = h;
    // Both the const and the non-const lookup are asked, as either could answer from what is
    // remembered.
    for (const Obj::ParentChildListHash::ChildList* list : {static_cast<const Obj::ParentChildListHash::ChildList*>(
                                                                 h.findChildList(p.get())),
                                                             constant.findChildList(p.get())}) {
      if (step.children < 0) {
        EXPECT_EQ(list, nullptr);
      } else {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), step.children);
      }
    }
  }
  EXPECT_EQ(h.findChildList(a.get()), nullptr);
}

}  // namespace

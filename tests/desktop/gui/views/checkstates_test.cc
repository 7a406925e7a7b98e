// The proxy's check boxes over a tree of test rows: how an edit spreads to
// descendants and ancestors, with and without automatic parent checks, the
// signals of one edit, states of rows that arrive and leave, the queries for
// checked and unchecked rows, top-level boxes, read-only check marks and
// text rows.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/obj/baseobjectmodel.h"
#include "tests/desktop/gui/views/testutil_views.h"

namespace {

using Gui::DefaultProxyModel;
using ViewsTest::RowObject;
using ViewsTest::Store;

// G > F > {C1, C2}, H > {K1, K2}: two top rows with two children each, and
// the first top row under a grandparent.
struct CheckTree : Store {
  // The rows go in before the check column and the mode are set, so a test starts with the whole
  // tree in place and no row checked.
  explicit CheckTree(DefaultProxyModel::CheckBoxLocationMode mode = DefaultProxyModel::CheckBoxAllLevels) {
    for (const char* k : {"G", "F", "C1", "C2", "H", "K1", "K2"}) o[k] = row(k, Obj::DIRECTORY);
    Obj::ObjectTreeItem* g = add(o["G"]);
    Obj::ObjectTreeItem* f = add(o["F"], g);
    add(o["C1"], f);
    add(o["C2"], f);
    Obj::ObjectTreeItem* h = add(o["H"]);
    add(o["K1"], h);
    add(o["K2"], h);
    proxy.setCheckColumns({0});
    proxy.setCheckBoxLocationMode(mode);
  }
  // Edits through the proxy's setData, as a view would, and passes on its answer: false means the
  // edit was turned down.
  bool set(const char* key, Qt::CheckState s) { return proxy.setData(at(o[key]), int(s), Qt::CheckStateRole); }
  // The states of the keys as "K=0/1/2" words.
  QString states(const QStringList& keys) const {
    // The digits are Qt's own values: 0 is unchecked, 1 partially checked and 2 checked. "G=1 F=1
    // C1=0 C2=2" thus reads as two partial ancestors over one unchecked and one checked child.
    QStringList out;
    for (const QString& k : keys) out << k + "=" + QString::number(state(o.value(k)));
    return out.join(' ');
  }
  // Searches from the invalid index, that is from the root of the tree. With descend off, the
  // search does not go below a checked row it has collected; with it on, the checked rows beneath
  // are listed too.
  QStringList collect(Qt::CheckState s, bool descend) const {
    QVector<Ptr<Obj::Object>> out;
    proxy.objectsWithCheckState(out, s, QModelIndex(), descend);
    QStringList keys;
    for (const auto& x : out) keys << x->hashKey();
    return keys;
  }
  QHash<QString, Ptr<RowObject>> o;
};

const QStringList kFamily = {"G", "F", "C1", "C2"};

// F is the only child of G, so whatever state F reaches, G follows. Checking F gives 2 for all
// four rows; unchecking C1 then makes F partial, and G with it.
TEST(CheckStatesTest, AnEditSpreadsDownAndUp) {
  CheckTree t;
  ASSERT_TRUE(t.set("F", Qt::Checked));
  EXPECT_EQ(t.states(kFamily), "G=2 F=2 C1=2 C2=2");
  EXPECT_EQ(t.at(t.o["C1"]).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  t.set("C1", Qt::Unchecked);
  EXPECT_EQ(t.states(kFamily), "G=1 F=1 C1=0 C2=2");
  // Checking the last unchecked child is enough to lift F and G back from 1 to 2, without an edit
  // on either of them.
  t.set("C1", Qt::Checked);
  EXPECT_EQ(t.states(kFamily), "G=2 F=2 C1=2 C2=2");
  t.set("G", Qt::Unchecked);
  EXPECT_EQ(t.states(kFamily), "G=0 F=0 C1=0 C2=0");
  // Once every row is back to unchecked, the column has no table left: unchecked is the absence of
  // an entry.
  EXPECT_FALSE(t.proxy.hasCheckTable(0));
  // Not a check column, or a row without an object: no edit.
  EXPECT_FALSE(t.proxy.setData(t.at(t.o["F"], 1), int(Qt::Checked), Qt::CheckStateRole));
  EXPECT_EQ(t.state(t.o["F"], 1), Qt::Unchecked);
}

TEST(CheckStatesTest, ADisabledChildKeepsItsStateAndLeavesItsParentPartial) {
  CheckTree t;
  Ptr<Obj::Text> disabled = t.text("D", "enableText", false);
  // This property gives the text row a check box, so its state counts towards F although the row
  // is disabled.
  disabled->setProperty("checkableText", true);
  t.add(disabled, t.model.findItem(t.o["F"].get()));
  t.set("F", Qt::Checked);
  // The edit asked for checked, but D stays at 0, so F ends at 1 and passes that on to G.
  EXPECT_EQ(t.states({"F", "C1", "C2"}), "F=1 C1=2 C2=2");
  EXPECT_EQ(t.state(disabled), Qt::Unchecked);
  EXPECT_EQ(t.state(t.o["G"]), Qt::PartiallyChecked);
}

TEST(CheckStatesTest, WithoutAutomaticParentChecksAllCheckedChildrenLeaveTheParent) {
  CheckTree t;
  // With this switch on, a parent is not raised to checked by its children. H stops at 1 although
  // K1 and K2 are both 2.
  t.proxy.noParentAutoCheck = true;
  t.set("K1", Qt::Checked);
  t.set("K2", Qt::Checked);
  EXPECT_EQ(t.states({"H", "K1", "K2"}), "H=1 K1=2 K2=2");
  // A checked row with checked children stays checked; its unchecked
  // parent becomes partial.
  t.set("F", Qt::Checked);
  t.set("C1", Qt::Checked);
  EXPECT_EQ(t.states(kFamily), "G=1 F=2 C1=2 C2=2");
  // The switch holds back only the raising of a parent: unchecking C1 still takes F from 2 down to
  // 1.
  t.set("C1", Qt::Unchecked);
  EXPECT_EQ(t.states(kFamily), "G=1 F=1 C1=0 C2=2");
}

TEST(CheckStatesTest, APartialStateIsStoredAsItIs) {
  CheckTree t;
  t.set("C1", Qt::Checked);
  // F is already partial through C1. Writing partial to it must not spread downwards, so C1 keeps
  // 2 and C2 keeps 0.
  t.set("F", Qt::PartiallyChecked);
  EXPECT_EQ(t.states({"F", "C1", "C2"}), "F=1 C1=2 C2=0");
}

TEST(CheckStatesTest, OneEditIsOneLayoutChangeAndOneUpdate) {
  // QSignalSpy can record arguments only of types known to the meta-type system, so these are
  // registered before the spies are made.
  qRegisterMetaType<Obj::Object*>();
  qRegisterMetaType<QList<QPersistentModelIndex>>();
  qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
  CheckTree t;
  QSignalSpy before(&t.proxy, &QAbstractItemModel::layoutAboutToBeChanged);
  QSignalSpy after(&t.proxy, &QAbstractItemModel::layoutChanged);
  QSignalSpy changed(&t.proxy, &QAbstractItemModel::dataChanged);
  QSignalSpy updates(&t.proxy, &DefaultProxyModel::checkStateUpdate);
  t.set("F", Qt::Checked);
  // The edit changes four rows, G, F, C1 and C2, yet it is announced as one layout change and not
  // as a dataChanged for each row.
  EXPECT_EQ(before.count(), 1);
  EXPECT_EQ(after.count(), 1);
  EXPECT_EQ(changed.count(), 0);
  ASSERT_EQ(updates.count(), 1);
  // The update names the row that was edited, not the ancestors or descendants that changed with
  // it.
  EXPECT_EQ(updates.at(0).at(0).value<Obj::Object*>(), t.o["F"].get());
  EXPECT_EQ(updates.at(0).at(1).toInt(), int(Qt::Checked));
}

TEST(CheckStatesTest, RowsThatArriveTakeACheckedParentsState) {
  CheckTree t;
  t.set("F", Qt::Checked);
  t.set("K1", Qt::Checked);
  Ptr<RowObject> underChecked = t.row("C3"), underPartial = t.row("K3");
  t.add(underChecked, t.model.findItem(t.o["F"].get()));
  // H is only partial, as K1 is checked and K2 is not. A new row takes over a checked parent's
  // state but starts unchecked under a partial one.
  t.add(underPartial, t.model.findItem(t.o["H"].get()));
  EXPECT_EQ(t.state(underChecked), Qt::Checked);
  EXPECT_EQ(t.state(underPartial), Qt::Unchecked);
}

TEST(CheckStatesTest, ARemovedRowForgetsItsSubtree) {
  CheckTree t;
  t.set("G", Qt::Checked);
  t.set("K1", Qt::Checked);
  t.remove(t.model.findItem(t.o["G"].get()));
  // F, C1 and C2 left together with G, so their states must go too, while H and K1 in the other
  // branch keep theirs.
  EXPECT_EQ(t.states(kFamily), "G=0 F=0 C1=0 C2=0");
  EXPECT_EQ(t.states({"H", "K1"}), "H=1 K1=2");
  // The same objects shown again arrive unchecked.
  t.add(t.o["G"]);
  EXPECT_EQ(t.at(t.o["G"]).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  // H and K1 held the last remaining states, so removing H also drops the column's table.
  t.remove(t.model.findItem(t.o["H"].get()));
  EXPECT_FALSE(t.proxy.hasCheckTable(0));
}

TEST(CheckStatesTest, QueriesCollectTheTopmostRowsOfAState) {
  CheckTree t;
  t.set("F", Qt::Checked);
  t.set("K1", Qt::Checked);
  // The states here are G, F, C1, C2 and K1 at 2, H at 1 and K2 at 0. G stands for its whole
  // subtree, whereas H is not checked, so the search goes on below it and finds K1.
  EXPECT_EQ(t.collect(Qt::Checked, false), QStringList({"G", "K1"}));
  EXPECT_EQ(t.collect(Qt::Checked, true), QStringList({"G", "F", "C1", "C2", "K1"}));
  EXPECT_EQ(t.collect(Qt::Unchecked, false), QStringList({"K2"}));
  EXPECT_EQ(t.collect(Qt::PartiallyChecked, false), QStringList({"H"}));
  QVector<Ptr<Obj::Object>> belowG;
  // The start row is not part of the result: G is checked itself, but the search begins with its
  // children and yields F.
  t.proxy.objectsWithCheckState(belowG, Qt::Checked, t.at(t.o["G"]), false);
  ASSERT_EQ(belowG.size(), 1);
  EXPECT_EQ(belowG[0], Ptr<Obj::Object>(t.o["F"]));
  // The boxes looked at are the first top row's children: F.
  EXPECT_TRUE(t.proxy.containsCheckState(Qt::Checked, 0));
  EXPECT_FALSE(t.proxy.containsCheckState(Qt::Unchecked, 0));
  t.set("C1", Qt::Unchecked);
  EXPECT_FALSE(t.proxy.containsCheckState(Qt::Checked, 0));
  EXPECT_TRUE(t.proxy.containsCheckState(Qt::PartiallyChecked, 0));
  EXPECT_EQ(t.collect(Qt::Unchecked, false), QStringList({"C1", "K2"}));
  // Partial rows do not end the descent even with descend off, so F is listed although its parent
  // G is in the result already.
  EXPECT_EQ(t.collect(Qt::PartiallyChecked, false), QStringList({"G", "F", "H"}));
}

TEST(CheckStatesTest, TopLevelBoxesLeaveChildrenAlone) {
  CheckTree t(DefaultProxyModel::CheckBoxTopLevel);
  const QModelIndex child = t.at(t.o["F"]);
  EXPECT_FALSE(child.data(Qt::CheckStateRole).isValid());
  EXPECT_FALSE(t.proxy.flags(child) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(t.proxy.flags(t.at(t.o["G"])) & Qt::ItemIsUserCheckable);
  t.set("G", Qt::Checked);
  EXPECT_EQ(t.states(kFamily), "G=2 F=0 C1=0 C2=0");
  // Setting all states reaches the top rows G and H but not their children, so K1 stays at 0.
  t.proxy.setAllCheckState(Qt::Checked, 0);
  EXPECT_EQ(t.states({"G", "H", "K1"}), "G=2 H=2 K1=0");
  EXPECT_TRUE(t.proxy.containsCheckState(Qt::Checked, 0));
  // In this mode the top rows are looked at. F is unchecked below G, yet no unchecked box is
  // reported.
  EXPECT_FALSE(t.proxy.containsCheckState(Qt::Unchecked, 0));
}

TEST(CheckStatesTest, ReadOnlyBoxesShowACheckMark) {
  // The image is static and outlives this test, so it is reset at the end. A string stands in for
  // a picture, which lets the decoration be compared as text.
  Obj::BaseObjectModel::SetCheckMarkImage(QString("mark"));
  CheckTree t;
  t.proxy.setCheckBoxesReadOnly(true);
  // Joins the six decorations with commas. A row without a mark adds an empty entry, so five bare
  // commas mean no marks.
  auto marks = [&t] {
    QStringList out;
    for (const char* k : {"G", "F", "C1", "H", "K1", "K2"}) out << t.at(t.o[k]).data(Qt::DecorationRole).toString();
    return out.join(',');
  };
  EXPECT_EQ(marks(), ",,,,,");
  t.set("F", Qt::Checked);
  t.set("K1", Qt::Checked);
  // Edits spread and queries answer as with editable boxes.
  EXPECT_EQ(t.states({"G", "F", "C1", "H", "K1", "K2"}), "G=2 F=2 C1=2 H=1 K1=2 K2=0");
  EXPECT_EQ(t.collect(Qt::Checked, false), QStringList({"G", "K1"}));
  // H is only partial but carries the mark as well; K2, the one unchecked row, leaves the last
  // entry empty.
  EXPECT_EQ(marks(), "mark,mark,mark,mark,mark,");
  // The box itself is the base's: none.
  EXPECT_FALSE(t.at(t.o["F"]).data(Qt::CheckStateRole).isValid());
  t.proxy.clearCheckData();
  EXPECT_EQ(marks(), ",,,,,");
  Obj::BaseObjectModel::SetCheckMarkImage(QVariant());
}

TEST(CheckStatesTest, TextRowsFollowTheirProperties) {
  Store s;
  s.proxy.setCheckColumns({0});
  s.proxy.setCheckBoxLocationMode(DefaultProxyModel::CheckBoxAllLevels);
  Ptr<Obj::Text> plain = s.text("plain"), boxed = s.text("boxed", "checkableText", true),
                 enabled = s.text("on", "enableText", true), disabled = s.text("off", "enableText", false);
  for (const auto& t : {plain, boxed, enabled, disabled}) s.add(t);
  EXPECT_FALSE(s.at(plain).data(Qt::CheckStateRole).isValid());
  EXPECT_FALSE(s.proxy.flags(s.at(plain)) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(s.at(boxed).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  EXPECT_TRUE(s.proxy.flags(s.at(boxed)) & Qt::ItemIsUserCheckable);
  // The checks mask with these two flags, so other flags on the rows do not matter. The disabled
  // row must have neither of them.
  const Qt::ItemFlags both = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  EXPECT_EQ(s.proxy.flags(s.at(enabled)) & both, both);
  EXPECT_EQ(s.proxy.flags(s.at(disabled)) & both, Qt::ItemFlags());
}

TEST(CheckStatesTest, KeylessRowsKeepStatesOfTheirOwn) {
  Store s;
  s.proxy.setCheckColumns({0});
  s.proxy.setCheckBoxLocationMode(DefaultProxyModel::CheckBoxAllLevels);
  Ptr<Obj::Text> first = s.text(QString(), "checkableText", true), second = s.text(QString(), "checkableText", true);
  // Both rows share the empty key, so states filed under the key alone would check the second row
  // along with the first.
  ASSERT_TRUE(first->hashKey().isEmpty());
  s.add(first);
  s.add(second);
  s.proxy.setData(s.at(first), int(Qt::Checked), Qt::CheckStateRole);
  EXPECT_EQ(s.state(first), Qt::Checked);
  EXPECT_EQ(s.state(second), Qt::Unchecked);
}

TEST(CheckStatesTest, AModeChangeRepaintsTheTopRows) {
  CheckTree t(DefaultProxyModel::CheckBoxNone);
  EXPECT_FALSE(t.at(t.o["G"]).data(Qt::CheckStateRole).isValid());
  QSignalSpy changed(&t.proxy, &QAbstractItemModel::dataChanged);
  t.proxy.setCheckBoxLocationMode(DefaultProxyModel::CheckBoxTopLevel);
  // Setting the mode it already has must emit nothing, which is why the spy counts one signal for
  // two calls.
  t.proxy.setCheckBoxLocationMode(DefaultProxyModel::CheckBoxTopLevel);
  ASSERT_EQ(changed.count(), 1);
  const QModelIndex topLeft = changed.at(0).at(0).value<QModelIndex>();
  const QModelIndex bottomRight = changed.at(0).at(1).value<QModelIndex>();
  EXPECT_EQ(topLeft, t.proxy.index(0, 0));
  // The range spans the top rows G and H, rows 0 and 1, over both columns; children are not part
  // of it.
  EXPECT_EQ(bottomRight, t.proxy.index(1, 1));
}

}  // namespace

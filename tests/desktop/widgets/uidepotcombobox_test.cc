// The depot combo on the fake store: its rows from the depot list on first
// show, the 10 s freshness, the browse entry, drops of stream depot items,
// leaving the field and a second init.

#include "desktop/widgets/uidepotcombobox.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QSignalSpy>

#include "desktop/widgets/uilineedit.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testutil_speclists.h"
#include "tests/desktop/widgets/testutil_streams.h"

namespace {

// Keeps the page and query of each picker request in picks, where the browse test reads them.
typedef StreamsTest::PickerRecording<UIDepotComboBox> RecordingCombo;

QStringList Rows(const QComboBox& combo) {
  QStringList rows;
  for (int i = 0; i < combo.count(); ++i) rows << combo.itemText(i);
  return rows;
}

struct UIDepotComboBoxTest : SpecListsTest::ListTest {
  void depots(const QList<std::pair<const char*, const char*>>& list) { StreamsTest::ScriptDepots(*store, list); }
  // The number of depots commands the store has seen so far. Tests compare two readings to tell
  // whether a list was fetched again.
  int depotFetches() const { return store->commands("depots").size(); }
  // Showing the combo can ask the store for depots, deliver() hands over the scripted answer and
  // processEvents runs what that queued. Rows are complete only after all three.
  void show(QWidget* w) {
    w->show();
    store->context.deliver();
    QCoreApplication::processEvents();
  }
};

TEST_F(UIDepotComboBoxTest, OneStreamDepotIsCurrentAfterTheFirstShow) {
  depots({{"streams", "stream"}, {"depot", "local"}});
  UIDepotComboBox combo(stash, nullptr);
  EXPECT_EQ(combo.objectName(), "DepotComboBox");
  EXPECT_EQ(combo.editField()->acceptMask(), 2048u);
  QSignalSpy updated(&combo, &UIDepotComboBox::listUpdated);
  show(&combo);
  // The local depot is left out of the rows. With a single stream depot there is nothing to
  // choose, so it becomes current by itself.
  EXPECT_EQ(Rows(combo), QStringList{"streams"});
  EXPECT_EQ(combo.currentText(), "streams");
  EXPECT_GE(updated.count(), 1);
  EXPECT_EQ(combo.minimumHeight(), combo.fontMetrics().height() + 8);
}

TEST_F(UIDepotComboBoxTest, AFreshListIsNotFetchedAgain) {
  depots({{"a", "stream"}, {"b", "stream"}, {"d", "local"}});
  // The list is loaded before the combo exists, so the combo meets a fresh one when shown.
  stash->depotList()->validate(stash, -1, true);
  store->context.deliver();
  const int before = depotFetches();
  // Without at least one fetch here the equality below could hold with zero on both sides and
  // prove nothing.
  ASSERT_GE(before, 1);
  UIDepotComboBox combo(stash, nullptr);
  show(&combo);
  EXPECT_EQ(depotFetches(), before) << "loaded within 10 s";
  EXPECT_EQ(Rows(combo), (QStringList{"a", "b"}));
  EXPECT_EQ(combo.currentText(), "") << "two depots: none is chosen";
}

TEST_F(UIDepotComboBoxTest, TheBrowseEntryOpensTheDepotPicker) {
  depots({{"streams", "stream"}});
  RecordingCombo combo(stash, nullptr, workspace.get(), nullptr);
  // The browse entry takes row 0 and the recent rows start at 1, so the entry is not counted among
  // them. The slot is then invoked by name with the entry's text, as a choice of that row would
  // do.
  combo.insertItem(0, combo.browseString());
  combo.setFirstRecentIndex(1);
  combo.setCurrentIndex(0);
  ASSERT_TRUE(QMetaObject::invokeMethod(&combo, "onActivated", Qt::DirectConnection,
                                        Q_ARG(QString, combo.browseString())));
  // The entry's text must not stay in the field, where it would pass for a depot name and a
  // filter.
  EXPECT_EQ(combo.currentText(), "");
  EXPECT_EQ(combo.filterText(), "");
  ASSERT_EQ(combo.picks.size(), 1);
  EXPECT_EQ(combo.picks[0].page, ShowPage(ShowPage::DepotsPage));
  EXPECT_TRUE(combo.picks[0].query ==
              Query::ComparisonQuery("Depot", Query::ComparisonTypeEqualTo, QVariant(QString(""))));

  RecordingCombo bare(stash, nullptr);
  bare.browseForSpec();
  EXPECT_TRUE(bare.picks.isEmpty()) << "no picker without a workspace";
}

TEST_F(UIDepotComboBoxTest, DropsGiveTheStreamDepotsName) {
  stash->setSpecListFetchMode(0);
  StreamsTest::LoadDepots(*store, stash, {{"streams", "stream"}, {"depot", "local"}});
  stash->setSpecListFetchMode(2);
  UIDepotComboBox combo(stash, nullptr);
  // The string form of SIGNAL picks the overload that carries the text, which the check on the
  // last emission needs.
  QSignalSpy changed(&combo, SIGNAL(currentIndexChanged(QString)));
  // The depot is the first part of the dropped path: //streams/main/a/b gives streams, however
  // deep the folder lies. A path in the local depot is refused and leaves the typed text.
  ASSERT_TRUE(Drop(combo.lineEdit(), {Ptr<Obj::Object>(stash->createDirectory("//streams/main/a/b"))}));
  EXPECT_EQ(combo.currentText(), "streams");
  ASSERT_GE(changed.count(), 1);
  EXPECT_EQ(changed.last()[0].toString(), "streams");
  combo.setEditText("kept");
  EXPECT_FALSE(Drop(combo.lineEdit(), {Ptr<Obj::Object>(stash->createDirectory("//depot/a"))}));
  EXPECT_EQ(combo.currentText(), "kept");
}

TEST_F(UIDepotComboBoxTest, LeavingTheFieldChecksTheNameAndASecondInitChangesNothing) {
  stash->setSpecListFetchMode(0);
  StreamsTest::LoadDepots(*store, stash, {{"streams", "stream"}});
  stash->setSpecListFetchMode(2);
  UIDepotComboBox combo(stash, nullptr);
  const Ptr<Obj::DepotFormList> list = combo.list();
  Obj::Stash other;
  // The second init gets another stash, and the combo must keep the list of the first. The other
  // stash is declared after the combo and so destroyed before it; a combo that had switched over
  // would be left with a dead stash.
  combo.init(&other);
  EXPECT_EQ(combo.list(), list);
  QSignalSpy validated(&combo, &UIDepotComboBox::depotValidated);
  for (const char* name : {"nope", "streams"}) {
    combo.setEditText(name);
    // sendEvent runs the handler before it returns, so each pass through the loop gives its signal
    // at once: false for nope, true for streams, two in all.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&combo, &out);
  }
  ASSERT_EQ(validated.count(), 2);
  EXPECT_FALSE(validated[0][0].toBool());
  EXPECT_TRUE(validated[1][0].toBool());
}

}  // namespace

// The pending change combo against the recording fake context: the items
// it builds from the workspace's own changes, the one it leaves out, the
// cut descriptions, which item is current, the single fill, the exact
// match of an earlier selection, and the new change it reports, also when
// the creation failed.

#include "desktop/gui/pendingchangecombo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "support/msgdm.h"

namespace {

using Gui::PendingChangeCombo;
using Obj::Testing::FormStore;

// The command line that the scripted list answers. It names user alice and client ws, so the rows
// built by Change carry the same two values.
const char kChanges[] = "changes -s pending -l -u alice -c ws";

// One tagged row of the change list. Only the number and the description vary between tests.
Op::TagDict Change(const char* number, const QString& description) {
  return FormStore::Row({{"Change", number}, {"Status", "pending"}, {"Client", "ws"}, {"User", "alice"},
                         {"Description", description}});
}

// alice in workspace ws, whose store the workspace owns.
struct ComboStore {
  // The scripts are in place before a combo can ask for anything. The release at the end leaves
  // store.stash empty, so later code reaches the stash through workspace.stash().
  explicit ComboStore(const QList<Op::TagDict>& changes) {
    store.workspace(QDir::tempPath() + "/comboroot");
    store.stash->defaultChange()->checkDefaultState(store.stash.get());
    store.context.script(kChanges, FakeContext::Answer{changes, {}});
    store.context.script("spec -o change",
                         FormStore::Spec({"Change 201 word", "Date 202 date", "Client 203 word", "User 204 word",
                                          "Status 205 word", "Type 211 word", "Description 206 text"}));
    workspace.setStash(store.stash.release());
  }
  // The combo filled from the list's first report.
  void fill(PendingChangeCombo& combo, bool preferNew, const QString& leaveOut = QString()) {
    // The spy is connected before init, so that a report sent during init would be counted too.
    QSignalSpy updated(&combo, &PendingChangeCombo::changesUpdated);
    combo.init(&workspace, preferNew, leaveOut);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return updated.count() > 0; }, 5000));
    store.context.deliver();
  }
  static QStringList Items(const QComboBox& combo) {
    QStringList out;
    for (int i = 0; i < combo.count(); ++i) out << combo.itemText(i);
    return out;
  }

  // Members are destroyed in reverse order: the workspace goes first, with the stash it owns,
  // while the store and its fake context still exist. Swapping the two declarations would reverse
  // that.
  FormStore store{true, 31, false};
  Gui::Workspace workspace{QStringLiteral("comboScope"), nullptr};
};

TEST(PendingChangeComboTest, TheItemsAreNewTheDefaultAndTheNumberedChangesCutToFiftyOnOneLine) {
  // simplified() turns each run of line breaks, tabs and blanks into one blank. That gives "first
  // line second line " with 23 characters, followed by 60 x, 83 in all; the cut to 50 keeps 27 of
  // the x.
  const QString longText = "first line\n\n  second\tline " + QString(60, 'x');
  ComboStore s({Change("12", "fix build\n"), Change("7", longText)});
  PendingChangeCombo combo;
  EXPECT_EQ(combo.objectName(), "PendingChangeCombo");
  EXPECT_EQ(combo.count(), 0);
  s.fill(combo, false);
  EXPECT_TRUE(s.store.context.commandLines().contains(kChanges));
  const QString cut = longText.simplified().left(50);
  EXPECT_EQ(ComboStore::Items(combo), (QStringList{"New", "default", "12  fix build", "7  " + cut}));
  EXPECT_EQ(cut.size(), 50);
  EXPECT_FALSE(cut.contains('\n'));
  // Only numbered changes carry item data, namely their number without the description. The first
  // two items have none, yet selectedPendingChange() still has to name them, as "new" and
  // "default".
  EXPECT_FALSE(combo.itemData(0).isValid());
  EXPECT_FALSE(combo.itemData(1).isValid());
  EXPECT_EQ(combo.itemData(2).toString(), "12");
  // Without "prefer new" the default change is current.
  EXPECT_EQ(combo.currentText(), "default");

  const struct {
    int index;
    const char* selected;
  } selections[] = {{0, "new"}, {1, "default"}, {2, "12"}, {3, "7"}};
  for (const auto& c : selections) {
    combo.setCurrentIndex(c.index);
    EXPECT_EQ(combo.selectedPendingChange(), c.selected);
  }
}

TEST(PendingChangeComboTest, AnEmptyListGivesNewAloneAndWithoutPreferNewNoCurrentItem) {
  // A workspace whose default change the list does not name.
  ComboStore s({});
  PendingChangeCombo combo;
  // Leaving out "default" while the list is empty removes the only other item. Without preferNew
  // the combo does not fall back to "New": the index stays at -1 and a caller must expect that
  // nothing is selected.
  s.fill(combo, false, "default");
  EXPECT_EQ(ComboStore::Items(combo), QStringList{"New"});
  EXPECT_EQ(combo.currentIndex(), -1);

  // The same workspace serves a second combo, so the two results differ only through preferNew.
  PendingChangeCombo preferring;
  s.fill(preferring, true, "default");
  EXPECT_EQ(preferring.currentText(), "New");
  EXPECT_EQ(preferring.selectedPendingChange(), "new");
}

TEST(PendingChangeComboTest, TheLeftOutChangeIsAbsent) {
  ComboStore s({Change("12", "a"), Change("7", "b")});
  PendingChangeCombo numbered;
  // A numbered change is left out by its bare number, while the item text would be "12  a". The
  // default change is not affected.
  s.fill(numbered, true, "12");
  EXPECT_EQ(ComboStore::Items(numbered), (QStringList{"New", "default", "7  b"}));
  EXPECT_EQ(numbered.currentText(), "New");
  // The default change is left out by its name, and both numbered changes remain. "New" stays in
  // either case.
  PendingChangeCombo withoutDefault;
  s.fill(withoutDefault, false, "default");
  EXPECT_EQ(ComboStore::Items(withoutDefault), (QStringList{"New", "12  a", "7  b"}));
}

TEST(PendingChangeComboTest, TheComboIsFilledOnceAndKeepsAnEarlierSelectionByItsExactName) {
  // 123 comes first in the list's order, ahead of 12.
  ComboStore s({Change("12", "twelve"), Change("123", "one two three")});
  PendingChangeCombo combo;
  s.fill(combo, false);
  EXPECT_EQ(ComboStore::Items(combo), (QStringList{"New", "default", "123  one two three", "12  twelve"}));
  // Index 3 is change 12. Its number is also the start of "123" at index 2, which a search by
  // prefix or substring would reach first.
  combo.setCurrentIndex(3);

  // A later report of the list changes nothing.
  s.store.context.script(kChanges, FakeContext::Answer{{Change("99", "late")}, {}});
  // The fixture's store.stash is empty by now, so the list is taken from the stash the workspace
  // holds.
  auto* stash = s.workspace.stash();
  Ptr<Obj::FormList> list = stash->filterFormListForType(Obj::PENDING_CHANGE);
  list->validate(stash, 0, true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return list->isValid(); }, 5000));
  s.store.context.deliver();
  // The list now holds change 99 alone, but the combo keeps its four items: the first fill was the
  // only one it took from a report.
  EXPECT_EQ(combo.count(), 4);
  EXPECT_EQ(combo.currentText(), "12  twelve");

  // A direct rebuild keeps change 12, not the 123 that contains it.
  s.store.context.script(kChanges, FakeContext::Answer{{Change("12", "twelve"), Change("123", "x")}, {}});
  list->validate(stash, 0, true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return list->isValid(); }, 5000));
  s.store.context.deliver();
  // Calling the handler directly rebuilds the items, which a report no longer does. The selection
  // has to survive the rebuild: with 12 chosen, "123  x" stands ahead of it and must not be
  // picked.
  combo.handlePendingChangeListUpdated();
  EXPECT_EQ(combo.currentText(), "12  twelve");
  EXPECT_EQ(combo.selectedPendingChange(), "12");
}

TEST(PendingChangeComboTest, ANewChangeIsReportedByNameAndAFailedOneAsEmpty) {
  ComboStore s({});
  // Creating a change takes two commands: "change -o" supplies the form and "change -i" sends it
  // back filled in. Both need a scripted answer.
  s.store.context.script("change -o", FakeContext::Answer{{FormStore::Row({{"Change", "new"}, {"Client", "ws"},
                                                                           {"User", "alice"}, {"Status", "new"}})},
                                                          {}});
  // This message is the only place where 13 occurs, so the number the combo reports must be taken
  // from it.
  s.store.context.script("change -i", FakeContext::Answer{{}, {Obj::Testing::Msg(MsgDm::ChangeCreated, "Change 13", "1")}});
  PendingChangeCombo combo;
  s.fill(combo, true);
  QSignalSpy ready(&combo, &PendingChangeCombo::newChangeReady);
  combo.createNewChange("Reconciled offline work");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ready.count() == 1; }, 5000));
  EXPECT_EQ(ready.at(0).at(0).toString(), "13");
  // The scripted answer would report success whatever was sent. The recorded input is therefore
  // searched to prove that the description reached the form.
  bool described = false;
  for (const FakeContext::Record& r : s.store.context.records)
    if (r.commandLine == "change -i" && r.inputs.value("inputForm").contains("Reconciled offline work"))
      described = true;
  EXPECT_TRUE(described);
  // The combo does not list what it made.
  EXPECT_EQ(ComboStore::Items(combo), (QStringList{"New", "default"}));

  ComboStore failing({});
  failing.store.context.script("change -o", FakeContext::Answer{{FormStore::Row({{"Change", "new"}, {"Status", "new"}})}, {}});
  // The form can still be fetched here; the failure comes only when it is submitted.
  failing.store.context.script("change -i", FakeContext::Answer{{}, {FakeContext::Failure("no room")}});
  PendingChangeCombo second;
  failing.fill(second, true);
  QSignalSpy none(&second, &PendingChangeCombo::newChangeReady);
  second.createNewChange("x");
  // The signal arrives exactly once after a failure as well, so a receiver that waits for it is
  // released. The empty name is what tells failure from success.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return none.count() == 1; }, 5000));
  EXPECT_EQ(none.at(0).at(0).toString(), "");
}

}  // namespace

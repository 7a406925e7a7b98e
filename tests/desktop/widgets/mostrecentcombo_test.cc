// The most-recent combo box (commits, picks, key navigation, reconciling
// with a given set), its clearable form, and the clearable date edit.

#include "desktop/widgets/mostrecentcombo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/form.h"
#include "desktop/widgets/uiclearablecombobox.h"
#include "desktop/widgets/uiclearabledateedit.h"
#include "desktop/widgets/uilineedit.h"

namespace {

QStringList Rows(const QComboBox& combo) {
  QStringList rows;
  for (int i = 0; i < combo.count(); ++i) rows << combo.itemText(i);
  return rows;
}

// Commits each text in turn, as Return in the field would.
void Commit(MostRecentCombo& combo, const QStringList& texts) {
  // The argument false makes the commit silent: the recent list changes, but textActivated is not
  // emitted.
  for (const QString& t : texts) {
    combo.setEditText(t);
    combo.updateState(false);
  }
}

// The end is exclusive: Names(0, 15) gives the fifteen names e0 to e14.
QStringList Names(int from, int to) {
  QStringList names;
  for (int i = from; i < to; ++i) names << QStringLiteral("e%1").arg(i);
  return names;
}

// Newest first.
QStringList Reversed(QStringList list) {
  std::reverse(list.begin(), list.end());
  return list;
}

// The combo with a fixed browse row above the recent ones, as owners make it.
void AddFixedRow(MostRecentCombo& combo) {
  // The limit goes up by one with the row, so the fixed row takes no place from the recent ones.
  // The first recent index then tells the combo to leave row 0 alone.
  combo.setMaxCount(combo.maxCount() + 1);
  combo.insertItem(0, combo.browseString());
  combo.setFirstRecentIndex(1);
}

TEST(MostRecentComboTest, CommitsGoOnTopAndTheOldestFallsOff) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "below a fixed row" : "no fixed row");
    MostRecentCombo combo;
    EXPECT_EQ(combo.objectName(), "mostRecent");
    EXPECT_EQ(combo.insertPolicy(), QComboBox::NoInsert);
    if (fixed) AddFixedRow(combo);
    // The rows expected above the recent ones, so the same checks serve both runs.
    const QStringList head = fixed ? QStringList{"Browse..."} : QStringList();
    Commit(combo, Names(0, 15));
    EXPECT_EQ(Rows(combo), head + Reversed(Names(0, 15)));
    QSignalSpy activated(&combo, &QComboBox::textActivated);
    // The blanks around the text are cut off. The fifteen places are full, so "new" on top pushes
    // out e0, the oldest, and e14 to e1 remain.
    combo.setEditText("  new ");
    // The result tells whether a row was inserted. The argument true adds the signal, which
    // carries the trimmed text.
    EXPECT_TRUE(combo.updateState(true));
    EXPECT_EQ(Rows(combo), head + QStringList{"new"} + Reversed(Names(1, 15)));
    // The commit also selects its row: index 1 below the fixed row, index 0 without one.
    EXPECT_EQ(combo.currentIndex(), combo.firstRecentIndex());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toString(), "new");

    // The same text moves up and inserts nothing; another case is new.
    combo.setEditText("e7");
    // Nothing is inserted, so the result is false, but the signal still comes. Callers cannot take
    // false to mean that nothing was committed.
    EXPECT_FALSE(combo.updateState(true));
    EXPECT_EQ(Rows(combo).mid(head.size(), 3), (QStringList{"e7", "new", "e14"}));
    EXPECT_EQ(combo.count(), head.size() + 15);
    EXPECT_EQ(activated.count(), 2);
    EXPECT_EQ(activated[1][0].toString(), "e7");
    combo.setEditText("E7");
    EXPECT_TRUE(combo.updateState(false));
    EXPECT_EQ(Rows(combo).mid(head.size(), 2), (QStringList{"E7", "e7"}));
    // The count stays at two although a row was inserted, because the last commit was a silent
    // one.
    EXPECT_EQ(activated.count(), 2);
    EXPECT_EQ(combo.itemText(0), fixed ? "Browse..." : "E7");
  }
}

TEST(MostRecentComboTest, ReturnOnBlanksActivatesNothingAndInsertsNothing) {
  MostRecentCombo combo;
  // Needed for this test because it sends real key presses and does not call updateState itself.
  combo.connectLinedit();
  EXPECT_EQ(combo.lineEdit()->objectName(), "lineEdit");
  Commit(combo, {"a"});
  QSignalSpy activated(&combo, &QComboBox::textActivated);
  combo.setEditText("   ");
  // Keys reach the combo, which hands them to its line edit.
  QTest::keyClick(&combo, Qt::Key_Return);
  // Return on blanks does emit, once, with a null string: listeners hear the key but get no text.
  // The recent rows stay as they were.
  ASSERT_EQ(activated.count(), 1);
  EXPECT_TRUE(activated[0][0].toString().isNull());
  EXPECT_EQ(Rows(combo), QStringList{"a"});
  combo.setEditText("b");
  QTest::keyClick(&combo, Qt::Key_Return);
  EXPECT_EQ(Rows(combo), (QStringList{"b", "a"}));
}

TEST(MostRecentComboTest, PicksMoveRecentRowsButNeverFixedOnes) {
  struct Case {
    int picked;
    QStringList after;
  };
  // After a, b and c the recent rows are c, b, a at 1 to 3. Picking row 3 lifts a to the top and
  // moves c and b down by one; picking row 0 must not pull the fixed row into the recent ones.
  const Case cases[] = {
      {0, {"Browse...", "c", "b", "a"}},  // the fixed row
      {1, {"Browse...", "c", "b", "a"}},  // already the newest
      {3, {"Browse...", "a", "c", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    MostRecentCombo combo;
    AddFixedRow(combo);
    Commit(combo, {"a", "b", "c"});
    emit combo.activated(c.picked);
    EXPECT_EQ(Rows(combo), c.after);
  }
}

TEST(MostRecentComboTest, KeyNavigationMovesOnlyTheLastRowAtFocusOut) {
  QWidget window;
  QVBoxLayout* layout = new QVBoxLayout(&window);
  MostRecentCombo* combo = new MostRecentCombo;
  QLineEdit* next = new QLineEdit;
  layout->addWidget(combo);
  layout->addWidget(next);
  Commit(*combo, Names(0, 5));
  combo->setCurrentIndex(0);
  window.show();
  QApplication::setActiveWindow(&window);
  combo->setFocus();
  // Keyboard focus depends on an active window, so the test stops here when the window does not
  // get it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_TRUE(combo->hasFocus());
  // Four steps from row 0 end on row 4, which holds e0. If each step committed its row, the order
  // would change under the selection and the steps would not get there.
  for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(combo->currentIndex(), 4);
  EXPECT_TRUE(combo->navigatedByKeys());
  EXPECT_EQ(Rows(*combo), Reversed(Names(0, 5))) << "no reordering while stepping";
  // Leaving the field commits the row where the stepping ended: e0 moves to the top, and the rows
  // only passed on the way keep their order.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(next->hasFocus());
  EXPECT_FALSE(combo->navigatedByKeys());
  EXPECT_EQ(Rows(*combo), (QStringList{"e0", "e4", "e3", "e2", "e1"}));
}

TEST(MostRecentComboTest, ReconcileReplacesTheRecentRowsSorted) {
  struct Case {
    bool stringListModel;
    const char* typed;  // null: the current row's text
    QSet<QString> given;
    bool changed;
    QStringList after;
    int current;
  };
  // The recent rows are a, b with a current at row 1. The same set changes nothing and gives
  // false. The set c, a, B sorts with capitals first, drops b because case counts, and a is still
  // current, now at row 2. The typed zz is not in the set, so no row is current.
  const Case cases[] = {
      {false, nullptr, {"a", "b"}, false, {"Browse...", "a", "b"}, 1},
      {false, nullptr, {"c", "a", "B"}, true, {"Browse...", "B", "a", "c"}, 2},
      {false, "zz", {"c", "a"}, true, {"Browse...", "a", "c"}, -1},
      {true, nullptr, {"a", "b"}, false, {"Browse...", "a", "b"}, 1},
      {true, nullptr, {"c", "a", "B"}, true, {"Browse...", "B", "a", "c"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.stringListModel ? "string list model, " : "item model, ") +
                 QStringList(c.given.values()).join(',').toStdString());
    MostRecentCombo combo;
    // The model is swapped while the combo is empty, so the fixed row and the commits go into the
    // new one. The combo is its parent and deletes it.
    if (c.stringListModel) combo.setModel(new QStringListModel(&combo));
    AddFixedRow(combo);
    Commit(combo, {"b", "a"});
    if (c.typed) combo.setEditText(c.typed);
    // Kept for the last check: whatever happens to the rows, the text in the field must not
    // change.
    const QString shown = combo.currentText();
    EXPECT_EQ(combo.reconcileData(c.given), c.changed);
    EXPECT_EQ(Rows(combo), c.after);
    EXPECT_EQ(combo.currentIndex(), c.current);
    EXPECT_EQ(combo.currentText(), shown);
  }
}

TEST(MostRecentComboTest, APickedFormsNameIsCommitted) {
  MostRecentCombo combo;
  AddFixedRow(combo);
  Commit(combo, {"a"});
  Ptr<Obj::Form> form(new Obj::Form(Obj::CLIENT, nullptr));
  form->setName("ws9");
  // The slot takes an array of forms and its length, so a single form is passed as an array of
  // one.
  Obj::Form* picked[] = {form.get()};
  QSignalSpy activated(&combo, &QComboBox::textActivated);
  // The same combo serves both sizes. Size 0 must add nothing although the pointer is valid; size
  // 1 then adds ws9, so the total of signals equals the size each time.
  for (int size : {0, 1}) {
    SCOPED_TRACE(size);
    // The slot is called by its name, which works whatever its access. The call returns false if
    // no slot fits these arguments.
    ASSERT_TRUE(QMetaObject::invokeMethod(&combo, "handleFormSelected", Qt::DirectConnection,
                                          Q_ARG(Obj::Form**, picked), Q_ARG(int, size)));
    EXPECT_EQ(Rows(combo), size ? (QStringList{"Browse...", "ws9", "a"}) : (QStringList{"Browse...", "a"}));
    EXPECT_EQ(activated.count(), size);
  }
}

TEST(UIClearableComboBoxTest, ClearButtonEmptiesTheField) {
  UIClearableComboBox combo;
  UILineEdit* edit = combo.editField();
  ASSERT_TRUE(edit);
  EXPECT_STREQ(edit->metaObject()->className(), "UILineEdit");
  EXPECT_EQ(edit->acceptMask(), 5u) << "the field's own default";
  EXPECT_EQ(edit->objectName(), "edit");
  EXPECT_EQ(combo.lineEdit(), edit);
  EXPECT_EQ(combo.clearButton()->objectName(), "clear");
  EXPECT_FALSE(combo.clearButton()->icon().isNull()) << "the clear icon is a resource";
  // The button follows the text, not the rows: it is hidden while the field is empty, appears with
  // the commit below and goes again after clearing.
  EXPECT_TRUE(combo.clearButton()->isHidden());
  Commit(combo, {"one"});
  EXPECT_FALSE(combo.clearButton()->isHidden());
  QSignalSpy cleared(&combo, &UIClearableComboBox::textCleared);
  combo.show();
  QTest::mouseClick(combo.clearButton(), Qt::LeftButton);
  EXPECT_EQ(cleared.count(), 1);
  // Clearing also drops the current row, so the field does not stay tied to "one".
  EXPECT_EQ(combo.currentIndex(), -1);
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(combo.clearButton()->isHidden());
  EXPECT_EQ(Rows(combo), QStringList{"one"}) << "the recent list stays";
}

TEST(UIClearableDateEditTest, EmptyLookMaskClickAndReturn) {
  UIClearableDateEdit edit;
  edit.show();
  EXPECT_TRUE(edit.maskLabel()->isHidden()) << "starts with its date shown";
  EXPECT_EQ(edit.maskLabel()->text(), edit.displayFormat());
  edit.setSpecDate(QDate(2020, 5, 6));
  EXPECT_EQ(edit.specDate(), QDate(2020, 5, 6));
  // This date stands for no date: specDate gives a null date for it, and the mask label covers the
  // field.
  edit.setSpecDate(QDate(1970, 1, 1));
  EXPECT_FALSE(edit.maskLabel()->isHidden());
  EXPECT_TRUE(edit.specDate().isNull());
  // The press alone is enough, without a release: it puts in today's date and uncovers the field.
  QTest::mousePress(edit.maskLabel(), Qt::LeftButton);
  EXPECT_EQ(edit.specDate(), QDate::currentDate());
  EXPECT_TRUE(edit.maskLabel()->isHidden());
  EXPECT_FALSE(edit.clearButton()->isHidden());

  QSignalSpy cleared(&edit, &UIClearableDateEdit::textCleared);
  QTest::mouseClick(edit.clearButton(), Qt::LeftButton);
  EXPECT_EQ(cleared.count(), 1);
  // Clearing leads back to the same empty state as setting the 1970 date: null date, mask shown,
  // button hidden.
  EXPECT_TRUE(edit.specDate().isNull());
  EXPECT_FALSE(edit.maskLabel()->isHidden());
  EXPECT_TRUE(edit.clearButton()->isHidden());

  // Return is reported only by a field that was told to want it. Each run uses a new field, so no
  // setting carries over.
  for (bool wants : {false, true}) {
    SCOPED_TRACE(wants);
    UIClearableDateEdit field;
    field.setWantsReturnKey(wants);
    QSignalSpy returns(&field, &UIClearableDateEdit::returnPressed);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(returns.count(), wants ? 1 : 0);
  }
}

}  // namespace

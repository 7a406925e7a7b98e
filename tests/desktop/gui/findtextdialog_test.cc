/*
 * Exercises the find dialog, the registry that passes on a match's rectangle, and the controller
 * that spreads one search over several views. A search runs from the dialog or the controller into
 * find() of a scripted fake, which records the options and text it was given and whose answers
 * decide the status text, the retry with wrapping and the view that stays current. Rectangles
 * travel the other way, from the view's emitBlockRectSlot to the registered receivers, the dialog
 * among them, which then moves off the match. A view has to be set as the dialog's target before a
 * search can reach it. The moc include at the end is needed because a class with Q_OBJECT is
 * defined in this source file.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>

#include "desktop/gui/findable.h"
#include "desktop/gui/findtextdialog.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

// Answers from a script of results and records what it was asked.
class FakeFindable : public Findable {
 public:
  // Consumed from the front, one per call. Once the list is empty every call answers false, so a
  // test without a script sees failed searches.
  QList<bool> answers;
  QList<Options> asked;
  QStringList texts;
  bool find(const QString& text, const Options& options) override {
    asked.append(options);
    texts.append(text);
    return answers.isEmpty() ? false : answers.takeFirst();
  }
};

// The label is used without a null check, so this is for dialogs that are known to have a child
// named "status".
QString Status(const FindTextDialog& dialog) { return dialog.findChild<QLabel*>(QStringLiteral("status"))->text(); }

TEST(FindTextDialogTest, WithoutATargetNothingIsFoundAndTheDialogIsDisabled) {
  FindTextDialog dialog(nullptr, FindTextDialog::StandardFlags());
  dialog.setTargetObject(nullptr);
  dialog.findNext();
  QLabel* status = dialog.findChild<QLabel*>(QStringLiteral("status"));
  EXPECT_EQ(status->text(), QStringLiteral("The search item was not found."));
  EXPECT_EQ(status->styleSheet(), QStringLiteral("QLabel { color:red }"));

  FakeFindable view;
  dialog.setTargetObject(&view);
  EXPECT_TRUE(dialog.isEnabled());
  dialog.setTargetObject(nullptr);
  EXPECT_FALSE(dialog.isEnabled());
  // The view was the target for a while, but no search ran in that time; setting a target must not
  // start one.
  EXPECT_TRUE(view.asked.isEmpty());
}

// A miss makes the dialog ask a second time with WrapAround. With {false, true} the forward search
// reports "beginning" and the backward one "end"; with {false, false} the wrapped try fails too
// and the text says that nothing was found.
TEST(FindTextDialogTest, StatusTellsOfAWrapInEachDirection) {
  struct Case {
    QList<bool> answers;
    bool forward;
    QString container;
    QString expected;
  } cases[] = {
      {{true}, true, QString(), QString()},
      {{false, true}, true, QString(), QStringLiteral("Continuing search from beginning of file")},
      {{false, true}, false, QString(), QStringLiteral("Continuing search from end of file")},
      {{false, true}, true, QStringLiteral("list"), QStringLiteral("Continuing search from beginning of list")},
      {{false, false}, false, QString(), QStringLiteral("The search item was not found.")},
  };
  for (const Case& c : cases) {
    FindTextDialog dialog(nullptr, FindTextDialog::StandardFlags());
    FakeFindable view;
    dialog.setTargetObject(&view);
    // An empty container in the table leaves the dialog's own word in place, which the expected
    // texts show to be "file".
    if (!c.container.isEmpty()) dialog.setContainerString(c.container);
    dialog.setSearchString(QStringLiteral("x"));
    view.answers = c.answers;
    c.forward ? dialog.findNext() : dialog.findPrevious();
    EXPECT_EQ(Status(dialog), c.expected) << c.expected.toStdString();
    // The number of calls has to match the script: one after an immediate hit, two after a miss,
    // and no third try when the wrapped search fails as well.
    ASSERT_EQ(view.asked.size(), c.answers.size());
    EXPECT_EQ(view.asked.first().wrapFlags, 0);
    if (c.answers.size() == 2) {
      EXPECT_EQ(view.asked.at(1).wrapFlags, int(Findable::WrapAround));
    }
  }

  // A success after a failure empties the label.
  FindTextDialog dialog(nullptr, FindTextDialog::StandardFlags());
  FakeFindable view;
  dialog.setTargetObject(&view);
  dialog.findNext();
  EXPECT_FALSE(Status(dialog).isEmpty());
  view.answers = {true};
  dialog.findNext();
  EXPECT_TRUE(Status(dialog).isEmpty());
}

TEST(FindTextDialogTest, HistoryKeepsOneEntryPerExactString) {
  FindTextDialog dialog(nullptr, FindTextDialog::StandardFlags());
  FakeFindable view;
  dialog.setTargetObject(&view);
  QComboBox* field = dialog.findChild<QComboBox*>(QStringLiteral("findCombo"));
  ASSERT_TRUE(field);
  // A searched string goes to the front, and an exact repeat moves instead of being added again.
  // The list grows as abc; def, abc; abc, def; and last Abc, abc, def, since strings that differ
  // in case are separate entries.
  for (const char* s : {"abc", "def", "abc", "Abc"}) {
    dialog.setSearchString(QString::fromLatin1(s));
    dialog.findNext();
  }
  ASSERT_EQ(field->count(), 3);
  EXPECT_EQ(field->itemText(0), QStringLiteral("Abc"));
  EXPECT_EQ(field->itemText(1), QStringLiteral("abc"));
  EXPECT_EQ(field->itemText(2), QStringLiteral("def"));
  EXPECT_EQ(field->currentIndex(), 0);
  EXPECT_EQ(view.texts.last(), QStringLiteral("Abc"));
}

TEST(FindTextDialogTest, OptionsAndKeysGiveTheFlags) {
  FindTextDialog dialog(nullptr, FindTextDialog::StandardFlags());
  FakeFindable view;
  // One success for each of the six searches below: three by method and three by F3. A miss would
  // be followed by a wrapped second call and break the count of one call per key press.
  view.answers = {true, true, true, true, true, true};
  dialog.setTargetObject(&view);
  dialog.setSearchString(QStringLiteral("x"));
  dialog.findNext();
  // The box starts checked: case is ignored.
  EXPECT_EQ(view.asked.last().flags, QTextDocument::FindFlags());

  dialog.findChild<QCheckBox*>(QStringLiteral("wholeWords"))->setChecked(true);
  dialog.findPrevious();
  EXPECT_EQ(view.asked.last().flags, QTextDocument::FindBackward | QTextDocument::FindWholeWords);
  // Clearing this box adds the case-sensitive flag, the reverse of what its object name suggests.
  // The whole-words flag set earlier stays, and the backward flag is gone because it belongs to
  // the single search.
  dialog.findChild<QCheckBox*>(QStringLiteral("caseSensitive"))->setChecked(false);
  dialog.findNext();
  EXPECT_EQ(view.asked.last().flags, QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords);

  struct Key {
    Qt::KeyboardModifiers mods;
    bool backward;
  } keys[] = {{Qt::NoModifier, false}, {Qt::ControlModifier, false}, {Qt::ShiftModifier, true}};
  for (const Key& k : keys) {
    const int before = view.asked.size();
    QTest::keyClick(&dialog, Qt::Key_F3, k.mods);
    ASSERT_EQ(view.asked.size(), before + 1);
    EXPECT_EQ(bool(view.asked.last().flags & QTextDocument::FindBackward), k.backward);
  }
  const int before = view.asked.size();
  // F3 with Alt must not reach the search at all, so the number of calls stays as it was.
  QTest::keyClick(&dialog, Qt::Key_F3, Qt::AltModifier);
  EXPECT_EQ(view.asked.size(), before);
}

TEST(FindTextDialogTest, TheButtonsAndTheirOrder) {
  FindTextDialog dialog(nullptr, FindTextDialog::StandardFlags());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Find"));
  EXPECT_EQ(dialog.objectName(), QStringLiteral("FindTextDialog"));
  EXPECT_TRUE(dialog.windowFlags() & Qt::Dialog);
  QPushButton* next = dialog.findChild<QPushButton*>(QStringLiteral("next"));
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->isDefault());
  EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("previous")));
  QPushButton* close = dialog.findChild<QPushButton*>(QStringLiteral("close"));
  ASSERT_TRUE(close);
  // The dialog is never shown here, and isVisible() would be false for every child. isHidden()
  // tells whether the button itself was hidden explicitly.
  EXPECT_FALSE(close->isHidden());
  EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("caseSensitive"))->isChecked());
}

// Records the rectangles it is given.
class RectReceiver : public QObject {
  Q_OBJECT
 public:
  // One list per slot, so a test can tell which of the two was called.
  QList<QRect> first, second;
 public slots:
  // Both are declared as slots because the registry knows a receiver's method by name and needs
  // the meta-object to find it.
  void one(const QRect& r) { first.append(r); }
  void two(const QRect& r) { second.append(r); }
};

TEST(FindableTest, TheRegistryKeepsOneSlotPerLivingReceiver) {
  FakeFindable view;
  RectReceiver kept;
  view.connectToBlockRectSignal(&kept, "one");
  // Registering the same receiver again replaces its slot name: after the emit below, "one" has
  // received nothing and "two" has received the rectangle once.
  view.connectToBlockRectSignal(&kept, "two");
  // Created on the heap so that it can be destroyed while still registered. The emit that follows
  // must pass over it.
  RectReceiver* gone = new RectReceiver;
  view.connectToBlockRectSignal(gone, "one");
  delete gone;
  const QRect r(1, 2, 3, 4);
  view.emitBlockRectSlot(r);
  EXPECT_TRUE(kept.first.isEmpty());
  EXPECT_EQ(kept.second, QList<QRect>{r});

  RectReceiver named;
  named.setObjectName(QStringLiteral("r"));
  // A name without a matching slot is accepted at registration; the failure shows when a rectangle
  // is emitted.
  view.connectToBlockRectSignal(&named, "nope");
  {
    QxTest::CapturedWarnings warnings;  // invokeMethod's own complaint
    QxTest::CapturedWarnings debug(QtDebugMsg);
    view.emitBlockRectSlot(r);
    ASSERT_EQ(debug.messages().size(), 1);
    EXPECT_EQ(debug.messages().first(), QStringLiteral("could not invoke 'nope' on the RectReceiver named 'r'\n"));
  }
  // One rectangle from each of the two emits: a receiver that cannot be invoked does not keep the
  // others from being served.
  EXPECT_EQ(kept.second.size(), 2);

  view.disconnectFromBlockRectSignal(&kept);
  // Removing a receiver that is no longer registered has no effect.
  view.disconnectFromBlockRectSignal(&kept);
  view.emitBlockRectSlot(r);
  EXPECT_EQ(kept.second.size(), 2);
}

TEST(MultiFindControllerTest, SearchesGoOnInTheViewOfTheLastMatch) {
  MultiFindController none;
  // Without any views there is nothing to ask, and the search reports no match.
  EXPECT_FALSE(none.find(QStringLiteral("x"), Findable::Options()));

  FakeFindable a, b, c;
  MultiFindController multi;
  multi.addFindable(&a);
  multi.addFindable(nullptr);
  multi.addFindable(&b);
  multi.addFindable(&c);
  c.answers = {true, true};
  // The views are asked in the order they were added, and the null entry does not stop the pass: a
  // and b miss, c matches and becomes current. The next search therefore starts at c and leaves a
  // at one call.
  EXPECT_TRUE(multi.find(QStringLiteral("x"), Findable::Options()));
  EXPECT_EQ(multi.currentFindable(), &c);
  EXPECT_EQ(a.asked.size(), 1);
  EXPECT_EQ(b.asked.size(), 1);
  EXPECT_TRUE(multi.find(QStringLiteral("x"), Findable::Options()));
  EXPECT_EQ(a.asked.size(), 1);
  EXPECT_EQ(c.asked.size(), 2);

  // Backward from the current view down; a failed pass forgets it.
  Findable::Options back;
  back.flags = QTextDocument::FindBackward;
  // The script of c is used up, so c, b and a are asked in turn and all miss. That brings c to
  // three calls and a to two, and leaves no current view.
  EXPECT_FALSE(multi.find(QStringLiteral("x"), back));
  EXPECT_EQ(c.asked.size(), 3);
  EXPECT_EQ(a.asked.size(), 2);
  EXPECT_EQ(multi.currentFindable(), nullptr);
  a.answers = {true};
  // With no current view a backward search begins at the last one, which is why c is asked a
  // fourth time before a matches.
  EXPECT_TRUE(multi.find(QStringLiteral("x"), back));
  EXPECT_EQ(c.asked.size(), 4);
  EXPECT_EQ(multi.currentFindable(), &a);
}

// The dialog's frame under a match, placed on the test screen.
struct Placement {
  int dialogX;
  QRect match;  // relative to the dialog's frame
  bool moves;
  bool toTheRight;
};

TEST(FindTextDialogTest, OnScreenTheDialogStepsAsideFromAMatch) {
  FindTextDialog dialog(nullptr, FindTextDialog::StandardFlags());
  FakeFindable view;
  dialog.setTargetObject(&view);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QRect avail = dialog.screen()->availableGeometry();
  dialog.move(avail.left() + 400, avail.top() + 100);
  // A window manager may carry out a move later than the call, so the test waits for the frame to
  // arrive. The geometry read next is the reference for the checks that follow.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog.frameGeometry().left() == avail.left() + 400; }));
  const QRect f = dialog.frameGeometry();
  const int width = f.width();

  // Emits the rectangle and then runs pending events, so that a move caused by it has had its
  // chance before the caller looks.
  auto emitAt = [&](const QRect& r) {
    view.emitBlockRectSlot(r);
    QCoreApplication::processEvents();
  };
  // Apart: nothing moves.
  emitAt(QRect(f.right() + 5, f.top(), 20, 10));
  EXPECT_EQ(dialog.frameGeometry().topLeft(), f.topLeft());
  // Under it with room on the left: 10 free pixels between them.
  const QRect match(f.left() + width / 2, f.top() + 5, 30, 12);
  emitAt(match);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog.frameGeometry().left() != f.left(); }));
  // QRect::right() is the last column inside the rectangle, hence 11 for ten free pixels: a match
  // starting at 500 puts the dialog's right edge at 489 and leaves columns 490 to 499 free.
  EXPECT_EQ(dialog.frameGeometry().right(), match.left() - 11);
  EXPECT_EQ(dialog.frameGeometry().top(), f.top());
  EXPECT_FALSE(dialog.frameGeometry().intersects(match));

  // No room on the left: it goes to the right of the match.
  const QRect cur = dialog.frameGeometry();
  // Ten pixels to the left of this match the dialog would start exactly at the screen's left edge,
  // and that already counts as no room. With a width of 300 and an edge at 0, the match starts at
  // 310 and ends at 329, so the dialog goes to 339.
  const QRect near(avail.left() + width + 10, cur.top() + 5, 20, 10);  // candidate == left edge
  // The dialog is put across the match first, because a rectangle that does not touch it causes no
  // move.
  dialog.move(near.left() - 5, cur.top());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog.frameGeometry().left() == near.left() - 5; }));
  emitAt(near);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog.frameGeometry().left() == near.right() + 10; }));

  dialog.setSearchString(QStringLiteral("needle"));
  dialog.findNext();
  EXPECT_EQ(GuiTest::TextOf(&dialog, "status"), QStringLiteral("The search item was not found."));
  // Shown, the dialog has its field focused.
  EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QComboBox*>(QStringLiteral("findCombo")));
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog).isEmpty());
}

}  // namespace

#include "findtextdialog_test.moc"

/*
 * Sends mouse events to the viewport of a LightweightTextView and key clicks to the view, then
 * checks the selection, scroll bars, clipboard, drags and search results. The fixture shows a 400
 * by 200 view and turns text positions into pixel points, so expectations can be given as line and
 * column pairs, counted from zero, with an exclusive end. State carries over between the steps of
 * a test: a search goes on from the selection the last one left, and a press soon after a double
 * click counts as a third press.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <ostream>

#include "desktop/gui/commandids.h"
#include "desktop/gui/lightweighttextview.h"
#include "desktop/gui/lwtvdocuments.h"

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it is
// declared outside the anonymous namespace, next to CursorPos itself.
void PrintTo(const CursorPos& p, std::ostream* os);

namespace {

// Keeps the drag payload instead of running a drag, which blocks.
class DragView : public LightweightTextView {
 public:
  // Texts of the drags in the order they started. Nothing clears the list, so the second drag of a
  // test is expected to bring the size to 2.
  QStringList dragged;

 protected:
  // Takes over data as a real drag would, so the text has to be copied out before the delete.
  void startDrag(QMimeData* data) override {
    dragged.append(data->text());
    delete data;
  }
};

class LightweightTextViewSelectionTest : public ::testing::Test {
 protected:
  // Showing the view and processing events lets the pending resize and layout reach the viewport,
  // whose size and global mapping the tests depend on.
  void SetUp() override {
    view.resize(400, 200);
    view.show();
    QCoreApplication::processEvents();
  }

  // A point inside the character at pos.
  QPoint At(const CursorPos& pos) const {
    // One pixel right and half a line down moves the point off the border with the neighbouring
    // character and line, where a hit test could land on either.
    return view.viewportPointForPosition(pos) + QPoint(1, view.lineHeight() / 2);
  }
  // Qt leaves the released button out of the held buttons, hence NoButton on a release, while a
  // move still reports the button as down. sendEvent delivers synchronously, so a test can check
  // the result on its next line.
  void Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
  }
  void Click(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonPress, at, button);
    Mouse(QEvent::MouseButtonRelease, at, button);
  }
  // Qt sends a double click as press, release, double click, release: the second press arrives as
  // the double click event, not as another press.
  void DoubleClick(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    Click(at, button);
    Mouse(QEvent::MouseButtonDblClick, at, button);
    Mouse(QEvent::MouseButtonRelease, at, button);
  }
  // With the defaults the search runs forward, ignores case and does not wrap. A match becomes the
  // view's selection, from which the next call goes on.
  bool Find(const QString& needle, QTextDocument::FindFlags flags = {}, int wrap = 0) {
    Findable::Options options;
    options.flags = flags;
    options.wrapFlags = wrap;
    return view.find(needle, options);
  }
  // The pair is in document order, whichever way the mouse moved: dragging back past the anchor
  // still gives the smaller position first.
  std::pair<CursorPos, CursorPos> Selection() const {
    return {view.selectionStartPosition(), view.selectionEndPosition()};
  }

  DragView view;
};

using Range = std::pair<CursorPos, CursorPos>;

// In "a, b" the comma is at column 1 and the space at 2. Punctuation and white space form one
// class, so a double click on either gives 1 to 3, while the letters at 0 and 3 are runs of their
// own.
TEST_F(LightweightTextViewSelectionTest, ADoubleClickSelectsARunOfOneClass) {
  view.setPlainText(QStringLiteral("a, b\nword end"));
  struct Case {
    CursorPos at;
    Range selected;
  } cases[] = {
      {{0, 1}, {{0, 1}, {0, 3}}},  // the comma takes the space with it
      {{0, 2}, {{0, 1}, {0, 3}}},  // a space takes the punctuation around it
      {{0, 0}, {{0, 0}, {0, 1}}},
      {{0, 3}, {{0, 3}, {0, 4}}},  // a word at the line's end, without its break
  };
  for (const Case& c : cases) {
    DoubleClick(At(c.at));
    EXPECT_EQ(Selection(), c.selected) << c.at.column;
    EXPECT_TRUE(view.hasSelection());
    // Without this pause the next row's first press would fall within the double click interval
    // and count as a third press, selecting the whole line instead of starting afresh.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
  }
  // A right double click selects a word too.
  DoubleClick(At(CursorPos(1, 6)), Qt::RightButton);
  // In "word end" the e is at column 5 and the d at 7, so the exclusive end is 8.
  EXPECT_EQ(Selection(), Range({1, 5}, {1, 8}));
  EXPECT_EQ(view.selectedText(), QStringLiteral("end"));
}

// The double click leaves the view waiting for a third press at the same spot, so the press below
// must follow it without a pause.
TEST_F(LightweightTextViewSelectionTest, AThirdPressSelectsTheLineAndDraggingExtendsByLines) {
  view.setPlainText(QStringLiteral("one two\nthree\nfour"));
  DoubleClick(At(CursorPos(0, 1)));
  Mouse(QEvent::MouseButtonPress, At(CursorPos(0, 1)));
  // A whole line includes its break, so the selection ends at column 0 of the line below, not at
  // column 7 of this one.
  EXPECT_EQ(Selection(), Range({0, 0}, {1, 0}));
  EXPECT_EQ(view.selectedText(), QStringLiteral("one two\n"));
  Mouse(QEvent::MouseMove, At(CursorPos(1, 2)));
  EXPECT_EQ(Selection(), Range({0, 0}, {2, 0}));
  Mouse(QEvent::MouseButtonRelease, At(CursorPos(1, 2)));
  EXPECT_EQ(Selection(), Range({0, 0}, {2, 0}));
}

// The press sets an anchor at column 2 that stays put through both moves; the moves shift just the
// other end.
TEST_F(LightweightTextViewSelectionTest, PressAndMoveSelectsCharacters) {
  view.setPlainText(QStringLiteral("abcdef\nghij"));
  Mouse(QEvent::MouseButtonPress, At(CursorPos(0, 2)));
  // Anchor and end are still the same position here, and an empty range does not count as a
  // selection.
  EXPECT_FALSE(view.hasSelection());
  Mouse(QEvent::MouseMove, At(CursorPos(1, 1)));
  EXPECT_EQ(Selection(), Range({0, 2}, {1, 1}));
  // Backwards past the anchor.
  Mouse(QEvent::MouseMove, At(CursorPos(0, 0)));
  // The pointer is now before the anchor, so the anchor at column 2 becomes the end. As that end
  // is exclusive, the c at column 2 drops out and "ab" remains.
  EXPECT_EQ(Selection(), Range({0, 0}, {0, 2}));
  Mouse(QEvent::MouseButtonRelease, At(CursorPos(0, 0)));
  EXPECT_EQ(view.selectedText(), QStringLiteral("ab"));
}

// A left press inside the selection can't be decided at once: it may begin a drag of the text or
// be a plain click. The selection therefore has to survive the press, and what follows settles it.
TEST_F(LightweightTextViewSelectionTest, APressInsideTheSelectionClearsOrDrags) {
  view.setPlainText(QStringLiteral("alpha beta gamma"));
  view.setSelection(CursorPos(0, 6), CursorPos(0, 10));
  // The right button changes nothing.
  Click(At(CursorPos(0, 7)), Qt::RightButton);
  EXPECT_EQ(Selection(), Range({0, 6}, {0, 10}));
  // Released without moving: cleared.
  Click(At(CursorPos(0, 7)));
  EXPECT_FALSE(view.hasSelection());
  EXPECT_TRUE(view.dragged.isEmpty());

  // Moved farther than the drag distance: the selected text is dragged.
  view.setSelection(CursorPos(0, 6), CursorPos(0, 10));
  const QPoint from = At(CursorPos(0, 7));
  Mouse(QEvent::MouseButtonPress, from);
  // Two pixels beyond the drag distance puts the move clearly over the threshold, whether the view
  // compares with greater or with greater-or-equal.
  Mouse(QEvent::MouseMove, from + QPoint(QApplication::startDragDistance() + 2, 0));
  ASSERT_EQ(view.dragged.size(), 1);
  // Starting the drag leaves the selection in place, so it can still be compared with the payload.
  EXPECT_EQ(view.dragged.first(), view.selectedText());
  EXPECT_EQ(view.dragged.first(), QStringLiteral("beta"));

  // Held still for the start-drag time: the same.
  view.setSelection(CursorPos(0, 0), CursorPos(0, 5));
  Mouse(QEvent::MouseButtonPress, At(CursorPos(0, 1)));
  // No move is sent, so elapsed time alone has to start this drag. qWaitFor keeps the event loop
  // running meanwhile, and the extra two seconds allow for a slow machine.
  ASSERT_TRUE(QTest::qWaitFor([this] { return view.dragged.size() == 2; }, QApplication::startDragTime() + 2000));
  EXPECT_EQ(view.dragged.last(), QStringLiteral("alpha"));
}

// With 200 lines the text is far taller than the viewport, so there is room to scroll when the
// pointer leaves it at the bottom.
TEST_F(LightweightTextViewSelectionTest, DraggingBelowTheViewportScrolls) {
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("row %1").arg(i);
  view.setPlainText(lines.join(QLatin1Char('\n')));
  Mouse(QEvent::MouseButtonPress, At(CursorPos(0, 0)));
  const QPoint below(20, view.viewport()->height() + 30);
  Mouse(QEvent::MouseMove, below);
  // The last pixel row of the viewport is height - 1 and the pointer is at height + 30, which is
  // 31 pixels past it. One move scrolls by just that distance.
  EXPECT_EQ(view.verticalScrollBar()->value(), 31);
  EXPECT_EQ(view.selectionStartPosition(), CursorPos(0, 0));
  EXPECT_GT(view.selectionEndPosition().line, 0);
  Mouse(QEvent::MouseButtonRelease, below);
}

TEST_F(LightweightTextViewSelectionTest, KeysSelectCopyAndGoHome) {
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("row %1").arg(i);
  view.setPlainText(lines.join(QLatin1Char('\n')));
  // Starting at the bottom makes sure that Control+Home has a distance to scroll; from the top the
  // check for 0 would prove nothing.
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  view.setSelection(CursorPos(150, 0), CursorPos(150, 3));
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_FALSE(view.hasSelection());
  EXPECT_EQ(view.verticalScrollBar()->value(), 0);
  EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

  view.setPlainText(QStringLiteral("copy me\nplease"));
  // The clipboard is shared by the whole process. A known text makes an unwanted copy visible and
  // hides what an earlier test left there.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  // Nothing selected: copy leaves the clipboard.
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Selection(), Range({0, 0}, {1, 6}));
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy me\nplease"));
  // Home without Control is consumed and changes nothing.
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_TRUE(view.hasSelection());
}

// The next search begins one character after the start of the current match, not after its end. In
// "aaa" the match at 0 is thus followed by the one at 1; from column 2 a single letter is left,
// and the search fails.
TEST_F(LightweightTextViewSelectionTest, FindStepsThroughOverlappingMatches) {
  view.setPlainText(QStringLiteral("aaa"));
  ASSERT_TRUE(Find(QStringLiteral("aa")));
  EXPECT_EQ(Selection(), Range({0, 0}, {0, 2}));
  ASSERT_TRUE(Find(QStringLiteral("aa")));
  EXPECT_EQ(Selection(), Range({0, 1}, {0, 3}));
  EXPECT_FALSE(Find(QStringLiteral("aa")));
  // A failed forward search drops the selection, so the old match no longer serves as the starting
  // point.
  EXPECT_FALSE(view.hasSelection());
  // The dialog's retry starts over.
  EXPECT_TRUE(Find(QStringLiteral("aa"), {}, Findable::WrapAround));
  EXPECT_EQ(Selection(), Range({0, 0}, {0, 2}));
}

TEST_F(LightweightTextViewSelectionTest, FindGoesOnAfterAMatchAtALineEnd) {
  view.setPlainText(QStringLiteral("ab\nb"));
  ASSERT_TRUE(Find(QStringLiteral("b")));
  EXPECT_EQ(Selection(), Range({0, 1}, {0, 2}));
  ASSERT_TRUE(Find(QStringLiteral("b")));
  EXPECT_EQ(Selection(), Range({1, 0}, {1, 1}));
  EXPECT_FALSE(Find(QStringLiteral("b")));
  // Backward from the last line's match the first one comes back.
  view.setSelection(CursorPos(1, 0), CursorPos(1, 1));
  ASSERT_TRUE(Find(QStringLiteral("b"), QTextDocument::FindBackward));
  EXPECT_EQ(Selection(), Range({0, 1}, {0, 2}));
}

TEST_F(LightweightTextViewSelectionTest, FindHonoursWordsCaseAndDirection) {
  // Whole-word rows show what ends a word: the d in "food" rules out column 0, leaving the match
  // at 5, while parentheses and a tab count as borders. Matching works within a line, so the
  // needle "a\nb" finds nothing even in the same text, and neither does an empty needle.
  struct Case {
    const char* text;
    const char* needle;
    QTextDocument::FindFlags flags;
    int wrap;
    bool found;
    // Compared just when found is true; rows without a match leave it empty.
    Range match;
  } cases[] = {
      {"food foo", "foo", QTextDocument::FindWholeWords, 0, true, {{0, 5}, {0, 8}}},
      {"xfoo (foo)", "foo", QTextDocument::FindWholeWords, 0, true, {{0, 6}, {0, 9}}},
      {"xfoo\tfoo", "foo", QTextDocument::FindWholeWords, 0, true, {{0, 5}, {0, 8}}},
      {"foox", "foo", QTextDocument::FindWholeWords, 0, false, {}},
      {"Foo foo", "foo", QTextDocument::FindCaseSensitively, 0, true, {{0, 4}, {0, 7}}},
      {"Foo foo", "foo", {}, 0, true, {{0, 0}, {0, 3}}},
      {"foo\nfoo", "foo", QTextDocument::FindBackward, Findable::WrapAround, true, {{1, 0}, {1, 3}}},
      {"foo foo\n", "foo", QTextDocument::FindBackward, Findable::WrapAround, true, {{0, 4}, {0, 7}}},
      {"x foo", "foo", {}, 0, true, {{0, 2}, {0, 5}}},  // ends the text, no final break
      {"a\nb", "a\nb", {}, 0, false, {}},
      {"abc", "", {}, 0, false, {}},
  };
  for (const Case& c : cases) {
    // Setting the text also drops the previous row's match. Otherwise the second "Foo foo" row
    // would go on from column 4 instead of finding column 0.
    view.setPlainText(QString::fromLatin1(c.text));
    const bool found = Find(QString::fromLatin1(c.needle), c.flags, c.wrap);
    EXPECT_EQ(found, c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(Selection(), c.match) << c.text;
    }
  }
  // Backward from a selection at the very start fails at once and keeps it.
  view.setPlainText(QStringLiteral("foo foo"));
  view.setSelection(CursorPos(0, 0), CursorPos(0, 3));
  // Nothing lies before column 0 and wrapping is off. Unlike a forward search that runs out of
  // text, this one leaves the selection alone.
  EXPECT_FALSE(Find(QStringLiteral("foo"), QTextDocument::FindBackward));
  EXPECT_EQ(Selection(), Range({0, 0}, {0, 3}));
}

// Without a selection the search starts at the first line shown, not at the top of the text.
TEST_F(LightweightTextViewSelectionTest, FindStartsAtTheTopOfWhatIsShown) {
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines << QStringLiteral("entry %1").arg(i % 10);
  view.setPlainText(lines.join(QLatin1Char('\n')));
  view.verticalScrollBar()->setValue(view.lineHeight() * 100);
  ASSERT_TRUE(Find(QStringLiteral("entry 3")));
  EXPECT_EQ(Selection(), Range({103, 0}, {103, 7}));
  // A match far below is scrolled into view.
  ASSERT_TRUE(Find(QStringLiteral("entry 3"), QTextDocument::FindBackward, Findable::WrapAround));
  EXPECT_EQ(Selection(), Range({293, 0}, {293, 7}));
  // Contents coordinates don't change with scrolling. The line is fully visible when its top and
  // bottom both lie between the scroll value and that value plus the viewport height.
  const int top = view.contentsPointForPosition(CursorPos(293, 0)).y();
  EXPECT_GE(top, view.verticalScrollBar()->value());
  EXPECT_LE(top + view.lineHeight(), view.verticalScrollBar()->value() + view.viewport()->height());
}

// Records the rectangles that a view reports for its matches.
class RectReceiver : public QObject {
  Q_OBJECT
 public:
  QList<QRect> rects;
 public slots:
  void matched(const QRect& r) { rects.append(r); }
};

TEST_F(LightweightTextViewSelectionTest, AMatchIsReportedWhereItIsShown) {
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines << QStringLiteral("entry %1").arg(i);
  view.setPlainText(lines.join(QLatin1Char('\n')));
  RectReceiver receiver;
  // The slot is given by name, so it is looked up through the meta-object at run time. Renaming
  // matched would still compile but break the connection.
  view.connectToBlockRectSignal(&receiver, "matched");
  ASSERT_TRUE(Find(QStringLiteral("entry 250")));
  ASSERT_EQ(receiver.rects.size(), 1);
  const QRect local = view.cursorRect();
  // cursorRect is read after the search has scrolled, so a rectangle reported from the position
  // before scrolling would not agree with it.
  EXPECT_EQ(receiver.rects.first().topLeft(), view.viewport()->mapToGlobal(local.topLeft()));
  EXPECT_TRUE(QRect(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size())
                  .intersects(receiver.rects.first()));
}

TEST_F(LightweightTextViewSelectionTest, CopyCommandsFollowTheSelection) {
  view.setPlainText(QStringLiteral("some text"));
  QAction copy(nullptr);
  QAction copyToFind(nullptr);
  QAction other(nullptr);
  // Disabled beforehand, so that a view which enabled commands other than the two copy ones would
  // be noticed.
  other.setEnabled(false);
  auto customize = [&] {
    view.customizeAction(CMD_COPY, &copy);
    view.customizeAction(CMD_COPY_TO_FIND, &copyToFind);
    view.customizeAction(CMD_SELECT_ALL, &other);
  };
  customize();
  EXPECT_FALSE(copy.isEnabled());
  EXPECT_FALSE(copyToFind.isEnabled());
  EXPECT_FALSE(other.isEnabled());  // not the view's to change
  QMenu* menu = view.createStandardContextMenu();
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->objectName(), QStringLiteral("contextMenu"));
  EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("&Copy"));
  EXPECT_FALSE(menu->actions().at(0)->isEnabled());
  EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Select &All"));
  // Select All does not need a selection, so it is enabled while Copy is not.
  EXPECT_TRUE(menu->actions().at(1)->isEnabled());

  view.setSelection(CursorPos(0, 0), CursorPos(0, 4));
  customize();
  EXPECT_TRUE(copy.isEnabled());
  EXPECT_TRUE(copyToFind.isEnabled());
  // The menu is the same one, rebuilt.
  EXPECT_EQ(view.createStandardContextMenu(), menu);
  ASSERT_EQ(menu->actions().size(), 2);
  // Fetched from the menu again, since the rebuild may have replaced the actions seen earlier.
  EXPECT_TRUE(menu->actions().at(0)->isEnabled());
  menu->actions().at(0)->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("some"));
  // The responder chain finds the command slots.
  EXPECT_TRUE(view.recognizesCommand(CMD_COPY));
  EXPECT_TRUE(view.recognizesCommand(CMD_COPY_TO_FIND));
  EXPECT_TRUE(view.recognizesCommand(CMD_SELECT_ALL));
}

TEST_F(LightweightTextViewSelectionTest, SelectAndShowLineTakesTheWholeLine) {
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines << QStringLiteral("entry %1").arg(i);
  view.setPlainText(lines.join(QLatin1Char('\n')));
  view.selectAndShowLine(200);
  EXPECT_EQ(Selection(), Range({200, 0}, {201, 0}));
  EXPECT_EQ(view.selectedText(), QStringLiteral("entry 200\n"));
  const int top = view.contentsPointForPosition(CursorPos(200, 0)).y();
  EXPECT_GE(top, view.verticalScrollBar()->value());
  EXPECT_LE(top + view.lineHeight(), view.verticalScrollBar()->value() + view.viewport()->height());
  // A number past the end is held to the last of the 300 lines, 299. No break follows that line,
  // so the text has none either.
  view.selectAndShowLine(5000);
  EXPECT_EQ(view.selectedText(), QStringLiteral("entry 299"));
}

}  // namespace

#include "lightweighttextviewselection_test.moc"

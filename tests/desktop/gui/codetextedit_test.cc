/*
 * Exercises the code editor through its public calls, simulated keys and scroll bar, and compares
 * text, cursor positions and margins with values worked out by hand. The scrolling and gutter
 * tests depend on layout, so they give the editor a size, show it and run the event loop before
 * they read ranges or margins. Line and column indexes count from zero, and cursor positions count
 * characters from the start of the document, with one for each line break.
 */
#include "desktop/gui/codetextedit.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "desktop/gui/linenumbers.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

TEST(FormatTextAsHTMLTest, EscapesMarkupAndKeepsLinesAndTabs) {
  struct Case {
    const char* text;
    bool red;
    const char* html;
  } cases[] = {
      {"a<b\n\tc", true, "<font color=\"red\">a&lt;b<br>&nbsp;&nbsp;&nbsp;&nbsp;c</font>"},
      {"a<b\n\tc", false, "a&lt;b<br>&nbsp;&nbsp;&nbsp;&nbsp;c"},
      // Markup of the text itself never becomes markup.
      {"<b>x</b> & \"y\"", false, "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;"},
      {"\n\n", false, "<br><br>"},
      {"", true, "<font color=\"red\"></font>"},
      {"", false, ""},
  };
  // A tab becomes four non-breaking spaces wherever it stands, and red text keeps its font element
  // even when the text is empty.
  for (const Case& c : cases)
    EXPECT_EQ(FormatTextAsHTML(QString::fromUtf8(c.text), c.red).toStdString(), c.html) << c.text;
}

// The viewport's left margin, where the gutter sits.
int LeftMargin(const CodeTextEdit& edit) { return edit.viewport()->geometry().left() - edit.frameWidth(); }

// The line breaks go between the lines and not after the last, so Numbered(120) fills exactly 120
// lines.
QString Numbered(int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines.join(QLatin1Char('\n'));
}

// With the default stop of 4, "ab" stands at column 2 and gets two spaces, "abc" gets one, and
// "abcd" is already on a stop and gets a full four. With spaces turned off a real tab character
// goes in.
TEST(CodeTextEditTest, TabInsertsSpacesToTheNextStop) {
  struct Case {
    const char* before;
    bool spaces;
    const char* after;
  } cases[] = {
      {"", true, "    "},
      {"ab", true, "ab  "},
      {"abcd", true, "abcd    "},
      {"abc", true, "abc "},
      {"ab", false, "ab\t"},
  };
  for (const Case& c : cases) {
    CodeTextEdit edit;
    edit.setTabInsertsSpaces(c.spaces);
    edit.setPlainText(QString::fromLatin1(c.before));
    // setPlainText() leaves the cursor at the start, where Tab would insert before the text.
    edit.moveCursor(QTextCursor::End);
    QTest::keyClick(&edit, Qt::Key_Tab);
    EXPECT_EQ(edit.toPlainText(), QString::fromLatin1(c.after)) << c.before << c.spaces;
    EXPECT_EQ(edit.textCursor().position(), int(strlen(c.after))) << c.before;
  }
}

TEST(CodeTextEditTest, TabStopsAreCharactersAndZeroIsIgnored) {
  CodeTextEdit edit;
  QSignalSpy changed(&edit, &CodeTextEdit::tabStopChanged);
  edit.setTabStop(0);
  edit.setTabStop(4);
  // Zero is refused and 4 is already the value, so neither call may emit the signal.
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(edit.tabStop(), 4);
  edit.setTabStop(8);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.first().first().toInt(), 8);
  // The distance Qt keeps is in pixels: eight times the advance of an "x". It depends on the font,
  // so it has to be worked out again when the font changes, as the second comparison checks.
  EXPECT_EQ(edit.tabStopDistance(), 8 * QFontMetrics(edit.font()).horizontalAdvance(QLatin1Char('x')));
  // A new font keeps the tab stop in characters.
  QFont bigger = edit.font();
  bigger.setPointSize(bigger.pointSize() * 2);
  edit.setFont(bigger);
  EXPECT_EQ(edit.tabStopDistance(), 8 * QFontMetrics(bigger).horizontalAdvance(QLatin1Char('x')));
}

TEST(CodeTextEditTest, APixelValueWaitsForTheRangeToReachIt) {
  CodeTextEdit edit;
  edit.resize(300, 200);
  edit.show();
  edit.setPlainText(QStringLiteral("short"));
  QScrollBar* bar = edit.verticalScrollBar();
  // One short line gives no range to scroll, so the value stays 0 and 500 is kept for later.
  edit.setVerticalPixelValue(500);
  EXPECT_EQ(edit.verticalPixelValue(), 0);
  // Created after the request, so what it records belongs to the later growth of the text.
  QSignalSpy moved(&edit, &CodeTextEdit::verticalPixelValueChanged);
  // The bound of 200 lines ends the loop even if the range stops growing; the assertion after it
  // then reports that. Events are processed after each line so that the layout can update the
  // range.
  for (int i = 0; i < 200 && bar->maximum() < 500; ++i) {
    edit.append(QStringLiteral("more text"));
    QCoreApplication::processEvents();
  }
  ASSERT_GE(bar->maximum(), 500);
  EXPECT_EQ(edit.verticalPixelValue(), 500);
  ASSERT_FALSE(moved.isEmpty());
  EXPECT_EQ(moved.last().first().toInt(), 500);
  // Still pending: a later growth sets it again.
  bar->setValue(0);
  edit.append(QStringLiteral("grown"));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return edit.verticalPixelValue() == 500; }));
  // A value that fits drops the pending one.
  edit.setVerticalPixelValue(100);
  EXPECT_EQ(edit.verticalPixelValue(), 100);
  edit.append(QStringLiteral("grown again"));
  QCoreApplication::processEvents();
  EXPECT_EQ(edit.verticalPixelValue(), 100);
}

TEST(CodeTextEditTest, SelectingLines) {
  CodeTextEdit edit;
  edit.setPlainText(QStringLiteral("l0\nl1\nl2\nl3\nl4\nl5"));
  // Takes a first line and a count, so 2 and 3 select l2, l3 and l4. The cursor ends at the start
  // of l2 with the anchor at the far end, and selectedText() separates paragraphs with U+2029
  // instead of a newline.
  edit.selectAndShowLines(2, 3);
  QTextCursor cursor = edit.textCursor();
  EXPECT_EQ(cursor.selectedText(), QStringLiteral("l2\u2029l3\u2029l4"));
  EXPECT_EQ(cursor.position(), edit.blockAtIndex(2).position());
  edit.selectAndShowLines(4, 0);
  EXPECT_FALSE(edit.textCursor().hasSelection());
  EXPECT_EQ(edit.textCursor().position(), 0);
  edit.selectAndShowLine(1);
  EXPECT_EQ(edit.textCursor().selectedText(), QStringLiteral("l1"));
  EXPECT_EQ(edit.textCursor().position(), edit.blockAtIndex(1).position());
  // Positions by line and column, both ways.
  EXPECT_EQ(edit.textCursorForCursorPos(CursorPos(3, 1)).position(), edit.blockAtIndex(3).position() + 1);
  const CursorPos pos = edit.cursorPosForPosition(edit.blockAtIndex(5).position() + 1);
  EXPECT_EQ(pos, CursorPos(5, 1));
}

TEST(CodeTextEditTest, TextForARangeJoinsParagraphsWithLineBreaks) {
  CodeTextEdit edit;
  edit.setPlainText(QStringLiteral("ab\ncd"));
  // The second argument is a length: three characters from position 1 are "b", the break and "c".
  // A negative length gives a null string, and a length past the end is cut to the text there is.
  EXPECT_EQ(edit.textForRange(1, 3), QStringLiteral("b\nc"));
  EXPECT_EQ(edit.textForRange(0, 0), QString(QLatin1String("")));
  EXPECT_TRUE(edit.textForRange(1, -1).isNull());
  EXPECT_EQ(edit.textForRange(3, 100), QStringLiteral("cd"));
}

TEST(CodeTextEditTest, TheGutterCountsFromTheFirstChangeAndTakesTheMargin) {
  CodeTextEdit edit;
  edit.resize(300, 200);
  edit.setLineNumbersVisible(true);
  EXPECT_TRUE(edit.lineNumbersVisible());  // before the editor is shown
  // An empty document has one line, yet the gutter still counts none, because its count is first
  // set by a change of the text.
  EXPECT_EQ(edit.lineNumberGutter()->lineCount(), 0);
  EXPECT_EQ(edit.totalLines(), 1);
  EXPECT_EQ(LeftMargin(edit), edit.lineNumberGutter()->minimumSizeHint().width());
  edit.setPlainText(Numbered(120));
  EXPECT_EQ(edit.lineNumberGutter()->lineCount(), 120);
  edit.resize(310, 200);  // a resize lays the wider gutter out
  edit.show();
  QCoreApplication::processEvents();
  const QFontMetrics metrics(edit.lineNumberGutter()->annotationFont());
  // For 120 lines the margin is the width of "121", one past the last number, plus 10 pixels.
  EXPECT_EQ(LeftMargin(edit), metrics.horizontalAdvance(QStringLiteral("121")) + 10);
  edit.setLineNumbersVisible(false);
  EXPECT_EQ(LeftMargin(edit), 0);
  EXPECT_FALSE(edit.lineNumbersVisible());
  // The gutter scrolls with the text.
  edit.setLineNumbersVisible(true);
  // 120 lines are far taller than the 200 pixel editor, so the scroll bar can take 40 without
  // clamping it.
  edit.verticalScrollBar()->setValue(40);
  EXPECT_EQ(edit.lineNumberGutter()->scrollValue(), 40);
}

TEST(CodeTextEditTest, FindStepsThroughMatchesAndWrapsWhenAsked) {
  CodeTextEdit edit;
  edit.resize(300, 200);
  edit.show();
  edit.setPlainText(QStringLiteral("one two\none Two\nthree"));
  Findable::Options options;
  // The default options ignore case, so after "two" at 4 the next match is "Two" at 12. The third
  // search finds nothing further down and fails, since wrapping has not been asked for yet.
  ASSERT_TRUE(edit.find(QStringLiteral("two"), options));
  EXPECT_EQ(edit.textCursor().selectionStart(), 4);
  ASSERT_TRUE(edit.find(QStringLiteral("two"), options));
  EXPECT_EQ(edit.textCursor().selectionStart(), 12);
  EXPECT_FALSE(edit.find(QStringLiteral("two"), options));
  options.wrapFlags = Findable::WrapAround;
  // Starts from the match at 12, passes the end of the text and comes back to the match at 4.
  ASSERT_TRUE(edit.find(QStringLiteral("two"), options));
  EXPECT_EQ(edit.textCursor().selectionStart(), 4);
  options.flags = QTextDocument::FindBackward | QTextDocument::FindCaseSensitively;
  ASSERT_TRUE(edit.find(QStringLiteral("one"), options));
  EXPECT_EQ(edit.textCursor().selectionStart(), 8);
}

}  // namespace

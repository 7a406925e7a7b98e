/*
 * Checks how wide the line number gutter asks to be, which font it draws in, that wheel turns over
 * it scroll the text, and which format the white space highlighter applies. Width and font depend
 * on the gutter's own state, so those tests give it no parent; the wheel test needs a real text
 * edit as the parent to scroll.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include "desktop/gui/linenumbers.h"

namespace {

// Room is kept for the number after the last line: 9 lines need the width of "10", and an empty
// text that of "1". The other 10 pixels are the margins.
TEST(LineNumbersTest, TheGutterIsAsWideAsTheNextNumberAndItsMargins) {
  struct Case {
    int count;
    const char* widest;
  } cases[] = {{9, "10"}, {99, "100"}, {0, "1"}};
  for (const Case& c : cases) {
    LineNumbers gutter(nullptr);
    gutter.setLineCount(c.count);
    const int advance = QFontMetrics(gutter.annotationFont()).horizontalAdvance(QString::fromLatin1(c.widest));
    EXPECT_EQ(gutter.minimumSizeHint().width(), advance + 10) << c.count;
  }
}

// The sizes fit three quarters of the gutter's, rounded down and held between 8 and 12: 14 gives
// 10.5 and so 10, 24 gives 18 and so 12, 4 gives 3 and so 8.
TEST(LineNumbersTest, TheAnnotationFontShrinksWithTheGuttersFont) {
  struct Case {
    int points;
    int annotation;
  } cases[] = {{12, 9}, {14, 10}, {24, 12}, {4, 8}};
  for (const Case& c : cases) {
    LineNumbers gutter(nullptr);
    QFont f = gutter.font();
    f.setPointSize(c.points);
    gutter.setFont(f);
    EXPECT_EQ(gutter.annotationFont().pointSize(), c.annotation) << c.points;
    // The family comes from the application's font; the gutter's font supplies just the size.
    EXPECT_EQ(gutter.annotationFont().family(), QApplication::font().family());
  }
}

TEST(LineNumbersTest, AWheelTurnOverTheGutterScrollsTheText) {
  QPlainTextEdit text;
  text.resize(300, 120);
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("line %1").arg(i);
  text.setPlainText(lines.join(QLatin1Char('\n')));
  // The text edit owns the gutter as its child and deletes it.
  LineNumbers* gutter = new LineNumbers(&text);
  gutter->setGeometry(0, 0, 30, 100);
  ASSERT_EQ(text.verticalScrollBar()->value(), 0);
  // A vertical angle of -120 is one notch towards the user, which scrolls down.
  QWheelEvent wheel(QPointF(5, 5), gutter->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(gutter, &wheel);
  EXPECT_GT(text.verticalScrollBar()->value(), 0);
}

TEST(WhiteSpaceSyntaxHighlighterTest, RunsOfWhiteSpaceAreDarkGrey) {
  QTextDocument doc(QStringLiteral("a\t b"));
  WhiteSpaceSyntaxHighlighter* highlighter = new WhiteSpaceSyntaxHighlighter(&doc);
  highlighter->setDocument(&doc);
  // QSyntaxHighlighter puts off its first pass to the event loop, so the formats are forced here
  // before they are read.
  highlighter->rehighlight();
  const QVector<QTextLayout::FormatRange> ranges = doc.firstBlock().layout()->formats();
  // The tab at 1 and the space at 2 share one range of length 2.
  ASSERT_EQ(ranges.size(), 1);
  EXPECT_EQ(ranges.first().start, 1);
  EXPECT_EQ(ranges.first().length, 2);
  EXPECT_EQ(ranges.first().format.foreground().color(), QColor(Qt::darkGray));
}

}  // namespace

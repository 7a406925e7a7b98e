#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <ostream>

#include "desktop/gui/findtextdialog.h"
#include "desktop/gui/lightweighttextview.h"
#include "desktop/gui/linenumbers.h"
#include "desktop/gui/lwtvdocuments.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

void PrintTo(const CursorPos& p, std::ostream* os) { *os << '(' << p.line << ", " << p.column << ')'; }

namespace {

// Tells when it is deleted, to see who holds a shared document.
class TrackedDocument : public LWTVStringDocument {
 public:
  TrackedDocument(const QString& text, bool* deleted) : LWTVStringDocument(text), deleted(deleted) {}
  ~TrackedDocument() override { *deleted = true; }

 private:
  bool* deleted;
};

QString LineText(const LightweightTextView::Doc& doc, int line) {
  return doc.textWithChecks(CursorPos(line, 0), CursorPos(line + 1, 0));
}

// The viewport's left margin, where the gutter sits.
int LeftMargin(const LightweightTextView& view) { return view.viewport()->geometry().left() - view.frameWidth(); }

QString Lines(int count) {
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines.join(QLatin1Char('\n'));
}

TEST(LWTVDocumentTest, AStringDocumentIndexesItsLines) {
  struct Case {
    const char* text;
    int lines;
    CursorPos last;
    const char* line0;
  } cases[] = {
      {"", 1, {0, 0}, ""},
      {"a\nb", 2, {1, 1}, "a\n"},
      {"a\n", 2, {1, 0}, "a\n"},
      {"x\r\ny", 2, {1, 1}, "x\r\n"},
  };
  for (const Case& c : cases) {
    Ptr<LWTVStringDocument> doc(new LWTVStringDocument(QString::fromLatin1(c.text)));
    EXPECT_EQ(doc->lastPosition().line + 1, c.lines) << c.text;
    EXPECT_EQ(doc->lastPosition(), c.last) << c.text;
    EXPECT_EQ(LineText(*doc, 0), QString::fromLatin1(c.line0)) << c.text;
    EXPECT_FALSE(LineText(*doc, 0).isNull()) << c.text;
  }
  // The last line of "a\nb" has no break; the whole text reads back.
  Ptr<LWTVStringDocument> doc(new LWTVStringDocument(QStringLiteral("a\nb")));
  EXPECT_EQ(LineText(*doc, 1), QStringLiteral("b"));
  EXPECT_EQ(doc->textWithChecks(CursorPos(0, 0), doc->lastPosition()), QStringLiteral("a\nb"));
}

TEST(LWTVDocumentTest, ReadsAreClampedAndOrdered) {
  Ptr<LWTVStringDocument> doc(new LWTVStringDocument(QStringLiteral("ab\ncd")));
  EXPECT_EQ(doc->textWithChecks(CursorPos(-1, -1), CursorPos(0, 1)), QStringLiteral("a"));
  EXPECT_EQ(doc->textWithChecks(CursorPos(0, 1), CursorPos(7, 0)), QStringLiteral("b\ncd"));
  EXPECT_TRUE(doc->textWithChecks(CursorPos(1, 0), CursorPos(0, 1)).isNull());
  const QString empty = doc->textWithChecks(CursorPos(0, 1), CursorPos(0, 1));
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(empty.isNull());
  // A column past its line stops at the line's end.
  EXPECT_EQ(doc->textWithChecks(CursorPos(0, 9), CursorPos(1, 1)), QStringLiteral("c"));
}

TEST(LWTVDocumentTest, AListDocumentReadsAsIfEachLineEndedWithABreak) {
  Ptr<LWTVStringListDocument> doc(new LWTVStringListDocument({QStringLiteral("a"), QString()}));
  EXPECT_EQ(doc->lastPosition(), CursorPos(2, 0));
  EXPECT_EQ(doc->length(), 3);
  EXPECT_EQ(doc->textWithChecks(CursorPos(0, 0), CursorPos(1, 0)), QStringLiteral("a\n"));
  EXPECT_EQ(doc->textWithChecks(CursorPos(0, 0), doc->lastPosition()), QStringLiteral("a\n\n"));
  EXPECT_EQ(doc->textWithChecks(CursorPos(0, 1), CursorPos(0, 2)), QStringLiteral("\n"));

  Ptr<LWTVStringListDocument> none(new LWTVStringListDocument(QStringList()));
  EXPECT_EQ(none->lastPosition(), CursorPos(-1, -1));
  EXPECT_EQ(none->lastPositionWithChecks(), CursorPos(0, 0));
  LightweightTextView view;
  view.setDocument(none.get());
  EXPECT_EQ(view.toPlainText(), QString(QLatin1String("")));
  view.selectAll();
  EXPECT_EQ(view.selectionEndPosition(), CursorPos(0, 0));
  EXPECT_FALSE(view.hasSelection());
}

TEST(LWTVDocumentTest, OneDocumentInTwoViews) {
  bool deleted = false;
  auto* doc = new TrackedDocument(QStringLiteral("a"), &deleted);
  auto* first = new LightweightTextView;
  LightweightTextView second;
  first->setDocument(doc);
  second.setDocument(doc);
  doc->setText(QStringLiteral("a\nb\nc"));
  EXPECT_EQ(first->totalLines(), 3);
  EXPECT_EQ(second.totalLines(), 3);
  EXPECT_EQ(second.lineNumberGutter()->lineCount(), 3);
  // The document lives as long as a view holds it.
  delete first;
  EXPECT_FALSE(deleted);
  doc->setText(QStringLiteral("z"));
  EXPECT_EQ(second.toPlainText(), QStringLiteral("z"));
  second.setPlainText(QStringLiteral("other"));
  EXPECT_TRUE(deleted);
}

TEST(LWTVDocumentTest, RegisteringAViewTwiceIsIgnoredAndSaid) {
  Ptr<LWTVStringDocument> doc(new LWTVStringDocument(QStringLiteral("a")));
  LightweightTextView view;
  view.setDocument(doc.get());
  QxTest::CapturedWarnings debug(QtDebugMsg);
  doc->registerView(&view);
  ASSERT_EQ(debug.messages().size(), 1);
  EXPECT_TRUE(debug.messages().first().startsWith(QStringLiteral("LightweightTextView 0x")));
  EXPECT_TRUE(debug.messages().first().endsWith(QStringLiteral(" already registered! Ignoring.")));
  // One registration: one removal, then the second is refused.
  doc->unregisterView(&view);
  doc->unregisterView(&view);
  ASSERT_EQ(debug.messages().size(), 2);
  EXPECT_TRUE(debug.messages().last().endsWith(QStringLiteral(" never registered! Ignoring removal.")));
  doc->registerView(&view);  // the view unregisters itself when it goes
}

// A view in a window of fixed size, shown so that resizes reach it.
class LightweightTextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents();
  }
  LightweightTextView view;
};

TEST_F(LightweightTextViewTest, AnEmptyTextIsOneLine) {
  view.setPlainText(QString(QLatin1String("")));
  EXPECT_EQ(view.totalLines(), 1);
  EXPECT_EQ(view.documentSize().height(), view.lineHeight() + 8);
  view.setPlainText(QStringLiteral("a\n"));
  EXPECT_EQ(view.totalLines(), 2);
  LightweightTextView none;
  EXPECT_EQ(none.documentSize(), QSize(-1, -1));
  EXPECT_TRUE(none.toPlainText().isNull());
}

TEST_F(LightweightTextViewTest, OnlyACrossedLineBoundaryRebuildsTheWindow) {
  view.setPlainText(Lines(1000));
  const int lh = view.lineHeight();
  EXPECT_EQ(view.numberVisibleLines(), view.viewport()->height() / lh + 2);
  QTextDocument* window = view.findChild<QTextDocument*>();
  ASSERT_TRUE(window);
  // The window holds the visible lines only.
  EXPECT_EQ(window->toPlainText().count(QLatin1Char('\n')), view.numberVisibleLines());
  QSignalSpy rebuilds(window, &QTextDocument::contentsChanged);
  view.verticalScrollBar()->setValue(lh / 2);
  EXPECT_EQ(view.firstVisibleLine(), 0);
  EXPECT_EQ(rebuilds.count(), 0);
  view.verticalScrollBar()->setValue(lh * 10 + 1);
  EXPECT_EQ(view.firstVisibleLine(), 10);
  EXPECT_GT(rebuilds.count(), 0);
  EXPECT_TRUE(window->toPlainText().startsWith(QStringLiteral("line 11\n")));
  // The gutter scrolls with the text.
  EXPECT_EQ(view.lineNumberGutter()->scrollValue(), lh * 10 + 1);
}

TEST_F(LightweightTextViewTest, PositionsUnderPoints) {
  view.setPlainText(QStringLiteral("abc\nde\nfghij"));
  const int lh = view.lineHeight();
  const QPoint lineEnd = view.contentsPointForPosition(CursorPos(1, 2));
  struct Case {
    QPoint contents;
    CursorPos expected;
  } cases[] = {
      {{2, 4 + lh / 2}, {0, 0}},                      // the left inset
      {{lineEnd.x() + 40, 4 + lh + lh / 2}, {1, 2}},  // right of "de": its line break
      {{view.contentsPointForPosition(CursorPos(2, 3)).x() + 1, 4 + 2 * lh + 1}, {2, 3}},
      {{2, 4 + 50 * lh}, {2, 5}},                     // below the last line
      {{300, 4 + 50 * lh}, {2, 5}},
  };
  for (const Case& c : cases) {
    const CursorPos p = view.positionForContentsPoint(c.contents);
    EXPECT_EQ(p, c.expected) << c.contents.x() << "," << c.contents.y();
  }
  // Scrolled, a viewport point is a contents point plus the offset.
  view.setPlainText(Lines(100));
  view.verticalScrollBar()->setValue(lh * 20);
  EXPECT_EQ(view.positionForViewportPoint(QPoint(2, 4 + lh / 2)), CursorPos(20, 0));
}

TEST_F(LightweightTextViewTest, TabStopsBelowOneOrUnchangedAreIgnored) {
  view.setPlainText(QStringLiteral("\tx"));
  QSignalSpy changed(&view, &LightweightTextView::tabStopChanged);
  const QPoint before = view.contentsPointForPosition(CursorPos(0, 1));
  view.setTabStop(0);
  view.setTabStop(4);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(view.tabStop(), 4);
  view.setTabStop(8);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.first().first().toInt(), 8);
  const int x = QFontMetrics(view.font()).horizontalAdvance(QLatin1Char('x'));
  EXPECT_EQ(before.x(), 4 + 4 * x);
  EXPECT_EQ(view.contentsPointForPosition(CursorPos(0, 1)).x(), 4 + 8 * x);
  EXPECT_EQ(view.defaultTextOption().tabStopDistance(), 8 * x);
}

TEST(LightweightTextViewHiddenTest, TheGutterOfAHiddenViewIsNotVisible) {
  LightweightTextView view;
  QSignalSpy changed(&view, &LightweightTextView::lineNumbersVisibleChanged);
  view.setLineNumbersVisible(true);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_FALSE(changed.first().first().toBool());
  EXPECT_EQ(LeftMargin(view), view.lineNumberGutter()->minimumSizeHint().width());
  view.setLineNumbersVisible(false);
  EXPECT_EQ(LeftMargin(view), 0);
}

TEST(LightweightTextViewHiddenTest, AppendPutsOneBreakBetweenTexts) {
  LightweightTextView view;
  view.append(QString());
  EXPECT_TRUE(view.toPlainText().isNull());
  view.append(QStringLiteral("x"));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("x"));
  view.append(QStringLiteral("y"));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("x\ny"));
  EXPECT_EQ(view.totalLines(), 2);
}

TEST_F(LightweightTextViewTest, TheGutterWidensWithTheLineCount) {
  view.setLineNumbersVisible(true);
  view.setPlainText(Lines(9));
  const int narrow = LeftMargin(view);
  view.setPlainText(Lines(1000));
  const QFontMetrics metrics(view.lineNumberGutter()->annotationFont());
  EXPECT_EQ(LeftMargin(view), metrics.horizontalAdvance(QStringLiteral("1001")) + 10);
  EXPECT_GT(LeftMargin(view), narrow);
  EXPECT_EQ(view.lineNumberGutter()->width(), LeftMargin(view));
}

// Styles every odd line of its text, to show that the view applies them.
class StyledDocument : public LWTVStringDocument {
 public:
  using LWTVStringDocument::LWTVStringDocument;
  bool attributesForLines(QVector<StyleRecord*>& records, int firstLine) const override {
    for (int k = 0; k < records.size(); ++k) {
      if ((firstLine + k) % 2 == 0) continue;
      records[k]->attributes = StyleRecord::Bold;
      records[k]->background = Qt::yellow;
    }
    return true;
  }
};

TEST_F(LightweightTextViewTest, LineStylesComeFromTheDocument) {
  view.setDocument(new StyledDocument(Lines(10)));
  EXPECT_EQ(view.recordForLine(1).attributes, int(LightweightTextView::Doc::StyleRecord::Bold));
  EXPECT_EQ(view.recordForLine(1).background, QColor(Qt::yellow));
  EXPECT_EQ(view.recordForLine(2).attributes, 0);
  QTextDocument* window = view.findChild<QTextDocument*>();
  EXPECT_EQ(window->findBlockByNumber(1).begin().fragment().charFormat().fontWeight(), 75);
  EXPECT_NE(window->findBlockByNumber(2).begin().fragment().charFormat().fontWeight(), 75);
  // The bold line is measured in its bold font.
  const QFont bold = LightweightTextView::Doc::FontFromAttributes(view.font(), view.recordForLine(1));
  EXPECT_EQ(view.contentsPointForPosition(CursorPos(1, 4)).x(),
            4 + LightweightTextView::Doc::StringWidth(bold, 0, QStringLiteral("line")));
  // The plain document's lines carry none.
  view.setPlainText(Lines(10));
  EXPECT_EQ(view.recordForLine(1).attributes, 0);
  EXPECT_FALSE(view.recordForLine(1).background.isValid());
}

TEST(LightweightTextViewMeasureTest, WidthsAndHits) {
  QFont font = QApplication::font();
  const QFontMetrics m(font);
  const int a = m.horizontalAdvance(QLatin1Char('a'));
  const int tab = 8 * a;
  EXPECT_EQ(LightweightTextView::Doc::StringWidth(font, tab, QString()), 0);
  EXPECT_EQ(LightweightTextView::Doc::StringWidth(font, tab, QStringLiteral("a\t")), tab);
  EXPECT_EQ(LightweightTextView::Doc::StringWidth(font, tab, QStringLiteral("\t")), tab);
  EXPECT_EQ(LightweightTextView::Doc::StringWidth(font, 0, QStringLiteral("a\ta")), 2 * a);
  EXPECT_EQ(LightweightTextView::Doc::CharAtPixel(font, tab, QString(), 5), 0);
  EXPECT_EQ(LightweightTextView::Doc::CharAtPixel(font, tab, QStringLiteral("aaa"), a + 1), 1);
  EXPECT_EQ(LightweightTextView::Doc::CharAtPixel(font, tab, QStringLiteral("aaa"), 100 * a), 2);
}

TEST(LightweightTextViewScreenTest, OnScreenAThousandLinesSearchedFromTheFindDialog) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* view = new LightweightTextView;
  layout->addWidget(view);
  view->setLineNumbersVisible(true);
  view->setPlainText(Lines(1000));
  window.resize(640, 420);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  FindTextDialog* dialog = new FindTextDialog(view, FindTextDialog::StandardFlags());
  dialog->setTargetObject(view);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // Over the text, where the match will be shown.
  const QPoint middle = view->viewport()->mapToGlobal(view->viewport()->rect().center());
  dialog->move(middle - QPoint(dialog->frameGeometry().width() / 3, dialog->frameGeometry().height() / 2));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog->frameGeometry().contains(middle); }));

  dialog->setSearchString(QStringLiteral("line 500"));
  dialog->findNext();
  EXPECT_EQ(view->selectionStartPosition(), CursorPos(499, 0));
  EXPECT_EQ(view->selectedText(), QStringLiteral("line 500"));
  EXPECT_TRUE(GuiTest::TextOf(dialog, "status").isEmpty());
  // The selected line is inside the viewport.
  const QRect match = view->cursorRect();
  EXPECT_TRUE(view->viewport()->rect().contains(match)) << match.y();
  const QRect global(view->viewport()->mapToGlobal(match.topLeft()), match.size());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !dialog->frameGeometry().intersects(global); }));
  // The gutter: as wide as the next number and its margins, and shown.
  const QFontMetrics metrics(view->lineNumberGutter()->annotationFont());
  EXPECT_TRUE(view->lineNumbersVisible());
  EXPECT_EQ(view->lineNumberGutter()->width(), metrics.horizontalAdvance(QStringLiteral("1001")) + 10);
  EXPECT_EQ(view->viewport()->geometry().left() - view->frameWidth(), view->lineNumberGutter()->width());
  QCoreApplication::processEvents();
  EXPECT_FALSE(GuiTest::SaveGrab(&window).isEmpty());
  EXPECT_FALSE(GuiTest::SaveGrab(dialog, QStringLiteral("dialog")).isEmpty());
}

}  // namespace

#include "desktop/gui/codetextedit.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>

#include "desktop/gui/linenumbers.h"
#include "desktop/settings/platform.h"

QString FormatTextAsHTML(const QString& text, bool red) {
  QString html = text.toHtmlEscaped();
  html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  html.replace(QLatin1Char('\t'), QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;"));
  if (red) html = QLatin1String("<font color=\"red\">") + html + QLatin1String("</font>");
  return html;
}

CodeTextEdit::CodeTextEdit(QWidget* parent) : QTextEdit(parent) {
  setLineWrapMode(QTextEdit::NoWrap);
  setAcceptRichText(false);
  lineNumbers = new LineNumbers(this);
  lineNumbers->setObjectName(QStringLiteral("lineNumbers"));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CodeTextEdit::scrollLineNumbersToScrollbarValue);
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &CodeTextEdit::rangeChanged);
  connect(document(), &QTextDocument::blockCountChanged, lineNumbers, &LineNumbers::setLineCount);
  setLineNumbersVisible(false);
  setTabInsertsSpaces(false);
  setTabStop(4);
  auto* highlighter = new WhiteSpaceSyntaxHighlighter(this);
  highlighter->setDocument(document());
}

// ---- tabs, font and gutter

void CodeTextEdit::setTabStop(int value) {
  if (value < 1 || value == tabStopChars) return;
  tabStopChars = value;
  emit tabStopChanged(value);
  updateTabStopWidth();
}

void CodeTextEdit::updateTabStopWidth() {
  if (tabStopChars < 1) return;
  setTabStopDistance(QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * tabStopChars);
}

void CodeTextEdit::setTabInsertsSpaces(bool spaces) { spacesForTabs = spaces; }

void CodeTextEdit::setFont(const QFont& f) {
  QWidget::setFont(f);
  updateTabStopWidth();
  layoutLineNumbers();
}

bool CodeTextEdit::lineNumbersVisible() const { return lineNumbers && !lineNumbers->isHidden(); }

void CodeTextEdit::setLineNumbersVisible(bool visible) {
  lineNumbers->setVisible(visible);
  layoutLineNumbers();
}

void CodeTextEdit::layoutLineNumbers() {
  if (lineNumbers->isHidden()) {
    setViewportMargins(0, 0, 0, 0);
    return;
  }
  const int fw = frameWidth();
  const int width = lineNumbers->minimumSizeHint().width();
  lineNumbers->move(fw, fw);
  setViewportMargins(width, 0, 0, 0);
  lineNumbers->resize(width, viewport()->height());
}

// ---- the vertical position

int CodeTextEdit::verticalPixelValue() const { return verticalScrollBar()->value(); }

void CodeTextEdit::setVerticalPixelValue(int value) {
  if (verticalScrollBar()->maximum() >= value) {
    pendingVerticalPixelValue = -1;
    verticalScrollBar()->setValue(value);
  } else {
    pendingVerticalPixelValue = value;
  }
}

void CodeTextEdit::rangeChanged(int min, int max) {
  if (min < pendingVerticalPixelValue && pendingVerticalPixelValue <= max)
    verticalScrollBar()->setValue(pendingVerticalPixelValue);
}

void CodeTextEdit::scrollLineNumbersToScrollbarValue(int value) { lineNumbers->setScrollValue(value); }

void CodeTextEdit::scrollContentsBy(int dx, int dy) {
  QTextEdit::scrollContentsBy(dx, dy);
  if (dy != 0) emit verticalPixelValueChanged(verticalPixelValue());
}

QPoint CodeTextEdit::contentsPointForViewportPoint(const QPoint& point) const {
  return point + QPoint(horizontalScrollBar()->value(), verticalPixelValue());
}

QPoint CodeTextEdit::viewportPointForContentsPoint(const QPoint& point) const {
  return point - QPoint(horizontalScrollBar()->value(), verticalPixelValue());
}

// ---- events

void CodeTextEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Tab && spacesForTabs) {
    QTextCursor cursor = textCursor();
    cursor.insertText(QString(tabStopChars - cursor.positionInBlock() % tabStopChars, QLatin1Char(' ')));
    setTextCursor(cursor);
    event->accept();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void CodeTextEdit::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateTabStopWidth();
}

void CodeTextEdit::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  layoutLineNumbers();
}

// ---- the document

QTextBlock CodeTextEdit::blockAtIndex(int index) const {
  return document() ? document()->findBlockByNumber(index) : QTextBlock();
}

QRectF CodeTextEdit::lineBoundingRectF(int line) const {
  return document()->documentLayout()->blockBoundingRect(blockAtIndex(line));
}

QTextCursor CodeTextEdit::textCursorForCursorPos(const CursorPos& pos) const {
  QTextCursor cursor(blockAtIndex(pos.line));
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, pos.column);
  return cursor;
}

CursorPos CodeTextEdit::cursorPosForPosition(int position) const {
  const QTextBlock block = document()->findBlock(position);
  return CursorPos(block.blockNumber(), position - block.position());
}

QSize CodeTextEdit::documentSize() const { return document()->size().toSize(); }

int CodeTextEdit::totalLines() const { return document()->blockCount(); }

int CodeTextEdit::documentHeight() const { return totalLines() * Platform::lineHeight(fontMetrics()) + 8; }

QTextOption CodeTextEdit::defaultTextOption() const { return document()->defaultTextOption(); }

void CodeTextEdit::setDefaultTextOption(const QTextOption& option) { document()->setDefaultTextOption(option); }

QString CodeTextEdit::textForRange(int start, int length) const {
  if (length < 0) return QString();
  // The last position is after the document's final paragraph separator.
  const int end = document()->characterCount() - 1;
  QTextCursor cursor(document());
  cursor.setPosition(qBound(0, start, end));
  cursor.setPosition(qBound(0, start + length, end), QTextCursor::KeepAnchor);
  return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// ---- selecting lines

void CodeTextEdit::takeAndShow(const QTextCursor& cursor) {
  setTextCursor(cursor);
  ensureCursorVisible();
}

void CodeTextEdit::selectAndShowLine(int line) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, line);
  cursor.movePosition(QTextCursor::EndOfBlock);
  cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
  takeAndShow(cursor);
}

void CodeTextEdit::selectAndShowLines(int lineNumber, int numLines) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  if (numLines >= 1) {
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, lineNumber + numLines - 1);
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::PreviousBlock, QTextCursor::KeepAnchor, numLines - 1);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
  }
  takeAndShow(cursor);
}

// ---- find

bool CodeTextEdit::findMatchesExtendedOptions(const QTextCursor&, QWidget*) const { return true; }

bool CodeTextEdit::find(const QString& text, const Findable::Options& options) {
  if (options.wrapFlags & Findable::WrapAround)
    moveCursor(options.flags & QTextDocument::FindBackward ? QTextCursor::End : QTextCursor::Start);
  for (;;) {
    if (!QTextEdit::find(text, options.flags)) return false;
    if (findMatchesExtendedOptions(textCursor(), options.extendedOptions)) break;
  }
  const QRect local = cursorRect();
  emitBlockRectSlot(QRect(viewport()->mapToGlobal(local.topLeft()), local.size()));
  return true;
}

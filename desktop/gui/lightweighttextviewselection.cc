// The lightweight text view's selection, mouse and keys, copying, the
// context menu, the copy commands and find, with the document's search.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include "desktop/core/util/stringutil.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/lightweighttextview.h"

namespace {

bool IsSeparator(QChar c) { return c.isSpace() || c.isPunct(); }

// Whole words are bounded by nothing, a space or punctuation.
bool IsWholeWord(const QString& line, int at, int length) {
  if (at > 0 && !IsSeparator(line.at(at - 1))) return false;
  const int after = at + length;
  return after >= line.length() || IsSeparator(line.at(after));
}

}  // namespace

// ---- the document's search

bool LightweightTextView::Doc::find(const QString& needle, QTextDocument::FindFlags flags, const CursorPos& from,
                                    CursorPos* start, CursorPos* end) const {
  if (needle.isEmpty()) return false;
  const int last = lastPosition().line;
  const Qt::CaseSensitivity cs = CoreStringUtil::ToCaseSensitivity(flags & QTextDocument::FindCaseSensitively);
  const bool forward = !(flags & QTextDocument::FindBackward);
  const bool whole = flags & QTextDocument::FindWholeWords;
  int col = from.column;
  for (int line = from.line; line >= 0 && line <= last; line += forward ? 1 : -1) {
    QString t = textWithChecks(CursorPos(line, 0), CursorPos(line + 1, 0));
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    int found = -1;
    if (forward) {
      // A start at or past the line's end goes on with the next line: a
      // match that ends the line is not found again from its line break.
      for (int d = col < t.length() ? t.indexOf(needle, qMax(0, col), cs) : -1; d >= 0;
           d = t.indexOf(needle, d + 1, cs)) {
        if (!whole || IsWholeWord(t, d, needle.length())) {
          found = d;
          break;
        }
      }
      col = 0;
    } else if (!t.isEmpty()) {
      if (col > t.length() - 1) col = t.length() - 1;
      for (int d = t.lastIndexOf(needle, col, cs); d >= 0; d = d > 0 ? t.lastIndexOf(needle, d - 1, cs) : -1) {
        if (!whole || IsWholeWord(t, d, needle.length())) {
          found = d;
          break;
        }
      }
      col = -1;
    } else {
      col = -1;
    }
    if (found >= 0) {
      if (start && end) {
        *start = CursorPos(line, found);
        *end = CursorPos(line, found + needle.length());
      }
      return true;
    }
  }
  return false;
}

// ---- selection

bool LightweightTextView::hasSelection() const {
  return selectionStart.isValid() && selectionEnd.isValid() && selectionStart < selectionEnd;
}

void LightweightTextView::setSelection(const CursorPos& a, const CursorPos& b) {
  if (!doc) return;
  const CursorPos last = doc->lastPositionWithChecks();
  auto clamp = [&last](CursorPos p) {
    if (p.line < 0 || (p.line == 0 && p.column < 0)) p = CursorPos(0, 0);
    if (p > last) p = last;
    return p;
  };
  selectionStart = clamp(a);
  selectionEnd = clamp(b);
  updateLocalSelection();
  viewport()->update();
}

void LightweightTextView::clearSelection() { setSelection(CursorPos(), CursorPos()); }

void LightweightTextView::selectAll(const QVariant&) {
  if (doc) setSelection(CursorPos(0, 0), doc->lastPositionWithChecks());
}

QString LightweightTextView::selectedText() const {
  return doc ? doc->textWithChecks(selectionStart, selectionEnd) : QString();
}

void LightweightTextView::copy(const QVariant&) {
  if (hasSelection()) QApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void LightweightTextView::copyToFind(const QVariant&) {
  QClipboard* clipboard = QApplication::clipboard();
  if (hasSelection() && clipboard->supportsFindBuffer()) clipboard->setText(selectedText(), QClipboard::FindBuffer);
}

void LightweightTextView::selectAndShowLine(int line) {
  if (!doc) return;
  line = qBound(0, line, qMax(0, doc->lastPosition().line));
  setSelection(CursorPos(line, 0), CursorPos(line + 1, 0));
  ensureSelectionVisible();
}

CursorPos LightweightTextView::endOfWordUnderPosition(const CursorPos& pos) const {
  if (!doc) return CursorPos();
  const CursorPos last = doc->lastPositionWithChecks();
  if (pos >= last) return last;
  if (!pos.isValid()) return CursorPos();
  const QString t = lineText(pos.line);
  if (pos.column >= t.length()) return CursorPos(pos.line, t.length());
  const bool sep = IsSeparator(t.at(pos.column));
  int i = qMin(pos.column + 1, t.length());
  while (i < t.length() && IsSeparator(t.at(i)) == sep) ++i;
  return CursorPos(pos.line, i);
}

CursorPos LightweightTextView::startOfWordUnderPosition(const CursorPos& pos) const {
  if (!doc) return CursorPos();
  const CursorPos last = doc->lastPositionWithChecks();
  if (pos >= last) return last;
  if (!pos.isValid()) return CursorPos();
  const QString t = lineText(pos.line);
  if (pos.column >= t.length()) return CursorPos(pos.line, t.length());
  const bool sep = IsSeparator(t.at(pos.column));
  int i = qMax(pos.column - 1, 0);
  while (i >= 0 && IsSeparator(t.at(i)) == sep) --i;
  return CursorPos(pos.line, i + 1);
}

void LightweightTextView::gotoPreviousLetter(CursorPos* pos) const {
  if (!pos) return;
  if (pos->line < 0 || *pos == CursorPos(0, 0)) {
    *pos = CursorPos(0, 0);
  } else if (pos->column > 0) {
    --pos->column;
  } else if (pos->line > 0) {
    --pos->line;
    pos->column = lineText(pos->line).length() - 1;
  }
}

void LightweightTextView::gotoNextLetter(CursorPos* pos) const {
  if (!pos) return;
  pos->line = qMax(0, pos->line);
  pos->column = qMax(0, pos->column);
  if (!doc || doc->lastPosition().line == -1) {
    *pos = CursorPos(0, 0);
    return;
  }
  ++pos->column;
  if (pos->column >= lineText(pos->line).length() && pos->line < doc->lastPositionWithChecks().line) {
    ++pos->line;
    pos->column = 0;
  }
}

void LightweightTextView::advanceCursor(CursorPos* pos, bool forward) const {
  if (forward)
    gotoNextLetter(pos);
  else
    gotoPreviousLetter(pos);
}

QRect LightweightTextView::cursorRect() const {
  return contentsRectForTextRange(selectionStart, selectionEnd).translated(-scrollOffset);
}

// ---- mouse

void LightweightTextView::setSelectionForViewportPoint(const QPoint& q) {
  if (selectionMode == 0) return;
  const QSize size = viewport()->size();
  auto overshoot = [](int v, int extent) { return v < 0 ? v : (v > extent - 1 ? v - (extent - 1) : 0); };
  const int dx = overshoot(q.x(), size.width());
  const int dy = overshoot(q.y(), size.height());
  const CursorPos p = positionForViewportPoint(q);
  if (selectionMode == 1) {
    anchorEnd = p;
    if (anchorStart < p)
      setSelection(anchorStart, p);
    else
      setSelection(p, anchorStart);
  } else if (selectionMode == 2) {
    if (p < anchorStart) {
      const CursorPos s = startOfWordUnderPosition(p);
      if (!s.isValid()) return;
      setSelection(s, anchorEnd);
    } else {
      const CursorPos e = endOfWordUnderPosition(p);
      if (!e.isValid()) return;
      setSelection(anchorStart, e);
    }
  } else if (selectionMode == 3) {
    if (p < anchorStart)
      setSelection(CursorPos(p.line, 0), anchorEnd);
    else
      setSelection(anchorStart, CursorPos(p.line + 1, 0));
  }
  if (dx != 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
  if (dy != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void LightweightTextView::selectAndScrollForCurrentMousePoint() {
  if (selectionMode != 0) setSelectionForViewportPoint(viewport()->mapFromGlobal(QCursor::pos()));
}

void LightweightTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) return;
  const CursorPos p = positionForViewportPoint(event->pos());
  if (tripleClickTimer.isActive()) {
    selectionMode = 3;
    anchorStart = CursorPos(p.line, 0);
    anchorEnd = CursorPos(p.line + 1, 0);
    setSelection(anchorStart, anchorEnd);
  } else if (selectionStart <= p && p < selectionEnd) {
    dragTimer.start(QApplication::startDragTime());
    pressPoint = event->pos();
  } else {
    clearSelection();
    selectionMode = 1;
    anchorStart = p;
    anchorEnd = CursorPos(p.line, p.column + 1);
  }
  event->accept();
}

void LightweightTextView::mouseMoveEvent(QMouseEvent* event) {
  if (dragTimer.isActive()) {
    if ((event->pos() - pressPoint).manhattanLength() > QApplication::startDragDistance()) {
      dragTimer.stop();
      startDragOfSelectedText();
    }
  } else {
    const bool outside = !QRect(QPoint(0, 0), viewport()->size()).contains(event->pos());
    if (!autoScrollTimer.isActive() && outside)
      autoScrollTimer.start();
    else if (autoScrollTimer.isActive() && !outside)
      autoScrollTimer.stop();
    setSelectionForViewportPoint(event->pos());
  }
  event->accept();
}

void LightweightTextView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) return;
  // A click inside the selection that did not become a drag.
  if (selectionMode == 0 && event->button() == Qt::LeftButton) clearSelection();
  dragTimer.stop();
  autoScrollTimer.stop();
  selectionMode = 0;
  anchorStart = anchorEnd = CursorPos();
  pressPoint = QPoint(0, 0);
  event->accept();
}

void LightweightTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  tripleClickTimer.start(QApplication::doubleClickInterval());
  const CursorPos p = positionForViewportPoint(event->pos());
  dragTimer.stop();
  selectionMode = 2;
  anchorStart = startOfWordUnderPosition(p);
  anchorEnd = endOfWordUnderPosition(p);
  setSelection(anchorStart, anchorEnd);
  event->accept();
}

void LightweightTextView::startDragOfSelectedText() {
  auto* data = new QMimeData;
  data->setText(selectedText());
  startDrag(data);
}

void LightweightTextView::startDrag(QMimeData* data) {
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

// ---- keys, menu and commands

void LightweightTextView::keyPressEvent(QKeyEvent* event) {
  const bool control = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (key == Qt::Key_F16) {
    copy();
  } else if (control && (key == Qt::Key_Home || key == Qt::Key_End)) {
    const CursorPos at = key == Qt::Key_Home || !doc ? CursorPos(0, 0) : doc->lastPositionWithChecks();
    setSelection(at, at);
    ensureTextRangeVisible(at, at);
  } else if (control && key == Qt::Key_A) {
    selectAll();
  } else if (control && key == Qt::Key_C) {
    copy();
  } else if (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_A || key == Qt::Key_C) {
    // Consumed: the view has no caret to move and no text to type into.
  } else {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  event->accept();
}

QMenu* LightweightTextView::createStandardContextMenu() {
  if (!contextMenu) {
    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("contextMenu"));
  }
  contextMenu->clear();
  QAction* copyAction = contextMenu->addAction(tr("&Copy"), this, [this] { copy(); });
  copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  copyAction->setEnabled(hasSelection());
  QAction* allAction = contextMenu->addAction(tr("Select &All"), this, [this] { selectAll(); });
  allAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  return contextMenu;
}

void LightweightTextView::contextMenuEvent(QContextMenuEvent* event) {
  createStandardContextMenu()->popup(event->globalPos());
  event->accept();
}

void LightweightTextView::customizeAction(const StringID& command, QAction* action) {
  if (command == CMD_COPY || command == CMD_COPY_TO_FIND) action->setEnabled(hasSelection());
}

// ---- find

bool LightweightTextView::findMatchesExtendedOptions(const CursorPos&, const CursorPos&, QWidget*) const {
  return true;
}

bool LightweightTextView::find(const QString& text, const Findable::Options& options) {
  if (!doc) return false;
  const bool forward = !(options.flags & QTextDocument::FindBackward);
  CursorPos s;
  if (options.wrapFlags & Findable::WrapAround) {
    s = CursorPos(0, 0);
    if (!forward) {
      s = doc->lastPositionWithChecks();
      gotoPreviousLetter(&s);
    }
  } else if (hasSelection()) {
    s = selectionStart;
    if (!forward && s == CursorPos(0, 0)) return false;
    advanceCursor(&s, forward);
  } else {
    s = positionForContentsPoint(scrollOffset);
  }
  CursorPos start;
  CursorPos end;
  for (;;) {
    if (!doc->find(text, options.flags, s, &start, &end)) {
      if (hasSelection()) clearSelection();
      return false;
    }
    if (findMatchesExtendedOptions(start, end, options.extendedOptions)) break;
    CursorPos next = start;
    advanceCursor(&next, forward);
    // At either end of the text a rejected match would be found for ever.
    if (next == start) return false;
    s = next;
  }
  setSelection(start, end);
  const QRect local = cursorRect();
  QRect rect(viewport()->mapToGlobal(local.topLeft()), local.size());
  rect.translate(ensureSelectionVisible());
  emitBlockRectSlot(rect);
  return true;
}

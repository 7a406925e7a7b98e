// How the swoosh view paints its panes and canvases and sizes the panes'
// horizontal ranges.

#include <QDateTime>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <QWheelEvent>

#include "desktop/gui/drawingutil.h"
#include "desktop/windows/swoosh/swooshview.h"

namespace {

// Milliseconds redrawSwoosh may spend on one paint; it reads the clock once per kRowsPerClockCheck
// rows, not on each row.
const int kCanvasBudgetMs = 100;
const int kRowsPerClockCheck = 100;

}  // namespace

// A parent that is not a SwooshView leaves mView null, and the paint and wheel handlers then do
// nothing.
SwooshCanvas::SwooshCanvas(SplitterType type, int index, QWidget* parent)
    : GridSplitterHandle(type, index, parent), mView(qobject_cast<SwooshView*>(parent)) {
  setUpdatesEnabled(true);
}

void SwooshCanvas::paintEvent(QPaintEvent*) {
  if (mView) mView->redrawSwoosh(this);
}

void SwooshCanvas::wheelEvent(QWheelEvent* event) {
  if (mView) mView->handleWheelEvent(event);
}

QLabel* CreateLegend(QWidget* parent, const QColor& outer, const QColor& inner) {
  QPixmap pixmap(16, 16);
  QPainter p(&pixmap);
  p.fillRect(QRect(0, 0, 16, 16), QBrush(outer, Qt::SolidPattern));
  p.fillRect(QRect(QPoint(2, 2), QPoint(13, 13)), QBrush(inner, Qt::SolidPattern));
  // The painter has to finish before the pixmap is handed to the label. The inner square covers
  // pixels 2 to 13, which leaves a 2-pixel outer frame.
  p.end();
  auto* label = new QLabel(parent);
  label->setPixmap(pixmap);
  return label;
}

// Column handles become canvases and row handles stay plain. Canvas k joins panes k and k+1, so
// the last has no right neighbour and gets width 0: with three panes, canvases 0 and 1 get
// mCanvasWidth and canvas 2 gets none. Equal minimum and maximum fix the width.
GridSplitterHandle* SwooshView::createSplitterHandle(SplitterType t, int index, QWidget* parent) {
  if (t == ROW_SPLITTER) return GridSplitter::createSplitterHandle(t, index, parent);
  auto* c = new SwooshCanvas(t, index, parent);
  c->setObjectName(QStringLiteral("canvas%1").arg(index));
  int w = index == mPaneCount - 1 ? 0 : mCanvasWidth;
  c->setMinimumWidth(w);
  c->setMaximumWidth(w);
  return c;
}

void SwooshView::redraw(int paneIndex) {
  auto* pane = qobject_cast<SwooshPane*>(getWidget(mPaneRow, paneIndex));
  if (!pane || !pane->mTopRow) return;
  QPainter painter(pane->viewport());
  const int v = mMasterScrollBar ? mMasterScrollBar->value() : 0;
  const int h = pane->horizontalScrollBar()->value();
  // Adding h here cancels the h taken off the text's left edge below, so a text rectangle still
  // reaches past the viewport's right edge when scrolled.
  const int right = pane->viewport()->width() - 1 + h;
  const int bottomLimit = pane->viewport()->height();
  Obj::Stash* st = stash();
  QFont baseFont = painter.font();
  for (SwooshRow* row = pane->mTopRow; row; row = row->nextRow(SHOWN, 0, SwooshRow::PANE_ANY)) {
    if (row->testStatus(SwooshRow::STATUS_FILTERED) || !row->inPane(paneIndex)) continue;
    row->aboutToDraw(paneIndex, st);
    SwooshRow::DrawCommands dc = row->calcDrawCommands(paneIndex, mFilterMask);
    if (!dc.bgColor) dc.bgColor = &SwooshRow::white;
    SwooshRow::PaneProps* pp = row->getPaneProps(paneIndex);
    int y = (pp ? pp->y : 0) + mTopMargin + pane->mYOffset - v;
    // Stopping here relies on y growing in row order. Rows outside this pane are skipped earlier,
    // so their positions can't end the loop.
    if (y > bottomLimit) break;

    // QRect corners are inclusive: y 40 with a row height of 20 covers 40 to 59. The top row also
    // fills the margin above it, and a row without a bottom border fills one more pixel line, here
    // 60.
    QRect rect(QPoint(0, y), QPoint(right, y + mRowHeight - 1));
    if (row == pane->mTopRow) rect.setTop(y - mTopMargin);
    if (!dc.bottomColor && dc.bottomWidth == 0) rect.setBottom(rect.bottom() + 1);
    painter.fillRect(rect, QBrush(*dc.bgColor, Qt::SolidPattern));

    const int x1 = 0, x2 = right, y1 = rect.top(), y2 = rect.bottom();
    // A zero width must be caught here because QPen draws width 0 as a one-pixel cosmetic line.
    auto line = [&](const QColor* c, int w, QPoint a, QPoint b) {
      if (!c || w == 0) return;
      painter.setPen(QPen(*c, w));
      painter.drawLine(a, b);
    };
    int tw = dc.topWidth, bw = dc.bottomWidth, sw = dc.sideWidth;
    line(dc.topColor, tw, QPoint(x1 + tw - 1, y1 + tw - 1), QPoint(x2 - tw + 2, y1 + tw - 1));
    line(dc.bottomColor, bw, QPoint(x1 + bw - 1, y2 - bw + 2), QPoint(x2 - bw + 2, y2 - bw + 2));
    line(dc.sideColor, sw, QPoint(x1 + sw - 1, y1 + sw - 1), QPoint(x1 + sw - 1, y2 - sw + 2));
    line(dc.sideColor, sw, QPoint(x2 - sw + 2, y1 + sw - 1), QPoint(x2 - sw + 2, y2 - sw + 2));

    if (row == mFocusRow && paneIndex == mFocusPane) {
      QStyleOptionFocusRect fo;
      fo.rect = rect;
      fo.state = QStyle::State_HasFocus | QStyle::State_Item | QStyle::State_KeyboardFocusChange;
      fo.backgroundColor = *dc.bgColor;
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, &painter, this);
    }

    const int ind = indent(row);
    // Such a row keeps its background, borders and focus frame but gets no branch, icon or text.
    if (ind == -1) continue;
    painter.setPen(Qt::black);
    QStyleOptionViewItem opt;
    const SwooshRow::Criteria shownHere(SHOWN, 0, paneIndex);
    int level = ind - 1;
    // Each ancestor with a further sibling shown in this pane gets a connecting line in its own
    // column, one step left per generation. At indent 2 the parent is tested for column 1 and the
    // grandparent for column 0.
    for (SwooshRow* a = row->parent; a && level >= 0; a = a->parent, --level) {
      if (!FindSibling_if(a, shownHere)) continue;
      int cx = level * mIndentWidth + mLeftMargin - h;
      opt.rect = QRect(QPoint(cx, y), QPoint(cx + mIndentWidth - 1, y + mRowHeight - 1));
      opt.state = QStyle::State_Sibling;
      style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, &painter, this);
    }
    const int x0 = mLeftMargin - h + ind * mIndentWidth;
    opt.rect = QRect(QPoint(x0, y), QPoint(x0 + mIndentWidth - 1, y + mRowHeight - 1));
    opt.state = QStyle::State_Item;
    if (row->firstChild) {
      opt.state |= QStyle::State_Children;
      if (row->getProperty(SwooshRow::OPEN)) opt.state |= QStyle::State_Open;
    }
    if (FindSibling_if(row, shownHere)) opt.state |= QStyle::State_Sibling;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, &painter, this);

    QPixmap icon;
    pane->getDrawIcon(row, &icon, st);
    if (!icon.isNull()) painter.drawPixmap(x0 + mIndentWidth, y, icon);

    // Starting from a copy of the base font keeps one row's font changes from carrying over to the
    // next row.
    QFont font = baseFont;
    row->getDrawFont(paneIndex, &font);
    painter.setFont(font);
    painter.setPen(dc.fgColor ? *dc.fgColor : SwooshRow::black);
    QString text = row->getDrawText(paneIndex);
    if (text.isEmpty()) {
      text = row->name;
      blankRowDetected(row, paneIndex);
    }
    QString text2 = row->getDrawText2(paneIndex);
    if (!text2.isEmpty()) text += QLatin1String("    ") + text2;
    // Text starts at the same offset whether or not an icon was drawn, so it lines up between rows
    // of equal indent.
    const int tx = x0 + mIndentWidth + 22;
    painter.drawText(QRect(QPoint(tx, y), QPoint(tx + right, y + mRowHeight - 1)),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
}

// Gives the edges of a row's band on one side of a canvas; pane->y() turns pane positions into
// canvas ones. A row absent from the pane gets equal top and bottom, so its band narrows to a
// point there. Until the first present row, positions move up by mTopMargin. With y 30, margin 4
// and height 20, that first row spans 26 to 50, a later one 30 to 50. The caller must keep *first
// across the rows of one paint.
void SwooshView::calcSwooshY(SwooshRow* row, int paneIndex, bool* first, int* top, int* bottom) const {
  SwooshPane* pane = getPane(paneIndex);
  SwooshRow::PaneProps* pp = row->getPaneProps(paneIndex);
  int y = (pane ? pane->mYOffset + pane->y() : 0) + mTopMargin -
          (mMasterScrollBar ? mMasterScrollBar->value() : 0) + (pp ? pp->y : 0);
  bool present = row->inPane(paneIndex);
  if (!*first) {
    *top = y;
    *bottom = present ? y + mRowHeight : y;
    return;
  }
  *top = y - mTopMargin;
  if (present) {
    *bottom = y + mRowHeight;
    *first = false;
  } else {
    *bottom = y - mTopMargin;
  }
}

// Falls back to mHeadRow when either pane or its top row is missing; that may be null, so
// redrawSwoosh tests the result.
SwooshRow* SwooshView::getTopRow(int leftPane, int rightPane) const {
  auto* l = qobject_cast<SwooshPane*>(getWidget(mPaneRow, leftPane));
  auto* r = qobject_cast<SwooshPane*>(getWidget(mPaneRow, rightPane));
  if (!l || !r || !l->mTopRow || !r->mTopRow) return mHeadRow;
  if (l->mTopRow == r->mTopRow) return l->mTopRow;
  auto at = [](SwooshPane* p) {
    SwooshRow::PaneProps* pp = p->mTopRow->getPaneProps(p->mPanePos);
    return (pp ? pp->y : 0) - p->mYOffset;
  };
  return at(r) <= at(l) ? r->mTopRow : l->mTopRow;
}

void SwooshView::redrawSwoosh(SwooshCanvas* canvas) {
  const int w = canvas->width();
  const int left = canvas->handleIndex();
  const int rightPane = std::min(left + 1, mPaneCount);
  auto* lp = qobject_cast<SwooshPane*>(getWidget(mPaneRow, left));
  if (!lp || !qobject_cast<SwooshPane*>(getWidget(mPaneRow, rightPane))) return;
  QPainter painter(canvas);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::white);
  const int paneTop = lp->y();
  const int paneBottom = paneTop + lp->height();
  SwooshRow* start = getTopRow(left, rightPane);
  if (!start) return;
  // Bands may begin above or end below the panes, and the clip keeps them from painting over the
  // rest of the canvas.
  painter.setClipRect(QRect(QPoint(0, paneTop), QPoint(w - 1, paneBottom - 1)), Qt::IntersectClip);

  auto now = [this]() { return mPaintClock ? mPaintClock() : QDateTime::currentMSecsSinceEpoch(); };
  const qint64 started = now();
  int counter = kRowsPerClockCheck;
  bool firstLeft = true, firstRight = true;
  for (SwooshRow* row = start; row; row = row->nextRow(SHOWN, 0, SwooshRow::PANE_ANY)) {
    // Skipping before calcSwooshY matters: the head row or a filtered row must not use up
    // firstLeft or firstRight.
    if (row == mHeadRow || row->getProperty(SwooshRow::FILTERED_OUT)) continue;
    // The first clock reading falls on the 100th row that gets this far. Once the budget is spent,
    // the remaining rows stay undrawn in this paint.
    if (--counter == 0) {
      if (now() - started >= kCanvasBudgetMs) return;
      counter = kRowsPerClockCheck;
    }
    int leftTop, leftBottom, rightTop, rightBottom;
    calcSwooshY(row, left, &firstLeft, &leftTop, &leftBottom);
    calcSwooshY(row, rightPane, &firstRight, &rightTop, &rightBottom);
    // Both sides must be below the panes, since a band can start low on one side and still be
    // visible on the other.
    if (paneBottom < leftTop && paneBottom < rightTop) break;

    // The band takes its colours from the first selected pane, or else from the first pane that
    // holds the row.
    int p = row->firstPanePos(SwooshRow::SELECTED);
    if (p < 0) p = row->firstPanePos(SwooshRow::IN_PANE);
    SwooshRow::DrawCommands dc = row->calcDrawCommands(p, mFilterMask);
    int other = p == left ? rightPane : left;
    if (row->inPane(other)) {
      SwooshRow::DrawCommands dc2 = row->calcDrawCommands(other, mFilterMask);
      // Colours are compared by address, so equal colours held in different objects count as
      // different. A border the two sides disagree on is dropped and its edge takes the fill
      // colour.
      if (dc.topColor != dc2.topColor) dc.topColor = nullptr;
      if (dc.bottomColor != dc2.bottomColor) dc.bottomColor = nullptr;
    }
    QColor fill;
    // White and light grey are also recognised by address. A factor of 100 leaves the colour as it
    // is, while 105 divides its brightness by 1.05. A missing background turns grey here, whereas
    // redraw paints it white.
    if (!dc.bgColor) fill = SwooshRow::grey;
    else if (dc.bgColor == &SwooshRow::white) fill = dc.bgColor->darker(100);
    else if (dc.bgColor == &SwooshRow::lightGrey) fill = dc.bgColor->darker(102);
    else fill = dc.bgColor->darker(105);

    QPen base(fill, 1);
    QPen topPen = base, bottomPen = base, sidePen = base;
    if (dc.topColor && dc.topWidth) {
      topPen.setColor(*dc.topColor);
      topPen.setWidth(dc.topWidth);
    }
    if (dc.bottomColor && dc.bottomWidth) {
      bottomPen.setColor(*dc.bottomColor);
      bottomPen.setWidth(dc.bottomWidth);
    }
    if (dc.sideColor && dc.sideWidth) {
      sidePen.setColor(*dc.sideColor);
      sidePen.setWidth(dc.sideWidth);
    }
    DrawingUtil::drawSwoosh(painter, QPoint(0, leftTop), QPoint(w, rightTop), QPoint(w, rightBottom),
                            QPoint(0, leftBottom), QBrush(fill, Qt::SolidPattern), topPen, bottomPen, sidePen,
                            sidePen);
  }
}

// Sets each pane's horizontal range to the part of its widest row that does not fit. It visits
// every shown row, not just the visible ones, and the early returns leave the old ranges in place.
void SwooshView::calcHScrollbars() {
  if (mPaneCount == 0 || !mHeadRow) return;
  SwooshRow* first = firstRow(SHOWN);
  if (!first) return;
  QList<int> width;
  for (int p = 0; p < mPaneCount; ++p) width.append(0);
  QFont font;
  first->getDrawFont(0, &font);
  QFontMetrics fm(font);
  for (SwooshRow* r = first; r; r = r->nextRow(SHOWN, 0, SwooshRow::PANE_ANY)) {
    // Room for the indent, two more columns and both margins: indent 1, column width 16 and margin
    // 4 give 3 * 16 + 8 = 56.
    int base = (indent(r) + 2) * mIndentWidth + 2 * mLeftMargin;
    for (int p = 0; p < mPaneCount; ++p) {
      if (!r->inPane(p)) continue;
      QString text = r->getDrawText(p);
      QString text2 = r->getDrawText2(p);
      // The join has to match the one in redraw, or the measured width would differ from the drawn
      // text.
      if (!text2.isEmpty()) text += QLatin1String("    ") + text2;
      width[p] = std::max(width[p], fm.horizontalAdvance(text) + base);
    }
  }
  for (int p = 0; p < mPaneCount; ++p) {
    SwooshPane* pane = getPane(p);
    if (!pane) continue;
    // A widest row of 520 in a viewport of 400 gives the range 0 to 120; a row that fits gives 0
    // to 0.
    int max = width[p] - pane->viewport()->width();
    pane->horizontalScrollBar()->setRange(0, max > 0 ? max : 0);
  }
}

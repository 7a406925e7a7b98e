#include "desktop/windows/swoosh/gridsplitter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTextStream>
#include <climits>
#include <map>

#include "desktop/core/util/debuglog.h"

namespace {

[[maybe_unused]] DebugLog::Category* const logCategory = DebugLog::GetCategory("GridSplitter");

const int kNoLimit = 16777215;  // Qt's largest widget size
const int kSnapThreshold = 5;

QStringList MakeNames(const QList<QPair<int, const char*>>& entries) {
  QStringList names;
  for (const auto& e : entries) {
    if (e.first > 1000) continue;
    while (names.size() <= e.first) names.append(QString());
    names[e.first] = QString::number(e.first) + ' ' + QLatin1String(e.second);
  }
  return names;
}

const QStringList& TypeNames() {
  static const QStringList names = MakeNames({{ROW_SPLITTER, "ROW_SPLITTER"}, {COL_SPLITTER, "COL_SPLITTER"}});
  return names;
}

const QStringList& DragNames() {
  static const QStringList names = MakeNames({{DRAG_BEGIN, "DRAG_BEGIN      "},
                                              {DRAG_IN_PROGRESS, "DRAG_IN_PROGRESS"},
                                              {DRAG_END, "DRAG_END        "}});
  return names;
}

int Along(SplitterType t, const QPoint& p) { return t == ROW_SPLITTER ? p.y() : p.x(); }

int SumCur(const QList<GridSplitter::MinMax>& mm, int first, int end) {
  int sum = 0;
  for (int i = first; i < end; ++i) sum = plus_no_rollover(sum, mm[i].cur);
  return sum;
}

QList<int> Curs(const QList<GridSplitter::MinMax>& mm) {
  QList<int> out;
  out.reserve(mm.size());
  for (const auto& m : mm) out.append(m.cur);
  return out;
}

}  // namespace

QString SplitterTypeName(int value) { return TypeNames().value(value); }
QString SplitterDragName(int value) { return DragNames().value(value); }

int plus_no_rollover(int a, int b) {
  if (a > 0 && b > 0) return a > INT_MAX - b ? INT_MAX : a + b;
  if (a < 0 && b < 0) return a < INT_MIN - b ? INT_MIN : a + b;
  return a + b;
}

int plus_no_rollover(int a, int b, int c, int d) {
  return plus_no_rollover(plus_no_rollover(a, b), plus_no_rollover(c, d));
}

int GridLayout::getHandleSize(SplitterType t) const {
  if (!handle) return 0;
  return t == ROW_SPLITTER ? handle->height() : handle->width();
}

QTextStream& operator<<(QTextStream& out, const GridLayout& l) {
  out << "collapsible=" << l.collapsible << " fixed=" << l.fixedSize << " cur=" << l.cur
      << " min=" << l.min << " max=" << l.max << " handle=" << static_cast<const void*>(l.handle);
  return out;
}

QTextStream& operator<<(QTextStream& out, const GridItem& i) {
  out << "widget=" << static_cast<const void*>(i.widget) << " row=" << i.row << " col=" << i.col
      << " rowspan=" << i.rowspan << " colspan=" << i.colspan;
  return out;
}

GridSplitterLists::~GridSplitterLists() {
  qDeleteAll(mItemList);
  qDeleteAll(mRowLayout);
  qDeleteAll(mColLayout);
}

GridLayout* GridSplitterLists::getLayout(SplitterType t, int k) const {
  const auto& list = layouts(t);
  return k >= 0 && k < list.size() ? list[k] : nullptr;
}

GridLayout* GridSplitterLists::getCreateLayout(SplitterType t, int k) {
  if (k < 0) return nullptr;
  auto& list = layouts(t);
  while (list.size() <= k) list.append(new GridLayout);
  return list[k];
}

int GridSplitterLists::calcFullSize(SplitterType t) const {
  int sum = 0;
  for (const GridLayout* l : layouts(t)) sum = plus_no_rollover(sum, l->getHandleSize(t), l->cur, 0);
  return sum;
}

void GridSplitterLists::calcLayoutSide(SplitterType t, int first, int end, QRect* rect) {
  int start = 0;
  int length = 0;
  for (int i = 0; i < end; ++i) {
    GridLayout* l = getCreateLayout(t, i);
    int hs = l->getHandleSize(t);
    if (i < first) {
      start += hs + l->cur;
    } else if (i == first) {
      start += hs;
      length += l->cur;
    } else {
      length += hs + l->cur;
    }
  }
  int farEdge = end <= 0 ? -1 : start + length - 1;
  if (t == COL_SPLITTER) {
    rect->setLeft(start);
    rect->setRight(farEdge);
  } else {
    rect->setTop(start);
    rect->setBottom(farEdge);
  }
}

void GridSplitterLists::calcLayout(GridItem* item, QRect* rect) {
  int rowEnd = item->rowspan == -1 ? mRowLayout.size() : item->row + item->rowspan;
  int colEnd = item->colspan == -1 ? mColLayout.size() : item->col + item->colspan;
  calcLayoutSide(COL_SPLITTER, item->col, colEnd, rect);
  calcLayoutSide(ROW_SPLITTER, item->row, rowEnd, rect);
}

void GridSplitterLists::resetLayouts() {
  for (auto* list : {&mRowLayout, &mColLayout}) {
    for (GridLayout* l : *list) {
      l->fixedSize = false;
      l->cur = l->min = l->max = 0;
    }
  }
}

QString GridSplitterLists::dump() const {
  QString text;
  QTextStream out(&text);
  out << "mItemList : size=" << mItemList.size() << "\n";
  for (const GridItem* i : mItemList) {
    if (i) out << *i << "\n";
    else out << " : NULL\n";
  }
  const char* names[] = {"mRowLayout", "mColLayout"};
  const QList<GridLayout*>* lists[] = {&mRowLayout, &mColLayout};
  for (int k = 0; k < 2; ++k) {
    out << names[k] << " : size=" << lists[k]->size() << "\n";
    for (const GridLayout* l : *lists[k]) {
      if (l) out << *l << "\n";
      else out << " : NULL\n";
    }
  }
  out.flush();
  return text;
}

GridSplitter::MinMax GridSplitter::MinMax::operator+(const MinMax& o) const {
  return MinMax(plus_no_rollover(min, o.min), plus_no_rollover(max, o.max), plus_no_rollover(snap, o.snap),
                plus_no_rollover(cur, o.cur));
}

QString GridSplitter::MinMax::toString() const {
  return QString::asprintf("(min=%4d, max=%4d snap=%4d, cur=%4d)", min, max, snap, cur)
      .replace(QLatin1String("16777215"), QLatin1String(" MAX"));
}

GridSplitter::GridSplitter(QWidget* parent) : QFrame(parent, Qt::WindowFlags()), lists(new GridSplitterLists) {}

GridSplitter::~GridSplitter() { delete lists; }

void GridSplitter::makeHandle(SplitterType t, int k) {
  GridLayout* l = lists->getCreateLayout(t, k);
  if (k < 1) return;
  GridSplitterHandle* h = createSplitterHandle(t, k - 1, this);
  l->handle = h;
  if (h) connect(h, &GridSplitterHandle::splitterDragged, this, &GridSplitter::splitterDragged);
}

void GridSplitter::addWidget(QWidget* w, int row, int col, int rowspan, int colspan) {
  for (int r = lists->mRowLayout.size(); r <= row; ++r) makeHandle(ROW_SPLITTER, r);
  for (int c = lists->mColLayout.size(); c <= col; ++c) makeHandle(COL_SPLITTER, c);
  if (w && w->parentWidget() != this) w->setParent(this);
  auto* item = new GridItem;
  item->widget = w;
  item->row = row;
  item->col = col;
  item->rowspan = rowspan;
  item->colspan = colspan;
  lists->mItemList.append(item);
}

QWidget* GridSplitter::getWidget(int row, int col) const {
  for (const GridItem* i : lists->mItemList)
    if (i->rowMatch(row) && i->colMatch(col)) return i->widget;
  return nullptr;
}

QList<QWidget*> GridSplitter::rowWidgetList(int row) const {
  QList<QWidget*> out;
  for (const GridItem* i : lists->mItemList) {
    if (i->row != row || i->col < 0) continue;
    while (out.size() <= i->col) out.append(nullptr);
    out[i->col] = i->widget;
  }
  return out;
}

GridSplitterHandle* GridSplitter::getSplitterHandle(SplitterType t, int k) {
  if (k <= 0) return nullptr;
  return lists->getCreateLayout(t, k)->handle;
}

void GridSplitter::setCollapsible(SplitterType t, int k, bool on) {
  if (GridLayout* l = lists->getCreateLayout(t, k)) l->collapsible = on;
}

void GridSplitter::setWidths(SplitterType t, const QList<int>& sizes) {
  auto& list = lists->layouts(t);
  for (int i = 0; i < list.size() && 2 * i < sizes.size(); ++i) list[i]->cur = sizes[2 * i];
}

QList<GridSplitter::MinMax> GridSplitter::calcMinMaxList(SplitterType t) const {
  QList<MinMax> mm;
  const auto& list = lists->layouts(t);
  for (int i = 0; i < list.size(); ++i) {
    const GridLayout* l = list[i];
    if (i > 0) {
      int th = l->getHandleSize(t);
      mm.append(MinMax(th, th, 0, th));
    }
    if (l->collapsible) mm.append(MinMax(0, l->max, l->min, l->cur));
    else mm.append(MinMax(l->min, l->max, 0, l->cur));
  }
  return mm;
}

QList<int> GridSplitter::CalcResizeWidths(const QList<MinMax>& mm, int newSize) {
  QList<int> size = Curs(mm);
  int total = SumCur(mm, 0, mm.size());
  int delta = newSize - total;
  if ((mm.size() != 3 && mm.size() != 5) || delta == 0) return size;
  int k = mm.size() - 3;
  int last = mm.size() - 1;
  if (delta > 0 || -delta <= mm[k].cur) {
    size[k] += delta;
    return size;
  }
  int excess = -delta - mm[k].cur;
  if (mm[last].cur - excess >= mm[last].snap) {
    size[k] = 0;
    size[last] -= excess;
  } else {
    size[last] = mm[last].min;
    size[k] = mm[k].cur + mm[last].cur - mm[last].min + delta;
  }
  return size;
}

QList<int> GridSplitter::CalcNewWidths(const QList<MinMax>& mm, int h, int newPos, int dir) {
  const int n = mm.size();
  if (n < 3 || h < 1 || n <= h + 1) return {};
  int pos = SumCur(mm, 0, h);
  if (newPos < pos) return CalcNewWidthsShrinkBefore(mm, h, newPos, dir);
  if (newPos > pos) {
    QList<MinMax> r;
    r.reserve(n);
    for (int i = n - 1; i >= 0; --i) r.append(mm[i]);
    int total = SumCur(mm, 0, n);
    QList<int> res = CalcNewWidthsShrinkBefore(r, n - 1 - h, total - newPos - mm[h].cur, -dir);
    std::reverse(res.begin(), res.end());
    return res;
  }
  return Curs(mm);
}

QList<int> GridSplitter::CalcNewWidthsShrinkBefore(const QList<MinMax>& mm, int h, int newPos, int dir) {
  if (mm.size() < 3 || h < 1 || mm.size() <= h + 1) return {};
  const MinMax& A = mm[h - 1];
  const MinMax& B = mm[h + 1];
  int before = SumCur(mm, 0, h - 1);
  int pos = before + A.cur;
  int lo = std::max(plus_no_rollover(before, A.min), plus_no_rollover(pos, B.cur, -B.max, 0));
  int hi = std::min(plus_no_rollover(before, A.max), plus_no_rollover(pos, B.cur, -B.min, 0));
  int target = std::max(std::min(newPos, hi), lo);
  if (B.snap != 0 && B.cur < B.snap) {
    int open = pos + B.cur - B.snap;
    if (target > pos - kSnapThreshold || dir >= 0 || lo > open) target = pos;
    else target = std::min(target, open);
  }
  if (A.snap != 0 && A.cur >= A.snap) {
    int edge = before + A.snap;
    if (target <= edge - kSnapThreshold && dir < 0) target = before + A.min;
    else target = std::max(target, edge);
  }
  QList<int> res = Curs(mm);
  res[h - 1] -= pos - target;
  res[h + 1] += pos - target;
  return res;
}

void GridSplitter::computeCellSizes() {
  if (cellSizesComputed) return;
  cellSizesComputed = true;
  for (SplitterType t : {ROW_SPLITTER, COL_SPLITTER}) {
    std::map<int, QList<QWidget*>> groups;
    for (const GridItem* i : lists->mItemList)
      if (i->widget) groups[t == ROW_SPLITTER ? i->row : i->col].append(i->widget);
    for (const auto& g : groups) {
      GridLayout* l = lists->getCreateLayout(t, g.first);
      if (!l) continue;
      bool first = true;
      for (QWidget* w : g.second) {
        int mn = t == ROW_SPLITTER ? w->minimumHeight() : w->minimumWidth();
        int mx = t == ROW_SPLITTER ? w->maximumHeight() : w->maximumWidth();
        if (first) {
          l->min = mn;
          l->max = mx;
          l->cur = t == ROW_SPLITTER ? w->height() : w->width();
          first = false;
        } else {
          l->min = std::min(l->min, mn);
          l->max = std::max(l->max, mx);
        }
      }
      l->fixedSize = l->min == l->max;
      if (l->fixedSize) l->cur = l->min;
    }
  }
}

void GridSplitter::growCellsEvenly(SplitterType t, int extent) {
  auto& list = lists->layouts(t);
  if (list.isEmpty()) return;
  int used = 0;
  int g = 0;
  for (const GridLayout* l : list) {
    used += l->getHandleSize(t) + l->cur;
    if (!l->fixedSize) ++g;
  }
  // Nothing can take a share when every cell is fixed.
  if (g == 0) return;
  int q = (extent - used) / g;
  int r = (extent - used) % g;
  for (GridLayout* l : list) {
    if (l->fixedSize) continue;
    l->cur += q;
    if (r > 0) {
      ++l->cur;
      --r;
    } else if (r < 0) {
      --l->cur;
      ++r;
    }
  }
}

void GridSplitter::applyCellGeometry() {
  for (GridItem* i : lists->mItemList) {
    if (!i->widget) continue;
    QRect rect;
    lists->calcLayout(i, &rect);
    i->widget->setGeometry(rect);
    bool valid = rect.right() >= rect.left() && rect.bottom() >= rect.top();
    if (valid != i->widget->isVisible()) i->widget->setVisible(valid);
  }
  applyHandleGeometry(ROW_SPLITTER, lists->calcFullSize(COL_SPLITTER));
  applyHandleGeometry(COL_SPLITTER, lists->calcFullSize(ROW_SPLITTER));
}

void GridSplitter::applyHandleGeometry(SplitterType t, int extent) {
  int b = 0;
  for (GridLayout* l : lists->layouts(t)) {
    if (l->handle) {
      int th = l->getHandleSize(t);
      QRect g = t == ROW_SPLITTER ? QRect(0, b, extent, th) : QRect(b, 0, th, extent);
      if (l->handle->geometry() != g) l->handle->setGeometry(g);
      b += th;
    }
    b += l->cur;
  }
}

void GridSplitter::SetMinHeight(const QList<QWidget*>& widgets, int h) {
  for (QWidget* w : widgets)
    if (w) w->setMinimumHeight(h);
}

int GridSplitter::CalcMinHeight(const QList<QWidget*>& widgets) {
  int best = -1;
  for (QWidget* w : widgets) {
    if (!w) continue;
    QSize s = w->sizeHint();
    if (s.width() >= 0 && s.height() >= 0) best = std::max(best, s.height());
  }
  return best;
}

QString GridSplitter::dump() const { return lists->dump(); }

void GridSplitter::splitterDragged(SplitterType orient, int index, SplitterDrag dragType, QPoint dragStart,
                                   QPoint dragPrev, QPoint dragCurr) {
  GridSplitterHandle* handle = getSplitterHandle(orient, index + 1);
  if (!handle) return;
  int hp = Along(orient, handle->pos());
  if (dragType == DRAG_BEGIN) {
    dragStartPos = hp;
    return;
  }
  int newPos = dragStartPos + Along(orient, dragCurr) - Along(orient, dragStart);
  if (newPos == hp) return;
  int dir = Along(orient, dragCurr) - Along(orient, dragPrev);
  QList<MinMax> mm = calcMinMaxList(orient);
  if (mm.size() <= 2 * index + 2) return;
  QList<int> sizes = CalcNewWidths(mm, 2 * index + 1, newPos, dir);
  if (sizes.isEmpty()) return;
  setWidths(orient, sizes);
  applyCellGeometry();
  cellGeometryChanged();
  update();
}

GridSplitterHandle* GridSplitter::createSplitterHandle(SplitterType t, int index, QWidget* parent) {
  auto* h = new GridSplitterHandle(t, index, parent);
  h->setObjectName(QStringLiteral("handle%1").arg(index));
  return h;
}

void GridSplitter::resizeEvent(QResizeEvent* event) {
  computeCellSizes();
  growCellsEvenly(COL_SPLITTER, event->size().width());
  setWidths(ROW_SPLITTER, CalcResizeWidths(calcMinMaxList(ROW_SPLITTER), event->size().height()));
  applyCellGeometry();
  QFrame::resizeEvent(event);
}

GridSplitterHandle::GridSplitterHandle(SplitterType orient, int index, QWidget* parent)
    : QWidget(parent), orient(orient), index(index) {
  int t = 20;
  if (parent && parent->style()) {
    QStyle* st = parent->style();
    int pm = st->pixelMetric(QStyle::PM_SplitterWidth, nullptr, nullptr);
    QSize strut = QApplication::globalStrut();
    QStyleOption opt;
    t = st->sizeFromContents(QStyle::CT_Splitter, &opt,
                             QSize(std::max(pm, strut.width()), std::max(pm, strut.height())), nullptr)
            .height();
  }
  if (orient == ROW_SPLITTER) {
    setCursor(Qt::SplitVCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(t);
    setMaximumHeight(t);
  } else {
    setCursor(Qt::SplitHCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setMinimumWidth(t);
    setMaximumWidth(t);
  }
}

void GridSplitterHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOption opt;
  opt.rect = rect();
  opt.palette = palette();
  if (orient == COL_SPLITTER) opt.state |= QStyle::State_Horizontal;
  if (isEnabled()) opt.state |= QStyle::State_Enabled;
  style()->drawControl(QStyle::CE_Splitter, &opt, &p, parentWidget());
}

void GridSplitterHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragStart = dragPrev = event->globalPos();
  dragging = true;
  emit splitterDragged(orient, index, DRAG_BEGIN, dragStart, dragStart, dragStart);
}

void GridSplitterHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging) return;
  QPoint cur = event->globalPos();
  if (cur == dragPrev) return;
  emit splitterDragged(orient, index, DRAG_IN_PROGRESS, dragStart, dragPrev, cur);
  dragPrev = cur;
}

void GridSplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging) return;
  mouseMoveEvent(event);
  emit splitterDragged(orient, index, DRAG_END, dragStart, dragPrev, dragPrev);
  dragging = false;
}

/*
 * Shows one row tree in several panes side by side and keeps their scrolling, selection and
 * expansion in step. recalcPositions gives shown rows a y per pane and has calcSyncScroll build
 * mSyncList, a flat table that says which row each pane stands at for each scroll step. The master
 * scroll bar's value is turned by masterSlide into a top row and an offset per pane, and findRow
 * uses that offset to map a click back to a row. Selection lives in the rows' pane records, while
 * panes and view hold bare row pointers, so rowBeingDeleted must be called before a row goes away.
 * Changes to the tree take effect in the table only after a recalculation, which mNeedsRecalc
 * requests from the next updateViews.
 */
#include "desktop/windows/swoosh/swooshview.h"

#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <vector>

#include "desktop/core/util/debuglog.h"
#include "desktop/shell/shellworkspace.h"

// Looks only at siblings after row, so row itself is not a candidate; a null row gives null.
SwooshRow* FindSibling_if(SwooshRow* row, const SwooshRow::Criteria& criteria) {
  for (SwooshRow* s = row ? row->nextSibling : nullptr; s; s = s->nextSibling)
    if (criteria.matches(s)) return s;
  return nullptr;
}

// ---- SwooshPane ----

SwooshPane::SwooshPane(SwooshView* view, int panePos) : QAbstractScrollArea(view), mPanePos(panePos), mView(view) {
  // Vertical movement comes from the view's master bar by way of mYOffset, so the pane has no
  // vertical bar of its own.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  setFrameStyle(0);
}

void SwooshPane::getDrawIcon(SwooshRow* row, QPixmap* pixmap, Obj::Stash* stash) const {
  if (row) row->getDrawIcon(mPanePos, pixmap, stash);
}

void SwooshPane::rowBeingDeleted(SwooshRow* row) {
  if (!row) return;
  // Deleting a row deletes its subtree, so a pointer to any descendant has to go as well.
  if (mTopRow && row->isOrContains(mTopRow)) mTopRow = nullptr;
  if (mAnchorRow && row->isOrContains(mAnchorRow)) mAnchorRow = nullptr;
}

void SwooshPane::selectionChanged(SwooshRow*) {}

void SwooshPane::mousePressEvent(QMouseEvent* e) { mView->mousePress(e, mPanePos); }
void SwooshPane::mouseMoveEvent(QMouseEvent* e) { mView->mouseMove(e, mPanePos); }
void SwooshPane::mouseDoubleClickEvent(QMouseEvent* e) { mView->doubleClicked(e, mPanePos); }
void SwooshPane::dragEnterEvent(QDragEnterEvent* e) { mView->dragEnterEventPane(e, mPanePos); }
void SwooshPane::dragMoveEvent(QDragMoveEvent* e) { mView->dragMoveEventPane(e, mPanePos); }
void SwooshPane::dropEvent(QDropEvent* e) { mView->dropEventPane(e, mPanePos); }
// The wheel goes to the view and from there to the master bar, so that all panes move together.
void SwooshPane::wheelEvent(QWheelEvent* e) { mView->handleWheelEvent(e); }
// An ignored key event is passed by Qt to the parent widget, which leaves the keys to the view.
void SwooshPane::keyPressEvent(QKeyEvent* e) { e->ignore(); }
void SwooshPane::paintEvent(QPaintEvent*) { mView->redraw(mPanePos); }

// ---- SwooshView ----

SwooshView::SwooshView(QWidget* parent, Shell::Workspace* workspace)
    : GridSplitter(parent), mWorkspace(workspace), mUpdateTimer(new QTimer(this)) {
  // A single shot with interval 0 fires once control is back in the event loop, so requests made
  // before then end in one update.
  mUpdateTimer->setSingleShot(true);
  mUpdateTimer->setInterval(0);
  connect(mUpdateTimer, &QTimer::timeout, this, &SwooshView::updateViewsTimeout);
}

SwooshView::~SwooshView() { disposeHeadRow(); }

Obj::Stash* SwooshView::stash() const { return mWorkspace ? mWorkspace->stash() : nullptr; }

void SwooshView::initPanes(int count) {
  // The count is set before the panes exist, which is why getPane also checks the list size.
  // buildMasterScrollBar needs the count to put the bar in the column after the last pane.
  mPaneCount = count;
  for (int i = 0; i < count; ++i) {
    SwooshPane* pane = createSwooshPane(i);
    addWidget(pane, mPaneRow, i, 1, 1);
    mPaneList.append(pane);
  }
  buildMasterScrollBar();
}

void SwooshView::setPaneList(const QList<SwooshPane*>& panes) {
  // Panes can be supplied just once; the check also refuses a list after initPanes has made panes.
  // No master bar is built on this path.
  if (!mPaneList.isEmpty()) {
    qWarning("%s", "!mPaneList.empty()");
    return;
  }
  mPaneList = panes;
  mPaneCount = panes.size();
}

void SwooshView::buildMasterScrollBar() {
  if (mMasterScrollBar) {
    qWarning("%s", "mMasterScrollBar");
    return;
  }
  mMasterScrollBar = new QScrollBar(Qt::Vertical, this);
  mMasterScrollBar->setObjectName(QStringLiteral("master"));
  mMasterScrollBar->setMinimumWidth(16);
  mMasterScrollBar->setMaximumWidth(16);
  addWidget(mMasterScrollBar, mPaneRow, mPaneCount, 1, 1);
  connect(mMasterScrollBar, &QScrollBar::valueChanged, this, &SwooshView::masterSlide);
}

SwooshPane* SwooshView::getPane(int i) const {
  return i >= 0 && i < mPaneCount && i < mPaneList.size() ? mPaneList[i] : nullptr;
}

// A negative selector gives all panes. An index out of range gives a list with one null entry, so
// callers test the entries.
QList<SwooshPane*> SwooshView::getPaneList(int pane) const {
  if (pane < 0) return mPaneList;
  return {getPane(pane)};
}

SwooshPane* SwooshView::createSwooshPane(int index) { return new SwooshPane(this, index); }

// ---- loading and deletion ----

void SwooshView::startLoading(SwooshRow* newHead, bool own) {
  DebugLog::Indent indent;
  // Sent before anything changes, so receivers can still use the old tree.
  emit startLoadingBegin(mHeadRow, newHead);
  // Loading the same head again keeps the tree and the panes' pointers. For a new head those
  // pointers are cleared first, since disposeHeadRow may delete the rows they name.
  if (newHead != mHeadRow) {
    for (SwooshPane* p : mPaneList) {
      p->mTopRow = nullptr;
      p->mAnchorRow = nullptr;
      p->selectionChanged(nullptr);
    }
    disposeHeadRow();
  }
  mSyncList.clear();
  mFocusRow = nullptr;
  mHeadRow = newHead;
  mOwnsHeadRow = own;
  // isExpandedToHere wants every ancestor open, so with a closed head no row would count as
  // visible.
  if (newHead) newHead->setProperty(SwooshRow::OPEN, true);
  recalcPositions();
  calcHScrollbars();
  // Has to follow recalcPositions, because it reads the table built there.
  masterSlide(0);
}

void SwooshView::disposeHeadRow() {
  SwooshRow* old = mHeadRow;
  // The member is cleared before the delete, so code that runs during the deletion does not find
  // the old head through it.
  mHeadRow = nullptr;
  mSyncList.clear();
  if (mOwnsHeadRow) delete old;
}

// Detaches the row and forgets every pointer into its subtree, but does not delete it. It then
// repeats this for the parent as long as testForDelete says that the parent goes too.
void SwooshView::rowBeingDeleted(SwooshRow* row) {
  if (!row) return;
  while (row) {
    if (mHeadRow && row->isOrContains(mHeadRow)) mHeadRow = nullptr;
    if (mFocusRow && row->isOrContains(mFocusRow)) mFocusRow = nullptr;
    for (SwooshPane* p : mPaneList) p->rowBeingDeleted(row);
    // The parent decides whether the loop goes on, and it is the next row to be treated.
    SwooshRow* parent = row->parent;
    row->clearPointersFromTree();
    if (!parent || !testForDelete(parent)) break;
    row = parent;
  }
  // The sync list may name the rows going away; the next recalculation
  // rebuilds it.
  mSyncList.clear();
  // Positions are not rebuilt here but in the next updateViews.
  mNeedsRecalc = true;
}

// ---- queries ----

SwooshRow* SwooshView::firstRow(unsigned status) const {
  return mHeadRow ? mHeadRow->nextRow(status, 0, SwooshRow::PANE_ANY) : nullptr;
}

SwooshRow* SwooshView::lastRow(unsigned status) const {
  if (!mHeadRow) return nullptr;
  SwooshRow* r = mHeadRow->lastRow(status, SwooshRow::PANE_ANY);
  // A backward walk can end at the head, which is not a row for the user.
  return r == mHeadRow ? nullptr : r;
}

SwooshRow* SwooshView::firstSelected() const {
  // No visibility is asked for, so a selected row below a closed parent is found as well.
  return mHeadRow ? mHeadRow->nextRow(SwooshRow::STATUS_SELECTED, 0, SwooshRow::PANE_ANY) : nullptr;
}

QList<SwooshRow*> SwooshView::getSelection(int pane) const {
  QList<SwooshRow*> out;
  for (SwooshRow* r = mHeadRow; r; r = r->nextRow(SHOWN, 0, SwooshRow::PANE_ANY))
    if (r->isSelected(pane)) out.append(r);
  return out;
}

int SwooshView::indent(SwooshRow* row) const {
  if (!row) return -1;
  if (!row->parent || row->parent == mHeadRow) return 0;
  // Counts the ancestors below the head: a child of a top-level row has indent 1.
  int n = 0;
  for (SwooshRow* a = row->parent; a && a != mHeadRow; a = a->parent) ++n;
  return n;
}

bool SwooshView::pointInTreeControl(const QPoint& p, SwooshRow* row) const {
  if (!row || !row->getProperty(SwooshRow::EXPANDABLE)) return false;
  int ind = indent(row);
  if (ind < 0) return false;
  // Both edges belong to the control: with an indent of 2 and a width of 16, x from 32 to 48 hits
  // it. Only x is tested, as the caller has already found the row by its y.
  return p.x() >= ind * mIndentWidth && p.x() <= ind * mIndentWidth + mIndentWidth;
}

// ---- finding ----

SwooshRow* SwooshView::findRow(unsigned short id, unsigned int status, SwooshRow* from) {
  if (!mHeadRow) return nullptr;
  SwooshRow* r = nullptr;
  if (id == FIND_FIRST_ROW) {
    r = mHeadRow->nextRow(status, mFilterMask, SwooshRow::PANE_ANY);
  } else if (id == FIND_LAST_ROW) {
    r = mHeadRow->lastRow(status, SwooshRow::PANE_ANY);
  } else {
    // Relative searches start at the focus row if no start is given. Ids other than next and
    // previous return the start row itself.
    if (!from) from = mFocusRow;
    if (!from) return nullptr;
    if (id == FIND_NEXT_ROW) r = from->nextRow(status, mFilterMask, SwooshRow::PANE_ANY);
    else if (id == FIND_PREV_ROW) r = from->prevRow(status, mFilterMask, SwooshRow::PANE_ANY);
    else r = from;
  }
  return r == mHeadRow ? nullptr : r;
}

SwooshRow* SwooshView::findRow(int pane, int y) {
  if (!mHeadRow) return nullptr;
  SwooshPane* p = getPane(pane);
  if (!p) return nullptr;
  // y counts from the top of the scrolled content. Taking off the pane's offset turns it into the
  // scale of PaneProps::y: y = 50 with offset 0 gives 46.
  int target = y - p->mYOffset - 4;
  // Makes sure the stored y values match the present state of the tree before they are compared.
  recalcPositions();
  for (SwooshRow* r = mHeadRow->nextRow(SHOWN, 0, pane); r; r = r->nextRow(SHOWN, 0, pane)) {
    SwooshRow::PaneProps* pp = r->getPaneProps(pane);
    int ry = pp ? pp->y : 0;
    // The lower edge belongs to the next row: at height 20, a row at 40 covers 40 to 59.
    if (ry <= target && target < ry + mRowHeight) return r;
  }
  return nullptr;
}

void SwooshView::selectRow(unsigned short id, unsigned int status, SwooshRow* from, bool skipFilteredOut) {
  // Without this check findRow would fall back to the focus row and select that.
  if (id == FIND_FROM_ARGS && !from) return;
  SwooshRow* row = findRow(id, status, from);
  if (!row) return;
  if (skipFilteredOut) {
    while (row->getProperty(SwooshRow::FILTERED_OUT)) {
      row = findRow(id, status, row);
      if (!row) return;
    }
  }
  ensureRowVisible(row);
  if (id == FIND_SELECT_ALL) {
    // Selecting all adds to the present selection and leaves mFocusRow where it is; the other
    // branch clears the selection and moves the focus.
    unsigned st = status | SHOWN;
    for (SwooshRow* r = mHeadRow->nextRow(st, mFilterMask, SwooshRow::PANE_ANY); r;
         r = r->nextRow(st, mFilterMask, SwooshRow::PANE_ANY))
      r->setSelected(SwooshRow::PANE_ALL, true);
  } else {
    unselectAll();
    row->setSelected(SwooshRow::PANE_ALL, true);
    mFocusRow = row;
  }
  for (SwooshPane* p : mPaneList) p->selectionChanged(row);
  notifySelChanged(row);
}

// ---- expansion ----

void SwooshView::openRow(SwooshRow* row) {
  if (!row) return;
  QList<SwooshRow*> chain;
  // Prepending puts the outermost ancestor first, so a parent is open and loaded before its child
  // is. The head is left out; startLoading opens it.
  for (SwooshRow* a = row; a && a != mHeadRow; a = a->parent) chain.prepend(a);
  bool opened = false;
  for (SwooshRow* a : chain) {
    if (a->getProperty(SwooshRow::OPEN)) continue;
    a->setProperty(SwooshRow::OPEN, true);
    // Runs only for rows that were closed until now, with OPEN already set.
    loadRows(a);
    fetchData(a);
    opened = true;
  }
  if (opened) {
    recalcPositions();
    calcHScrollbars();
  }
  updateViews(-1, false);
}

void SwooshView::closeRow(SwooshRow* row) {
  // The head stays open, because closing it would hide the whole tree.
  if (!row || row == mHeadRow || !row->getProperty(SwooshRow::OPEN)) return;
  row->setProperty(SwooshRow::OPEN, false);
  SwooshRow* oldFirst = firstSelected();
  // end is the first row after the subtree. The walk below does not stop at the subtree by itself,
  // so without this limit it would go on to deselect later rows. It stays null if the subtree is
  // the last in the tree.
  SwooshRow* end = row->nextSibling;
  for (SwooshRow* a = row; !end && a; a = a->parent) end = a->nextSibling;
  const SwooshRow::Criteria& all = SwooshRow::Criteria::EntireTree();
  for (SwooshRow* d = row->firstChild; d && d != end; d = all.next(d))
    d->setSelected(SwooshRow::PANE_ALL, false);
  bool notify;
  // The focus is dropped only if it lay below the closed row; on the row itself it stays.
  if (mFocusRow && !mFocusRow->isExpandedToHere() && find_ancestor(mFocusRow, row)) {
    mFocusRow = nullptr;
    notify = true;
  } else {
    notify = false;
  }
  SwooshRow* first = firstSelected();
  updateViews(-1, false);
  // Panes and listeners hear of the change only if the focus was dropped or the first selected row
  // is another one.
  if (!notify && first == oldFirst) {
    recalcPositions();
    calcHScrollbars();
    return;
  }
  for (SwooshPane* p : mPaneList) p->selectionChanged(first);
  notifySelChanged(first);
  recalcPositions();
  calcHScrollbars();
}

void SwooshView::toggleExpand(SwooshRow* row) {
  if (!row) return;
  if (row->getProperty(SwooshRow::OPEN)) closeRow(row);
  else openRow(row);
}

void SwooshView::expandAll() {
  if (!mHeadRow) return;
  const SwooshRow::Criteria& all = SwooshRow::Criteria::EntireTree();
  // The next row is fetched after openRow has returned, so children that loadRows has linked in by
  // then are visited and opened too.
  for (SwooshRow* r = all.next(mHeadRow); r; r = all.next(r))
    if (r->getProperty(SwooshRow::EXPANDABLE) && !r->getProperty(SwooshRow::OPEN)) openRow(r);
}

void SwooshView::collapseAll() {
  if (!mHeadRow) return;
  const SwooshRow::Criteria& all = SwooshRow::Criteria::EntireTree();
  // The walk enters closed rows, so nested open rows are closed as well and do not reappear open
  // when their parent is opened.
  for (SwooshRow* r = all.next(mHeadRow); r; r = all.next(r))
    if (r->getProperty(SwooshRow::EXPANDABLE) && r->getProperty(SwooshRow::OPEN)) closeRow(r);
  // closeRow deselects whatever it hides, so a selection is set up again at the top.
  selectRow(FIND_FIRST_ROW, SHOWN, nullptr, false);
}

void SwooshView::openToRow(SwooshRow* row) {
  if (!row) return;
  QList<SwooshRow*> chain;
  // Collects ancestors only; the row itself is not opened. The outermost comes first.
  for (SwooshRow* a = row->parent; a; a = a->parent) chain.prepend(a);
  for (SwooshRow* a : chain)
    if (!a->getProperty(SwooshRow::OPEN)) openRow(a);
}

void SwooshView::showParents(SwooshRow* row) {
  // The row's own bit is left alone, and no recalculation is started here.
  for (SwooshRow* a = row ? row->parent : nullptr; a; a = a->parent) a->setProperty(SwooshRow::FILTERED_OUT, false);
}

// ---- selection ----

void SwooshView::setViewSelection(int pane, SwooshRow* row) {
  for (SwooshRow* r = mHeadRow; r; r = SwooshRow::Criteria::EntireTree().next(r))
    for (SwooshRow::PaneProps* pp : r->paneProps) pp->mask &= ~SwooshRow::SELECTED;
  if (row) row->setSelected(pane, true);
  for (SwooshPane* p : getPaneList(pane))
    if (p) p->mAnchorRow = row;
  // Can store PANE_ALL instead of an index; keyPressEvent copes with that.
  mFocusPane = pane;
  mFocusRow = row;
  for (SwooshPane* p : mPaneList) p->selectionChanged(row);
  notifySelChanged(row);
}

void SwooshView::setPaneSelContiguous(int pane, SwooshRow* row, SwooshRow* anchor) {
  // Without an anchor there is no range, and the selection stays as it is.
  if (!row || !anchor) return;
  enum { BEFORE, INSIDE, AFTER } state = BEFORE;
  for (SwooshRow* r = mHeadRow; r; r = r->nextRow(SHOWN, 0, SwooshRow::PANE_ANY)) {
    bool sel;
    // Whichever end comes first opens the range, so row may lie above or below the anchor. For
    // rows 1 to 5 with row = 2 and anchor = 4, rows 2, 3 and 4 are selected while 1 and 5 are
    // cleared.
    if (r == row || r == anchor) {
      sel = state != AFTER;
      // If both ends are the same row the range is complete at once; INSIDE would select
      // everything after it.
      if (state == BEFORE) state = row == anchor ? AFTER : INSIDE;
      else if (state == INSIDE) state = AFTER;
    } else {
      sel = state == INSIDE;
    }
    r->setProperty(pane, SwooshRow::SELECTED, sel, SwooshRow::FORCE_IN_PANE);
  }
  mFocusRow = row;
  if (getPane(pane)) mFocusPane = pane;
  QList<SwooshPane*> panes = getPaneList(pane);
  for (SwooshPane* p : panes)
    if (p) p->mAnchorRow = anchor;
  for (SwooshPane* p : panes)
    if (p) p->selectionChanged(row);
  notifySelChanged(row);
}

void SwooshView::togglePaneSelection(int pane, SwooshRow* row) {
  if (!row) return;
  mFocusPane = pane;
  mFocusRow = row;
  // setSelected does nothing if the pane does not hold the row, but focus and anchor move to it
  // all the same.
  row->setSelected(pane, !row->isSelected(pane));
  if (SwooshPane* p = getPane(pane)) {
    p->mAnchorRow = row;
    p->selectionChanged(row);
  }
  notifySelChanged(row);
}

// Also clears rows below closed parents. It tells nobody, so the caller has to send the
// notification.
void SwooshView::unselectAll() {
  SwooshRow* r = firstSelected();
  while (r) {
    SwooshRow* next = r->nextRow(SwooshRow::STATUS_SELECTED, 0, SwooshRow::PANE_ANY);
    r->setSelected(SwooshRow::PANE_ALL, false);
    r = next;
  }
}

void SwooshView::selectWholeRows() {
  SwooshRow* first = firstSelected();
  if (!first) return;
  // Asks for rows selected in some pane and extends each to all panes that hold it.
  for (SwooshRow* r = first; r; r = r->nextRow(SwooshRow::STATUS_SELECTED, 0, SwooshRow::PANE_ANY))
    r->setSelected(SwooshRow::PANE_ALL, true);
  notifySelChanged(first);
}

void SwooshView::notifySelChanged(SwooshRow* row) {
  // Listeners run before the repaint is requested, so changes they make to rows can still show in
  // it.
  emit updateRowSelection(row);
  sendStatusText(row);
  updateViews(-1, false);
}

SwooshRow* SwooshView::calcNewCursor(CursorAction action, Qt::KeyboardModifiers, SwooshRow* from) {
  if (!mHeadRow) return nullptr;
  SwooshRow* cur = from ? from : mFocusRow;
  auto up = [&](SwooshRow* r) -> SwooshRow* {
    // With no current row, moving up starts at the last row and moving down at the first.
    if (!r) return lastRow(SHOWN);
    SwooshRow* p = r->prevRow(SHOWN, 0, SwooshRow::PANE_ANY);
    return p == mHeadRow ? nullptr : p;
  };
  auto down = [&](SwooshRow* r) -> SwooshRow* {
    return r ? r->nextRow(SHOWN, 0, SwooshRow::PANE_ANY) : firstRow(SHOWN);
  };
  switch (action) {
    case CURSOR_UP:
    case CURSOR_BACKTAB:
      return up(cur);
    case CURSOR_DOWN:
    case CURSOR_TAB:
      return down(cur);
    case CURSOR_PARENT:
      return cur && cur->parent && cur->parent != mHeadRow ? cur->parent : nullptr;
    case CURSOR_FIRST:
      return firstRow(SHOWN);
    case CURSOR_LAST:
      return lastRow(SHOWN);
    case CURSOR_PAGE_UP:
    case CURSOR_PAGE_DOWN: {
      SwooshPane* p = getPane(0);
      // Whole rows that fit pane 0: a viewport of 205 with rows of 20 gives 10 steps. A missing
      // pane or a zero row height gives no movement.
      int steps = p && mRowHeight > 0 ? p->viewport()->height() / mRowHeight : 0;
      SwooshRow* r = cur;
      bool moved = false;
      for (int i = 0; i < steps; ++i) {
        SwooshRow* n = action == CURSOR_PAGE_UP ? up(r) : down(r);
        // A page move stops at the end of the tree and keeps the rows gained so far. Null is
        // returned only if not even one step was possible.
        if (!n) break;
        r = n;
        moved = true;
      }
      return moved ? r : nullptr;
    }
    default:
      return nullptr;
  }
}

// ---- keyboard and mouse ----

void SwooshView::keyPressEvent(QKeyEvent* event) {
  // Ignored until a cursor move succeeds, so keys that change nothing here can go on to the parent
  // widget.
  event->ignore();
  CursorAction action = CURSOR_NONE;
  switch (event->key()) {
    case Qt::Key_Tab: action = CURSOR_TAB; break;
    case Qt::Key_Backtab: action = CURSOR_BACKTAB; break;
    case Qt::Key_Home: action = CURSOR_FIRST; break;
    case Qt::Key_End: action = CURSOR_LAST; break;
    case Qt::Key_Up: action = CURSOR_UP; break;
    case Qt::Key_Down: action = CURSOR_DOWN; break;
    case Qt::Key_PageUp: action = CURSOR_PAGE_UP; break;
    case Qt::Key_PageDown: action = CURSOR_PAGE_DOWN; break;
    case Qt::Key_Left: {
      bool closed = false;
      // getSelection returns a list of its own, which matters because closeRow deselects rows
      // while the loop runs.
      for (SwooshRow* r : getSelection(SwooshRow::PANE_ANY)) {
        if (r->getProperty(SwooshRow::EXPANDABLE) && r->getProperty(SwooshRow::OPEN)) {
          closeRow(r);
          closed = true;
        }
      }
      // The first press closes open rows; with nothing left to close, the key moves to the parent.
      if (closed) return;
      action = CURSOR_PARENT;
      break;
    }
    case Qt::Key_Right:
      for (SwooshRow* r : getSelection(SwooshRow::PANE_ANY))
        if (r->getProperty(SwooshRow::EXPANDABLE) && !r->getProperty(SwooshRow::OPEN)) openRow(r);
      return;
    default: break;
  }
  SwooshRow* row = calcNewCursor(action, event->modifiers(), nullptr);
  if (!row) return;
  // After setViewSelection with PANE_ALL the focus pane is no index. A row held by some pane fails
  // this test then, and the first pane holding it is taken, which gives the Shift branch a pane to
  // read the anchor from.
  if (!row->inPane(mFocusPane)) {
    for (int i = 0; i < mPaneCount; ++i) {
      if (row->inPane(i)) {
        mFocusPane = i;
        break;
      }
    }
  }
  SwooshPane* fp = getPane(mFocusPane);
  if ((event->modifiers() & Qt::ShiftModifier) && fp) setPaneSelContiguous(SwooshRow::PANE_ALL, row, fp->mAnchorRow);
  else setViewSelection(SwooshRow::PANE_ALL, row);
  ensureRowVisible(row);
  event->accept();
}

void SwooshView::mousePress(QMouseEvent* event, int pane) {
  mDragState = 0;
  // Adding the scroll value gives the content coordinate that findRow expects.
  int y = (mMasterScrollBar ? mMasterScrollBar->value() : 0) + event->y();
  mPressModifiers = event->modifiers();
  SwooshPane* p = getPane(pane);
  SwooshRow* row = p ? findRow(pane, y) : nullptr;
  if (!row) return;
  if (event->button() == Qt::RightButton) {
    // A right click inside the selection keeps it, so the context menu can act on all selected
    // rows.
    if (!row->isSelected(pane)) setViewSelection(pane, row);
    emit contextMenuRequest();
    return;
  }
  if (event->button() == Qt::LeftButton) mPressPos = event->globalPos();
  // Tested before the selection code, so a click on the tree control expands or closes without
  // selecting.
  if (pointInTreeControl(QPoint(event->x(), y), row)) {
    toggleExpand(row);
    return;
  }
  // Shift is tested first and wins when Control is held as well.
  if (event->modifiers() & Qt::ShiftModifier) setPaneSelContiguous(pane, row, p->mAnchorRow);
  else if (!(event->modifiers() & Qt::ControlModifier)) setViewSelection(pane, row);
  else togglePaneSelection(pane, row);
}

// ---- synchronised scrolling ----

void SwooshView::recalcPositions() {
  if (mPaneCount == 0) return;
  if (mHeadRow) {
    std::vector<int> counter(mPaneCount, 0);
    for (SwooshRow* r = mHeadRow->nextRow(SHOWN, 0, SwooshRow::PANE_ANY); r;
         r = r->nextRow(SHOWN, 0, SwooshRow::PANE_ANY)) {
      if (r->getProperty(SwooshRow::FILTERED_OUT)) continue;
      for (int p = 0; p < mPaneCount; ++p) {
        SwooshRow::PaneProps* pp = r->getCreatePaneProps(p);
        pp->y = counter[p];
        // The counter advances only where the pane holds the row; elsewhere the row shares its y
        // with the pane's next row. At height 20, for rows in both, left and both panes, the left
        // gets 0, 20, 40 and the right 0, 20, 20.
        if (pp->mask & SwooshRow::IN_PANE) counter[p] += mRowHeight;
      }
    }
  }
  // Must precede setRange, which can change the bar's value and so run masterSlide on the new
  // table.
  calcSyncScroll();
  if (!mMasterScrollBar) return;
  SwooshPane* first = getPane(0);
  int visible = first && mRowHeight > 0 ? first->viewport()->height() / mRowHeight : 0;
  int max = getMaxSyncScroll();
  // 30 steps with 10 visible rows of height 20 give (29 + 1 - 10) * 20 = 400.
  int range = visible < max ? (max + 1 - visible) * mRowHeight : 0;
  QList<int> unique = calcUniqueRowCount();
  // The table can be longer than any single pane's content. If every pane fits its rows, there is
  // nothing to scroll.
  if (!unique.isEmpty() && *std::max_element(unique.begin(), unique.end()) <= visible) range = 0;
  mMasterScrollBar->setRange(0, range);
  mMasterScrollBar->setSingleStep(mRowHeight);
  mMasterScrollBar->setPageStep(visible * mRowHeight);
  mMasterScrollBar->setVisible(range > 0);
}

void SwooshView::calcSyncScroll() {
  if (!mHeadRow) return;
  const int n = mPaneCount;
  std::vector<SwooshRow*> current(n, nullptr);
  // A pane that has no row yet at the top of the tree already stands at its first one. The entry
  // is null if the pane holds no shown row at all.
  for (int p = 0; p < n; ++p) current[p] = mHeadRow->nextRow(SHOWN, 0, p);
  QList<SwooshRow*> list;
  for (SwooshRow* r = mHeadRow->nextRow(SHOWN, 0, SwooshRow::PANE_ANY); r;
       r = r->nextRow(SHOWN, 0, SwooshRow::PANE_ANY)) {
    for (int p = 0; p < n; ++p)
      if (r->inPane(p)) current[p] = r;
    // Each shown row adds one entry per pane, and a pane without that row repeats its previous
    // one. Rows A in both panes, B only left and C in both give A A, B A, C C.
    for (int p = 0; p < n; ++p) list.append(current[p]);
  }
  mSyncList = list;
}

int SwooshView::getMaxSyncScroll() const {
  if (mPaneCount <= 0) return -1;
  // This is the last valid step, not the count; an empty table gives -1.
  return mSyncList.size() / mPaneCount - 1;
}

QList<int> SwooshView::calcUniqueRowCount() const {
  QList<int> out;
  if (mSyncList.isEmpty() || mSyncList.size() < mPaneCount) return out;
  for (int p = 0; p < mPaneCount; ++p) {
    SwooshRow* last = nullptr;
    int count = 0;
    for (int i = p; i < mSyncList.size(); i += mPaneCount) {
      // Repeats of a row are consecutive in a pane's column, so counting changes counts rows: for
      // A A, B A, C C the left pane has 3 and the right 2. A column of nulls counts 0.
      if (mSyncList[i] != last) {
        ++count;
        last = mSyncList[i];
      }
    }
    out.append(count);
  }
  return out;
}

void SwooshView::getSyncScroll(int k, QList<SwooshRow*>::iterator& begin, QList<SwooshRow*>::iterator& end) {
  // A step out of range gives an empty range. The iterators point into mSyncList and do not
  // survive its next rebuild.
  if (k < 0 || k > getMaxSyncScroll()) {
    begin = end = mSyncList.begin();
    return;
  }
  begin = mSyncList.begin() + k * mPaneCount;
  end = begin + mPaneCount;
}

void SwooshView::masterSlide(int value) {
  if (mRowHeight == 0 || mPaneCount == 0) return;
  SwooshPane* first = getPane(0);
  int half = first ? first->viewport()->height() / (2 * mRowHeight) : 0;
  // The panes are aligned at the middle of the viewport, not at its top, and the step is capped at
  // the end of the table.
  int centre = std::min(value / mRowHeight + half, getMaxSyncScroll());
  QList<SwooshRow*> a = calcSyncScrollTopRow(centre, half);
  // An empty result means no valid step or a pane without rows; all panes then keep their
  // position.
  if (a.size() < mPaneCount) return;
  QList<SwooshRow*> b = calcSyncScrollTopRow(centre + 1, half);
  for (int p = 0; p < mPaneCount; ++p) {
    SwooshPane* pane = getPane(p);
    if (!pane) continue;
    SwooshRow* row = a[p];
    SwooshRow::PaneProps* pp = row ? row->getPaneProps(p) : nullptr;
    int y = pp ? pp->y : 0;
    // A pane whose top row is the same at the next step stands still, so its row is pinned to the
    // top. Otherwise the pane also moves by the part of a row already scrolled: value 47 at height
    // 20 leaves 7, and a top row at y = 40 gets offset 0.
    if (b.size() == mPaneCount && b[p] == row) pane->mYOffset = value - y;
    else pane->mYOffset = value - y - (value % mRowHeight);
    pane->mTopRow = row;
  }
  updateViews(-1, false);
}

QList<SwooshRow*> SwooshView::calcSyncScrollTopRow(int k, int half) const {
  QList<SwooshRow*> out;
  if (k < 0 || k > getMaxSyncScroll()) return out;
  for (int p = 0; p < mPaneCount; ++p) {
    SwooshRow* entry = mSyncList[k * mPaneCount + p];
    if (!entry) return {};
    SwooshRow* r = entry;
    int possible = 0;
    bool short_ = false;
    for (int i = 0; i < half; ++i) {
      // Steps through this pane's rows only, so each pane goes back by its own rows from the
      // common middle step.
      SwooshRow* prev = r->prevRow(SHOWN, 0, p);
      if (!prev || prev == mHeadRow || prev->isRoot()) {
        short_ = true;
        break;
      }
      r = prev;
      ++possible;
    }
    if (short_) {
      // Back to the pane's first row: the entry stepped back as far as it goes.
      r = entry;
      for (int i = 0; i < possible; ++i) r = r->prevRow(SHOWN, 0, p);
    }
    if (!r) return {};
    out.append(r);
  }
  return out;
}

void SwooshView::syncScroll(int k, int rowsFromTop) {
  // Puts step k the given number of rows below the top: height 20, k = 12 and 3 rows give 180. The
  // bar limits the value to its range, and its signal runs masterSlide.
  if (mMasterScrollBar) mMasterScrollBar->setValue(mRowHeight * k - mRowHeight * rowsFromTop);
}

void SwooshView::getVisSyncScrollRange(int& first, int& last) const {
  if (mRowHeight == 0) {
    first = last = -1;
    return;
  }
  first = (mMasterScrollBar ? mMasterScrollBar->value() : 0) / mRowHeight;
  SwooshPane* p = getPane(0);
  int vis = p ? p->viewport()->height() / mRowHeight : 0;
  // last is exclusive, so the cap is the number of steps.
  last = std::min(first + vis, getMaxSyncScroll() + 1);
}

void SwooshView::findSyncScrollRange(SwooshRow* row, int& first, int& last, int* best) const {
  int idx = row && mPaneCount > 0 ? mSyncList.indexOf(row) : -1;
  if (idx < 0) {
    first = last = 0;
    if (best) *best = 0;
    return;
  }
  // The index counts entries; dividing by the pane count gives the step.
  first = idx / mPaneCount;
  int max = getMaxSyncScroll();
  int bestK = -1;
  int bestCount = 1;
  int k = first;
  for (; k <= max; ++k) {
    int count = 0;
    for (int p = 0; p < mPaneCount; ++p)
      if (mSyncList[k * mPaneCount + p] == row) ++count;
    if (count == 0) break;
    // Finds the first step where the most panes show the row, but only counts above 1 qualify. In
    // A A, B A, C C, row A gives first 0, last 2, best 0.
    if (count > bestCount) {
      bestCount = count;
      bestK = k;
    }
  }
  last = k;
  // best equal to last, which is exclusive, tells the caller that no step has the row in more than
  // one pane.
  if (best) *best = bestK >= 0 ? bestK : last;
}

void SwooshView::ensureRowVisible(SwooshRow* row) {
  if (!row) return;
  // A row below a closed parent is not in mSyncList, so its ancestors are opened first.
  if (row->parent) openRow(row->parent);
  int first, last, best;
  findSyncScrollRange(row, first, last, &best);
  // An empty range means the row is not in the table, and there is no place to scroll to.
  if (first == last) return;
  int visFirst, visLast;
  getVisSyncScrollRange(visFirst, visLast);
  int span = visLast - visFirst;
  if (span == 0) {
    ++visLast;
    span = 1;
  }
  int target;
  if (best == last) {
    if (best <= visFirst) {
      // As last is exclusive, best - 1 is the last step that shows the row. A row above the view
      // is placed a third of the way down.
      syncScroll(best - 1, span / 3);
      return;
    }
    target = first;
  } else {
    if (best < visFirst) {
      syncScroll(best, span / 3);
      return;
    }
    target = best;
  }
  // A row below the view lands two thirds down: with steps 0 to 12 visible and target 20, it is
  // placed 8 rows from the top. A target already in view causes no scrolling.
  if (visLast <= target) syncScroll(target, span * 2 / 3);
}

void SwooshView::pageUp() {
  if (mMasterScrollBar) mMasterScrollBar->triggerAction(QAbstractSlider::SliderPageStepSub);
}

void SwooshView::pageDown() {
  if (mMasterScrollBar) mMasterScrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
}

void SwooshView::handleWheelEvent(QWheelEvent* event) {
  // Purely horizontal wheel movement is left alone.
  if (!mMasterScrollBar || event->angleDelta().y() == 0) return;
  event->setAccepted(false);
  QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                   event->buttons(), event->modifiers(), event->phase(), event->inverted(), Qt::MouseEventSynthesizedByApplication);
  // sendEvent returns only after delivery, so a copy on the stack is enough.
  QCoreApplication::sendEvent(mMasterScrollBar, &copy);
}

// ---- updating ----

void SwooshView::updateViews(int pane, bool force) {
  // This is where a recalculation requested by mNeedsRecalc is carried out; force does it
  // regardless.
  if (mNeedsRecalc || force) {
    recalcPositions();
    calcHScrollbars();
    mNeedsRecalc = false;
  }
  int from = 0, to = mPaneCount;
  // Limits the repaint to one column and its splitter handle; other values repaint all of them.
  if (pane >= 0 && pane <= mPaneCount) {
    from = pane;
    to = pane + 1;
  }
  for (int i = from; i < to; ++i) {
    if (auto* p = qobject_cast<SwooshPane*>(getWidget(mPaneRow, i))) p->viewport()->update();
    if (auto* c = qobject_cast<SwooshCanvas*>(getSplitterHandle(COL_SPLITTER, i))) c->update();
  }
  notifyUpdatedViews();
}

void SwooshView::delayedUpdateViews() {
  if (!mUpdateTimer->isActive()) mUpdateTimer->start();
}

void SwooshView::cellGeometryChanged() {
  mNeedsRecalc = true;
  delayedUpdateViews();
}

void SwooshView::resizeEvent(QResizeEvent* event) {
  GridSplitter::resizeEvent(event);
  // The visible row count depends on the pane height, so the bar's range and page step must be
  // worked out again.
  mNeedsRecalc = true;
  updateViews(-1, false);
}

// ---- debug output ----

void SwooshView::dumpSel() const {
  QDebug d = qDebug().nospace().noquote();
  d << "SwooshView::dumpSel" << " mFocusPane=" << mFocusPane << " mFocusRow=" << SwooshRow::RowToString(mFocusRow);
  for (const SwooshPane* p : mPaneList) d << " anchor=" << SwooshRow::RowToString(p->mAnchorRow);
  for (SwooshRow* r = mHeadRow; r; r = r->nextRow(SHOWN, 0, SwooshRow::PANE_ANY)) {
    char c[4];
    for (int p = 0; p < 2; ++p) {
      // Two characters per pane for panes 0 and 1: "1p" is selected and in the pane, "0-" is
      // neither.
      c[2 * p] = r->isSelected(p) ? '1' : '0';
      c[2 * p + 1] = r->inPane(p) ? 'p' : '-';
    }
    d << QString::asprintf(" (%c%c %c%c) ", c[0], c[1], c[2], c[3]) << r->name;
  }
}

QString SwooshView::dumpSyncScroll() const {
  QString s = QStringLiteral("row pair count=%1").arg(mSyncList.size() / 2);
  // The text reads the table as pairs, one entry for each of two panes, so an odd size is
  // reported.
  if (mSyncList.size() % 2) s += QStringLiteral(" unexpected odd leftover, size=%1").arg(mSyncList.size());
  for (int i = 0; i + 1 < mSyncList.size(); i += 2)
    s += QStringLiteral("\n%1 %2").arg(SwooshRow::RowToString(mSyncList[i]), SwooshRow::RowToString(mSyncList[i + 1]));
  return s;
}

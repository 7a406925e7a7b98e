// One tree of SwooshRows shown in several side-by-side panes that scroll
// together through one master scroll bar, with a canvas between every two
// panes on which a band joins each row's place on the left to its place on
// the right. The view holds per-pane selection with a cursor row, keys,
// mouse, expansion, finding and filtering of rows. It owns the head row only
// when told to; panes, canvases and the scroll bar are its Qt children; it
// owns neither filters nor the query editor. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_SWOOSH_SWOOSHVIEW_H
#define QX_DESKTOP_WINDOWS_SWOOSH_SWOOSHVIEW_H

#include <QAbstractScrollArea>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QScrollBar>
#include <QTimer>
#include <functional>

#include "desktop/core/util/query.h"
#include "desktop/windows/swoosh/gridsplitter.h"
#include "desktop/windows/swoosh/swooshrow.h"

namespace Shell {
class Workspace;
}
namespace Obj {
class Stash;
}
class QueryEditor;
class SwooshFilter;
class SwooshView;

// A pane knows its place through mPanePos and its view through mView, while the view's mouse and
// drag hooks receive the pane index as their second argument.
class SwooshPane : public QAbstractScrollArea {
  Q_OBJECT
 public:
  SwooshPane(SwooshView* view, int panePos);

  virtual void getDrawIcon(SwooshRow* row, QPixmap* pixmap, Obj::Stash* stash) const;
  virtual void rowBeingDeleted(SwooshRow* row);

  int mPanePos;
  int mYOffset = 0;
  SwooshView* mView;
  SwooshRow* mTopRow = nullptr;
  // Borrowed from the tree. clearFilteredOutFocus sets it to null in each pane of the view whose
  // anchor has STATUS_FILTERED, so code that extends a selection from it must cope with null.
  SwooshRow* mAnchorRow = nullptr;

 signals:
  void updateSwoosh();

 public slots:
  virtual void selectionChanged(SwooshRow* row);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

class SwooshCanvas : public GridSplitterHandle {
  Q_OBJECT
 public:
  SwooshCanvas(SplitterType type, int index, QWidget* parent);
  // Has no initialiser here, and the constructor takes no view, so it has to be set before a
  // handler reads it.
  SwooshView* mView;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

// A 16x16 swatch of outer with a 12x12 inner square, in a new label of parent.
QLabel* CreateLegend(QWidget* parent, const QColor& outer, const QColor& inner);

// Hiding rows takes two steps: a filter pass writes FILTERED_OUT on the rows and sets
// mNeedsRecalc, then updateViews and masterSlide bring the panes into line. mFocusRow, the panes'
// anchors and mSyncList hold plain pointers to rows, so they must be dropped or rebuilt before the
// rows they name go away. Subclasses adapt the view through the virtual hooks, several of which do
// nothing here.
class SwooshView : public GridSplitter {
  Q_OBJECT
 public:
  // The fixed unsigned short type matches the id parameter of findRow and selectRow, to which
  // these unscoped values convert without a cast.
  enum FindId : unsigned short {
    FIND_FROM_ARGS = 1,
    FIND_FIRST_ROW = 2,
    FIND_LAST_ROW = 3,
    FIND_PREV_ROW = 4,
    FIND_NEXT_ROW = 5,
    FIND_SELECT_ALL = 6
  };
  // The values have a gap, since 4 is not used, so don't loop over them or index a dense table
  // with them.
  enum CursorAction {
    CURSOR_NONE = 0,
    CURSOR_UP = 1,
    CURSOR_DOWN = 2,
    CURSOR_PARENT = 3,
    CURSOR_FIRST = 5,
    CURSOR_LAST = 6,
    CURSOR_PAGE_UP = 7,
    CURSOR_PAGE_DOWN = 8,
    CURSOR_TAB = 9,
    CURSOR_BACKTAB = 10
  };
  // Use it as a plain value: binding it to a const reference or taking its address would need a
  // definition outside the class.
  static const unsigned SHOWN = SwooshRow::STATUS_SHOWN;

  SwooshView(QWidget* parent, Shell::Workspace* workspace);
  ~SwooshView() override;

  // Panes.
  void initPanes(int count);
  void setPaneList(const QList<SwooshPane*>& panes);
  void buildMasterScrollBar();
  SwooshPane* getPane(int i) const;
  QList<SwooshPane*> getPaneList(int pane) const;
  // Null until the scroll bar is built, which is why filterAllRows tests the pointer before it
  // reads the slider's value.
  QScrollBar* masterScrollBar() const { return mMasterScrollBar; }
  SwooshRow* headRow() const { return mHeadRow; }
  SwooshRow* focusRow() const { return mFocusRow; }
  int focusPane() const { return mFocusPane; }
  int rowHeight() const { return mRowHeight; }
  // Refers to the live list, not a snapshot, so copy it before calling anything that may rebuild
  // the list during a loop.
  const QList<SwooshRow*>& syncList() const { return mSyncList; }

  // Loading and deletion.
  virtual void startLoading(SwooshRow* newHead, bool own);
  void disposeHeadRow();
  virtual void rowBeingDeleted(SwooshRow* row);
  virtual bool testForDelete(SwooshRow*) { return true; }

  // Queries on rows.
  SwooshRow* firstRow(unsigned status) const;
  SwooshRow* lastRow(unsigned status) const;
  SwooshRow* firstSelected() const;
  QList<SwooshRow*> getSelection(int pane) const;
  int indent(SwooshRow* row) const;
  bool pointInTreeControl(const QPoint& p, SwooshRow* row) const;

  // Finding.
  virtual SwooshRow* findRow(unsigned short id, unsigned int status, SwooshRow* from);
  // Shares its name with the overload above. A subclass that overrides just one of them hides the
  // other from its own callers unless it adds a using declaration.
  virtual SwooshRow* findRow(int pane, int y);
  void selectRow(unsigned short id, unsigned int status, SwooshRow* from, bool skipFilteredOut);

  // Expansion.
  virtual void openRow(SwooshRow* row);
  void closeRow(SwooshRow* row);
  void toggleExpand(SwooshRow* row);
  void expandAll();
  void collapseAll();
  void openToRow(SwooshRow* row);
  // filterRow calls this for a row that passed the name filters, because its ancestors may still
  // carry the FILTERED_OUT mark set at the start of the pass.
  void showParents(SwooshRow* row);

  // Selection.
  void setViewSelection(int pane, SwooshRow* row);
  void setPaneSelContiguous(int pane, SwooshRow* row, SwooshRow* anchor);
  void togglePaneSelection(int pane, SwooshRow* row);
  void unselectAll();
  void selectWholeRows();
  virtual void notifySelChanged(SwooshRow* row);
  virtual SwooshRow* calcNewCursor(CursorAction action, Qt::KeyboardModifiers modifiers, SwooshRow* from);

  // Scrolling.
  void syncScroll(int syncIndex, int rowsFromTop);
  void ensureRowVisible(SwooshRow* row);
  void pageUp();
  void pageDown();
  void handleWheelEvent(QWheelEvent* event);
  int getMaxSyncScroll() const;
  void getVisSyncScrollRange(int& first, int& last) const;
  // Hands back mutable iterators through begin and end. Adding to or removing from the list they
  // point into can invalidate them, so fetch them again after such a change.
  void getSyncScroll(int k, QList<SwooshRow*>::iterator& begin, QList<SwooshRow*>::iterator& end);
  void findSyncScrollRange(SwooshRow* row, int& first, int& last, int* best) const;
  QList<SwooshRow*> calcSyncScrollTopRow(int syncIndex, int halfVisible) const;
  void calcSyncScroll();
  void recalcPositions();
  QList<int> calcUniqueRowCount() const;

  // Updating.
  virtual void updateViews(int pane, bool force);
  void delayedUpdateViews();
  virtual void notifyUpdatedViews() {}

  // Drawing.
  void redraw(int pane);
  virtual void redrawSwoosh(SwooshCanvas* canvas);
  void calcSwooshY(SwooshRow* row, int pane, bool* first, int* top, int* bottom) const;
  SwooshRow* getTopRow(int leftPane, int rightPane) const;
  void calcHScrollbars();
  // The clock of the canvas's paint budget, in ms; tests replace it.
  void setPaintClock(std::function<qint64()> clock) { mPaintClock = std::move(clock); }

  // Filtering.
  void setFilterList(QList<SwooshFilter*> filters, QueryEditor* editor);
  void filterAllRows(QList<SwooshFilter*> filters, QueryEditor* editor);
  void filterAllRows();
  void clearFilterList();
  // Derives mOrLogic and the two mHas flags from mQuery and mFilterList, so it has to run again
  // after either of them changes.
  void setFilterLogic();
  // In a full pass the row arrives already marked FILTERED_OUT. An override must clear that mark
  // on rows to be shown and may simply return for rows that stay hidden.
  virtual void filterRow(SwooshRow* row);
  // Not a pure query: it overwrites the row's FILTERED_OUT mark while it works, and the caller
  // must set the final mark from the returned value.
  bool rowMatchesFileFilters(SwooshRow* row);
  void setFilterMask(unsigned mask);
  // Rows keep their old marks until the next pass. Calling setFilterMask afterwards with the same
  // value does not start one, because it sees no change; call filterAllRows instead.
  void setFilterMaskNoSideEffects(unsigned mask) { mFilterMask = mask; }
  // Here on means shown, so it clears the bits, while getFilterProp reports bits that hide. With a
  // mask of 0x6, setFilterProp(0x4, true) leaves 0x2, and getFilterProp(0x4) is then false.
  void setFilterProp(unsigned bits, bool on);
  // True only if all the given bits are set: with a mask of 0x2, asking for 0x6 gives false.
  bool getFilterProp(unsigned bits) const { return (mFilterMask & bits) == bits; }
  // Flips each bit on its own and does not refilter: a mask of 0x2 toggled with 0x6 becomes 0x4.
  void toggleFilterProp(unsigned bits) { mFilterMask ^= bits; }
  virtual void clearFilteredOutFocus();
  unsigned filterMask() const { return mFilterMask; }
  const QList<SwooshFilter*>& filterList() const { return mFilterList; }
  bool orLogic() const { return mOrLogic; }
  bool hasNameFilters() const { return mHasNameFilters; }
  bool hasFolderFilters() const { return mHasFolderFilters; }

  // Debug output.
  void dumpSel() const;
  QString dumpSyncScroll() const;

  // Pane hooks.
  virtual void mousePress(QMouseEvent* event, int pane);
  virtual void mouseMove(QMouseEvent*, int) {}
  virtual void doubleClicked(QMouseEvent*, int) {}
  virtual void dragEnterEventPane(QDragEnterEvent*, int) {}
  virtual void dragMoveEventPane(QDragMoveEvent*, int) {}
  virtual void dropEventPane(QDropEvent*, int) {}
  virtual void blankRowDetected(SwooshRow*, int) {}

 signals:
  void contextMenuRequest();
  void updateRowSelection(SwooshRow* entry);
  void updateStatus(QString msg);
  void showScrollBar(int pos);
  void setStatusText(QString text);
  void startLoadingBegin(SwooshRow* oldRoot, SwooshRow* newRoot);

 public slots:
  void masterSlide(int newSliderValue);

 private slots:
  void updateViewsTimeout() { updateViews(-1, false); }

 protected:
  GridSplitterHandle* createSplitterHandle(SplitterType t, int index, QWidget* parent) override;
  void cellGeometryChanged() override;
  virtual void loadRows(SwooshRow*) {}
  virtual void fetchData(SwooshRow*) {}
  virtual void sendStatusText(SwooshRow*) { emit setStatusText(QString()); }
  virtual SwooshPane* createSwooshPane(int index);
  void keyPressEvent(QKeyEvent* event) override;
  // Tab and Backtab move the cursor row, not the focus (panes ask the view).
  bool focusNextPrevChild(bool) override { return false; }
  void resizeEvent(QResizeEvent* event) override;

  Obj::Stash* stash() const;

  Shell::Workspace* mWorkspace;
  // Set by filterAllRows before it calls updateViews, since the set of visible rows may have
  // changed.
  bool mNeedsRecalc = false;
  int mPaneRow = 0;
  int mCanvasWidth = 50;
  int mLeftMargin = 2;
  int mTopMargin = 2;
  int mRowHeight = 18;
  int mIndentWidth = 20;
  // Bits of the pane kinds to hide, compared with PaneProps::mask in filterRow. Zero hides nothing
  // by kind.
  unsigned mFilterMask = 0;
  Qt::KeyboardModifiers mPressModifiers;
  int mFocusPane = 0;
  SwooshRow* mFocusRow = nullptr;
  QList<SwooshPane*> mPaneList;
  QTimer* mUpdateTimer;
  QueryEditor* mQueryEditor = nullptr;
  int mPaneCount = 0;
  int mDragState = 0;
  QPoint mPressPos;
  QScrollBar* mMasterScrollBar = nullptr;
  SwooshRow* mHeadRow = nullptr;
  bool mOwnsHeadRow = false;
  QList<SwooshRow*> mSyncList;
  // Borrowed pointers that must outlive their stay in the list. Entry 0 is special: the name tests
  // and the mHas flags start at index 1, and clearFilterList keeps it.
  QList<SwooshFilter*> mFilterList;
  // Fetched from the editor in setFilterList. setFilterLogic reads this member and does not ask
  // the editor again, so later edits count only after another setFilterList.
  Query mQuery;
  bool mHasFolderFilters = false;
  bool mHasNameFilters = false;
  // True if one matching name filter is enough to show a row, false if all of them must agree.
  bool mOrLogic = true;
  std::function<qint64()> mPaintClock;
};

// The first later sibling of row that criteria accept, or null.
SwooshRow* FindSibling_if(SwooshRow* row, const SwooshRow::Criteria& criteria);

#endif

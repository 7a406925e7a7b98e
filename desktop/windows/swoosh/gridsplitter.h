// A frame that lays child widgets out on a grid of rows and columns with a
// draggable handle between every two neighbouring rows and columns. Drags
// move space between the two cells at a handle within their limits and let
// collapsible cells snap shut and open; a frame resize spreads its width
// over the growable columns and gives its height to one row. The splitter
// owns its lists; widgets and handles are its Qt children. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_SWOOSH_GRIDSPLITTER_H
#define QX_DESKTOP_WINDOWS_SWOOSH_GRIDSPLITTER_H

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

class QTextStream;

enum SplitterType { ROW_SPLITTER = 0, COL_SPLITTER = 1 };
enum SplitterDrag { DRAG_BEGIN = 0, DRAG_IN_PROGRESS = 1, DRAG_END = 2 };

// Trace names, "<value> <name>"; empty for values outside the table.
QString SplitterTypeName(int value);
QString SplitterDragName(int value);

// Saturating addition: a sum that would wrap sticks at the int limits.
int plus_no_rollover(int a, int b);
int plus_no_rollover(int a, int b, int c, int d);

class GridSplitterHandle;

struct GridItem {
  QWidget* widget = nullptr;
  int row = 0;
  int col = 0;
  int rowspan = 1;  // -1: up to the last row
  int colspan = 1;  // -1: up to the last column
  bool rowMatch(int r) const { return r >= row && (rowspan == -1 || r < row + rowspan); }
  bool colMatch(int c) const { return c >= col && (colspan == -1 || c < col + colspan); }
};

struct GridLayout {
  bool collapsible = true;
  bool fixedSize = false;
  int cur = 0;
  int min = 0;
  int max = 0;
  GridSplitterHandle* handle = nullptr;  // before this row or column
  int getHandleSize(SplitterType t) const;
};

QTextStream& operator<<(QTextStream& out, const GridLayout& layout);
QTextStream& operator<<(QTextStream& out, const GridItem& item);

class GridSplitterLists {
 public:
  GridSplitterLists() = default;
  ~GridSplitterLists();
  GridSplitterLists(const GridSplitterLists&) = delete;
  GridSplitterLists& operator=(const GridSplitterLists&) = delete;

  GridLayout* getLayout(SplitterType t, int k) const;
  GridLayout* getCreateLayout(SplitterType t, int k);
  int calcFullSize(SplitterType t) const;
  void calcLayoutSide(SplitterType t, int first, int end, QRect* rect);
  void calcLayout(GridItem* item, QRect* rect);
  void resetLayouts();
  QString dump() const;

  QList<GridLayout*>& layouts(SplitterType t) { return t == ROW_SPLITTER ? mRowLayout : mColLayout; }
  const QList<GridLayout*>& layouts(SplitterType t) const {
    return t == ROW_SPLITTER ? mRowLayout : mColLayout;
  }

  QList<GridItem*> mItemList;
  QList<GridLayout*> mRowLayout;
  QList<GridLayout*> mColLayout;
};

class GridSplitter : public QFrame {
  Q_OBJECT
 public:
  struct MinMax {
    MinMax() = default;
    MinMax(int min, int max, int snap, int cur) : min(min), max(max), snap(snap), cur(cur) {}
    MinMax operator+(const MinMax& o) const;
    bool operator==(const MinMax& o) const {
      return min == o.min && max == o.max && snap == o.snap && cur == o.cur;
    }
    QString toString() const;
    int min = 0;
    int max = 0;
    int snap = 0;  // a collapsible cell snaps open or shut here; 0: never
    int cur = 0;
  };

  explicit GridSplitter(QWidget* parent = nullptr);
  ~GridSplitter() override;

  void addWidget(QWidget* w, int row, int col, int rowspan, int colspan);
  QWidget* getWidget(int row, int col) const;
  QList<QWidget*> rowWidgetList(int row) const;
  GridSplitterHandle* getSplitterHandle(SplitterType t, int k);
  void setCollapsible(SplitterType t, int k, bool on);
  void setWidths(SplitterType t, const QList<int>& sizes);
  QList<MinMax> calcMinMaxList(SplitterType t) const;

  static QList<int> CalcResizeWidths(const QList<MinMax>& mm, int newSize);
  static QList<int> CalcNewWidths(const QList<MinMax>& mm, int h, int newPos, int dir);
  static QList<int> CalcNewWidthsShrinkBefore(const QList<MinMax>& mm, int h, int newPos, int dir);

  void computeCellSizes();
  void growCellsEvenly(SplitterType t, int extent);
  void applyCellGeometry();
  void applyHandleGeometry(SplitterType t, int extent);

  static void SetMinHeight(const QList<QWidget*>& widgets, int h);
  static int CalcMinHeight(const QList<QWidget*>& widgets);

  QString dump() const;
  QSize sizeHint() const override { return QSize(600, 600); }

 public slots:
  void splitterDragged(SplitterType orient, int index, SplitterDrag dragType, QPoint dragStart,
                       QPoint dragPrev, QPoint dragCurr);

 protected:
  virtual GridSplitterHandle* createSplitterHandle(SplitterType t, int index, QWidget* parent);
  virtual void cellGeometryChanged() {}
  void resizeEvent(QResizeEvent* event) override;

  GridSplitterLists* lists;
  int dragStartPos = 0;
  bool cellSizesComputed = false;

 private:
  void makeHandle(SplitterType t, int k);
};

class GridSplitterHandle : public QWidget {
  Q_OBJECT
 public:
  GridSplitterHandle(SplitterType orient, int index, QWidget* parent);
  SplitterType orientation() const { return orient; }
  int handleIndex() const { return index; }

 signals:
  void splitterDragged(SplitterType orient, int index, SplitterDrag dragType, QPoint dragStart,
                       QPoint dragPrev, QPoint dragCurr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  SplitterType orient;
  int index;
  bool dragging = false;
  QPoint dragStart;
  QPoint dragPrev;
};

#endif

// One node of the tree of rows that side-by-side panes show: row-wide
// property bits, one record of bits per pane, ordered children, walks in
// display order and the colour indices a pane draws the row with.
// A row owns its pane records and its children; the colour table belongs to
// the subclass. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_SWOOSH_SWOOSHROW_H
#define QX_DESKTOP_WINDOWS_SWOOSH_SWOOSHROW_H

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>

namespace Obj {
class Stash;
}

class SwooshRow {
 public:
  // One bit space for the row's props and each pane's mask.
  enum Property : unsigned {
    IN_PANE = 0x01,        // pane mask
    OPEN = 0x02,           // props
    EXPANDABLE = 0x04,     // props
    CASE_CONFLICT = 0x08,  // pane mask and props
    FILTERED_OUT = 0x10,   // props
    SELECTED = 0x40        // pane mask
  };
  enum Status : unsigned {
    STATUS_VISIBLE = 0x01,
    STATUS_NOT_VISIBLE = 0x02,
    STATUS_SELECTED = 0x04,
    STATUS_NOT_SELECTED = 0x08,
    STATUS_NOT_FILTERED = 0x10,
    STATUS_FILTERED = 0x20
  };
  // What a user can see: visible and not filtered out.
  static const unsigned STATUS_SHOWN = STATUS_VISIBLE | STATUS_NOT_FILTERED;
  enum PaneSelector { PANE_ANY = -1, PANE_ALL = -2, PANE_IGNORE = -3 };
  enum ForceInPaneType { DONT_FORCE_IN_PANE = 0, FORCE_IN_PANE = 1 };

  struct PaneProps {
    virtual ~PaneProps() = default;
    unsigned mask = 0;
    int y = 0;
  };

  struct Criteria {
    Criteria(unsigned status = 0, unsigned props = 0, int pane = PANE_ANY)
        : status(status), props(props), pane(pane) {}
    bool matches(SwooshRow* row) const;
    bool operator()(SwooshRow* row) const { return matches(row); }
    SwooshRow* next(SwooshRow* row) const;
    SwooshRow* prev(SwooshRow* row) const;
    // Matches every row.
    static const Criteria& EntireTree();
    unsigned status;
    unsigned props;
    int pane;
  };

  struct DrawCommands {
    const QColor* fgColor = &SwooshRow::black;
    const QColor* bgColor = &SwooshRow::white;
    const QColor* topColor = nullptr;
    const QColor* bottomColor = nullptr;
    const QColor* sideColor = nullptr;
    int topWidth = 0;
    int bottomWidth = 0;
    int sideWidth = 0;
  };

  static const QColor bluePurple;
  static const QColor lightBlue;
  static const QColor lightTan;
  static const QColor orange;
  static const QColor white;
  static const QColor darkWhite;
  static const QColor lightGrey;
  static const QColor darkGrey;
  static const QColor grey;
  static const QColor greenLight;
  static const QColor greenDark;
  static const QColor red;
  static const QColor black;

  // Not linked into the parent's children; a row without parent is a root
  // and EXPANDABLE.
  SwooshRow(SwooshRow* parent, const QString& name);
  SwooshRow(const SwooshRow&) = delete;
  SwooshRow& operator=(const SwooshRow&) = delete;
  // Deletes the pane records and the subtree; unlink first with
  // clearPointersFromTree when still in a tree.
  virtual ~SwooshRow();

  virtual bool testStatus(unsigned status) const;
  virtual void aboutToDraw(int pane, Obj::Stash* stash);
  virtual int getSwooshType(int pane) const;
  virtual QString getFullName(int pane, bool useBaseName) const;
  virtual QString getSortName(int pane) const;
  virtual QString getDrawText(int pane) const;
  virtual void getDrawFont(int pane, QFont* font) const;
  virtual void getDrawIcon(int pane, QPixmap* pixmap, Obj::Stash* stash) const;
  virtual DrawCommands calcDrawCommands(int pane, unsigned filterMask) const;
  virtual QString getDrawText2(int pane) const;
  virtual int calcBorderColorIndex(int pane, unsigned filterMask) const;
  virtual int calcRowBorderColorIndex(unsigned filterMask) const;
  virtual void calcBorderCollapsed(int pane, unsigned filterMask, int& top, int& bottom) const;
  virtual int calcFGColorIndex(int pane) const = 0;
  virtual int calcBGColorIndexV(int pane, bool selected, unsigned filterMask) const = 0;
  virtual int moreImportant(int a, int b) const;
  virtual void avoidSimilarColors(int& fg, const int& bg) const;
  virtual const QColor* colorTable(int index) const = 0;
  virtual QString dumpOne(int depth) const;
  virtual SwooshRow* createRow(SwooshRow* parent, const QString& name);
  virtual PaneProps* createPaneProps();
  virtual QString propToStr(unsigned props) const;

  // Tree links.
  SwooshRow* appendChild(SwooshRow* child);
  void appendRow(SwooshRow* row);
  void prependRow(SwooshRow* before);
  void setChildren(const QList<SwooshRow*>& rows);
  QList<SwooshRow*> children() const;
  int childCount() const;
  SwooshRow* getLastChild() const;
  bool isRoot() const { return !parent; }
  SwooshRow* getRoot() const;
  bool hasChildren(int pane) const;
  bool isOrContains(SwooshRow* row) const;
  void clearPointersFromTree() const;
  void clearPointersToTree();
  static bool HasOnlyOneChild(const SwooshRow& row);
  // Puts the first row of top's single-child chain that fails pred in place
  // of the chain; nothing happens when every row of the chain passes.
  static void HoistPastSingleContainers(SwooshRow* top, bool (*pred)(const SwooshRow&));

  // Properties.
  void setProperty(unsigned mask, bool on);
  bool getProperty(unsigned mask) const;
  void setProperty(int pane, unsigned mask, bool on, ForceInPaneType force);
  bool getProperty(int pane, unsigned mask) const;
  bool getProperty(int pane, unsigned mask);
  void setPanePropMask(int pane, unsigned mask);
  PaneProps* getPaneProps(int pane) const;
  PaneProps* getCreatePaneProps(int pane);
  int paneCount() const { return paneProps.size(); }
  bool inPane(int pane) const;
  int firstPanePos(unsigned mask) const;
  bool isSelected(int pane) const;
  void setSelected(int pane, bool on);
  bool isExpandedToHere() const;

  // Walks in pre-order.
  SwooshRow* nextRow(unsigned status, unsigned props, int pane) const;
  SwooshRow* prevRow(unsigned status, unsigned props, int pane) const;
  SwooshRow* lastRow(unsigned status, int pane) const;
  SwooshRow* getLastDescendant(unsigned status) const;
  QList<SwooshRow*> flatten(const Criteria& criteria) const;
  QList<SwooshRow*> flatten() const;

  // Children in compare order.
  int compare(int pane, const QString& name, bool isContainer, bool caseSensitive) const;
  SwooshRow* find(const QString& name, bool isContainer, bool create, bool caseSensitive, int pane);
  SwooshRow* createAfterFind(const QString& name, bool isContainer, SwooshRow* before, SwooshRow* after);

  int calcBGColorIndex(int pane, unsigned filterMask) const;

  // Trace texts.
  static QString dumpProp(unsigned bits);
  QString dumpStatus() const;
  static QString dumpStatus(unsigned mask);
  QString rdump(bool all, int depth) const;
  static QString RowToString(SwooshRow* row);

  unsigned props;
  QString name;
  SwooshRow* parent;
  SwooshRow* firstChild;
  SwooshRow* prevSibling;
  SwooshRow* nextSibling;
  QList<PaneProps*> paneProps;

 private:
  bool accepted(unsigned status, unsigned props, int pane, int first, int last) const;
};

bool find_ancestor(const SwooshRow* row, const SwooshRow* anc);

class SwooshRowIterator {
 public:
  // 0: only the rows a user can see; any other value: every row.
  enum ShowHidden { SHOWN_ONLY = 0, SHOW_HIDDEN = 1 };
  explicit SwooshRowIterator(SwooshRow* row = nullptr, ShowHidden showHidden = SHOWN_ONLY)
      : row(row), showHidden(showHidden) {}
  SwooshRow* operator*() const { return row; }
  SwooshRow* get() const { return row; }
  bool operator==(const SwooshRowIterator& o) const { return row == o.row; }
  bool operator!=(const SwooshRowIterator& o) const { return row != o.row; }
  SwooshRowIterator& operator++();
  SwooshRowIterator& operator--();
  SwooshRowIterator operator++(int);
  SwooshRowIterator operator--(int);
  SwooshRowIterator& advance(int n);

 private:
  SwooshRow* row;
  ShowHidden showHidden;
};

#endif

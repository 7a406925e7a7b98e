/*
 * Keeps rows in a tree of parent, first-child and sibling pointers, walks that tree in pre-order
 * and works out the colours a pane draws a row with. The walks test each candidate through
 * accepted, which joins row-wide status bits with the per-pane records; Criteria, flatten and the
 * iterator are thin layers over them. Sorted insertion through find relies on the children already
 * standing in compare order. The linking calls do not detach a row from an earlier place, so a
 * caller that moves or deletes a row clears its links first. Row creation, texts and colour choice
 * are left to virtual hooks.
 */
#include "desktop/windows/swoosh/swooshrow.h"

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/streamutil.h"

[[maybe_unused]] static DebugLog::Category* const kLog = DebugLog::GetCategory("SwooshRow");

const QColor SwooshRow::bluePurple = QColor::fromHsv(240, 60, 240);
const QColor SwooshRow::lightBlue = QColor::fromHsv(240, 31, 255);
const QColor SwooshRow::lightTan(255, 247, 217);
const QColor SwooshRow::orange(255, 220, 140);
const QColor SwooshRow::white(255, 255, 255);
const QColor SwooshRow::darkWhite(240, 240, 240);
const QColor SwooshRow::lightGrey(250, 250, 250);
const QColor SwooshRow::darkGrey(210, 210, 210);
const QColor SwooshRow::grey(152, 152, 152);
const QColor SwooshRow::greenLight(225, 240, 240);
const QColor SwooshRow::greenDark(166, 210, 210);
const QColor SwooshRow::red(255, 0, 0);
const QColor SwooshRow::black(0, 0, 0);

namespace {
// Rows a depth-0 dump may still print below its top row.
int gDumpBudget = 0;
}  // namespace

// ---- Criteria

bool SwooshRow::Criteria::matches(SwooshRow* row) const {
  if (!row) return false;
  if (status && !row->testStatus(status)) return false;
  if (!row->inPane(pane)) return false;
  // One shared bit is enough. With PANE_IGNORE and nonzero props nothing matches, because
  // getProperty answers false for that selector.
  return !props || row->getProperty(pane, props);
}

SwooshRow* SwooshRow::Criteria::next(SwooshRow* row) const { return row ? row->nextRow(status, props, pane) : nullptr; }

SwooshRow* SwooshRow::Criteria::prev(SwooshRow* row) const { return row ? row->prevRow(status, props, pane) : nullptr; }

// The object lives until the program ends, so a caller can hold the reference through a whole
// walk. PANE_IGNORE is what lets rows through that are in no pane.
const SwooshRow::Criteria& SwooshRow::Criteria::EntireTree() {
  static const Criteria all(0, 0, PANE_IGNORE);
  return all;
}

// ---- Construction and links

SwooshRow::SwooshRow(SwooshRow* parent, const QString& name)
    : props(0), name(name), parent(parent), firstChild(nullptr), prevSibling(nullptr), nextSibling(nullptr) {
  if (!parent) props |= EXPANDABLE;
}

SwooshRow::~SwooshRow() {
  qDeleteAll(paneProps);
  paneProps.clear();
  SwooshRow* c = firstChild;
  firstChild = nullptr;
  while (c) {
    // The link has to be read before the delete, since it dies with the child.
    SwooshRow* next = c->nextSibling;
    delete c;
    c = next;
  }
}

// Returns the former last child, not the added one; null means that child was null or is now the
// first. Finding the end walks the whole child list. A child still linked elsewhere must be
// detached beforehand, as HoistPastSingleContainers does, or its old neighbours keep pointing at
// it.
SwooshRow* SwooshRow::appendChild(SwooshRow* child) {
  if (!child) return nullptr;
  SwooshRow* last = getLastChild();
  child->parent = this;
  child->nextSibling = nullptr;
  child->prevSibling = last;
  if (last)
    last->nextSibling = child;
  else
    firstChild = child;
  return last;
}

// Inserts row directly after this one. The parent pointer is not set here, so row must already
// have been created with the right parent.
void SwooshRow::appendRow(SwooshRow* row) {
  if (!row) return;
  row->prevSibling = this;
  row->nextSibling = nextSibling;
  if (nextSibling) nextSibling->prevSibling = row;
  nextSibling = row;
}

// Makes this row the first child of its parent. before must be the current first child or null;
// with a later sibling, the rows ahead of it would no longer be reachable from firstChild.
void SwooshRow::prependRow(SwooshRow* before) {
  prevSibling = nullptr;
  nextSibling = before;
  if (before) before->prevSibling = this;
  if (parent) parent->firstChild = this;
}

// Rewrites firstChild and the sibling links in list order, skipping nulls. Parent pointers stay as
// they are, and a former child missing from the list is dropped from the chain without being
// deleted.
void SwooshRow::setChildren(const QList<SwooshRow*>& rows) {
  firstChild = nullptr;
  SwooshRow* last = nullptr;
  for (SwooshRow* r : rows) {
    if (!r) continue;
    r->prevSibling = last;
    r->nextSibling = nullptr;
    if (last)
      last->nextSibling = r;
    else
      firstChild = r;
    last = r;
  }
}

QList<SwooshRow*> SwooshRow::children() const {
  QList<SwooshRow*> out;
  for (SwooshRow* c = firstChild; c; c = c->nextSibling) out << c;
  return out;
}

int SwooshRow::childCount() const {
  int n = 0;
  for (SwooshRow* c = firstChild; c; c = c->nextSibling) ++n;
  return n;
}

SwooshRow* SwooshRow::getLastChild() const {
  SwooshRow* c = firstChild;
  while (c && c->nextSibling) c = c->nextSibling;
  return c;
}

SwooshRow* SwooshRow::getRoot() const {
  const SwooshRow* r = this;
  while (r->parent) r = r->parent;
  return const_cast<SwooshRow*>(r);
}

bool SwooshRow::hasChildren(int pane) const {
  for (SwooshRow* c = firstChild; c; c = c->nextSibling)
    if (c->inPane(pane)) return true;
  return false;
}

// Climbs from the argument instead of searching the subtree, so the cost is the depth of the tree.
// It needs only parent pointers and still works after clearPointersFromTree, which leaves the
// row's own links in place.
bool SwooshRow::isOrContains(SwooshRow* row) const {
  for (const SwooshRow* r = row; r; r = r->parent)
    if (r == this) return true;
  return false;
}

// Strict: a row is not its own ancestor, unlike in isOrContains.
bool find_ancestor(const SwooshRow* row, const SwooshRow* anc) {
  if (!row || !anc || row == anc) return false;
  for (const SwooshRow* r = row->parent; r; r = r->parent)
    if (r == anc) return true;
  return false;
}

// Changes the neighbours and keeps this row's own links, so a caller can still read parent
// afterwards. Each neighbour is changed only if it still points here, which makes a second call
// harmless.
void SwooshRow::clearPointersFromTree() const {
  if (parent && parent->firstChild == this) parent->firstChild = nextSibling;
  if (prevSibling && prevSibling->nextSibling == this) prevSibling->nextSibling = nextSibling;
  if (nextSibling && nextSibling->prevSibling == this) nextSibling->prevSibling = prevSibling;
}

void SwooshRow::clearPointersToTree() {
  parent = nullptr;
  prevSibling = nullptr;
  nextSibling = nullptr;
}

bool SwooshRow::HasOnlyOneChild(const SwooshRow& row) { return row.childCount() == 1; }

// With HasOnlyOneChild and a chain top, A, B, C where C is a leaf, q stops at C and r is A. C then
// hangs directly under top, and deleting A takes B along.
void SwooshRow::HoistPastSingleContainers(SwooshRow* top, bool (*pred)(const SwooshRow&)) {
  if (!top || !pred || !pred(*top)) return;
  SwooshRow* q = top->firstChild;
  while (q && pred(*q)) q = q->firstChild;
  SwooshRow* r = top->firstChild;
  // Without a row that fails the test there is nothing to put in the
  // chain's place, and deleting it would lose its rows.
  if (!q || q == r) return;
  // q must leave the chain before r is deleted, because the destructor of r deletes everything
  // still linked below it.
  q->clearPointersFromTree();
  q->clearPointersToTree();
  r->clearPointersFromTree();
  r->clearPointersToTree();
  top->appendChild(q);
  delete r;
}

// ---- Properties

void SwooshRow::setProperty(unsigned mask, bool on) {
  if (on)
    props |= mask;
  else
    props &= ~mask;
}

bool SwooshRow::getProperty(unsigned mask) const { return (props & mask) != 0; }

// A pane index creates missing records, even when the bit is being turned off. PANE_ALL changes
// just the records that exist and ignores force; the other selectors do nothing. Force matters
// only when turning bits on.
void SwooshRow::setProperty(int pane, unsigned mask, bool on, ForceInPaneType force) {
  if (pane >= 0) {
    PaneProps* p = getCreatePaneProps(pane);
    if (on) {
      p->mask |= mask;
      if (force) p->mask |= IN_PANE;
    } else {
      p->mask &= ~mask;
    }
  } else if (pane == PANE_ALL) {
    for (PaneProps* p : paneProps) {
      if (on)
        p->mask |= mask;
      else
        p->mask &= ~mask;
    }
  }
}

bool SwooshRow::getProperty(int pane, unsigned mask) const {
  if (pane >= 0) {
    const PaneProps* p = getPaneProps(pane);
    return p && (p->mask & mask);
  }
  if (pane == PANE_ANY) {
    for (const PaneProps* p : paneProps)
      if (p->mask & mask) return true;
    return false;
  }
  if (pane == PANE_ALL) {
    for (const PaneProps* p : paneProps)
      if (!(p->mask & mask)) return false;
    // A row without any pane records passes, as there is nothing to contradict the test.
    return true;
  }
  return false;
}

// Chosen for any non-const row: asking about a pane index creates the records up to it. The const
// overload leaves the list alone and answers false for a missing record.
bool SwooshRow::getProperty(int pane, unsigned mask) {
  if (pane >= 0) return getCreatePaneProps(pane)->mask & mask;
  return static_cast<const SwooshRow*>(this)->getProperty(pane, mask);
}

// Replaces the whole mask, so IN_PANE is lost unless the new mask includes it.
void SwooshRow::setPanePropMask(int pane, unsigned mask) {
  if (PaneProps* p = getCreatePaneProps(pane)) p->mask = mask;
}

SwooshRow::PaneProps* SwooshRow::getPaneProps(int pane) const {
  return pane >= 0 && pane < paneProps.size() ? paneProps.at(pane) : nullptr;
}

SwooshRow::PaneProps* SwooshRow::getCreatePaneProps(int pane) {
  if (pane < 0) return nullptr;
  while (paneProps.size() <= pane) paneProps.append(createPaneProps());
  return paneProps.at(pane);
}

bool SwooshRow::inPane(int pane) const {
  if (pane >= 0) return getProperty(pane, IN_PANE);
  if (pane == PANE_ANY) return getProperty(PANE_ANY, IN_PANE);
  if (pane == PANE_ALL) return !getProperty(PANE_ANY, IN_PANE);
  // PANE_IGNORE accepts a row even if it has no records; an unknown negative selector is rejected.
  return pane == PANE_IGNORE;
}

int SwooshRow::firstPanePos(unsigned mask) const {
  for (int i = 0; i < paneProps.size(); ++i)
    if (paneProps.at(i)->mask & mask) return i;
  return -1;
}

bool SwooshRow::isSelected(int pane) const {
  if (pane != PANE_ALL) return getProperty(pane, SELECTED);
  // Only panes that hold the row count: selected in pane 0 and absent from pane 1 is selected
  // everywhere. PANE_ANY, in contrast, is settled by one selected record.
  for (const PaneProps* p : paneProps)
    if ((p->mask & IN_PANE) && !(p->mask & SELECTED)) return false;
  return true;
}

// A pane that does not hold the row is left alone, so selecting cannot bring a row into a pane
// here. PANE_ANY has no effect.
void SwooshRow::setSelected(int pane, bool on) {
  if (pane >= 0) {
    if (inPane(pane)) setProperty(pane, SELECTED, on, FORCE_IN_PANE);
  } else if (pane == PANE_ALL) {
    for (int i = 0; i < paneProps.size(); ++i)
      if (paneProps.at(i)->mask & IN_PANE) setProperty(i, SELECTED, on, FORCE_IN_PANE);
  }
}

// Looks at the ancestors only; the row's own OPEN bit does not matter. The root counts too, so
// nothing below a closed root is visible.
bool SwooshRow::isExpandedToHere() const {
  for (const SwooshRow* a = parent; a; a = a->parent)
    if (!(a->props & OPEN)) return false;
  return true;
}

bool SwooshRow::testStatus(unsigned status) const {
  // The bits are demands that must all hold, and zero demands nothing. Asking for both halves of a
  // pair, such as STATUS_SELECTED with STATUS_NOT_SELECTED, rejects every row.
  if (!status) return true;
  if (status & (STATUS_VISIBLE | STATUS_NOT_VISIBLE)) {
    const bool visible = inPane(PANE_ANY) && isExpandedToHere();
    if ((status & STATUS_VISIBLE) && !visible) return false;
    if ((status & STATUS_NOT_VISIBLE) && visible) return false;
  }
  if (status & (STATUS_SELECTED | STATUS_NOT_SELECTED)) {
    const bool selected = isSelected(PANE_ANY);
    if ((status & STATUS_SELECTED) && !selected) return false;
    if ((status & STATUS_NOT_SELECTED) && selected) return false;
  }
  const bool filtered = props & FILTERED_OUT;
  if ((status & STATUS_NOT_FILTERED) && filtered) return false;
  if ((status & STATUS_FILTERED) && !filtered) return false;
  return true;
}

// ---- Walks

bool SwooshRow::accepted(unsigned status, unsigned wanted, int pane, int first, int last) const {
  if (!testStatus(status) || !inPane(pane)) return false;
  if (!wanted) return true;
  for (int i = first; i <= last; ++i) {
    const PaneProps* p = getPaneProps(i);
    // One pane is enough: the row passes when some record in the range is in its pane and carries
    // none of the bits in the mask.
    if (p && (p->mask & IN_PANE) && !(p->mask & wanted)) return true;
  }
  return false;
}

// Starts after this row without testing it, and can run on past this row's subtree to the end of
// the tree. A caller that wants just the subtree has to stop the walk itself, as closeRow in the
// view does.
SwooshRow* SwooshRow::nextRow(unsigned status, unsigned wanted, int pane) const {
  const int first = pane >= 0 ? pane : 0;
  const int last = pane >= 0 ? pane : paneProps.size() - 1;
  const SwooshRow* cur = this;
  for (;;) {
    const SwooshRow* step = nullptr;
    // Closed rows are entered unless STATUS_VISIBLE is asked for, which saves testing rows that
    // could not pass.
    if (cur->firstChild && (!(status & STATUS_VISIBLE) || (cur->props & OPEN))) {
      step = cur->firstChild;
    } else {
      // Climbs until some ancestor has a next sibling. With children A and B of the root and A2
      // the last child of A, the step from A2 goes by way of A to B.
      for (const SwooshRow* a = cur; a && !step; a = a->parent) step = a->nextSibling;
    }
    if (!step) return nullptr;
    cur = step;
    // A rejected row does not end its branch: the walk continues from it, so its children can
    // still be found.
    if (cur->accepted(status, wanted, pane, first, last)) return const_cast<SwooshRow*>(cur);
  }
}

// Mirror of nextRow: the row before is the deepest last descendant of the previous sibling, or the
// parent when there is no such sibling. The root can come back as a result, so callers that do not
// want it must check.
SwooshRow* SwooshRow::prevRow(unsigned status, unsigned wanted, int pane) const {
  const int first = pane >= 0 ? pane : 0;
  const int last = pane >= 0 ? pane : paneProps.size() - 1;
  const SwooshRow* cur = this;
  for (;;) {
    if (cur->prevSibling) {
      cur = cur->prevSibling;
      if (cur->firstChild && (!(status & STATUS_VISIBLE) || (cur->props & OPEN))) {
        if (SwooshRow* d = cur->getLastDescendant(status)) cur = d;
      }
    } else {
      cur = cur->parent;
      if (!cur) return nullptr;
    }
    if (cur->accepted(status, wanted, pane, first, last)) return const_cast<SwooshRow*>(cur);
  }
}

// Expects the caller to have checked that this row itself may be entered. Null means no children.
SwooshRow* SwooshRow::getLastDescendant(unsigned status) const {
  SwooshRow* c = getLastChild();
  if (!c) return nullptr;
  if (!c->firstChild || ((status & STATUS_VISIBLE) && !(c->props & OPEN))) return c;
  return c->getLastDescendant(status);
}

SwooshRow* SwooshRow::lastRow(unsigned status, int pane) const {
  // Goes to the last sibling, then down, and repeats, ignoring whether rows are open. If the end
  // lies inside a closed row it fails STATUS_VISIBLE, and prevRow backs out to a row that passes.
  const SwooshRow* r = this;
  while (r->nextSibling || r->firstChild) r = r->nextSibling ? r->nextSibling : r->firstChild;
  if (r->testStatus(status)) return const_cast<SwooshRow*>(r);
  return r->prevRow(status, 0, pane);
}

QList<SwooshRow*> SwooshRow::flatten(const Criteria& criteria) const {
  QList<SwooshRow*> out;
  // This row heads the list untested; the criteria apply from the second entry on.
  for (SwooshRow* r = const_cast<SwooshRow*>(this); r; r = criteria.next(r)) out << r;
  return out;
}

QList<SwooshRow*> SwooshRow::flatten() const { return flatten(Criteria(STATUS_SHOWN, 0, PANE_ANY)); }

// ---- Ordered children

int SwooshRow::compare(int pane, const QString& wanted, bool isContainer, bool caseSensitive) const {
  const bool container = props & EXPANDABLE;
  // Negative means this row sorts before the wanted one. Containers come first: a plain row
  // compared with a wanted container gives 1, whatever the names are.
  if (isContainer != container) return isContainer ? 1 : -1;
  const QString text = getSortName(pane);
  // Without case the order must agree with the equality, whatever the
  // locale: a locale that sorts "B" before "a" would end a walk for "A"
  // before it reached "a".
  if (!caseSensitive) return QString::compare(text, wanted, Qt::CaseInsensitive);
  return QString::localeAwareCompare(text, wanted);
}

SwooshRow* SwooshRow::find(const QString& wanted, bool isContainer, bool create, bool caseSensitive, int pane) {
  if (create) {
    // Trying the last child first makes filling in sorted order cheap: a name beyond it is
    // appended without scanning the others.
    if (SwooshRow* last = getLastChild()) {
      const int r = last->compare(pane, wanted, isContainer, caseSensitive);
      if (r < 0) return createAfterFind(wanted, isContainer, nullptr, last);
      if (r == 0) return last;
    }
  }
  SwooshRow* after = nullptr;
  SwooshRow* before = nullptr;
  for (SwooshRow* c = firstChild; c; c = c->nextSibling) {
    const int r = c->compare(pane, wanted, isContainer, caseSensitive);
    if (r == 0) return c;
    // The first greater child ends the search, which is right only while the children are in this
    // same order. For children "a" and "c" and wanted "b", after is "a" and before is "c".
    if (r > 0) {
      before = c;
      break;
    }
    after = c;
  }
  if (!create) return nullptr;
  return createAfterFind(wanted, isContainer, before, after);
}

SwooshRow* SwooshRow::createAfterFind(const QString& wanted, bool isContainer, SwooshRow* before, SwooshRow* after) {
  // The base createRow returns null, so creation fails quietly until a subclass overrides it.
  SwooshRow* row = createRow(this, wanted);
  if (!row) return nullptr;
  if (isContainer) row->props |= EXPANDABLE;
  // Without an after row, before is the present first child or null, as prependRow requires.
  if (after)
    after->appendRow(row);
  else
    row->prependRow(before);
  return row;
}

// ---- Display hooks

void SwooshRow::aboutToDraw(int, Obj::Stash*) {}
int SwooshRow::getSwooshType(int) const { return 0; }
QString SwooshRow::getFullName(int, bool) const { return name; }
QString SwooshRow::getSortName(int) const { return name; }
QString SwooshRow::getDrawText(int) const { return QString(); }
void SwooshRow::getDrawFont(int, QFont*) const {}
void SwooshRow::getDrawIcon(int, QPixmap*, Obj::Stash*) const {}
QString SwooshRow::getDrawText2(int) const { return QString(); }
// Pure virtual in the class, but with a body: a subclass must override it and may still call this
// one by its qualified name.
int SwooshRow::calcFGColorIndex(int) const { return -1; }
int SwooshRow::calcBGColorIndexV(int, bool, unsigned) const { return -1; }
const QColor* SwooshRow::colorTable(int) const { return nullptr; }
// The higher index wins, so -1, meaning no colour, loses to any real index.
int SwooshRow::moreImportant(int a, int b) const { return qMax(a, b); }
void SwooshRow::avoidSimilarColors(int&, const int&) const {}
SwooshRow* SwooshRow::createRow(SwooshRow*, const QString&) { return nullptr; }
// An override must return an object made with new, because the row deletes its records.
SwooshRow::PaneProps* SwooshRow::createPaneProps() { return new PaneProps; }

// ---- Colours

int SwooshRow::calcBGColorIndex(int pane, unsigned filterMask) const {
  return calcBGColorIndexV(pane, isSelected(pane), filterMask);
}

// Marks a row that is selected, but not in this pane. The colour comes from the neighbouring pane:
// 1 for pane 0, 0 for pane 1, 1 for pane 2.
int SwooshRow::calcBorderColorIndex(int pane, unsigned filterMask) const {
  if (isSelected(pane) || !isSelected(PANE_ANY)) return -1;
  return calcBGColorIndex(pane <= 0 ? pane + 1 : pane - 1, filterMask);
}

int SwooshRow::calcRowBorderColorIndex(unsigned filterMask) const {
  int c = -1;
  for (int i = 0; i < paneProps.size(); ++i) c = moreImportant(c, calcBorderColorIndex(i, filterMask));
  return c;
}

void SwooshRow::calcBorderCollapsed(int pane, unsigned filterMask, int& top, int& bottom) const {
  const int c = calcRowBorderColorIndex(filterMask);
  int d = -1;
  bool skipped = false;
  int g = -1;
  // Goes up to the nearest shown row that is also in this pane. Shown rows passed on the way are
  // absent from the pane; g ends as the background of the uppermost of them.
  for (SwooshRow* p = prevRow(STATUS_SHOWN, 0, PANE_ANY); p; p = p->prevRow(STATUS_SHOWN, 0, PANE_ANY)) {
    d = p->calcRowBorderColorIndex(filterMask);
    if (p->inPane(pane)) break;
    skipped = true;
    g = p->calcBGColorIndex(pane, filterMask);
  }
  // Adjacent rows with equal border colours get no line between them: c = 3 and d = 3 give -1,
  // while c = 3 and d = -1 give 3.
  int e = d == c ? -1 : moreImportant(c, d);
  // Where rows were skipped and no border applies, the line marks the gap. It takes the skipped
  // row's background, or index 0 if that would equal this row's own background.
  if (skipped && e == -1) e = g == calcBGColorIndex(pane, filterMask) ? 0 : g;
  top = e;
  bottom = c;
}

SwooshRow::DrawCommands SwooshRow::calcDrawCommands(int pane, unsigned filterMask) const {
  DrawCommands dc;
  int fg = calcFGColorIndex(pane);
  const int bg = calcBGColorIndex(pane, filterMask);
  // Has to run before the lookups, since it may change fg through the reference.
  avoidSimilarColors(fg, bg);
  int top = -1;
  int bottom = -1;
  calcBorderCollapsed(pane, filterMask, top, bottom);
  dc.fgColor = colorTable(fg);
  dc.bgColor = colorTable(bg);
  dc.topColor = colorTable(top);
  dc.bottomColor = colorTable(bottom);
  dc.sideColor = nullptr;
  // The width follows from the pointer, so colorTable must return null for an index that means no
  // border.
  dc.topWidth = dc.topColor ? 1 : 0;
  dc.bottomWidth = dc.bottomColor ? 1 : 0;
  dc.sideWidth = 0;
  return dc;
}

// ---- Trace texts

QString SwooshRow::propToStr(unsigned bits) const {
  static const struct {
    unsigned bit;
    const char* text;
  } kNames[] = {{IN_PANE, "IN_PANE "},           {OPEN, "OPEN "},
                {EXPANDABLE, "EXPANDABLE "},     {CASE_CONFLICT, "CASE_CONFLICT "},
                {FILTERED_OUT, "FILTERED_OUT "}, {SELECTED, "SELECTED "}};
  QString s;
  for (const auto& n : kNames)
    if (bits & n.bit) s += QLatin1String(n.text);
  return s;
}

QString SwooshRow::dumpProp(unsigned bits) {
  static const BitStringifier letters("IOXCFGSTOAIGBW=UCTBKRGM", "-----------------------");
  return letters(static_cast<int>(bits));
}

namespace {
const char kStatusLetters[] = "VvSsFfDdR";
// Must equal the number of letters above, as both dumpStatus functions use the bit number as an
// index into them.
const int kStatusBits = 9;
}  // namespace

QString SwooshRow::dumpStatus() const {
  QString s;
  for (int i = 0; i < kStatusBits; ++i) s += testStatus(1u << i) ? QChar(kStatusLetters[i]) : QChar('-');
  return s;
}

QString SwooshRow::dumpStatus(unsigned mask) {
  QString s;
  for (int i = 0; i < kStatusBits; ++i) s += (mask & (1u << i)) ? QChar(kStatusLetters[i]) : QChar('-');
  return s;
}

QString SwooshRow::dumpOne(int depth) const {
  QString s = QString(2 * depth, QChar(' ')) + name;
  // Short names are padded to 40 characters so that the columns line up; longer ones push them
  // right.
  if (s.length() < 40) s += QString(40 - s.length(), QChar(' '));
  const PaneProps* p0 = getPaneProps(0);
  const PaneProps* p1 = getPaneProps(1);
  s += dumpStatus() + ' ' + dumpProp(props) + ' ' + dumpProp(p0 ? p0->mask : 0) + ' ' + dumpProp(p1 ? p1->mask : 0) +
       ' ';
  s += QString::asprintf("y[0]=%-4d y[1]=%-4d", p0 ? p0->y : 0, p1 ? p1->y : 0);
  return s;
}

QString SwooshRow::rdump(bool all, int depth) const {
  if (depth == 0) {
    // The budget is shared by the whole recursion, so a dump prints at most 101 rows. Only depth 0
    // refills it; starting at another depth uses whatever the previous dump left.
    gDumpBudget = 100;
  } else {
    if (gDumpBudget <= 0) return QString();
    --gDumpBudget;
  }
  QString s = dumpOne(depth) + '\n';
  if (all || (props & OPEN))
    for (SwooshRow* c = firstChild; c; c = c->nextSibling) s += c->rdump(all, depth + 1);
  return s;
}

QString SwooshRow::RowToString(SwooshRow* row) { return row ? row->name : QStringLiteral("NULL"); }

// ---- Iterator

SwooshRowIterator& SwooshRowIterator::operator++() {
  // Null is the end position and stays null, so stepping back from the end is not possible either.
  if (row)
    row = showHidden == SHOWN_ONLY ? row->nextRow(SwooshRow::STATUS_SHOWN, 0, SwooshRow::PANE_ANY)
                                   : row->nextRow(0, 0, SwooshRow::PANE_IGNORE);
  return *this;
}

SwooshRowIterator& SwooshRowIterator::operator--() {
  if (row)
    row = showHidden == SHOWN_ONLY ? row->prevRow(SwooshRow::STATUS_SHOWN, 0, SwooshRow::PANE_ANY)
                                   : row->prevRow(0, 0, SwooshRow::PANE_IGNORE);
  return *this;
}

SwooshRowIterator SwooshRowIterator::operator++(int) {
  SwooshRowIterator old = *this;
  ++*this;
  return old;
}

SwooshRowIterator SwooshRowIterator::operator--(int) {
  SwooshRowIterator old = *this;
  --*this;
  return old;
}

// Negative n steps backwards. Running off either end leaves the iterator null, and the remaining
// steps do nothing.
SwooshRowIterator& SwooshRowIterator::advance(int n) {
  for (; n > 0; --n) ++*this;
  for (; n < 0; ++n) --*this;
  return *this;
}

// Rows of side-by-side panes through a small subclass: ordered insertion
// and lookup, pane selectors, walks forwards and backwards with status and
// property masks, hoisting single-child chains, border indices and dumps.

#include "desktop/windows/swoosh/swooshrow.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <clocale>
#include <string>

namespace {

// Counts its sort-name reads; background index 10 + selected, or its own.
class Row : public SwooshRow {
 public:
  // The counter is optional and is not owned. It has to outlive the rows that point to it.
  Row(SwooshRow* parent, const QString& name, int* sortReads = nullptr)
      : SwooshRow(parent, name), sortReads(sortReads) {}
  // The count sits behind a pointer, so this const method can raise it.
  QString getSortName(int pane) const override {
    if (sortReads) ++*sortReads;
    return SwooshRow::getSortName(pane);
  }
  // Hands the counter on, so the rows that find() creates under a counting root add to the same
  // total.
  SwooshRow* createRow(SwooshRow* parent, const QString& name) override { return new Row(parent, name, sortReads); }
  int calcFGColorIndex(int) const override { return 1; }
  // A bg of zero or more wins whether or not the row is selected. Otherwise the index is 10, or 11
  // when selected, which lets a test tell from the number alone which state a border colour came
  // from.
  int calcBGColorIndexV(int, bool selected, unsigned) const override { return bg >= 0 ? bg : 10 + (selected ? 1 : 0); }
  const QColor* colorTable(int) const override { return nullptr; }
  int* sortReads;
  int bg = -1;
};

// Bit p of panes puts the row into pane p: 3 means both, 1 the left, 2 the right and 0 neither.
// The row goes to the end through appendChild, not through the ordered insertion of find(), so a
// test decides the order of siblings itself.
Row* Add(SwooshRow* parent, const QString& name, unsigned panes = 0x3, bool container = false) {
  auto* r = new Row(parent, name);
  if (container) r->setProperty(SwooshRow::EXPANDABLE, true);
  for (int p = 0; p < 2; ++p)
    if (panes & (1u << p)) r->setProperty(p, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  parent->appendChild(r);
  return r;
}

QStringList Names(const QList<SwooshRow*>& rows) {
  QStringList out;
  for (SwooshRow* r : rows) out << SwooshRow::RowToString(r);
  return out;
}

// Lists the names met from a row on, without the row itself, until the walk returns null. The same
// masks are applied at each step, so a mistake in resuming from a middle row shows up as well.
QStringList Walk(SwooshRow* from, unsigned status, unsigned props, int pane, bool back = false) {
  QStringList out;
  for (SwooshRow* r = back ? from->prevRow(status, props, pane) : from->nextRow(status, props, pane); r;
       r = back ? r->prevRow(status, props, pane) : r->nextRow(status, props, pane))
    out << r->name;
  return out;
}

TEST(SwooshRowTest, FindKeepsFoldersFirstAndNamesInOrder) {
  // The flags of find() ask, in order, for a folder, for creation when nothing is found, and for a
  // match with case. Rows go in as B/, a, c, b, A/ and must come out as A/, B/, a, b, c.
  Row root(nullptr, "root");
  EXPECT_TRUE(root.getProperty(SwooshRow::EXPANDABLE));
  root.find("B", true, true, true, SwooshRow::PANE_ANY);
  root.find("a", false, true, true, SwooshRow::PANE_ANY);
  root.find("c", false, true, true, SwooshRow::PANE_ANY);
  // With case, and as a file, "b" matches neither the folder "B" nor another row, so a new row is
  // made.
  SwooshRow* b = root.find("b", false, true, true, SwooshRow::PANE_ANY);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->getProperty(SwooshRow::EXPANDABLE));
  EXPECT_EQ(b->parent, &root);
  SwooshRow* a = root.find("A", true, true, true, SwooshRow::PANE_ANY);
  EXPECT_TRUE(a->getProperty(SwooshRow::EXPANDABLE));
  EXPECT_EQ(Names(root.children()), QStringList({"A", "B", "a", "b", "c"}));
  // The back links agree with the forward ones.
  QStringList back;
  for (SwooshRow* r = root.getLastChild(); r; r = r->prevSibling) back << r->name;
  EXPECT_EQ(back, QStringList({"c", "b", "a", "B", "A"}));

  // Without case the last child answers first.
  const int before = root.childCount();
  // Creation is allowed here, yet the existing "c" answers, so the child count checked at the end
  // stays the same.
  EXPECT_EQ(root.find("C", false, true, false, SwooshRow::PANE_ANY)->name, "c");
  // The folder flag separates the two rows whose names differ in case only: asking for a file "B"
  // gives "b", and asking for a folder "b" gives "B".
  EXPECT_EQ(root.find("B", false, false, false, SwooshRow::PANE_ANY)->name, "b");
  EXPECT_EQ(root.find("b", true, false, false, SwooshRow::PANE_ANY)->name, "B");
  EXPECT_EQ(root.find("C", false, false, true, SwooshRow::PANE_ANY), nullptr);
  // A folder "c" is not the file "c".
  EXPECT_EQ(root.find("c", true, false, true, SwooshRow::PANE_ANY), nullptr);
  EXPECT_EQ(root.childCount(), before);
}

// The C locale orders upper case before lower case; a lookup without case
// must still reach every row.
TEST(SwooshRowTest, WithoutCaseEveryRowIsFoundUnderTheCLocale) {
  const QLocale saved;
  // Copied into a string, because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string savedCollate = setlocale(LC_COLLATE, nullptr);
  setlocale(LC_COLLATE, "C");
  QLocale::setDefault(QLocale::c());
  Row root(nullptr, "root");
  // Inserted without case, the names sort as a, B, b2, c, D. By plain character codes they would
  // be B, D, a, b2, c, and a search that assumed one order in a list kept in the other would miss
  // rows.
  for (const char* n : {"B", "a", "c", "D", "b2"}) root.find(n, false, true, false, SwooshRow::PANE_ANY);
  EXPECT_EQ(Names(root.children()), QStringList({"a", "B", "b2", "c", "D"}));
  const struct {
    const char* wanted;
    const char* found;
  } cases[] = {{"A", "a"}, {"b", "B"}, {"B2", "b2"}, {"C", "c"}, {"d", "D"}};
  for (const auto& c : cases) {
    SwooshRow* r = root.find(c.wanted, false, false, false, SwooshRow::PANE_ANY);
    ASSERT_TRUE(r) << c.wanted;
    EXPECT_EQ(r->name, c.found);
  }
  EXPECT_EQ(root.find("e", false, false, false, SwooshRow::PANE_ANY), nullptr);
  EXPECT_EQ(root.childCount(), 5);
  // Both locales are global to the process, so they are put back for the tests that follow.
  QLocale::setDefault(saved);
  setlocale(LC_COLLATE, savedCollate.c_str());
}

TEST(SwooshRowTest, SortedAppendsCompareWithTheLastChildOnly) {
  int reads = 0;
  Row root(nullptr, "root", &reads);
  QStringList names;
  // Padding to four digits makes text order agree with number order, so each new name belongs at
  // the end.
  for (int i = 0; i < 1000; ++i) names << QString("f%1").arg(i, 4, 10, QChar('0'));
  for (const QString& n : names) root.find(n, false, true, true, SwooshRow::PANE_ANY);
  // The first insertion finds no sibling to compare with, and each of the other 999 reads one sort
  // name, that of the last child. A scan over the siblings would read far more.
  EXPECT_EQ(reads, 999);
  EXPECT_EQ(Names(root.children()), names);
}

TEST(SwooshRowTest, PaneSelectors) {
  Row r(nullptr, "r");
  // A row without pane records is the empty case: "in all panes" holds since no pane contradicts
  // it, while "in any pane" does not.
  EXPECT_TRUE(r.inPane(SwooshRow::PANE_ALL));
  EXPECT_FALSE(r.inPane(SwooshRow::PANE_ANY));
  EXPECT_TRUE(r.inPane(SwooshRow::PANE_IGNORE));
  EXPECT_TRUE(r.getProperty(SwooshRow::PANE_ALL, SwooshRow::SELECTED));
  EXPECT_FALSE(r.getProperty(SwooshRow::PANE_ANY, SwooshRow::SELECTED));

  // Reading does not create records; the non-const form does.
  const Row& cr = r;
  // The const reference picks the const overload, which answers false for a pane without a record
  // and leaves the count at 0.
  EXPECT_FALSE(cr.getProperty(3, SwooshRow::SELECTED));
  EXPECT_EQ(r.paneCount(), 0);
  // The non-const overload makes the records up to the pane asked for, so reading pane 1 leaves
  // two of them, 0 and 1.
  EXPECT_FALSE(r.getProperty(1, SwooshRow::SELECTED));
  EXPECT_EQ(r.paneCount(), 2);
  EXPECT_EQ(r.getCreatePaneProps(-1), nullptr);
  EXPECT_EQ(r.getPaneProps(7), nullptr);

  r.setProperty(0, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  EXPECT_FALSE(r.inPane(SwooshRow::PANE_ALL));
  EXPECT_TRUE(r.inPane(SwooshRow::PANE_ANY));
  // Selecting a row in a pane it is not in has no effect. Pane 1 gains the row two lines further
  // on, and still firstPanePos finds no selected pane.
  r.setSelected(1, true);
  EXPECT_FALSE(r.getProperty(1, SwooshRow::SELECTED | SwooshRow::IN_PANE));
  r.setProperty(1, SwooshRow::CASE_CONFLICT, true, SwooshRow::FORCE_IN_PANE);
  EXPECT_TRUE(r.inPane(1));
  // Pane 2 gets a record and the bit, but the row does not enter the pane. This makes it the pane
  // that the selectors below have to pass over.
  r.setProperty(2, SwooshRow::CASE_CONFLICT, true, SwooshRow::DONT_FORCE_IN_PANE);
  EXPECT_FALSE(r.inPane(2));
  EXPECT_EQ(r.firstPanePos(SwooshRow::CASE_CONFLICT), 1);
  EXPECT_EQ(r.firstPanePos(SwooshRow::SELECTED), -1);

  // PANE_ALL reaches the panes that hold the row, here 0 and 1. Pane 2 stays unselected and does
  // not count against the PANE_ALL question either.
  r.setSelected(SwooshRow::PANE_ALL, true);
  EXPECT_TRUE(r.isSelected(0));
  EXPECT_TRUE(r.isSelected(1));
  EXPECT_FALSE(r.isSelected(2));
  EXPECT_TRUE(r.isSelected(SwooshRow::PANE_ALL));
  r.setSelected(0, false);
  EXPECT_FALSE(r.isSelected(SwooshRow::PANE_ALL));
  EXPECT_TRUE(r.isSelected(SwooshRow::PANE_ANY));
  // For a selection PANE_IGNORE answers false, although inPane answers true for it.
  EXPECT_FALSE(r.isSelected(SwooshRow::PANE_IGNORE));
  // A negative number that is no selector is ignored, and no record is made for it.
  r.setProperty(-5, SwooshRow::SELECTED, true, SwooshRow::FORCE_IN_PANE);
  EXPECT_EQ(r.paneCount(), 3);
}

// root (open) -> a (open) -> [a1, a2 closed -> [x]], b (closed) -> [b1],
// c in no pane, d filtered out, e open -> [e1].
struct Tree {
  // Siblings are added in the order in which the walks must report them. Each row left out of some
  // walk is left out for a different reason: a closed parent, no pane, or the filter.
  Tree() : root(nullptr, "root") {
    root.setProperty(SwooshRow::OPEN, true);
    a = Add(&root, "a", 3, true);
    a->setProperty(SwooshRow::OPEN, true);
    a1 = Add(a, "a1");
    a2 = Add(a, "a2", 3, true);
    x = Add(a2, "x");
    b = Add(&root, "b", 3, true);
    b1 = Add(b, "b1");
    c = Add(&root, "c", 0);
    d = Add(&root, "d");
    d->setProperty(SwooshRow::FILTERED_OUT, true);
    // e is in pane 0 only and its child e1 in pane 1 only, so a walk limited to one pane must
    // still pass through a parent that it does not report.
    e = Add(&root, "e", 1, true);
    e->setProperty(SwooshRow::OPEN, true);
    e1 = Add(e, "e1", 2);
  }
  Row root;
  Row *a, *a1, *a2, *x, *b, *b1, *c, *d, *e, *e1;
};

TEST(SwooshRowTest, WalksFollowPreOrderAndTheMasks) {
  Tree t;
  const QStringList all({"a", "a1", "a2", "x", "b", "b1", "c", "d", "e", "e1"});
  EXPECT_EQ(Walk(&t.root, 0, 0, SwooshRow::PANE_IGNORE), all);
  QStringList reversed(all.rbegin(), all.rend());
  // The backward walk starts at e1 and so does not report it, but it does end with the root, which
  // the forward walk started from. One name is taken off and the other added.
  reversed.removeFirst();
  reversed << "root";
  EXPECT_EQ(Walk(t.e1, 0, 0, SwooshRow::PANE_IGNORE, true), reversed);

  const QStringList shown({"a", "a1", "a2", "b", "e", "e1"});
  // This status mask drops x and b1, whose parents are closed, and d, which is filtered out. c
  // goes because of PANE_ANY, being in no pane.
  EXPECT_EQ(Walk(&t.root, 17, 0, SwooshRow::PANE_ANY), shown);
  // The root is missing here, unlike in the unmasked backward walk, since it is in no pane.
  EXPECT_EQ(Walk(t.e1, 17, 0, SwooshRow::PANE_ANY, true), QStringList({"e", "b", "a2", "a1", "a"}));
  // flatten() puts the row it is called on first, even though that row is in no pane itself.
  EXPECT_EQ(Names(t.root.flatten()), QStringList({"root"}) + shown);

  // One pane: e1 is only in pane 1, e only in pane 0.
  EXPECT_EQ(Walk(&t.root, 17, 0, 1), QStringList({"a", "a1", "a2", "b", "e1"}));
  EXPECT_EQ(Walk(t.e1, 17, 0, 0, true), QStringList({"e", "b", "a2", "a1", "a"}));

  // Opening a2 shows x; closing the root hides everything.
  t.a2->setProperty(SwooshRow::OPEN, true);
  EXPECT_EQ(Walk(&t.root, 17, 0, SwooshRow::PANE_ANY), QStringList({"a", "a1", "a2", "x", "b", "e", "e1"}));
  t.root.setProperty(SwooshRow::OPEN, false);
  EXPECT_EQ(t.root.nextRow(17, 0, SwooshRow::PANE_ANY), nullptr);
  EXPECT_EQ(t.root.lastRow(0, SwooshRow::PANE_ANY), t.e1);
  // lastRow looks at the whole tree, not at the rows below b: asked of b, it still gives e1.
  EXPECT_EQ(t.b->lastRow(0, SwooshRow::PANE_ANY), t.e1);
  EXPECT_EQ(t.root.lastRow(17, SwooshRow::PANE_ANY), nullptr);
  t.root.setProperty(SwooshRow::OPEN, true);
  t.e->setProperty(SwooshRow::OPEN, false);
  EXPECT_EQ(t.root.lastRow(17, SwooshRow::PANE_ANY), t.e);

  // Without SHOW_HIDDEN the iterator keeps to shown rows. The postfix form returns the old
  // position, a1, and leaves the iterator on a2.
  SwooshRowIterator it(t.a1);
  EXPECT_EQ((it++).get(), t.a1);
  EXPECT_EQ(it.get(), t.a2);
  EXPECT_EQ((--it).get(), t.a1);
  SwooshRowIterator hidden(&t.root, SwooshRowIterator::SHOW_HIDDEN);
  // Four steps from the root pass a, a1 and a2 and arrive at x, and two steps back lead to a1.
  // Running off the end gives null, and a further step stays there.
  EXPECT_EQ(hidden.advance(4).get(), t.x);
  EXPECT_EQ(hidden.advance(-2).get(), t.a1);
  EXPECT_EQ(hidden.advance(100).get(), nullptr);
  EXPECT_EQ((++hidden).get(), nullptr);
}

TEST(SwooshRowTest, PropertyWalksSkipRowsThatCarryTheBitsEverywhere) {
  Tree t;
  t.root.setProperty(0, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  t.root.setProperty(1, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  t.a->setSelected(SwooshRow::PANE_ALL, true);
  t.a1->setSelected(0, true);
  t.e->setSelected(0, true);  // e is in pane 0 only: selected everywhere it is
  // a is selected in both of its panes and is skipped, while a1 is selected in one of two and is
  // kept. Skipping a or e does not skip the rows below them.
  EXPECT_EQ(Walk(&t.root, 17, SwooshRow::SELECTED, SwooshRow::PANE_ANY), QStringList({"a1", "a2", "b", "e1"}));
  EXPECT_EQ(t.root.nextRow(17, SwooshRow::SELECTED, SwooshRow::PANE_ANY), t.a1);

  // A Criteria uses the property the other way round from nextRow: it accepts the rows that carry
  // the bit. One pane is enough under PANE_ANY, so a1 passes and b does not.
  const SwooshRow::Criteria selected(0, SwooshRow::SELECTED, SwooshRow::PANE_ANY);
  EXPECT_TRUE(selected(t.a1));
  EXPECT_FALSE(selected(t.b));
  EXPECT_FALSE(selected(nullptr));
  EXPECT_EQ(selected.next(nullptr), nullptr);
  EXPECT_TRUE(SwooshRow::Criteria::EntireTree().matches(t.c));
  // The root and the ten rows below it, including the closed, filtered and paneless ones.
  EXPECT_EQ(t.root.flatten(SwooshRow::Criteria::EntireTree()).size(), 11);
}

TEST(SwooshRowTest, HoistReplacesASingleChildChain) {
  Row top(nullptr, "top");
  Row* f1 = Add(&top, "f1", 0, true);
  Row* f2 = Add(f1, "f2", 0, true);
  Add(f2, "x");
  Add(f2, "y");
  // f1 has one child and passes the test, f2 has two and fails it. The first row to fail takes the
  // place of the chain above it, so f2 ends up directly under top with its children intact.
  SwooshRow::HoistPastSingleContainers(&top, &SwooshRow::HasOnlyOneChild);
  ASSERT_EQ(top.childCount(), 1);
  EXPECT_EQ(top.firstChild, f2);
  EXPECT_EQ(f2->parent, &top);
  EXPECT_EQ(Names(f2->children()), QStringList({"x", "y"}));

  // A chain where every row passes keeps all of its rows.
  Row chain(nullptr, "chain");
  Row* g1 = Add(&chain, "g1", 0, true);
  Row* g2 = Add(g1, "g2", 0, true);
  Add(g2, "leaf");
  // The test accepts g1, g2 and the leaf alike, so the search reaches the end of the chain without
  // a row to hoist, and the tree has to stay as it was.
  SwooshRow::HoistPastSingleContainers(&chain, [](const SwooshRow&) { return true; });
  EXPECT_EQ(Walk(&chain, 0, 0, SwooshRow::PANE_IGNORE), QStringList({"g1", "g2", "leaf"}));
  // Nothing to hoist when the first child already fails.
  SwooshRow::HoistPastSingleContainers(f2, &SwooshRow::HasOnlyOneChild);
  EXPECT_EQ(f2->childCount(), 2);
}

TEST(SwooshRowTest, UnlinkingKeepsTheSiblingsLinked) {
  Row root(nullptr, "root");
  Row* a = Add(&root, "a");
  Row* b = Add(&root, "b");
  Row* c = Add(&root, "c");
  // After this the neighbours are joined to each other, so c's back link leads to a.
  b->clearPointersFromTree();
  b->clearPointersToTree();
  EXPECT_EQ(Names(root.children()), QStringList({"a", "c"}));
  EXPECT_EQ(c->prevSibling, a);
  // Taking out the first child must also move the parent's firstChild on, here to c.
  a->clearPointersFromTree();
  EXPECT_EQ(root.firstChild, c);
  // The root no longer reaches these rows, so the test deletes them itself.
  delete a;
  delete b;
  EXPECT_TRUE(root.isOrContains(c));
  EXPECT_TRUE(find_ancestor(c, &root));
  // find_ancestor does not count a row as its own ancestor, whereas isOrContains is true for the
  // row itself too.
  EXPECT_FALSE(find_ancestor(&root, &root));
  EXPECT_EQ(c->getRoot(), &root);
  // Null entries are dropped from the list, and c may be passed in although it is already a child.
  root.setChildren({nullptr, c, new Row(&root, "z")});
  EXPECT_EQ(Names(root.children()), QStringList({"c", "z"}));
}

TEST(SwooshRowTest, CollapsedBorderTakesTheSkippedRowsBackground) {
  const struct {
    int middleBg, lastBg, wantTop;
  } cases[] = {{13, 10, 13}, {10, 10, 0}};
  for (const auto& c : cases) {
    Row root(nullptr, "root");
    root.setProperty(SwooshRow::OPEN, true);
    Add(&root, "first");
    // In pane 0 only, so in pane 1 the rows "first" and "last" stand next to each other with this
    // one collapsed between them.
    Row* middle = Add(&root, "middle", 1);
    Row* last = Add(&root, "last");
    middle->bg = c.middleBg;
    last->bg = c.lastBg;
    // Neither value is a result the test expects, so a call that failed to write one of them would
    // be noticed.
    int top = -2, bottom = -2;
    last->calcBorderCollapsed(1, 0, top, bottom);
    // The skipped row's background 13 differs from the 10 of the last row, so the top border takes
    // index 13. With 10 on both sides the index is 0. The bottom is -1, as no row was skipped
    // below.
    EXPECT_EQ(top, c.wantTop) << c.middleBg;
    EXPECT_EQ(bottom, -1);
    // In pane 0 nothing was skipped.
    last->calcBorderCollapsed(0, 0, top, bottom);
    EXPECT_EQ(top, -1);
  }
}

TEST(SwooshRowTest, SelectionInOnePaneBordersTheOther) {
  Row root(nullptr, "root");
  Row* r = Add(&root, "r");
  // Selected in pane 0 only: that pane needs no border, while pane 1 is given one in the selected
  // background, 10 + 1 = 11.
  r->setSelected(0, true);
  EXPECT_EQ(r->calcBorderColorIndex(0, 0), -1);
  EXPECT_EQ(r->calcBorderColorIndex(1, 0), 11);  // pane 0's selected background
  EXPECT_EQ(r->calcRowBorderColorIndex(0), 11);
  // An index was found, but colorTable returns null in these rows, so there is no colour to draw
  // with and the width comes out as 0.
  const SwooshRow::DrawCommands dc = r->calcDrawCommands(1, 0);
  EXPECT_EQ(dc.topWidth, 0);  // the test table has no colours
  EXPECT_EQ(dc.sideColor, nullptr);
}

TEST(SwooshRowTest, TraceTexts) {
  // One character stands for each bit, lowest first: 0x41 has bits 0 and 6 set, which fill the
  // first and the seventh place. Clear bits show as dashes.
  EXPECT_EQ(SwooshRow::dumpProp(0x41), "I-----S" + QString(16, '-'));
  Row root(nullptr, "root");
  EXPECT_EQ(root.propToStr(0x12), "OPEN FILTERED_OUT ");
  // 0x105 has bits 0, 2 and 8 set, hence letters at the first, third and ninth place.
  EXPECT_EQ(SwooshRow::dumpStatus(0x105), "V-S-----R");
  EXPECT_EQ(SwooshRow::RowToString(nullptr), "NULL");
  // Making the record of pane 1 also makes that of pane 0, which is why the line below ends with a
  // y for both.
  root.getCreatePaneProps(1)->y = 42;
  const QString one = root.dumpOne(1);
  EXPECT_TRUE(one.startsWith("  root "));
  // The status starts at a fixed column, so the lines of a dump align whatever the length of the
  // names.
  EXPECT_EQ(one.indexOf(root.dumpStatus()), 40);
  EXPECT_TRUE(one.endsWith("y[0]=0    y[1]=42  ")) << one.toStdString();

  // 149 rows under the top: the dump stops after 100 of them, and the next
  // dump starts afresh.
  for (int i = 0; i < 149; ++i) Add(&root, QString("r%1").arg(i, 3, 10, QChar('0')));
  // The second round would come out shorter if the count of dumped rows carried over from the
  // first.
  for (int round = 0; round < 2; ++round) {
    const QStringList lines = root.rdump(true, 0).split('\n', Qt::SkipEmptyParts);
    // The top row and r000 to r099 make 101 lines.
    EXPECT_EQ(lines.size(), 101);
    EXPECT_TRUE(lines.last().startsWith("  r099"));
  }
  // Closed and not all: the top row only.
  EXPECT_EQ(root.rdump(false, 0).count('\n'), 1);
}

}  // namespace

// Moving rows of a definition tree by real drags inside it: where a drop
// over each kind of row puts the element, the drops that change nothing,
// the selection afterwards, and the drags that never start or are refused.

#include "desktop/widgets/definitiontree.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QItemSelectionModel>
#include <memory>

#include "desktop/definitions/definitionmodel.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/widgets/testutil_definitiontree.h"

namespace {

using DefinitionTreeTest::Drag;
using DefinitionTreeTest::Lower;
using DefinitionTreeTest::Row;
using DefinitionTreeTest::Step;
using DefinitionTreeTest::Upper;
using DefinitionsTest::Describe;
using DefinitionsTest::Str;

const char kTree[] = "A,F[B,C],G[D],H,-";

class DefinitionTreeTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    model.reset(new DefinitionModel(DefinitionsTest::Tree(kTree), QStringLiteral("Top")));
    tree.setModel(model.get());
    tree.resize(300, 400);
    tree.expandAll();
    tree.show();
  }

  std::string shape() const { return Str(Describe(model->top()->children)); }
  QModelIndex row(const char* name) const { return Row(*model, QString::fromLatin1(name)); }

  std::unique_ptr<DefinitionModel> model;
  DefinitionTree tree;
};

class DefinitionTreeDropTest : public DefinitionTreeTestBase {};

TEST_F(DefinitionTreeDropTest, WhereADropPutsTheElement) {
  enum Part { UpperPart, LowerPart };
  const struct {
    const char* dragged;
    const char* onto;
    Part part;
    const char* collapsed;  // a folder collapsed first, or null
    const char* after;
  } cases[] = {
      // The upper two thirds of a folder: into it, at its end.
      {"A", "F", UpperPart, nullptr, "F[B,C,A],G[D],H,-"},
      {"B", "F", UpperPart, nullptr, "A,F[C,B],G[D],H,-"},
      {"A", "G", UpperPart, "G", "F[B,C],G[D,A],H,-"},
      // The lower third: first inside an expanded folder, behind a collapsed one.
      {"H", "F", LowerPart, nullptr, "A,F[H,B,C],G[D],-"},
      {"A", "G", LowerPart, "G", "F[B,C],G[D],A,H,-"},
      // A definition or separator: right after it, in its folder.
      {"H", "B", UpperPart, nullptr, "A,F[B,H,C],G[D],-"},
      {"A", "-", LowerPart, nullptr, "F[B,C],G[D],H,-,A"},
      {"-", "A", UpperPart, nullptr, "A,-,F[B,C],G[D],H"},
      // Onto itself or anything inside it: nothing changes.
      {"F", "F", UpperPart, nullptr, kTree},
      {"F", "C", LowerPart, nullptr, kTree},
      {"B", "B", UpperPart, nullptr, kTree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dragged) + " onto " + c.onto);
    SetUp();
    if (c.collapsed) tree.collapse(row(c.collapsed));
    const QModelIndex onto = row(c.onto);
    ASSERT_TRUE(onto.isValid());
    const QPoint at = c.part == UpperPart ? Upper(&tree, onto) : Lower(&tree, onto);
    const DefinitionElement* moved = model->entryAt(row(c.dragged));
    ASSERT_TRUE(Drag(&tree, row(c.dragged), &tree, {{at}}));
    EXPECT_EQ(shape(), c.after);
    // The element itself moved, not a copy.
    EXPECT_EQ(model->entryAt(row(c.dragged)), moved);
  }
}

TEST_F(DefinitionTreeDropTest, TheLowerThirdOfTheCollapsedTopFolderAppendsToIt) {
  const QModelIndex top = model->rootIndex();
  ASSERT_TRUE(Drag(&tree, row("B"), &tree, {{Upper(&tree, row("H")), [&] { tree.collapse(top); }},
                                            {Lower(&tree, top)}}));
  EXPECT_EQ(shape(), "A,F[C],G[D],H,-,B");
  const QModelIndex b = row("B");
  EXPECT_EQ(tree.currentIndex(), b);
}

TEST_F(DefinitionTreeDropTest, TheMovedRowIsTheOnlySelectionAndAnExpandedFolderStaysExpanded) {
  tree.collapse(row("G"));
  tree.setCurrentIndex(row("A"));
  ASSERT_TRUE(Drag(&tree, row("F"), &tree, {{Upper(&tree, row("H"))}}));
  EXPECT_EQ(shape(), "A,G[D],H,F[B,C],-");
  const QModelIndex f = row("F");
  EXPECT_TRUE(tree.isExpanded(f));
  EXPECT_EQ(tree.currentIndex(), f);
  EXPECT_EQ(tree.selectionModel()->selectedIndexes(), QModelIndexList{f});
  EXPECT_TRUE(model->modified);

  ASSERT_TRUE(Drag(&tree, row("G"), &tree, {{Upper(&tree, row("-"))}}));
  EXPECT_EQ(shape(), "A,H,F[B,C],-,G[D]");
  EXPECT_FALSE(tree.isExpanded(row("G")));
}

TEST_F(DefinitionTreeDropTest, TheTopFolderAndAShortPressStartNoDrag) {
  EXPECT_FALSE(Drag(&tree, model->rootIndex(), &tree, {{Upper(&tree, row("H"))}}));
  EXPECT_FALSE(Drag(&tree, row("A"), &tree, {{Upper(&tree, row("H"))}}, QApplication::startDragDistance() - 1));
  EXPECT_TRUE(Drag(&tree, row("A"), &tree, {{Upper(&tree, row("H"))}}));
  EXPECT_EQ(shape(), "F[B,C],G[D],H,A,-");
}

TEST(DefinitionTreeDragTest, ADragFromAnotherTreeIsRefused) {
  DefinitionModel model(DefinitionsTest::Tree(kTree), QStringLiteral("Top"));
  QWidget host;
  auto* layout = new QHBoxLayout(&host);
  auto* target = new DefinitionTree;
  auto* other = new DefinitionTree;
  layout->addWidget(target);
  layout->addWidget(other);
  for (DefinitionTree* t : {target, other}) {
    t->setModel(&model);
    t->expandAll();
  }
  host.resize(700, 400);
  host.show();
  ASSERT_TRUE(Drag(other, Row(model, "A"), target, {{Upper(target, Row(model, "H"))}}));
  EXPECT_EQ(Str(Describe(model.top()->children)), kTree);
  EXPECT_FALSE(model.modified);
  // Its own tree takes it.
  ASSERT_TRUE(Drag(other, Row(model, "A"), other, {{Upper(other, Row(model, "H"))}}));
  EXPECT_EQ(Str(Describe(model.top()->children)), "F[B,C],G[D],H,A,-");
}

TEST_F(DefinitionTreeDropTest, TheDropLineShowsWhileDraggingAndGoesWithACancelledDrag) {
  tree.collapse(row("G"));
  tree.setCurrentIndex(row("A"));
  QCoreApplication::processEvents();
  const QModelIndex h = row("H");
  const int lineY = tree.visualRect(h).bottom();
  const int x = tree.visualRect(h).center().x();
  auto pixel = [&] { return tree.viewport()->grab().toImage().pixel(x, lineY); };
  const QRgb before = pixel();
  QRgb overFolder = 0;
  QRgb during = before;
  QRgb outside = before;
  const QPoint below(x, tree.viewport()->height() - 5);
  ASSERT_FALSE(tree.indexAt(below).isValid());
  ASSERT_TRUE(Drag(&tree, row("A"), &tree,
                   {// The upper part of a folder drops into it: no line.
                    {Upper(&tree, row("G")), [&] { overFolder = pixel(); }},
                    {Lower(&tree, h), [&] { during = pixel(); }},
                    // Empty space is refused and leaves the line where it was.
                    {below, [&] { outside = pixel(); }}}));
  EXPECT_EQ(overFolder, before);
  EXPECT_NE(during, before);
  EXPECT_EQ(outside, during);
  // Released there the drag is cancelled: nothing moved and no line stays.
  EXPECT_EQ(shape(), kTree);
  EXPECT_EQ(pixel(), before);
}

}  // namespace

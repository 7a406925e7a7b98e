// The models' answer to the tree-item role, which a sort reads for both
// rows of every comparison and which skips the column's property: a tree
// model's own node, a flat model's type handler set to that row's object.

#include <gtest/gtest.h>

#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_models.h"

namespace {

using Obj::Testing::NamedItem;
using Obj::Testing::RowObject;

// Yields a null pointer if the model's answer holds no such item, because QVariant::value falls
// back to a default value.
Obj::ObjectTreeItem* ItemOf(const QAbstractItemModel& m, int row, int column = 0) {
  return m.data(m.index(row, column), Obj::ObjectTreeItemRole).value<Obj::ObjectTreeItem*>();
}

TEST(ItemRoleTest, FlatModelsAnswerTheHandlerOfEachRowsObject) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  Obj::Testing::RegisterRowType();
  Obj::BaseObjectModel model(&stash);
  model.appendColumn(QStringLiteral("key"));
  model.appendColumn(QStringLiteral("size"));
  // One handler serves all rows of its type, so it carries only the object of the row asked last.
  auto* handler = new NamedItem(&stash);
  model.registerObjectHandler(Obj::Testing::kRowType, handler);
  Ptr<RowObject> a(new RowObject("a"));
  Ptr<RowObject> b(new RowObject("b"));
  model.addObjectToRoot(a);
  model.addObjectToRoot(b);
  for (int column : {0, 1}) {
    EXPECT_EQ(ItemOf(model, 1, column), handler);
    // The handler must be read before the next row is asked. Row 1 sets it to b and row 0 then
    // sets the same handler to a, so a caller comparing two rows has to take what it needs from
    // the first before asking for the second.
    EXPECT_EQ(handler->rawObject(), b.get());
    EXPECT_EQ(ItemOf(model, 0, column), handler);
    EXPECT_EQ(handler->rawObject(), a.get());
  }
  EXPECT_EQ(model.data(QModelIndex(), Obj::ObjectTreeItemRole), QVariant());
}

TEST(ItemRoleTest, TreeModelsAnswerTheirNodes) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  Obj::Testing::RegisterRowType();
  Obj::TreeObjectModel model(&stash);
  model.setRootItem(new NamedItem(&stash));
  // AlwaysCreate makes a node per call. Here each row has its own, so the answer for one row stays
  // good while another is asked.
  Obj::ObjectTreeItem* a = model.createItem(Ptr<Obj::Object>(new RowObject("a")), model.rootItem(),
                                            Obj::TreeObjectModel::AlwaysCreate);
  Obj::ObjectTreeItem* b = model.createItem(Ptr<Obj::Object>(new RowObject("b")), model.rootItem(),
                                            Obj::TreeObjectModel::AlwaysCreate);
  EXPECT_EQ(ItemOf(model, 0), a);
  EXPECT_EQ(ItemOf(model, 1), b);
}

}  // namespace

#include "desktop/core/util/objectdeletionobserver.h"

#include <gtest/gtest.h>

#include <QObject>
#include <memory>

namespace {

TEST(SafeObjectPointerTest, TablesForgetDestroyedObjects) {
  auto a = std::make_unique<QObject>();
  QObject b;
  SafeObjectPointerList<QObject*> list;
  list.append(a.get());
  list.append(&b);
  list.append(a.get());
  SafeObjectPointerHash<int, QObject*> byValue;
  byValue.insert(1, a.get());
  byValue.insert(2, a.get());  // a second key for the same object
  byValue.insert(3, &b);
  SafeObjectPointerKeyHash<QObject*, int> byKey;
  byKey.insert(a.get(), 1);
  byKey.insert(&b, 2);

  QObject* gone = a.get();
  a.reset();
  EXPECT_FALSE(list.contains(gone));
  EXPECT_EQ(list.size(), 1);
  EXPECT_FALSE(byValue.contains(1));
  EXPECT_FALSE(byValue.contains(2));
  EXPECT_EQ(byValue.value(3), &b);
  EXPECT_FALSE(byKey.contains(gone));
  EXPECT_EQ(byKey.value(&b), 2);
}

TEST(SafeObjectPointerTest, RemovedObjectIsNoLongerWatched) {
  SafeObjectPointerList<QObject*> list;
  auto a = std::make_unique<QObject>();
  list.append(a.get());
  list.removeAll(a.get());
  EXPECT_TRUE(list.isEmpty());
  list.append(nullptr);  // null is kept, never watched
  a.reset();
  EXPECT_EQ(list.size(), 1);
}

}  // namespace

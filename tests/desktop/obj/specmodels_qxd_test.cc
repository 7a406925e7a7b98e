// The wizard's pickers against the built qxd: the users with their columns,
// the workspaces with their Stream column, and the streams as a hierarchy,
// through the spec models on a real connection.

#include <gtest/gtest.h>

#include "desktop/obj/clientstreammodel.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/streamhierarchymodel.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_specmodels.h"
#include "tests/desktop/obj/testutil_specsqxd.h"

namespace {

using Obj::Testing::ColumnOf;
using Obj::Testing::SpecItem;
using Obj::Testing::Tree;

class SpecModelsAgainstQxdTest : public SeededSpecsTest {
 protected:
  void SetUp() override {
    SeededSpecsTest::SetUp();
    if (HasFatalFailure()) return;
    Input({"user", "-i", "-f"}, "User: u1\nEmail: one@example.com\nFullName: User One\n");
    Input({"user", "-i", "-f"}, "User: u2\nEmail: two@example.com\nFullName: User Two\n");
  }
  template <class M>
  void Attach(M* model) {
    model->setRootItem(new SpecItem(stash.get()));
    model->connectToList();
  }
  static QModelIndex Cell(const Obj::SpecListModel& model, const QString& name, int column) {
    for (int r = 0; r < model.rowCount(); ++r) {
      const Ptr<Obj::Form> f = model.formForRow(r);
      if (f && f->name() == name) return model.index(r, column);
    }
    return QModelIndex();
  }
};

TEST_F(SpecModelsAgainstQxdTest, TheUserListShowsEmailAndFullName) {
  Obj::SpecListModel users(stash.get(), Obj::USER);
  Attach(&users);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return users.rowCount() == 2; }, 20000)) << users.rowCount();
  const int email = ColumnOf(users, "Email");
  const int fullName = ColumnOf(users, "FullName");
  EXPECT_TRUE(QxTest::WaitUntil(
      [&] { return Cell(users, "u2", fullName).data(Qt::DisplayRole).toString() == "User Two"; }, 20000));
  EXPECT_EQ(Cell(users, "u1", email).data(Qt::DisplayRole).toString(), "one@example.com");
  EXPECT_EQ(Cell(users, "u2", email).data(Qt::DisplayRole).toString(), "two@example.com");
  EXPECT_EQ(Cell(users, "u1", fullName).data(Qt::DisplayRole).toString(), "User One");
}

TEST_F(SpecModelsAgainstQxdTest, TheWorkspaceOfAStreamShowsItsStream) {
  Obj::ClientStreamModel clients(stash.get());
  Attach(&clients);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return clients.rowCount() == 2; }, 20000)) << clients.rowCount();
  const int stream = ColumnOf(clients, "Stream");
  EXPECT_TRUE(QxTest::WaitUntil(
      [&] { return Cell(clients, "ws2", stream).data(Qt::DisplayRole).toString() == "dev"; }, 20000))
      << Sent("").join('|').toStdString();
  // The list row carries the stream already; at most one read of the
  // workspace, and one of its stream.
  EXPECT_LE(Sent("client").filter("ws2").size(), 1) << Sent("client").join('|').toStdString();
  EXPECT_EQ(Sent("stream").filter("//streams/dev").size(), 1) << Sent("stream").join('|').toStdString();
  // The classic workspace has no stream: it stays empty and asks no more.
  EXPECT_EQ(Cell(clients, "ws1", stream).data(Qt::DisplayRole).toString(), "");
}

TEST_F(SpecModelsAgainstQxdTest, TheStreamsNestUnderTheirParents) {
  Obj::StreamHierarchyModel streams(stash.get());
  Attach(&streams);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return streams.rowCount() == 3; }, 20000)) << streams.rowCount();
  EXPECT_EQ(Tree(streams), QStringList({"dev", "main", "v"}));
  streams.setDrawFlat(false);
  EXPECT_TRUE(QxTest::WaitUntil([&] { return Tree(streams).size() == 3 && streams.rowCount() == 1; }, 20000));
  EXPECT_EQ(Tree(streams), QStringList({"main", "main/dev", "main/dev/v"}));
}

}  // namespace

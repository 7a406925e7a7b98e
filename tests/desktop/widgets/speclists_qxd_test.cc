// The workspace list against the built qxd: alice's list starts from her
// own workspaces, and the host option keeps those usable on this computer
// (one without a host whose root is here).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>

#include "desktop/obj/form.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uiquerylists.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class SpecListsAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* owner : {"alice", "bob"}) {
      const std::string name = owner == std::string("alice") ? "ws1" : "ws2";
      QxOptions o;
      o.input = "Client: " + name + "\nOwner: " + owner + "\nRoot: " + Path(name) + "\nView:\n\t//depot/... //" +
                name + "/...\n";
      ASSERT_EQ(Qx({"client", "-i"}, o).status, 0) << name;
      // A workspace without a host is usable here when its root is.
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path(name))));
    }
  }
  QStringList rows(const Obj::SpecListModel* model) const {
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r)
      if (Ptr<Obj::Form> f = model->formForRow(r)) names << f->name();
    return names;
  }
};

TEST_F(SpecListsAgainstQxdTest, AlicesWorkspaceListShowsHerWorkspaceWithAndWithoutTheHostOption) {
  const Shell::WorkspaceScopeName scope(Config("ws1"));
  ASSERT_TRUE(scope);
  ws.reset(new Shell::Workspace(scope, nullptr));
  ASSERT_EQ(ws->init(Config("ws1"), false), Op::CCS_Ok);
  ASSERT_TRUE(ws->context()->wait(20000));
  {
    UIClientListWidget list(ws.get(), Obj::CLIENT, nullptr);
    list.init(Query());
    list.model()->connectToList();
    list.refreshList();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return list.filterWidget()->matchCount() == 1; }, 20000))
        << list.filterWidget()->matchCount();
    EXPECT_EQ(rows(list.model()), QStringList{"ws1"});

    list.hostBox()->setChecked(true);
    EXPECT_FALSE(list.query().subQueryForPropertyName("Host").isNull());
    ASSERT_TRUE(ws->context()->wait(20000));
    EXPECT_TRUE(QxTest::WaitUntil([&] { return list.filterWidget()->matchCount() == 1; }, 5000))
        << list.filterWidget()->matchCount() << " " << list.model()->adjustedRowCount();
    EXPECT_EQ(rows(list.model()), QStringList{"ws1"});
  }
  ASSERT_TRUE(ws->context()->wait(20000));
}

}  // namespace

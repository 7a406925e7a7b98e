// A workspace against the built qxd: init checks the connection and keeps
// streams on while the server has a stream depot, and the depot list's
// first answer switches them off where it has none.

#include <gtest/gtest.h>

#include <memory>

#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/e2e/e2etest.h"

namespace {

class WorkspaceAgainstQxdTest : public QxdTest {
 protected:
  // The client spec is stored on the server before any test runs, because Config() names the
  // client ws and the connection check in init is made with it.
  void SetUp() override {
    QxdTest::SetUp();
    QxOptions o;
    o.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
  }
  // The context gets up to 20 seconds to shut down while the workspace still exists, and both are
  // gone before the base fixture tears down. The context is null when a test ends before init has
  // made one.
  void TearDown() override {
    if (Op::Context* c = ws ? ws->context() : nullptr) c->shutdown(20000);
    ws.reset();
    QxdTest::TearDown();
  }
  Op::Configuration Config() const {
    Op::Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser("alice");
    c.setClient("ws");
    return c;
  }
  // Forces a fetch of the depot list, then waits up to 20 seconds until the list is valid and no
  // update is running. Checking both keeps a caller from reading the streams switches while an
  // answer is still on its way. False means the wait timed out.
  bool RefreshDepots() {
    Ptr<Obj::FormList> depots = ws->stash()->formListForType(Obj::DEPOT);
    depots->validate(ws->stash(), -1, true);
    return QxTest::WaitUntil([&] { return depots->isValid() && !depots->isUpdating(); }, 20000);
  }

  std::unique_ptr<Gui::Workspace> ws{new Gui::Workspace(QStringLiteral("0001Clients"), nullptr)};
};

TEST_F(WorkspaceAgainstQxdTest, AServerWithAStreamDepotKeepsStreamsOn) {
  QxOptions o;
  // The stream depot has to exist before the depot list is fetched, or the refresh below would
  // find none.
  o.input = "Depot: streams\nType: stream\nMap: streams/...\n";
  ASSERT_EQ(Qx({"depot", "-i"}, o).status, 0);
  ASSERT_EQ(static_cast<int>(ws->init(Config(), false)), 12);
  EXPECT_TRUE(ws->context()->streamsEnabled());
  EXPECT_TRUE(ws->isFeatureEnabled(Gui::Features::STREAMS));
  ASSERT_TRUE(RefreshDepots());
  EXPECT_TRUE(ws->context()->streamsEnabled());
  EXPECT_TRUE(ws->isFeatureEnabled(Gui::Features::STREAMS));
}

TEST_F(WorkspaceAgainstQxdTest, WithoutAStreamDepotTheFirstDepotAnswerSwitchesStreamsOff) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  EXPECT_TRUE(ws->isFeatureEnabled(Gui::Features::STREAMS)) << "nothing known before the depots";
  ASSERT_TRUE(RefreshDepots());
  EXPECT_FALSE(ws->context()->streamsEnabled());
  EXPECT_FALSE(ws->isFeatureEnabled(Gui::Features::STREAMS));
}

}  // namespace

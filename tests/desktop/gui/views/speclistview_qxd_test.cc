// The spec list view against the built qxd: a list of 30 submitted
// changes fetched 10 at a time shows the first batch, and scrolling to the
// bottom, and only there, fetches the next.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <memory>

#include "desktop/gui/views/speclistproxies.h"
#include "desktop/gui/views/speclistview.h"
#include "desktop/obj/changelistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_specmodels.h"
#include "tests/desktop/gui/testutil_workspaceqxd.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

// SetUp submits the 30 changes through the command line before the stash connects, so the whole
// history exists when the view first asks for it. The test then builds a model and a view, and
// watches the proxy's row count step from 10 to 20.
class SpecListViewAgainstQxdTest : public WorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    WorkspaceOnQxdTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so the failure has to be
    // asked for here.
    if (HasFatalFailure()) return;
    ASSERT_FALSE(port.empty());
    QxOptions o;
    o.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    for (int i = 1; i <= 30; ++i) {
      const std::string name = "f" + std::to_string(i) + ".c";
      WriteFile("ws/" + name, "x\n");
      ASSERT_EQ(Qx({"add", name}).status, 0);
      ASSERT_EQ(Qx({"submit", "-d", "change " + std::to_string(i)}).status, 0);
    }
    UsePrefs();
    ASSERT_TRUE(ConnectStash("alice", "ws"));
    stash->setSpecListFetchMode(2);
    stash->setMaxSpecListFetchCount(10);
    HandStashTo(QStringLiteral("0789Clients"));
  }
  void TearDown() override {
    // The view reads the model, so it goes first, and both go before the base class tears down.
    view.reset();
    model.reset();
    WorkspaceOnQxdTest::TearDown();
  }

  std::unique_ptr<Obj::ChangeListModel> model;
  std::unique_ptr<Gui::SpecListView> view;
};

TEST_F(SpecListViewAgainstQxdTest, ScrollingToTheBottomFetchesTheNextBatchOfChanges) {
  model.reset(new Obj::ChangeListModel(list));
  model->setRootItem(new Obj::Testing::SpecItem(list));
  view.reset(new Gui::SpecListView);
  view->init(workspace.get());
  view->setModel(view->createProxy(model.get()));
  ASSERT_TRUE(dynamic_cast<Gui::ChangeViewProxy*>(view->proxyModel()));
  view->resize(300, 120);
  view->show();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return view->model()->rowCount() == 10; }, 20000))
      << view->model()->rowCount();
  ASSERT_TRUE(context->wait(20000));
  QScrollBar* bar = view->verticalScrollBar();
  // With a maximum above 1, the value 1 set below is off the top and still short of the bottom.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return bar->maximum() > 1; }, 5000)) << bar->maximum();
  // Anywhere but the bottom fetches nothing.
  bar->setValue(1);
  ASSERT_TRUE(context->wait(20000));
  // The condition is never true, so this waits out the 200 ms and gives a stray fetch time to
  // show.
  QxTest::WaitUntil([] { return false; }, 200);
  EXPECT_EQ(view->model()->rowCount(), 10);
  bar->setValue(bar->maximum());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return view->model()->rowCount() == 20; }, 20000))
      << view->model()->rowCount();
  // After a further wait the count must still be 20: reaching the bottom once brings 10 more
  // changes, not all the 20 left.
  ASSERT_TRUE(context->wait(20000));
  EXPECT_EQ(view->model()->rowCount(), 20);
}

}  // namespace

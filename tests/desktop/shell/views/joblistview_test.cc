// The job list of a change: the status values of the job spec, removing
// the selected jobs together with the change, and no delete.

#include "desktop/shell/views/joblistview.h"

#include <gtest/gtest.h>

#include <QAction>

#include "desktop/gui/commandids.h"
#include "desktop/obj/changelist.h"
#include "tests/desktop/shell/views/testutil_shellviews.h"

namespace {

using Obj::Testing::FormStore;
using ShellViewsTest::Append;
using ShellViewsTest::CommandRun;
using ShellViewsTest::Model;

// Each test scripts the server's answer for the job spec, builds a list over a new model with
// make(), and then asks the view for status options, command results or action states. jobSpec()
// has to run before make(), so that the view finds the scripted answer when it is set up. Rows go
// into the source model that make() returns, while selections go through the view's proxy. The
// view works on the base fixture's workspace and stash, so close() destroys it before the base
// class closes.
struct JobListViewTest : ShellViewsTest::ShellViewTest {
  void close() override {
    view.reset();
    ShellViewTest::close();
  }
  // The job spec; values and preset of the Status field unless null.
  void jobSpec(const char* values, const char* preset) {
    FakeContext::Answer a =
        FormStore::Spec({"Job 101 word", "Status 102 select", "User 103 word", "Description 105 text"});
    // The entry is the field name, a space and the values: "open/closed" becomes Values0 = "Status
    // open/closed". A null argument leaves the key out altogether, which is not the same as an
    // empty value.
    if (values) a.rows[0].insert("Values0", QString("Status ") + values);
    if (preset) a.rows[0].insert("Presets0", QString("Status ") + preset);
    store->context.script("spec -o job", a);
  }
  // Returns the source model and not the proxy, so an index taken from it must pass through
  // mapFromSource() before the view can use it.
  Model* make() {
    view.reset(new JobListView);
    view->setObjectName("jobs");
    view->init(workspace.get());
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Model* m = model(Obj::JOB);
    view->setModel(view->createProxy(m));
    view->configureDefaultColumns();
    return m;
  }

  std::unique_ptr<JobListView> view;
};

TEST_F(JobListViewTest, TheStatusValuesEndInSameWithTheFixedStatusAsDefault) {
  // The default is what follows the slash in the preset: "open,fix/suspended" gives "suspended". A
  // preset without a slash, one with a further word after it, or none at all gives "closed".
  // "same" is appended once, and a list that already has it keeps its order.
  const struct {
    const char* values;
    const char* preset;
    QStringList options;
    QString status;  // "(kept)": untouched
  } cases[] = {
      {"open/suspended/closed", "open,fix/suspended", {"open", "suspended", "closed", "same"}, "suspended"},
      {"open/suspended/closed", "open", {"open", "suspended", "closed", "same"}, "closed"},
      {"open/same/closed", "open , fix / closed", {"open", "same", "closed"}, "closed"},
      {"open/suspended/closed", "open,fix/suspended extra", {"open", "suspended", "closed", "same"}, "closed"},
      {"open/closed", nullptr, {"open", "closed", "same"}, "closed"},
      {nullptr, "open,fix/closed", {}, "(kept)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values ? c.values : "(no values)");
    open();
    jobSpec(c.values, c.preset);
    make();
    // A marker that no spec contains, so the last case can tell an untouched argument from one
    // that was set to an empty string.
    QString status = "(kept)";
    EXPECT_EQ(view->jobStatusOptions(status), c.options);
    EXPECT_EQ(status, c.status);
  }
  // The view of the last case is still there. Its spec also has a User field, which is not among
  // the default columns.
  EXPECT_EQ(view->defaultColumns(), QStringList({"Job", "Status", "Description"}));
}

TEST_F(JobListViewTest, RemovingJobsHandsThemOverWithTheirChange) {
  // Declared before the map, and so destroyed after it, because the handler keeps writing through
  // this address.
  std::vector<CommandRun> runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_REMOVE_FROM_CHANGE, new ShellViewsTest::RecordingHandler(&runs));
  jobSpec(nullptr, nullptr);
  Model* m = make();
  Obj::ObjectTreeItem* first = Append(*m, stash->formForID(Obj::JOB, "job000001"));
  Obj::ObjectTreeItem* second = Append(*m, stash->formForID(Obj::JOB, "job000002"));
  QItemSelectionModel* sm = view->selectionModel();
  // The second job is selected first and the first one added to it. The expected order below,
  // job000002 before job000001, is therefore the order of selection and not of rows.
  sm->setCurrentIndex(view->mapFromSource(m->index(second, 0)), QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
  sm->setCurrentIndex(view->mapFromSource(m->index(first, 0)), QItemSelectionModel::Select | QItemSelectionModel::Rows);

  // Without a change there is nothing to remove them from.
  QAction action(nullptr);
  EXPECT_FALSE(view->handleCommand(CMD_REMOVE_FROM_CHANGE, QVariant()));
  // A new QAction is enabled, so finding it disabled afterwards is the view's doing.
  view->customizeAction(CMD_REMOVE_FROM_CHANGE, &action);
  EXPECT_FALSE(action.isEnabled());
  EXPECT_TRUE(runs.empty());

  Ptr<Obj::Form> change = stash->formForID(Obj::CHANGE, "12");
  // The cast gives null for a form that is not a changelist; the assertion below stops the test
  // before the view works without a change.
  view->changelist = Ptr<Obj::Changelist>(qobject_cast<Obj::Changelist*>(change.get()));
  ASSERT_TRUE(view->changelist);
  EXPECT_TRUE(view->handleCommand(CMD_REMOVE_FROM_CHANGE, QVariant(5)));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].command, QString("removeFromChange"));
  EXPECT_EQ(runs[0].objects, QStringList({"job000002", "job000001", "12"}));
  EXPECT_EQ(runs[0].data, QVariant(5));
  // The action is the handlers' to adjust, over the same objects.
  runs.clear();
  view->customizeAction(CMD_REMOVE_FROM_CHANGE, &action);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].objects, QStringList({"job000002", "job000001", "12"}));
}

TEST_F(JobListViewTest, AJobIsNeverDeletedFromTheList) {
  // A handler that would enable deleting.
  class Enabling : public Gui::CommandHandler {
   public:
    bool handle(const Gui::Command&, Gui::Workspace*, const QVariant&) override { return true; }
    // Returning true claims the action as handled, so the view must keep deleting disabled against
    // a handler that both enables it and claims it.
    bool customizeAction(const Gui::Command&, Gui::Workspace*, QAction* a) override {
      a->setEnabled(true);
      return true;
    }
  };
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_DELETE_SPEC, new Enabling);
  jobSpec(nullptr, nullptr);
  Model* m = make();
  Obj::ObjectTreeItem* job = Append(*m, stash->formForID(Obj::JOB, "job000001"));
  view->selectionModel()->setCurrentIndex(view->mapFromSource(m->index(job, 0)),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QAction action(nullptr);
  action.setEnabled(true);
  view->customizeAction(CMD_DELETE_SPEC, &action);
  EXPECT_FALSE(action.isEnabled());
  // Other commands keep what the spec list decides.
  QAction refresh(nullptr);
  // Starts disabled, opposite to the delete action, and is compared with the view's visibility
  // because make() does not call show().
  refresh.setEnabled(false);
  view->customizeAction(CMD_REFRESH_JOB_LIST, &refresh);
  EXPECT_EQ(refresh.isEnabled(), view->isVisible());
}

}  // namespace

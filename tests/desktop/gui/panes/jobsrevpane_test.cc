// The jobs pane of a submitted change: a label left alone, a null object
// clearing list and count, the count of the fixed jobs once the change's
// lists are in, the change fetched by a visible pane whether counts are on
// or not and never by a hidden one, the list following the change's
// updates with its rows sorted, and remove-from-change acting on the
// pane's change.

#include "desktop/gui/panes/jobsrevpane.h"

#include <gtest/gtest.h>

#include <QAbstractProxyModel>

#include "desktop/gui/commandids.h"
#include "desktop/obj/job.h"
#include "desktop/obj/label.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/views/joblistview.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using Obj::Testing::FormStore;
using PanesTest::PaneTest;

class JobsRevPaneTest : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    store->context.script("spec -o job", FormStore::Spec({"Job 101 word", "Status 102 select", "User 103 word",
                                                          "Description 105 text"}));
  }
  // The change as its describe gives it, fixing the jobs named.
  Ptr<Obj::Change> scripted(const QStringList& jobs, const QString& number) {
    Op::TagDict row = FormStore::Row({{"Change", number}, {"Status", "submitted"}, {"depotFile0", "//depot/a.c"},
                                      {"rev0", "1"}});
    for (int i = 0; i < jobs.size(); ++i) row.insert(QStringLiteral("job%1").arg(i), jobs[i]);
    store->context.script("describe -s " + number, FakeContext::Answer{{row}, {}});
    return change(number);
  }
  // Known from a list of changes: valid, its files and jobs not fetched.
  Ptr<Obj::Change> listed(const QStringList& jobs, const QString& number = "12") {
    Ptr<Obj::Change> c = scripted(jobs, number);
    c->markPartiallyValid();
    EXPECT_FALSE(c->fetchedLists());
    return c;
  }
  void counts(bool on) { Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_ITEM_COUNTS), on); }
  QString title() const { return tabs->tabText(tabs->indexOf(pane)); }
  QStringList shown() const {
    QStringList out;
    Obj::SpecObjectModel* m = pane->model();
    for (int r = 0; r < m->rowCount(); ++r) out << m->object(r)->name();
    out.sort();
    return out;
  }
  // The names of the view's rows, in the order shown.
  QStringList inView() const {
    QStringList out;
    auto* proxy = qobject_cast<const QAbstractProxyModel*>(pane->view()->model());
    if (!proxy) return out;
    for (int r = 0; r < proxy->rowCount(); ++r)
      out << pane->model()->object(proxy->mapToSource(proxy->index(r, 0)).row())->name();
    return out;
  }
  int describes(const QString& number = "12") const { return store->commands("describe -s " + number).size(); }

  JobsRevPane* pane = nullptr;
};

TEST_F(JobsRevPaneTest, WithCountsTheTitleCountsTheFixedJobs) {
  counts(true);
  pane = add<JobsRevPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = listed({"job3", "job1", "job2"});
  pane->handleObjectChanged(c.get());
  EXPECT_EQ(title(), "Jobs (0)") << "until the lists are in";
  ASSERT_TRUE(QxTest::WaitUntil([&] { return c->fetchedLists(); }));
  EXPECT_EQ(describes(), 1) << "a visible pane fetches the change with counts on";
  EXPECT_EQ(title(), "Jobs (3)");
  EXPECT_EQ(shown(), QStringList({"job1", "job2", "job3"}));
  // A job list sorts on its first column, descending.
  EXPECT_EQ(inView(), QStringList({"job3", "job2", "job1"})) << "the view sorts the merged rows";
  EXPECT_EQ(pane->view()->objectName(), "jobs");

  // The change's own updates are followed and merged.
  c->setJobList({"job5", "job1", "job4"});
  c->markValid(true);
  EXPECT_EQ(shown(), QStringList({"job1", "job4", "job5"}));
  EXPECT_EQ(inView(), QStringList({"job5", "job4", "job1"}));
  EXPECT_EQ(title(), "Jobs (3)");

  counts(false);
  c->markValid(true);
  EXPECT_EQ(title(), "Jobs");
}

TEST_F(JobsRevPaneTest, ALabelLeavesThePaneAndANullObjectClearsIt) {
  pane = add<JobsRevPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = listed({"job1", "job2"});
  pane->handleObjectChanged(c.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return shown().size() == 2; }));
  tabs->setTabText(tabs->indexOf(pane), "kept");
  Ptr<Obj::Label> label(new Obj::Label(stash, "rel1"));
  pane->handleObjectChanged(label.get());
  EXPECT_EQ(shown().size(), 2);
  EXPECT_EQ(title(), "kept");
  EXPECT_EQ(pane->change(), c);

  for (bool on : {false, true}) {
    counts(on);
    pane->handleObjectChanged(c.get());
    pane->handleObjectChanged(nullptr);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(title(), on ? "Jobs (0)" : "Jobs");
    EXPECT_FALSE(pane->change());
  }
}

TEST_F(JobsRevPaneTest, OnlyAVisiblePaneFetchesTheChange) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "counts on" : "counts off");
    counts(on);
    const QString number = on ? "13" : "14";
    pane = add<JobsRevPane>(Obj::CHANGE, false);
    Ptr<Obj::Change> c = listed({"job1"}, number);
    pane->handleObjectChanged(c.get());
    ASSERT_TRUE(store->context.deliver());
    EXPECT_EQ(describes(number), 0) << "behind another tab";
    tabs->setCurrentWidget(pane);
    pane->handleObjectChanged(nullptr);
    pane->handleObjectChanged(c.get());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return c->fetchedLists(); }));
    EXPECT_EQ(describes(number), 1);
    EXPECT_EQ(shown(), QStringList({"job1"}));
  }
}

TEST_F(JobsRevPaneTest, RemoveFromChangeActsOnThePanesChange) {
  // Records the names of every object a command carries.
  struct Recording : Gui::CommandHandler {
    explicit Recording(QStringList* runs) : runs(runs) {}
    bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant&) override {
      QStringList names;
      for (const Ptr<Obj::Object>& o : command.getObjects()) names << (o ? o->name() : QStringLiteral("null"));
      *runs << QString::fromUtf8(command.commandID().bytes()) + " " + names.join(',');
      return true;
    }
    QStringList* runs;
  };
  QStringList runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_REMOVE_FROM_CHANGE, new Recording(&runs));
  pane = add<JobsRevPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = listed({"job1"});
  pane->handleObjectChanged(c.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return shown().size() == 1; }));
  JobListView* v = pane->view();
  v->selectionModel()->setCurrentIndex(v->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_TRUE(v->handleCommand(CMD_REMOVE_FROM_CHANGE, QVariant()));
  EXPECT_EQ(runs, QStringList({"removeFromChange job1,12"}));
  EXPECT_EQ(v->changelist.get(), c.get());
}

}  // namespace

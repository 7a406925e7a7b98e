// The integrations pane: the empty message with nothing expanded, the group
// rows expanded and spanned, revision rows labelled by their depot path, a
// click on a row passed on with the pane's bit and one on empty space not,
// no fetch while hidden or behind another tab, and a file (not a
// revision) leaving the pane empty.

#include "desktop/gui/panes/revintegpane.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/integrationsmodel.h"
#include "desktop/obj/text.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"
#include "tests/desktop/obj/testutil_integrations.h"

namespace {

using Obj::Testing::FormStore;
using PanesTest::PaneTest;

using IntegTest::Record;

// Hands revisions with integrations to the tree pane and checks its rows, their expansion, clicks
// on them and when a fetch is sent. Revisions with records come ready-made from IntegTest; a bare
// one needs a filelog, whose answer is scripted before the object is handed over, and the model's
// dataReady signal tells that it has arrived. view(), field() and rows() read the pane's child
// widgets, so the pane member must be set first.
class RevIntegPaneTest : public PaneTest {
 protected:
  // //depot/g#5 read as a filelog answer holding the records.
  Ptr<Obj::FileRevision> revision(const QList<Record>& records) {
    return IntegTest::IntegratedRevision(stash, "//depot/g", records);
  }
  Gui::DefaultTreeView* view() const { return pane->findChild<Gui::DefaultTreeView*>("integ"); }
  QString field() const { return pane->findChild<QLineEdit*>("fileDisplay")->text(); }
  // Counts the top level alone: the group rows, or the single message row. Integration records lie
  // one level deeper.
  int rows() const { return view()->model()->rowCount(); }

  RevIntegPane* pane = nullptr;
};

TEST_F(RevIntegPaneTest, NoIntegrationsShowTheMessageAndExpandNothing) {
  pane = add<RevIntegPane>(Obj::FILE_REVISION);
  // Without records in hand the revision is fetched; its answer has none.
  Ptr<Obj::FileRevision> r = stash->createFileRevision("//depot/h", "1");
  Op::TagDict row = FormStore::Row({{"depotFile", "//depot/h"}, {"rev0", "1"}, {"change0", "3"}});
  store->context.script("filelog -l -m 1 //depot/h#1", FakeContext::Answer{{row}, {}});
  // The spy is made before the object is handed over, so the signal cannot slip past it.
  QSignalSpy ready(pane->model(), &Obj::IntegrationsModel::dataReady);
  pane->handleObjectChanged(r.get());
  ASSERT_TRUE(ready.wait(5000));
  ASSERT_EQ(ready.size(), 1);
  // The signal carries 0 although the tree has one row, which is the message and not an
  // integration.
  EXPECT_EQ(ready[0][0].toInt(), 0);
  EXPECT_EQ(field(), "//depot/h#1");
  ASSERT_EQ(rows(), 1);
  const QModelIndex first = view()->model()->index(0, 0);
  EXPECT_EQ(first.data().toString(), "This revision not used in any integrations");
  EXPECT_FALSE(view()->isExpanded(first));
  // The message is a top-level row like a group, but it must not be treated as one: it is neither
  // expanded nor spanned.
  EXPECT_FALSE(view()->isFirstColumnSpanned(0, QModelIndex()));
}

TEST_F(RevIntegPaneTest, GroupRowsAreExpandedAndSpanned) {
  // The wording of a record decides its group: "copy from" and "merge from" go under Sources,
  // "ignored by" under Targets. The second case has one record of each kind and so gives two
  // groups.
  const struct {
    QList<Record> records;
    QStringList groups;
    QStringList firstRows;
  } cases[] = {
      {{{"copy from", "//depot/f", "#2", "#5"}},
       {"Sources (contributing content to this revision)"},
       {"//depot/f"}},
      {{{"ignored by", "//depot/t", "#none", "#2"}, {"merge from", "//depot/s", "#0", "#1"}},
       {"Targets (receiving content from this revision)", "Sources (contributing content to this revision)"},
       {"//depot/t", "//depot/s"}},
  };
  pane = add<RevIntegPane>(Obj::FILE_REVISION);
  for (const auto& c : cases) {
    // Emptying the tree between the cases keeps rows of the first from passing for rows of the
    // second.
    pane->handleObjectChanged(nullptr);
    EXPECT_EQ(rows(), 0) << "a null object clears the tree";
    pane->handleObjectChanged(revision(c.records).get());
    // Fatal on purpose: the loop below indexes both the groups and the rows by this count.
    ASSERT_EQ(rows(), c.groups.size());
    QAbstractItemModel* m = view()->model();
    for (int g = 0; g < c.groups.size(); ++g) {
      const QModelIndex group = m->index(g, 0);
      EXPECT_EQ(group.data().toString(), c.groups[g]);
      EXPECT_TRUE(view()->isExpanded(group)) << g;
      EXPECT_TRUE(view()->isFirstColumnSpanned(g, QModelIndex())) << g;
      ASSERT_EQ(m->rowCount(group), 1);
      // The record's "#2" and "#5" must not appear in the first column, which holds "//depot/f"
      // alone.
      EXPECT_EQ(m->index(0, 0, group).data().toString(), c.firstRows[g]) << "the depot path, without revision";
      EXPECT_FALSE(view()->isFirstColumnSpanned(0, group)) << "revision rows keep their columns";
    }
  }
}

TEST_F(RevIntegPaneTest, AClickOnARowIsPassedOnAndOneOnEmptySpaceIsNot) {
  // The spy stores the signal's arguments as variants, which needs the type registered before the
  // spy is created.
  qRegisterMetaType<TabType>("TabType");
  pane = add<RevIntegPane>(Obj::FILE_REVISION);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tabs.get()));
  pane->handleObjectChanged(revision({{"copy from", "//depot/f", "#2", "#5"}}).get());
  QSignalSpy picked(pane, &RevPane::selectionChanged);
  // The inner index is the first group, the outer one the first record beneath it.
  const QModelIndex record = view()->model()->index(0, 0, view()->model()->index(0, 0));
  const QRect rect = view()->visualRect(record);
  // A row under a collapsed group has no rectangle, so this also relies on the pane having
  // expanded the group.
  ASSERT_TRUE(rect.isValid());
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  ASSERT_EQ(picked.size(), 1);
  EXPECT_EQ(picked[0][0].value<TabType>(), RevIntegTab);
  EXPECT_EQ(picked[0][1].value<QModelIndex>(), record);
  // Five pixels from the bottom left corner, below the tree's two rows.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(5, view()->viewport()->height() - 5));
  EXPECT_EQ(picked.size(), 1) << "empty space";
}

TEST_F(RevIntegPaneTest, NothingIsFetchedWhileHiddenOrBehindAnotherTab) {
  pane = add<RevIntegPane>(Obj::FILE_REVISION, false);
  // Nothing known of it: showing it needs a filelog.
  Ptr<Obj::FileRevision> r = stash->createFileRevision("//depot/h", "1");
  Op::TagDict row = FormStore::Row({{"depotFile", "//depot/h"}, {"rev0", "1"}, {"change0", "3"}});
  store->context.script("filelog -l -m 1 //depot/h#1", FakeContext::Answer{{row}, {}});
  QSignalSpy ready(pane->model(), &Obj::IntegrationsModel::dataReady);
  // The object arrives while the pane is behind another tab, so it is kept and nothing is sent
  // yet.
  pane->handleObjectChanged(r.get());
  // Marked hidden before its tab comes to the front. In the reverse order the pane would for a
  // moment be current and not hidden, and would fetch.
  pane->markAsHidden(true);
  tabs->setCurrentWidget(pane);
  // Runs what is pending, so that a fetch merely queued would show up in the commands checked
  // next.
  ASSERT_TRUE(store->context.deliver());
  EXPECT_TRUE(store->commands("filelog").isEmpty());
  EXPECT_EQ(field(), "");
  EXPECT_EQ(rows(), 0);
  // Now both conditions hold, and the pane fetches for the object it was given earlier without
  // being handed it again.
  pane->markAsHidden(false);
  ASSERT_TRUE(ready.wait(5000));
  EXPECT_EQ(store->commands("filelog").size(), 1);
  EXPECT_EQ(field(), "//depot/h#1");
}

TEST_F(RevIntegPaneTest, AFileLeavesThePaneEmpty) {
  pane = add<RevIntegPane>(Obj::FILE_REVISION);
  pane->handleObjectChanged(revision({{"copy from", "//depot/f", "#2", "#5"}}).get());
  // The tree is filled first, so that the empty one below is the file's doing. The one row is the
  // Sources group.
  ASSERT_EQ(rows(), 1);
  Ptr<Obj::File> file = stash->createFile("//depot/g");
  pane->handleObjectChanged(file.get());
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(field(), "");
  // Lets queued work run before the check that no filelog was sent for the file.
  ASSERT_TRUE(store->context.deliver());
  EXPECT_TRUE(store->commands("filelog").isEmpty());
}

}  // namespace

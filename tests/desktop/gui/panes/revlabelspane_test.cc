// The labels pane: one query at a time, the newest of the revisions
// selected meanwhile served when it ends, the query limited to the
// revision itself, a change of any label re-running it, the movable
// columns, nothing fetched while hidden, a failed query ending the fetch,
// and a file leaving the pane empty.

#include "desktop/gui/panes/revlabelspane.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>

#include "desktop/obj/speclistmodel.h"
#include "desktop/op/stringtranslator.h"
#include "desktop/shell/views/speclistview.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using Obj::Testing::FormStore;
using PanesTest::PaneTest;

// The fixture for one labels pane over a fake connection. A test scripts the answers it expects to
// be asked for, adds the pane, hands it revisions and calls settle() to let an answer in; then it
// compares the commands recorded by the store with the rows the pane shows.
class RevLabelsPaneTest : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    // The fields of this spec, in this order, are the columns that TheColumnsAreMovable expects in
    // the header.
    store->context.script("spec -o label", FormStore::Spec({"Label 301 word", "Update 302 date", "Access 303 date",
                                                            "Owner 304 word", "Options 309 line",
                                                            "Description 306 text"}));
  }
  // The labels query of //d/f.c#rev answers with the labels named.
  void answer(int rev, const QStringList& labels) {
    FakeContext::Answer a;
    for (const QString& l : labels)
      a.rows << FormStore::Row({{"Label", l}, {"Owner", "alice"}, {"Options", "unlocked"}, {"Description", l + " notes"}});
    // arg() replaces both %1 markers, so revision 3 gives "labels -m 100 //d/f.c#3,#3". The text
    // has to equal the pane's command exactly for the answer to be found.
    store->context.script(QStringLiteral("labels -m 100 //d/f.c#%1,#%1").arg(rev), a);
  }
  Ptr<Obj::FileRevision> rev(int n) { return stash->createFileRevision("//d/f.c", QString::number(n)); }
  // Reads column 0 of the model by its logical index, so moving columns in the header would not
  // change the result.
  QStringList shown() const {
    QStringList out;
    QAbstractItemModel* m = pane->view()->model();
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
    return out;
  }
  // The list grows over the whole test and keeps the order of running, so its size counts reruns
  // too.
  QStringList queries() const { return store->commands("labels"); }
  // A failed ASSERT leaves only this helper; the test that called it goes on to its next line.
  void settle() {
    ASSERT_TRUE(store->context.deliver());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !pane->isFetching(); }));
  }

  // Set by each test from add() and owned by the tab widget. shown() and settle() use it
  // unchecked, so they may be called only after that.
  RevLabelsPane* pane = nullptr;
};

TEST_F(RevLabelsPaneTest, RevisionsSelectedDuringAQueryAreServedNewestFirst) {
  answer(1, {"one"});
  answer(2, {"two"});
  answer(3, {"rel1", "rel2"});
  pane = add<RevLabelsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r1 = rev(1), r2 = rev(2), r3 = rev(3);
  pane->handleObjectChanged(r1.get());
  ASSERT_TRUE(pane->isFetching());
  pane->handleObjectChanged(r2.get());
  // Revision 3 takes the place of revision 2, which was still waiting; no query for #2 is ever
  // sent.
  pane->handleObjectChanged(r3.get());
  EXPECT_EQ(queries().size(), 1) << "one query at a time";
  settle();
  // The second query starts without another call from the test. An idle pane alone would not show
  // that it ran, so the wait also asks for the second command.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return queries().size() == 2 && !pane->isFetching(); }));
  settle();
  EXPECT_EQ(queries(), QStringList({"labels -m 100 //d/f.c#1,#1", "labels -m 100 //d/f.c#3,#3"}));
  EXPECT_EQ(pane->findChild<QLineEdit*>("file")->text(), "//d/f.c#3");
  EXPECT_EQ(shown(), QStringList({"rel1", "rel2"}));
}

TEST_F(RevLabelsPaneTest, AChangeOfAnyLabelRerunsTheQuery) {
  answer(3, {"rel1"});
  pane = add<RevLabelsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r3 = rev(3);
  pane->handleObjectChanged(r3.get());
  settle();
  ASSERT_EQ(shown(), QStringList({"rel1"}));
  answer(3, {"rel1", "rel9"});
  // rel9 is not among the rows shown at this point. The pane must still ask again, since the
  // updated label may now hold the revision, as the new answer says.
  emit stash->labelUpdated("rel9");
  settle();
  EXPECT_EQ(queries().size(), 2);
  EXPECT_EQ(shown(), QStringList({"rel1", "rel9"}));
}

TEST_F(RevLabelsPaneTest, TheColumnsAreMovable) {
  answer(3, {"rel1"});
  pane = add<RevLabelsPane>(Obj::FILE_REVISION);
  pane->handleObjectChanged(rev(3).get());
  settle();
  EXPECT_EQ(pane->view()->objectName(), "RevLabelsPane");
  QHeaderView* header = pane->view()->preferenceHeader();
  ASSERT_TRUE(header);
  QStringList titles;
  for (int v = 0; v < header->count(); ++v) {
    // The loop runs over visual positions, while the model and isSectionHidden() take logical
    // ones, hence the conversion.
    const int logical = header->logicalIndex(v);
    if (!header->isSectionHidden(logical))
      titles << pane->view()->model()->headerData(logical, Qt::Horizontal, Obj::PropertyHeaderRole).toString();
  }
  EXPECT_EQ(titles, QStringList({"Label", "Update", "Access", "Owner", "Options", "Description"}));
  EXPECT_TRUE(header->sectionsMovable());
  EXPECT_EQ(pane->view()->model()->index(0, header->logicalIndex(3)).data().toString(), "alice");
}

TEST_F(RevLabelsPaneTest, HiddenNothingIsFetchedAndAFileEmptiesThePane) {
  answer(3, {"rel1"});
  pane = add<RevLabelsPane>(Obj::FILE_REVISION);
  pane->markAsHidden(true);
  Ptr<Obj::FileRevision> r3 = rev(3);
  pane->handleObjectChanged(r3.get());
  // Gives a wrongly started query the chance to run, so that the empty list below means something.
  ASSERT_TRUE(store->context.deliver());
  EXPECT_TRUE(queries().isEmpty());
  // Showing the pane again is enough to start the query for the revision it was given while
  // hidden.
  pane->markAsHidden(false);
  settle();
  ASSERT_EQ(shown(), QStringList({"rel1"}));
  Ptr<Obj::File> file = stash->createFile("//d/f.c");
  pane->handleObjectChanged(file.get());
  // Checked before anything is delivered: the pane empties at once, not after an answer.
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_EQ(pane->findChild<QLineEdit*>("file")->text(), "");
  ASSERT_TRUE(store->context.deliver());
  EXPECT_EQ(queries().size(), 1);
}

TEST_F(RevLabelsPaneTest, AFailedQueryEndsTheFetch) {
  Error e;
  e.Set(MsgDm::ExFILE) << "//d/f.c#1,#1";
  FakeContext::Answer failed;
  // The answer holds the error message and no rows.
  failed.messages = {Op::Message(&e, StringTranslator())};
  store->context.script("labels -m 100 //d/f.c#1,#1", failed);
  answer(2, {"rel2"});
  pane = add<RevLabelsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r1 = rev(1), r2 = rev(2);
  pane->handleObjectChanged(r1.get());
  settle();
  EXPECT_FALSE(pane->model()->formForRow(0)) << "no label";
  pane->handleObjectChanged(r2.get());
  settle();
  // The second query proves that the failure did not leave the pane waiting for the first one.
  EXPECT_EQ(queries().size(), 2);
  EXPECT_EQ(shown(), QStringList({"rel2"}));
}

}  // namespace

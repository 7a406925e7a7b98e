/*
 * Tests the job list's filter in both directions: paths and a job view are turned into a query,
 * and a query is read back into paths, a job view and a summary text. A path variable in the query
 * stands for the folder selected in the workspace, so the same query can give different paths as
 * the selection moves. Applied job views are remembered in the stored filters of the workspace's
 * scope, from which a newly built list starts. The tests build the list through make(), which also
 * replaces any earlier list.
 */
#include "desktop/widgets/uijoblistwidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "desktop/definitions/queryfilters.h"
#include "desktop/obj/stream.h"
#include "desktop/widgets/jobviewedit.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uiclearablecombobox.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using namespace SpecListsTest;

const QString kNoneApplied = QStringLiteral("<font color=\"gray\">none applied</font>");

struct UIJobListWidgetTest : ListTest {
  // The list goes before the base fixture closes, since it was built on that fixture's workspace.
  void close() override {
    list.reset();
    ListTest::close();
  }
  UIJobListWidget* make() {
    // Replacing the list destroys the one before it, so a pointer from an earlier make() must not
    // be used again.
    list.reset(new UIJobListWidget(workspace.get(), Obj::JOB, nullptr));
    list->init(Query());
    return list.get();
  }
  // The query for one path, in the form the conversion is expected to produce.
  Query Path(const char* path) {
    return Query::ComparisonQuery(QStringLiteral("Files"), Query::ComparisonTypeMatchesFileSyntax, QVariant(path));
  }
  std::unique_ptr<UIJobListWidget> list;
};

TEST_F(UIJobListWidgetTest, FixPathsBecomeAnOrOfMatchesInOrder) {
  // No paths give a null query, not an Or without members.
  EXPECT_TRUE(UIJobListWidget::QueryFromJobFixPaths({}).isNull());
  const Query q = UIJobListWidget::QueryFromJobFixPaths({"//a/...", "//b/..."});
  EXPECT_EQ(q, Query::CompoundQuery(Query::CompoundTypeOr, {Path("//a/..."), Path("//b/...")}));
}

TEST_F(UIJobListWidgetTest, FixPathsFromAQuerySkipOnlyTheSameStringAndTheVariableWithoutSelection) {
  auto* l = make();
  const Query q = Query::CompoundQuery(Query::CompoundTypeOr,
                                       {Path("//d/x/"), Path("//d/x/"), Path("$QXPATH"), Path("//d/y.c"), Path("//d/y.c")});
  // A path ending in a slash gains the dots. The second //d/y.c is dropped as a repeat, while both
  // //d/x/ stay: they are listed as //d/x/..., which the bare string does not equal. Nothing is
  // selected yet, so the variable adds no path.
  EXPECT_EQ(l->JobFixPathsFromQuery(q), (QStringList{"//d/x/...", "//d/x/...", "//d/y.c"}));
  select(depotFolder("//depot/main"));
  // With a folder selected the variable gives that folder's path, in the variable's own place
  // between the others and not at the end.
  EXPECT_EQ(l->JobFixPathsFromQuery(q), (QStringList{"//d/x/...", "//d/x/...", "//depot/main/...", "//d/y.c"}));
  EXPECT_EQ(l->JobFixPathsFromQuery(All({FilesList({"//l/a", "//l/a", "//l/b"})})), (QStringList{"//l/a", "//l/b"}));
}

TEST_F(UIJobListWidgetTest, ANamedJobViewLosesItsFieldPrefix) {
  auto* l = make();
  l->changeQuery(All({Value("JobView", "status=open")}));
  EXPECT_EQ(l->jobViewEdit()->jobView(), QStringLiteral("status=open"));
  EXPECT_EQ(l->jobView(), QStringLiteral("status=open"));
}

TEST_F(UIJobListWidgetTest, SummariesNameWhatIsApplied) {
  auto* l = make();
  l->clearFilter();
  EXPECT_EQ(l->richTextFilterSummary(), kNoneApplied);
  EXPECT_TRUE(l->isFilterCleared());
  // Each part is switched off again before the next is set, so every summary shows one part alone.
  l->setIncludesIntegratedRevisions(true);
  EXPECT_EQ(l->richTextFilterSummary(), QStringLiteral("(including integrated revisions)"));
  l->setIncludesIntegratedRevisions(false);
  l->setJobView(QStringLiteral("x"));
  EXPECT_EQ(l->richTextFilterSummary(), QStringLiteral("<font color=\"gray\">Query is</font> \"x\""));
  l->setJobView(QString());
  l->setJobFixPaths({"//depot/a/..."});
  EXPECT_EQ(l->richTextFilterSummary(), QStringLiteral("<font color=\"gray\">and File paths are </font> \"//depot/a/...\""));
}

TEST_F(UIJobListWidgetTest, ReturnInTheJobViewAppliesAndRemembersTheQuery) {
  auto* l = make();
  QLineEdit* edit = l->jobViewEdit()->jobViewCombo()->lineEdit();
  ASSERT_TRUE(edit);
  edit->setText(QStringLiteral("status=open"));
  // Return is sent to the line edit inside the combo, the way a typed query is applied.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(l->jobView(), QStringLiteral("status=open"));
  EXPECT_TRUE(l->jobViewEdit()->previousJobQueries().contains(QStringLiteral("status=open")));
  // A new QueryFilters object for the same scope reads the query back, so this checks what was
  // stored and not what the widget still holds. The job view is a subquery, the remembered list is
  // metadata.
  const Query stored = QueryFilters(workspace->scopeName()).getQuery(Obj::JOB, Query());
  EXPECT_TRUE(stored.metaData().value("previousJobQueries").toStringList().contains(QStringLiteral("status=open")));
  EXPECT_EQ(stored.subQueryForPropertyName("JobView").rightExpression().value().toString(), QStringLiteral("status=open"));
  // A new list starts with the remembered queries.
  auto* again = make();
  EXPECT_TRUE(again->jobViewEdit()->previousJobQueries().contains(QStringLiteral("status=open")));
}

TEST_F(UIJobListWidgetTest, TheSelectedFolderStandsForThePathVariable) {
  auto* l = make();
  // The query is set once with the variable, and the selections after it change the paths without
  // touching the query. A stream is not a folder, so it gives no path at all.
  l->queryEditor()->setQuery(UIJobListWidget::QueryFromJobFixPaths({"$QXPATH"}));
  select(Ptr<Obj::Object>(new Obj::Stream(stash, QStringLiteral("//streams/main"))));
  EXPECT_TRUE(l->jobFixPaths().isEmpty());
  select(depotFolder("//depot/main"));
  EXPECT_EQ(l->jobFixPaths(), QStringList{"//depot/main/..."});
  select(depotFolder("//depot/dev"));
  EXPECT_EQ(l->jobFixPaths(), QStringList{"//depot/dev/..."});
  // A dropped folder replaces the path, even though //depot/dev is still selected.
  ASSERT_TRUE(Drop(l, {depotFolder("//depot/other")}));
  EXPECT_EQ(l->jobFixPaths(), QStringList{"//depot/other/..."});
  EXPECT_EQ(l->filterWidget()->mainWidget()->findChild<QWidget*>(QStringLiteral("JobListWidget")) != nullptr, true);
}

}  // namespace

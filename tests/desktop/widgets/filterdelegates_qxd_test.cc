// The per-type filter delegates on a workspace of the built qxd: the job
// delegate offers the server's job fields but the job's name, the job query
// builder starts with it, and the label delegate sees the protocol level qxd
// announces.

#include <gtest/gtest.h>

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/serverprotocol.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/jobviewbuilderdialog.h"
#include "desktop/widgets/queryeditor.h"
#include "tests/desktop/shell/testutil_shellqxd.h"
#include "tests/desktop/widgets/formfilters/testutil_formfilters.h"

namespace {

class FilterDelegatesAgainstQxdTest : public Ws1OnQxdTest {
 protected:
  // The job form's field names in the server's order.
  QStringList JobFields() {
    QxOptions tagged;
    tagged.tagged = true;
    const QxResult r = Qx({"spec", "-o", "job"}, tagged);
    EXPECT_EQ(r.status, 0) << r.err;
    return FormFiltersTest::FormFieldNames(r.out);
  }
};

TEST_F(FilterDelegatesAgainstQxdTest, TheJobDelegateOffersEveryServerFieldButTheJobsName) {
  QStringList fields = JobFields();
  ASSERT_GE(fields.size(), 3);
  ASSERT_TRUE(fields.contains(QStringLiteral("Job")));
  fields.removeAll(QStringLiteral("Job"));
  JobQueryEditorDelegate job(ws.get());
  EXPECT_EQ(job.propertyNames(), fields) << qPrintable(job.propertyNames().join("|"));
  EXPECT_EQ(job.allowedSentenceKeys(nullptr, Query::TypeComparison, {}),
            QStringList({"*", "---"}) + fields);
}

TEST_F(FilterDelegatesAgainstQxdTest, TheJobQueryBuilderStartsWithTheJobDelegatesQueryAndNoVariables) {
  QStringList fields = JobFields();
  fields.removeAll(QStringLiteral("Job"));
  JobViewBuilderDialog builder(ws.get());
  QueryEditor* editor = builder.queryEditor();
  auto* delegate = dynamic_cast<JobQueryEditorDelegate*>(editor->delegate());
  ASSERT_TRUE(delegate);
  EXPECT_EQ(delegate->propertyNames(), fields);
  EXPECT_FALSE(delegate->editorsUseVariables());
  const Query start = builder.jobQuery();
  ASSERT_FALSE(start.isNull());
  EXPECT_EQ(start, JobQueryEditorDelegate(ws.get()).defaultQuery(editor));
  builder.setJobQuery(Query());
  EXPECT_EQ(builder.jobQuery(), start);
}

TEST_F(FilterDelegatesAgainstQxdTest, TheLabelDelegateSupportsCaseAtTheServersLevel) {
  const int level = ws->context()->serverProtocol().serverVersion();
  EXPECT_GT(level, 30);
  LabelQueryEditorDelegate label(ws.get());
  EXPECT_TRUE(label.caseSensitiveSupport(ws->stash()));
  EXPECT_TRUE(BranchQueryEditorDelegate(ws.get()).caseSensitiveSupport(ws->stash()));
}

}  // namespace

// The spec form delegate of workspaces on a workspace of the built qxd: its
// fields are the server's client form, in the form's order, and a second
// delegate takes the form the store already holds.

#include <gtest/gtest.h>

#include "desktop/obj/stash.h"
#include "desktop/op/operation.h"
#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"
#include "tests/desktop/shell/testutil_shellqxd.h"
#include "tests/desktop/widgets/formfilters/testutil_formfilters.h"

namespace {

class FormDescAgainstQxdTest : public Ws1OnQxdTest {
 protected:
  // The field names of the client form in the order the server gives them.
  QStringList ServerFields() {
    QxOptions tagged;
    tagged.tagged = true;
    // As the desktop's connection: a client that knows streams.
    tagged.streams = true;
    const QxResult r = Qx({"spec", "-o", "client"}, tagged);
    EXPECT_EQ(r.status, 0) << r.err;
    return FormFiltersTest::FormFieldNames(r.out);
  }
};

TEST_F(FormDescAgainstQxdTest, TheWorkspaceDelegateOffersTheServersClientFieldsAndFetchesThemOnce) {
  const QStringList fields = ServerFields();
  ASSERT_GE(fields.size(), 5);
  int specs = 0;
  QObject::connect(ws->context(), &Op::Context::schedulingOperation, [&](const Op::Operation& op) {
    if (op.command() == QLatin1String("spec")) ++specs;
  });
  FormDescQueryEditorDelegate first(Obj::CLIENT, ws.get());
  EXPECT_EQ(first.propertyNames(), fields) << qPrintable(first.propertyNames().join("|"));
  EXPECT_EQ(first.identifierName(), QStringLiteral("Client"));
  EXPECT_EQ(first.allowedSentenceKeys(nullptr, Query::TypeComparison, {}), fields);
  const int afterFirst = specs;
  FormDescQueryEditorDelegate second(Obj::CLIENT, ws.get());
  EXPECT_EQ(second.propertyNames(), fields);
  EXPECT_EQ(specs, afterFirst);
}

}  // namespace

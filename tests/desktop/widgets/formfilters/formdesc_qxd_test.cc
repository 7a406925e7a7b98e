// The spec form delegate of workspaces on a workspace of the built qxd: its
// fields are the server's client form, in the form's order, and a second
// delegate takes the form the store already holds.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <map>

#include "desktop/obj/stash.h"
#include "desktop/op/operation.h"
#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class FormDescAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
  }
  // The field names of the client form in the order the server gives them.
  QStringList ServerFields() {
    QxOptions tagged;
    tagged.tagged = true;
    // As the desktop's connection: a client that knows streams.
    tagged.streams = true;
    const QxResult r = Qx({"spec", "-o", "client"}, tagged);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, QString> byIndex;
    static const QRegularExpression line(QStringLiteral("^\\.\\.\\. Fields(\\d+) \\d+ (\\S+)"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromStdString(r.out));
    while (it.hasNext()) {
      const QRegularExpressionMatch m = it.next();
      byIndex[m.captured(1).toInt()] = m.captured(2);
    }
    QStringList out;
    for (const auto& f : byIndex) out << f.second;
    return out;
  }
};

TEST_F(FormDescAgainstQxdTest, TheWorkspaceDelegateOffersTheServersClientFieldsAndFetchesThemOnce) {
  const QStringList fields = ServerFields();
  ASSERT_GE(fields.size(), 5);
  const Shell::WorkspaceScopeName scope(Config("ws1"));
  ASSERT_TRUE(scope);
  ws.reset(new Shell::Workspace(scope, nullptr));
  ASSERT_EQ(ws->init(Config("ws1"), false), Op::CCS_Ok);
  ASSERT_TRUE(ws->context()->wait(20000));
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

// The cache of spec definitions against the built qxd.

#include <gtest/gtest.h>

#include "desktop/obj/formdesclist.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/e2e/e2etest.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

class FormDescListAgainstQxdTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    QObject::connect(&context, &Op::Context::schedulingOperation,
                     [this](const Op::Operation& op) { sent << FakeContext::CommandLine(op); });
  }
  void TearDown() override {
    context.shutdown(20000);
    QxdTest::TearDown();
  }
  void Configure(const QString& user) {
    Op::Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser(user);
    context.setConfiguration(c);
  }

  Op::Context context;
  Op::FormDescList list;
  QStringList sent;
};

TEST_F(FormDescListAgainstQxdTest, AFreshServersClientFormIsFetchedOnce) {
  Configure("alice");
  const Op::FormDesc d = list.formDesc(&context, Op::FORM_CLIENT);
  EXPECT_EQ(sent, QStringList({"spec -o client"}));
  ASSERT_FALSE(d.elements().isEmpty());
  EXPECT_EQ(d.elements()[0].name(), "Client");
  EXPECT_EQ(d.elements()[0].code(), 301);
  EXPECT_TRUE(d.element("Root").code() > 0);
  list.formDesc(&context, Op::FORM_CLIENT);
  EXPECT_EQ(sent.size(), 1);
}

TEST_F(FormDescListAgainstQxdTest, TheServersUserFormReplacesTheBuiltInOne) {
  const Op::FormDesc builtIn = list.formDesc(&context, Op::FORM_USER);
  ASSERT_EQ(builtIn.elements().size(), 8);
  EXPECT_TRUE(sent.isEmpty());
  Configure("alice");
  const Op::FormDesc server = list.formDesc(&context, Op::FORM_USER);
  EXPECT_EQ(sent, QStringList({"spec -o user"}));
  EXPECT_EQ(server.elements()[0].name(), "User");
  // The server's form has the user's type; the built-in one has not.
  EXPECT_EQ(server.element("Type").code(), 659);
  EXPECT_TRUE(builtIn.element("Type").name().isEmpty());
}

}  // namespace

// Forms and the depot list against the built qxd: the depot kinds and the
// streams switch, a workspace filled by its spec command, and the
// protections table.

#include <gtest/gtest.h>

#include <memory>

#include "desktop/obj/depot.h"
#include "desktop/obj/form.h"
#include "desktop/obj/protect.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

// Puts a spec depot, a stream depot and a workspace on a running server, then reads them back
// through forms of a stash connected as alice. SetUp works through the command line and connects
// the stash last. Each test takes a form or list from the stash, refreshes it, checks that it is
// valid and only then reads its values.
class FormsAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    // Names QxdTest directly, so a SetUp of the class in between is not run; the stash is
    // connected at the end of this method instead, when the server holds all the forms.
    QxdTest::SetUp();
    for (const char* form : {"Depot: spec\nType: spec\nMap: spec/...\n",
                             "Depot: streams\nType: stream\nMap: streams/...\n"}) {
      QxOptions o;
      o.input = form;
      QxResult r = Qx({"depot", "-i"}, o);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    QxOptions o;
    o.client = "ws1";
    o.input = "Client: ws1\nOwner: alice\nRoot: /tmp/ws1root\nView:\n\t//depot/... //ws1/...\n";
    QxResult r = Qx({"client", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(ConnectStash("alice"));
  }
};

TEST_F(FormsAgainstQxdTest, TheDepotListClassifiesPathsAndTurnsStreamsOn) {
  // Switched off first, so the true expected at the end has to come from refreshing the depot
  // list.
  context->setStreamsEnabled(false);
  Ptr<Obj::DepotFormList> depots = stash->depotList();
  ASSERT_TRUE(depots);
  ASSERT_TRUE(Refresh(depots.get()));
  ASSERT_TRUE(depots->isValid());
  EXPECT_EQ(depots->depotTypeFromPath("//streams/main"), Obj::DEPOT_TYPE_STREAM);
  EXPECT_EQ(depots->depotTypeFromPath("//depot/a.txt"), Obj::DEPOT_TYPE_LOCAL);
  EXPECT_TRUE(depots->isPathInSpecDepot("//spec/client/ws1.qx"));
  EXPECT_TRUE(context->streamsEnabled());
}

TEST_F(FormsAgainstQxdTest, AWorkspaceFormHoldsTheServersRootAndView) {
  Ptr<Obj::Form> ws(new Obj::Form(Obj::CLIENT, stash.get()));
  ws->setName("ws1");
  ASSERT_TRUE(Refresh(ws.get()));
  ASSERT_TRUE(ws->isValid());
  EXPECT_TRUE(ws->exists());
  EXPECT_EQ(ws->value("Root").toString(), "/tmp/ws1root");
  EXPECT_EQ(ws->value("View").toStringList(), QStringList{"//depot/... //ws1/..."});
  EXPECT_EQ(ws->owner(), "alice");

}

TEST_F(FormsAgainstQxdTest, TheProtectionsTableHoldsTheServersLines) {
  QxResult r = Qx({"protect", "-o"});
  ASSERT_EQ(r.status, 0) << r.err;
  Ptr<Obj::Protect> table = stash->protectionsForm();
  ASSERT_TRUE(table);
  ASSERT_TRUE(Refresh(table.get()));
  ASSERT_TRUE(table->isValid());
  const QStringList lines = table->getProtectTable();
  ASSERT_FALSE(lines.isEmpty());
  // The command's own output is the reference. Only the first two words of a line are looked up,
  // so "write user * * //..." is searched for as "write user" and spacing further along does not
  // matter.
  for (const QString& line : lines)
    EXPECT_NE(QString::fromStdString(r.out).indexOf(line.section(' ', 0, 1)), -1) << line.toStdString();
}

}  // namespace

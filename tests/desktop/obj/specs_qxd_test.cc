// The wizard's road against the built qxd: the users, workspaces and
// streams of a seeded server through the store's lists, a workspace's
// stream and view, a virtual stream's parent and firmness, and a list that
// grows by one row at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "desktop/obj/client.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "desktop/obj/user.h"
#include "desktop/op/context.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_specsqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

// Drives the stash's form lists and single forms against a live server, and checks both what was
// parsed and which commands went out. Each test picks a fetch mode where the command line matters,
// refreshes a list or form, and only then reads its values. The refresh helper, the stash and the
// record of sent commands come from the seeded base fixture. The expected names are those of its
// seeded data.
class SpecsAgainstQxdTest : public SeededSpecsTest {
 protected:
  // Takes the list by value, so the caller's copy keeps its order; comparisons then don't depend
  // on the order in which the server lists rows.
  static QStringList Sorted(QStringList names) {
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SpecsAgainstQxdTest, AFullFetchListsTheUsersAndTheWorkspaces) {
  stash->setSpecListFetchMode(0);
  Ptr<Obj::FormList> users = stash->formListForType(Obj::USER);
  ASSERT_TRUE(qobject_cast<Obj::UserFormList*>(users.get()));
  ASSERT_TRUE(Refresh(users.get()));
  ASSERT_TRUE(users->isValid());
  EXPECT_EQ(Sent("users").size(), 1);
  // value(0) gives an empty string if nothing was sent, which would pass here; the size check
  // above rules that out.
  EXPECT_FALSE(Sent("users").value(0).contains("-m"));
  const QStringList names = Sorted(users->identifiers());
  // Users are only checked for inclusion, so further users do no harm, while the workspaces below
  // must match exactly.
  EXPECT_TRUE(names.contains("u1") && names.contains("u2")) << names.join(',').toStdString();
  Ptr<Obj::FormList> clients = stash->formListForType(Obj::CLIENT);
  ASSERT_TRUE(Refresh(clients.get()));
  EXPECT_EQ(Sorted(clients->identifiers()), QStringList({"ws1", "ws2"}));
}

TEST_F(SpecsAgainstQxdTest, AValidatedWorkspaceHasItsStreamOrItsView) {
  Ptr<Obj::ClientFormList> clients(qobject_cast<Obj::ClientFormList*>(stash->formListForType(Obj::CLIENT).get()));
  ASSERT_TRUE(clients);
  Ptr<Obj::Client> ws2 = clients->clientForID("ws2");
  ASSERT_TRUE(Refresh(ws2.get()));
  EXPECT_TRUE(Sent("client").contains("client -o ws2"));
  EXPECT_EQ(ws2->streamName(), "//streams/dev");
  Ptr<Obj::Client> ws1 = clients->clientForID("ws1");
  ASSERT_TRUE(Refresh(ws1.get()));
  EXPECT_EQ(ws1->streamName(), "");
  EXPECT_EQ(ws1->view(), "//depot/... //ws1/...");
  EXPECT_TRUE(ws1->exists());
}

TEST_F(SpecsAgainstQxdTest, AVirtualStreamKnowsItsParentAndFirmness) {
  stash->setSpecListFetchMode(0);
  Ptr<Obj::StreamFormList> streams(qobject_cast<Obj::StreamFormList*>(stash->formListForType(Obj::STREAM).get()));
  ASSERT_TRUE(streams);
  ASSERT_TRUE(Refresh(streams.get()));
  // Comparing the whole list proves that one command was sent, with no row limit and no further
  // streams call.
  EXPECT_EQ(Sent("streams"), QStringList{"streams"});
  Ptr<Obj::Stream> v = streams->streamForID("//streams/v");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->isValid());
  EXPECT_TRUE(v->isVirtual());
  EXPECT_EQ(v->parentName(), "//streams/dev");
  EXPECT_EQ(v->firmness(), 3);
  EXPECT_EQ(v->nickname(), "v");
  EXPECT_EQ(v->parentNickname(), "dev");
  EXPECT_EQ(streams->streamForID("//streams/main")->firmness(), 1);
}

TEST_F(SpecsAgainstQxdTest, AListLimitedToOneRowGrowsByExtending) {
  // Mode 2 applies the count as a limit: with 1 of the two seeded workspaces fetched, the list
  // must report that it is unfinished.
  stash->setSpecListFetchMode(2);
  stash->setMaxSpecListFetchCount(1);
  Ptr<Obj::FormList> clients = stash->formListForType(Obj::CLIENT);
  ASSERT_TRUE(Refresh(clients.get()));
  EXPECT_EQ(clients->count(), 1);
  EXPECT_FALSE(clients->hasFinishedLoading());
  clients->extendList(stash.get());
  // extendList's rows arrive later, so the wait needs both an idle list and the second row.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !clients->isProcessing() && clients->count() == 2; }, 20000));
  EXPECT_EQ(Sorted(clients->identifiers()), QStringList({"ws1", "ws2"}));
  // Growing asks again from the start with a larger limit, 1 then 2, instead of asking for the
  // missing row alone.
  EXPECT_EQ(Sent("clients"), QStringList({"clients -m 1", "clients -m 2"}));
}

}  // namespace

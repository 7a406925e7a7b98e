// Groups and the stream sniffer against the built qxd: the rows of
// "groups -v" folded into their groups, a refresh after a member left, the
// spec text of a listed group, and an integrate between streams announcing
// the stream it touched.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <memory>

#include "desktop/obj/group.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/streamlist.h"
#include "desktop/obj/streamsniffer.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

// Creates users and groups on a running server through the command line and checks how a stash
// connected as alice sees them. Input sends every form or file command and fails the test on a bad
// status; the stash then reads the same server through its lists. The first test changes a group
// behind the stash's back and refreshes, and the second runs an integrate through the stash's own
// context and listens for announcements.
class GroupsAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    for (const char* user : {"u1", "u2"}) {
      QxOptions o;
      o.user = user;
      ASSERT_EQ(Qx({"counters"}, o).status, 0);
    }
    // g2 goes in first because g1 names it as a subgroup.
    Input({"group", "-i"}, "Group: g2\nUsers:\n\tu2\n");
    Input({"group", "-i"}, G1("\tu1\n\tu2\n"));
    ASSERT_TRUE(ConnectStash("alice"));
  }
  // The users are appended as they are after the last heading, so the caller supplies the tab
  // before and the newline after each name. All other fields are fixed, so two forms made here
  // differ in their users only.
  static std::string G1(const std::string& users) {
    return "Group: g1\nMaxResults: unlimited\nTimeout: 43200\nSubgroups:\n\tg2\nOwners:\n\tu1\nUsers:\n" + users;
  }
  // The client name doubles as the directory in which the command runs. A failed ASSERT only
  // leaves this helper: the test is marked as failed but carries on with its next line.
  void Input(const std::vector<std::string>& command, const std::string& form, const char* client = "ws") {
    QxOptions o;
    o.client = client;
    o.dir = client;
    o.input = form;
    o.streams = true;
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  Ptr<Obj::GroupFormList> Groups() {
    return Ptr<Obj::GroupFormList>(qobject_cast<Obj::GroupFormList*>(stash->formListForType(Obj::GROUP).get()));
  }
};

TEST_F(GroupsAgainstQxdTest, TheMembershipRowsFoldIntoTheirGroupsAndARefreshDropsALeaver) {
  Ptr<Obj::GroupFormList> groups = Groups();
  ASSERT_TRUE(groups);
  ASSERT_TRUE(Refresh(groups.get()));
  ASSERT_TRUE(groups->isValid());
  Ptr<Obj::Group> g1 = groups->groupForID("g1");
  ASSERT_TRUE(g1);
  EXPECT_EQ(g1->users(), QStringList({"u1", "u2"}));
  EXPECT_EQ(g1->owners(), QStringList({"u1"}));
  EXPECT_EQ(g1->subgroups(), QStringList({"g2"}));
  EXPECT_EQ(g1->maxResults(), -1);
  EXPECT_EQ(g1->timeout(), 43200);
  EXPECT_TRUE(g1->userIsMember("u2"));
  const QString text = g1->formatted();
  EXPECT_TRUE(text.contains(QRegularExpression("MaxResults:\\s+unlimited"))) << text.toStdString();

  // Sends the whole form again without u2. The stash hears nothing of it, so its list has to be
  // marked invalid before the refresh.
  Input({"group", "-i"}, G1("\tu1\n"));
  groups->markValid(false);
  ASSERT_TRUE(Refresh(groups.get()));
  EXPECT_EQ(groups->groupForID("g1"), g1);
  EXPECT_EQ(g1->users(), QStringList({"u1"}));
  EXPECT_FALSE(g1->userIsMember("u2"));
  EXPECT_EQ(g1->owners(), QStringList({"u1"}));
}

TEST_F(GroupsAgainstQxdTest, AnIntegrateBetweenStreamsAnnouncesTheStreamsItTouched) {
  // The order matters: the depot before its streams, the parent stream before its child, each
  // stream before the workspace on it. The submitted file gives the integrate something to carry
  // from main to dev.
  Input({"depot", "-i"}, "Depot: streams\nType: stream\nMap: streams/...\n");
  Input({"stream", "-i"}, "Stream: //streams/main\nOwner: alice\nName: main\nParent: none\nType: mainline\n"
                          "Paths:\n\tshare ...\n");
  Input({"stream", "-i"}, "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/main\n"
                          "Type: development\nPaths:\n\tshare ...\n");
  Input({"client", "-i"}, "Client: wsmain\nOwner: alice\nRoot: " + Path("wsmain") + "\nStream: //streams/main\n",
        "wsmain");
  Input({"client", "-i"}, "Client: wsdev\nOwner: alice\nRoot: " + Path("wsdev") + "\nStream: //streams/dev\n",
        "wsdev");
  WriteFile("wsmain/a.c", "a\n");
  Input({"add", "a.c"}, "", "wsmain");
  Input({"submit", "-d", "a"}, "", "wsmain");

  Op::Configuration c = stash->configuration();
  // The integrate below writes to the dev stream, so the stash has to work in the workspace bound
  // to it.
  c.setClient("wsdev");
  stash->setConfiguration(c);
  Ptr<Obj::FormList> streams = stash->formListForType(Obj::STREAM);
  stash->setSpecListFetchMode(0);
  ASSERT_TRUE(Refresh(streams.get()));
  ASSERT_TRUE(streams->inListCache("//streams/dev"));
  new Obj::StreamSniffer(stash.get());
  QStringList announced;
  // Connected after the list was refreshed, so updates announced during the refresh are not
  // counted. Updates reported as failed are left out.
  QObject::connect(stash.get(), &Obj::Stash::formUpdated,
                   [&announced](Obj::Form* f, bool ok) { if (ok) announced << f->name(); });
  Op::Operation* op = Op::Operation::Create(Op::OP_INTEGRATE);
  op->addArgs({"//streams/main/...", "//streams/dev/..."});
  bool finished = false;
  QObject::connect(op, &Op::Operation::done, [&finished] { finished = true; });
  context->scheduleTask(op);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return finished; }, 20000));
  // One more round of the event loop, so that announcements still queued when the operation
  // finished arrive before the count. The command names dev once as its target, and it must be
  // announced exactly once.
  QCoreApplication::processEvents();
  EXPECT_TRUE(announced.contains("//streams/dev")) << announced.join(' ').toStdString();
  EXPECT_EQ(announced.count("//streams/dev"), 1);
}

}  // namespace

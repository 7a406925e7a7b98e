// The fstat file agent against the built qxd: a workspace listing of a
// folder holds its files but not one deleted at head, and a workspace with
// synced files is not empty.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "desktop/agents/fstatfileagent.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

class AgentsAgainstQxdTest : public StashOnQxdTest {
 protected:
  // Leaves a.c and sub/c.c live at head and gone.c deleted by a second submit. The stash connects
  // last, so the agents start from that finished state.
  void SetUp() override {
    QxdTest::SetUp();
    QxOptions o = In();
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    WriteFile("ws1/a.c", "one\n");
    WriteFile("ws1/gone.c", "two\n");
    WriteFile("ws1/sub/c.c", "three\n");
    Ok({"add", "a.c", "gone.c", "sub/c.c"});
    Ok({"submit", "-d", "first"});
    Ok({"delete", "gone.c"});
    Ok({"submit", "-d", "second"});
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  QxOptions In() {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    return o;
  }
  // A failed assertion returns from this helper only: it is reported, but the caller goes on to
  // its next command.
  void Ok(const std::vector<std::string>& command) {
    QxResult r = Qx(command, In());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
};

TEST_F(AgentsAgainstQxdTest, AWorkspaceListingHoldsTheFolderFilesButNotTheDeletedOne) {
  Obj::FstatFileAgent agent(stash.get());
  agent.setListType(Core::ClientPathSyntax);
  QSignalSpy done(&agent, &Obj::FstatFileAgent::done);
  agent.addPathArgument(Op::QXPath::FromQXEscapedPath("//ws1/*"));
  agent.run(-1);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, 20000));
  EXPECT_TRUE(done[0][0].toBool());
  QStringList paths;
  for (const Ptr<Obj::Object>& o : agent.getCurrentFileList()) paths << o->property("depotPath").toString();
  // The single star stops at one folder level, which keeps sub/c.c out, and gone.c is left out as
  // deleted at head.
  EXPECT_EQ(paths, QStringList({"//depot/a.c"}));
  EXPECT_TRUE(sent.last().startsWith("fstat -Olhp")) << sent.last().toStdString();

  agent.setShowsDeletedFiles(1);
  agent.addPathArgument(Op::QXPath::FromQXEscapedPath("//ws1/*"));
  agent.run(-1);
  // The spy still holds the first run's signal, so the second run is over once the count reaches
  // two.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return done.size() == 2; }, 20000));
  // The two are a.c and gone.c: the a.c found by the first run is not counted a second time.
  EXPECT_EQ(agent.fileCount(), 2);
}

TEST_F(AgentsAgainstQxdTest, AWorkspaceWithSyncedFilesIsNotEmpty) {
  Obj::FstatFileAgent agent(stash.get());
  QSignalSpy done(&agent, &Obj::FstatFileAgent::done);
  agent.runHaveAnyFiles();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, 20000));
  EXPECT_TRUE(done[0][0].toBool());
  // With -m1 a single row is asked for, however many files the workspace has: one is enough for a
  // yes.
  EXPECT_TRUE(sent.contains("fstat -Rh -m1 //...@ws1")) << sent.join('\n').toStdString();
}

}  // namespace

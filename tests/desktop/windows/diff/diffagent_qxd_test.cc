// The diff engine's workspace mapping against the built qxd: a workspace
// that views //depot/main but not //depot/main/old gives one include and
// one exclude line, whose top entries stand in both roots as mapping rows.

#include <gtest/gtest.h>

#include "desktop/obj/directory.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

class EndingContext : public DiffContext {
 public:
  void done() override { ++dones; }
  int dones = 0;
};

class DiffAgentOnQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    QxOptions o;
    o.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") +
              "\nView:\n\t//depot/main/... //ws/main/...\n\t-//depot/main/old/... //ws/main/old/...\n";
    QxResult r = Qx({"client", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    ASSERT_TRUE(ConnectStash("alice", "ws"));
  }
};

TEST_F(DiffAgentOnQxdTest, TheWorkspaceMappingMakesTopEntries) {
  EndingContext context;
  auto* agent = new DiffAgent(stash.get());
  agent->mContext = &context;
  const QString root = QString::fromStdString(Path("ws"));
  agent->mQueries = agent->createQueryList({Ptr<Obj::Object>(new Obj::Directory(stash.get(), root + "/main")),
                                            Ptr<Obj::Object>(new Obj::Directory(stash.get(), "//depot/main"))});
  ASSERT_EQ(agent->mQueries.size(), 2);
  agent->getClientMapTable();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return context.dones > 0; }, 20000));
  EXPECT_EQ(agent->startDiffCalls(), 1) << agent->status()->statusHint().toStdString();
  const MapEntryTable* table = agent->mapEntryTable();
  ASSERT_TRUE(table);
  ASSERT_EQ(table->count(), 2);
  int excluded = 0;
  for (int i = 0; i < table->count(); ++i) excluded += table->isExcluded(i) ? 1 : 0;
  EXPECT_EQ(excluded, 1);

  agent->addMapToTopEntry(table, 1, 0);
  for (FolderRow* tree : {agent->mRootRow, agent->mMapRootRow}) {
    QStringList tops;
    for (SwooshRow* c : tree->children()) {
      auto* top = static_cast<FolderRow*>(c);
      EXPECT_TRUE(top->getProperty(FolderRow::ENGINE_MAPPING));
      // The depot side (the table's left) went to pane 1, the workspace side to pane 0.
      tops << top->getFullPath(1) + (top->getProperty(FolderRow::INCLUDED) ? " in " : " out ") + top->getFullPath(0) +
                  " root=" + top->getClientRoot(0) + " depot root=" + top->getClientRoot(1);
    }
    tops.sort();
    const QString ws = stash->rootDirectoryPath();
    EXPECT_EQ(tops.join('|').toStdString(),
              QStringList({"//depot/main/... in " + root + "/main/... root=" + ws + " depot root=",
                           "//depot/main/old/... out " + root + "/main/old/... root=" + ws + " depot root="})
                  .join('|')
                  .toStdString());
  }
  agent->deleteLater();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
